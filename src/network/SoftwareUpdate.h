#pragma once
// The software update check, a worker thread that is created suspended and
// resumed once the program has started.
//
// For now the thread only waits to be ended; the version check against the
// update server comes with the software update.

#include "platform/WorkerThread.h"

class TCore_SoftwareUpdate : public TNet_WorkerThread {};
