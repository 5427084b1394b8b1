// The lap entry: the one road of every passing into the race engine.
//
// A passing is entered whole before the next one: one that arrives while a
// passing is being entered (a nested event loop below a manager, a message
// box) waits and is entered right after, never inside the other. Whatever a
// step below throws stops that passing only: it is logged and reported, and
// the entry is free for the next passing.

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "database/ErrorCause.h"
#include "database/Schema.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Group.h"
#include "model/Lap.h"
#include "model/RaceServices.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "platform/EventBus.h"
#include "platform/SystemMessages.h"
#include "race/BlackList.h"
#include "race/FinalRaceManager.h"
#include "race/HeatRaceManager.h"
#include "race/OnlineRaceManager.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/TxManager.h"

#include <QDir>
#include <QScopedValueRollback>

#include <exception>
#include <utility>

namespace {

const QString kRaceManagerTitle = QStringLiteral("Race Manager");
const QString kBlackListTitle = QStringLiteral("BlackList Manager");

// The event-bus notice of a counted lap: sender and kind.
constexpr int32_t kLapSender = 78;
constexpr uint8_t kLapKind = 9;

// Notices of storing passings.
constexpr int kTextStoringFails = TextId(0x5221);
constexpr int kTextStoredAgain = TextId(0x5222);
constexpr int kTextStoringWorks = TextId(0x521F);
constexpr int kTextPassingsLost = TextId(0x5223);
constexpr int kTextWaitingFull = TextId(0x5225);

// Decoders that report the hits and battery of a passing.
bool ReportsSignal(uint16_t source) { return source == 1 || source == 3 || source == 4; }

// The language text of the id filled with the values; the English text when
// the language has none.
QString WarningText(int textId, const QString &english, const QVariantList &values)
{
    return FillPlaceholders(TextOr(RaceServices().GuiTexts(), textId, english), values);
}

} // namespace

void TCore_RaceManager::AddPassing(std::unique_ptr<TQOR_Lap> lap)
{
    if (!lap)
        return;
    if (m_enteringPassing) {
        m_waitingPassings.push_back(std::move(lap));
        return;
    }
    // Released when the outermost passing is done, also should a step throw
    // past the guarded entry.
    const QScopedValueRollback<bool> entering(m_enteringPassing, true);
    EnterGuarded(*lap);
    lap.reset();
    EnterArrivedMeanwhile();
}

void TCore_RaceManager::EnterArrivedMeanwhile()
{
    while (!m_waitingPassings.empty()) {
        std::vector<std::unique_ptr<TQOR_Lap>> waiting = std::move(m_waitingPassings);
        m_waitingPassings.clear();
        for (std::unique_ptr<TQOR_Lap> &next : waiting) {
            EnterGuarded(*next);
            next.reset();
        }
    }
}

void TCore_RaceManager::EnterGuarded(TQOR_Lap &lap)
{
    QString error;
    try {
        EnterPassing(lap);
        return;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    const QString text =
        QStringLiteral("The passing of transponder %1 could not be entered: %2").arg(lap.GetTxNr(), error);
    try {
        LogError(text);
        if (ICore_SystemMessages *messages = SystemMessages())
            messages->PostText(smError, kRaceManagerTitle, text);
    } catch (...) {
        // Reporting failed as well; the next passing is entered all the same.
    }
}

void TCore_RaceManager::EnterPassing(TQOR_Lap &lap)
{
    // A black-listed transponder gives its notice and nothing else.
    if (m_blackList && !m_blackList->IsAllowed(lap.GetTxNr())) {
        const TBlackListItem *item = m_blackList->FindByTransponder(lap.GetTxNr());
        if (ICore_SystemMessages *messages = SystemMessages(); item && messages)
            messages->PostText(smError, kBlackListTitle, item->GetMessageText());
        return;
    }

    lap.SetTrackCondition(m_trackCondition);
    if (LogOnlyAfterClose(lap))
        return;
    const TArrival arrival{NowTick(), m_raceState, m_trackCondition, m_timeUp};
    // A driver's passings count in the order they came: the passings that
    // wait to be stored go first (a batch of them now, the rest between
    // the next turns of the event loop), and while they wait this one waits
    // too.
    if (!m_unstored.empty()) {
        const bool stored = StoreUnstoredBatch();
        if (!m_unstored.empty()) {
            KeepUnstored(lap.Clone(), arrival);
            ArmWaitingTimer(stored);
            return;
        }
        NoneWaits();
    }
    std::unique_ptr<TQOR_Lap> original = lap.Clone();
    if (!CountPassing(lap, arrival))
        KeepUnstored(std::move(original), arrival);
}

bool TCore_RaceManager::CountPassing(TQOR_Lap &lap, const TArrival &arrival)
{
    m_passingNotStored = false;
    TQOR_UserAdds *driver = nullptr;
    int32_t clubNumber = 0;
    const TGroupType raceType = GetActiveRaceType();
    TRace_HeatRaceManager *heatManager = HeatManager(raceType);
    if (GetActiveSection()) {
        // The first passing of a heat opens the correction panels.
        EnableCorrectionPanels();
        if (heatManager)
            driver = heatManager->AddPassing(lap, arrival.raceState, clubNumber);
        else if (raceType == TGroupType::gtOnline)
            driver = m_onlineManager->AddPassing(lap, m_startMode, arrival.raceState);
        else if (raceType == TGroupType::gtAll && m_raceConfig->ClubTxEnabled && m_txManager)
            clubNumber = m_txManager->FindTransponderNumber(lap.GetTxNr());
        // Not stored: nothing of it counts yet, and it reaches the log when
        // it is stored. (Nor does one that would add a driver inside a
        // batch: it is entered after the batch.)
        if (m_passingNotStored || (m_batch && m_batch->newDriver))
            return false;
        UpdateWetFlag(arrival.raceState, arrival.trackCondition);
    }
    // Inside a batch what the lap gives waits until the batch is stored.
    if (m_batch)
        m_batch->published.push_back({&lap, driver, clubNumber});
    else
        PublishPassing(lap, driver, clubNumber);
    return true;
}

void TCore_RaceManager::PublishPassing(const TQOR_Lap &lap, TQOR_UserAdds *driver, int32_t clubNumber)
{
    const TGroupType raceType = GetActiveRaceType();
    TRace_HeatRaceManager *heatManager = HeatManager(raceType);
    // A counted lap: best time, lap item, signal warnings, event bus.
    if (driver && lap.GetPilotId() != 0 && lap.GetValidLap() != 0) {
        const TQOR_User *person = driver->GetUser();
        const QString name = person ? person->GetLastName() : QString();
        const QString firstName = person ? person->GetFirstName() : QString();
        // A heat names the driver by his seat in its group (a driver moved up
        // holds one in each final he drives).
        const TQOR_Group *group = heatManager ? GetRunningGroup(raceType) : nullptr;
        const uint32_t carNumber = group ? group->GetStartPosition(*driver) : driver->GetPosition(raceType);
        m_bestTimes.AddBestTime(int(carNumber), QStringLiteral("%1 %2").arg(name, firstName), lap.GetLapTime());
        // A heat sends the pilot number when the whole group has one; the
        // free race always sends the car number.
        const uint32_t sentNumber =
            group && group->AllHavePilotNumbers(true) ? driver->GetPilotNr() : carNumber;
        Dispatcher().PostLapData(name, firstName, sentNumber, lap.GetLapTimeAbs(), lap.GetLapTime(), lap.GetLapNr());
        WarnWeakSignal(lap, *driver);
        if (TCore_EventHandle *bus = RaceServices().EventBus())
            bus->Broadcast(kLapSender, kLapKind, int32_t(lap.GetKey()));
    }

    if (m_transponderLog)
        m_transponderLog->AddPassing(lap, driver, clubNumber);
}

void TCore_RaceManager::WarnWeakSignal(const TQOR_Lap &lap, const TQOR_UserAdds &driver) const
{
    const TCore_RaceConfig &config = *m_raceConfig;
    if (!config.LapMonitoring || !ReportsSignal(lap.GetAMBIDSource()) || lap.IsManualLap())
        return;
    ICore_SystemMessages *messages = SystemMessages();
    if (!messages)
        return;
    const TQOR_User *person = driver.GetUser();
    const QString pilotName = person ? person->GetDisplayName() : QStringLiteral("n/a");
    if (config.HitsMonitoring && lap.GetHitNr() < config.HitsLevel)
        messages->PostText(smWarning, kRaceManagerTitle,
                           WarningText(TextId(11029),
                                       QStringLiteral("Hits Value too low!\r\n\r\nHits: %d [ <%d ]\r\nTransponder: %s\r\nPilot: %s"),
                                       {lap.GetHitNr(), config.HitsLevel, lap.GetTxNr(), pilotName}));
    if (config.BatteryMonitoring && lap.GetBatteryLoop() < config.BatteryLevel)
        messages->PostText(smWarning, kRaceManagerTitle,
                           WarningText(TextId(11030),
                                       QStringLiteral("Battery Value too low!\r\n\r\nBattery: %d [ <%d ]\r\nTransponder: %s\r\nPilot: %s"),
                                       {lap.GetBatteryLoop(), config.BatteryLevel, lap.GetTxNr(), pilotName}));
}

// ---- Storing passings ----

QString TCore_RaceManager::StoringCause(const QString &error) const
{
    return PlainErrorCause(error, {m_engine.GetDatabase().FileLabelOf(Schema::kEventSchema)});
}

ICore_SystemMessages *TCore_RaceManager::SystemMessages() const
{
    if (m_services) {
        if (ICore_SystemMessages *messages = m_services().SystemMessages)
            return messages;
    }
    return RaceServices().SystemMessages();
}

void TCore_RaceManager::ReportNotStored(int textId, const QString &english, const QString &cause)
{
    try {
        TellStoring(smError, WarningText(textId, english,
                                         {QDir::toNativeSeparators(m_engine.GetEventDatabasePath()),
                                          StoringCause(cause)}));
    } catch (...) {
        // Reporting failed as well; what could not be stored stays as it was.
    }
}

void TCore_RaceManager::TellStoring(int kind, const QString &text)
{
    try {
        WriteSystemLog(text, kind == smError);
        if (ICore_SystemMessages *messages = SystemMessages())
            messages->PostText(kind, kRaceManagerTitle, text);
    } catch (...) {
        // The passings are stored and counted all the same.
    }
}

void TCore_RaceManager::NotePassingStored()
{
    // While passings wait, storing is told to work again once the last of
    // them is stored.
    if (m_storingFailing && m_unstored.empty() && !m_replay)
        TellStoredAgain();
}

void TCore_RaceManager::TellStoredAgain()
{
    if (!m_storingFailing)
        return;
    m_storingFailing = false;
    m_limitTold = false;
    const int waited = std::exchange(m_storedAfterWaiting, 0);
    const int lost = std::exchange(m_lostPassings, 0);
    const QString file = QDir::toNativeSeparators(m_engine.GetEventDatabasePath());
    QString text = waited > 0 ? WarningText(kTextStoredAgain,
                                            QStringLiteral("Passings are stored in %s again. %d passings that waited "
                                                           "are stored and counted in the order they came."),
                                            {file, waited})
                              : WarningText(kTextStoringWorks, QStringLiteral("Passings are stored in %s again."),
                                            {file});
    if (lost > 0)
        text += u' ' + WarningText(kTextPassingsLost,
                                   QStringLiteral("%d passings could not wait and are not counted."), {lost});
    TellStoring(smInformation, text);
}

void TCore_RaceManager::NotePassingNotStored(const std::exception_ptr &error)
{
    QString cause;
    try {
        std::rethrow_exception(error);
    } catch (const TSqliteError &e) {
        cause = e.GetMessage();
    } catch (...) {
        // Not a failure of storing: the caller reports it as it does.
        return;
    }
    m_passingNotStored = true;
    m_probeFirst = true;
    try {
        m_storingCause = cause;
        // A passing of the lap entry waits; one entered by hand is lost.
        if (!m_enteringPassing)
            ++m_lostPassings;
        if (m_storingFailing)
            return;
        m_storingFailing = true;
        TellStoring(smError,
                    WarningText(kTextStoringFails,
                                QStringLiteral("Passings cannot be stored in %s: %s. Up to %d passings wait and are "
                                               "stored and counted in the order they came as soon as storing works "
                                               "again."),
                                {QDir::toNativeSeparators(m_engine.GetEventDatabasePath()), StoringCause(cause),
                                 m_waitingLimit}));
    } catch (...) {
        // Reporting failed as well; the passing waits all the same.
    }
}

void TCore_RaceManager::KeepUnstored(std::unique_ptr<TQOR_Lap> lap, const TArrival &arrival)
{
    if (int(m_unstored.size()) >= m_waitingLimit) {
        ++m_lostPassings;
        if (!m_limitTold) {
            m_limitTold = true;
            TellStoring(smError,
                        WarningText(kTextWaitingFull,
                                    QStringLiteral("Passings are lost: %d passings already wait to be stored in %s. "
                                                   "Further passings are not counted until storing works again."),
                                    {m_waitingLimit, QDir::toNativeSeparators(m_engine.GetEventDatabasePath())}));
        }
        return;
    }
    m_unstored.push_back({std::move(lap), arrival});
    if (!m_waitingTimer->IsEnabled())
        ArmWaitingTimer(false);
}

bool TCore_RaceManager::StoreUnstored()
{
    while (!m_unstored.empty()) {
        if (!StoreUnstoredBatch())
            return false;
    }
    NoneWaits();
    return true;
}

bool TCore_RaceManager::CountWaiting(TQOR_Lap &lap, const TArrival &arrival)
{
    const QScopedValueRollback<const TArrival *> asOf(m_replay, &arrival);
    try {
        return CountPassing(lap, arrival);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("The passing of transponder %1 could not be entered: %2")
                     .arg(lap.GetTxNr(), QString::fromUtf8(e.what())));
    } catch (...) {
        LogError(QStringLiteral("The passing of transponder %1 could not be entered").arg(lap.GetTxNr()));
    }
    // Not a failure of storing: it is given up, as a passing that came now.
    return true;
}

bool TCore_RaceManager::StoreUnstoredBatch()
{
    // After a failure the first waiting passing goes alone: should storing
    // still fail, trying cost one passing. Once it is stored, a whole batch
    // follows.
    if (m_probeFirst && (!StoreUnstoredBatchOf(1) || m_unstored.empty()))
        return !m_probeFirst;
    return StoreUnstoredBatchOf(size_t(kWaitingBatch));
}

bool TCore_RaceManager::StoreUnstoredBatchOf(size_t limit)
{
    // Each entered from a copy: should the batch fail, they wait as they
    // came. The copies live until what they give is published.
    std::vector<std::unique_ptr<TQOR_Lap>> laps;
    TWaitingBatch batch;
    bool stored = true;
    size_t taken = 0;
    {
        const QScopedValueRollback<TWaitingBatch *> inBatch(m_batch, &batch);
        try {
            TSqliteTransaction transaction(m_engine.GetDatabase());
            for (; taken < m_unstored.size() && taken < limit; ++taken) {
                laps.push_back(m_unstored[taken].lap->Clone());
                const bool done = CountWaiting(*laps.back(), m_unstored[taken].arrival);
                if (batch.newDriver)
                    break;
                if (!done) {
                    stored = false;
                    break;
                }
            }
            if (stored)
                transaction.Commit();
        } catch (...) {
            NotePassingNotStored(std::current_exception());
            stored = false;
        }
    }
    m_probeFirst = !stored;
    if (!stored) {
        // Nothing of the batch is stored: nothing of it counts.
        for (auto it = batch.before.rbegin(); it != batch.before.rend(); ++it)
            it->first->RestoreSnapshot(*it->second);
        RefreshRaceDisplay(true);
        return false;
    }
    // (Dropped meanwhile should the heat have gone.)
    for (size_t i = 0; i < taken && !m_unstored.empty(); ++i) {
        m_unstored.pop_front();
        ++m_storedAfterWaiting;
    }
    for (const TWaitingBatch::TPublished &counted : batch.published)
        PublishPassing(*counted.lap, counted.driver, counted.clubNumber);
    return !batch.newDriver || m_unstored.empty() || StoreUnstoredAlone();
}

bool TCore_RaceManager::StoreUnstoredAlone()
{
    std::unique_ptr<TQOR_Lap> lap = m_unstored.front().lap->Clone();
    const TArrival arrival = m_unstored.front().arrival;
    if (!CountWaiting(*lap, arrival))
        return false;
    if (!m_unstored.empty()) {
        m_unstored.pop_front();
        ++m_storedAfterWaiting;
    }
    return true;
}

void TCore_RaceManager::NoteResultBefore(TCore_RaceResults &result,
                                         const std::shared_ptr<const TCore_RaceResults::TSnapshot> &before)
{
    if (!m_batch)
        return;
    for (const auto &kept : m_batch->before)
        if (kept.first == &result)
            return;
    m_batch->before.emplace_back(&result, before);
}

bool TCore_RaceManager::MayAddDriver()
{
    if (!m_batch)
        return true;
    m_batch->newDriver = true;
    return false;
}

void TCore_RaceManager::NoneWaits()
{
    m_waitingTimer->SetEnabled(false);
    TellStoredAgain();
}

void TCore_RaceManager::ArmWaitingTimer(bool progressing)
{
    const uint32_t interval = progressing ? kWaitingBatchPauseMs : kWaitingRetryMs;
    if (m_waitingTimer->GetInterval() != interval)
        m_waitingTimer->SetInterval(interval);
    m_waitingTimer->SetEnabled(true);
}

void TCore_RaceManager::WaitingTimerTick()
{
    // Inside the lap entry (a nested event loop) the entry stores them
    // itself with its next passing.
    if (m_unstored.empty() || m_enteringPassing) {
        if (m_unstored.empty())
            m_waitingTimer->SetEnabled(false);
        return;
    }
    bool stored = false;
    {
        const QScopedValueRollback<bool> entering(m_enteringPassing, true);
        stored = StoreUnstoredBatch();
        if (m_unstored.empty())
            NoneWaits();
        EnterArrivedMeanwhile();
    }
    if (!m_unstored.empty())
        ArmWaitingTimer(stored);
}

bool TCore_RaceManager::StoreWaitingPassings()
{
    // Inside the lap entry (a nested event loop) the entry stores them
    // itself with its next passing.
    if (m_unstored.empty() || m_enteringPassing)
        return m_unstored.empty();
    {
        const QScopedValueRollback<bool> entering(m_enteringPassing, true);
        if (!StoreUnstored())
            ArmWaitingTimer(false);
        EnterArrivedMeanwhile();
    }
    return m_unstored.empty();
}

bool TCore_RaceManager::StoreWaitingBeforeHandLap()
{
    if (StoreWaitingPassings())
        return true;
    ++m_lostPassings;
    LogError(QStringLiteral("A lap entered by hand is not taken: %1 passings before it wait to be stored.")
                 .arg(m_unstored.size()));
    return false;
}

void TCore_RaceManager::DropUnstored(const QString &why)
{
    m_waitingTimer->SetEnabled(false);
    if (m_unstored.empty())
        return;
    const int count = int(std::exchange(m_unstored, {}).size());
    m_lostPassings += count;
    try {
        WriteSystemLog(QStringLiteral("%1 passings that waited to be stored are dropped: %2.").arg(count).arg(why),
                       true);
    } catch (...) {
    }
}
