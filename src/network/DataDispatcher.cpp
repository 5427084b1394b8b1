/*
 * Turns race events into coded items of named values and hands them to every registered target on
 * a worker thread. A Post method builds its item completely in the calling thread and appends it
 * to one queue; Execute takes over whatever is waiting and offers it, oldest first, to the targets
 * in their listed order. Two locks keep the sides apart: m_lock covers the queue, m_targetLock the
 * target list during delivery. Targets and shared state are set separately and are only borrowed,
 * so their owners must keep them alive while the dispatcher can still use them.
 */
#include "network/DataDispatcher.h"

#include "model/Club.h"
#include "model/CommonTypes.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "network/NetServices.h"
#include "race/RaceResults.h"

#include <QChar>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// Key of the items built around one value; PostScheduleDivergence also uses it beside its State
// text.
const QString kValue = QStringLiteral("Value");

// The most rows item 200 carries.
constexpr int kMaxResultRows = 30;

std::unique_ptr<TDispatcherItem> NewItem(int32_t code)
{
    return std::make_unique<TDispatcherItem>(code);
}

// What the row builder takes from the group's race type: the race kind its
// start positions are read for and which best-N time it shows. False for a
// race type that has no rows.
bool RowSettings(const TQOR_Group &group, TGroupType &kind, int &lapTimeChoice)
{
    // Section, rule and scheme may each be missing. The null is passed down the chain and ends as
    // choice 0, so a group without a rule still gets rows.
    const TQOR_Section *section = group.GetSection();
    const TQOR_Rule *rule = section ? section->GetRule() : nullptr;
    const auto calculation = [](const TQOR_PhaseScheme *scheme) {
        return scheme ? int(scheme->GetBestLapsCalculation()) : 0;
    };
    // Set before the switch because the online and final cases leave it alone. For a race type
    // without rows the function returns false with kind unchanged.
    lapTimeChoice = 0;
    switch (group.GetRaceType()) {
    case TGroupType::gtOnline:
        // Online groups take their start positions from the qualifying kind and keep choice 0.
        kind = TGroupType::gtQualy;
        return true;
    case TGroupType::gtPractice:
        kind = TGroupType::gtPractice;
        lapTimeChoice = calculation(rule ? rule->GetPracticeScheme() : nullptr);
        return true;
    case TGroupType::gtTraining:
        kind = TGroupType::gtTraining;
        lapTimeChoice = calculation(rule ? rule->GetTrainingScheme() : nullptr);
        return true;
    case TGroupType::gtQualy:
        kind = TGroupType::gtQualy;
        lapTimeChoice = calculation(rule ? rule->GetQualifyingScheme() : nullptr);
        return true;
    case TGroupType::gtFinal:
        kind = TGroupType::gtFinal;
        return true;
    default:
        return false;
    }
}

// A trend outside 0 to 2 gives an empty text, the same as a driver without a result has.
QString TrendMark(uint8_t trend)
{
    switch (trend) {
    case 0: return QString(QChar(0x00E8));
    case 1: return QString(QChar(0x00E9));
    case 2: return QString(QChar(0x00EA));
    default: return QString();
    }
}

// The 25 keys of row n for the driver.
void AddParticipantRow(TDispatcherItem &item, int n, const TQOR_UserAdds &driver, const TQOR_Group &group,
                       TGroupType kind, int lapTimeChoice)
{
    const QString suffix = QString::number(n);
    // Joins the column letter and the row number: 'D' in row 12 gives "D12". Rows therefore share
    // one flat item without clashing.
    const auto key = [&suffix](char letter) { return QChar::fromLatin1(letter) + suffix; };
    const TQOR_User *person = driver.GetUser();
    // Null when the driver has no current result or one of another class. The row is still written
    // with all its keys then: numbers become 0, texts empty, and X and Y "n/a".
    const auto *result = dynamic_cast<const TCore_RaceResults *>(driver.GetCurrentResult());

    item.AddInteger(key('A'), result ? result->GetDisplayState() : 0);
    item.AddInteger(key('B'), n);
    // A final names the driver by his seat in it: a driver moved up holds
    // one in each final he drives.
    item.AddInteger(key('C'), kind == TGroupType::gtFinal ? group.GetGridNumber(driver) : driver.GetPosition(kind));
    item.AddText(key('D'), person ? person->GetDisplayName() : QString());
    item.AddText(key('E'), result ? result->GetStateMark() : QString());
    item.AddText(key('F'), result ? TrendMark(result->GetTrend()) : QString());
    item.AddInteger(key('G'), result ? result->GetLaps() : 0);
    item.AddInteger(key('H'), result ? result->LastLapTime().GetMilliseconds() : 0);
    item.AddInteger(key('I'), result ? result->EndTime().GetMilliseconds() : 0);
    // Choice 0 sends the best-N time and choice 1 the best-N average. Any other choice, or no
    // result, leaves 0 in column J.
    int64_t bestN = 0;
    if (result && lapTimeChoice == 0)
        bestN = result->BestNTime().GetMilliseconds();
    else if (result && lapTimeChoice == 1)
        bestN = result->BestNAverage().GetMilliseconds();
    item.AddInteger(key('J'), bestN);
    item.AddInteger(key('K'), result ? result->BestTime().GetMilliseconds() : 0);
    item.AddInteger(key('L'), result ? result->MediumTime().GetMilliseconds() : 0);
    item.AddInteger(key('M'), result ? result->GetForecast() : 0);
    item.AddText(key('N'), driver.IsCurrentTransponderSet() ? driver.GetCurrentTransponder() : QString());
    item.AddText(key('O'), driver.GetClub() ? driver.GetClub()->GetClubInitial() : QString());
    item.AddText(key('P'), person ? person->GetCountry() : QString());
    item.AddInteger(key('Q'), driver.GetPilotNr());
    item.AddText(key('R'), result ? result->GetGapToLeaderText() : QString());
    item.AddText(key('S'), result ? result->GetGapToPreviousText() : QString());
    item.AddInteger(key('T'), result ? result->ProgressPercent() : 0);
    item.AddInteger(key('U'), result ? result->ForecastTime().GetMilliseconds() : 0);
    item.AddInteger(key('V'), result ? result->StandardDeviation().GetMilliseconds() : 0);
    item.AddInteger(key('W'), result ? result->GetLastCarId() : 0);
    item.AddText(key('X'), result ? result->GetVoltageText() : QStringLiteral("n/a"));
    item.AddText(key('Y'), result ? result->GetTemperatureText() : QStringLiteral("n/a"));
}

} // namespace

// Writes Count first and then one block of lettered keys per ranked driver. It reads the group
// directly, so it has to run where the group may be read; PostGroupResults calls it before
// queueing.
void AddGroupResultRows(TDispatcherItem &item, const TQOR_Group &group)
{
    const QList<TQOR_UserAdds *> &ranking = group.GetRankingView();
    const TQOR_Heat *heat = group.GetCurrentHeat();
    // The argument is true without a current heat or in a heat that is no warm-up, and false only
    // during a warm-up.
    const int listed = group.GetListedCount(heat == nullptr || !heat->IsWarmUp());
    // The smallest of the three bounds wins and a negative one becomes 0. With 42 listed and 35
    // ranked, 30 rows go out; with 12 listed and 10 ranked, 10. The bound by ranking.size() also
    // keeps ranking.at() below within range.
    const int n = std::max(0, std::min({listed, int(ranking.size()), kMaxResultRows}));
    item.AddInteger(QStringLiteral("Count"), n);

    TGroupType kind = TGroupType::gtNone;
    int lapTimeChoice = 0;
    // Count is already in the item here, so a race type without rows sends Count alone.
    if (!RowSettings(group, kind, lapTimeChoice))
        return;
    try {
        for (int row = 1; row <= n; ++row) {
            const TQOR_UserAdds *driver = ranking.at(row - 1);
            // A gap in the ranking ends the rows; the ones before it stay in the item.
            if (driver == nullptr)
                return;
            AddParticipantRow(item, row, *driver, group, kind, lapTimeChoice);
        }
    } catch (...) {
        // The rows built so far go out; the clients read Count rows and
        // take an empty value for a missing key.
    }
}

// ---- The dispatcher ----------------------------------------------------------------

TCore_DataDispatcher::TCore_DataDispatcher() : TCore_WorkerThread(QStringLiteral("data dispatcher"))
{
    // The program's start fails with this reason, as for any service that
    // cannot be created.
    if (!Resume())
        throw std::runtime_error("The data dispatcher thread could not be started");
}

TCore_DataDispatcher::~TCore_DataDispatcher()
{
    // Stopping has to happen here, while the queue and the locks used by Execute still exist: the
    // base class destructor runs only after the members of this class are gone.
    Stop();
}

// Replaces the whole list. The lock is the one Execute holds while delivering an item, so this
// call waits for that item, and once it returns no target of the old list is called again. Calling
// it from within a target's QueueItem would deadlock.
void TCore_DataDispatcher::SetTargets(std::vector<INet_ItemTarget *> targets)
{
    // Nulls are dropped once here, which lets Execute call each entry without a check.
    targets.erase(std::remove(targets.begin(), targets.end(), nullptr), targets.end());
    std::lock_guard<std::mutex> guard(m_targetLock);
    m_targets = std::move(targets);
}

void TCore_DataDispatcher::SetSharedState(const TNet_SharedState *state)
{
    m_state.store(state);
}

// Takes ownership of the item and returns without waiting for its delivery. A null item is
// ignored.
void TCore_DataDispatcher::Enqueue(std::unique_ptr<TDispatcherItem> item)
{
    if (!item)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back(std::move(item));
    }
    // Notified after the lock is released, so the woken thread does not run straight into a mutex
    // still held here.
    m_wake.notify_one();
}

void TCore_DataDispatcher::Post(std::unique_ptr<TDispatcherItem> item)
{
    Enqueue(std::move(item));
}

// Takes one waiting item out of the queue and gives it to the caller, so the targets will not
// receive it. Index 0 is the oldest; an index out of range gives null. Items that Execute has
// already taken over can no longer be reached.
std::unique_ptr<TDispatcherItem> TCore_DataDispatcher::Dequeue(int index)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (index < 0 || size_t(index) >= m_queue.size())
        return nullptr;
    const auto at = m_queue.begin() + index;
    // Moved out before the erase, which would otherwise destroy the item with its slot.
    std::unique_ptr<TDispatcherItem> item = std::move(*at);
    m_queue.erase(at);
    return item;
}

// Counts only what Execute has not yet taken over; a batch being delivered is not included.
int TCore_DataDispatcher::QueuedCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_queue.size());
}

// Runs on the worker thread until a stop is requested. A stop takes effect between items, and
// whatever is then undelivered, in the batch or in the queue, is not sent.
void TCore_DataDispatcher::Execute()
{
    const TStopToken stop = StopToken();
    std::deque<std::unique_ptr<TDispatcherItem>> batch;
    while (!stop.stop_requested()) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // Returns when an item is waiting or a stop is requested, so it needs no polling. The
            // stop is tested again below because both can be true at once.
            m_wake.wait(lock, stop, [this] { return !m_queue.empty(); });
            if (stop.stop_requested())
                return;
            // The batch is empty at this point, so the swap takes all waiting items and leaves an
            // empty queue, with the lock held only briefly.
            batch.swap(m_queue);
        }
        // Everything that was waiting, oldest first; the lock is free again
        // for the posting side meanwhile.
        for (std::unique_ptr<TDispatcherItem> &item : batch) {
            if (stop.stop_requested())
                return;
            // Taken anew for each item, so SetTargets can get in between two items of a long
            // batch.
            std::lock_guard<std::mutex> guard(m_targetLock);
            for (INet_ItemTarget *target : m_targets) {
                try {
                    // The dispatcher keeps ownership: the item is passed to each target in turn
                    // and destroyed when the batch is cleared, so a target must not hold on to a
                    // reference to it.
                    target->QueueItem(*item);
                } catch (...) {
                    // One interface failing does not keep the item from the
                    // others, nor the next items from anyone.
                }
            }
        }
        // Destroys the delivered items and gives the next swap an empty deque; otherwise they
        // would return to the queue and be sent again.
        batch.clear();
    }
}

// ---- Posting ------------------------------------------------------------------------

void TCore_DataDispatcher::PostRaceState(TRaceState state)
{
    PostTextValue(dcRaceState, RaceStateName(state));
}

// Sends the clock values and, at certain remaining times, a second item right after them for the
// announcement.
void TCore_DataDispatcher::PostRaceTime(uint32_t raceSeconds, uint32_t elapsedSeconds, uint32_t remainingSeconds)
{
    auto item = NewItem(dcRaceTime);
    item->AddInteger(QStringLiteral("RaceTime"), raceSeconds);
    item->AddInteger(QStringLiteral("CurrentTime"), elapsedSeconds);
    item->AddInteger(QStringLiteral("RemainingTime"), remainingSeconds);
    Post(std::move(item));

    // The announcers' remaining time: whole minutes from one minute up,
    // every ten seconds below. Nothing while the clock has not run (the
    // race length was just set).
    if (elapsedSeconds == 0)
        return;
    // With 120 seconds left, 2 minutes are posted; with 90 nothing, as 90 % 60 is 30; with 50 the
    // value 50. Zero also passes the test for tens, so the end of the time is posted as 0 seconds.
    if (remainingSeconds >= 60) {
        if (remainingSeconds % 60 == 0)
            PostRemainingMinutes(remainingSeconds / 60);
    } else if (remainingSeconds % 10 == 0) {
        PostRemainingSeconds(remainingSeconds);
    }
}

void TCore_DataDispatcher::PostAfterTime(uint32_t seconds)
{
    PostInt64Value(dcAfterTime, seconds);
}

void TCore_DataDispatcher::PostScheduleDivergence(uint32_t seconds, TScheduleState state)
{
    auto item = NewItem(dcScheduleDivergence);
    item->AddInteger(kValue, seconds);
    item->AddText(QStringLiteral("State"), ScheduleStateName(state));
    Post(std::move(item));
}

void TCore_DataDispatcher::PostRaceFinished(uint32_t carNumber, uint32_t pilotNumber)
{
    auto item = NewItem(dcRaceFinished);
    item->AddInteger(QStringLiteral("CarNumber"), carNumber);
    item->AddInteger(QStringLiteral("PilotNumber"), pilotNumber);
    Post(std::move(item));
}

// The rows are built in the calling thread, so the queued item holds finished values and the
// worker never touches the group.
void TCore_DataDispatcher::PostGroupResults(const TQOR_Group &group)
{
    auto item = NewItem(dcGroupResults);
    AddGroupResultRows(*item, group);
    Post(std::move(item));
}

void TCore_DataDispatcher::PostLapData(const QString &name, const QString &firstName, uint32_t carNumber,
                                       uint32_t absoluteTime, uint32_t lapTime, int32_t lapNumber)
{
    auto item = NewItem(dcLapData);
    item->AddInteger(QStringLiteral("CarNumber"), carNumber);
    item->AddInteger(QStringLiteral("LapNumber"), lapNumber);
    item->AddInteger(QStringLiteral("LapTime"), lapTime);
    item->AddInteger(QStringLiteral("AbsoluteTime"), absoluteTime);
    item->AddText(QStringLiteral("Name"), name);
    item->AddText(QStringLiteral("Prename"), firstName);
    Post(std::move(item));
}

// The item has no values; its code alone is the message.
void TCore_DataDispatcher::PostLoopPassed()
{
    Post(NewItem(dcLoopPassed));
}

void TCore_DataDispatcher::PostCountdown(int seconds)
{
    PostInt64Value(dcCountdown, seconds);
}

void TCore_DataDispatcher::PostGroupInfo(const TQOR_Group &group, const QString &sectionName, int bestCount,
                                         bool bestN, int heatNumber, const QString &caption)
{
    auto item = NewItem(dcGroupInfo);
    item->AddText(QStringLiteral("GroupType"), GroupTypeName(group.GetRaceType()));
    item->AddInteger(QStringLiteral("GroupNumber"), group.GetNumber());
    item->AddText(QStringLiteral("FinalChar"), FinalCharName(static_cast<TFinalChar>(group.GetLetterIndex())));
    item->AddInteger(QStringLiteral("SubFinalNumber"), group.GetFinalLevel());
    item->AddInteger(QStringLiteral("FinalNumber"), group.GetFinalNumber());
    // The cast keeps the low 16 bits, so a heat number of -1 goes out as 65535.
    item->AddInteger(QStringLiteral("HeatNumber"), uint16_t(heatNumber));
    item->AddText(QStringLiteral("Section"), sectionName);
    item->AddText(QStringLiteral("Group"), caption);
    item->AddBoolean(QStringLiteral("BestNField"), bestN);
    item->AddInteger(QStringLiteral("NrOfBestLaps"), bestCount);
    // The publishers' group information names the event: it travels with
    // the item, so that no interface thread reads the race manager.
    const TNet_SharedState *state = m_state.load();
    // Name and date come from a single Get, so they belong to the same snapshot. Without a shared
    // state both are sent as an empty snapshot holds them.
    const TNet_Snapshot snapshot = state ? state->Get() : TNet_Snapshot();
    item->AddText(QStringLiteral("EventName"), snapshot.EventName);
    item->AddText(QStringLiteral("EventDate"), snapshot.EventDate);
    Post(std::move(item));
}

void TCore_DataDispatcher::PostOffTime(uint32_t lockTimeMs)
{
    // The race engine keeps the lock time in milliseconds; the clients get
    // whole seconds (the voice announces them), rounded to the nearest, as
    // a 16-bit value.
    const uint32_t seconds = lockTimeMs / 1000 + (lockTimeMs % 1000 >= 500 ? 1 : 0);
    // 2499 ms give 2 seconds and 2500 ms give 3. Testing the remainder instead of adding 500 first
    // avoids a wrap near the top of the 32-bit range. Values above 65535 seconds are held at 65535
    // rather than cut to their low bits.
    PostInt64Value(dcOffTime, std::min<uint32_t>(seconds, std::numeric_limits<uint16_t>::max()));
}

void TCore_DataDispatcher::PostRecordInfo(const QString &name, const QString &bestLap, int kind, int laps)
{
    auto item = NewItem(dcRecordInfo);
    item->AddText(QStringLiteral("Name"), name);
    item->AddText(QStringLiteral("Time"), bestLap);
    item->AddInteger(QStringLiteral("Laps"), laps);
    item->AddInteger(QStringLiteral("Type"), kind);
    Post(std::move(item));
}

void TCore_DataDispatcher::PostRaceMode(uint8_t startMode)
{
    PostTextValue(dcRaceMode, RaceStartName(static_cast<TRaceStart>(startMode)));
}

void TCore_DataDispatcher::PostRatingScheme(uint8_t ratingScheme)
{
    PostTextValue(dcRatingScheme, RatingSchemeName(static_cast<TRatingScheme>(ratingScheme)));
}

// The event key is queued before the logo refresh, so targets get the new event first.
void TCore_DataDispatcher::PostEventData(int64_t eventKey)
{
    PostInt64Value(dcEventData, eventKey);
    PostLogoRefresh();
}

void TCore_DataDispatcher::PostRemainingMinutes(uint32_t minutes)
{
    PostInt64Value(dcRemainingMinutes, minutes);
}

void TCore_DataDispatcher::PostRemainingSeconds(uint32_t seconds)
{
    PostInt64Value(dcRemainingSeconds, seconds);
}

void TCore_DataDispatcher::PostLogoRefresh()
{
    Post(NewItem(dcLogoRefresh));
}

void TCore_DataDispatcher::PostConfiguration()
{
    Post(NewItem(dcConfiguration));
}

void TCore_DataDispatcher::PostIntegerValue(int32_t code, int32_t value)
{
    PostInt64Value(code, value);
}

// Common path of the single-number posts; the 64-bit value lets the event key through whole, and
// the unsigned 32-bit counts without turning negative.
void TCore_DataDispatcher::PostInt64Value(int32_t code, int64_t value)
{
    auto item = NewItem(code);
    item->AddInteger(kValue, value);
    Post(std::move(item));
}

void TCore_DataDispatcher::PostTextValue(int32_t code, const QString &value)
{
    auto item = NewItem(code);
    item->AddText(kValue, value);
    Post(std::move(item));
}
