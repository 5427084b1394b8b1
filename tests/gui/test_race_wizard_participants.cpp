// The participants page of the new-event wizard, driven headless by its
// controls' names over a real database: the sections of the new event in
// the section box, the candidates with their states and colours, further
// drivers of the master data (their registrations stored only when they are
// added, announced once), removing a participant placed in groups or
// counted for a combining section, add all over the filtered rows, drag and
// drop, the bus, a registration that cannot be stored, and what stays
// stored when the wizard is cancelled.

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "GridClicks.h"
#include "KeyPresses.h"
#include "LoadedEventFixture.h"
#include "ParticipantPickerDriver.h"

#include "core/GridLayout.h"
#include "core/ListPage.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/RaceWizardParticipants.h"
#include "model/Group.h"
#include "model/MasterData.h"
#include "model/RaceTypes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "platform/EventBus.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace {

using TCol = TParticipantCandidateGrid::TColumn;

// The wizard's form as far as the page needs it: a form with an empty page.
class TPageHostDlg : public TGUI_BaseFormDlg {
public:
    explicit TPageHostDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env)
    {
        setObjectName(QStringLiteral("TPageHostDlg"));
        page = new QWidget(this);
        page->setObjectName(QStringLiteral("cxTabSheet3"));
        new QVBoxLayout(page);
        (new QVBoxLayout(this))->addWidget(page);
        resize(1000, 600);
        FormCreate();
    }
    QWidget *page;
};

class RaceWizardParticipantsTest : public TEnglishFormsFixture,
                                   protected TLoadedEventProgram,
                                   protected TParticipantPickerDriver {
protected:
    void SetUp() override
    {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        StoreData();
        StartProgram(*engine, Root());
        Listen(&recorder);
        env.Engine = engine.get();
        env.MasterData = masterData.get();
        env.EventBus = bus.get();
        // The sections of the new event, as the sections page enters them.
        Enter(sectionA, 0, SectionKind::kOrdinary, 10);
        Enter(sectionB, 0, SectionKind::kOrdinary, 20);
        Enter(sectionC, 0, SectionKind::kOrdinary, 30);
        Enter(sectionM1, sectionC, SectionKind::kLinked3, 40);
        Enter(sectionM2, sectionC, SectionKind::kLinked3, 50);
    }
    void TearDown() override
    {
        page.reset();
        form.reset();
        StopProgram();
        engine.reset();
    }

    uint32_t StorePerson(const QString &last)
    {
        return EventRows::Person(*engine, last, QStringLiteral("Toni"), true, QStringLiteral("DE"));
    }
    uint32_t StoreRegistration(uint32_t person, uint32_t section)
    {
        return StoredEventDetail::Insert<TQOR_UserAdds>(*engine, [&](TQOR_UserAdds &r) {
            r.SetUserId(person);
            r.SetSectionId(section);
        });
    }

    // Sections A and B (standard rule), the combining section C with its
    // members M1 and M2. Adler, Bauer, Claasen and Ebert are registered for
    // A, Dietz for B only; Fuchs has no registration; Graf drives M1 and M2.
    void StoreData()
    {
        const uint32_t standard = EventRows::Rule(*engine, {.name = QStringLiteral("Standard"),
                                                            .type = RuleType::kStandard});
        sectionA = EventRows::Section(*engine, QStringLiteral("Elektro"), QStringLiteral("EL"), standard);
        sectionB = EventRows::Section(*engine, QStringLiteral("Nitro"), QStringLiteral("NI"), standard);
        sectionM1 = EventRows::Section(*engine, QStringLiteral("Kombi Nitro"), QStringLiteral("KN"), standard);
        sectionM2 = EventRows::Section(*engine, QStringLiteral("Kombi Strom"), QStringLiteral("KS"), standard);
        const uint32_t combination =
            EventRows::Rule(*engine, {.name = QStringLiteral("Kombination"), .type = RuleType::kCombination,
                                      .combined = {sectionM1, sectionM2}});
        sectionC = EventRows::Section(*engine, QStringLiteral("Kombi"), QStringLiteral("KO"), combination);

        adler = StorePerson(QStringLiteral("Adler"));
        bauer = StorePerson(QStringLiteral("Bauer"));
        claasen = StorePerson(QStringLiteral("Claasen"));
        dietz = StorePerson(QStringLiteral("Dietz"));
        ebert = StorePerson(QStringLiteral("Ebert"));
        fuchs = StorePerson(QStringLiteral("Fuchs"));
        graf = StorePerson(QStringLiteral("Graf"));
        for (uint32_t person : {adler, bauer, claasen, ebert})
            StoreRegistration(person, sectionA);
        StoreRegistration(dietz, sectionB);
        StoreRegistration(graf, sectionM1);
        StoreRegistration(graf, sectionM2);
    }

    void Enter(uint32_t key, uint32_t parent, int16_t kind, uint32_t sortIndex)
    {
        TQOR_Section *section = masterData->Sections().FindByKey(key);
        ASSERT_NE(section, nullptr);
        TQOR_SectionData &data = section->GetSectionData();
        data.Clear();
        section->SetEvent(0);
        data.SetSortIndex(sortIndex);
        data.SetParentId(parent);
        data.SetAuxiliary(kind);
        raceManager->GetSectionManager().AddSection(section);
    }

    // The page on the form, entered.
    void Open()
    {
        shared.Env = env;
        shared.Context.RaceManager = raceManager.get();
        shared.Context.MasterData = masterData.get();
        shared.Context.RaceConfig = config.get();
        form = std::make_unique<TPageHostDlg>(env);
        shared.Form = form.get();
        shared.ShowParticipantLimit = [this](const TQOR_Section *section) { limitsShown.push_back(section); };
        page = std::make_unique<TRaceWizardParticipantsPage>(shared, form->page);
        form->show();
        page->FillParticipantsPage();
        recorder.heard.clear();
    }

    // ---- Looking at the page
    template <class T = QWidget>
    T *Control(const char *name)
    {
        return ControlOf<T>(*form, name);
    }
    QPushButton *Button(const char *name) { return Control<QPushButton>(name); }
    QTableView *Grid() override { return Control<QTableView>("cxUserTable"); }
    QTreeWidget *Tree() override { return Control<QTreeWidget>("tvParticipantTree"); }
    TQOR_Section &Section(uint32_t key) { return *raceManager->GetSectionManager().FindByKey(key); }
    TRace_ParticipantManager &Participants(uint32_t key) { return Section(key).GetParticipantManager(); }
    TQOR_UserAdds *Registration(uint32_t person, uint32_t section)
    {
        return masterData->FindUserObject(person)->FindPilotOfSection(section);
    }
    void Choose(uint32_t sectionKey)
    {
        ChooseInBox(Control<QComboBox>("cbSectionSelection1"), sectionKey);
        ASSERT_EQ(page->CurrentSection(), &Section(sectionKey));
    }
    void Filter(const QString &text) { Control<QLineEdit>("edtUser")->setText(text); }

    // ---- Looking at the database
    int Count(const QString &sql)
    {
        TQueryGuard query(*engine);
        query->SetSQL(sql);
        query->Open();
        return query->Eof() ? -1 : int(query->FieldInt(0));
    }
    int StoredRegistrations(uint32_t person, uint32_t section)
    {
        return Count(QStringLiteral("SELECT count(*) FROM user_adds WHERE user_id = %1 AND section_id = %2")
                         .arg(person)
                         .arg(section));
    }
    int EventRowsStored()
    {
        return Count(QStringLiteral("SELECT (SELECT count(*) FROM participant) + (SELECT count(*) FROM pilot)"
                                    " + (SELECT count(*) FROM groups) + (SELECT count(*) FROM linkup)"));
    }
    int Heard(int sender, int kind, uint32_t object) const
    {
        int times = 0;
        for (const auto &message : recorder.heard) {
            if (message == std::make_tuple(int32_t(sender), uint8_t(kind), int32_t(object)))
                ++times;
        }
        return times;
    }
    // Every insert into the registrations fails while the condition holds.
    void FailRegistrationInserts(const QString &when = QStringLiteral("1"))
    {
        engine->GetDatabase().Exec(QStringLiteral("CREATE TEMP TRIGGER \"fail_user_adds\" BEFORE INSERT ON "
                                                  "main.\"user_adds\" WHEN %1 "
                                                  "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")
                                       .arg(when));
    }

    TRecordedBus recorder;
    TMessageBoxAnswers boxes;
    std::unique_ptr<TNexus_ServerEngine> engine;
    TRaceWizardShared shared;
    std::unique_ptr<TPageHostDlg> form;
    std::unique_ptr<TRaceWizardParticipantsPage> page;
    std::vector<const TQOR_Section *> limitsShown;

    uint32_t sectionA = 0, sectionB = 0, sectionC = 0, sectionM1 = 0, sectionM2 = 0;
    uint32_t adler = 0, bauer = 0, claasen = 0, dietz = 0, ebert = 0, fuchs = 0, graf = 0;
};

// ---- Entering the page -----------------------------------------------------------------

TEST_F(RaceWizardParticipantsTest, OpensOnTheFirstSectionWithParticipantsNeverAmongTheCandidates)
{
    // Adler joined section A before (the page was left and entered again).
    ASSERT_TRUE(AddParticipantToSection(Section(sectionA), Registration(adler, sectionA)));
    Open();

    // The combining section takes no participants of its own: its members do.
    auto *box = Control<QComboBox>("cbSectionSelection1");
    QList<uint32_t> listed;
    for (int i = 0; i < box->count(); ++i)
        listed << box->itemData(i).toUInt();
    EXPECT_EQ(listed, QList<uint32_t>({sectionA, sectionB, sectionM1, sectionM2}));
    ASSERT_EQ(page->CurrentSection(), &Section(sectionA));
    ASSERT_FALSE(limitsShown.empty());
    EXPECT_EQ(limitsShown.back(), &Section(sectionA));

    EXPECT_EQ(RootCaption(), QStringLiteral("[1] Elektro"));
    EXPECT_NE(Node(QStringLiteral("Adler")), nullptr);
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Bauer"), QStringLiteral("Claasen"), QStringLiteral("Ebert")}));
    for (const TQOR_UserAdds *candidate : page->Candidates())
        EXPECT_NE(candidate, Registration(adler, sectionA));
    EXPECT_FALSE(Button("btnAddPilot")->isEnabled());
    EXPECT_FALSE(Button("btnRemovePilot")->isEnabled());
    EXPECT_TRUE(Button("btnAddPilots")->isEnabled());
    EXPECT_TRUE(Button("btnActivatePilot")->isEnabled());
    EXPECT_EQ(Button("btnAddPilot")->text(), QStringLiteral("Add"));

    // The wizard's columns: running number, state (hidden), its mark, then
    // licence, name, the registration's section, club, association, country.
    QHeaderView *header = Grid()->horizontalHeader();
    EXPECT_EQ(Grid()->model()->columnCount(), TParticipantCandidateGrid::WizardColumnCount);
    EXPECT_EQ(header->visualIndex(TCol::ColNumber), 0);
    EXPECT_EQ(header->visualIndex(TCol::ColState), 1);
    EXPECT_EQ(header->visualIndex(TCol::ColStateMark), 2);
    EXPECT_FALSE(Grid()->isColumnHidden(TCol::ColNumber));
    EXPECT_TRUE(Grid()->isColumnHidden(TCol::ColState));
    EXPECT_EQ(Cell(1, TCol::ColNumber).toString(), QStringLiteral("2"));
    EXPECT_EQ(Cell(0, TParticipantCandidateGrid::ColSection).toString(),
              masterData->GetSectionDisplayName(sectionA));
    EXPECT_EQ(Cell(0, TCol::ColCountry).toString(), QStringLiteral("DE"));
    EXPECT_EQ(Cell(0, TCol::ColState).toString(), QStringLiteral("0"));
    EXPECT_EQ(Cell(0, TCol::ColStateMark, Qt::BackgroundRole).value<QColor>(), QColor(0x00, 0xFF, 0x00));
    EXPECT_EQ(Cell(0, TCol::ColStateMark).toString(), QString());

    // Another section: its tree, its candidates and its limit.
    Choose(sectionB);
    EXPECT_EQ(RootCaption(), QStringLiteral("[0] Nitro"));
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Dietz")}));
    EXPECT_EQ(limitsShown.back(), &Section(sectionB));
}

TEST_F(RaceWizardParticipantsTest, StatesOfRegistrations)
{
    Open();
    TQOR_UserAdds *bauerA = Registration(bauer, sectionA);
    EXPECT_EQ(page->GetRegistrationState(*bauerA), CandidateState::kAddable);
    ASSERT_TRUE(page->AddCandidate(bauerA, true));
    EXPECT_EQ(page->GetRegistrationState(*bauerA), CandidateState::kParticipant);
    // A participant cannot join a second time.
    EXPECT_FALSE(page->AddCandidate(bauerA, true));
    EXPECT_EQ(Participants(sectionA).GetCount(), 1);
    TQOR_UserAdds unsaved(*engine);
    EXPECT_EQ(page->GetRegistrationState(unsaved), CandidateState::kUnsaved);
}

// ---- Adding -----------------------------------------------------------------------------

TEST_F(RaceWizardParticipantsTest, AddingByButtonKeepsEverythingInMemory)
{
    Open();
    SelectRow(QStringLiteral("Claasen"));
    ASSERT_TRUE(Button("btnAddPilot")->isEnabled());
    EXPECT_FALSE(Button("btnRemovePilot")->isEnabled());
    Button("btnAddPilot")->click();

    EXPECT_TRUE(Participants(sectionA).Contains(Registration(claasen, sectionA)));
    EXPECT_EQ(RootCaption(), QStringLiteral("[1] Elektro"));
    EXPECT_NE(Node(QStringLiteral("Claasen")), nullptr);
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Adler"), QStringLiteral("Bauer"), QStringLiteral("Ebert")}));
    EXPECT_FALSE(Button("btnAddPilot")->isEnabled());
    // Nothing of the new event is stored, nothing announced: the
    // registration was stored already.
    EXPECT_EQ(EventRowsStored(), 0);
    EXPECT_TRUE(recorder.heard.empty());

    // Enter on a row adds it as well.
    SelectRow(QStringLiteral("Ebert"));
    emit page->CandidateGrid()->CandidateActivated(page->CandidateGrid()->CurrentCandidate());
    EXPECT_TRUE(Participants(sectionA).Contains(Registration(ebert, sectionA)));
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Adler"), QStringLiteral("Bauer")}));
    EXPECT_EQ(EventRowsStored(), 0);
}

// "< Add" and Enter take the highlighted candidates, every one of them,
// and never the current row instead: a Ctrl+click that takes a candidate
// out leaves the current row on it, unmarked. With none highlighted Add is
// off and Enter adds nobody. Checked by the keys of the section's
// participants.
TEST_F(RaceWizardParticipantsTest, AddAndEnterTakeEveryHighlightedCandidateAndNoOther)
{
    Open();
    ASSERT_EQ(GridNames(), QStringList({QStringLiteral("Adler"), QStringLiteral("Bauer"), QStringLiteral("Claasen"),
                                        QStringLiteral("Ebert")}));
    QPushButton *add = Button("btnAddPilot");
    const auto click = [&](const char *name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ClickRow(Grid(), RowOf(QString::fromLatin1(name)), TParticipantCandidateGrid::ColName, modifiers);
    };
    const auto key = [&](uint32_t person) { return Registration(person, sectionA)->GetKey(); };
    const auto joined = [&] {
        std::vector<uint32_t> keys;
        for (int i = 0; i < Participants(sectionA).GetCount(); ++i)
            keys.push_back(Participants(sectionA).GetParticipant(i)->GetKey());
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    const auto keysOf = [&](std::initializer_list<uint32_t> persons) {
        std::vector<uint32_t> keys;
        for (uint32_t person : persons)
            keys.push_back(key(person));
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    Grid()->setFocus();

    // The only highlighted candidate Ctrl+clicked out: nothing to add.
    click("Claasen");
    EXPECT_TRUE(add->isEnabled());
    click("Claasen", Qt::ControlModifier);
    ASSERT_EQ(Grid()->currentIndex().row(), RowOf(QStringLiteral("Claasen")));
    EXPECT_FALSE(add->isEnabled());
    PressKey(Grid(), Qt::Key_Return);
    EXPECT_FALSE(page->AddChosen());
    EXPECT_TRUE(joined().empty()) << "a candidate nobody highlighted joined";

    // Ctrl+click in and out again: Bauer alone is highlighted, the current
    // row stays on Claasen.
    click("Bauer");
    click("Claasen", Qt::ControlModifier);
    EXPECT_TRUE(add->isEnabled());
    click("Claasen", Qt::ControlModifier);
    ASSERT_EQ(Grid()->currentIndex().row(), RowOf(QStringLiteral("Claasen")));
    ASSERT_TRUE(add->isEnabled());
    add->click();
    EXPECT_EQ(joined(), keysOf({bauer}));

    // A Shift range: both join by the button, not only the last.
    click("Adler");
    click("Claasen", Qt::ShiftModifier);
    ASSERT_EQ(SelectedRowsOf(Grid()), (QList<int>{RowOf(QStringLiteral("Adler")), RowOf(QStringLiteral("Claasen"))}));
    add->click();
    EXPECT_EQ(joined(), keysOf({adler, bauer, claasen}));
    EXPECT_EQ(GridNames(), QStringList{QStringLiteral("Ebert")});

    // Everybody out again; a Shift range and Enter: every highlighted
    // candidate joins, not only the first.
    Button("btnRemovePilots")->click();
    ASSERT_TRUE(joined().empty());
    ASSERT_EQ(GridNames().size(), 4);
    click("Bauer");
    click("Ebert", Qt::ShiftModifier);
    PressKey(Grid(), Qt::Key_Return);
    EXPECT_EQ(joined(), keysOf({bauer, claasen, ebert}));
    EXPECT_EQ(GridNames(), QStringList{QStringLiteral("Adler")});
    EXPECT_EQ(EventRowsStored(), 0);
}

// With further drivers on, a person without registration for the section
// shows yellow; adding him stores the registration and announces the
// section once.
TEST_F(RaceWizardParticipantsTest, VirtualPilotIsStoredWhenAddedAndAnnouncedOnce)
{
    Open();
    EXPECT_FALSE(Control<QCheckBox>("cbVirtualPilot")->isChecked());
    EXPECT_EQ(RowOf(QStringLiteral("Fuchs")), -1);

    Control<QCheckBox>("cbVirtualPilot")->setChecked(true);
    EXPECT_TRUE(config->VirtualUser);
    // Written at once.
    QFile file(Root() + QStringLiteral("Config/Race/RaceConfig.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf16(reinterpret_cast<const char16_t *>(file.readAll().constData()));
    EXPECT_TRUE(written.contains(QStringLiteral("VirtualUser=1"))) << written.toStdString();

    for (const QString &name : {QStringLiteral("Dietz"), QStringLiteral("Fuchs"), QStringLiteral("Graf")}) {
        const int row = RowOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        EXPECT_EQ(Cell(row, TCol::ColState).toString(), QStringLiteral("2"));
        EXPECT_EQ(Cell(row, TCol::ColStateMark, Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0xFF, 0x00));
    }
    EXPECT_EQ(Cell(RowOf(QStringLiteral("Bauer")), TCol::ColState).toString(), QStringLiteral("0"));
    EXPECT_EQ(StoredRegistrations(fuchs, sectionA), 0);

    SelectRow(QStringLiteral("Fuchs"));
    ASSERT_TRUE(Button("btnAddPilot")->isEnabled());
    Button("btnAddPilot")->click();

    TQOR_UserAdds *fuchsA = Registration(fuchs, sectionA);
    ASSERT_NE(fuchsA, nullptr);
    EXPECT_NE(fuchsA->GetKey(), 0u);
    EXPECT_EQ(StoredRegistrations(fuchs, sectionA), 1);
    EXPECT_TRUE(Participants(sectionA).Contains(fuchsA));
    EXPECT_EQ(Heard(RaceWizardSenderId, 4, sectionA), 1);
    EXPECT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(RowOf(QStringLiteral("Fuchs")), -1);
    EXPECT_NE(Node(QStringLiteral("Fuchs")), nullptr);
    EXPECT_EQ(EventRowsStored(), 0);

    // Switched off again: the persons without registration go, their
    // registrations made here freed and taken from them.
    Control<QCheckBox>("cbVirtualPilot")->setChecked(false);
    EXPECT_FALSE(config->VirtualUser);
    EXPECT_EQ(RowOf(QStringLiteral("Dietz")), -1);
    EXPECT_EQ(Registration(dietz, sectionA), nullptr);
    EXPECT_EQ(Registration(fuchs, sectionA), fuchsA);
}

// Add all adds exactly what the filter shows, stores the registrations made
// here among them and announces the section once.
TEST_F(RaceWizardParticipantsTest, AddAllAddsExactlyTheFilteredRows)
{
    config->SetVirtualUser(true);
    Open();
    struct TCase {
        QString filter;
        QStringList added;
        QStringList left;
        int announced;
    };
    // "er" matches Adler, Bauer, Ebert (registered) and no one else; "ch"
    // Fuchs (no registration) only.
    const std::vector<TCase> cases = {
        {QStringLiteral("er"),
         {QStringLiteral("Adler"), QStringLiteral("Bauer"), QStringLiteral("Ebert")},
         {QStringLiteral("Claasen"), QStringLiteral("Dietz"), QStringLiteral("Fuchs"), QStringLiteral("Graf")},
         0},
        {QStringLiteral("CH"),
         {QStringLiteral("Fuchs")},
         {QStringLiteral("Claasen"), QStringLiteral("Dietz"), QStringLiteral("Graf")},
         1},
    };
    int participants = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        recorder.heard.clear();
        Filter(c.filter);
        EXPECT_EQ(GridNames(), c.added);
        Button("btnAddPilots")->click();
        participants += int(c.added.size());
        EXPECT_EQ(Participants(sectionA).GetCount(), participants);
        for (const QString &name : c.added)
            EXPECT_NE(Node(name), nullptr) << name.toStdString();
        EXPECT_TRUE(GridNames().isEmpty());
        Filter(QString());
        EXPECT_EQ(GridNames(), c.left);
        EXPECT_EQ(Heard(RaceWizardSenderId, 4, sectionA), c.announced);
        EXPECT_EQ(int(recorder.heard.size()), c.announced);
    }
    EXPECT_EQ(RootCaption(), QStringLiteral("[4] Elektro"));
    EXPECT_EQ(StoredRegistrations(fuchs, sectionA), 1);
    EXPECT_EQ(StoredRegistrations(dietz, sectionA), 0);
    EXPECT_EQ(EventRowsStored(), 0);
}

TEST_F(RaceWizardParticipantsTest, SeveralUnsavedRegistrationsOfOneAddAllAreAnnouncedOnce)
{
    config->SetVirtualUser(true);
    Open();
    // The first name counts too: "toni" matches every driver.
    Filter(QStringLiteral("toni"));
    const int shown = Grid()->model()->rowCount();
    ASSERT_EQ(shown, 7);
    EXPECT_EQ(page->AddAllCandidates(), 7);
    EXPECT_EQ(Heard(RaceWizardSenderId, 4, sectionA), 1);
    for (uint32_t person : {dietz, fuchs, graf})
        EXPECT_EQ(StoredRegistrations(person, sectionA), 1);
    EXPECT_TRUE(page->Candidates().empty());
    EXPECT_EQ(EventRowsStored(), 0);
}

// ---- Removing ---------------------------------------------------------------------------

// "Remove >" takes the participant highlighted in the tree and no other: a
// Ctrl+click that takes the only highlighted driver out turns it off, and
// neither the button nor the page's own remove take him, whether he was
// clicked first or Ctrl+clicked in.
TEST_F(RaceWizardParticipantsTest, RemoveTakesOnlyTheParticipantHighlightedInTheTree)
{
    TQOR_UserAdds *adlerA = Registration(adler, sectionA);
    TQOR_UserAdds *bauerA = Registration(bauer, sectionA);
    ASSERT_TRUE(AddParticipantToSection(Section(sectionA), adlerA));
    ASSERT_TRUE(AddParticipantToSection(Section(sectionA), bauerA));
    Open();
    for (const auto &way : GridClicks::kCtrlClickOutWays) {
        SCOPED_TRACE(way.what);
        ClickNodeWith(QStringLiteral("Adler"), Qt::NoModifier);
        ClickNodeWith(QStringLiteral("Bauer"), way.in);
        ASSERT_EQ(Tree()->selectedItems(), QList<QTreeWidgetItem *>{Node(QStringLiteral("Bauer"))});
        ASSERT_TRUE(Button("btnRemovePilot")->isEnabled());
        ClickNodeWith(QStringLiteral("Bauer"), Qt::ControlModifier);
        SettleInput();
        ASSERT_TRUE(Tree()->selectedItems().isEmpty());
        EXPECT_FALSE(Button("btnRemovePilot")->isEnabled());
        Button("btnRemovePilot")->click();
        EXPECT_FALSE(page->RemoveChosen());
        EXPECT_TRUE(Participants(sectionA).Contains(bauerA));
        EXPECT_TRUE(Participants(sectionA).Contains(adlerA));
        EXPECT_EQ(RootCaption(), QStringLiteral("[2] Elektro"));
    }
    // Highlighted again, he goes.
    ClickNodeWith(QStringLiteral("Bauer"), Qt::NoModifier);
    Button("btnRemovePilot")->click();
    EXPECT_FALSE(Participants(sectionA).Contains(bauerA));
    EXPECT_TRUE(Participants(sectionA).Contains(adlerA));
    EXPECT_EQ(EventRowsStored(), 0);
}

// After "Remove" of a participant clicked in the tree no node is chosen, as
// in the participants dialog: neither the removed node's neighbour nor any
// other is highlighted or current, Remove is off, and pressed again it
// removes nobody. A node clicked then is chosen with Remove on.
TEST_F(RaceWizardParticipantsTest, AfterRemoveNoParticipantIsChosen)
{
    TQOR_UserAdds *adlerA = Registration(adler, sectionA);
    TQOR_UserAdds *bauerA = Registration(bauer, sectionA);
    TQOR_UserAdds *claasenA = Registration(claasen, sectionA);
    for (TQOR_UserAdds *registration : {adlerA, bauerA, claasenA})
        ASSERT_TRUE(AddParticipantToSection(Section(sectionA), registration));
    Open();
    // The first, the one in the middle and the last: each has a neighbour.
    for (const char *name : {"Bauer", "Adler", "Claasen"}) {
        SCOPED_TRACE(name);
        ClickNodeWith(QString::fromLatin1(name), Qt::NoModifier);
        ASSERT_TRUE(Button("btnRemovePilot")->isEnabled());
        const int before = Participants(sectionA).GetCount();
        Button("btnRemovePilot")->click();
        ASSERT_EQ(Participants(sectionA).GetCount(), before - 1);
        ExpectNoNodeChosenAfterRemove(Button("btnRemovePilot"));
        Button("btnRemovePilot")->click();
        EXPECT_FALSE(page->RemoveChosen());
        EXPECT_EQ(Participants(sectionA).GetCount(), before - 1);
    }
    EXPECT_EQ(Participants(sectionA).GetCount(), 0);
    EXPECT_EQ(EventRowsStored(), 0);
}

// A participant placed in a qualifying and a training group leaves both
// groups with the section and is a candidate again; the tree is renumbered.
TEST_F(RaceWizardParticipantsTest, RemovingAGroupedParticipantTakesHimOutOfHisGroups)
{
    TQOR_UserAdds *adlerA = Registration(adler, sectionA);
    TQOR_UserAdds *bauerA = Registration(bauer, sectionA);
    ASSERT_TRUE(AddParticipantToSection(Section(sectionA), adlerA));
    ASSERT_TRUE(AddParticipantToSection(Section(sectionA), bauerA));
    for (TGroupType phase : {TGroupType::gtTraining, TGroupType::gtQualy}) {
        TRace_GroupManager *groups = Section(sectionA).GetGroupManager(phase);
        ASSERT_NE(groups, nullptr);
        groups->SetGroupCount(1);
        ASSERT_TRUE(groups->PlaceInGroup(adlerA, 1));
        ASSERT_TRUE(groups->PlaceInGroup(bauerA, 1));
    }
    Open();
    EXPECT_EQ(RootCaption(), QStringLiteral("[2] Elektro"));

    ClickNode(QStringLiteral("Adler"));
    ASSERT_TRUE(Button("btnRemovePilot")->isEnabled());
    EXPECT_FALSE(Button("btnAddPilot")->isEnabled());
    Button("btnRemovePilot")->click();

    EXPECT_FALSE(Participants(sectionA).Contains(adlerA));
    for (TGroupType phase : {TGroupType::gtTraining, TGroupType::gtQualy}) {
        const TQOR_Group *group = Section(sectionA).GetGroupManager(phase)->GetGroup(0);
        EXPECT_FALSE(group->ContainsParticipant(adlerA));
        EXPECT_TRUE(group->ContainsParticipant(bauerA));
        EXPECT_EQ(group->GetParticipantCount(), 1);
    }
    EXPECT_NE(RowOf(QStringLiteral("Adler")), -1);
    EXPECT_EQ(page->GetRegistrationState(*adlerA), CandidateState::kAddable);
    EXPECT_EQ(Node(QStringLiteral("Adler")), nullptr);
    EXPECT_EQ(RootCaption(), QStringLiteral("[1] Elektro"));
    ASSERT_EQ(Tree()->topLevelItem(0)->childCount(), 1);
    EXPECT_TRUE(Tree()->topLevelItem(0)->child(0)->text(0).startsWith(QStringLiteral("Nr. 1 - ")));
    EXPECT_TRUE(Tree()->topLevelItem(0)->child(0)->text(0).contains(QStringLiteral("Bauer")));
    EXPECT_FALSE(Button("btnRemovePilot")->isEnabled());
    EXPECT_EQ(EventRowsStored(), 0);

    // He may join again.
    SelectRow(QStringLiteral("Adler"));
    Button("btnAddPilot")->click();
    EXPECT_TRUE(Participants(sectionA).Contains(adlerA));
}

TEST_F(RaceWizardParticipantsTest, RemoveAllEmptiesTheSectionAndItsGroups)
{
    for (uint32_t person : {adler, bauer, claasen})
        ASSERT_TRUE(AddParticipantToSection(Section(sectionA), Registration(person, sectionA)));
    TRace_GroupManager *qualy = Section(sectionA).GetGroupManager(TGroupType::gtQualy);
    qualy->SetGroupCount(1);
    ASSERT_TRUE(qualy->PlaceInGroup(Registration(bauer, sectionA), 1));
    Open();
    Button("btnRemovePilots")->click();
    EXPECT_EQ(Participants(sectionA).GetCount(), 0);
    EXPECT_EQ(qualy->GetGroup(0)->GetParticipantCount(), 0);
    EXPECT_EQ(RootCaption(), QStringLiteral("[0] Elektro"));
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Adler"), QStringLiteral("Bauer"), QStringLiteral("Claasen"),
                                        QStringLiteral("Ebert")}));
    EXPECT_EQ(EventRowsStored(), 0);
}

// A member of a combining section who leaves his member section leaves the
// combining section too; his registration of the other member section takes
// his place there.
TEST_F(RaceWizardParticipantsTest, RemovingACombinedMemberHandsTheCombiningPlaceToHisPartner)
{
    TQOR_UserAdds *grafM1 = Registration(graf, sectionM1);
    TQOR_UserAdds *grafM2 = Registration(graf, sectionM2);
    Open();
    Choose(sectionM1);
    SelectRow(QStringLiteral("Graf"));
    Button("btnAddPilot")->click();
    Choose(sectionM2);
    SelectRow(QStringLiteral("Graf"));
    Button("btnAddPilot")->click();
    ASSERT_TRUE(Participants(sectionC).Contains(grafM1));
    ASSERT_FALSE(Participants(sectionC).Contains(grafM2));

    Choose(sectionM1);
    ClickNode(QStringLiteral("Graf"));
    Button("btnRemovePilot")->click();
    EXPECT_FALSE(Participants(sectionM1).Contains(grafM1));
    EXPECT_FALSE(Participants(sectionC).Contains(grafM1));
    EXPECT_TRUE(Participants(sectionC).Contains(grafM2));
    EXPECT_EQ(Participants(sectionC).GetCount(), 1);
    EXPECT_EQ(EventRowsStored(), 0);

    // The other one leaves as well: the combining section is empty.
    Choose(sectionM2);
    ClickNode(QStringLiteral("Graf"));
    Button("btnRemovePilot")->click();
    EXPECT_EQ(Participants(sectionC).GetCount(), 0);
}

// ---- Drag and drop ----------------------------------------------------------------------

TEST_F(RaceWizardParticipantsTest, DraggingBetweenGridAndTreeAddsAndRemoves)
{
    Open();
    TQOR_UserAdds *bauerA = Registration(bauer, sectionA);
    TParticipantDrag toTree;
    toTree.source = TParticipantDrag::FromGrid;
    toTree.items.push_back({bauerA->GetKey(), bauer});
    EXPECT_TRUE(DragAndDrop(Tree(), ParticipantDragToMime(toTree).get()));
    EXPECT_TRUE(Participants(sectionA).Contains(bauerA));
    EXPECT_EQ(RowOf(QStringLiteral("Bauer")), -1);
    // A participant dragged from the grid again is refused.
    EXPECT_FALSE(DragAndDrop(Tree(), ParticipantDragToMime(toTree).get()));

    // The tree's drag of its current node, dropped onto the grid.
    Tree()->setCurrentItem(Node(QStringLiteral("Bauer")));
    const TParticipantDrag toGrid = page->TreeDrag();
    ASSERT_EQ(toGrid.items.size(), 1u);
    EXPECT_TRUE(DragAndDrop(Grid(), ParticipantDragToMime(toGrid).get()));
    EXPECT_FALSE(Participants(sectionA).Contains(bauerA));
    EXPECT_NE(RowOf(QStringLiteral("Bauer")), -1);
    EXPECT_EQ(RootCaption(), QStringLiteral("[0] Elektro"));
    // Not a participant any more: the drop is refused.
    EXPECT_FALSE(DragAndDrop(Grid(), ParticipantDragToMime(toGrid).get()));
    EXPECT_EQ(EventRowsStored(), 0);
}

// ---- The bus --------------------------------------------------------------------------------

TEST_F(RaceWizardParticipantsTest, RegistrationsChangedElsewhereReloadTheCandidates)
{
    Open();
    // A registration made in the persons administration.
    const uint32_t key = StoreRegistration(fuchs, sectionA);
    TQOR_User *person = masterData->FindUserObject(fuchs);
    auto made = std::make_unique<TQOR_UserAdds>(*engine);
    made->SetKey(key);
    made->SetUserId(fuchs);
    made->SetSectionId(sectionA);
    person->AddPilot(std::move(made));

    struct TCase {
        int32_t sender;
        uint8_t kind;
        uint32_t object;
        bool reloads;
    };
    const std::vector<TCase> cases = {
        {RaceWizardSenderId, 1, sectionA, false},
        {12, 1, sectionB, false},
        {12, 2, sectionA, false},
        {12, 1, sectionA, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sender << "/" << int(c.kind) << "/" << c.object);
        page->OnBusEvent(c.sender, c.kind, int32_t(c.object));
        EXPECT_EQ(RowOf(QStringLiteral("Fuchs")) >= 0, c.reloads);
    }
}

// The import dialog announces a run as (8, 0), and a participant list that
// came in as (8, 4) as well: either brings the registrations it stored.
TEST_F(RaceWizardParticipantsTest, AnImportReloadsTheCandidates)
{
    Open();
    struct TCase {
        int32_t sender;
        uint8_t kind;
        bool reloads;
    };
    const std::vector<TCase> cases = {
        {8, 0, true},
        {8, 4, true},
        {8, 1, false},
        {54, 0, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sender << "/" << int(c.kind));
        page->LoadCandidates(nullptr);
        ASSERT_EQ(Grid()->model()->rowCount(), 0);
        page->OnBusEvent(c.sender, c.kind, 0);
        EXPECT_EQ(Grid()->model()->rowCount() > 0, c.reloads);
    }
}

// ---- Failures ---------------------------------------------------------------------------------

// A registration that cannot be stored is not added: the reason is shown,
// it stays a candidate without key and nothing is announced; in an add-all
// run none of the registrations made here stays stored and no one is added.
TEST_F(RaceWizardParticipantsTest, ARegistrationThatCannotBeStoredIsNotAdded)
{
    config->SetVirtualUser(true);
    Open();
    FailRegistrationInserts();
    SelectRow(QStringLiteral("Fuchs"));
    Button("btnAddPilot")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown.front().Text.contains(QStringLiteral("database or disk is full")))
        << boxes.Shown.front().Text.toStdString();
    TQOR_UserAdds *fuchsA = Registration(fuchs, sectionA);
    ASSERT_NE(fuchsA, nullptr);
    EXPECT_EQ(fuchsA->GetKey(), 0u);
    EXPECT_FALSE(Participants(sectionA).Contains(fuchsA));
    EXPECT_NE(RowOf(QStringLiteral("Fuchs")), -1);
    EXPECT_TRUE(recorder.heard.empty());

    // The second registration made here fails: the first goes again.
    engine->GetDatabase().Exec(QStringLiteral("DROP TRIGGER temp.\"fail_user_adds\""));
    FailRegistrationInserts(QStringLiteral("NEW.user_id <> %1").arg(dietz));
    EXPECT_EQ(page->AddAllCandidates(), 0);
    EXPECT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(Participants(sectionA).GetCount(), 0);
    for (uint32_t person : {dietz, fuchs, graf}) {
        EXPECT_EQ(StoredRegistrations(person, sectionA), 0);
        EXPECT_EQ(Registration(person, sectionA)->GetKey(), 0u);
    }
    EXPECT_EQ(Grid()->model()->rowCount(), 7);
    EXPECT_TRUE(recorder.heard.empty());

    // Space again: the add goes through.
    engine->GetDatabase().Exec(QStringLiteral("DROP TRIGGER temp.\"fail_user_adds\""));
    EXPECT_EQ(page->AddAllCandidates(), 7);
    EXPECT_EQ(StoredRegistrations(fuchs, sectionA), 1);
}

// ---- Cancel -------------------------------------------------------------------------------------

// The wizard cancelled after a virtual registration was added: that
// registration stays stored, nothing else; the registrations made here and
// never added are freed and gone from their persons.
TEST_F(RaceWizardParticipantsTest, CancelLeavesOnlyTheAddedVirtualRegistrationStored)
{
    config->SetVirtualUser(true);
    const int registrationsBefore = Count(QStringLiteral("SELECT count(*) FROM user_adds"));
    Open();
    SelectRow(QStringLiteral("Fuchs"));
    Button("btnAddPilot")->click();
    SelectRow(QStringLiteral("Bauer"));
    Button("btnAddPilot")->click();
    ASSERT_EQ(Participants(sectionA).GetCount(), 2);
    ASSERT_NE(Registration(dietz, sectionA), nullptr);

    // Cancel: the race manager reset, the page and the form freed.
    page.reset();
    form.reset();
    raceManager->Reset();

    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM user_adds")), registrationsBefore + 1);
    EXPECT_EQ(StoredRegistrations(fuchs, sectionA), 1);
    EXPECT_EQ(EventRowsStored(), 0);
    EXPECT_EQ(Registration(dietz, sectionA), nullptr);
    EXPECT_EQ(Registration(graf, sectionA), nullptr);
    ASSERT_NE(Registration(fuchs, sectionA), nullptr);
    EXPECT_NE(Registration(fuchs, sectionA)->GetKey(), 0u);
}

// The form may go before the page.
TEST_F(RaceWizardParticipantsTest, PageOutlivingItsFormFreesItsRegistrations)
{
    config->SetVirtualUser(true);
    Open();
    ASSERT_NE(Registration(fuchs, sectionA), nullptr);
    form.reset();
    EXPECT_EQ(page->CandidateGrid(), nullptr);
    page->SaveLayouts();
    page.reset();
    EXPECT_EQ(Registration(fuchs, sectionA), nullptr);
}

// The grid's layout is kept in the wizard's own file.
TEST_F(RaceWizardParticipantsTest, LayoutIsKeptInItsOwnFile)
{
    Open();
    Grid()->setColumnWidth(TCol::ColName, 321);
    page->SaveLayouts();
    const QString file = GridLayoutFileName(Root(), TRaceWizardParticipantsPage::LayoutFileName());
    ASSERT_TRUE(QFile::exists(file));
    page.reset();
    form.reset();
    Open();
    EXPECT_EQ(Grid()->columnWidth(TCol::ColName), 321);
}

} // namespace
