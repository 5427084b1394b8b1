#pragma once
// The event migrations: numbered steps that bring the race data of an older
// event up to the current data version.
//
// For now the core only creates and frees it; the steps come with the event
// migrations.

class TCore_EventUpdate {
public:
    TCore_EventUpdate() = default;
    TCore_EventUpdate(const TCore_EventUpdate &) = delete;
    TCore_EventUpdate &operator=(const TCore_EventUpdate &) = delete;
};
