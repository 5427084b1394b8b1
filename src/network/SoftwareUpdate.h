#pragma once
// The software update check, a worker thread that is created suspended and
// resumed once the program has started.
//
// For now the thread only waits to be stopped; the version check against the
// update server comes with the software update.

#include "network/IdleWorker.h"

class TCore_SoftwareUpdate : public TNet_IdleWorker {
public:
    TCore_SoftwareUpdate() : TNet_IdleWorker(QStringLiteral("software update")) {}
};
