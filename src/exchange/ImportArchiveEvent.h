#pragma once
// The key maps of an archive's event data: while the event tables of an
// archive are read, the rows refer to each other by the keys of the
// exporting database. Each inserted group, pilot row and time table is
// remembered with its archive key and its new key, so that the rows read
// after it find it. The maps live for one event data step.

#include <QHash>

#include <cstdint>
#include <vector>

// What the import tells the event bus: the event list changed (an event
// was replaced or imported).
namespace ImportBus {
constexpr int32_t kSender = 8;
constexpr uint8_t kEventListChanged = 5;
} // namespace ImportBus

struct TArchiveEventMaps {
    // A pilot row inserted by the step.
    struct TPilotRow {
        int32_t ArchiveKey = 0;
        uint32_t NewKey = 0;
        uint32_t GroupKey = 0;
        uint32_t RegistrationKey = 0;
        uint8_t GroupType = 0;
    };

    // Archive group key -> new key (the first group inserted with it).
    QHash<int32_t, uint32_t> Groups;
    // The pilot rows in insertion order, with two indexes into them: the
    // first row of an archive key, and the first row with a group of a
    // registration and group type.
    std::vector<TPilotRow> Pilots;
    QHash<int32_t, int> PilotByArchiveKey;
    QHash<uint64_t, int> SeatedPilotByEntry;
    // Archive time-table key -> new key (the time tables of the new event).
    QHash<int32_t, uint32_t> TimeTables;

    // Master data found by sync key, filled on first use for the step (the
    // first match in list order, as the master data's look-ups give it).
    bool LookupsBuilt = false;
    QHash<int32_t, uint32_t> SectionBySync;
    QHash<int32_t, uint32_t> RegistrationBySync;
    QHash<int32_t, uint32_t> TrackBySync;

    static uint64_t EntryKey(uint32_t registrationKey, uint8_t groupType)
    {
        return (uint64_t(registrationKey) << 8) | groupType;
    }

    void Clear()
    {
        Groups.clear();
        Pilots.clear();
        PilotByArchiveKey.clear();
        SeatedPilotByEntry.clear();
        TimeTables.clear();
        LookupsBuilt = false;
        SectionBySync.clear();
        RegistrationBySync.clear();
        TrackBySync.clear();
    }
};
