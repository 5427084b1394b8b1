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

// Decoders that report the hits and battery of a passing.
bool ReportsSignal(uint16_t source) { return source == 1 || source == 3 || source == 4; }

// The language text of the id filled with the values; the English text when
// the language has none.
QString WarningText(int textId, const QString &english, const QVariantList &values)
{
    const ITextSource *texts = RaceServices().GuiTexts();
    QString text = texts ? texts->GetText(textId) : QString();
    if (text.trimmed().isEmpty())
        text = english;
    return FillPlaceholders(text, values);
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
    // Passings that arrived meanwhile, in the order they came.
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

    TQOR_UserAdds *driver = nullptr;
    int32_t clubNumber = 0;
    const TGroupType raceType = GetActiveRaceType();
    TRace_HeatRaceManager *heatManager = HeatManager(raceType);
    if (GetActiveSection()) {
        // The first passing of a heat opens the correction panels.
        EnableCorrectionPanels();
        if (heatManager)
            driver = heatManager->AddPassing(lap, m_raceState, clubNumber);
        else if (raceType == TGroupType::gtOnline)
            driver = m_onlineManager->AddPassing(lap, m_startMode, m_raceState);
        else if (raceType == TGroupType::gtAll && m_raceConfig->ClubTxEnabled && m_txManager)
            clubNumber = m_txManager->FindTransponderNumber(lap.GetTxNr());
        UpdateWetFlag();
    }

    // A counted lap: best time, lap item, signal warnings, event bus.
    if (driver && lap.GetPilotId() != 0 && lap.GetValidLap() != 0) {
        const TQOR_User *person = driver->GetUser();
        const QString name = person ? person->GetLastName() : QString();
        const QString firstName = person ? person->GetFirstName() : QString();
        const uint32_t carNumber = driver->GetPosition(raceType);
        m_bestTimes.AddBestTime(int(carNumber), QStringLiteral("%1 %2").arg(name, firstName), lap.GetLapTime());
        // A heat sends the pilot number when the whole group has one; the
        // free race always sends the car number.
        const TQOR_Group *group = heatManager ? GetRunningGroup(raceType) : nullptr;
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

void TCore_RaceManager::NotePassingStored()
{
    if (!m_storingFailing)
        return;
    m_storingFailing = false;
    const int lost = std::exchange(m_unstoredPassings, 0);
    const QString file = QDir::toNativeSeparators(m_engine.GetEventDatabasePath());
    const QString text =
        lost == 1 ? QStringLiteral("Passings are stored in %1 again. 1 passing could not be stored before and was "
                                   "not counted.")
                        .arg(file)
                  : QStringLiteral("Passings are stored in %1 again. %2 passings could not be stored before and were "
                                   "not counted.")
                        .arg(file)
                        .arg(lost);
    try {
        WriteSystemLog(text, false);
        if (ICore_SystemMessages *messages = SystemMessages())
            messages->PostText(smInformation, kRaceManagerTitle, text);
    } catch (...) {
        // The next passing is stored all the same.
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
    ++m_unstoredPassings;
    if (m_storingFailing)
        return;
    m_storingFailing = true;
    ReportNotStored(
        QStringLiteral("Passings cannot be stored in %1: %2. They are not counted until they can be stored again."),
        cause);
}
