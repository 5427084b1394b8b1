#pragma once
// The HTTP manager: version reports, release notes and update checks against
// the maker's web server, on a worker thread that is created suspended and
// resumed once the program has started.
//
// For now the thread only waits to be stopped; the HTTP client comes with the
// client network.

#include "network/IdleWorker.h"

class TCore_HttpManager : public TNet_IdleWorker {
public:
    TCore_HttpManager() : TNet_IdleWorker(QStringLiteral("HTTP manager")) {}
};
