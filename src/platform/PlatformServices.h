#pragma once
// The shared services of the program as the race engine, the decoders and the
// client network see them.
//
// The core object owns the services and fills this bundle once they exist;
// it hands the bundle to the managers below it, so that they broadcast,
// report, log and reach the main thread without knowing the core or the main
// window. Every pointer stays valid until the core's shut-down has stopped
// the threads that use it.

class ICore_SystemMessages;
class TCore_EventHandle;
class TCore_LogManager;
class TCore_MainThreadPort;

struct TCore_PlatformServices {
    // The event bus; main thread only.
    TCore_EventHandle *EventBus = nullptr;
    // The program's logs; any thread.
    TCore_LogManager *LogManager = nullptr;
    // Posting system messages; any thread.
    ICore_SystemMessages *SystemMessages = nullptr;
    // Work for the main thread; any thread.
    TCore_MainThreadPort *MainThread = nullptr;
};
