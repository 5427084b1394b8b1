#pragma once
// The frequency look-up helper of the race engine.
//
// For now the core only creates and frees it; the look-ups come with the
// race engine.

class TCore_ChannelManager {
public:
    TCore_ChannelManager() = default;
    TCore_ChannelManager(const TCore_ChannelManager &) = delete;
    TCore_ChannelManager &operator=(const TCore_ChannelManager &) = delete;
};
