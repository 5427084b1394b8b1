#pragma once
// The event-bus messages that the master-data dialogs hear: a dialog that
// marks records in use or holds master-data objects derives from this to
// name them.

#include <cstdint>

struct TMasterDataBusMessages {
    static constexpr int32_t EventLoaderId = 7;            // (7, 6) event loaded
    static constexpr uint8_t KindEventLoaded = 6;
    static constexpr int32_t CloseEventId = 80;            // (80, 7) event closed
    static constexpr uint8_t KindEventClosed = 7;
    static constexpr int32_t EventSectionsId = 63;         // (63, 3) sections of the event changed
    static constexpr uint8_t KindEventSectionsChanged = 3;
    static constexpr int32_t EventAdministrationId = 34;   // (34, 13) event saved
    static constexpr uint8_t KindEventSaved = 13;
    static constexpr int32_t ImportId = 8;                 // (8, 0) and (8, 5) master data imported
    static constexpr uint8_t KindImportFinished = 0;
    static constexpr uint8_t KindImportReloaded = 5;
};
