#pragma once
// The worker thread of a network service whose work has yet to come
// (software update, HTTP manager, FTP uploader): it only waits to be
// stopped. A service that gets work of its own derives from
// TCore_WorkerThread directly, with its own Execute and a destructor that
// calls Stop().

#include "platform/WorkerThread.h"

class TNet_IdleWorker : public TCore_WorkerThread {
public:
    using TCore_WorkerThread::TCore_WorkerThread;
    ~TNet_IdleWorker() override { Stop(); }

private:
    void Execute() override { WaitForStop(-1); }
};
