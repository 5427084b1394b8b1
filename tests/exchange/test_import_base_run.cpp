// The run state of an import (notifications, stop, the 50 ms yield) and the
// helpers of the person and registration readers: age groups, licence mode,
// loading an event, track records.

#include "ImportFixture.h"

#include "common/Clock.h"
#include "exchange/ImportBase.h"
#include "model/Event.h"
#include "model/RaceServices.h"
#include "model/Participant.h"
#include "model/Record.h"
#include "model/Rule.h"
#include "model/phases/ParticipantManager.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include "ManualClock.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <memory>
#include <vector>

namespace {

// The row goes in through the engine alone, past the master data in memory. Insert the events
// first and call ReloadServices afterwards, as the EnsureEventLoaded test does; Insert's result
// serves as the event's key there.
uint32_t StoreBareEvent(TNexus_ServerEngine &engine, const QString &name, bool archived)
{
    TQOR_Event event(engine);
    event.SetEventName(name);
    event.SetArchived(archived);
    return event.Insert();
}

// Time stands still until a test changes now, so the yield interval can be checked to the
// millisecond without sleeping.
class TManualMsClock : public IMonotonicClock {
public:
    int64_t NowMs() const override { return now; }
    // The yield test expects its first Yield to run the window's events at this very reading,
    // before any advance.
    int64_t now = 100000;
};

class ImportBaseRun : public TImportFixture {
protected:
    // Builds the importer on the first call and returns the same one afterwards. The reload
    // happens in that first call, so a test adds its rows through program before it calls Base();
    // rows added later are not part of the reload.
    TImportBaseFile &Base()
    {
        if (!base) {
            program.ReloadServices();
            // Set after the reload and before the importer is built, so the importer has the
            // manual clock from the start.
            program.services.Clock = &clock;
            base = std::make_unique<TImportBaseFile>(program.services);
        }
        return *base;
    }
    // Declared before base and therefore destroyed after it: the importer never outlives the clock
    // it reads.
    TManualMsClock clock;
    std::unique_ptr<TImportBaseFile> base;
};

TEST_F(ImportBaseRun, RowDoneReportsProgressAndCounters)
{
    TImportBaseFile &base = Base();
    std::vector<std::pair<int, int>> progress;
    std::vector<int> steps;
    std::vector<std::vector<int>> counters;
    base.OnProgress = [&](int position, int total) { progress.push_back({position, total}); };
    base.OnStep = [&](int processed) { steps.push_back(processed); };
    base.OnCounters = [&](int inserted, int skippedNew, int skippedExisting, int deleted, int updated) {
        counters.push_back({inserted, skippedNew, skippedExisting, deleted, updated});
    };
    base.Total = 3;

    // Both calls move Position on, but only the one with true counts as processed and reaches
    // OnStep. That gives progress {1, 3} and {2, 3}, yet a single step and Processed 1.
    base.RowDone(true);
    base.RowDone(false);
    // Five different values, so a counter passed in the wrong place of OnCounters shows up. The
    // callback's order is inserted, skipped new, skipped existing, deleted, updated, which is not
    // the order of the fields in the sum below.
    base.Inserted = 1;
    base.SkippedNew = 2;
    base.SkippedExisting = 3;
    base.Deleted = 4;
    base.Updated = 5;
    base.ReportCounters();

    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}}));
    EXPECT_EQ(steps, std::vector<int>{1});
    EXPECT_EQ(base.Processed, 1);
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_EQ(counters[0], (std::vector<int>{1, 2, 3, 4, 5}));

    base.ZeroCounters();
    // One sum stands for eight checks, which works because none of the counters goes below zero.
    // Before the reset it would be 2 + 3 + 1 + 1 + 5 + 4 + 3 + 2 = 21.
    EXPECT_EQ(base.Position + base.Total + base.Processed + base.Inserted + base.Updated + base.Deleted
                  + base.SkippedExisting + base.SkippedNew,
              0);
}

TEST_F(ImportBaseRun, StatusTextsComeFromTheLanguageAndLetTheWindowRun)
{
    TImportBaseFile &base = Base();
    QStringList statuses;
    int finished = 0;
    bool loading = false;
    base.OnStatus = [&](const QString &text) { statuses << text; };
    base.OnFinished = [&] { ++finished; };
    base.OnLoading = [&](bool shown) { loading = shown; };

    base.ShowStatus(QStringLiteral("Step"));
    base.ShowLoadingEvent();
    base.SetLoading(true);
    base.Finish();

    // ShowLoadingEvent supplies the second text and Finish the third. SetLoading adds no status,
    // which is why there are three texts for four calls.
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Step"), program.texts.GetText(0x310D),
                                     program.texts.GetText(0x310C)}));
    // Without this check the comparison above would also pass if the language had no such text and
    // both sides were empty.
    EXPECT_FALSE(statuses[1].isEmpty());
    EXPECT_EQ(finished, 1);
    // Finish ran after SetLoading(true), so this also shows that Finish does not report the
    // loading display as ended.
    EXPECT_TRUE(loading);
    // Every status lets the window's events run, whatever the clock says.
    EXPECT_EQ(program.host.processEvents, 3);
}

TEST_F(ImportBaseRun, YieldLetsTheWindowRunAtMostEveryFiftyMilliseconds)
{
    TImportBaseFile &base = Base();
    // advance is counted from the previous step, not from the last yield that ran events, while
    // processEventsAfter is the running total.
    struct TStep {
        int64_t advance;
        int processEventsAfter;
    };
    // Traced: the first call runs at once (1), the next two come 0 and 49 ms later and are held
    // back, and 1 ms more makes exactly 50, which is already due (2). 10 ms after that is too
    // early, and another 50 make 60 (3).
    const TStep steps[] = {{0, 1}, {0, 1}, {49, 1}, {1, 2}, {10, 2}, {50, 3}};
    for (const TStep &step : steps) {
        clock.now += step.advance;
        base.Yield();
        EXPECT_EQ(program.host.processEvents, step.processEventsAfter) << "after +" << step.advance;
    }
}

TEST_F(ImportBaseRun, StopRequestEndsTheRunAtTheNextRow)
{
    TImportBaseFile &base = Base();
    base.Total = 10;
    base.RowDone();
    EXPECT_NO_THROW(base.CheckStop());
    EXPECT_FALSE(base.StopRequested());

    // Cancel is pressed while the window's events run.
    program.host.onProcessEvents = [&] { base.RequestStop(); };
    // The stop can only arrive through the window's events, so RowDone has to yield here. The
    // clock is moved past the 50 ms because the first RowDone may have used up the yield at the
    // old time.
    clock.now += 100;
    EXPECT_THROW(base.RowDone(), TImportCancelled);
    EXPECT_TRUE(base.StopRequested());
    // Throwing does not use up the request: each further check throws again until the counters are
    // zeroed.
    EXPECT_THROW(base.CheckStop(), TImportCancelled);
    // The row at which the run was cancelled is still counted, because RowDone moves Position
    // before it yields and throws.
    EXPECT_EQ(base.Position, 2);

    // The next run starts without the stop.
    program.host.onProcessEvents = nullptr;
    // Clears the stop request along with the counters. The hook is removed first, since it would
    // otherwise ask for a stop again at the next yield.
    base.ZeroCounters();
    EXPECT_FALSE(base.StopRequested());
    EXPECT_NO_THROW(base.RowDone());
}

// ---- Age groups -----------------------------------------------------------------------

TEST_F(ImportBaseRun, AgeGroupsFollowTheSectionsAges)
{
    // Age groups depend on the current date, so the wall clock is held at June 2026 for the whole
    // test. Without it the expected groups would shift with every new year.
    const TFixedWallClock wallClock(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
    // The limits are inclusive: junior up to 14, youth up to 18, senior from 40. Ages between
    // youth and senior give group 0.
    const uint32_t section = program.Add<TQOR_Section>([](TQOR_Section &s) {
        s.SetName(QStringLiteral("Buggy"));
        s.SetCode(QStringLiteral("B"));
        s.SetJuniorAge(14);
        s.SetYouthAge(18);
        s.SetSeniorAge(40);
    });
    // The age is the difference of the years, not the completed age. Everybody is born on 31
    // December and the date is June, so somebody born in 2011 is still 14 but counts as 15 and is
    // youth (2). 1986 counts as 40 and is senior (3), 1987 as 39 and gets 0. A birth year in the
    // future or an age of 126 computes no group.
    struct TCase {
        int birthYear; // 0: no birthday
        int expectedGroup;
    };
    // Stored group 9 before: a person whose group is not computed keeps it.
    const TCase cases[] = {{2012, 1}, {2011, 2}, {2008, 2}, {1987, 0}, {1986, 3}, {2030, 9}, {1900, 9}, {0, 9}};
    std::vector<std::pair<uint32_t, uint32_t>> rows; // user, registration
    for (const TCase &c : cases) {
        const uint32_t user = program.Add<TQOR_User>([&](TQOR_User &u) {
            u.SetLastName(QStringLiteral("Born"));
            u.SetFirstName(QString::number(c.birthYear));
            if (c.birthYear != 0)
                u.SetBirthday(QDateTime(QDate(c.birthYear, 12, 31), QTime(0, 0)));
        });
        const uint32_t registration = program.Add<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
            r.SetUserId(user);
            r.SetSectionId(section);
            r.SetAgeGroup(9);
        });
        rows.push_back({user, registration});
    }
    TImportBaseFile &base = Base();

    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].birthYear);
        base.UpdateAgeGroups(rows[i].first);
        const TQOR_User *user = program.MasterData().FindUserObject(rows[i].first);
        ASSERT_NE(user, nullptr);
        ASSERT_EQ(user->GetPilotCount(), 1);
        EXPECT_EQ(user->GetPilot(0)->GetAgeGroup(), cases[i].expectedGroup);
        // Read afresh from the table, which shows that the new group was also stored and not only
        // set on the object in the master data.
        TQOR_UserAdds stored(program.Engine());
        ASSERT_TRUE(stored.LoadFirst(QStringLiteral("\"key\" = ?1"), {rows[i].second}));
        EXPECT_EQ(stored.GetAgeGroup(), cases[i].expectedGroup);
    }
}

TEST_F(ImportBaseRun, AgeGroupsStayWhenTheSettingIsOff)
{
    const TFixedWallClock wallClock(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
    const uint32_t section = program.AddSection(QStringLiteral("Buggy"), QStringLiteral("B"));
    const uint32_t user = program.Add<TQOR_User>([](TQOR_User &u) {
        u.SetLastName(QStringLiteral("Young"));
        // Ten years old by the fixed date.
        u.SetBirthday(QDateTime(QDate(2016, 1, 1), QTime(0, 0)));
    });
    program.Add<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
        r.SetUserId(user);
        r.SetSectionId(section);
    });
    TImportBaseFile &base = Base();
    // The importer exists already, so the switch takes effect only because UpdateAgeGroups looks
    // at the parameter when it is called.
    program.parameter->ImportUpdateAgeGroup = false;

    base.UpdateAgeGroups(user);

    EXPECT_EQ(program.MasterData().FindUserObject(user)->GetPilot(0)->GetAgeGroup(), 0);
}

// ---- Licence mode ---------------------------------------------------------------------

class TLicenceModeServices : public IQOR_RaceServices {
public:
    int GetLicenceMode() const override { return mode; }
    // Left writable so that one installed object can serve all the cases of the test.
    int mode = 3;
};

TEST_F(ImportBaseRun, LicenceOnRegistrationFollowsTheLicenceMode)
{
    const uint32_t required = program.Add<TQOR_Section>([](TQOR_Section &s) {
        s.SetCode(QStringLiteral("R"));
        s.SetLicRequired(true);
    });
    const uint32_t free = program.Add<TQOR_Section>([](TQOR_Section &s) { s.SetCode(QStringLiteral("F")); });
    const uint32_t unknown = 987654;
    TImportBaseFile &base = Base();
    TLicenceModeServices services;
    // Installed after the importer was built, and the mode changes between the calls.
    // LicenceOnRegistration therefore has to ask the current race services each time and must not
    // keep the mode from its construction.
    const TRaceServicesScope scope(services);
    struct TCase {
        int mode;
        uint32_t section;
        bool expected;
    };
    // Mode 1 gives false and mode 2 true whatever the section. Mode 3 follows the section's
    // licence flag and treats a section it cannot find as requiring one. The modes 0 and 7 are
    // tried with the section that requires no licence, so their true can only come from the
    // fallback for other modes.
    const TCase cases[] = {{1, required, false}, {1, free, false},     {1, unknown, false},
                           {2, required, true},  {2, free, true},      {2, unknown, true},
                           {3, required, true},  {3, free, false},     {3, unknown, true},
                           {0, free, true},      {7, free, true}};
    for (const TCase &c : cases) {
        services.mode = c.mode;
        EXPECT_EQ(base.LicenceOnRegistration(c.section), c.expected) << "mode " << c.mode << " section " << c.section;
    }
}

// ---- Loading an event -----------------------------------------------------------------

TEST_F(ImportBaseRun, EnsureEventLoadedLoadsTheFirstEventNotArchived)
{
    struct TCase {
        const char *name;
        bool archivedOnly;
        uint32_t openKey; // 0: none open
        bool loadSucceeds;
        bool expected;
        int loads;
    };
    // The open event 12345 has no stored row. That case expects true with no load, so an event
    // that is open is enough and nothing is looked up.
    const TCase cases[] = {
        {"only archived events", true, 0, true, false, 0},
        {"an event is open already", false, 12345, true, true, 0},
        {"loads the first live event", false, 0, true, true, 1},
        {"loading fails", false, 0, false, false, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a program of its own; events stored by an earlier case would otherwise
        // change which one is the first not archived.
        TImportProgram local;
        // Stored before the live event, so simply taking the first row would pick the wrong one.
        StoreBareEvent(local.Engine(), QStringLiteral("Archived"), true);
        const uint32_t live = c.archivedOnly ? 0 : StoreBareEvent(local.Engine(), QStringLiteral("Live"), false);
        local.ReloadServices();
        local.host.openEventKey = c.openKey;
        local.host.loadEventSucceeds = c.loadSucceeds;
        TImportBaseFile base(local.services);
        QStringList statuses;
        base.OnStatus = [&](const QString &text) { statuses << text; };

        EXPECT_EQ(base.EnsureEventLoaded(), c.expected);

        EXPECT_EQ(local.host.loadEventByKey, c.loads);
        if (c.loads) {
            // The key in the call proves that the archived row before it was passed over.
            EXPECT_EQ(local.host.calls.back(), "LoadEventByKey " + std::to_string(live));
            // Also expected where loading fails: the status is shown before the outcome is known.
            EXPECT_EQ(statuses, QStringList{local.texts.GetText(0x310D)});
        }
    }
}

// ---- Unplaced online participants ------------------------------------------------------

class TLoadedEventServices : public IQOR_RaceServices {
public:
    // The event exists in memory only. Its key 42 is the event id that enrol gives the
    // participants, which ties them to the loaded event.
    explicit TLoadedEventServices(TNexus_ServerEngine &engine) : event(engine) { event.SetKey(42); }
    const TQOR_Event *GetLoadedEvent() const override { return &event; }
    TQOR_Event event;
};

TEST_F(ImportBaseRun, UnplacedOnlineParticipantsLeaveSectionsOfStandardAndSplitRules)
{
    TNexus_ServerEngine &engine = program.Engine();
    const uint32_t standard = program.Add<TQOR_Rule>([](TQOR_Rule &r) {
        r.SetRuleName(QStringLiteral("Standard"));
        r.SetType(RuleType::kStandard);
    });
    const uint32_t combination = program.Add<TQOR_Rule>([](TQOR_Rule &r) {
        r.SetRuleName(QStringLiteral("Combined"));
        r.SetType(RuleType::kCombination);
    });
    std::vector<uint32_t> users;
    for (const char *name : {"Online", "Local", "Other"}) {
        const uint32_t user = program.AddUser(QString::fromLatin1(name), QStringLiteral("Pilot"));
        program.Add<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
            r.SetUserId(user);
            r.SetSectionId(1);
        });
        users.push_back(user);
    }
    // Called for its reload alone, which brings the rules and users into the master data. The
    // importer under test is the local one below, built once the race manager is in the services.
    Base();
    TLoadedEventServices services(engine);
    const TRaceServicesScope scope(services);
    TRace_ManualClock raceClock;
    TCore_RaceManager raceManager(engine, program.Root(), nullptr, raceClock);
    raceManager.SetMasterData(&program.MasterData());
    program.services.RaceManager = &raceManager;
    TImportBaseFile base(program.services);

    // The section is inserted first so that it has a key for the participants. Its rule is taken
    // from the master data, so the rules must be stored before the reload. The section manager
    // then takes ownership, and the returned pointer is borrowed.
    const auto section = [&](uint32_t ruleKey, const QString &code) {
        auto s = std::make_unique<TQOR_Section>(engine);
        s->SetCode(code);
        s->Insert();
        s->SetRule(program.MasterData().Rules().FindByKey(ruleKey));
        return raceManager.GetSectionManager().AddOwnedSection(std::move(s));
    };
    TQOR_Section *open = section(standard, QStringLiteral("A"));
    TQOR_Section *combined = section(combination, QStringLiteral("C"));
    // Enrols a user's registration on both sides: in the section's participant manager and as a
    // stored participant row owned by the registration. An onlineId of 0 marks a participant who
    // did not come from the online registration.
    const auto enrol = [&](TQOR_Section *into, uint32_t userKey, uint32_t onlineId) {
        TQOR_UserAdds *registration = program.MasterData().FindUserObject(userKey)->GetPilot(0);
        into->GetParticipantManager().AddParticipant(registration, 0);
        TQOR_Participant *participant =
            registration->SetParticipant(std::make_unique<TQOR_Participant>(engine));
        participant->SetEventId(42);
        participant->SetSectionId(into->GetKey());
        participant->SetPilotId(registration->GetKey());
        participant->SetZovovId(onlineId);
        participant->Insert();
        return registration;
    };
    // Each of the three differs in what decides: online under the standard rule is removed, local
    // under the same rule stays, and online under the combination rule stays.
    TQOR_UserAdds *online = enrol(open, users[0], 500);
    TQOR_UserAdds *local = enrol(open, users[1], 0);
    TQOR_UserAdds *elsewhere = enrol(combined, users[2], 700);

    base.RemoveUnplacedOnlineParticipants();

    EXPECT_FALSE(open->GetParticipantManager().Contains(online));
    EXPECT_EQ(online->GetParticipant(), nullptr);
    EXPECT_TRUE(open->GetParticipantManager().Contains(local));
    EXPECT_NE(local->GetParticipant(), nullptr);
    EXPECT_TRUE(combined->GetParticipantManager().Contains(elsewhere));
    // Two of the three rows are left, so the removal reached the table as well as the objects.
    EXPECT_EQ(TableCount(engine, QStringLiteral("participant")), 2);
    // The race manager is a local and dies with this test, while program lives on in the fixture.
    // The services must not keep a pointer to it.
    program.services.RaceManager = nullptr;
}

// ---- Track records --------------------------------------------------------------------

TEST_F(ImportBaseRun, DeleteTrackRecordsTakesOnlyThatTracksRecords)
{
    for (uint32_t track : {3u, 3u, 4u})
        program.Add<TQOR_Record>([&](TQOR_Record &r) { r.SetTrackId(track); });
    TImportBaseFile &base = Base();

    base.DeleteTrackRecords(3);
    // A track without records changes nothing and raises no error.
    base.DeleteTrackRecords(77);

    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("record")), 1);
    // Every borrowed query went back to the pool: the engine can still
    // run statements after many calls.
    for (int i = 0; i < 200; ++i)
        base.DeleteTrackRecords(100 + uint32_t(i));
    // The loop asked for the tracks 100 to 299, none of which has records, so the one record of
    // track 4 is still there.
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("record")), 1);
}

} // namespace
