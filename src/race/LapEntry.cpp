// The lap entry: the one road of every passing into the race engine.
//
// A passing is entered whole before the next one: one that arrives while a
// passing is being entered (a nested event loop below a manager, a message
// box) waits and is entered right after, never inside the other. Whatever a
// step below throws stops that passing only: it is logged and reported, and
// the entry is free for the next passing.

#include "common/Clock.h"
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
#include <QStringList>

#include <exception>
#include <stdexcept>
#include <utility>

namespace {

const QString kRaceManagerTitle = QStringLiteral("Race Manager");
const QString kBlackListTitle = QStringLiteral("BlackList Manager");

// The parts of one step of the work that follows the storing of a passing:
// each runs whatever the others do, and the causes of those that failed are
// kept in order. A step made of parts is one piece of work however many
// parts it has, so that a batch of waiting passings keeps one per passing.
struct TStepPartsFailed : std::runtime_error {
    explicit TStepPartsFailed(QStringList why)
        : std::runtime_error(why.value(0).toStdString()), causes(std::move(why)) {}
    QStringList causes;
};

class TStepParts {
public:
    template <class Part>
    void Run(Part &&part)
    {
        try {
            part();
        } catch (const std::exception &e) {
            m_causes.append(QString::fromUtf8(e.what()));
        } catch (...) {
            m_causes.append(QStringLiteral("unknown error"));
        }
    }
    // After the last part: the causes of the parts that failed, for the
    // runner of the steps to report each.
    void Finish()
    {
        if (!m_causes.isEmpty())
            throw TStepPartsFailed(std::move(m_causes));
    }

private:
    QStringList m_causes;
};

// The event-bus notice of a counted lap: sender and kind.
constexpr int32_t kLapSender = 78;
constexpr uint8_t kLapKind = 9;

// Notices of storing passings.
constexpr int kTextStoringFails = TextId(0x5221);
constexpr int kTextStoredAgain = TextId(0x5222);
constexpr int kTextStoringWorks = TextId(0x521F);
constexpr int kTextPassingsLost = TextId(0x5223);
constexpr int kTextWaitingFull = TextId(0x5225);
constexpr int kTextHandLapWaits = TextId(0x5238);
constexpr int kTextHandLapWaitsAlone = TextId(0x5320);
constexpr int kTextHandLapWaitsBehindOne = TextId(0x5321);
constexpr int kTextStoredAgainOne = TextId(0x5322);
constexpr int kTextPassingLostOne = TextId(0x5323);
constexpr int kTextFollowUpFailed = TextId(0x5324);
constexpr int kTextHandFollowUpFailed = TextId(0x5325);
constexpr int kTextHeatStartStored = TextId(0x5328);
// How long the notice of a start that went through after a refused one shows.
constexpr int kHeatStartedNoticeMs = 10000;
// How long the notice of a waiting hand lap shows.
constexpr int kHandLapNoticeMs = 10000;

// Decoders that report the hits and battery of a passing.
bool ReportsSignal(uint16_t source) { return source == 1 || source == 3 || source == 4; }

// The language text of the id filled with the values; the English text when
// the language has none.
QString WarningText(int textId, const QString &english, const QVariantList &values)
{
    return FillPlaceholders(TextOr(RaceServices().GuiTexts(), textId, english), values);
}

// The clients' dispatcher while a passing is being stored: every item
// posted goes to the race manager's dispatcher once the passing is stored,
// in the order posted, and not at all when it is taken back.
class TDeferringDispatcher final : public IRace_Dispatcher {
public:
    // direct: the race manager's dispatcher itself.
    TDeferringDispatcher(TCore_RaceManager &race, std::function<IRace_Dispatcher &()> direct)
        : m_race(race), m_direct(std::move(direct))
    {
    }

    void PostRaceState(TRaceState state) override
    {
        Later([state](IRace_Dispatcher &d) { d.PostRaceState(state); });
    }
    void PostRaceTime(uint32_t raceSeconds, uint32_t elapsedSeconds, uint32_t remainingSeconds) override
    {
        Later([=](IRace_Dispatcher &d) { d.PostRaceTime(raceSeconds, elapsedSeconds, remainingSeconds); });
    }
    void PostAfterTime(uint32_t seconds) override
    {
        Later([seconds](IRace_Dispatcher &d) { d.PostAfterTime(seconds); });
    }
    void PostScheduleDivergence(uint32_t seconds, TScheduleState state) override
    {
        Later([=](IRace_Dispatcher &d) { d.PostScheduleDivergence(seconds, state); });
    }
    void PostRaceFinished(uint32_t carNumber, uint32_t pilotNumber) override
    {
        Later([=](IRace_Dispatcher &d) { d.PostRaceFinished(carNumber, pilotNumber); });
    }
    // The group as it stands once stored.
    void PostGroupResults(const TQOR_Group &group) override
    {
        Later([&group](IRace_Dispatcher &d) { d.PostGroupResults(group); });
    }
    void PostLapData(const QString &name, const QString &firstName, uint32_t carNumber, uint32_t absoluteTime,
                     uint32_t lapTime, int32_t lapNumber) override
    {
        Later([=](IRace_Dispatcher &d) { d.PostLapData(name, firstName, carNumber, absoluteTime, lapTime, lapNumber); });
    }
    void PostLoopPassed() override
    {
        Later([](IRace_Dispatcher &d) { d.PostLoopPassed(); });
    }
    // The driver joined the group whether or not his passing is stored
    // (it waits then): told at once.
    void PostParticipantAdded(uint32_t carNumber) override { m_direct().PostParticipantAdded(carNumber); }
    void PostCountdown(int seconds) override
    {
        Later([seconds](IRace_Dispatcher &d) { d.PostCountdown(seconds); });
    }
    void PostGroupInfo(const TQOR_Group &group, const QString &sectionName, int bestCount, bool bestN,
                       int heatNumber, const QString &caption) override
    {
        Later([=, &group](IRace_Dispatcher &d) {
            d.PostGroupInfo(group, sectionName, bestCount, bestN, heatNumber, caption);
        });
    }
    void PostOffTime(uint32_t lockTimeMs) override
    {
        Later([lockTimeMs](IRace_Dispatcher &d) { d.PostOffTime(lockTimeMs); });
    }
    void PostRecordInfo(const QString &name, const QString &bestLap, int kind, int laps) override
    {
        Later([=](IRace_Dispatcher &d) { d.PostRecordInfo(name, bestLap, kind, laps); });
    }
    void PostRaceMode(uint8_t startMode) override
    {
        Later([startMode](IRace_Dispatcher &d) { d.PostRaceMode(startMode); });
    }
    void PostRatingScheme(uint8_t ratingScheme) override
    {
        Later([ratingScheme](IRace_Dispatcher &d) { d.PostRatingScheme(ratingScheme); });
    }
    void PostEventData(int64_t eventKey) override
    {
        Later([eventKey](IRace_Dispatcher &d) { d.PostEventData(eventKey); });
    }

private:
    template <class Post>
    void Later(Post post)
    {
        TCore_RaceManager &race = m_race;
        race.AfterStored([&race, post = std::move(post)] { post(race.Dispatcher()); });
    }

    TCore_RaceManager &m_race;
    std::function<IRace_Dispatcher &()> m_direct;
};

} // namespace

std::unique_ptr<IRace_Dispatcher> TCore_RaceManager::MakeDeferringDispatcher(TCore_RaceManager &race)
{
    return std::make_unique<TDeferringDispatcher>(race, [&race]() -> IRace_Dispatcher & {
        return race.m_dispatcher ? *race.m_dispatcher : NullRaceDispatcher();
    });
}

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
    const TArrival arrival = ArrivalNow();
    // Timed while no heat ran, and a heat started before it got here (the
    // program was busy): the car crossed the line before the start, and its
    // time counts from a passing before it, on no heat clock. It is stored
    // uncounted and starts nothing.
    if (lap.IsTimedBeforeHeat() && arrival.raceState != TRaceState::rsPrepared &&
        arrival.raceState != TRaceState::rsIdle) {
        lap.SetOffClock(true);
        lap.SetLapTime(0);
    }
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
    if (!CountAndPublish(lap, arrival))
        KeepUnstored(std::move(original), arrival);
}

void TCore_RaceManager::AddHandLap(int number)
{
    if (number <= 0)
        return;
    const TArrival arrival = ArrivalNow(number);
    auto lap = std::make_unique<TQOR_Lap>(m_engine);
    lap->SetManualLap(true);
    lap->SetTrackCondition(m_trackCondition);
    // Received at the press, as a decoder's passing is when it comes, also
    // when it waits to be stored.
    lap->SetReceivingTime(WallClockNow());
    // The passings that wait came before it: they go first, and while any
    // still waits, the hand lap waits behind them.
    if (!m_unstored.empty())
        StoreWaitingPassings();
    if (!m_unstored.empty()) {
        if (KeepUnstored(std::move(lap), arrival))
            TellHandLapWaits(number);
        return;
    }
    const bool outermost = !m_enteringPassing;
    const QScopedValueRollback<bool> entering(m_enteringPassing, true);
    std::unique_ptr<TQOR_Lap> original = lap->Clone();
    bool counted = true;
    try {
        counted = CountAndPublish(*lap, arrival);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Manual lap for car %1 not taken: %2").arg(number).arg(QString::fromUtf8(e.what())));
    } catch (...) {
        LogError(QStringLiteral("Manual lap for car %1 not taken").arg(number));
    }
    if (!counted && KeepUnstored(std::move(original), arrival))
        TellHandLapWaits(number);
    if (outermost)
        EnterArrivedMeanwhile();
}

TCore_RaceManager::TArrival TCore_RaceManager::ArrivalNow(int handNumber) const
{
    TArrival arrival{NowTick(), m_raceState, m_trackCondition, m_timeUp, handNumber};
    arrival.clockCount = ClockCountNow();
    return arrival;
}

void TCore_RaceManager::TellHandLapWaits(int number)
{
    try {
        // The passings that wait before it: none, one or several.
        const int before = int(m_unstored.size()) - 1;
        const QString file = QDir::toNativeSeparators(m_engine.GetEventDatabasePath());
        QString text;
        if (before < 1)
            text = WarningText(kTextHandLapWaitsAlone,
                               QStringLiteral("The lap of car %d entered by hand waits to be stored in %s: it is "
                                              "stored and counted, with the time it was entered, as soon as storing "
                                              "works again."),
                               {number, file});
        else if (before == 1)
            text = WarningText(kTextHandLapWaitsBehindOne,
                               QStringLiteral("The lap of car %d entered by hand waits to be stored in %s, behind one "
                                              "passing that came before it: it is stored and counted in its place, "
                                              "with the time it was entered, as soon as storing works again."),
                               {number, file});
        else
            text = WarningText(kTextHandLapWaits,
                               QStringLiteral("The lap of car %d entered by hand waits to be stored in %s, behind %d "
                                              "passings that came before it: it is stored and counted in its place, "
                                              "with the time it was entered, as soon as storing works again."),
                               {number, file, before});
        WriteSystemLog(text, false);
        if (ICore_SystemMessages *messages = SystemMessages())
            messages->PostTimedText(smWarning, kRaceManagerTitle, text, kHandLapNoticeMs);
    } catch (...) {
        // The lap waits all the same.
    }
}

bool TCore_RaceManager::CountAndPublish(TQOR_Lap &lap, const TArrival &arrival)
{
    // Inside a batch the batch keeps the work for its own commit.
    if (m_afterStored)
        return CountPassing(lap, arrival);
    // The list keeps its room from passing to passing; taken out while it
    // is in use, should a step enter another passing meanwhile.
    TStoredSteps steps = std::move(m_passingAfterStored);
    steps.clear();
    bool counted = false;
    {
        const QScopedValueRollback<TStoredSteps *> later(m_afterStored, &steps);
        counted = CountPassing(lap, arrival);
    }
    if (counted)
        RunAfterStored(steps);
    steps.clear();
    if (m_passingAfterStored.empty())
        m_passingAfterStored = std::move(steps);
    return counted;
}

void TCore_RaceManager::RunAfterStored(TStoredSteps &steps)
{
    bool told = false;
    const auto report = [&](const TStoredStep &step, const QString &cause) {
        ReportStepFailed(step, cause, !told);
        told = true;
    };
    // (By index: a step adds nothing to the list, which runs after the
    // commit, when the work is done at once.)
    for (size_t i = 0; i < steps.size(); ++i) {
        try {
            steps[i].work();
        } catch (const TStepPartsFailed &failed) {
            for (const QString &cause : failed.causes)
                report(steps[i], cause);
        } catch (const std::exception &e) {
            report(steps[i], QString::fromUtf8(e.what()));
        } catch (...) {
            report(steps[i], QStringLiteral("unknown error"));
        }
    }
    steps.clear();
}

void TCore_RaceManager::ReportStepFailed(const TStoredStep &step, const QString &cause, bool tell)
{
    try {
        const QString text =
            step.of.handNumber > 0
                ? WarningText(kTextHandFollowUpFailed,
                              QStringLiteral("The lap of car %d entered by hand is taken, but part of what follows "
                                             "it failed: %s"),
                              {step.of.handNumber, cause})
                : WarningText(kTextFollowUpFailed,
                              QStringLiteral("The passing of transponder %s is taken, but part of what follows it "
                                             "failed: %s"),
                              {step.of.transponder, cause});
        LogError(text);
        if (ICore_SystemMessages *messages = SystemMessages(); tell && messages)
            messages->PostText(smError, kRaceManagerTitle, text);
    } catch (...) {
        // Reporting failed as well; the other steps run all the same.
    }
}

bool TCore_RaceManager::CountPassing(TQOR_Lap &lap, const TArrival &arrival)
{
    const QScopedValueRollback<TPassingName> naming(m_counting, TPassingName{lap.GetTxNr(), arrival.handNumber});
    m_passingNotStored = false;
    TQOR_UserAdds *driver = nullptr;
    int32_t clubNumber = 0;
    const TGroupType raceType = GetActiveRaceType();
    TRace_HeatRaceManager *heatManager = HeatManager(raceType);
    const bool byHand = arrival.handNumber > 0;
    if (GetActiveSection()) {
        // The first passing of a heat opens the correction panels.
        if (!byHand)
            EnableCorrectionPanels();
        if (byHand) {
            if (heatManager)
                driver = heatManager->AddManualLap(arrival.handNumber, lap, arrival.raceState);
            // A lap by hand for a seat without a driver finds nobody and
            // changes nothing of the heat.
            if (driver)
                EnableCorrectionPanels();
        } else if (heatManager)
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
        if (!byHand || driver)
            UpdateWetFlag(arrival.raceState, arrival.trackCondition);
    }
    // What the lap gives follows its storing.
    PublishPassing(lap, driver, clubNumber, byHand);
    return true;
}

void TCore_RaceManager::PublishPassing(const TQOR_Lap &lap, TQOR_UserAdds *driver, int32_t clubNumber, bool byHand)
{
    if (byHand) {
        AfterStored([] {
            if (TCore_EventHandle *bus = RaceServices().EventBus())
                bus->Broadcast(kLapSender, kLapKind, 0);
        });
        return;
    }
    // A counted lap: best time, lap item, signal warnings, event bus.
    if (driver && lap.GetPilotId() != 0 && lap.GetValidLap() != 0) {
        // The driver's names, and his number: a heat names him by his seat
        // in its group (a driver moved up holds one in each final he
        // drives), and sends his pilot number when the whole group has one;
        // the free race always sends the car number.
        //
        // One step for the whole, each part of it run on its own (a part
        // that fails is reported and the next runs all the same): a batch
        // of waiting passings keeps one piece of work per passing, not one
        // per part.
        AfterStored([this, &lap, driver, clubNumber] {
            TStepParts parts;
            QString name, firstName;
            uint32_t carNumber = 0;
            uint32_t sentNumber = 0;
            bool named = false;
            parts.Run([&] {
                const TGroupType raceType = GetActiveRaceType();
                const TQOR_User *person = driver->GetUser();
                name = person ? person->GetLastName() : QString();
                firstName = person ? person->GetFirstName() : QString();
                const TQOR_Group *group = HeatManager(raceType) ? GetRunningGroup(raceType) : nullptr;
                carNumber = group ? group->GetStartPosition(*driver) : driver->GetPosition(raceType);
                sentNumber = group && group->AllHavePilotNumbers(true) ? driver->GetPilotNr() : carNumber;
                named = true;
            });
            if (named) {
                parts.Run([&] {
                    m_bestTimes.AddBestTime(int(carNumber), QStringLiteral("%1 %2").arg(name, firstName),
                                            lap.GetLapTime());
                });
                parts.Run([&] {
                    Dispatcher().PostLapData(name, firstName, sentNumber, lap.GetLapTimeAbs(), lap.GetLapTime(),
                                             lap.GetLapNr());
                });
            }
            parts.Run([&] { WarnWeakSignal(lap, *driver); });
            parts.Run([&] {
                if (TCore_EventHandle *bus = RaceServices().EventBus())
                    bus->Broadcast(kLapSender, kLapKind, int32_t(lap.GetKey()));
            });
            parts.Run([&] {
                if (m_transponderLog)
                    m_transponderLog->AddPassing(lap, driver, clubNumber);
            });
            parts.Finish();
        });
        return;
    }
    AfterStored([this, &lap, driver, clubNumber] {
        if (m_transponderLog)
            m_transponderLog->AddPassing(lap, driver, clubNumber);
    });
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

void TCore_RaceManager::ReportNotStored(int textId, const QString &english, const QString &cause, const QString &key)
{
    try {
        TellStoring(smError,
                    WarningText(textId, english,
                                {QDir::toNativeSeparators(m_engine.GetEventDatabasePath()), StoringCause(cause)}),
                    key);
    } catch (...) {
        // Reporting failed as well; what could not be stored stays as it was.
    }
}

void TCore_RaceManager::TellStoring(int kind, const QString &text, const QString &key, int lifetimeMs)
{
    try {
        WriteSystemLog(text, kind == smError);
        if (ICore_SystemMessages *messages = SystemMessages()) {
            if (!key.isEmpty())
                messages->PostKeyedText(key, kind, kRaceManagerTitle, text, lifetimeMs);
            else
                messages->PostText(kind, kRaceManagerTitle, text);
        }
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
    QString text;
    if (waited > 1)
        text = WarningText(kTextStoredAgain,
                           QStringLiteral("Passings are stored in %s again. %d passings that waited are stored and "
                                          "counted in the order they came."),
                           {file, waited});
    else if (waited == 1)
        text = WarningText(kTextStoredAgainOne,
                           QStringLiteral("Passings are stored in %s again. The passing that waited is stored and "
                                          "counted."),
                           {file});
    else
        text = WarningText(kTextStoringWorks, QStringLiteral("Passings are stored in %s again."), {file});
    if (lost > 1)
        text += u' ' + WarningText(kTextPassingsLost,
                                   QStringLiteral("%d passings could not wait and are not counted."), {lost});
    else if (lost == 1)
        text += u' ' + WarningText(kTextPassingLostOne,
                                   QStringLiteral("One passing could not wait and is not counted."), {});
    TellStoring(smInformation, text);
}

void TCore_RaceManager::TellStartStored()
{
    try {
        TellStoring(smInformation,
                    WarningText(kTextHeatStartStored, QStringLiteral("The heat is stored in %s and started."),
                                {QDir::toNativeSeparators(m_engine.GetEventDatabasePath())}),
                    QString::fromLatin1(kHeatStartNoticeKey), kHeatStartedNoticeMs);
    } catch (...) {
        // The heat runs all the same.
    }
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

bool TCore_RaceManager::KeepUnstored(std::unique_ptr<TQOR_Lap> lap, const TArrival &arrival)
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
        return false;
    }
    m_unstored.push_back({std::move(lap), arrival});
    if (!m_waitingTimer->IsEnabled())
        ArmWaitingTimer(false);
    return true;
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
    m_asOfClock.SetTick(arrival.tick);
    try {
        return CountAndPublish(lap, arrival);
    } catch (const std::exception &e) {
        const QString line = QStringLiteral("The passing of transponder %1 could not be entered: %2")
                                 .arg(lap.GetTxNr(), QString::fromUtf8(e.what()));
        AfterStored([this, line] { LogError(line); });
    } catch (...) {
        const QString line = QStringLiteral("The passing of transponder %1 could not be entered").arg(lap.GetTxNr());
        AfterStored([this, line] { LogError(line); });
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
    // What the batch changes beyond the drivers' results, given back should
    // it be taken back.
    TRace_BaseRaceManager *manager = ActiveManager();
    const TRace_BaseRaceManager::TClockState clocks =
        manager ? manager->SaveClockState() : TRace_BaseRaceManager::TClockState();
    const bool winnerFinished = m_winnerFinished;
    const bool dryHeat = m_dryHeat;
    {
        const QScopedValueRollback<TWaitingBatch *> inBatch(m_batch, &batch);
        const QScopedValueRollback<TStoredSteps *> later(m_afterStored, &batch.afterStored);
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
        // Nothing of the batch is stored: nothing of it counts, and nothing
        // of what it would have posted or started happens.
        for (auto it = batch.before.rbegin(); it != batch.before.rend(); ++it)
            it->first->RestoreSnapshot(*it->second);
        if (manager && manager == ActiveManager())
            manager->RestoreClockState(clocks);
        m_winnerFinished = winnerFinished;
        m_dryHeat = dryHeat;
        RefreshRaceDisplay(true);
        return false;
    }
    // (Dropped meanwhile should the heat have gone.)
    for (size_t i = 0; i < taken && !m_unstored.empty(); ++i) {
        m_unstored.pop_front();
        ++m_storedAfterWaiting;
    }
    RunAfterStored(batch.afterStored);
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

void TCore_RaceManager::DropUnstored(const QString &why)
{
    m_waitingTimer->SetEnabled(false);
    if (m_unstored.empty())
        return;
    const int count = int(std::exchange(m_unstored, {}).size());
    m_lostPassings += count;
    try {
        WriteSystemLog(count == 1 ? QStringLiteral("A passing that waited to be stored is dropped: %1.").arg(why)
                                  : QStringLiteral("%1 passings that waited to be stored are dropped: %2.")
                                        .arg(count)
                                        .arg(why),
                       true);
    } catch (...) {
    }
}
