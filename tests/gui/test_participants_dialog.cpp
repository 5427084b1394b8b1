// The participants dialog on a loaded event, driven headless by its
// controls' names: the candidates with their states and colours (further
// drivers of the master data off and on), adding a driver (a registration
// made here is stored first, then its participant row and its three pilot
// rows), the participants placed in a group that cannot leave (button,
// drop, remove all), a combined registration whose partner moves into the
// combining section, the pilot numbers with their questions, the grid's
// layout file, the bus, drag and drop, and the failures: a write that fails
// halfway and a full disk leave no row and the dialog as it was.

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "GridClicks.h"
#include "LoadedEventFixture.h"
#include "ParticipantPickerDriver.h"
#include "SmallDisk.h"

#include "core/ListPage.h"
#include "core/MainWindowEvents.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/Participants.h"
#include "model/Event.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Host.h"
#include "model/LinkUp.h"
#include "model/MasterData.h"
#include "model/Participant.h"
#include "model/Pilot.h"
#include "model/RaceTypes.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/ParticipantManager.h"
#include "platform/EventBus.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

#include <memory>
#include <tuple>
#include <vector>

namespace {

using TCol = TParticipantCandidateGrid::TColumn;

// A test fixture that writes a small event into a fresh database, loads it into a running program
// and then drives the participants dialog over it. SetUp runs in a fixed order: engine, stored
// rows, program. The dialog itself appears only when a test calls Open, so a test can prepare
// files or memory first. Tests act through named controls, the grid and the tree, then compare
// three views of the same state: the widgets, the objects in memory and the rows read back by SQL.
// The engine, the bus recorder and the message box answers are shared by these steps.
class ParticipantsDialogTest : public TEnglishFormsFixture,
                               protected TLoadedEventProgram,
                               protected TParticipantPickerDriver {
protected:
    // Two different colours, so a test can tell from a cell's background whether its row is even
    // (line1) or odd (line2). They reach the dialog through env.TableLineColors in Build.
    const QColor line1{0xEE, 0xEE, 0xEE};
    const QColor line2{0xDD, 0xDD, 0xFF};

    void SetUp() override
    {
        TEnglishFormsFixture::SetUp();
        // A failed ASSERT leaves only the function it stands in. Without this check SetUp would go
        // on with a base fixture that is half set up; the check after Build serves the same
        // purpose.
        ASSERT_FALSE(HasFatalFailure());
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        // The rows must be there before Build, because Build loads the event by the key that
        // StoreData puts into the member event.
        StoreData();
        Build();
        ASSERT_FALSE(HasFatalFailure());
    }
    void TearDown() override
    {
        // The dialog and the program hold plain pointers to the engine, so they go first and the
        // engine last.
        TearDownProgram();
        engine.reset();
    }

    // Everything but the database.
    void TearDownProgram()
    {
        // The dialog goes before the program, since it was given raw pointers to the race manager,
        // master data, configuration and bus. The full disk test calls this function twice and
        // TearDown calls it once more, so it has to stay repeatable, also when no dialog is open.
        flow.reset();
        StopProgram();
    }

    // The setup callback fills the new entity before it is inserted. The result is the key of the
    // stored row, which later rows use to refer to it.
    template <class Entity, class Setup>
    uint32_t Store(Setup setup)
    {
        return StoredEventDetail::Insert<Entity>(*engine, setup);
    }

    uint32_t StoreRule(const QString &name, uint16_t type)
    {
        return EventRows::Rule(*engine, {.name = name, .type = type});
    }
    uint32_t StoreSection(const QString &name, const QString &code, uint32_t rule)
    {
        return EventRows::Section(*engine, name, code, rule);
    }
    void SectionRow(uint32_t section, uint32_t parent, int16_t kind, uint32_t sortIndex)
    {
        // Takes event and track from the members, so both must have been stored before the first
        // call. A parent of 0 marks a section that stands by itself; a member section names its
        // combining section here.
        EventRows::SectionRow(*engine, {event, section, parent, kind, sortIndex, track});
    }
    uint32_t StorePerson(const QString &last)
    {
        return EventRows::Person(*engine, last, QStringLiteral("Toni"), true, QStringLiteral("DE"));
    }
    uint32_t StoreRegistration(uint32_t person, uint32_t section, uint32_t pilotNumber)
    {
        // This row ties a person to one section. Its key, not the person's, is what the
        // participant and pilot rows refer to.
        return Store<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
            r.SetUserId(person);
            r.SetSectionId(section);
            r.SetPilotNr(pilotNumber);
        });
    }
    void StoreParticipant(uint32_t section, uint32_t registration, uint32_t combiKey, bool combiItem)
    {
        // combiKey is the section the registration counts towards: a section without a parent
        // passes its own key, as A does, while M1 and M2 pass the key of C. combiItem tells
        // whether this registration is the one held by the combining section.
        EventRows::Participant(*engine, {event, section, registration, combiKey, combiItem});
    }
    // A pilot row: without group (0) or seated.
    void StoreSeat(uint32_t group, uint32_t registration, TGroupType raceType, uint32_t position)
    {
        Store<TQOR_Pilot>([&](TQOR_Pilot &p) {
            // The group's race type enum is turned into the code used in the database before it is
            // narrowed to eight bits. The row names its race type even when the group is 0, which
            // keeps the rows of one registration apart.
            p.SetSeat(group, registration, uint8_t(StoredRaceTypeCode(raceType)), position, 0);
        });
    }
    void StoreHeatRows(uint32_t registration)
    {
        // Gives a registration the three rows a participant has before being placed: practice,
        // training and qualifying, with group 0 and position 0. The dialog is expected to write
        // the same number when it adds a driver, hence the many checks for 3.
        for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy})
            StoreSeat(0, registration, raceType, 0);
    }

    // Section A (standard rule): Adler (placed in A's qualifying group) and
    // Bauer are participants, Claasen, Dietz and Ebert registered only;
    // Fuchs has no registration. The combining section C with its members
    // M1 and M2: Graf drives M1 (counted for C) and M2.
    void StoreData()
    {
        // The order of the statements matters from here on: the lambdas read members such as host,
        // track and event, and a member still 0 would be stored as a reference to nothing. So the
        // host comes before the track, the track before the scheme, and the event before its
        // section rows.
        host = Store<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("MSC Süd")); });
        track = Store<TQOR_Track>([this](TQOR_Track &t) {
            t.SetHostId(host);
            t.SetTrackName(QStringLiteral("Große Runde"));
        });
        Store<TQOR_G_Scheme>([this](TQOR_G_Scheme &s) { s.SetTrackId(track); });
        const uint32_t standard = StoreRule(QStringLiteral("Standard"), RuleType::kStandard);
        const uint32_t combination = StoreRule(QStringLiteral("Kombination"), RuleType::kCombination);
        sectionA = StoreSection(QStringLiteral("Elektro"), QStringLiteral("EL"), standard);
        sectionC = StoreSection(QStringLiteral("Kombi"), QStringLiteral("KO"), combination);
        sectionM1 = StoreSection(QStringLiteral("Kombi Nitro"), QStringLiteral("KN"), standard);
        sectionM2 = StoreSection(QStringLiteral("Kombi Strom"), QStringLiteral("KS"), standard);
        event = Store<TQOR_Event>([this](TQOR_Event &e) {
            e.SetEventName(QStringLiteral("Sommerlauf"));
            e.SetHostId(host);
        });
        SectionRow(sectionA, 0, 0, 10);
        SectionRow(sectionC, 0, 0, 20);
        // A linked kind together with the parent C makes M1 and M2 members of the combining
        // section. A and C have parent 0 and kind 0.
        SectionRow(sectionM1, sectionC, SectionKind::kLinked3, 30);
        SectionRow(sectionM2, sectionC, SectionKind::kLinked3, 40);

        const QStringList names = {QStringLiteral("Adler"), QStringLiteral("Bauer"), QStringLiteral("Claasen"),
                                   QStringLiteral("Dietz"), QStringLiteral("Ebert")};
        // persons and registrations are filled in step, so one index serves both: 0 Adler, 1
        // Bauer, 2 Claasen, 3 Dietz, 4 Ebert. The pilot number is the index plus one, which gives
        // Dietz the 4 that the grid test looks for.
        for (int i = 0; i < names.size(); ++i) {
            persons.push_back(StorePerson(names[i]));
            registrations.push_back(StoreRegistration(persons.back(), sectionA, uint32_t(i + 1)));
        }
        fuchs = StorePerson(QStringLiteral("Fuchs"));
        graf = StorePerson(QStringLiteral("Graf"));
        // The numbers 7 and 8 follow on from 1 to 5, so no two stored registrations share a number
        // and every participant starts out numbered. The tests that expect a question before
        // renumbering rest on this.
        grafM1 = StoreRegistration(graf, sectionM1, 7);
        grafM2 = StoreRegistration(graf, sectionM2, 8);

        // Adler gets no rows without a group; the one pilot row he has is the seat stored further
        // down. Bauer has the three unplaced rows, which is why removing him is checked by a fall
        // from 3 to 0.
        StoreParticipant(sectionA, registrations[0], sectionA, true);
        StoreParticipant(sectionA, registrations[1], sectionA, true);
        StoreHeatRows(registrations[1]);
        // Graf takes part in both member sections, but only the registration in M1 is flagged as
        // the item for C. The one in M2 is the partner that has to step in when the first is
        // removed.
        StoreParticipant(sectionM1, grafM1, sectionC, true);
        StoreParticipant(sectionM2, grafM2, sectionC, false);
        StoreHeatRows(grafM1);
        StoreHeatRows(grafM2);

        qualyGroup = Store<TQOR_Group>([](TQOR_Group &g) {
            g.SetRaceType(TGroupType::gtQualy);
            g.SetNumber(1);
            g.SetName(QStringLiteral("1"));
        });
        // The group row does not say which event or section it belongs to; this link does. It
        // needs the group's key, so it can be written only after the insert above.
        Store<TQOR_LinkUp>([this](TQOR_LinkUp &l) { l.SetLink(event, sectionA, TGroupType::gtQualy, qualyGroup); });
        // This seat is what makes Adler a placed driver: it names a real group instead of 0. The
        // tests on refused removal depend on it.
        StoreSeat(qualyGroup, registrations[0], TGroupType::gtQualy, 1);
        for (uint32_t heat = 1; heat <= 2; ++heat)
            StoredEventDetail::InsertHeatData(*engine, qualyGroup, heat, false, 1);
    }

    // The program over the stored data, the event loaded.
    void Build()
    {
        TLoadedEventOptions options;
        // The callback reports success and does nothing else, so loading the event does no work on
        // start pages.
        options.buildWebStartPages = [] { return true; };
        StartProgram(*engine, Root(), options);
        // A failure here returns from Build only, so the callers check HasFatalFailure afterwards.
        // The recorder is attached after loading, which keeps the messages sent while loading out
        // of its list.
        ASSERT_TRUE(LoadEvent(event)) << loader->LastError().toStdString();
        Listen(&recorder);

        // These are raw pointers into the program just started. The full disk test runs Build a
        // second time with a new engine, and env has to be filled again then, or the dialog would
        // work on freed objects.
        env.Engine = engine.get();
        env.MasterData = masterData.get();
        env.EventBus = bus.get();
        env.TableLineColors = [this] { return TTableLineColors{line1, line2}; };
    }

    void Open()
    {
        TRaceDialogContext context;
        context.RaceManager = raceManager.get();
        context.MasterData = masterData.get();
        context.RaceConfig = config.get();
        // The new dialog is constructed before the assignment destroys an old one. A test that
        // opens the dialog again therefore resets flow first, so that two dialogs do not exist
        // side by side.
        flow = std::make_unique<TFlow_Participants>(env, context);
        flow->Show();
        // Messages sent while the dialog opened are dropped, so what a test finds in the list
        // afterwards comes from its own steps. The failing add all even expects the list to be
        // empty.
        recorder.heard.clear();
    }

    // ---- Looking at the dialog
    template <class T = QWidget>
    T *Control(const char *name)
    {
        // Looks the control up in the form of the open dialog, so Open must have run. Pointers
        // obtained this way end with the dialog and must not be kept across flow.reset.
        return ControlOf<T>(*flow->Form(), name);
    }
    QPushButton *Button(const char *name) { return Control<QPushButton>(name); }
    // The picker driver reaches the grid and the tree through these two overrides, so its helpers
    // work on whichever dialog is open at the moment of the call.
    QTableView *Grid() override { return flow->CandidateGrid()->Grid(); }
    QTreeWidget *Tree() override { return Control<QTreeWidget>("tvParticipants"); }
    // The result of the lookup is dereferenced at once, so the key must belong to a section of the
    // loaded event.
    TQOR_Section &Section(uint32_t key) { return *raceManager->GetSectionManager().FindByKey(key); }
    void Choose(uint32_t sectionKey)
    {
        ChooseInBox(Control<QComboBox>("cbSectionSelection"), sectionKey);
        // Confirms that the dialog followed the box, and did not merely show the new text. As an
        // ASSERT inside a helper it ends the helper, not the test that called it.
        ASSERT_EQ(flow->CurrentSection(), &Section(sectionKey));
    }
    // The registration of a person for the section, in memory.
    TQOR_UserAdds *Registration(uint32_t person, uint32_t section)
    {
        // The person must exist in the master data, since the result is used directly. The
        // registration may be missing, which is why a test that has just added a driver checks the
        // pointer before using it.
        return masterData->FindUserObject(person)->FindPilotOfSection(section);
    }

    // ---- Looking at the database
    int Count(const QString &sql)
    {
        // Returns the first column of the first row, or -1 when the query gives no row. A missing
        // registration thus differs from one whose pilot number is 0. Queries with count(*) give a
        // row in any case.
        TQueryGuard query(*engine);
        query->SetSQL(sql);
        query->Open();
        return query->Eof() ? -1 : int(query->FieldInt(0));
    }
    int ParticipantRows(uint32_t section)
    {
        return Count(QStringLiteral("SELECT count(*) FROM participant WHERE section_id = %1").arg(section));
    }
    int PilotRows(uint32_t registration)
    {
        // The column pilot_id holds the key of a registration, not that of a person. A person
        // registered in two sections, like Graf, therefore has two separate sets of rows.
        return Count(QStringLiteral("SELECT count(*) FROM pilot WHERE pilot_id = %1").arg(registration));
    }
    bool Heard(int sender, int kind, uint32_t object) const
    {
        // One exact match of sender, kind and object is enough. How often the message came, and in
        // which order, is not checked.
        for (const auto &message : recorder.heard) {
            if (message == std::make_tuple(int32_t(sender), kind, int32_t(object)))
                return true;
        }
        return false;
    }
    // Every write of that kind to the event table fails while the condition
    // holds.
    void FailWrites(const char *table, const char *operation, const char *when = "1")
    {
        // A temporary trigger belongs to this connection and leaves the stored schema alone. ABORT
        // undoes the failing statement but keeps the transaction open, so undoing the earlier
        // statements is left to the program, and that is what the tests examine. The condition may
        // use NEW for an insert and OLD for a delete. The name is built from the table, so a table
        // can have one such trigger at a time.
        engine->GetDatabase().Exec(QStringLiteral("CREATE TEMP TRIGGER \"fail_%1\" BEFORE %2 ON event.\"%1\" WHEN %3 "
                                                  "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")
                                       .arg(QString::fromLatin1(table), QString::fromLatin1(operation),
                                            QString::fromLatin1(when)));
    }
    void AllowWrites(const char *table)
    {
        // The name must be built exactly as in FailWrites. The prefix temp. picks the trigger out
        // of the connection's temporary schema.
        engine->GetDatabase().Exec(QStringLiteral("DROP TRIGGER temp.\"fail_%1\"").arg(QString::fromLatin1(table)));
    }

    // The dialog and the participants in memory agree with the stored rows.
    void ExpectConsistent(uint32_t section)
    {
        // The stored rows are the measure: the manager's count and the number in the tree's
        // caption must both match them. With two rows stored for section A, the manager has to
        // report 2 and the caption has to start with [2].
        TQOR_Section &shown = Section(section);
        const int stored = ParticipantRows(section);
        EXPECT_EQ(shown.GetParticipantManager().GetCount(), stored);
        EXPECT_TRUE(RootCaption().startsWith(QStringLiteral("[%1]").arg(stored))) << RootCaption().toStdString();
        for (TQOR_UserAdds *candidate : flow->Candidates()) {
            EXPECT_FALSE(shown.GetParticipantManager().Contains(candidate));
            // A candidate with key 0 has not been stored, so there is no key by which a
            // participant row could be looked up. For the others, no row for this section may
            // exist.
            if (candidate->GetKey() != 0) {
                EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM participant WHERE pilot_id = %1 AND section_id = %2")
                                    .arg(candidate->GetKey())
                                    .arg(section)),
                          0);
            }
        }
    }

    TRecordedBus recorder;
    // Next holds the answers for the boxes to come. Shown keeps growing through a test, so the
    // expected sizes count the boxes from its beginning, not those of the last click.
    TMessageBoxAnswers boxes;
    // Members are destroyed before the base classes. Without TearDown the engine would be gone
    // while the program held by TLoadedEventProgram still pointed to it.
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TFlow_Participants> flow;

    uint32_t host = 0, track = 0, event = 0, qualyGroup = 0;
    uint32_t sectionA = 0, sectionC = 0, sectionM1 = 0, sectionM2 = 0;
    std::vector<uint32_t> persons, registrations;
    uint32_t fuchs = 0, graf = 0, grafM1 = 0, grafM2 = 0;
};

// The buttons between tree and candidates, as the dialog and the race wizard
// build them: named and titled in order, the single ones off until something
// is chosen, and none takes Enter away from the grid and the filter box.
TEST(ParticipantButtons, AreNamedInOrderAndNoneIsADefaultButton)
{
    QWidget parent;
    // Names and text numbers are given in the order add, remove, add all, remove all. The arrays
    // below repeat that order, so the index links each button to its own name and text.
    const TParticipantButtons buttons =
        BuildParticipantButtons(&parent, {"a", "r", "aa", "ra"}, {TextId(2215), TextId(2216), TextId(2217), TextId(2218)});
    const QPushButton *all[] = {buttons.add, buttons.remove, buttons.addAll, buttons.removeAll};
    const char *names[] = {"a", "r", "aa", "ra"};
    const int ids[] = {TextId(2215), TextId(2216), TextId(2217), TextId(2218)};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(all[i], nullptr);
        EXPECT_EQ(all[i]->parent(), &parent);
        EXPECT_EQ(all[i]->objectName(), QLatin1String(names[i]));
        EXPECT_EQ(TextIdOf(all[i]), ids[i]);
        EXPECT_FALSE(all[i]->autoDefault());
        // Indexes 0 and 1 are the single buttons, which start disabled; 2 and 3 are the ones for
        // all drivers, which start enabled.
        EXPECT_EQ(all[i]->isEnabled(), i >= 2);
    }
}

// ---- Candidates -------------------------------------------------------------------

TEST_F(ParticipantsDialogTest, OpensOnTheFirstSectionWithItsParticipantsAndCandidates)
{
    Open();
    EXPECT_EQ(flow->Form()->windowTitle(), QStringLiteral("Participants"));
    // The combining section takes no participants of its own: its members do.
    auto *box = Control<QComboBox>("cbSectionSelection");
    QList<uint32_t> listed;
    for (int i = 0; i < box->count(); ++i)
        listed << box->itemData(i).toUInt();
    // Comparing the whole list checks the order as well as the missing key of C.
    EXPECT_EQ(listed, QList<uint32_t>({sectionA, sectionM1, sectionM2}));
    ASSERT_EQ(flow->CurrentSection(), &Section(sectionA));

    // The caption is the number of participants in brackets followed by the section's name, so it
    // shows at once whether the tree was refreshed after a change.
    EXPECT_EQ(RootCaption(), QStringLiteral("[2] Elektro"));
    EXPECT_NE(Node(QStringLiteral("Adler")), nullptr);
    EXPECT_NE(Node(QStringLiteral("Bauer")), nullptr);
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Claasen"), QStringLiteral("Dietz"), QStringLiteral("Ebert")}));
    EXPECT_FALSE(Button("btnAdd")->isEnabled());
    EXPECT_FALSE(Button("btnRemove")->isEnabled());
    // Both numbered: every number can be reset; the other sections are
    // numbered too.
    EXPECT_TRUE(Button("btnCreatePilotNumber")->isEnabled());
    EXPECT_TRUE(Button("btnResetPilotNumber")->isEnabled());
    EXPECT_TRUE(Button("btnCreateCrossPilotNr")->isEnabled());

    // The columns: row number and state hidden, the state mark third.
    QHeaderView *header = Grid()->horizontalHeader();
    EXPECT_EQ(header->visualIndex(TCol::ColNumber), 0);
    EXPECT_EQ(header->visualIndex(TCol::ColState), 1);
    // A hidden column keeps its place in the header. The state mark therefore has visual index 2
    // although it is the first column the user sees.
    EXPECT_EQ(header->visualIndex(TCol::ColStateMark), 2);
    EXPECT_TRUE(Grid()->isColumnHidden(TCol::ColNumber));
    EXPECT_TRUE(Grid()->isColumnHidden(TCol::ColState));
    EXPECT_FALSE(Grid()->isColumnHidden(TCol::ColStateMark));
    // The row numbers start at 1 while the rows themselves start at 0, so row 2 shows 3.
    EXPECT_EQ(Cell(0, TCol::ColNumber).toString(), QStringLiteral("1"));
    EXPECT_EQ(Cell(2, TCol::ColNumber).toString(), QStringLiteral("3"));
    EXPECT_EQ(Cell(0, TCol::ColCountry).toString(), QStringLiteral("DE"));
    EXPECT_EQ(Cell(1, TCol::ColPilotNumber).toString(), QStringLiteral("4"));
}

// Further drivers of the master data off and on; the states 0, 1 and 2 with
// their colours, the other cells in the table line colours.
TEST_F(ParticipantsDialogTest, VirtualUserListsPersonsWithoutRegistrationInYellow)
{
    Open();
    EXPECT_FALSE(Control<QAction>("actVirtualUser")->isChecked());
    EXPECT_EQ(RowOf(QStringLiteral("Fuchs")), -1);
    EXPECT_EQ(RowOf(QStringLiteral("Graf")), -1);
    for (int row = 0; row < Grid()->model()->rowCount(); ++row) {
        // The mark is text with five blanks before the state. The comparison includes them, so
        // changing the padding changes the expected value here and for states 1 and 2.
        EXPECT_EQ(Cell(row, TCol::ColStateMark).toString(), QStringLiteral("     0"));
        EXPECT_EQ(Cell(row, TCol::ColStateMark, Qt::BackgroundRole).value<QColor>(), QColor(0x00, 0xFF, 0x00));
        EXPECT_EQ(Cell(row, TCol::ColName, Qt::BackgroundRole).value<QColor>(), row % 2 ? line2 : line1);
    }

    Control<QAction>("actVirtualUser")->trigger();
    EXPECT_TRUE(config->VirtualUser);
    EXPECT_TRUE(Control<QAction>("actVirtualUser")->isChecked());
    // Graf is listed although he has registrations in M1 and M2, because what counts is a
    // registration for the section shown. Adler and Bauer stay out, being participants already.
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Claasen"), QStringLiteral("Dietz"), QStringLiteral("Ebert"),
                                        QStringLiteral("Fuchs"), QStringLiteral("Graf")}));
    for (const QString &name : {QStringLiteral("Fuchs"), QStringLiteral("Graf")}) {
        const int row = RowOf(name);
        EXPECT_EQ(Cell(row, TCol::ColStateMark).toString(), QStringLiteral("     2"));
        EXPECT_EQ(Cell(row, TCol::ColStateMark, Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0xFF, 0x00));
        // Key 0 means that the registration exists in memory only. Turning the switch on writes
        // nothing to the database.
        EXPECT_EQ(flow->CandidateGrid()->CandidateAt(row)->GetKey(), 0u);
    }
    // A candidate that became a participant meanwhile is red and cannot be
    // added again.
    TQOR_UserAdds *dietz = Registration(persons[3], sectionA);
    // This joins Dietz to the section directly and not through the dialog, so the grid still lists
    // him. Refill then works out his state again but keeps his row.
    ASSERT_TRUE(AddParticipantToSection(Section(sectionA), dietz));
    flow->CandidateGrid()->Refill();
    const int row = RowOf(QStringLiteral("Dietz"));
    EXPECT_EQ(Cell(row, TCol::ColStateMark).toString(), QStringLiteral("     1"));
    EXPECT_EQ(Cell(row, TCol::ColStateMark, Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0x00, 0x00));
    SelectRow(QStringLiteral("Dietz"));
    EXPECT_FALSE(Button("btnAdd")->isEnabled());
    EXPECT_FALSE(flow->AddSelected());
    // Still the two rows stored at the start: joining directly changed memory only, and the
    // refused add wrote nothing.
    EXPECT_EQ(ParticipantRows(sectionA), 2);

    // Off again: the registrations made here go with the candidates.
    Section(sectionA).GetParticipantManager().RemoveParticipant(dietz, sectionA, false);
    // Dietz was taken out again just before, so the section is back to its two participants when
    // the candidates are rebuilt. Fuchs then ends with no registration at all, which shows that
    // the unsaved one was removed from the master data and not just hidden.
    Control<QAction>("actVirtualUser")->trigger();
    EXPECT_FALSE(config->VirtualUser);
    EXPECT_EQ(RowOf(QStringLiteral("Fuchs")), -1);
    EXPECT_EQ(masterData->FindUserObject(fuchs)->GetPilotCount(), 0);
}

TEST_F(ParticipantsDialogTest, AddingAVirtualRegistrationStoresItFirstThenItsRows)
{
    Open();
    Control<QAction>("actVirtualUser")->trigger();
    SelectRow(QStringLiteral("Fuchs"));
    ASSERT_TRUE(Button("btnAdd")->isEnabled());
    Button("btnAdd")->click();

    TQOR_UserAdds *added = Registration(fuchs, sectionA);
    ASSERT_NE(added, nullptr);
    // A key other than 0 shows that the registration was inserted. The queries below use it to
    // prove that the participant and pilot rows refer to that stored row.
    const uint32_t key = added->GetKey();
    ASSERT_NE(key, 0u);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM user_adds WHERE key = %1 AND user_id = %2 AND section_id = %3")
                        .arg(key)
                        .arg(fuchs)
                        .arg(sectionA)),
              1);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM participant WHERE pilot_id = %1 AND section_id = %2 "
                                   "AND event_id = %3")
                        .arg(key)
                        .arg(sectionA)
                        .arg(event)),
              1);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM pilot WHERE pilot_id = %1 AND group_id = 0").arg(key)), 3);
    EXPECT_TRUE(Section(sectionA).GetParticipantManager().Contains(added));
    EXPECT_TRUE(added->GetInUse());
    ASSERT_NE(added->GetParticipant(), nullptr);
    EXPECT_EQ(RootCaption(), QStringLiteral("[3] Elektro"));
    EXPECT_NE(Node(QStringLiteral("Fuchs")), nullptr);
    EXPECT_EQ(RowOf(QStringLiteral("Fuchs")), -1);
    EXPECT_FALSE(Button("btnAdd")->isEnabled());
    EXPECT_TRUE(Heard(DialogIds::Participants, 4, sectionA));
    ExpectConsistent(sectionA);

    // In a member of the combining section: the combining section hears
    // and holds it too, with its combination key stored.
    recorder.heard.clear();
    Choose(sectionM1);
    // Adler is registered for A but not for M1. With the switch on he appears here as a further
    // driver, so this add also has to create and store a registration.
    SelectRow(QStringLiteral("Adler"));
    ASSERT_TRUE(flow->AddSelected());
    TQOR_UserAdds *adler = Registration(persons[0], sectionM1);
    ASSERT_NE(adler, nullptr);
    EXPECT_NE(adler->GetKey(), 0u);
    EXPECT_TRUE(Section(sectionC).GetParticipantManager().Contains(adler));
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM participant WHERE pilot_id = %1 AND section_id = %2 "
                                   "AND combi_key = %3 AND combi_item = 1")
                        .arg(adler->GetKey())
                        .arg(sectionM1)
                        .arg(sectionC)),
              1);
    EXPECT_EQ(PilotRows(adler->GetKey()), 3);
    EXPECT_TRUE(Heard(DialogIds::Participants, 4, sectionM1));
    EXPECT_TRUE(Heard(DialogIds::Participants, 4, sectionC));
}

// "< Add" takes the highlighted candidates, every one of them, and never
// the current row instead: a Ctrl+click that takes a candidate out leaves
// the current row on it, unmarked. With none highlighted Add is off.
// Checked by key on the stored participant rows.
TEST_F(ParticipantsDialogTest, AddTakesEveryHighlightedCandidateAndNoOther)
{
    Open();
    flow->Form()->show();
    const auto click = [&](const char *name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ClickRow(Grid(), RowOf(QString::fromLatin1(name)), TParticipantCandidateGrid::ColName, modifiers);
    };
    // Claasen, Dietz and Ebert are the candidates.
    const auto joined = [&](int person) {
        // The argument is an index into registrations: 2 is Claasen, 3 Dietz and 4 Ebert. Looking
        // at the stored key shows who joined, which a bare count of rows could not.
        return Count(QStringLiteral("SELECT count(*) FROM participant WHERE pilot_id = %1 AND section_id = %2")
                         .arg(registrations[size_t(person)])
                         .arg(sectionA)) == 1;
    };

    // The only highlighted candidate Ctrl+clicked out.
    click("Claasen");
    EXPECT_TRUE(Button("btnAdd")->isEnabled());
    click("Claasen", Qt::ControlModifier);
    ASSERT_EQ(Grid()->currentIndex().row(), RowOf(QStringLiteral("Claasen")));
    EXPECT_FALSE(Button("btnAdd")->isEnabled());

    // Ctrl+click in and out again: Dietz alone is highlighted, the current
    // row stays on Claasen.
    click("Dietz");
    click("Claasen", Qt::ControlModifier);
    click("Claasen", Qt::ControlModifier);
    ASSERT_EQ(Grid()->currentIndex().row(), RowOf(QStringLiteral("Claasen")));
    ASSERT_TRUE(Button("btnAdd")->isEnabled());
    Button("btnAdd")->click();
    EXPECT_TRUE(joined(3)) << "Dietz";
    EXPECT_FALSE(joined(2)) << "Claasen";

    // A Shift range: both candidates join, not only the last.
    click("Claasen");
    click("Ebert", Qt::ShiftModifier);
    Button("btnAdd")->click();
    EXPECT_TRUE(joined(2)) << "Claasen";
    EXPECT_TRUE(joined(4)) << "Ebert";
    EXPECT_EQ(ParticipantRows(sectionA), 5);
    ExpectConsistent(sectionA);
}

// A registration made here while the switch was on is stored before it
// joins, also when the switch went off elsewhere meanwhile: no participant
// row ever names a registration without a row.
TEST_F(ParticipantsDialogTest, UnsavedRegistrationIsStoredEvenAfterTheSwitchWentOff)
{
    Open();
    Control<QAction>("actVirtualUser")->trigger();
    // Set in the configuration and not through the action, so the grid is not rebuilt and still
    // offers Fuchs with key 0. The decision to store him must therefore depend on his key and not
    // on the switch.
    config->VirtualUser = false;
    SelectRow(QStringLiteral("Fuchs"));
    ASSERT_TRUE(flow->AddSelected());
    TQOR_UserAdds *added = Registration(fuchs, sectionA);
    ASSERT_NE(added->GetKey(), 0u);
    // A participant row with pilot_id 0 would mean that the row was written before the
    // registration had received its key.
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM participant WHERE pilot_id = 0")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM participant WHERE pilot_id = %1").arg(added->GetKey())), 1);
    EXPECT_EQ(PilotRows(added->GetKey()), 3);
}

// A filter that leaves one candidate selects it, so Enter adds it at once;
// Escape empties the filter.
TEST_F(ParticipantsDialogTest, FilterLeavingOneCandidateSelectsItAndEnterAddsIt)
{
    Open();
    auto *filter = Control<QLineEdit>("edtTools");
    filter->setFocus();
    filter->setText(QStringLiteral("die"));
    // The lower case text finds Dietz, so the filter does not depend on upper and lower case.
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Dietz")}));
    EXPECT_EQ(flow->CandidateGrid()->CurrentCandidate(), Registration(persons[3], sectionA));
    EXPECT_TRUE(Button("btnAdd")->isEnabled());
    EXPECT_FALSE(Control<QAction>("actSearch")->isVisible());
    EXPECT_TRUE(Control<QAction>("actClear")->isVisible());

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(filter, &enter);
    EXPECT_EQ(ParticipantRows(sectionA), 3);
    EXPECT_NE(Node(QStringLiteral("Dietz")), nullptr);
    // The filter text is still there and Dietz was its one match, so the grid is now empty
    // although two other candidates remain.
    EXPECT_TRUE(GridNames().isEmpty());

    filter->setText(QStringLiteral("e"));
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Claasen"), QStringLiteral("Ebert")}));
    // With two matches nothing is chosen for the user, so Enter cannot add a driver who was not
    // picked.
    EXPECT_EQ(flow->CandidateGrid()->CurrentCandidate(), nullptr);
    EXPECT_FALSE(Button("btnAdd")->isEnabled());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(filter, &escape);
    EXPECT_TRUE(filter->text().isEmpty());
    EXPECT_EQ(GridNames().size(), 2);
    // Escape was used up by the filter box: the text is gone but the form still exists.
    EXPECT_NE(flow->Form(), nullptr);
}

// ---- Removing ------------------------------------------------------------------------

TEST_F(ParticipantsDialogTest, RemovingAParticipantDeletesItsRowsAndGivesItBackToTheGrid)
{
    Open();
    const uint32_t bauer = registrations[1];
    ASSERT_EQ(PilotRows(bauer), 3);
    ClickNode(QStringLiteral("Bauer"));
    ASSERT_TRUE(Button("btnRemove")->isEnabled());
    EXPECT_FALSE(Button("btnAdd")->isEnabled());
    Button("btnRemove")->click();

    EXPECT_EQ(ParticipantRows(sectionA), 1);
    EXPECT_EQ(PilotRows(bauer), 0);
    EXPECT_EQ(RootCaption(), QStringLiteral("[1] Elektro"));
    EXPECT_NE(RowOf(QStringLiteral("Bauer")), -1);
    // The registration itself remains; it is just no longer in use. That is what lets Bauer return
    // to the grid as a candidate.
    EXPECT_FALSE(Registration(persons[1], sectionA)->GetInUse());
    ExpectNoNodeChosenAfterRemove(Button("btnRemove"));
    EXPECT_TRUE(Heard(DialogIds::Participants, 4, sectionA));
    ExpectConsistent(sectionA);
}

// "Remove >" takes the participant highlighted in the tree and no other: a
// Ctrl+click that takes the only highlighted driver out turns it off, and
// neither the button nor the dialog's own remove take him, whether he was
// clicked first or Ctrl+clicked in. Checked by key on the stored rows.
TEST_F(ParticipantsDialogTest, RemoveTakesOnlyTheParticipantHighlightedInTheTree)
{
    Open();
    flow->Form()->show();
    const uint32_t bauer = registrations[1];
    const auto bauerJoined = [&] {
        return Count(QStringLiteral("SELECT count(*) FROM participant WHERE pilot_id = %1 AND section_id = %2")
                         .arg(bauer)
                         .arg(sectionA)) == 1;
    };
    for (const auto &way : GridClicks::kCtrlClickOutWays) {
        SCOPED_TRACE(way.what);
        // Starting from Adler puts the highlight on another node first, so each way of clicking
        // Bauer really has to move it to him.
        ClickNodeWith(QStringLiteral("Adler"), Qt::NoModifier);
        ClickNodeWith(QStringLiteral("Bauer"), way.in);
        ASSERT_EQ(Tree()->selectedItems(), QList<QTreeWidgetItem *>{Node(QStringLiteral("Bauer"))});
        ASSERT_TRUE(Button("btnRemove")->isEnabled());
        ClickNodeWith(QStringLiteral("Bauer"), Qt::ControlModifier);
        SettleInput();
        ASSERT_TRUE(Tree()->selectedItems().isEmpty());
        EXPECT_FALSE(Button("btnRemove")->isEnabled());
        // A click on a disabled button does nothing in Qt. RemoveSelected is therefore called as
        // well, to show that the dialog refuses by itself and does not rely on the button being
        // off.
        Button("btnRemove")->click();
        EXPECT_FALSE(flow->RemoveSelected());
        EXPECT_TRUE(bauerJoined());
        EXPECT_EQ(ParticipantRows(sectionA), 2);
        EXPECT_EQ(PilotRows(bauer), 3);
    }
    // Highlighted again, he goes.
    ClickNodeWith(QStringLiteral("Bauer"), Qt::NoModifier);
    Button("btnRemove")->click();
    EXPECT_FALSE(bauerJoined());
    EXPECT_EQ(ParticipantRows(sectionA), 1);
    ExpectConsistent(sectionA);
}

// A driver placed in a group stays: the button, a drop on the grid and
// remove all leave it.
TEST_F(ParticipantsDialogTest, ParticipantPlacedInAGroupCannotBeRemoved)
{
    Open();
    TQOR_UserAdds *adler = Registration(persons[0], sectionA);
    // Placed in a group: image 20; the others image 3.
    EXPECT_EQ(Node(QStringLiteral("Adler"))->data(0, RaceTreeRoles::NodeImageRole).toInt(), 20);
    EXPECT_EQ(Node(QStringLiteral("Bauer"))->data(0, RaceTreeRoles::NodeImageRole).toInt(), 3);
    ClickNode(QStringLiteral("Adler"));
    EXPECT_FALSE(Button("btnRemove")->isEnabled());
    EXPECT_FALSE(flow->RemoveSelected());

    // Dragged back onto the grid: refused, also as a real drop event.
    const TParticipantDrag drag = flow->TreeDrag();
    ASSERT_EQ(drag.items.size(), 1u);
    EXPECT_EQ(drag.items[0].registrationKey, adler->GetKey());
    EXPECT_FALSE(flow->CanDropOnGrid(drag));
    EXPECT_FALSE(flow->DropOnGrid(drag));
    // The same drag again, now packed as mime data and sent as an event. This passes through the
    // grid's own drop handling, which the direct calls above leave out.
    const std::unique_ptr<QMimeData> mime = ParticipantDragToMime(drag);
    EXPECT_FALSE(DragAndDrop(Grid(), mime.get()));
    EXPECT_TRUE(Section(sectionA).GetParticipantManager().Contains(adler));

    // Remove all asks, then takes Bauer only.
    boxes.Next = {mrOk};
    // The return value is the number of participants removed. Bauer is the one who could go, so it
    // is 1 although the section had two.
    EXPECT_EQ(flow->RemoveAll(), 1);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, flow->Form()->GetText(TextId(2219)));
    EXPECT_EQ(ParticipantRows(sectionA), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM participant WHERE pilot_id = %1").arg(adler->GetKey())), 1);
    EXPECT_NE(Node(QStringLiteral("Adler")), nullptr);
    EXPECT_EQ(RowOf(QStringLiteral("Adler")), -1);
    EXPECT_NE(RowOf(QStringLiteral("Bauer")), -1);
    ExpectConsistent(sectionA);

    // Answered with the second button, remove all changes nothing.
    ASSERT_TRUE(flow->AddAll());
    boxes.Next = {mrCancel};
    Button("btnRemoveAll")->click();
    EXPECT_EQ(ParticipantRows(sectionA), 5);
}

// A participant not in a group dragged from the tree onto the grid leaves
// the section; a candidate dropped on the tree joins it (real drop events).
TEST_F(ParticipantsDialogTest, DropsMoveDriversBothWays)
{
    Open();
    ClickNode(QStringLiteral("Bauer"));
    std::unique_ptr<QMimeData> mime = ParticipantDragToMime(flow->TreeDrag());
    // The same mime data is used for both drops. That the tree refuses it and the grid accepts it
    // shows that the source carried in the drag decides.
    EXPECT_FALSE(DragAndDrop(Tree(), mime.get())) << "the tree takes nothing from itself";
    EXPECT_EQ(ParticipantRows(sectionA), 2);
    EXPECT_TRUE(DragAndDrop(Grid(), mime.get()));
    EXPECT_EQ(ParticipantRows(sectionA), 1);
    EXPECT_NE(RowOf(QStringLiteral("Bauer")), -1);

    // Two candidates dragged from the grid at once.
    Grid()->selectionModel()->select(Grid()->model()->index(RowOf(QStringLiteral("Claasen")), 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Grid()->selectionModel()->select(Grid()->model()->index(RowOf(QStringLiteral("Ebert")), 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // mimeData returns a new object that belongs to the caller, so the pointer takes it over. The
    // selection has an index for every cell of the two rows, yet the drag must hold two items, one
    // for each row.
    mime.reset(Grid()->model()->mimeData(Grid()->selectionModel()->selectedIndexes()));
    ASSERT_NE(mime, nullptr);
    TParticipantDrag drag;
    ASSERT_TRUE(ParticipantDragFromMime(mime.get(), drag));
    EXPECT_EQ(drag.source, TParticipantDrag::FromGrid);
    EXPECT_EQ(drag.items.size(), 2u);
    EXPECT_FALSE(flow->CanDropOnGrid(drag)) << "the grid takes nothing from itself";
    EXPECT_FALSE(DragAndDrop(Grid(), mime.get()));
    EXPECT_TRUE(DragAndDrop(Tree(), mime.get()));
    EXPECT_EQ(ParticipantRows(sectionA), 3);
    EXPECT_NE(Node(QStringLiteral("Claasen")), nullptr);
    EXPECT_NE(Node(QStringLiteral("Ebert")), nullptr);
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Bauer"), QStringLiteral("Dietz")}));
    ExpectConsistent(sectionA);

    // Data of another kind, or damaged, is no drag.
    QMimeData text;
    text.setText(QStringLiteral("Bauer"));
    EXPECT_FALSE(ParticipantDragFromMime(&text, drag));
    QMimeData damaged;
    // The type is the right one here, so the refusal has to come from reading the content.
    damaged.setData(QString::fromLatin1(ParticipantDragMimeType), QByteArray::fromHex("0100ffffff00000001"));
    EXPECT_FALSE(ParticipantDragFromMime(&damaged, drag));
}

TEST_F(ParticipantsDialogTest, RemovingACombinedRegistrationMovesItsPartnerIntoTheCombiningSection)
{
    Open();
    TQOR_UserAdds *first = Registration(graf, sectionM1);
    TQOR_UserAdds *partner = Registration(graf, sectionM2);
    TRace_ParticipantManager &combined = Section(sectionC).GetParticipantManager();
    // The starting point set by the stored flags: C holds Graf's registration in M1 but not the
    // one in M2. The checks after the removal are the exact reverse.
    ASSERT_TRUE(combined.Contains(first));
    ASSERT_FALSE(combined.Contains(partner));

    Choose(sectionM1);
    ClickNode(QStringLiteral("Graf"));
    ASSERT_TRUE(Button("btnRemove")->isEnabled());
    Button("btnRemove")->click();

    EXPECT_FALSE(combined.Contains(first));
    EXPECT_TRUE(combined.Contains(partner));
    EXPECT_TRUE(partner->GetCombinationFlag());
    // The row of M2 was stored with the flag off, so a 1 here shows that the change of partner was
    // written and not just made in memory.
    EXPECT_EQ(Count(QStringLiteral("SELECT combi_item FROM participant WHERE pilot_id = %1").arg(grafM2)), 1);
    EXPECT_EQ(ParticipantRows(sectionM1), 0);
    EXPECT_EQ(PilotRows(grafM1), 0);
    EXPECT_EQ(RootCaption(), QStringLiteral("[0] Kombi Nitro"));
    // Graf is registered for M1 without the switch for further drivers, so he returns as an
    // ordinary candidate.
    EXPECT_NE(RowOf(QStringLiteral("Graf")), -1);
    EXPECT_TRUE(Heard(DialogIds::Participants, 4, sectionM1));
    EXPECT_TRUE(Heard(DialogIds::Participants, 4, sectionC));
}

// ---- Pilot numbers ---------------------------------------------------------------------

TEST_F(ParticipantsDialogTest, NumberingAsksBeforeNumbersAreReplacedOrReset)
{
    Open();
    TQOR_UserAdds *adler = Registration(persons[0], sectionA);
    TQOR_UserAdds *bauer = Registration(persons[1], sectionA);
    // Changed in memory only. Numbering the two drivers gives 1 and 2, so 5 and 9 make it visible
    // whether a click renumbered them or left them alone.
    adler->SetPilotNr(5);
    bauer->SetPilotNr(9);
    const QString renumber = flow->Form()->GetText(TextId(12487));
    const QString reset = flow->Form()->GetText(TextId(12520));

    // Every participant numbered: the second button leaves the numbers.
    boxes.Next = {mrCancel};
    Button("btnCreatePilotNumber")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, renumber);
    EXPECT_EQ(adler->GetPilotNr(), 5u);
    EXPECT_EQ(bauer->GetPilotNr(), 9u);
    boxes.Next = {mrOk};
    Button("btnCreatePilotNumber")->click();
    EXPECT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(adler->GetPilotNr(), 1u);
    EXPECT_EQ(bauer->GetPilotNr(), 2u);
    EXPECT_EQ(Count(QStringLiteral("SELECT pilot_nr FROM user_adds WHERE key = %1").arg(bauer->GetKey())), 2);

    boxes.Next = {mrCancel};
    Button("btnResetPilotNumber")->click();
    ASSERT_EQ(boxes.Shown.size(), 3u);
    EXPECT_EQ(boxes.Shown[2].Text, reset);
    EXPECT_EQ(bauer->GetPilotNr(), 2u);
    boxes.Next = {mrOk};
    Button("btnResetPilotNumber")->click();
    EXPECT_EQ(adler->GetPilotNr(), 0u);
    EXPECT_EQ(bauer->GetPilotNr(), 0u);
    EXPECT_EQ(Count(QStringLiteral("SELECT pilot_nr FROM user_adds WHERE key = %1").arg(bauer->GetKey())), 0);
    EXPECT_FALSE(Button("btnResetPilotNumber")->isEnabled());
    // Graf still has his numbers 7 and 8, yet resetting across the sections is off as well,
    // because the participants of A have none.
    EXPECT_FALSE(Button("btnResetCrossPilotNr")->isEnabled());
    // Not every participant numbered: no question.
    Button("btnCreatePilotNumber")->click();
    // Four boxes came from the cancelled and the confirmed round of both actions. The count stays
    // at 4, so this click asked nothing.
    EXPECT_EQ(boxes.Shown.size(), 4u);
    EXPECT_EQ(bauer->GetPilotNr(), 2u);
    EXPECT_TRUE(Button("btnResetPilotNumber")->isEnabled());
}

TEST_F(ParticipantsDialogTest, NumberingAcrossSectionsAsksToo)
{
    Open();
    TQOR_UserAdds *graf1 = Registration(graf, sectionM1);
    // The question depends on this state, so it is checked before the first click. If a
    // participant had no number, the missing box would be misleading.
    ASSERT_TRUE(raceManager->GetSectionManager().AllPilotNumbersAssigned());
    boxes.Next = {mrCancel};
    Button("btnCreateCrossPilotNr")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, flow->Form()->GetText(TextId(12487)));
    EXPECT_EQ(graf1->GetPilotNr(), 7u);
    boxes.Next = {mrOk};
    Button("btnCreateCrossPilotNr")->click();
    // The test fixes no particular number, just that the old 7 was replaced. Which number Graf
    // gets depends on the order of the sections and drivers.
    EXPECT_NE(graf1->GetPilotNr(), 7u);
    EXPECT_TRUE(Button("btnResetCrossPilotNr")->isEnabled());

    boxes.Next = {mrCancel};
    Button("btnResetCrossPilotNr")->click();
    ASSERT_EQ(boxes.Shown.size(), 3u);
    EXPECT_EQ(boxes.Shown[2].Text, flow->Form()->GetText(TextId(12520)));
    EXPECT_NE(graf1->GetPilotNr(), 0u);
    boxes.Next = {mrOk};
    Button("btnResetCrossPilotNr")->click();
    EXPECT_EQ(graf1->GetPilotNr(), 0u);
    // Limited to registrations that take part. Claasen, Dietz and Ebert are merely registered and
    // may keep their stored numbers 3, 4 and 5.
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM user_adds WHERE pilot_nr <> 0 AND key IN "
                                   "(SELECT pilot_id FROM participant)")),
              0);
    EXPECT_FALSE(Button("btnResetPilotNumber")->isEnabled());
    EXPECT_FALSE(Button("btnResetCrossPilotNr")->isEnabled());
}

// Numbers that cannot all be stored: none is, in memory neither.
TEST_F(ParticipantsDialogTest, NumbersThatCannotBeStoredStayAsTheyWere)
{
    Open();
    TQOR_UserAdds *adler = Registration(persons[0], sectionA);
    TQOR_UserAdds *bauer = Registration(persons[1], sectionA);
    // With one number missing the dialog asks nothing, so the one box expected below must be the
    // error.
    bauer->SetPilotNr(0);
    // The pilot numbers are in user_adds of the main database, which FailWrites does not reach
    // because it works on the event tables. The condition lets the other drivers' updates pass, so
    // the failure hits the middle of the job.
    engine->GetDatabase().Exec(QStringLiteral("CREATE TEMP TRIGGER fail_numbers BEFORE UPDATE ON main.user_adds "
                                              "WHEN NEW.key = %1 BEGIN SELECT RAISE(ABORT, 'disk full'); END;")
                                   .arg(bauer->GetKey()));
    ASSERT_EQ(adler->GetPilotNr(), 1u);
    // Memory now holds 6 while the database holds 1. New numbering would give Adler 1, so a 6
    // after the failure proves that the value in memory was put back.
    adler->SetPilotNr(6);
    boxes.Next = {mrOk};
    Button("btnCreatePilotNumber")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, QStringLiteral("Error"));
    EXPECT_EQ(adler->GetPilotNr(), 6u);
    EXPECT_EQ(bauer->GetPilotNr(), 0u);
    EXPECT_EQ(Count(QStringLiteral("SELECT pilot_nr FROM user_adds WHERE key = %1").arg(adler->GetKey())), 1);
    EXPECT_FALSE(Button("btnResetPilotNumber")->isEnabled());

    // Resetting every section: the same.
    boxes.Next = {mrOk, mrOk};
    // Bauer's missing number has switched this button off, and a disabled button ignores click. It
    // is enabled by hand to reach the failing write.
    Button("btnResetCrossPilotNr")->setEnabled(true);
    Button("btnResetCrossPilotNr")->click();
    ASSERT_EQ(boxes.Shown.size(), 3u);
    EXPECT_EQ(boxes.Shown[2].Caption, QStringLiteral("Error"));
    EXPECT_EQ(adler->GetPilotNr(), 6u);
    EXPECT_EQ(Registration(graf, sectionM1)->GetPilotNr(), 7u);
    EXPECT_EQ(Count(QStringLiteral("SELECT pilot_nr FROM user_adds WHERE key = %1").arg(grafM1)), 7);
}

// ---- Layout, bus ------------------------------------------------------------------------

TEST_F(ParticipantsDialogTest, DamagedLayoutFileGivesTheDefaultLayout)
{
    const QString file = Root() + QStringLiteral("Config/GridRegistration/RaceManagerParticipant.ini");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    // The first content contains zero bytes, so its length of 6 is given explicitly; otherwise the
    // text would end at the first of them. The second is a readable file with impossible values:
    // two columns at the same position, a negative width and a sort column of 77 among 11 columns.
    for (const QByteArray &damage :
         {QByteArray("\xff\xfe[\x00g\x00", 6), QByteArray("[cxCandidateTable]\r\nColumnCount=11\r\nColumn0Position=9\r\n"
                                                          "Column4Position=9\r\nColumn4Width=-5\r\nSortColumn=77\r\n")}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(damage);
        out.close();
        Open();
        QHeaderView *header = Grid()->horizontalHeader();
        EXPECT_EQ(header->visualIndex(TCol::ColNumber), 0);
        EXPECT_EQ(header->visualIndex(TCol::ColState), 1);
        EXPECT_EQ(header->visualIndex(TCol::ColStateMark), 2);
        EXPECT_TRUE(Grid()->isColumnHidden(TCol::ColState));
        EXPECT_FALSE(Grid()->isColumnHidden(TCol::ColName));
        // A column with no width would be as good as hidden although isColumnHidden says
        // otherwise, so the width is checked separately.
        EXPECT_GT(Grid()->columnWidth(TCol::ColName), 0);
        EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Claasen"), QStringLiteral("Dietz"), QStringLiteral("Ebert")}));
        flow.reset();
    }

    // A layout kept on closing comes back.
    Open();
    Grid()->setColumnHidden(TCol::ColClub, true);
    // Closing the form is the step that stores the layout. flow is reset afterwards so that the
    // next Open has to read it from the file.
    flow->Form()->CloseForm();
    flow.reset();
    Open();
    EXPECT_TRUE(Grid()->isColumnHidden(TCol::ColClub));
    EXPECT_EQ(Grid()->horizontalHeader()->visualIndex(TCol::ColStateMark), 2);
}

TEST_F(ParticipantsDialogTest, HearsTheOtherDialogsAndIgnoresItself)
{
    Open();
    // A registration stored for the section elsewhere appears with (12, 1).
    TQOR_User *fuchsPerson = masterData->FindUserObject(fuchs);
    auto registration = std::make_unique<TQOR_UserAdds>(*engine);
    registration->SetUserId(fuchs);
    registration->SetSectionId(sectionA);
    // Stored first and then handed to the person, who takes ownership. The pointer registration is
    // empty after the move and must not be used again.
    ASSERT_NE(registration->Insert(), 0u);
    fuchsPerson->AddPilot(std::move(registration));
    // Called directly with the dialog's own id as the sender. If it did not ignore itself, Fuchs
    // would appear here already, since his registration is in place.
    flow->OnBusEvent(DialogIds::Participants, 4, int32_t(sectionA));
    EXPECT_EQ(RowOf(QStringLiteral("Fuchs")), -1);
    // The right kind of message for a section that is not shown. Only the broadcast for A below
    // may refresh the grid.
    bus->Broadcast(DialogIds::UserAdministration, 1, int32_t(sectionM1));
    EXPECT_EQ(RowOf(QStringLiteral("Fuchs")), -1);
    bus->Broadcast(DialogIds::UserAdministration, 1, int32_t(sectionA));
    EXPECT_NE(RowOf(QStringLiteral("Fuchs")), -1);

    // (63, 3) and (14, 3) fill the section box again; the section stays.
    Choose(sectionM2);
    bus->Broadcast(DialogIds::Sections, 3, 0);
    // Three and not six: the box is emptied before it is filled again. The current section is
    // checked as well, because clearing a box changes its selection.
    EXPECT_EQ(Control<QComboBox>("cbSectionSelection")->count(), 3);
    EXPECT_EQ(flow->CurrentSection(), &Section(sectionM2));
    bus->Broadcast(DialogIds::SectionAdministration, 3, 0);
    EXPECT_EQ(Control<QComboBox>("cbSectionSelection")->count(), 3);

    // Closing posts the close message with dialog id 5.
    flow->Form()->CloseForm();
    // The message is posted and not sent, and no event loop runs here, so it has to be delivered
    // by hand before the receiver can be checked.
    QCoreApplication::sendPostedEvents(&receiver);
    ASSERT_FALSE(receiver.Messages.isEmpty());
    EXPECT_EQ(receiver.Messages.back(), qMakePair(int(MainWindowMessage::DialogClosed), int64_t(5)));
}

// ---- Failures -----------------------------------------------------------------------------

// A write that fails halfway through add all stores nothing: no
// participant row, no pilot row, no registration made here; memory, tree
// and grid are as before, and the reason is shown. Once the writes go
// through again, the same button adds everything.
TEST_F(ParticipantsDialogTest, FailingAddAllLeavesNothingAndTheDialogAsItWas)
{
    Open();
    Control<QAction>("actVirtualUser")->trigger();
    // Counted after the switch went on, when the registrations made for Fuchs and Graf exist in
    // memory without rows. The same counts after the failure show that nothing was left behind in
    // either table.
    const int pilotRows = Count(QStringLiteral("SELECT count(*) FROM pilot"));
    const int registrationRows = Count(QStringLiteral("SELECT count(*) FROM user_adds"));
    // The fourth candidate's pilot rows cannot be written.
    TQOR_UserAdds *fuchsMade = flow->CandidateGrid()->CandidateAt(RowOf(QStringLiteral("Fuchs")));
    ASSERT_NE(fuchsMade, nullptr);
    // The temporary byte array lives until the call has returned, and FailWrites copies the text
    // into its statement, so handing over constData is valid.
    FailWrites("pilot", "INSERT",
               QStringLiteral("NEW.pilot_id IN (SELECT key FROM main.user_adds WHERE user_id = %1)")
                   .arg(persons[4])
                   .toLatin1()
                   .constData());
    boxes.Next = {mrOk};
    // The hourglass is gone by the time the reason shows.
    bool busyWhileShown = true;
    boxes.WhileOpen = [&](const TMessageBoxAnswers::TShown &) {
        busyWhileShown = QGuiApplication::overrideCursor() != nullptr;
    };
    Button("btnAddAll")->click();

    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, QStringLiteral("Error"));
    EXPECT_FALSE(busyWhileShown);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ParticipantRows(sectionA), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM pilot")), pilotRows);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM user_adds")), registrationRows);
    EXPECT_EQ(Section(sectionA).GetParticipantManager().GetCount(), 2);
    EXPECT_EQ(RootCaption(), QStringLiteral("[2] Elektro"));
    // Three registered candidates and the two further drivers, the same five as before the click.
    EXPECT_EQ(GridNames().size(), 5);
    for (const QString &name : {QStringLiteral("Claasen"), QStringLiteral("Dietz"), QStringLiteral("Ebert")}) {
        TQOR_UserAdds *registration = flow->CandidateGrid()->CandidateAt(RowOf(name));
        EXPECT_FALSE(registration->GetInUse()) << name.toStdString();
        EXPECT_EQ(registration->GetParticipant(), nullptr) << name.toStdString();
    }
    TQOR_UserAdds *fuchsAgain = flow->CandidateGrid()->CandidateAt(RowOf(QStringLiteral("Fuchs")));
    // The insert was rolled back, so the key must return to 0 too. With the old key kept, the next
    // attempt would take the registration for stored and write rows that refer to nothing.
    EXPECT_EQ(fuchsAgain->GetKey(), 0u);
    EXPECT_EQ(masterData->FindUserObject(fuchs)->GetPilotCount(), 1);
    // Other dialogs react to these messages, so a change that was undone must not be announced.
    EXPECT_TRUE(recorder.heard.empty());
    ExpectConsistent(sectionA);

    AllowWrites("pilot");
    EXPECT_TRUE(flow->AddAll());
    // The two participants from the start and the five candidates, Fuchs and Graf now with stored
    // registrations.
    EXPECT_EQ(ParticipantRows(sectionA), 7);
    EXPECT_EQ(RootCaption(), QStringLiteral("[7] Elektro"));
    EXPECT_TRUE(GridNames().isEmpty());
    ExpectConsistent(sectionA);
}

// Remove all whose last delete fails keeps every participant with its rows.
TEST_F(ParticipantsDialogTest, FailingRemoveAllKeepsEveryParticipant)
{
    Open();
    ASSERT_TRUE(flow->AddAll());
    ASSERT_EQ(ParticipantRows(sectionA), 5);
    const int pilotRows = Count(QStringLiteral("SELECT count(*) FROM pilot"));
    // A delete offers the trigger the old row, hence OLD and not NEW. The condition matches Bauer
    // alone, so the deletes for the others can go through before or after his.
    FailWrites("participant", "DELETE",
               QStringLiteral("OLD.pilot_id = %1").arg(registrations[1]).toLatin1().constData());
    // The first answer agrees to the question of remove all, the second closes the error.
    boxes.Next = {mrOk, mrOk};
    Button("btnRemoveAll")->click();
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[1].Caption, QStringLiteral("Error"));
    EXPECT_EQ(ParticipantRows(sectionA), 5);
    // The pilot rows are compared over the whole table, so rows lost for any driver would show,
    // not just Bauer's.
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM pilot")), pilotRows);
    EXPECT_EQ(RootCaption(), QStringLiteral("[5] Elektro"));
    EXPECT_TRUE(GridNames().isEmpty());
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Registration(persons[size_t(i)], sectionA)->GetInUse()) << i;
    ExpectConsistent(sectionA);
}

// The same on a disk that is really full.
TEST_F(ParticipantsDialogTest, FullDiskDuringAddAllLeavesNoParticipantRow)
{
    TearDownProgram();
    // The folder has to be read while the engine still exists. The engine is then closed before
    // the mount, so that no open file stays behind on the old disk.
    const QString databases = engine->GetDatabaseFolder();
    engine.reset();
    TSmallDisk disk;
    const QString why = disk.Mount(databases, 4096);
    // Mount returns the reason when it cannot provide the disk, and the test is then skipped.
    // TearDown copes with that, as flow and engine are already empty.
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    engine = std::make_unique<TNexus_ServerEngine>(dir.path());
    engine->Open(true);
    // StoreData is not run again: the event is loaded by the same key, from the same databases on
    // the small disk.
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Open();
    Control<QAction>("actVirtualUser")->trigger();
    // Nothing is left in the write-ahead logs to write into.
    engine->GetDatabase().Exec(QStringLiteral("PRAGMA main.wal_checkpoint(TRUNCATE)"));
    // The main database and the attached event database each have their own log. Adding writes to
    // both, registrations to the one and participants and pilot rows to the other, so both logs
    // are cut before the disk is filled.
    engine->GetDatabase().Exec(QStringLiteral("PRAGMA event.wal_checkpoint(TRUNCATE)"));
    ASSERT_TRUE(disk.Fill());
    boxes.Next = {mrOk};
    Button("btnAddAll")->click();

    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, QStringLiteral("Error"));
    EXPECT_EQ(ParticipantRows(sectionA), 2);
    EXPECT_EQ(Section(sectionA).GetParticipantManager().GetCount(), 2);
    EXPECT_EQ(RootCaption(), QStringLiteral("[2] Elektro"));
    EXPECT_EQ(GridNames().size(), 5);
    ExpectConsistent(sectionA);

    ASSERT_TRUE(disk.MakeRoom());
    // The same dialog goes on without being opened again, which shows that the failure left it in
    // a state that can be used.
    EXPECT_TRUE(flow->AddAll());
    EXPECT_EQ(ParticipantRows(sectionA), 7);
    ExpectConsistent(sectionA);
    // The disk is a local object and goes when the test body ends, before TearDown runs. The
    // program and the engine must therefore let go of their files here.
    TearDownProgram();
    engine.reset();
}

} // namespace
