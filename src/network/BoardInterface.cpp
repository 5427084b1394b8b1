#include "network/BoardInterface.h"

#include "model/CommonTypes.h"
#include "network/ClientSession.h"
#include "network/DispatcherItem.h"
#include "network/TextMessage.h"

#include <QString>

#include <algorithm>

namespace {

// Where each pair of a board row comes from in the ranking row of the
// group results, and whether it travels as a number or as text.
struct TBoardPair {
    char boardKey;
    char rowKey;
    bool integer;
};

constexpr TBoardPair BoardRow[BoardCommands::PairsPerRow] = {
    {'A', 'A', true},  // state code
    {'B', 'B', true},  // row number
    {'C', 'C', true},  // start position
    {'D', 'G', true},  // laps
    {'E', 'H', true},  // last lap time
    {'F', 'K', true},  // best lap time
    {'G', 'Q', true},  // pilot number
    {'H', 'D', false}, // driver name
    {'I', 'I', true},  // end time
    {'J', 'J', true},  // best-N time
    {'K', 'E', false}, // state mark
    {'L', 'L', true},  // medium lap time
    {'M', 'M', true},  // forecast laps
    {'N', 'N', false}, // transponder
    {'O', 'O', false}, // club initials
    {'P', 'P', false}, // country
    {'Q', 'F', false}, // trend mark
    {'R', 'R', false}, // gap to the leader
    {'S', 'S', false}, // gap to the pilot before
    {'T', 'T', true},  // lap progress percent
    {'U', 'U', true},  // forecast end time
    {'V', 'V', true},  // standard deviation
};

QString RowKey(char letter, int row)
{
    return QChar(QLatin1Char(letter)) + QString::number(row);
}

// The board's number of a group type: training 1, qualifying 2, final 3.
int BoardGroupType(const QString &name)
{
    TGroupType type = TGroupType::gtNone;
    if (!GroupTypeFromName(name, type))
        return 0;
    switch (type) {
    case TGroupType::gtTraining:
        return 1;
    case TGroupType::gtQualy:
        return 2;
    case TGroupType::gtFinal:
        return 3;
    default:
        return 0;
    }
}

// "A" to "Z" for the final groups, "-" for none and unknown names.
QString BoardFinalChar(const QString &name)
{
    TFinalChar value = TFinalChar::fcNone;
    if (!FinalCharFromName(name, value))
        return QStringLiteral("-");
    const int index = int(value);
    if (index < int(TFinalChar::fcA) || index > int(TFinalChar::fcZ))
        return QStringLiteral("-");
    return QString(QChar(QLatin1Char(char('A' + index))));
}

} // namespace

namespace BoardCommands {

TNet_TextMessage RaceData(const TDispatcherItem &item)
{
    TNet_TextMessage message = CommandMessage("RACEDATA");
    // A count from the item beyond the board's rows is cut; the rows past the
    // item's count are sent empty.
    const int64_t count = std::clamp<int64_t>(item.GetInteger(QStringLiteral("Count"), 0), 0, Rows);
    message.AddInteger(QStringLiteral("RecordCount"), count);
    for (int row = 1; row <= Rows; ++row) {
        const bool filled = row <= count;
        for (const TBoardPair &pair : BoardRow) {
            const QString key = RowKey(pair.boardKey, row);
            if (pair.integer)
                message.AddInteger(key, filled ? item.GetInteger(RowKey(pair.rowKey, row), 0) : 0);
            else
                message.AddText(key, filled ? item.GetText(RowKey(pair.rowKey, row)) : QString());
        }
    }
    return message;
}

TNet_TextMessage GroupInfo(const TDispatcherItem &item)
{
    TNet_TextMessage message = CommandMessage("GROUPINFO");
    message.AddText(QStringLiteral("Group"), item.GetText(QStringLiteral("Group")));
    message.AddInteger(QStringLiteral("Type"),
                       BoardGroupType(item.GetText(QStringLiteral("GroupType"), GroupTypeName(TGroupType::gtNone))));
    message.AddInteger(QStringLiteral("GroupNumber"), item.GetInteger(QStringLiteral("GroupNumber"), 0));
    message.AddText(QStringLiteral("FinalChar"),
                    BoardFinalChar(item.GetText(QStringLiteral("FinalChar"), FinalCharName(TFinalChar::fcNone))));
    message.AddInteger(QStringLiteral("SubFinalNumber"), item.GetInteger(QStringLiteral("SubFinalNumber"), 0));
    message.AddInteger(QStringLiteral("FinalNumber"), item.GetInteger(QStringLiteral("FinalNumber"), 0));
    message.AddInteger(QStringLiteral("HeatNumber"), item.GetInteger(QStringLiteral("HeatNumber"), 0));
    return message;
}

TNet_TextMessage NextGroupInfo(const TDispatcherItem &item)
{
    TNet_TextMessage message = CommandMessage("NEXTGROUPINFO");
    message.AddText(QStringLiteral("GroupType"), item.GetText(QStringLiteral("GroupType")));
    message.AddText(QStringLiteral("GroupName"), item.GetText(QStringLiteral("GroupName")));
    return message;
}

TNet_TextMessage RaceTime(const TDispatcherItem &item)
{
    TNet_TextMessage message = CommandMessage("RACETIME");
    message.AddInteger(QStringLiteral("RaceTime"), item.GetInteger(QStringLiteral("RaceTime"), 0));
    message.AddInteger(QStringLiteral("RemainingTime"), item.GetInteger(QStringLiteral("RemainingTime"), 0));
    message.AddInteger(QStringLiteral("CurrentTime"), item.GetInteger(QStringLiteral("CurrentTime"), 0));
    return message;
}

TNet_TextMessage RaceFinished(const TDispatcherItem &item)
{
    TNet_TextMessage message = CommandMessage("RACEFINISHED");
    message.AddInteger(QStringLiteral("CarNumber"), item.GetInteger(QStringLiteral("CarNumber"), 0));
    return message;
}

TNet_TextMessage RatingScheme(const TDispatcherItem &item)
{
    TNet_TextMessage message = CommandMessage("RATINGSCHEME");
    TRatingScheme scheme = TRatingScheme::csLapAndTime;
    if (!RatingSchemeFromName(item.GetText(QStringLiteral("Value"), RatingSchemeName(TRatingScheme::csLapAndTime)),
                              scheme))
        return message;
    switch (scheme) {
    case TRatingScheme::csLapAndTime:
        message.AddInteger(QStringLiteral("Rating"), 0);
        break;
    case TRatingScheme::csBestLapTimes:
        message.AddInteger(QStringLiteral("Rating"), 1);
        break;
    case TRatingScheme::csTotalLaps:
        message.AddInteger(QStringLiteral("Rating"), 2);
        break;
    }
    return message;
}

std::optional<TNet_TextMessage> Build(const TDispatcherItem &item, int32_t languageIndex)
{
    switch (item.Code()) {
    case dcGroupResults:
        return RaceData(item);
    case dcGroupInfo:
        return GroupInfo(item);
    case dcNextGroupInfo:
        return NextGroupInfo(item);
    case dcRaceTime:
        return RaceTime(item);
    case dcCountdown:
        return NetCommands::Countdown(item);
    case dcRaceState:
        return NetCommands::RaceState(item, QStringLiteral("RACESTATE"));
    case dcRaceFinished:
        return RaceFinished(item);
    case dcRaceMode:
        return NetCommands::RaceMode(item);
    case dcRatingScheme:
        return RatingScheme(item);
    case dcLapData:
        return NetCommands::LapData(item);
    case dcConfiguration:
        return NetCommands::Configuration(languageIndex);
    default:
        return std::nullopt;
    }
}

} // namespace BoardCommands

TBoard_Interface::TBoard_Interface(const TNet_Services &services, const TNet_ListenerPorts &ports)
    : TBase_Interface(TNet_InterfaceKind::Board, services, ports)
{
}

TBoard_Interface::~TBoard_Interface()
{
    // The server thread calls HandleItem of this kind: end it first.
    Stop();
}

std::unique_ptr<TBase_Client> TBoard_Interface::NewSession(int socket)
{
    return std::make_unique<TBoard_Client>(*this, socket);
}

void TBoard_Interface::HandleItem(const TDispatcherItem &item)
{
    if (item.Code() == dcRaceState) {
        // Also keeps the interface's last race state.
        SendRaceState(item, QStringLiteral("RACESTATE"));
        return;
    }
    // The queue is handled again whenever work arrives: build only what some
    // session still lacks (the ranking rows are the largest message).
    BroadcastBuilt(item, &BoardCommands::Build);
}
