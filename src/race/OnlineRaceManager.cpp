/*
 * Turns passings into laps of the free-race group, adding a driver when a transponder is not yet
 * in it. PrepareRace readies the results and forgets earlier refusals; AddPassing then finds or
 * adds the driver, stores and counts the lap and redraws the grid. The clocks start with the first
 * counted lap of a single start, at the end of the start phase or at the end of the delay. While
 * m_active is set, AddDriver uses the kept offset and start tick to give a late driver the time
 * that is left.
 */
#include "race/OnlineRaceManager.h"

#include "database/ServerEngine.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/phases/OnlineManager.h"
#include "model/Participant.h"
#include "model/phases/ParticipantManager.h"
#include "model/phases/PilotRecords.h"
#include "model/RaceServices.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "race/RaceClock.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"

#include <algorithm>
#include <exception>

namespace {

constexpr uint8_t kSingleStart = 0;
constexpr uint8_t kGroupStart = 1;
constexpr uint8_t kFreeRace = static_cast<uint8_t>(TGroupType::gtOnline);
// A rating scheme, not a start mode: it has the same value as kGroupStart but is compared with
// m_ratingScheme.
constexpr uint8_t kBestLapTimes = 1;
constexpr int kInformation = 2;

// A driver whose person was made up for a transponder still has no first
// name; it takes the names of the first participant of the section that
// carries the same transponder 1 and car number.
void TakeNamesFromParticipants(TQOR_UserAdds &driver, const TQOR_Section &section)
{
    TQOR_User *person = driver.GetUser();
    // The copy below fills the first name, so later refreshes stop here, unless the matching
    // participant has no first name either.
    if (!person || !person->GetFirstName().isEmpty())
        return;
    const TRace_ParticipantManager &participants = section.GetParticipantManager();
    for (int i = 0; i < participants.GetCount(); ++i) {
        const TQOR_UserAdds *candidate = participants.GetParticipant(i);
        // Should the driver be in this list itself, it would match its own transponder and end the
        // search with its own names.
        if (!candidate || candidate == &driver || !candidate->GetUser())
            continue;
        if (candidate->HasTransponder(driver.GetTransponder1(), driver.GetCarId(1))) {
            // Replaces the last name AddDriver made up from the transponder and the car number.
            person->SetLastName(candidate->GetUser()->GetLastName());
            person->SetFirstName(candidate->GetUser()->GetFirstName());
            return;
        }
    }
}

} // namespace

TRace_OnlineRaceManager::TRace_OnlineRaceManager(TCore_RaceManager &raceManager) : TRace_BaseRaceManager(raceManager) {}

TQOR_Group *TRace_OnlineRaceManager::CurrentGroup() const
{
    return GetSection() ? GetSection()->GetOnlineManager().GetGroup() : nullptr;
}

void TRace_OnlineRaceManager::ApplyLockTime()
{
    if (TQOR_Group *group = CurrentGroup())
        ForEachResult(*group, [](TQOR_UserAdds &, TCore_RaceResults &result) { result.ApplyLockTime(); });
}

void TRace_OnlineRaceManager::PrepareRace(uint32_t resultRaceSeconds, uint8_t startMode, const QDateTime &startTime)
{
    // Cleared before the checks below, so the refusals of the last race go even when there is no
    // group to prepare.
    m_refusedTransponders.clear();
    TQOR_Group *group = CurrentGroup();
    // Other start modes leave the results as they are; AddPassing counts no laps for them either.
    if (!group || (startMode != kSingleStart && startMode != kGroupStart))
        return;
    // Must stay a named local: it acts until the method returns, while a temporary would end
    // before the loop begins.
    const TCore_RaceManager::TRefreshPause refreshOnceAtTheEnd(RaceManager());
    ForEachResult(*group, [&](TQOR_UserAdds &driver, TCore_RaceResults &result) {
        result.SetContext(&RaceManager());
        // A group start counts every driver's clock from the race's start.
        const bool groupStart = startMode == kGroupStart;
        // Only a group start has one start time for all; a single start hands over a null
        // QDateTime.
        result.PrepareHeat(resultRaceSeconds, 0, 0, kFreeRace, startMode, 0, 0,
                           driver.GetPosition(TGroupType::gtOnline), 0, groupStart,
                           groupStart ? startTime : QDateTime());
    });
}

TQOR_UserAdds *TRace_OnlineRaceManager::AddPassing(TQOR_Lap &lap, uint8_t startMode, TRaceState raceState)
{
    TQOR_Group *group = CurrentGroup();
    if (!group)
        return nullptr;
    // The lap is tied to the group before the driver is sought, so a passing that finds no driver
    // carries the group's key too.
    lap.SetGroupId(group->GetKey());
    lap.SetHeatNr(0);
    TQOR_UserAdds *driver = nullptr;
    try {
        // The car number is cut to 16 bits here and in AddDriver alike, so the driver made for one
        // passing is found again at the next.
        driver = group->FindParticipantByTransponder(lap.GetTxNr(), static_cast<uint16_t>(lap.GetCarId()));
        if (!driver) {
            // Asked only for a driver not yet in the group: those who already drive go on being
            // counted when nobody more may join.
            if (!RaceManager().MayAddDriver())
                return nullptr;
            try {
                driver = AddDriver(*group, lap, startMode);
            } catch (...) {
                // The pilot row of a new driver could not be stored: the
                // passing is lost as one whose laps row could not be.
                RaceManager().NotePassingNotStored(std::current_exception());
                // Goes on to the handlers at the end of the method, which log it and give null.
                throw;
            }
            if (driver)
                driver->SetCurrentTransponder(lap.GetTxNr());
        }
        // AddDriver gives null without an exception for a refused transponder, so nothing is
        // logged here.
        if (!driver)
            return nullptr;
        // Posted once the driver is known but before the lap is stored, so it also goes out for a
        // passing whose storing then fails.
        RaceManager().Dispatcher().PostLoopPassed();
        TCore_RaceResults *result = ResultOf(*driver);
        // Without a live result nothing can be counted, yet the caller still learns who passed.
        if (!result)
            return driver;
        if (raceState == TRaceState::rsPrepared)
            result->SetDisplayState(TCore_RaceResults::dsManager);
        if (startMode == kSingleStart || startMode == kGroupStart) {
            // Set before EnterStored, so that the lap is written with its driver's key.
            lap.SetPilotId(driver->GetPilotKey(TGroupType::gtOnline));
            // The laps row is stored inside one transaction: one commit per
            // passing, and nothing counted in memory that is not stored.
            EnterStored(*result, lap, raceState, [&] {
                if (startMode == kSingleStart)
                    result->AddLap(lap);
                else
                    result->AddGroupStartLap(lap, kFreeRace);
            });
            // Looked at after the store: a passing that was not counted leaves the result at 0
            // laps, and the clocks wait for a later one. Once m_active is set, the first laps of
            // other drivers no longer come in here.
            if (startMode == kSingleStart && !m_active && result->GetLaps() == 1)
                StartGroupClocks(*group, *result);
        }
        RefreshDisplay(raceState, true);
    } catch (const std::exception &error) {
        RaceManager().LogInfo(QStringLiteral("Online race: passing of %1 not taken: %2")
                                  .arg(lap.GetTxNr(), QString::fromLocal8Bit(error.what())));
        // A driver added before the failure is not taken out of the group here, though the caller
        // gets null.
        return nullptr;
    } catch (...) {
        RaceManager().LogInfo(QStringLiteral("Online race: passing of %1 not taken").arg(lap.GetTxNr()));
        return nullptr;
    }
    return driver;
}

void TRace_OnlineRaceManager::StartGroupClocks(TQOR_Group &group, TCore_RaceResults &first)
{
    m_active = true;
    m_clocksStartTime = RaceManager().GetClock().Now();
    // AddDriver subtracts this tick from the current one to know how much of the race has run.
    m_clocksStartTick = RaceManager().GetClock().NowTick();
    m_clockOffsetMs = static_cast<int32_t>(first.LastPassingTime());
    const uint32_t raceMs = RaceManager().GetClockSeconds() * 1000;
    ForEachResult(group, [this, raceMs](TQOR_UserAdds &, TCore_RaceResults &result) {
        // A clock that already runs keeps its start; the others begin with the same offset and the
        // full race time.
        if (!result.IsClockStarted())
            result.StartClockWithTime(static_cast<uint32_t>(m_clockOffsetMs), raceMs);
    });
}

// Takes a known registration if there is one and makes up a person only otherwise. The driver then
// gets a participant, a place in the group, a prepared result and a pilot record. Null means no
// section, a refused transponder, no driver made or no place in the group.
TQOR_UserAdds *TRace_OnlineRaceManager::AddDriver(TQOR_Group &group, TQOR_Lap &lap, uint8_t startMode)
{
    TQOR_Section *section = GetSection();
    if (!section)
        return nullptr;
    const QString transponder = lap.GetTxNr();
    const auto carId = static_cast<uint16_t>(lap.GetCarId());
    // Asked first, so a refused transponder brings neither a second message nor another search.
    // The refusal is kept by transponder alone and so holds for every car number on it.
    if (m_refusedTransponders.contains(transponder))
        return nullptr;
    if (group.GetParticipantCount() >= TQOR_Group::kMaxDrivers) {
        // A full group refuses the transponder once, for the rest of the
        // race, rather than making up a driver at every passing.
        RaceManager().PostTimedText(
            kInformation, QStringLiteral("Race Manager"),
            QStringLiteral("Maximal number of allowed Pilots (30) in a Group has been reached"), 5000);
        m_refusedTransponders.insert(transponder);
        return nullptr;
    }

    TRace_OnlineManager &owner = section->GetOnlineManager();
    TQOR_UserAdds *driver = RaceServices().FindRegistrationByTransponder(transponder, carId);
    if (driver) {
        driver->SetInUse(true);
        if (driver->GetUser())
            driver->GetUser()->SetInUse(true);
    } else {
        auto person = std::make_unique<TQOR_User>(RaceManager().Engine());
        // Transponder 1234567 with car 2 gives the last name "1234567/2". The first name is left
        // unset, which is what TakeNamesFromParticipants looks for.
        person->SetLastName(QStringLiteral("%1/%2").arg(transponder).arg(carId));
        auto registration = std::make_unique<TQOR_UserAdds>(RaceManager().Engine());
        registration->SetTransponder1(transponder);
        registration->SetCarId(1, carId);
        // Counted up before use, so the first made-up driver gets 100000001. PrepareRace does not
        // reset the counter, so a later race goes on with new keys.
        registration->SetKey(++m_dummyKey);
        person->AddPilot(std::move(registration));
        // The online manager owns the made-up driver as long as its group
        // may list it.
        driver = owner.AdoptTemporaryDriver(std::move(person));
        if (!driver)
            return nullptr;
    }

    driver->SetParticipant(std::make_unique<TQOR_Participant>(RaceManager().Engine()));
    // AddPassing copies this pilot key into the laps it counts, so it has to be there before the
    // first one.
    driver->SetPilotKey(driver->GetKey(), TGroupType::gtOnline);
    // A negative result means the group did not take the driver. The transponder is then refused
    // until the next PrepareRace, so its further passings do not repeat the attempt.
    if (group.AppendParticipant(driver, false) < 0) {
        m_refusedTransponders.insert(transponder);
        return nullptr;
    }
    driver->PrepareQualyHeat();

    if (const TQOR_User *person = driver->GetUser()) {
        bool isNumber = false;
        // A first name that reads as a number, such as "12", becomes the driver's position in the
        // group. The position is one byte, so 0 and 256, whose low byte is 0, are passed over.
        const uint32_t number = person->GetFirstName().trimmed().toUInt(&isNumber);
        if (isNumber && (number & 0xFF) != 0)
            driver->SetGroupPosition(static_cast<uint8_t>(number), group.GetRaceType());
    }

    TCore_RaceResults *result = ResultOf(*driver);
    // Gives a late driver the preparation the others had from PrepareRace, here with the full race
    // time; what has already run is taken off below.
    if (result && (startMode == kSingleStart || startMode == kGroupStart)) {
        result->SetContext(&RaceManager());
        result->PrepareHeat(RaceManager().GetClockSeconds(), 0, kFreeRace, startMode, 0, 0,
                            driver->GetPosition(TGroupType::gtOnline), 0);
    }

    CreatePilotRecordForGroup(group, *driver, TGroupType::gtOnline);

    if (result) {
        if (m_active) {
            const auto since = static_cast<int64_t>(RaceManager().GetClock().NowTick() - m_clocksStartTick);
            // With a race of 300 s and 45000 ms gone since the clocks started, 255000 ms are left.
            // After the end the value falls below zero and is held at 0, since a cast to unsigned
            // would make it huge.
            const int64_t raceMs = static_cast<int64_t>(RaceManager().GetClockSeconds()) * 1000 - since;
            result->StartClockWithTime(static_cast<uint32_t>(m_clockOffsetMs),
                                       static_cast<uint32_t>(std::max<int64_t>(raceMs, 0)));
        }
        // In a group start a late driver is also measured from the start of the race, not from the
        // moment of joining.
        if (startMode == kGroupStart)
            result->SetStartTime(RaceManager().GetStartTime(), static_cast<int64_t>(RaceManager().GetStartTick()));
    }
    return driver;
}

void TRace_OnlineRaceManager::RefreshDisplay(TRaceState raceState, bool post)
{
    TQOR_Group *group = CurrentGroup();
    // Drivers made up for a transponder take the names of a participant who
    // carries it, before their rows are filled.
    const TQOR_Section *names = RaceManager().GetActiveSection() ? RaceManager().GetActiveSection() : GetSection();
    if (group && names)
        for (int i = 0; i < group->GetParticipantCount(); ++i)
            if (TQOR_UserAdds *driver = group->GetParticipant(i))
                TakeNamesFromParticipants(*driver, *names);
    TRace_GridOptions options;
    options.online = true;
    RefreshGrid(group, post, options, [this, raceState](TQOR_Group &shown) {
        const TQOR_Heat *heat = shown.GetCurrentHeat();
        const bool started = heat && heat->GetHeatData() && heat->GetHeatData()->IsStarted();
        // Either sign is enough, the heat's own data or the state passed in; until then the grid
        // shows the start order.
        if (started || raceState == TRaceState::rsStarted || raceState == TRaceState::rsRaceOver) {
            if (m_ratingScheme == kBestLapTimes)
                shown.Sort(RankingSort::kBestN, 1, 0, true);
            else
                shown.SortPilots(RankingSort::kResult, true);
        } else {
            shown.SortPilots(RankingSort::kStartPosition, true);
        }
    });
}

void TRace_OnlineRaceManager::CloseRace()
{
    // Switched off first, so a grid that fails to clear, whose error is dropped, does not keep the
    // race active.
    SetActive(false);
    try {
        Grid().Clear();
    } catch (...) {
    }
}

bool TRace_OnlineRaceManager::StartWaitingClocks(uint32_t offsetMs)
{
    TQOR_Group *group = CurrentGroup();
    if (!group)
        return false;
    bool any = false;
    ForEachResult(*group, [offsetMs, &any](TQOR_UserAdds &, TCore_RaceResults &result) {
        // Running clocks are left alone, so a second call with the same drivers starts nothing and
        // gives false.
        if (!result.IsClockStarted()) {
            result.StartClock(offsetMs);
            any = true;
        }
    });
    return any;
}

void TRace_OnlineRaceManager::OnStartPhaseEnd()
{
    StartPhaseTimer().SetEnabled(false);
    // With no clock left to start, the race clock must not begin again, as that would throw away
    // the time already run.
    if (StartWaitingClocks(0)) {
        RaceManager().RestartRaceClock();
        RefreshDisplay(TRaceState::rsStarted, true);
    }
}

void TRace_OnlineRaceManager::OnDelayEnd()
{
    DelayTimer().SetEnabled(false);
    // Set whether or not a driver is waiting, so that from now on AddDriver starts the clock of
    // each new driver at once, even if the group is still empty.
    m_active = true;
    // Starts at the kept offset, where the end of the start phase uses 0.
    if (StartWaitingClocks(static_cast<uint32_t>(m_clockOffsetMs)))
        RaceManager().RestartRaceClock();
}
