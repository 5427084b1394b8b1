// The final heat classification, driven headless by its controls' names over
// an event stored in a real SQLite database and loaded by the event loader:
// the qualified drivers of an ordinary section, of the member of a combined
// section and of the derived Top and Plus sections, with and without
// "include all pilots"; building only with a qualified candidate or the box;
// a qualifying ranking that cannot be built builds nothing and leaves the
// race configuration's switch as it was; the chain of final groups added
// one by one; the extended mode's new group first; an empty group removed
// with all its rows; a group that cannot be stored leaves nothing behind;
// a damaged grid layout file.

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "GridClicks.h"
#include "KeyPresses.h"
#include "LoadedEventFixture.h"

#include "core/MainWindowEvents.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/ClassificationGrids.h"
#include "gui/race/FinalHeatClassification.h"
#include "gui/race/GroupTree.h"
#include "model/Event.h"
#include "model/FinalLetters.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Host.h"
#include "model/LinkUp.h"
#include "model/MasterData.h"
#include "model/Participant.h"
#include "model/Pilot.h"
#include "model/RaceTypes.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/FinalManager.h"
#include "model/phases/ParticipantManager.h"
#include "platform/EventBus.h"
#include "race/RaceManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <memory>
#include <tuple>
#include <vector>

namespace {

class TFinalBusLog : public TRecordedBus {
public:
    int Count(int32_t sender, int kind) const
    {
        int n = 0;
        for (const auto &[s, k, o] : heard)
            n += s == sender && k == kind ? 1 : 0;
        return n;
    }
};

class FinalClassificationTest : public TEnglishFormsFixture, protected TLoadedEventProgram {
protected:
    static constexpr uint32_t kTopKey = 9001;
    static constexpr uint32_t kPlusKey = 9002;

    void SetUp() override
    {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);

        host = Store<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("MSC Nord")); });
        track = Store<TQOR_Track>([this](TQOR_Track &t) {
            t.SetHostId(host);
            t.SetTrackName(QStringLiteral("Nordring"));
        });
        Store<TQOR_G_Scheme>([this](TQOR_G_Scheme &s) {
            s.SetTrackId(track);
            s.SetFreqDistance(10);
        });
        event = Store<TQOR_Event>([this](TQOR_Event &e) {
            e.SetEventName(QStringLiteral("Herbstlauf"));
            e.SetHostId(host);
        });

        // An ordinary section: six drivers in one qualifying group, the
        // first four with laps in the counted heat.
        standardRule = StoreRule({QStringLiteral("Standard"), RuleType::kStandard});
        ordinary = StoreSection(QStringLiteral("Elektro"), QStringLiteral("EL"), standardRule, 0, 0, 10);
        ordinaryDrivers = StoreDrivers(ordinary, 6, {10, 9, 8, 7});

        // A Top/Plus class: the Top section takes the first two of the
        // class's qualifying ranking, the Plus section the rest.
        topPlusRule = StoreRule({QStringLiteral("Top und Plus"), RuleType::kTopPlus, 1, 2, standardRule, standardRule,
                                 2, 0});
        topPlus = StoreSection(QStringLiteral("Verbrenner"), QStringLiteral("VB"), topPlusRule, 0, 0, 20);
        topPlusDrivers = StoreDrivers(topPlus, 5, {20, 19, 18, 17});
        SectionRow(kTopKey, topPlus, SectionKind::kTop, 21);
        SectionRow(kPlusKey, topPlus, SectionKind::kPlus, 22);

        // A combined section ranking its members together: the drivers of
        // its member race and are ranked in it.
        combinedRule = StoreRule({QStringLiteral("Open und Promo"), RuleType::kOpenPromo, 1, 1});
        combined = StoreSection(QStringLiteral("Open"), QStringLiteral("OP"), combinedRule, 0, 0, 30);
        member = StoreSection(QStringLiteral("Promo"), QStringLiteral("PR"), standardRule, combined,
                              SectionKind::kLinked4, 31);
        for (int i = 0; i < 3; ++i) {
            const uint32_t person = StorePerson(QStringLiteral("Kombi%1").arg(i + 1));
            memberDrivers.push_back(StoreRegistration(person, member));
            StoreParticipant(member, memberDrivers.back(), 100 + uint32_t(i), true);
        }
        // The third has no laps.
        StoreQualifying(combined, memberDrivers, {15, 16});
    }

    void TearDown() override
    {
        answers.reset();
        flow.reset();
        StopProgram();
    }

    template <class Entity, class Setup>
    uint32_t Store(Setup setup)
    {
        return StoredEventDetail::Insert<Entity>(*engine, setup);
    }

    // The rule with one counted qualifying heat and an A final.
    uint32_t StoreRule(TStoredRuleSetup setup)
    {
        setup.qualyHeats = 1;
        setup.mainFinalA = true;
        return EventRows::Rule(*engine, setup);
    }
    uint32_t StoreSection(const QString &name, const QString &code, uint32_t rule, uint32_t parent, int16_t kind,
                          uint32_t sortIndex)
    {
        const uint32_t section = EventRows::Section(*engine, name, code, rule);
        SectionRow(section, parent, kind, sortIndex);
        return section;
    }
    void SectionRow(uint32_t section, uint32_t parent, int16_t kind, uint32_t sortIndex)
    {
        EventRows::SectionRow(*engine, {event, section, parent, kind, sortIndex, track});
    }
    uint32_t StorePerson(const QString &lastName)
    {
        return EventRows::Person(*engine, lastName, QStringLiteral("Fahrer"));
    }
    uint32_t StoreRegistration(uint32_t person, uint32_t section)
    {
        return Store<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
            r.SetUserId(person);
            r.SetSectionId(section);
            r.SetRegistered(true);
        });
    }
    void StoreParticipant(uint32_t section, uint32_t registration, uint32_t combiKey = 0, bool combiItem = true)
    {
        EventRows::Participant(*engine, {event, section, registration, combiKey, combiItem});
    }
    // n drivers of the section in one qualifying group; the first ones
    // drove the laps given in the counted heat 1.
    std::vector<uint32_t> StoreDrivers(uint32_t section, int n, const std::vector<uint32_t> &laps)
    {
        std::vector<uint32_t> registrations;
        for (int i = 0; i < n; ++i) {
            const uint32_t person = StorePerson(QStringLiteral("S%1-%2").arg(section).arg(i + 1));
            registrations.push_back(StoreRegistration(person, section));
            StoreParticipant(section, registrations.back());
        }
        StoreQualifying(section, registrations, laps);
        return registrations;
    }
    // One qualifying group with the drivers; heat 1 started and counted.
    uint32_t StoreQualifying(uint32_t section, const std::vector<uint32_t> &registrations,
                             const std::vector<uint32_t> &laps, uint8_t rating = 0)
    {
        const uint32_t group = Store<TQOR_Group>([&](TQOR_Group &g) {
            g.SetRaceType(TGroupType::gtQualy);
            g.SetNumber(1);
        });
        Store<TQOR_LinkUp>([&](TQOR_LinkUp &l) { l.SetLink(event, section, TGroupType::gtQualy, group); });
        Store<TQOR_HeatData>([&](TQOR_HeatData &d) {
            d.SetIdentity(group, 1, false);
            d.SetStarted(true);
            d.SetCounted(true);
            d.SetRating(rating);
        });
        for (size_t i = 0; i < registrations.size(); ++i) {
            const uint32_t seat = Store<TQOR_Pilot>([&](TQOR_Pilot &p) {
                p.SetSeat(group, registrations[i], uint8_t(StoredRaceTypeCode(TGroupType::gtQualy)),
                          uint32_t(i + 1), 0);
            });
            if (i < laps.size()) {
                Store<TQOR_Result>([&](TQOR_Result &r) {
                    r.SetGroupId(group);
                    r.SetPilotId(seat);
                    r.SetHeatNumber(1);
                    r.SetTraining(false);
                    r.SetLaps(laps[i]);
                });
            }
        }
        return group;
    }

    // The program around the dialog, the event loaded.
    void Load()
    {
        TLoadedEventOptions options;
        options.raceConfigOnManager = true;
        StartProgram(*engine, Root(), options);
        Listen(&busLog);
        ASSERT_TRUE(LoadEvent(event)) << loader->LastError().toStdString();
        env.Engine = engine.get();
        env.MasterData = masterData.get();
        env.EventBus = bus.get();
        env.RaceConfig = config.get();
    }

    void Open()
    {
        TRaceDialogContext context;
        context.RaceManager = raceManager.get();
        context.MasterData = masterData.get();
        context.RaceConfig = config.get();
        context.SystemMessages = &messages;
        flow = std::make_unique<TFlow_FinalHeatClassification>(env, context);
        flow->Show();
        answers = std::make_unique<TMessageBoxAnswers>();
    }
    void LoadAndOpen(uint32_t sectionKey)
    {
        Load();
        ASSERT_FALSE(HasFatalFailure());
        Open();
        Choose(sectionKey);
    }

    // Chooses the section in the section box.
    void Choose(uint32_t sectionKey)
    {
        auto *box = ControlOf<QComboBox>(*flow->Form(), "cbSectionSelection");
        ASSERT_NE(box, nullptr);
        const int index = box->findData(sectionKey, Qt::UserRole);
        ASSERT_GE(index, 0) << "section " << sectionKey << " not listed";
        box->setCurrentIndex(index);
        ASSERT_EQ(flow->CurrentSection(), Section(sectionKey));
    }

    template <class T = QPushButton>
    T *Control(const char *name)
    {
        return ControlOf<T>(*flow->Form(), name);
    }
    void Click(const char *name)
    {
        QPushButton *button = Control(name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }
    void Tick(bool on)
    {
        auto *box = Control<QCheckBox>("cbIncAllPilots");
        ASSERT_NE(box, nullptr);
        box->setChecked(on);
    }

    TQOR_Section *Section(uint32_t key) const { return raceManager->GetSectionManager().FindByKey(key); }
    TQOR_UserAdds *Registration(uint32_t key) const { return masterData->Users().FindUserAddsByKey(key); }
    TRace_FinalManager &Finals(uint32_t section) const { return Section(section)->GetFinalManager(); }

    // The candidates as (registration key, mark), in their order.
    std::vector<std::pair<uint32_t, int>> Candidates() const
    {
        std::vector<std::pair<uint32_t, int>> shown;
        for (const TFinalCandidate &candidate : flow->Candidates())
            shown.emplace_back(candidate.Registration->GetKey(), candidate.Qualified);
        return shown;
    }
    static std::vector<std::pair<uint32_t, int>> Marked(const std::vector<uint32_t> &keys, const std::vector<int> &marks)
    {
        std::vector<std::pair<uint32_t, int>> marked;
        for (size_t i = 0; i < keys.size(); ++i)
            marked.emplace_back(keys[i], marks[i]);
        return marked;
    }
    // The registrations of the section's final groups, group by group.
    std::vector<std::vector<uint32_t>> FinalMembers(uint32_t section) const
    {
        std::vector<std::vector<uint32_t>> members;
        const TRace_FinalManager &finals = Finals(section);
        for (int g = 0; g < finals.GetGroupCount(); ++g) {
            members.emplace_back();
            for (int i = 0; i < finals.GetGroup(g)->GetParticipantCount(); ++i)
                members.back().push_back(finals.GetGroup(g)->GetParticipant(i)->GetKey());
        }
        return members;
    }
    int Rows(const QString &table, const QString &condition) { return EventRows::Count(*engine, table, condition); }
    // The final groups stored (their link-ups).
    int FinalGroupRows()
    {
        return Rows(QStringLiteral("groups"),
                    QStringLiteral("key IN (SELECT group_id FROM linkup WHERE group_type = 2)"));
    }

    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TFlow_FinalHeatClassification> flow;
    std::unique_ptr<TMessageBoxAnswers> answers;
    TFinalBusLog busLog;
    // Registrations a test made in memory; they outlive the race manager.
    std::vector<std::unique_ptr<TQOR_UserAdds>> extra;

    uint32_t host = 0, track = 0, event = 0;
    uint32_t standardRule = 0, topPlusRule = 0, combinedRule = 0;
    uint32_t ordinary = 0, topPlus = 0, combined = 0, member = 0;
    std::vector<uint32_t> ordinaryDrivers, topPlusDrivers, memberDrivers;
};

// An ordinary section: the drivers with laps in the counted qualifying heat
// are qualified (green), the others not (red); without the box only the
// qualified reach the finals, with it everybody. The race configuration's
// switch of the qualifying ranking is off while the ranking is built here
// and as it was afterwards.
TEST_F(FinalClassificationTest, OrdinarySectionQualifiesTheDriversWithResults)
{
    LoadAndOpen(ordinary);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Candidates(), Marked(ordinaryDrivers, {1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(Control<QLabel>("lParticipants")->text(), QStringLiteral("6"));
    EXPECT_TRUE(Control("btnBuildClassification")->isEnabled());
    EXPECT_FALSE(Control("btnDeleteClassification")->isEnabled());

    // The flag column is red for the not qualified, green for the
    // qualified; the qualified column says so.
    QTableView *grid = Control<QTableView>("cxParticipantTable");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->model()->rowCount(), 6);
    EXPECT_EQ(grid->model()->index(0, TFlow_FinalHeatClassification::ColFlag).data(Qt::BackgroundRole).value<QColor>(),
              QColor(0x00, 0xFF, 0x00));
    EXPECT_EQ(grid->model()->index(5, TFlow_FinalHeatClassification::ColFlag).data(Qt::BackgroundRole).value<QColor>(),
              QColor(0xFF, 0x00, 0x00));
    EXPECT_EQ(ColumnTexts(grid, TFlow_FinalHeatClassification::ColQualified),
              QStringList({"Yes", "Yes", "Yes", "Yes", "No", "No"}));

    // With the switch on in the configuration the ranking would list
    // everybody; the finals still take only the qualified.
    config->QualyIncludeAllPilots = true;
    Click("btnBuildClassification");
    EXPECT_TRUE(config->QualyIncludeAllPilots);
    EXPECT_EQ(FinalMembers(ordinary),
              (std::vector<std::vector<uint32_t>>{{ordinaryDrivers[0], ordinaryDrivers[1], ordinaryDrivers[2],
                                                   ordinaryDrivers[3]}}));
    EXPECT_FALSE(Control("btnBuildClassification")->isEnabled());
    EXPECT_TRUE(Control("btnDeleteClassification")->isEnabled());
    EXPECT_EQ(busLog.Count(15, 10), 1);
    // The placed drivers are no candidates any more.
    EXPECT_EQ(Candidates(), Marked({ordinaryDrivers[4], ordinaryDrivers[5]}, {0, 0}));
    EXPECT_EQ(FinalGroupRows(), 1);

    // Deleted (confirmed) and built again with the box: everybody.
    answers->Next = {mrOk};
    Click("btnDeleteClassification");
    EXPECT_EQ(Finals(ordinary).GetGroupCount(), 0);
    EXPECT_EQ(FinalGroupRows(), 0);
    EXPECT_EQ(busLog.Count(15, 10), 2);
    Tick(true);
    EXPECT_EQ(Candidates(), Marked(ordinaryDrivers, {1, 1, 1, 1, 0, 0}));
    Click("btnBuildClassification");
    EXPECT_EQ(FinalMembers(ordinary), (std::vector<std::vector<uint32_t>>{ordinaryDrivers}));
    EXPECT_TRUE(config->QualyIncludeAllPilots);
}

// The count beside the finals' group data is of the drivers the finals
// still have to take, and its caption says so, as the qualifying
// classification's does: no "0 participants" with the finals full.
TEST_F(FinalClassificationTest, TheCountIsOfTheDriversStillToPlace)
{
    LoadAndOpen(ordinary);
    ASSERT_FALSE(HasFatalFailure());
    QLabel *caption = Control<QLabel>("lParticipantsCaption");
    QLabel *count = Control<QLabel>("lParticipants");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text().trimmed(), QStringLiteral("Drivers to place:"));
    EXPECT_EQ(count->text(), QStringLiteral("6"));
    Click("btnBuildClassification");
    EXPECT_EQ(count->text(), QStringLiteral("2")) << "the two without results are left";
    answers->Next = {mrOk};
    Click("btnDeleteClassification");
    Tick(true);
    Click("btnBuildClassification");
    EXPECT_EQ(count->text(), QStringLiteral("0"));
    EXPECT_EQ(caption->text().trimmed(), QStringLiteral("Drivers to place:"));
}

// A section without any qualified driver builds only once the box is
// ticked.
TEST_F(FinalClassificationTest, BuildingNeedsAQualifiedCandidateOrTheBox)
{
    const uint32_t noResults =
        StoreSection(QStringLiteral("Ohne Ergebnis"), QStringLiteral("OE"), standardRule, 0, 0, 40);
    const std::vector<uint32_t> slow = StoreDrivers(noResults, 3, {});
    LoadAndOpen(noResults);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Candidates(), Marked(slow, {0, 0, 0}));
    EXPECT_FALSE(Control("btnBuildClassification")->isEnabled());
    Tick(true);
    EXPECT_TRUE(Control("btnBuildClassification")->isEnabled());
    Tick(false);
    EXPECT_FALSE(Control("btnBuildClassification")->isEnabled());
    Tick(true);
    Click("btnBuildClassification");
    EXPECT_EQ(FinalMembers(noResults), (std::vector<std::vector<uint32_t>>{slow}));

    // Another section with qualified drivers: the box is cleared on the
    // change and the button follows the marks.
    Choose(ordinary);
    EXPECT_FALSE(Control<QCheckBox>("cbIncAllPilots")->isChecked());
    EXPECT_TRUE(Control("btnBuildClassification")->isEnabled());
}

// The member of a combined section that ranks its members together takes
// the drivers whose registration in the combined section qualified there.
TEST_F(FinalClassificationTest, CombinedMemberTakesTheParentsRanking)
{
    LoadAndOpen(member);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Candidates(), Marked(memberDrivers, {1, 1, 0}));
    EXPECT_TRUE(Control("btnBuildClassification")->isEnabled());
    // The qualified list of the member follows the parent's ranking: the
    // second driver drove more laps.
    Click("btnBuildClassification");
    EXPECT_EQ(FinalMembers(member), (std::vector<std::vector<uint32_t>>{{memberDrivers[1], memberDrivers[0]}}));
    EXPECT_EQ(Finals(combined).GetGroupCount(), 0);

    answers->Next = {mrOk};
    Click("btnDeleteClassification");
    Tick(true);
    Click("btnBuildClassification");
    EXPECT_EQ(FinalMembers(member),
              (std::vector<std::vector<uint32_t>>{{memberDrivers[1], memberDrivers[0], memberDrivers[2]}}));
}

// The Top section lists the first T of the parent's ranking, the Plus
// section the rest; with the box the Top section lists the whole ranking
// and then the parent's drivers without laps.
TEST_F(FinalClassificationTest, TopAndPlusSectionsTakeTheirRangeOfTheParentsRanking)
{
    LoadAndOpen(kTopKey);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Candidates(), Marked({topPlusDrivers[0], topPlusDrivers[1]}, {1, 1}));
    Tick(true);
    EXPECT_EQ(Candidates(), Marked(topPlusDrivers, {1, 1, 1, 1, 0}));
    Tick(false);

    Choose(kPlusKey);
    EXPECT_EQ(Candidates(), Marked({topPlusDrivers[2], topPlusDrivers[3]}, {1, 1}));
    Click("btnBuildClassification");
    EXPECT_EQ(FinalMembers(kPlusKey), (std::vector<std::vector<uint32_t>>{{topPlusDrivers[2], topPlusDrivers[3]}}));
    EXPECT_TRUE(Candidates().empty());
    EXPECT_EQ(busLog.Count(15, 10), 1);

    // A Plus range that ends before it begins takes nobody.
    Section(topPlus)->GetRule()->SetPlusPilotCount(2);
    Choose(kTopKey);
    Choose(kPlusKey);
    EXPECT_TRUE(Candidates().empty());
}

// A qualifying ranking that cannot be built (the wet rating cannot store a
// heat that no longer counts) builds no finals, says why and leaves the
// configuration's switch as it was.
TEST_F(FinalClassificationTest, FailedQualifyingRankingBuildsNothing)
{
    // A second group of the ordinary section ran its heat in the wet.
    const uint32_t wet = StoreRegistration(StorePerson(QStringLiteral("Nass")), ordinary);
    StoreParticipant(ordinary, wet);
    StoreQualifying(ordinary, {wet}, {5}, 1);
    Load();
    ASSERT_FALSE(HasFatalFailure());
    config->WetRating = true;
    config->QualyIncludeAllPilots = true;
    engine->GetDatabase().Exec(QStringLiteral("CREATE TEMP TRIGGER refuse_heat_data BEFORE UPDATE ON heat_data "
                                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    Open();
    Choose(ordinary);
    EXPECT_TRUE(config->QualyIncludeAllPilots);
    Tick(true);
    Click("btnBuildClassification");
    EXPECT_TRUE(config->QualyIncludeAllPilots);
    EXPECT_EQ(Finals(ordinary).GetGroupCount(), 0);
    EXPECT_EQ(FinalGroupRows(), 0);
    EXPECT_EQ(Rows(QStringLiteral("linkup"), QStringLiteral("group_type = 2")), 0);
    EXPECT_EQ(busLog.Count(15, 10), 0);
    ASSERT_FALSE(answers->Shown.empty());
    EXPECT_TRUE(answers->Shown.back().Text.contains(QStringLiteral("qualifying ranking"))) <<
        answers->Shown.back().Text.toStdString();
    EXPECT_TRUE(Control("btnBuildClassification")->isEnabled());
}

// Level mode: each new group follows the chain of the final scheme (from Z
// to A: a level's last letter continues with "A" one level down) until the
// next level would be 65537.
TEST_F(FinalClassificationTest, AddGroupFollowsTheChainAndStopsAt65537)
{
    LoadAndOpen(ordinary);
    ASSERT_FALSE(HasFatalFailure());
    TQOR_F_Scheme &scheme = *Section(ordinary)->GetRule()->GetFinalScheme();
    scheme.SetStartWithA(1);
    scheme.SetLetters({QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"),
                       QStringLiteral("A")});
    std::vector<QString> chain;
    while (flow->AddGroup()) {
        const TQOR_Group *last = Finals(ordinary).GetLastGroup();
        chain.push_back(QStringLiteral("%1%2").arg(last->GetFinalLevel()).arg(GetFinalLetter(last->GetLetterIndex())));
        ASSERT_LT(chain.size(), 40u);
    }
    std::vector<QString> expected = {QStringLiteral("1A"), QStringLiteral("1B")};
    for (uint32_t level = 2; level <= 65536; level *= 2)
        expected.push_back(QStringLiteral("%1A").arg(level));
    EXPECT_EQ(chain, expected);
    const int groups = int(expected.size());
    EXPECT_EQ(FinalGroupRows(), groups);
    EXPECT_EQ(Rows(QStringLiteral("linkup"), QStringLiteral("group_type = 2 AND section_id = %1").arg(ordinary)),
              groups);
    // Each group with its heat stored.
    EXPECT_EQ(Rows(QStringLiteral("heat_data"), QStringLiteral("group_id IN (SELECT group_id FROM linkup WHERE "
                                                               "group_type = 2)")),
              groups);
    EXPECT_EQ(Control<QTreeWidget>("tvGroupTree")->topLevelItemCount(), groups);
    EXPECT_EQ(busLog.Count(15, 10), groups);
    EXPECT_FALSE(Control("btnBuildClassification")->isEnabled());
    EXPECT_TRUE(Control("btnDeleteClassification")->isEnabled());

    // The button does the same: nothing more is added.
    Click("btnAddGroup");
    EXPECT_EQ(Finals(ordinary).GetGroupCount(), groups);
    EXPECT_EQ(busLog.Count(15, 10), groups);
}

// Extended mode, from Z to A: the new group takes the letter after the
// first group's and becomes the first group and the first node.
TEST_F(FinalClassificationTest, ExtendedModeStartingWithAInsertsTheNewGroupFirst)
{
    LoadAndOpen(ordinary);
    ASSERT_FALSE(HasFatalFailure());
    TQOR_F_Scheme &scheme = *Section(ordinary)->GetRule()->GetFinalScheme();
    scheme.SetFinalModeCode(1);
    scheme.SetStartWithA(1);
    scheme.SetUntilMixFinal(QStringLiteral("Z"));
    scheme.SetExtFinalHeats(2, 1);
    Click("btnAddGroup");
    Click("btnAddGroup");
    Click("btnAddGroup");
    TRace_FinalManager &finals = Finals(ordinary);
    ASSERT_EQ(finals.GetGroupCount(), 3);
    EXPECT_EQ(finals.GetGroup(0)->GetLetterIndex(), 2);
    EXPECT_EQ(finals.GetGroup(1)->GetLetterIndex(), 1);
    EXPECT_EQ(finals.GetGroup(2)->GetLetterIndex(), 0);
    EXPECT_EQ(finals.GetGroup(0)->GetFinalLevel(), 0u);
    EXPECT_EQ(finals.GetGroup(0)->GetFinalHeatCount(), 2);
    auto *tree = Control<QTreeWidget>("tvGroupTree");
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(NodeObject<TQOR_Group>(tree->topLevelItem(0)), finals.GetGroup(0));
    EXPECT_EQ(NodeObject<TQOR_Group>(tree->topLevelItem(2)), finals.GetGroup(2));

    // From A to Z the new group follows the last one.
    answers->Next = {mrOk};
    Click("btnDeleteClassification");
    scheme.SetStartWithA(0);
    Click("btnAddGroup");
    Click("btnAddGroup");
    ASSERT_EQ(finals.GetGroupCount(), 2);
    EXPECT_EQ(finals.GetGroup(0)->GetLetterIndex(), 0);
    EXPECT_EQ(finals.GetGroup(1)->GetLetterIndex(), 1);
    EXPECT_EQ(NodeObject<TQOR_Group>(tree->topLevelItem(1)), finals.GetGroup(1));
}

// Enter in the candidate grid puts the candidate highlighted alone into the
// group chosen in the tree, never the current row instead: a Ctrl+click
// that takes the row out leaves the current row on it, unmarked, and Enter
// does nothing then. Checked by key on the group's stored pilot rows.
TEST_F(FinalClassificationTest, EnterInsertsTheHighlightedCandidateNotTheCurrentRow)
{
    LoadAndOpen(ordinary);
    ASSERT_FALSE(HasFatalFailure());
    Click("btnAddGroup");
    ASSERT_EQ(Finals(ordinary).GetGroupCount(), 1);
    TQOR_Group *group = Finals(ordinary).GetGroup(0);
    const uint32_t groupKey = group->GetKey();
    ASSERT_NE(groupKey, 0u);
    TFlow_GroupTree &tree = *flow->GroupTree();
    tree.TreeClick(tree.FindGroupNode(group));

    QTableView *grid = Control<QTableView>("cxParticipantTable");
    ASSERT_NE(grid, nullptr);
    const TListModel<TQOR_UserAdds> *model = flow->CandidateGrid()->Model();
    const auto rowOf = [&](uint32_t registration) {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->RowAt(row) && model->RowAt(row)->GetKey() == registration)
                return row;
        return -1;
    };
    const auto storedMembers = [&] {
        return Rows(QStringLiteral("pilot"), QStringLiteral("group_id = %1").arg(groupKey));
    };
    const uint32_t first = ordinaryDrivers[0];
    const uint32_t second = ordinaryDrivers[1];
    ASSERT_GE(rowOf(first), 0);
    ASSERT_GE(rowOf(second), 0);
    // The candidates' page of the dialog in front, as its tab does it.
    Control<QTabWidget>("pcPages")->setCurrentWidget(Control<QWidget>("tsParticipants"));
    grid->setFocus();

    ForEachUnmarkedCurrentRow(grid, rowOf(first), rowOf(second), -1, [&] {
        PressKey(grid, Qt::Key_Return);
        EXPECT_EQ(group->GetParticipantCount(), 0) << "a candidate nobody highlighted joined";
        EXPECT_EQ(storedMembers(), 0);
    });
    if (HasFatalFailure())
        return;

    // The second highlighted again: Enter puts him, and only him, in.
    ClickRow(grid, rowOf(second), -1, Qt::ControlModifier);
    PressKey(grid, Qt::Key_Return);
    EXPECT_EQ(FinalMembers(ordinary), (std::vector<std::vector<uint32_t>>{{second}}));
    EXPECT_EQ(storedMembers(), 1);
    EXPECT_EQ(Rows(QStringLiteral("pilot"), QStringLiteral("group_id = %1 AND pilot_id = %2").arg(groupKey).arg(second)),
              1);
}

// An empty final group can be removed (confirmed), and with it go its
// link-up, its row and its heat data; a group with drivers cannot.
TEST_F(FinalClassificationTest, EmptyGroupRemovedLeavesNoRows)
{
    LoadAndOpen(ordinary);
    ASSERT_FALSE(HasFatalFailure());
    Click("btnBuildClassification");
    ASSERT_EQ(Finals(ordinary).GetGroupCount(), 1);
    TQOR_Group *full = Finals(ordinary).GetGroup(0);
    TQOR_F_Scheme &scheme = *Section(ordinary)->GetRule()->GetFinalScheme();
    scheme.SetStartWithA(1);
    scheme.SetLetters({QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("-"), QStringLiteral("-"),
                       QStringLiteral("-")});
    Click("btnAddGroup");
    ASSERT_EQ(Finals(ordinary).GetGroupCount(), 2);
    TQOR_Group *empty = Finals(ordinary).GetLastGroup();
    const uint32_t key = empty->GetKey();
    ASSERT_NE(key, 0u);
    EXPECT_EQ(Rows(QStringLiteral("heat_data"), QStringLiteral("group_id = %1").arg(key)), 1);

    TFlow_GroupTree &tree = *flow->GroupTree();
    tree.TreeClick(tree.FindGroupNode(full));
    EXPECT_FALSE(Control("btnRemoveGroup")->isEnabled());
    tree.TreeClick(tree.FindGroupNode(empty));
    Control<QTreeWidget>("tvGroupTree")->setCurrentItem(tree.FindGroupNode(empty));
    answers->Next = {mrOk};
    const int published = busLog.Count(15, 10);
    Click("btnRemoveGroup");
    EXPECT_EQ(Finals(ordinary).GetGroupCount(), 1);
    EXPECT_EQ(Rows(QStringLiteral("linkup"), QStringLiteral("group_id = %1").arg(key)), 0);
    EXPECT_EQ(Rows(QStringLiteral("groups"), QStringLiteral("key = %1").arg(key)), 0);
    EXPECT_EQ(Rows(QStringLiteral("heat_data"), QStringLiteral("group_id = %1").arg(key)), 0);
    EXPECT_EQ(Control<QTreeWidget>("tvGroupTree")->topLevelItemCount(), 1);
    EXPECT_FALSE(Control("btnRemoveGroup")->isEnabled());
    EXPECT_EQ(busLog.Count(15, 10), published + 1);
    ASSERT_FALSE(answers->Shown.empty());
    EXPECT_TRUE(answers->Shown.back().Text.contains(QStringLiteral(">> "))) << answers->Shown.back().Text.toStdString();
}

// A final group whose heat cannot be stored is not added at all: no group
// row, no link-up, nothing in memory or in the tree; the reason is shown.
TEST_F(FinalClassificationTest, GroupThatCannotBeStoredLeavesNothing)
{
    LoadAndOpen(ordinary);
    ASSERT_FALSE(HasFatalFailure());
    const int groupsBefore = Rows(QStringLiteral("groups"), QStringLiteral("1"));
    const int linkupsBefore = Rows(QStringLiteral("linkup"), QStringLiteral("1"));
    engine->GetDatabase().Exec(QStringLiteral("CREATE TEMP TRIGGER refuse_heat BEFORE INSERT ON heat_data "
                                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    Click("btnAddGroup");
    EXPECT_EQ(Finals(ordinary).GetGroupCount(), 0);
    EXPECT_EQ(Rows(QStringLiteral("groups"), QStringLiteral("1")), groupsBefore);
    EXPECT_EQ(Rows(QStringLiteral("linkup"), QStringLiteral("1")), linkupsBefore);
    EXPECT_EQ(Control<QTreeWidget>("tvGroupTree")->topLevelItemCount(), 0);
    EXPECT_EQ(busLog.Count(15, 10), 0);
    ASSERT_FALSE(answers->Shown.empty());
    EXPECT_TRUE(answers->Shown.back().Text.contains(QStringLiteral("could not be added")));
    EXPECT_TRUE(Control("btnBuildClassification")->isEnabled());

    // Once storing works again the group is added.
    engine->GetDatabase().Exec(QStringLiteral("DROP TRIGGER refuse_heat"));
    Click("btnAddGroup");
    EXPECT_EQ(Finals(ordinary).GetGroupCount(), 1);
    EXPECT_EQ(Rows(QStringLiteral("groups"), QStringLiteral("1")), groupsBefore + 1);
}

// A damaged layout file of the participant grid gives the default layout,
// with the four leading columns in front.
TEST_F(FinalClassificationTest, DamagedLayoutFileGivesTheDefaultLayout)
{
    ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Config/GridRegistration")));
    QFile file(Root() + QStringLiteral("Config/GridRegistration/RaceManagerUser_F.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\xFF\xFE[cxParticipantTable]\r\nColumn0=\xFF\x00garbage;;;\r\nOrder=9,1,x\r\n\0\0\x01", 60));
    file.close();
    LoadAndOpen(ordinary);
    ASSERT_FALSE(HasFatalFailure());
    QTableView *grid = Control<QTableView>("cxParticipantTable");
    ASSERT_NE(grid, nullptr);
    QHeaderView *header = grid->horizontalHeader();
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(header->visualIndex(column), column);
    EXPECT_FALSE(grid->isColumnHidden(TFlow_FinalHeatClassification::ColNumber));
    EXPECT_TRUE(grid->isColumnHidden(TFlow_FinalHeatClassification::ColQFlag));
    EXPECT_FALSE(grid->isColumnHidden(TFlow_FinalHeatClassification::ColFlag));
    EXPECT_EQ(header->sectionSize(TFlow_FinalHeatClassification::ColFlag), 10);
    EXPECT_EQ(grid->model()->rowCount(), 6);

    // Closing tells the main window with the dialog id 15.
    Click("btnClose");
    QCoreApplication::sendPostedEvents(&receiver);
    int closed = 0;
    for (const auto &message : receiver.Messages)
        closed += message.first == MainWindowMessage::DialogClosed && message.second == 15;
    EXPECT_EQ(closed, 1);
}

} // namespace
namespace {

// The dialog hears the participants of its section change (any sender,
// kind 4 with the section's key) and the section administration (14, 3);
// its own messages change nothing.
TEST_F(FinalClassificationTest, ListensToParticipantAndSectionChanges)
{
    LoadAndOpen(ordinary);
    ASSERT_FALSE(HasFatalFailure());
    TQOR_Section &section = *Section(ordinary);
    // A driver joins the section elsewhere.
    extra.push_back(std::make_unique<TQOR_UserAdds>(*engine));
    TQOR_UserAdds *registration = extra.back().get();
    registration->SetSectionId(ordinary);
    const uint32_t late = registration->Insert();
    ASSERT_NE(late, 0u);
    section.GetParticipantManager().AddParticipant(registration, ordinary);
    bus->Broadcast(15, 4, int32_t(ordinary));
    EXPECT_EQ(Candidates().size(), 6u);
    bus->Broadcast(5, 4, int32_t(ordinary) + 1000);
    EXPECT_EQ(Candidates().size(), 6u);
    bus->Broadcast(5, 4, int32_t(ordinary));
    ASSERT_EQ(Candidates().size(), 7u);
    EXPECT_EQ(Candidates().back(), std::make_pair(late, 0));

    // The section administration changed the sections: the first section
    // is chosen again.
    Choose(member);
    bus->Broadcast(14, 3, 0);
    EXPECT_EQ(flow->CurrentSection(), Section(ordinary));
}

// Numbering the final drivers: every member gets a number, the reset
// button comes on, and (15, 2, 0) goes out; the reset asks first.
TEST_F(FinalClassificationTest, NumbersTheFinalDrivers)
{
    LoadAndOpen(ordinary);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(Control("btnCreatePilotNumber")->isEnabled());
    Click("btnBuildClassification");
    EXPECT_TRUE(Control("btnCreatePilotNumber")->isEnabled());
    // Offset only with consecutive numbers.
    EXPECT_FALSE(Control<QSpinBox>("sedtOffset")->isEnabled());
    Control<QCheckBox>("cbConsecutivelyNr")->setChecked(true);
    ASSERT_TRUE(Control<QSpinBox>("sedtOffset")->isEnabled());
    Control<QSpinBox>("sedtOffset")->setValue(100);
    Click("btnCreatePilotNumber");
    std::vector<uint32_t> numbers;
    for (int i = 0; i < 4; ++i)
        numbers.push_back(Registration(ordinaryDrivers[size_t(i)])->GetPilotNr());
    EXPECT_EQ(numbers, (std::vector<uint32_t>{101, 102, 103, 104}));
    EXPECT_EQ(Rows(QStringLiteral("user_adds"), QStringLiteral("key = %1 AND pilot_nr = 104").arg(ordinaryDrivers[3])), 1);
    EXPECT_TRUE(Control("btnResetPilotNumber")->isEnabled());
    EXPECT_EQ(busLog.Count(15, 2), 1);

    // Numbering again asks first; Cancel keeps the numbers.
    answers->Next = {mrCancel};
    Control<QSpinBox>("sedtOffset")->setValue(200);
    Click("btnCreatePilotNumber");
    EXPECT_EQ(Registration(ordinaryDrivers[0])->GetPilotNr(), 101u);
    EXPECT_EQ(busLog.Count(15, 2), 1);

    answers->Next = {mrOk};
    Click("btnResetPilotNumber");
    EXPECT_EQ(Registration(ordinaryDrivers[0])->GetPilotNr(), 0u);
    EXPECT_FALSE(Control("btnResetPilotNumber")->isEnabled());
    EXPECT_EQ(busLog.Count(15, 2), 2);
}

} // namespace
