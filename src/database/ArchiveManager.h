#pragma once
// The archive of events: the race data of every event but the loaded one lie
// in the event's archive file under Archiv/.
//
// For now the core only creates and frees it; archiving, resetting and
// restoring the event tables come with the event archive.

class TCore_ArchiveManager {
public:
    TCore_ArchiveManager() = default;
    TCore_ArchiveManager(const TCore_ArchiveManager &) = delete;
    TCore_ArchiveManager &operator=(const TCore_ArchiveManager &) = delete;
};
