// Saving the event the new-event wizard built, over a real program folder:
// what the rows say afterwards (sort indexes, the derived Top and Plus
// sections, participants, pilot rows, groups with their seats and heats,
// training groups only where the rule asks for them), that a failure on the
// way (a full disk, a section that cannot be stored) leaves nothing stored
// and every key cleared so that Save can be done again, and that the open
// event after Save is the one the event loader makes of the stored rows.

#include "LoadedEventFixture.h"
#include "SectionPageFixture.h"
#include "AuditRowsOnFullDisk.h"
#include "SmallDisk.h"

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/race/RaceWizardStore.h"
#include "model/Event.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "platform/EventBus.h"
#include "platform/SystemMessages.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/RaceOutput.h"
#include "race/SectionManager.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// Stands in for the dispatcher and keeps each posted event key in order of arrival. Comparing the
// whole vector with one expected key therefore also catches a second post, and an empty vector
// shows that a failed Save told no client.
class TEventDataRecorder : public IRace_Dispatcher {
public:
    void PostEventData(int64_t eventKey) override { posted.push_back(eventKey); }
    std::vector<int64_t> posted;
};

// The stored group types of the pilot rows and link-ups.
constexpr int kPilotPractice = 3;
// Zero is a stored type like the other two, so a row whose group_type was left at zero counts as a
// training row in the queries below.
constexpr int kPilotTraining = 0;
constexpr int kPilotQualy = 1;

// A section of the wizard: its rule, its drivers and how they are grouped.
struct TSectionSetup {
    // Has to be the key of a section stored before Start(), because BuildWizardState looks it up
    // in the loaded master data.
    uint32_t section = 0;
    // At most as many as StoreDrivers stored for the section, since BuildWizardState indexes
    // registrationsOf with 0 to drivers - 1. SetUp stores 12 for each of its sections.
    int drivers = 0;
    // Drivers per qualifying group; 0 no groups.
    int groupSize = 0;
};

// The tests follow one order. SetUp opens the engine and stores host, track, rules, sections and
// drivers; a test may add rows or reopen the engine; Start() loads the program from those rows;
// BuildWizardState() fills the race manager as the wizard would; then the test calls
// store->Save(). Rows added after Start() would not be in the loaded master data, and an engine
// reopened after Start() would leave env with a pointer to the old one.
class RaceWizardStoreTest : public ::testing::Test, protected TLoadedEventProgram {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works on an engine
        // without a folder.
        ASSERT_TRUE(dir.isValid());
        OpenEngine();
        // The host comes first because the track and later the event refer to its key.
        host = Store<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("MSC Süd")); });
        track = StoreTrackWithScheme(*engine, host, QStringLiteral("Hauptstrecke"));

        // Both split rules name these two keys, so the Top and the Plus rule have to be stored
        // before them.
        const uint32_t topRule = StoreRule(QStringLiteral("Top"), RuleType::kStandard);
        const uint32_t plusRule = StoreRule(QStringLiteral("Plus"), RuleType::kStandard);
        splitTraining = EventRows::Rule(*engine, {.name = QStringLiteral("Top/Plus T"), .type = RuleType::kTopPlus,
                                                  .topRule = topRule, .plusRule = plusRule, .topCount = 10,
                                                  .plusCount = 10, .mainFinalWarmUp = true});
        // Apart from the name this row equals the one of splitTraining. What tells the two apart
        // is the training mode that Start() sets on the loaded rules, 1 for the one and 2 for the
        // other.
        splitNoTraining = EventRows::Rule(*engine, {.name = QStringLiteral("Top/Plus"), .type = RuleType::kTopPlus,
                                                    .topRule = topRule, .plusRule = plusRule, .topCount = 10,
                                                    .plusCount = 10, .mainFinalWarmUp = true});
        // This row and the next also differ in name alone. Start() changes the training scheme of
        // this one after loading and leaves the other as it was loaded.
        standardTraining = StoreRule(QStringLiteral("Standard T"), RuleType::kStandard);
        standard = StoreRule(QStringLiteral("Standard"), RuleType::kStandard);

        secSplit = EventRows::Section(*engine, QStringLiteral("Elektro"), QStringLiteral("EL"), splitTraining);
        secTraining = EventRows::Section(*engine, QStringLiteral("Verbrenner"), QStringLiteral("VB"), standardTraining);
        secPlain = EventRows::Section(*engine, QStringLiteral("Touring"), QStringLiteral("TC"), standard);
        secSplitPlain = EventRows::Section(*engine, QStringLiteral("Buggy"), QStringLiteral("BU"), splitNoTraining);
        // The member section has to exist before the combination rule, which lists its key, and
        // that rule before secCombined, which runs under it. Hence the order of these three lines.
        secMember = EventRows::Section(*engine, QStringLiteral("Stock"), QStringLiteral("ST"), standard);
        combination = StoreRule(QStringLiteral("Kombi"), RuleType::kCombination, {secMember});
        secCombined = EventRows::Section(*engine, QStringLiteral("Kombi"), QStringLiteral("KO"), combination);
        // Twelve is the most any setup asks of these sections (secSplit in FullWizard). The others
        // leave some registrations unused, so the counts after Save also show that drivers who
        // were not entered get no rows.
        for (uint32_t section : {secSplit, secTraining, secPlain, secSplitPlain, secMember, secCombined})
            StoreDrivers(section, 12);
    }
    void TearDown() override
    {
        // The program works on the engine through a plain reference, so it is stopped before the
        // engine goes.
        StopProgram();
        engine.reset();
    }

    QString Root() const { return dir.path() + u'/'; }
    // Opens the engine over the test's folder. Calling it again after engine.reset() gives a new
    // connection to the rows already stored there, which some tests need before Start().
    void OpenEngine()
    {
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
    }

    template <class Entity, class Setup>
    uint32_t Store(Setup setup)
    {
        // Inserts one row of the entity, filled by the setup callback, and returns its key for
        // later rows to refer to.
        return StoredEventDetail::Insert<Entity>(*engine, setup);
    }
    uint32_t StoreRule(const QString &name, uint16_t type, const std::vector<uint32_t> &combined = {})
    {
        // For the plain kinds of rule. A Top/Plus rule needs the keys and counts of its two parts
        // and is stored through EventRows::Rule directly.
        return EventRows::Rule(*engine, {.name = name, .type = type, .combined = combined, .mainFinalWarmUp = true});
    }
    void StoreDrivers(uint32_t section, int count)
    {
        for (int i = 0; i < count; ++i) {
            // The section key is part of the name, so each section gets persons of its own: driver
            // 3 of section 7 is "Fahrer7-03". No person is registered in two sections by this
            // helper.
            const uint32_t person =
                EventRows::Person(*engine, QStringLiteral("Fahrer%1-%2").arg(section).arg(i, 2, 10, QLatin1Char('0')),
                                  QStringLiteral("Toni"));
            // The keys are kept in the order of storing, so index i means the same driver in
            // BuildWizardState and in the checks after Save.
            registrationsOf[section].push_back(Store<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
                r.SetUserId(person);
                r.SetSectionId(section);
            }));
        }
    }

    // The program over the stored rows. Training is run by the rules that
    // say so, a Top/Plus rule runs it in the mode given.
    void Start()
    {
        // The callbacks given to the program here and those in the dialog context below raise the
        // same counters. A test that expects 1 thus also fails if an event were announced by both
        // ways.
        TLoadedEventOptions options;
        options.dispatcher = &dispatcher;
        options.eventOpened = [this] { ++eventOpened; };
        options.buildWebStartPages = [this] {
            ++webPages;
            return true;
        };
        // Runs on the loaded rule objects, so the stored rule rows stay as SetUp wrote them.
        options.masterDataLoaded = [this](TCore_MasterData &loaded) {
            // splitNoTraining is prepared like the other two. That it still gets no training
            // groups must then come from its training mode 2 and not from its scheme.
            for (uint32_t key : {splitTraining, splitNoTraining, standardTraining}) {
                TQOR_Rule *rule = loaded.Rules().FindByKey(key);
                // A failed ASSERT leaves just this callback, not Start(). Tests look at
                // HasFatalFailure() after BuildWizardState, which sees such a failure too.
                ASSERT_TRUE(rule && rule->GetTrainingScheme());
                rule->GetTrainingScheme()->SetPhaseRun(0);
            }
            loaded.Rules().FindByKey(splitTraining)->SetTrainingMode(1);
            loaded.Rules().FindByKey(splitNoTraining)->SetTrainingMode(2);
        };
        StartProgram(*engine, Root(), options);
        Listen(&recorder);
        // These are plain pointers into objects that StartProgram makes, so they can be taken only
        // after it, and they hold until the program is stopped.
        env.Engine = engine.get();
        env.MasterData = masterData.get();
        env.EventBus = bus.get();
        env.RaceConfig = config.get();
        context.RaceManager = raceManager.get();
        context.MasterData = masterData.get();
        context.RaceConfig = config.get();
        context.SystemMessages = &messages;
        context.EventOpened = [this] { ++eventOpened; };
        context.BuildWebStartPages = [this] {
            ++webPages;
            return true;
        };
        // Built last, when env and context are filled in.
        store = std::make_unique<TRaceWizardStore>(env, context);
        // Fixed digits in place of the random ones let the first test look for the exact
        // report_prefix '042917' in the event row. The leading zero shows that the prefix is kept
        // as text.
        store->SetRandomDigits([] { return QStringLiteral("042917"); });
    }

    TQOR_Section &Section(uint32_t key)
    {
        // The key must belong to a section loaded by Start(). EXPECT is used because ASSERT
        // returns without a value and so cannot stand in a function that returns a reference.
        TQOR_Section *section = masterData->Sections().FindByKey(key);
        EXPECT_NE(section, nullptr) << key;
        return *section;
    }
    // Looks the registration up among the loaded users, so the object is the one the race
    // manager's lists share with the master data.
    TQOR_UserAdds &Registration(uint32_t key) { return *masterData->Users().FindUserAddsByKey(key); }

    // What the wizard's pages leave in the race manager: the sections in
    // order with the organiser's track, their drivers, the qualifying
    // groups; the members of the combining section linked to it.
    void BuildWizardState(const std::vector<TSectionSetup> &setups)
    {
        TRace_SectionManager &sections = raceManager->GetSectionManager();
        TQOR_Track *hostTrack = masterData->FindTrack(track);
        ASSERT_NE(hostTrack, nullptr);
        // The first pass puts every section into the manager and links the member to its parent;
        // drivers follow in a second pass. In FullWizard the member comes after the combining
        // section, and both are in place before any driver is added.
        for (const TSectionSetup &setup : setups) {
            TQOR_Section &section = Section(setup.section);
            section.SetTrack(hostTrack);
            sections.AddSection(&section);
            if (setup.section == secMember) {
                section.GetSectionData().SetParentId(secCombined);
                section.GetSectionData().SetAuxiliary(SectionKind::kLinked3);
            }
        }
        for (const TSectionSetup &setup : setups) {
            TQOR_Section &section = Section(setup.section);
            // Takes the first registrations of the section in stored order. The checks after Save
            // rely on that when they look up registrations 0 to count - 1.
            for (int i = 0; i < setup.drivers; ++i)
                AddParticipantToSection(section, &Registration(registrationsOf[setup.section][size_t(i)]));
            // Without a group size the section keeps its drivers but gets no groups, which the
            // sort index test uses to show that ungrouped drivers still get their pilot rows.
            if (setup.groupSize == 0)
                continue;
            TRace_GroupManager &groups = *section.GetGroupManager(TGroupType::gtQualy);
            // Division rounded up, so that a last group that is not full still exists: 12 drivers
            // at 5 give (12 + 4) / 5 = 3 groups, 7 at 4 give (7 + 3) / 4 = 2.
            groups.SetGroupCount((setup.drivers + setup.groupSize - 1) / setup.groupSize);
            for (int g = 0; g < groups.GetGroupCount(); ++g) {
                // The section code makes the name differ between sections, as in "EL Gruppe 1", so
                // a group stored under the wrong section shows up when names are compared.
                groups.GetGroup(g)->SetName(QStringLiteral("%1 Gruppe %2").arg(section.GetCode()).arg(g + 1));
                groups.GetGroup(g)->SetGroupId(uint32_t(100 + g));
            }
            // PlaceInGroup gets a number counted from 1, while GetGroup above counts from 0. With
            // 12 drivers at 5, drivers 0 to 4 go to group 1, 5 to 9 to group 2, and 10 and 11 to
            // group 3.
            for (int i = 0; i < setup.drivers; ++i)
                ASSERT_TRUE(groups.PlaceInGroup(section.GetParticipantManager().GetParticipant(i), i / setup.groupSize + 1));
        }
    }

    std::unique_ptr<TQOR_Event> NewEvent(const QString &name = QStringLiteral("Herbstpokal"))
    {
        // The event has no key yet; Save gives it one. The currency set below is later looked for
        // in the race configuration.
        auto event = std::make_unique<TQOR_Event>(*engine);
        event->SetEventName(name);
        event->SetHostId(host);
        event->SetCurrency(QStringLiteral("EUR"));
        return event;
    }

    int Count(const QString &table, const QString &condition = QStringLiteral("1"))
    {
        // The default condition "1" is true for every row, so a call without a condition counts
        // the whole table. That suits these tests, whose database starts without any event.
        return EventRows::Count(*engine, table, condition);
    }
    // How many rows the race tables of an event hold, table by table.
    std::map<QString, int> RaceRows()
    {
        std::map<QString, int> rows;
        // These tables are compared before and after a failed Save. Counts are enough here since a
        // Save of a new event adds rows; the audit line test compares the full contents as well.
        for (const QString &table : {QStringLiteral("events"), QStringLiteral("section_data"),
                                     QStringLiteral("participant"), QStringLiteral("pilot"), QStringLiteral("groups"),
                                     QStringLiteral("linkup"), QStringLiteral("heat_data")})
            rows[table] = Count(table);
        // The sections table also holds the sections SetUp stored, so the derived ones are counted
        // by their virtual flag, under a label that is no table name.
        rows[QStringLiteral("virtual sections")] = Count(QStringLiteral("sections"), QStringLiteral("\"virtual\" = 1"));
        return rows;
    }
    // sortindex, auxiliary and parent of the event's section row of the
    // section.
    std::tuple<int, int, int> SectionRow(uint32_t eventKey, uint32_t sectionKey)
    {
        TQueryGuard query(*engine);
        query->SetSQL(QStringLiteral("SELECT \"sortindex\", \"auxiliary\", \"parent_id\" FROM \"section_data\""
                                     " WHERE \"event_id\" = ?1 AND \"section_id\" = ?2"));
        query->Params().BindInt(1, eventKey).BindInt(2, sectionKey);
        query->Open();
        // No row gives -1 three times, which no expected row contains. A missing section row then
        // reads as a plain mismatch in the test output.
        if (query->Eof())
            return {-1, -1, -1};
        return {int(query->FieldInt(0)), int(query->FieldInt(1)), int(query->FieldInt(2))};
    }
    // The group names and their drivers (in seat order) of the section's
    // stored groups of the race type, by the link-ups and pilot rows.
    std::vector<std::pair<QString, std::vector<uint32_t>>> StoredGroups(uint32_t eventKey, uint32_t sectionKey,
                                                                         int linkType, int pilotType)
    {
        std::vector<std::pair<QString, std::vector<uint32_t>>> groups;
        TQueryGuard query(*engine);
        // The link-up row ties a group to event, section and race type. Ordering by group key
        // gives the groups in the order they were inserted, which has to match the order in
        // memory, as the lists are compared position by position.
        query->SetSQL(QStringLiteral("SELECT g.\"key\", g.\"g_name\" FROM \"linkup\" l JOIN \"groups\" g ON g.\"key\" = l.\"group_id\""
                                     " WHERE l.\"event_id\" = ?1 AND l.\"section_id\" = ?2 AND l.\"group_type\" = ?3"
                                     " ORDER BY g.\"key\""));
        query->Params().BindInt(1, eventKey).BindInt(2, sectionKey).BindInt(3, linkType);
        query->Open();
        // The groups are read to the end first, then the seats of each are queried, so the two
        // queries do not run inside one another.
        std::vector<std::pair<uint32_t, QString>> keys;
        for (; !query->Eof(); query->Next())
            keys.emplace_back(uint32_t(query->FieldInt(0)), query->FieldText(1));
        for (const auto &[groupKey, name] : keys) {
            TQueryGuard seats(*engine);
            // pilot_id holds the registration key, the same number QualyGroupsInMemory takes from
            // the participants. Without the group_type condition, rows of another race type whose
            // group_id is the same number could mix in.
            seats->SetSQL(QStringLiteral("SELECT \"pilot_id\" FROM \"pilot\" WHERE \"group_id\" = ?1 AND \"group_type\" = ?2"
                                         " ORDER BY \"p_pos\""));
            seats->Params().BindInt(1, groupKey).BindInt(2, pilotType);
            seats->Open();
            std::vector<uint32_t> drivers;
            for (; !seats->Eof(); seats->Next())
                drivers.push_back(uint32_t(seats->FieldInt(0)));
            groups.emplace_back(name, drivers);
        }
        return groups;
    }
    // The names and drivers of the section's qualifying groups in memory.
    std::vector<std::pair<QString, std::vector<uint32_t>>> QualyGroupsInMemory(const TQOR_Section &section)
    {
        std::vector<std::pair<QString, std::vector<uint32_t>>> groups;
        const TRace_GroupManager &manager = *section.GetGroupManager(TGroupType::gtQualy);
        // Builds the same shape as StoredGroups, name and registration keys in seat order, so that
        // the two can be compared directly.
        for (int g = 0; g < manager.GetGroupCount(); ++g) {
            std::vector<uint32_t> drivers;
            for (int p = 0; p < manager.GetGroup(g)->GetParticipantCount(); ++p)
                drivers.push_back(manager.GetGroup(g)->GetParticipant(p)->GetKey());
            groups.emplace_back(manager.GetGroup(g)->GetName(), drivers);
        }
        return groups;
    }

    // A Save that fails: false with a reason, and the event still the
    // wizard's, without key.
    void ExpectSaveFails(std::unique_ptr<TQOR_Event> &event, QString &why)
    {
        // On failure the caller still owns the event and can hand the same object to Save again.
        // On success Save takes it and leaves the pointer null.
        EXPECT_FALSE(store->Save(event, why));
        EXPECT_FALSE(why.isEmpty());
        // Fatal because the next line uses the pointer. Callers wrap this helper in
        // ASSERT_NO_FATAL_FAILURE, since an ASSERT ends just the function it stands in.
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->GetKey(), 0u);
    }
    // Nothing of a failed Save is left: the race tables hold the rows they
    // held before, no object holds a key, the event's sections are the same.
    void ExpectNothingKept(const std::map<QString, int> &before, int sectionsBefore)
    {
        EXPECT_EQ(RaceRows(), before);
        // Comparing with an empty list instead of testing for emptiness makes a failure print
        // which section still holds which kind of key.
        EXPECT_EQ(KeysHeld(), QStringList());
        // Catches derived Top and Plus sections left in the manager; a retry would otherwise meet
        // them as if the wizard had chosen them.
        EXPECT_EQ(raceManager->GetSectionManager().GetSectionCount(), sectionsBefore);
    }
    // The rows a whole Save of FullWizard() stores.
    void ExpectFullWizardStored()
    {
        EXPECT_EQ(Count(QStringLiteral("events")), 1);
        // Six sections from the wizard plus a Top and a Plus for each of the two Top/Plus
        // sections: 6 + 2 * 2 = 10.
        EXPECT_EQ(Count(QStringLiteral("section_data")), 10);
        // 12 + 7 + 6 + 4 + 4 drivers; the combining section adds none of its own.
        EXPECT_EQ(Count(QStringLiteral("participant")), 33);
        // Three pilot rows for each of the 33 participants.
        EXPECT_EQ(Count(QStringLiteral("pilot")), 99);
        // Eight qualifying groups (3 + 2 + 2 + 1) and five training groups copied for the two
        // sections that train (3 + 2).
        EXPECT_EQ(Count(QStringLiteral("groups")), 13);
    }

    // Every key the wizard's objects hold that a Save gives.
    QStringList KeysHeld()
    {
        QStringList held;
        const TRace_SectionManager &sections = raceManager->GetSectionManager();
        // Walks the sections the manager holds at the moment of the call, so derived sections
        // still in it would be searched as well.
        for (int s = 0; s < sections.GetSectionCount(); ++s) {
            const TQOR_Section &section = *sections.GetSection(s);
            if (section.GetSectionData().GetKey() != 0)
                held << section.GetName() + QStringLiteral(": section data");
            const TRace_ParticipantManager &participants = section.GetParticipantManager();
            for (int i = 0; i < participants.GetCount(); ++i) {
                const TQOR_UserAdds &registration = *participants.GetParticipant(i);
                // A registration may have no participant object at all, which counts as holding no
                // key.
                if (registration.GetParticipant() && registration.GetParticipant()->GetKey() != 0)
                    held << section.GetName() + QStringLiteral(": participant row");
                // Pilot keys are looked at for practice too, though practice has no part in the
                // group loop below, because each driver gets a practice pilot row as well.
                for (TGroupType phase : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy}) {
                    if (registration.GetPilotKey(phase) != 0)
                        held << section.GetName() + QStringLiteral(": pilot key");
                }
            }
            for (TGroupType phase : {TGroupType::gtTraining, TGroupType::gtQualy}) {
                const TRace_GroupManager &groups = *section.GetGroupManager(phase);
                for (int g = 0; g < groups.GetGroupCount(); ++g) {
                    const TQOR_Group &group = *groups.GetGroup(g);
                    if (group.GetKey() != 0)
                        held << section.GetName() + QStringLiteral(": group");
                    // A group keeps the heats of each phase in a list of its own, so the list has
                    // to match the phase whose manager is being walked.
                    const TQOR_HeatList &heats = phase == TGroupType::gtQualy ? group.GetQualyHeats() : group.GetTrainingHeats();
                    for (int h = 0; h < heats.Count(); ++h) {
                        // A heat can hold a key in two places: the key of its group and that of
                        // its own data row. Either one left over would tie a retry to rows that
                        // are gone.
                        if (heats[h]->GetGroupKey() != 0 || (heats[h]->GetHeatData() && heats[h]->GetHeatData()->GetKey() != 0))
                            held << section.GetName() + QStringLiteral(": heat");
                    }
                }
            }
        }
        // One line per section and kind is enough. Without this a single fault could print a line
        // for each driver and phase.
        held.removeDuplicates();
        return held;
    }

    // The wizard's six sections: a Top/Plus section that trains, a standard
    // one that trains, one that does not, a Top/Plus one training in the
    // other mode, and a combining section with its member.
    std::vector<TSectionSetup> FullWizard() const
    {
        // Group sizes are chosen so that some last groups are short: 12 at 5 gives 5, 5 and 2, and
        // 7 at 4 gives 4 and 3. The member follows its combining section, so they take sort
        // indexes 60 and 50.
        return {{secSplit, 12, 5}, {secTraining, 7, 4}, {secPlain, 6, 3}, {secSplitPlain, 4, 4},
                {secCombined, 0, 0}, {secMember, 4, 0}};
    }

    // Declared before the other members and so destroyed after them, which keeps the folder in
    // place while the engine still exists.
    QTemporaryDir dir;
    std::unique_ptr<TNexus_ServerEngine> engine;
    TDialogEnvironment env;
    TRaceDialogContext context;
    TEventDataRecorder dispatcher;
    TRecordedBus recorder;
    std::unique_ptr<TRaceWizardStore> store;
    int eventOpened = 0;
    int webPages = 0;

    uint32_t host = 0, track = 0;
    uint32_t splitTraining = 0, splitNoTraining = 0, standardTraining = 0, standard = 0, combination = 0;
    uint32_t secSplit = 0, secTraining = 0, secPlain = 0, secSplitPlain = 0, secMember = 0, secCombined = 0;
    // Registration keys by section, in the order StoreDrivers made them.
    std::map<uint32_t, std::vector<uint32_t>> registrationsOf;
};

} // namespace

TEST_F(RaceWizardStoreTest, SaveStoresEverySectionWithItsDerivedSectionsDriversGroupsAndTrainingGroups)
{
    Start();
    BuildWizardState(FullWizard());
    ASSERT_FALSE(HasFatalFailure());
    // Taken before Save, so the stored rows are measured against what the wizard built and not
    // against objects Save may have changed.
    std::map<uint32_t, std::vector<std::pair<QString, std::vector<uint32_t>>>> groupsBefore;
    for (uint32_t section : {secSplit, secTraining, secPlain, secSplitPlain})
        groupsBefore[section] = QualyGroupsInMemory(Section(section));

    auto event = NewEvent();
    // Save takes the event and empties the unique_ptr, so this plain pointer is what remains to
    // reach it. The master data then has to hand out this very object, not a copy.
    TQOR_Event *const eventObject = event.get();
    QString why;
    ASSERT_TRUE(store->Save(event, why)) << why.toStdString();
    EXPECT_TRUE(why.isEmpty());
    EXPECT_EQ(event, nullptr);
    const uint32_t eventKey = eventObject->GetKey();
    ASSERT_NE(eventKey, 0u);
    EXPECT_EQ(masterData->Events().FindByKey(eventKey), eventObject);

    // The event row.
    EXPECT_EQ(EventRows::Count(*engine, QStringLiteral("events"),
                               QStringLiteral("\"key\" = %1 AND \"version\" = 34 AND \"report_version\" = 4"
                                              " AND \"report_prefix\" = '042917' AND \"event_name\" = 'Herbstpokal'")
                                   .arg(eventKey)),
              1);

    // The section rows: 10, 20, ... in the wizard's order, the derived Top
    // and Plus sections right behind their parent.
    const auto derivedOf = [&](uint32_t parent, int auxiliary) {
        // The derived sections get their keys during Save, so they are found through parent and
        // kind: auxiliary 1 is Top, 2 is Plus. A missing row gives 0, which the ASSERTs below
        // catch.
        TQueryGuard query(*engine);
        query->SetSQL(QStringLiteral("SELECT \"section_id\" FROM \"section_data\" WHERE \"parent_id\" = ?1 AND \"auxiliary\" = ?2"
                                     " AND \"event_id\" = ?3"));
        query->Params().BindInt(1, parent).BindInt(2, auxiliary).BindInt(3, eventKey);
        query->Open();
        return query->Eof() ? 0u : uint32_t(query->FieldInt(0));
    };
    const uint32_t top = derivedOf(secSplit, 1), plus = derivedOf(secSplit, 2);
    const uint32_t top4 = derivedOf(secSplitPlain, 1), plus4 = derivedOf(secSplitPlain, 2);
    ASSERT_NE(top, 0u);
    ASSERT_NE(plus, 0u);
    ASSERT_NE(top4, 0u);
    ASSERT_NE(plus4, 0u);
    struct TRowCase {
        uint32_t section;
        int sortIndex, auxiliary, parent;
    };
    // Derived sections take the numbers after their parent and do not shift the tens: Buggy is the
    // fourth section with 40, its parts have 41 and 42, and the next section still gets 50.
    const std::vector<TRowCase> rows = {
        {secSplit, 10, 0, 0},      {top, 11, 1, int(secSplit)},      {plus, 12, 2, int(secSplit)},
        {secTraining, 20, 0, 0},   {secPlain, 30, 0, 0},             {secSplitPlain, 40, 0, 0},
        {top4, 41, 1, int(secSplitPlain)}, {plus4, 42, 2, int(secSplitPlain)}, {secCombined, 50, 0, 0},
        {secMember, 60, SectionKind::kLinked3, int(secCombined)},
    };
    // The loop below looks just for the rows it expects; the total makes sure that there is no
    // further one.
    EXPECT_EQ(Count(QStringLiteral("section_data"), QStringLiteral("\"event_id\" = %1").arg(eventKey)), int(rows.size()));
    for (const TRowCase &row : rows)
        EXPECT_EQ(SectionRow(eventKey, row.section), std::make_tuple(row.sortIndex, row.auxiliary, row.parent))
            << "section " << row.section;
    // The derived sections are new virtual sections on the Top and the
    // Plus rule.
    EXPECT_EQ(Count(QStringLiteral("sections"), QStringLiteral("\"virtual\" = 1")), 4);
    // The Top and Plus rule keys were local to SetUp, so they are read back from the loaded split
    // rule.
    const TQOR_Rule &splitRule = *masterData->Rules().FindByKey(splitTraining);
    EXPECT_EQ(Count(QStringLiteral("sections"),
                    QStringLiteral("\"key\" = %1 AND \"section_name\" = 'Elektro [ Top ]' AND \"section_code\" = 'TOP' AND \"rule_id\" = %2")
                        .arg(top)
                        .arg(splitRule.GetTopRuleId())),
              1);
    EXPECT_EQ(Count(QStringLiteral("sections"),
                    QStringLiteral("\"key\" = %1 AND \"section_name\" = 'Elektro [ Plus ]' AND \"section_code\" = 'PLUS' AND \"rule_id\" = %2")
                        .arg(plus)
                        .arg(splitRule.GetPlusRuleId())),
              1);

    // Participants: the combining section has none of its own.
    const std::map<uint32_t, int> drivers = {{secSplit, 12}, {secTraining, 7}, {secPlain, 6}, {secSplitPlain, 4},
                                             {secCombined, 0}, {secMember, 4}};
    for (const auto &[section, count] : drivers) {
        EXPECT_EQ(Count(QStringLiteral("participant"),
                        QStringLiteral("\"event_id\" = %1 AND \"section_id\" = %2").arg(eventKey).arg(section)),
                  count)
            << "section " << section;
    }
    EXPECT_EQ(Count(QStringLiteral("participant")), 33);
    // In memory the combining section does show its member's four drivers, although no participant
    // row is stored for it.
    EXPECT_EQ(Section(secCombined).GetParticipantManager().GetCount(), 4);

    // Three pilot rows per driver (practice, training, qualifying), the
    // qualifying and training seats written into them.
    for (const auto &[section, count] : drivers) {
        // Exactly one row per driver and type. Two rows of one type would seat a driver twice, and
        // the total below would not tell that from a row missing elsewhere.
        for (int i = 0; i < count; ++i) {
            const uint32_t registration = registrationsOf[section][size_t(i)];
            for (int type : {kPilotPractice, kPilotTraining, kPilotQualy})
                EXPECT_EQ(Count(QStringLiteral("pilot"),
                                QStringLiteral("\"pilot_id\" = %1 AND \"group_type\" = %2").arg(registration).arg(type)),
                          1)
                    << "registration " << registration << " type " << type;
        }
    }
    // Rules out pilot rows for anyone else, such as registrations that were stored but not
    // entered, or drivers counted a second time for the combining section.
    EXPECT_EQ(Count(QStringLiteral("pilot")), 33 * 3);

    // Qualifying groups as built, with their seats; training groups copied
    // from them only under a rule that trains (a standard rule, or a
    // Top/Plus rule in training mode 1).
    struct TGroupCase {
        uint32_t section;
        bool training;
    };
    // Each reason for having no training groups has its case: secPlain's rule does not train,
    // secSplitPlain's rule is in mode 2, and the last two sections have no qualifying groups to
    // copy.
    for (const TGroupCase &c : std::vector<TGroupCase>{{secSplit, true}, {secTraining, true}, {secPlain, false},
                                                        {secSplitPlain, false}, {secCombined, false}, {secMember, false}}) {
        const auto qualy = StoredGroups(eventKey, c.section, kPilotQualy, kPilotQualy);
        // The last two sections have no entry in groupsBefore, so operator[] gives an empty list
        // and the line checks that no group was stored for them.
        EXPECT_EQ(qualy, groupsBefore[c.section]) << "section " << c.section;
        const auto training = StoredGroups(eventKey, c.section, kPilotTraining, kPilotTraining);
        // The copies have the same names and the same drivers in the same seats, yet are groups of
        // their own, as the total of group rows below shows.
        if (c.training)
            EXPECT_EQ(training, qualy) << "section " << c.section;
        else
            EXPECT_TRUE(training.empty()) << "section " << c.section;
    }
    EXPECT_EQ(groupsBefore[secSplit].size(), 3u);
    EXPECT_EQ(groupsBefore[secTraining].size(), 2u);
    EXPECT_EQ(Count(QStringLiteral("groups")), 3 + 2 + 2 + 1 + 3 + 2);
    // One link-up per group, qualifying and training alike, so it equals the number of group rows.
    EXPECT_EQ(Count(QStringLiteral("linkup"), QStringLiteral("\"event_id\" = %1").arg(eventKey)), 13);

    // The heats: the qualifying scheme's two per qualifying group, each with
    // its group key; the training groups' of the training scheme.
    for (uint32_t section : {secSplit, secTraining, secPlain, secSplitPlain}) {
        const TRace_GroupManager &groups = *Section(section).GetGroupManager(TGroupType::gtQualy);
        for (int g = 0; g < groups.GetGroupCount(); ++g) {
            const TQOR_Group &group = *groups.GetGroup(g);
            EXPECT_EQ(group.GetQualyHeats().Count(), 2);
            // The key comes from the group in memory, so this also checks that Save wrote the new
            // key back into the object. The second count shows that no heat has a number other
            // than 1 or 2.
            EXPECT_EQ(Count(QStringLiteral("heat_data"), QStringLiteral("\"group_id\" = %1").arg(group.GetKey())), 2);
            EXPECT_EQ(Count(QStringLiteral("heat_data"),
                            QStringLiteral("\"group_id\" = %1 AND \"h_nr\" IN (1, 2)").arg(group.GetKey())),
                      2);
        }
    }

    // Announced only now: open, time schedule, menus, bus, clients.
    EXPECT_EQ(raceManager->GetCurrentEvent().GetKey(), eventKey);
    // Exactly one call: neither the rollback path nor the second set of callbacks may add another.
    EXPECT_EQ(eventOpened, 1);
    EXPECT_EQ(webPages, 1);
    // What is posted is the event's foreign key, not the key of its row.
    EXPECT_EQ(dispatcher.posted, std::vector<int64_t>{eventObject->GetForeignKey()});
    EXPECT_EQ(recorder.heard, (std::vector<std::tuple<int32_t, uint8_t, int32_t>>{{5, 4, 0}}));
    // The currency came from the event itself, so this shows that opening it carried its settings
    // over into the race configuration.
    EXPECT_EQ(config->Currency, QStringLiteral("EUR"));
    EXPECT_TRUE(messages.posts.empty());
    // The race manager holds the derived sections right behind their parent.
    QStringList order;
    // The order in memory has to agree with the sort indexes in the rows, as a later load orders
    // the sections by what was stored.
    for (int s = 0; s < raceManager->GetSectionManager().GetSectionCount(); ++s)
        order << raceManager->GetSectionManager().GetSection(s)->GetName();
    EXPECT_EQ(order, (QStringList{"Elektro", "Elektro [ Top ]", "Elektro [ Plus ]", "Verbrenner", "Touring", "Buggy",
                                  "Buggy [ Top ]", "Buggy [ Plus ]", "Kombi", "Stock"}));
    EXPECT_TRUE(Section(secSplit).GetInUse());
    EXPECT_TRUE(Registration(registrationsOf[secSplit][0]).GetInUse());
}

TEST_F(RaceWizardStoreTest, ReportPrefixIsSixRandomDigits)
{
    const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    // Repeated because a prefix that lost its leading zeros would not show in each draw: 42917 has
    // to come out as "042917". With evenly spread digits about one draw in ten begins with a zero.
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(sixDigits.match(TRaceWizardStore::RandomDigits()).hasMatch());
}

TEST_F(RaceWizardStoreTest, RuleKindFollowsTheStoredType)
{
    TQOR_Rule rule(*engine);
    // Types 1 to 5 map to one less than their number, type 3 to 2 for instance. Anything outside
    // that range, here 0 and 6, falls to 5, and so does a missing rule below.
    const std::vector<std::pair<uint16_t, int>> cases = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {0, 5}, {6, 5}};
    for (const auto &[type, kind] : cases) {
        rule.SetType(type);
        EXPECT_EQ(TRaceWizardStore::RuleKind(&rule), kind) << type;
    }
    EXPECT_EQ(TRaceWizardStore::RuleKind(nullptr), 5);
}

// A failure anywhere leaves nothing stored and the wizard's objects without
// keys; Save done again then stores it whole.
TEST_F(RaceWizardStoreTest, AFailingSectionRollsTheWholeSaveBackAndARetryStoresItWhole)
{
    Start();
    BuildWizardState(FullWizard());
    ASSERT_FALSE(HasFatalFailure());
    // Taken after the wizard state is built and right before Save, so any difference found later
    // is due to Save alone.
    const std::map<QString, int> before = RaceRows();
    const int sectionsBefore = raceManager->GetSectionManager().GetSectionCount();
    const int eventsBefore = masterData->Events().Count();
    // One flag each from a section, its rule, a registration and the track. The lambda looks the
    // objects up at each call, so the same four are read before Save, after the failure and after
    // the retry.
    const auto inUse = [this] {
        return std::make_tuple(Section(secSplit).GetInUse(), masterData->Rules().FindByKey(splitTraining)->GetInUse(),
                               Registration(registrationsOf[secSplit][0]).GetInUse(),
                               masterData->FindTrack(track)->GetInUse());
    };
    const auto inUseBefore = inUse();

    // The third section cannot be stored.
    store->SetFailBeforeSection(2);
    auto event = NewEvent();
    QString why;
    ASSERT_NO_FATAL_FAILURE(ExpectSaveFails(event, why));
    ExpectNothingKept(before, sectionsBefore);
    EXPECT_EQ(masterData->Events().Count(), eventsBefore);
    EXPECT_EQ(inUse(), inUseBefore);
    // secSplit trains and has three qualifying groups, so a whole Save gives it three training
    // groups. They have to be gone from memory here, or the retry would start with groups whose
    // rows do not exist.
    EXPECT_EQ(Section(secSplit).GetGroupManager(TGroupType::gtTraining)->GetGroupCount(), 0);
    EXPECT_EQ(raceManager->GetCurrentEvent().GetKey(), 0u);
    EXPECT_EQ(eventOpened, 0);
    EXPECT_EQ(webPages, 0);
    EXPECT_TRUE(dispatcher.posted.empty());
    EXPECT_TRUE(recorder.heard.empty());
    // The operator gets one message that carries the same reason as the one returned in why.
    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_EQ(messages.posts[0].title, QStringLiteral("Event Manager"));
    EXPECT_TRUE(messages.posts[0].text.contains(why)) << messages.posts[0].text.toStdString();

    // Done again, it goes in whole.
    store->SetFailBeforeSection(-1);
    // The same event object and the same wizard state go in again, without being rebuilt; this is
    // what the cleared keys make possible.
    ASSERT_TRUE(store->Save(event, why)) << why.toStdString();
    ExpectFullWizardStored();
    EXPECT_EQ(Count(QStringLiteral("sections"), QStringLiteral("\"virtual\" = 1")), 4);
    // Top and Plus of the two Top/Plus sections, added once and not a second time for the failed
    // attempt.
    EXPECT_EQ(raceManager->GetSectionManager().GetSectionCount(), sectionsBefore + 4);
    EXPECT_EQ(inUse(), std::make_tuple(true, true, true, true));
    EXPECT_EQ(eventOpened, 1);
}

TEST_F(RaceWizardStoreTest, AFullDiskStoresNothingAndAfterMakingRoomSaveStoresTheEventWhole)
{
    // The database on a small disk of its own.
    engine.reset();
    TSmallDisk disk;
    // Mount returns a reason when it cannot set up the disk. The machine may not allow it, so the
    // test is skipped and does not fail.
    if (const QString why = disk.Mount(Root() + QStringLiteral("Database"), 8192); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // The engine was closed before the mount, as it keeps its files in the folder the disk is put
    // on, and is opened again on the small disk here.
    OpenEngine();
    Start();
    BuildWizardState(FullWizard());
    ASSERT_FALSE(HasFatalFailure());
    const std::map<QString, int> before = RaceRows();
    const int sectionsBefore = raceManager->GetSectionManager().GetSectionCount();

    // After a truncating checkpoint the write-ahead log is an empty file, so the Save has to ask
    // the disk for new space. A log left at its old size could be written over from the start and
    // take some rows even on a full disk. Each of the two databases has its own log.
    engine->GetDatabase().Exec(QStringLiteral("PRAGMA main.wal_checkpoint(TRUNCATE)"));
    engine->GetDatabase().Exec(QStringLiteral("PRAGMA event.wal_checkpoint(TRUNCATE)"));
    // Filled last, since loading the program and building the wizard state may still need room.
    ASSERT_TRUE(disk.Fill());
    auto event = NewEvent();
    QString why;
    ASSERT_NO_FATAL_FAILURE(ExpectSaveFails(event, why));
    // Room has to be back before the retry. That it comes before the checks changes nothing in
    // them, as the failed Save is already over.
    EXPECT_TRUE(disk.MakeRoom());
    ExpectNothingKept(before, sectionsBefore);
    EXPECT_EQ(masterData->Events().Count(), 0);
    EXPECT_EQ(eventOpened, 0);
    EXPECT_TRUE(recorder.heard.empty());

    ASSERT_TRUE(store->Save(event, why)) << why.toStdString();
    ExpectFullWizardStored();
    const int trainingHeats = int(masterData->Rules().FindByKey(splitTraining)->GetTrainingScheme()->GetHeatCount());
    // Two heats for each of the 8 qualifying groups, and the training scheme's number for each of
    // the 5 training groups. The count is read from secSplit's rule but used for secTraining's two
    // groups too, so both schemes are taken to have equally many heats.
    EXPECT_EQ(Count(QStringLiteral("heat_data")), 2 * 8 + trainingHeats * 5);
    EXPECT_EQ(eventOpened, 1);
}

// The disk fills exactly while an audit line of the new event's rows is
// written: SQLite undoes the transaction there, and Save fails whole: every
// table holds the rows it held before, also none stored after that line.
TEST_F(RaceWizardStoreTest, AFullDiskAtAnAuditLineStoresNothing)
{
    engine.reset();
    TSmallDisk disk;
    if (const QString why = disk.Mount(Root() + QStringLiteral("Database"), 8192); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    OpenEngine();
    Start();
    BuildWizardState(FullWizard());
    ASSERT_FALSE(HasFatalFailure());
    const std::map<QString, int> before = RaceRows();
    const int sectionsBefore = raceManager->GetSectionManager().GetSectionCount();
    // The whole contents are compared here, because a row stored after the transaction was undone
    // could land in any table, also one that RaceRows does not count.
    const QString dump = DumpEveryTable(*engine);
    const int auditBefore = CountAuditLines(*engine);

    auto event = NewEvent();
    QString why;
    int chances = 0;
    {
        // The inner block ends the disk's special state before the tables are read again. The
        // count is fetched inside it, as the helper is gone afterwards.
        TAuditRowsOnFullDisk full(engine->GetDatabase(), Root() + QStringLiteral("Database"));
        ASSERT_NO_FATAL_FAILURE(ExpectSaveFails(event, why));
        chances = full.RefusedChances();
    }
    // Without at least one such moment the Save would have failed for some other reason and the
    // test would prove nothing about audit lines.
    EXPECT_GT(chances, 0);
    ExpectNothingKept(before, sectionsBefore);
    const QString after = DumpEveryTable(*engine);
    // Compared inside EXPECT_TRUE so that a failure prints one dump and not both.
    EXPECT_TRUE(after == dump) << after.toStdString();
    EXPECT_EQ(CountAuditLines(*engine), auditBefore);
    EXPECT_EQ(masterData->Events().Count(), 0);
    EXPECT_EQ(eventOpened, 0);
}

// The event the wizard leaves open is the one loading it gives.
TEST_F(RaceWizardStoreTest, TheOpenEventAfterSaveIsTheOneTheLoaderMakesOfTheRows)
{
    Start();
    BuildWizardState(FullWizard());
    ASSERT_FALSE(HasFatalFailure());
    auto event = NewEvent();
    QString why;
    ASSERT_TRUE(store->Save(event, why)) << why.toStdString();
    // The event now belongs to the program, so its key is read from the race manager.
    const uint32_t eventKey = raceManager->GetCurrentEvent().GetKey();

    // Sections in order with sort index, kind, parent and track; each one's
    // drivers and qualifying groups with their seats and heats.
    const auto snapshot = [this] {
        // Reads the race manager anew at each call and puts everything into text, so the first
        // snapshot does not change when the loader rebuilds the objects.
        QStringList lines;
        const TRace_SectionManager &sections = raceManager->GetSectionManager();
        for (int s = 0; s < sections.GetSectionCount(); ++s) {
            const TQOR_Section &section = *sections.GetSection(s);
            const TQOR_SectionData &data = section.GetSectionData();
            lines << QStringLiteral("%1 key %2 sort %3 aux %4 parent %5 track %6 data %7 rule %8")
                         .arg(section.GetName())
                         .arg(section.GetKey())
                         .arg(data.GetSortIndex())
                         .arg(data.GetAuxiliary())
                         .arg(data.GetParentId())
                         .arg(section.GetTrack() ? section.GetTrack()->GetKey() : 0)
                         .arg(data.GetKey())
                         .arg(section.GetRule() ? section.GetRule()->GetKey() : 0);
            const TRace_ParticipantManager &participants = section.GetParticipantManager();
            QStringList drivers;
            for (int i = 0; i < participants.GetCount(); ++i) {
                const TQOR_UserAdds &r = *participants.GetParticipant(i);
                // Registration key, participant row key, qualifying pilot key, combination key and
                // the in-use flag. Row keys are included so that a Save that stored rows but left
                // other keys in memory is found.
                drivers << QStringLiteral("%1/%2/%3/%4/%5")
                               .arg(r.GetKey())
                               .arg(r.GetParticipant() ? r.GetParticipant()->GetKey() : 0)
                               .arg(r.GetPilotKey(TGroupType::gtQualy))
                               .arg(r.GetCombinationKey())
                               .arg(r.GetInUse());
            }
            // Saving and loading may list the drivers in different orders, and that difference is
            // of no interest here. The seats below are left unsorted, since their order is part of
            // what is compared.
            drivers.sort();
            lines << QStringLiteral("  drivers ") + drivers.join(u' ');
            const TRace_GroupManager &groups = *section.GetGroupManager(TGroupType::gtQualy);
            for (int g = 0; g < groups.GetGroupCount(); ++g) {
                const TQOR_Group &group = *groups.GetGroup(g);
                QStringList seats;
                for (int p = 0; p < group.GetParticipantCount(); ++p)
                    seats << QString::number(group.GetParticipant(p)->GetKey());
                QStringList heats;
                for (int h = 0; h < group.GetQualyHeats().Count(); ++h) {
                    const TQOR_Heat &heat = *group.GetQualyHeats()[h];
                    heats << QStringLiteral("%1:%2:%3").arg(heat.GetHeatNumber()).arg(heat.GetGroupKey())
                                 .arg(heat.GetHeatData() ? heat.GetHeatData()->GetKey() : 0);
                }
                // The three strings go in with one arg call, which replaces their places together,
                // so a percent sign in a group name cannot be taken for a later place.
                lines << QStringLiteral("  group %1 %2 [%3] heats %4")
                             .arg(group.GetKey())
                             .arg(group.GetName(), seats.join(u','), heats.join(u' '));
            }
        }
        return lines;
    };
    const QStringList afterSave = snapshot();
    // Each of the ten sections gives two lines, 20 in all. More than 20 means that group lines are
    // there too, so the comparison below cannot pass on two nearly empty snapshots.
    ASSERT_GT(afterSave.size(), 20);

    // Loads the event just saved from its rows into the same program, replacing what Save left
    // open.
    ASSERT_TRUE(LoadEvent(eventKey)) << loader->LastError().toStdString();
    EXPECT_EQ(raceManager->GetCurrentEvent().GetKey(), eventKey);
    const QStringList afterLoad = snapshot();
    EXPECT_EQ(afterSave, afterLoad);
    // Loading repaired nothing: the stored rows were whole.
    EXPECT_EQ(Count(QStringLiteral("participant")), 33);
    EXPECT_EQ(Count(QStringLiteral("pilot")), 99);
}

// A section that is no Top/Plus section gets no derived sections; two
// sections take sort indexes 10 and 20.
TEST_F(RaceWizardStoreTest, TwoSectionsTakeSortIndexesTenAndTwenty)
{
    Start();
    // secTraining was stored before secPlain but comes second here, so the indexes below show that
    // the wizard's order decides and not the order of the section rows.
    BuildWizardState({{secPlain, 3, 0}, {secTraining, 2, 0}});
    ASSERT_FALSE(HasFatalFailure());
    auto event = NewEvent();
    QString why;
    ASSERT_TRUE(store->Save(event, why)) << why.toStdString();
    const uint32_t eventKey = raceManager->GetCurrentEvent().GetKey();
    EXPECT_EQ(SectionRow(eventKey, secPlain), std::make_tuple(10, 0, 0));
    EXPECT_EQ(SectionRow(eventKey, secTraining), std::make_tuple(20, 0, 0));
    EXPECT_EQ(Count(QStringLiteral("section_data")), 2);
    EXPECT_EQ(Count(QStringLiteral("sections"), QStringLiteral("\"virtual\" = 1")), 0);
    // No groups: no training groups either, and every driver has its rows.
    EXPECT_EQ(Count(QStringLiteral("groups")), 0);
    // Five drivers with three rows each give 15, all with group 0 as they sit in no group.
    EXPECT_EQ(Count(QStringLiteral("pilot"), QStringLiteral("\"group_id\" = 0")), 15);
}

// An event insert that gives no key (the row was not written) fails the
// Save: nothing stored, nothing announced, the event still the wizard's, so
// that Save can be done again.
TEST_F(RaceWizardStoreTest, AnEventInsertWithoutKeyFailsTheSaveAndARetryStoresIt)
{
    // A fresh connection, so that no earlier insert's key stands in.
    engine.reset();
    OpenEngine();
    Start();
    BuildWizardState({{secSplit, 6, 3}, {secPlain, 3, 0}});
    ASSERT_FALSE(HasFatalFailure());
    // RAISE(IGNORE) drops the insert without an error, so the missing key is the one sign that no
    // row was written. Being a TEMP trigger it belongs to this connection and is not kept in the
    // database files.
    engine->GetDatabase().Exec(QStringLiteral(
        "CREATE TEMP TRIGGER skip_event BEFORE INSERT ON \"events\" BEGIN SELECT RAISE(IGNORE); END"));

    auto event = NewEvent();
    QString why;
    EXPECT_FALSE(store->Save(event, why));
    EXPECT_TRUE(why.contains(QStringLiteral("PrimaryKey = 0"))) << why.toStdString();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetKey(), 0u);
    // The tables held no rows of any event before, so zero here means that neither sections nor
    // drivers were stored under an event without a key.
    EXPECT_EQ(RaceRows()[QStringLiteral("section_data")], 0);
    EXPECT_EQ(RaceRows()[QStringLiteral("pilot")], 0);
    EXPECT_EQ(KeysHeld(), QStringList());
    EXPECT_EQ(masterData->Events().Count(), 0);
    // Still the wizard's two sections: no Top or Plus section of secSplit was left behind.
    EXPECT_EQ(raceManager->GetSectionManager().GetSectionCount(), 2);
    EXPECT_EQ(eventOpened, 0);
    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_TRUE(messages.posts[0].text.contains(QStringLiteral("-> PrimaryKey = 0")));

    // With the trigger gone the insert goes through, and the retry uses the event object left over
    // from the failed Save.
    engine->GetDatabase().Exec(QStringLiteral("DROP TRIGGER skip_event"));
    ASSERT_TRUE(store->Save(event, why)) << why.toStdString();
    EXPECT_EQ(Count(QStringLiteral("events")), 1);
    // Two sections plus Top and Plus of secSplit; the pilot rows below are three for each of the 6
    // + 3 drivers.
    EXPECT_EQ(Count(QStringLiteral("section_data")), 4);
    EXPECT_EQ(Count(QStringLiteral("pilot")), 27);
    EXPECT_EQ(eventOpened, 1);
}

// A Top/Plus rule may name a Top or Plus rule that no longer exists: the
// derived section is stored without a rule key, and the operator is told
// which section has no rule.
TEST_F(RaceWizardStoreTest, ADerivedSectionWhoseRuleIsMissingIsStoredWithoutRuleAndSaysSo)
{
    // These rows are stored before Start(), so that the loaded master data contains them.
    const uint32_t plusRule = StoreRule(QStringLiteral("Plus only"), RuleType::kStandard);
    // No rule row has this key, so looking up the Top rule finds nothing while the Plus rule is
    // there. The test can then tell the two halves apart.
    const uint32_t missingRule = 987654;
    const uint32_t halfSplit = EventRows::Rule(*engine, {.name = QStringLiteral("Top/Plus half"),
                                                         .type = RuleType::kTopPlus, .topRule = missingRule,
                                                         .plusRule = plusRule, .topCount = 10, .plusCount = 10,
                                                         .mainFinalWarmUp = true});
    const uint32_t section = EventRows::Section(*engine, QStringLiteral("Sport"), QStringLiteral("SP"), halfSplit);
    StoreDrivers(section, 3);
    Start();
    BuildWizardState({{section, 3, 0}});
    ASSERT_FALSE(HasFatalFailure());

    auto event = NewEvent();
    QString why;
    ASSERT_TRUE(store->Save(event, why)) << why.toStdString();
    // The stored rule key is 0 and not the key of the missing rule, which the next line checks for
    // the whole table, so no section row refers to a rule that is not there.
    EXPECT_EQ(Count(QStringLiteral("sections"), QStringLiteral("\"section_name\" = 'Sport [ Top ]' AND \"rule_id\" = 0")), 1);
    EXPECT_EQ(Count(QStringLiteral("sections"), QStringLiteral("\"rule_id\" = %1").arg(missingRule)), 0);
    EXPECT_EQ(Count(QStringLiteral("sections"),
                    QStringLiteral("\"section_name\" = 'Sport [ Plus ]' AND \"rule_id\" = %1").arg(plusRule)),
              1);

    // A single message, for the Top section alone: the Plus section found its rule, and the
    // warning does not turn the Save into a failure.
    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_EQ(messages.posts[0].kind, smWarning);
    EXPECT_EQ(messages.posts[0].title, QStringLiteral("Event Manager"));
    EXPECT_TRUE(messages.posts[0].text.contains(QStringLiteral("Sport [ Top ]"))) << messages.posts[0].text.toStdString();
    // The event is open all the same.
    EXPECT_EQ(eventOpened, 1);
}
