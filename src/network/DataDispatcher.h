#pragma once
// The data dispatcher: the thread that hands numbered race items to the
// client interfaces, which send them to their clients.
//
// The thread starts when the dispatcher is created. For now there is neither
// a client interface to take items nor a race engine to produce them, so the
// thread only waits to be stopped; the item queue comes with the client
// network.

#include "network/IdleWorker.h"

class TCore_DataDispatcher : public TNet_IdleWorker {
public:
    // Runs at once.
    TCore_DataDispatcher() : TNet_IdleWorker(QStringLiteral("data dispatcher")) { Resume(); }
};
