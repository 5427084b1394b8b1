#pragma once
// The board interface: display boards at the track get twenty ranking rows,
// the group and the next group, the race clock, race state and start mode,
// the rating scheme, finishing cars, laps, the countdown and the language.

#include "network/InterfaceServer.h"

#include <cstdint>
#include <optional>

class TNet_TextMessage;

class TBoard_Interface final : public TBase_Interface {
public:
    TBoard_Interface(const TNet_Services &services, const TNet_ListenerPorts &ports);
    ~TBoard_Interface() override;

protected:
    std::unique_ptr<TBase_Client> NewSession(int socket) override;
    void HandleItem(const TDispatcherItem &item) override;
};

// The board's messages, one per dispatcher code it handles. Integers default
// to 0 and texts to empty when the item lacks the key.
namespace BoardCommands {
// Rows a board shows, and the pairs of each row.
constexpr int Rows = 20;
constexpr int PairsPerRow = 22;

// The message of the item's code; nothing for a code boards do not handle.
// languageIndex is the user-interface language CONFIG_UPDATE names.
std::optional<TNet_TextMessage> Build(const TDispatcherItem &item, int32_t languageIndex);

// RACEDATA: RecordCount (the item's Count, at most 20), then always twenty
// rows of the pairs A n .. V n taken from the ranking row's keys.
TNet_TextMessage RaceData(const TDispatcherItem &item);
// GROUPINFO: Group, Type (1 training, 2 qualifying, 3 final, 0 other),
// GroupNumber, FinalChar ("A".."Z" or "-"), SubFinalNumber, FinalNumber,
// HeatNumber.
TNet_TextMessage GroupInfo(const TDispatcherItem &item);
TNet_TextMessage NextGroupInfo(const TDispatcherItem &item);
TNet_TextMessage RaceTime(const TDispatcherItem &item);
// RACEFINISHED with the car number (never the pilot number).
TNet_TextMessage RaceFinished(const TDispatcherItem &item);
// RATINGSCHEME: Rating 0, 1 or 2; no Rating for an unknown scheme name.
TNet_TextMessage RatingScheme(const TDispatcherItem &item);
} // namespace BoardCommands
