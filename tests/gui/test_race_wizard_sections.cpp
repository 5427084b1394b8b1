// The new-event wizard's sections page and its section-limits page, driven
// headless by the controls' names over a real database: which sections are
// offered, adding with the organiser's track (none, one, chosen), combining
// sections with their members, moving by drag and drop, and per section the
// track, participant limit and entry fees with their enabling by the online
// registration boxes. Nothing is stored by these pages.

#include "ChooserAnswers.h"
#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "GridClicks.h"
#include "KeyPresses.h"
#include "LoadedEventFixture.h"
#include "SectionPageFixture.h"

#include "common/Placeholders.h"
#include "core/BaseForm.h"
#include "core/ListPage.h"
#include "database/BaseObject.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/RaceWizardSections.h"
#include "model/Event.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/Track.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

// The fixture stores a host, a rule and each test's tracks and sections in a temporary database,
// then runs the sections and limits pages on a bare form and compares grids, tree, controls and
// in-memory section data. A test stores its rows first and calls Start afterwards, since Start
// loads the master data from what is stored at that moment. Actions go through the grid, the tree
// or the page's lists, and Settle then delivers the calls they queued. The pages read the shared
// event and the online flags, which tests change while the program runs. The derived limits
// fixture starts with two sections already in the event.
class RaceWizardSectionsTest : public TEnglishFormsFixture, protected TLoadedEventProgram {
protected:
    void SetUp() override
    {
        // An ASSERT inside the called SetUp returns only from that function, so the failure has to
        // be asked for here before the engine is built on the result.
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        // The host and the standard rule exist before any test body runs. The host has no track
        // yet, so a test decides by its StoreTrack calls whether adding a section is refused,
        // silent or asks.
        host = StoredEventDetail::Insert<TQOR_Host>(*engine, [](TQOR_Host &h) { h.SetName(QStringLiteral("MSC Süd")); });
        standardRule = StoreRule(QStringLiteral("Standard"), RuleType::kStandard);
    }
    void TearDown() override
    {
        // The program's objects work on the engine, so they are taken down before the engine goes.
        Restart();
        engine.reset();
    }

    // The master data as stored now, the race engine without event, the
    // wizard's form with the two pages, and the section grid filled.
    void Start(uint32_t eventHost)
    {
        // Rows stored after this call are not in the loaded master data. A test that stores more
        // calls Restart and Start again.
        StartProgram(*engine, Root(), SectionsShownByName());
        env.Engine = engine.get();
        env.MasterData = masterData.get();
        env.EventBus = bus.get();
        form = std::make_unique<TGUI_BaseFormDlg>(env);
        // The event is only built in memory and not inserted, so the tests can change its host
        // freely and still expect an untouched database.
        event = std::make_unique<TQOR_Event>(*engine);
        event->SetEventName(QStringLiteral("Sommerlauf"));
        // A key of 0 gives an event without organiser, which one test uses to get the refusal with
        // an empty host name.
        event->SetHostId(eventHost);
        shared.Env = env;
        shared.Context.RaceManager = raceManager.get();
        shared.Context.MasterData = masterData.get();
        shared.Context.SystemMessages = &messages;
        shared.Form = form.get();
        shared.Event = event.get();
        // The lambda reads the fixture's member at the time of the call, so a test can change the
        // flags after Start and see them at the next fill or row change without building the page
        // again.
        shared.Online = [this] { return online; };
        auto *stack = new QVBoxLayout(form.get());
        // Both page widgets are children of the form and die with it. The fixture keeps plain
        // pointers and must not delete them.
        sectionsPage = new QWidget(form.get());
        limitsPage = new QWidget(form.get());
        new QVBoxLayout(sectionsPage);
        new QVBoxLayout(limitsPage);
        stack->addWidget(sectionsPage);
        stack->addWidget(limitsPage);
        page = std::make_unique<TRaceWizardSectionsPage>(shared, sectionsPage, limitsPage);
        // The grid is filled before the page is entered, and no test has to do either itself.
        page->FillSectionGrid();
        page->EnterSectionsPage();
    }

    // Back to no program, as before Start.
    void Restart()
    {
        // The page was built on widgets the form owns, so it is released before the form. All
        // three resets do nothing on empty pointers, which lets a loop call this before its first
        // Start.
        page.reset();
        form.reset();
        event.reset();
        StopProgram();
    }

    // ---- The master data

    uint32_t StoreTrack(const QString &name, uint32_t owner = 0)
    {
        // An owner of 0 stands for the fixture's host, so most tests name only the track.
        return StoreTrackWithScheme(*engine, owner ? owner : host, name);
    }
    uint32_t StoreRule(const QString &name, uint16_t type, const std::vector<uint32_t> &combined = {})
    {
        // The combined keys are stored as given, including keys of invalid or absent sections;
        // which of them count is left to the code under test.
        return EventRows::Rule(*engine, {.name = name, .type = type, .combined = combined, .mainFinalWarmUp = true});
    }
    uint32_t StoreSection(const QString &name, const QString &code, uint32_t rule)
    {
        return EventRows::Section(*engine, name, code, rule);
    }
    void SetRule(uint32_t section, uint32_t rule)
    {
        // This changes the stored row and not the loaded section, so it has to run before Start.
        // It lets a section be stored first and get a rule that is created later.
        TQOR_Section row(*engine);
        ASSERT_TRUE(row.LoadFirst(QStringLiteral("key = ?1"), {section}));
        row.SetRuleId(rule);
        ASSERT_TRUE(row.Update());
    }

    // ---- Looking at it

    TQOR_Section &Section(uint32_t key) { return *masterData->Sections().FindByKey(key); }
    // Section dereferences the lookup directly, so both helpers need the key of a section that was
    // stored before Start. The data returned is the live object the pages edit, and a change
    // through it shows in a grid only after a refill.
    TQOR_SectionData &Data(uint32_t key) { return Section(key).GetSectionData(); }
    TRace_SectionManager &EventSections() { return raceManager->GetSectionManager(); }
    std::vector<uint32_t> EventSectionKeys() { return SectionKeys(EventSections()); }
    // The indexes come in the event's own section order, so a result of 10, 20, 30 proves both the
    // order and the numbering.
    std::vector<uint32_t> SortIndexes()
    {
        std::vector<uint32_t> indexes;
        for (int i = 0; i < EventSections().GetSectionCount(); ++i)
            indexes.push_back(EventSections().GetSection(i)->GetSectionData().GetSortIndex());
        return indexes;
    }
    template <class T>
    T *Control(const char *name)
    {
        return ControlOf<T>(*form, name);
    }
    TSectionTree *Tree() { return Control<TSectionTree>("tvCategoryTree"); }
    QTableView *Grid() { return Control<QTableView>("cxSectionTable"); }
    // These are the names of the rows now in the grid. A section that is filtered out, invalid or
    // already in the event is missing here.
    QStringList GridNames() { return ColumnTexts(Grid(), TRaceWizardSectionsPage::ColName); }
    QStringList TreeCaptions() { return SectionNodeCaptions(Tree()); }
    int StoredSectionDataRows()
    {
        // The count goes to the database itself and not to the loaded objects, so 0 shows that
        // edits stayed in memory.
        return int(TBaseObject::CountRows(*engine, QStringLiteral("SELECT count(*) FROM section_data"), {}));
    }
    // Other parts of the program may post to the same recorder, so only posts under this title are
    // counted.
    std::vector<TRecordedSystemMessages::TPost> RaceManagerPosts()
    {
        std::vector<TRecordedSystemMessages::TPost> posts;
        for (const auto &post : messages.posts)
            if (post.title == QStringLiteral("Race Manager"))
                posts.push_back(post);
        return posts;
    }

    // ---- Doing

    // Enter on the section's grid row.
    void AddByEnter(uint32_t sectionKey)
    {
        // The section is found by its name among the rows now shown, so it must be on offer and
        // its name unique. A missing name gives -1 and ends the helper before a wrong row is
        // selected.
        const int row = GridNames().indexOf(Section(sectionKey).GetName());
        ASSERT_GE(row, 0) << sectionKey;
        page->SectionList()->SelectRow(row);
        // The key event is sent straight to the grid, which works without a visible window or
        // keyboard focus.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(Grid(), &enter);
    }
    // The grid row dropped onto the tree, as the drag ends.
    void DropRowOnTree(uint32_t sectionKey)
    {
        // The drag is built by hand with the grid as its source and dropped on the root node, so
        // no mouse movement is needed. Settle then runs what the drop queued.
        TSectionDrag drag;
        drag.Source = TSectionDrag::FromGrid;
        drag.Keys = {sectionKey};
        Tree()->Dropped(drag, Tree()->topLevelItem(0));
        Settle();
    }
    // The tree node of one section dropped onto the node of another (0: the
    // root) or onto the grid (grid true).
    void DragNode(uint32_t sectionKey, uint32_t targetKey, bool grid = false)
    {
        QTreeWidgetItem *node = page->NodeOfSection(&Section(sectionKey));
        ASSERT_NE(node, nullptr) << sectionKey;
        // The node is clicked before it is dragged, as a user would do.
        page->TreeClick(node);
        const TSectionDrag drag = Tree()->DragOf(node);
        // A node that may not be dragged yields an empty key list, so calling this for a member of
        // a combining section would stop here.
        ASSERT_EQ(drag.Keys, std::vector<uint32_t>{sectionKey});
        if (grid) {
            // The grid receives its drop through the model's interface, so the drag has to pass
            // through its MIME form. ToMime hands over a new object, which is freed here after the
            // drop.
            std::unique_ptr<QMimeData> mime(drag.ToMime());
            ASSERT_TRUE(Grid()->model()->dropMimeData(mime.get(), Qt::CopyAction, 0, 0, {}));
        } else {
            // A target of 0 becomes the root node; other keys must belong to a section that has a
            // node in the tree.
            QTreeWidgetItem *target = targetKey ? page->NodeOfSection(&Section(targetKey)) : Tree()->topLevelItem(0);
            ASSERT_NE(target, nullptr);
            Tree()->Dropped(drag, target);
        }
        Settle();
    }
    // Only queued calls are delivered, for all receivers. Timers, paints and other posted events
    // stay in the queue, so the tests do not depend on them.
    static void Settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TGUI_BaseFormDlg> form;
    std::unique_ptr<TQOR_Event> event;
    std::unique_ptr<TRaceWizardSectionsPage> page;
    // Start fills this with plain pointers into the objects above, so its contents are valid only
    // until Restart.
    TRaceWizardShared shared;
    // The flags survive Restart, and a test starts with the defaults because each test gets a new
    // fixture object.
    TRaceWizardOnline online;
    QWidget *sectionsPage = nullptr;
    QWidget *limitsPage = nullptr;
    uint32_t host = 0;
    uint32_t standardRule = 0;
};

// ---- The section grid ---------------------------------------------------------------

TEST_F(RaceWizardSectionsTest, OnlySectionsWithAValidRuleAreOfferedAndTheFilterNarrowsThem)
{
    // One track is enough for the organiser, so adding Elektro further down opens no chooser.
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t elektro = StoreSection(QStringLiteral("Elektro"), QStringLiteral("EL"), standardRule);
    // A rule key of 0 means the section has no rule at all, the first of two ways to be left out
    // of the grid.
    StoreSection(QStringLiteral("Ohne Regel"), QStringLiteral("OR"), 0);
    // A rule whose qualifying heats take no driver cannot be raced.
    const uint32_t bare = StoredEventDetail::Insert<TQOR_Rule>(*engine, [](TQOR_Rule &r) {
        r.SetRuleName(QStringLiteral("Leer"));
        r.SetType(RuleType::kStandard);
    });
    StoredEventDetail::Insert<TQOR_H_Scheme>(*engine, [bare](TQOR_H_Scheme &s) {
        s.SetRuleId(bare);
        s.SetPhaseRun(0);
        s.SetMaxDrivers(0);
    });
    StoreSection(QStringLiteral("Leere Regel"), QStringLiteral("LR"), bare);
    const uint32_t verbrenner = StoreSection(QStringLiteral("Verbrenner"), QStringLiteral("VB"), standardRule);
    Start(host);

    // Four sections are stored and two are shown: Ohne Regel lacks a rule, and Leere Regel has one
    // that cannot be raced.
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Elektro"), QStringLiteral("Verbrenner")}));
    EXPECT_EQ(ColumnTexts(Grid(), TRaceWizardSectionsPage::ColType),
              QStringList({QStringLiteral("Standard"), QStringLiteral("Standard")}));
    EXPECT_EQ(ColumnTexts(Grid(), TRaceWizardSectionsPage::ColCode),
              QStringList({QStringLiteral("EL"), QStringLiteral("VB")}));

    // Typing in the filter box: name, code or rule name, any case.
    auto *filter = Control<QLineEdit>("edtSection");
    // The name Verbrenner does not contain "vb", so this match can come only from the code VB, and
    // in lower case.
    filter->setText(QStringLiteral("vb"));
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Verbrenner")}));
    EXPECT_EQ(page->FilterSections(), std::vector<TQOR_Section *>{&Section(verbrenner)});
    // Neither name nor code contains "stand"; both rows match by their rule's name, Standard.
    filter->setText(QStringLiteral("stand"));
    EXPECT_EQ(GridNames().size(), 2);
    // This text matches the name Leere Regel and its rule Leer, so an empty grid shows that
    // validity is checked apart from the filter.
    filter->setText(QStringLiteral("leer"));
    EXPECT_TRUE(GridNames().isEmpty()) << "the invalid section stays out also when it matches";
    filter->clear();

    AddByEnter(elektro);
    EXPECT_EQ(EventSectionKeys(), std::vector<uint32_t>{elektro});
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Verbrenner")}));
    // After the added row has left the grid, no other row is highlighted in its place, so a second
    // Enter would not add Verbrenner by accident.
    EXPECT_TRUE(Grid()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(TreeCaptions(), QStringList({QStringLiteral("[1] - Elektro")}));
    EXPECT_EQ(Tree()->topLevelItem(0)->text(0), QStringLiteral("Sommerlauf"));
    EXPECT_EQ(StoredSectionDataRows(), 0) << "nothing is stored before Save";
}

// Enter takes the section highlighted alone in the grid, never the current
// row instead: a Ctrl+click that takes the row out leaves the
// current row on it, unmarked, and Enter adds nothing then. Checked by key
// on the new event's sections.
TEST_F(RaceWizardSectionsTest, EnterAddsTheHighlightedSectionNotTheCurrentRow)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t elektro = StoreSection(QStringLiteral("Elektro"), QStringLiteral("EL"), standardRule);
    const uint32_t verbrenner = StoreSection(QStringLiteral("Verbrenner"), QStringLiteral("VB"), standardRule);
    Start(host);
    // The clicks below need rows that are laid out, so the form gets a size and is shown, unlike
    // in the tests that only send events.
    form->resize(900, 600);
    form->show();
    QTableView *grid = Grid();
    grid->setFocus();
    // The row is looked up anew on each call, because the grid's rows shift when a section is
    // added to the event.
    const auto rowOf = [&](uint32_t key) { return int(GridNames().indexOf(Section(key).GetName())); };

    // The helper brings the grid into the states where a row is current but not highlighted and
    // runs the check in each of them.
    ForEachUnmarkedCurrentRow(grid, rowOf(elektro), rowOf(verbrenner), TRaceWizardSectionsPage::ColName, [&] {
        PressKey(grid, Qt::Key_Return);
        Settle();
        EXPECT_TRUE(EventSectionKeys().empty()) << "a section nobody highlighted was added";
        EXPECT_TRUE(TreeCaptions().isEmpty());
    });
    // A failed ASSERT inside the helper or the lambda does not end this test, and the steps below
    // rely on the state the helper leaves.
    if (HasFatalFailure())
        return;

    // Verbrenner highlighted again: Enter adds it, and only it.
    ClickRow(grid, rowOf(verbrenner), TRaceWizardSectionsPage::ColName, Qt::ControlModifier);
    PressKey(grid, Qt::Key_Return);
    Settle();
    EXPECT_EQ(EventSectionKeys(), std::vector<uint32_t>{verbrenner});
    EXPECT_EQ(GridNames(), QStringList{QStringLiteral("Elektro")});
}

// ---- The organiser's track ----------------------------------------------------------

TEST_F(RaceWizardSectionsTest, AnOrganiserWithoutTrackRefusesTheSection)
{
    // No track is stored in this test, so both passes have to end in the refusal.
    const uint32_t elektro = StoreSection(QStringLiteral("Elektro"), QStringLiteral("EL"), standardRule);
    // With the organiser chosen, and without organiser at all.
    for (uint32_t eventHost : {host, 0u}) {
        SCOPED_TRACE(eventHost);
        Restart();
        // The recorder keeps its posts across Restart, and without clearing it the second pass
        // would count two errors.
        messages.posts.clear();
        Start(eventHost);
        AddByEnter(elektro);
        EXPECT_TRUE(EventSectionKeys().empty());
        EXPECT_TRUE(GridNames().contains(QStringLiteral("Elektro")));
        EXPECT_TRUE(TreeCaptions().isEmpty());
        const auto posts = RaceManagerPosts();
        // One refused section gives one message. The size is asserted because the checks below
        // read the first element.
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].kind, smError);
        const QString hostName = eventHost ? QStringLiteral("MSC Süd") : QString();
        // The expected text is looked up under the same id the page should use, so the next check
        // looks at the text itself.
        EXPECT_EQ(posts[0].text, FillPlaceholders(form->GetText(TextId(21002)), {hostName}));
        EXPECT_FALSE(posts[0].text.startsWith(u'#'));
    }
}

TEST_F(RaceWizardSectionsTest, TheOnlyTrackIsTakenAndOfSeveralTheChosenOne)
{
    // The first host has this one track, so adding Elektro must take it without asking.
    const uint32_t first = StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t elektro = StoreSection(QStringLiteral("Elektro"), QStringLiteral("EL"), standardRule);
    const uint32_t verbrenner = StoreSection(QStringLiteral("Verbrenner"), QStringLiteral("VB"), standardRule);
    const uint32_t truck = StoreSection(QStringLiteral("Truck"), QStringLiteral("TR"), standardRule);
    const uint32_t hostB = StoredEventDetail::Insert<TQOR_Host>(*engine, [](TQOR_Host &h) { h.SetName(QStringLiteral("RC Nord")); });
    const uint32_t north1 = StoreTrack(QStringLiteral("Nord 1"), hostB);
    const uint32_t north2 = StoreTrack(QStringLiteral("Nord 2"), hostB);
    Start(host);
    DropRowOnTree(elektro);
    EXPECT_EQ(EventSectionKeys(), std::vector<uint32_t>{elektro});
    // The track is set in two places that have to agree: the key in the section data and the
    // pointer on the section.
    EXPECT_EQ(Data(elektro).GetTrackId(), first);
    EXPECT_EQ(Section(elektro).GetTrack(), masterData->FindTrack(first));

    // Another organiser with two tracks: the chooser; Cancel adds nothing.
    event->SetHostId(hostB);
    {
        TChooserBoxAnswers answers;
        // A key of 0 makes the answering helper cancel the chooser.
        answers.ChooserKeys = {0};
        DropRowOnTree(verbrenner);
        EXPECT_EQ(answers.ChoosersShown, 1);
    }
    EXPECT_EQ(EventSectionKeys(), std::vector<uint32_t>{elektro});
    // The form must be usable again after the chooser closes, on Cancel here and after a choice
    // further down.
    EXPECT_TRUE(form->isEnabled());
    {
        TChooserBoxAnswers answers;
        answers.ChooserKeys = {north2};
        DropRowOnTree(truck);
        EXPECT_EQ(answers.ChoosersShown, 1);
    }
    EXPECT_EQ(EventSectionKeys(), (std::vector<uint32_t>{elektro, truck}));
    EXPECT_EQ(Data(truck).GetTrackId(), north2);
    // The cancelled Verbrenner used up no number: Elektro has 10 and Truck has 20, not 30.
    EXPECT_EQ(SortIndexes(), (std::vector<uint32_t>{10, 20}));
    EXPECT_TRUE(form->isEnabled());
    // The first northern track exists only so that the host has two and the chooser opens. Its key
    // is not compared.
    Q_UNUSED(north1);
}

// ---- Combining sections -------------------------------------------------------------

TEST_F(RaceWizardSectionsTest, ACombiningSectionBringsItsValidMembersAndTakesThemAlong)
{
    const uint32_t track = StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t m1 = StoreSection(QStringLiteral("Member 1"), QStringLiteral("M1"), standardRule);
    const uint32_t m2 = StoreSection(QStringLiteral("Member 2"), QStringLiteral("M2"), standardRule);
    // This member has no rule, so the combining section must leave it out although the rule names
    // it.
    const uint32_t invalid = StoreSection(QStringLiteral("Member ohne Regel"), QStringLiteral("M0"), 0);
    const uint32_t m3 = StoreSection(QStringLiteral("Member 3"), QStringLiteral("M3"), standardRule);
    struct TCase {
        uint16_t type;
        int16_t kind;
    };
    // Each rule type marks its members with its own kind, so the same steps run once for each
    // pair.
    for (const TCase &c : {TCase{RuleType::kCombination, SectionKind::kLinked3},
                           TCase{RuleType::kOpenPromo, SectionKind::kLinked4}}) {
        SCOPED_TRACE(c.type);
        // The program is taken down before new rows are stored. In the second pass the first
        // combining section is still in the database, which is why names carry the rule type.
        Restart();
        const uint32_t combined = StoreSection(QStringLiteral("Kombi %1").arg(c.type), QStringLiteral("K"), 0);
        // Of the five keys only m1, m2 and m3 can be used: one belongs to a section without rule,
        // and 99999 to no section.
        const uint32_t rule =
            StoreRule(QStringLiteral("Kombination %1").arg(c.type), c.type, {m1, invalid, m2, 99999, m3});
        SetRule(combined, rule);
        Start(host);

        // A member in the event already keeps its place and becomes a member.
        AddByEnter(m3);
        ASSERT_EQ(EventSectionKeys(), std::vector<uint32_t>{m3});
        AddByEnter(combined);
        // The members missing so far follow the combining section in the rule's order. Member 3
        // stays in front, where it was, and is not added twice.
        EXPECT_EQ(EventSectionKeys(), (std::vector<uint32_t>{m3, combined, m1, m2}));
        for (uint32_t member : {m1, m2, m3}) {
            EXPECT_EQ(Data(member).GetParentId(), combined) << member;
            EXPECT_EQ(Data(member).GetAuxiliary(), c.kind) << member;
            // The members get the organiser's only track along with the combining section, with no
            // chooser for any of them.
            EXPECT_EQ(Data(member).GetTrackId(), track) << member;
            // Members cannot be dragged.
            EXPECT_TRUE(Tree()->DragOf(page->NodeOfSection(&Section(member))).Keys.empty()) << member;
        }
        // The combining section carries no member mark and no parent; only the sections below it
        // point upward.
        EXPECT_EQ(Data(combined).GetAuxiliary(), SectionKind::kOrdinary);
        EXPECT_EQ(Data(combined).GetParentId(), 0u);
        EXPECT_FALSE(EventSections().Contains(&Section(invalid)));
        EXPECT_EQ(TreeCaptions().size(), 4);
        for (uint32_t section : {combined, m1, m2, m3})
            EXPECT_FALSE(GridNames().contains(Section(section).GetName())) << section;

        // A dragged member node is no drag; the combining node dropped on
        // the grid removes it with its members.
        DragNode(combined, 0, true);
        // Member 3 goes too, although it was added on its own before, because by now it belongs to
        // the combining section.
        EXPECT_TRUE(EventSectionKeys().empty());
        for (uint32_t section : {combined, m1, m2, m3})
            EXPECT_TRUE(GridNames().contains(Section(section).GetName())) << section;
        EXPECT_TRUE(TreeCaptions().isEmpty());
        EXPECT_EQ(StoredSectionDataRows(), 0);
    }
}

// ---- Moving ---------------------------------------------------------------------

TEST_F(RaceWizardSectionsTest, MovingTheThirdSectionToTheTopNumbersTheSortIndexesAnew)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t a = StoreSection(QStringLiteral("A"), QStringLiteral("A"), standardRule);
    const uint32_t b = StoreSection(QStringLiteral("B"), QStringLiteral("B"), standardRule);
    const uint32_t c = StoreSection(QStringLiteral("C"), QStringLiteral("C"), standardRule);
    Start(host);
    // Each way of adding: a drop, Enter and a double click.
    DropRowOnTree(a);
    AddByEnter(b);
    const int row = GridNames().indexOf(QStringLiteral("C"));
    ASSERT_GE(row, 0);
    // A double click reaches the page as the list's RowActivated signal, so the signal is emitted
    // directly for the selected row.
    page->SectionList()->SelectRow(row);
    emit page->SectionList()->RowActivated(row);
    Settle();
    ASSERT_EQ(EventSectionKeys(), (std::vector<uint32_t>{a, b, c}));
    // A gap, as after a removal.
    Data(b).SetSortIndex(25);

    // Before the drop the indexes are 10, 25 and 30. C goes in front of A, the section it was
    // dropped on, and the whole list is numbered again as 10, 20, 30.
    DragNode(c, a);
    EXPECT_EQ(EventSectionKeys(), (std::vector<uint32_t>{c, a, b}));
    EXPECT_EQ(SortIndexes(), (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_EQ(TreeCaptions(), QStringList({QStringLiteral("[1] - C"), QStringLiteral("[2] - A"),
                                           QStringLiteral("[3] - B")}));
    // Onto the root: the first place.
    DragNode(b, 0);
    // From C, A, B the drop on the root takes B to the front, and the other two keep their order.
    EXPECT_EQ(EventSectionKeys(), (std::vector<uint32_t>{b, c, a}));
    EXPECT_EQ(SortIndexes(), (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_EQ(StoredSectionDataRows(), 0);
}

// ---- The section-limits page --------------------------------------------------------

class RaceWizardLimitsTest : public RaceWizardSectionsTest {
protected:
    void SetUp() override
    {
        // The base SetUp stores the host and the rule that the rows below refer to.
        RaceWizardSectionsTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        track = StoreTrack(QStringLiteral("Große Runde"));
        // The second track makes the organiser ask for a track on every adding, and it is the one
        // to change to in the last test.
        other = StoreTrack(QStringLiteral("Kleine Runde"));
        elektro = StoreSection(QStringLiteral("Elektro"), QStringLiteral("EL"), standardRule);
        verbrenner = StoreSection(QStringLiteral("Verbrenner"), QStringLiteral("VB"), standardRule);
        // The currency is needed for the fee texts. The online flags keep their defaults until a
        // test sets them.
        online.Currency = QStringLiteral("EUR");
    }
    // Both sections in the event on the first track.
    void StartWithSections()
    {
        Start(host);
        // The host has two tracks, so each drop opens a chooser. A new answer object per section
        // answers it with the first track.
        for (uint32_t key : {elektro, verbrenner}) {
            TChooserBoxAnswers answers;
            answers.ChooserKeys = {track};
            DropRowOnTree(key);
        }
        ASSERT_EQ(EventSectionKeys(), (std::vector<uint32_t>{elektro, verbrenner}));
    }
    QStringList Row(int row) { return page->CategoryRowTexts(row); }
    QTableView *Categories() { return Control<QTableView>("cxCategoryTable"); }
    // Selecting a row loads that section's values into the limit and fee controls, as a click on
    // the row would.
    void FocusRow(int row) { page->CategoryList()->SelectRow(row); }

    uint32_t track = 0;
    uint32_t other = 0;
    uint32_t elektro = 0;
    uint32_t verbrenner = 0;
};

TEST_F(RaceWizardLimitsTest, TheRowsShowTrackLimitAndEntryFees)
{
    StartWithSections();
    struct TCase {
        const char *name;
        uint16_t limit;
        uint16_t fee;
        bool byAge;
        uint16_t junior, youth, senior;
        const char *limitText;
        const char *feeText;
    };
    // A limit of 0 and a fee of 0 without age groups show as "-". Age fees count only with the box
    // set: 5, 6 and 7 are ignored in the second case, giving "120 EUR". With the box set all four
    // amounts appear, base fee last, and a 0 is then written as "0 EUR".
    const TCase cases[] = {
        {"nothing set", 0, 0, false, 0, 0, 0, "-", "-"},
        {"base fee", 25, 120, false, 5, 6, 7, "25", "120 EUR"},
        {"by age group", 1000, 120, true, 30, 40, 50, "1000", "J: 30 EUR / Y: 40 EUR / S: 50 EUR / 120 EUR"},
        {"by age group, no base fee", 3, 0, true, 0, 10, 0, "3", "J: 0 EUR / Y: 10 EUR / S: 0 EUR / 0 EUR"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TQOR_SectionData &data = Data(verbrenner);
        data.SetMaxRegistrations(c.limit);
        data.SetEntryFee(c.fee);
        data.SetAgeGroupEntryFee(c.byAge);
        data.SetJuniorEntryFee(c.junior);
        data.SetYouthEntryFee(c.youth);
        data.SetSeniorEntryFee(c.senior);
        // The data was changed behind the page's back, so the grid must be filled again to show
        // it.
        page->FillCategoryGrid();
        const QStringList texts = Row(1);
        // The texts are read by column number below, so a wrong count has to stop the test first.
        ASSERT_EQ(texts.size(), 6);
        EXPECT_EQ(texts[TRaceWizardSectionsPage::ColTrackKey], QString::number(track));
        EXPECT_EQ(texts[TRaceWizardSectionsPage::ColCategory], QStringLiteral("Verbrenner"));
        EXPECT_EQ(texts[TRaceWizardSectionsPage::ColTrack], QStringLiteral("Große Runde"));
        EXPECT_EQ(texts[TRaceWizardSectionsPage::ColLimit], QString::fromUtf8(c.limitText));
        EXPECT_EQ(texts[TRaceWizardSectionsPage::ColEntryFee], QString::fromUtf8(c.feeText));
    }
    EXPECT_EQ(page->CategorySections(), (std::vector<TQOR_Section *>{&Section(elektro), &Section(verbrenner)}));
    EXPECT_TRUE(Categories()->isColumnHidden(TRaceWizardSectionsPage::ColTrackKey));

    // The organiser gone from the event, or a track it does not have: "-".
    event->SetHostId(0);
    // Without a host there is no organiser whose tracks could be searched, so the name is "-"
    // although the section still holds its track key.
    page->FillCategoryGrid();
    EXPECT_EQ(Row(0)[TRaceWizardSectionsPage::ColTrack], QStringLiteral("-"));
    event->SetHostId(host);
    Data(elektro).SetTrackId(99999);
    page->FillCategoryGrid();
    EXPECT_EQ(Row(0)[TRaceWizardSectionsPage::ColTrack], QStringLiteral("-"));
}

TEST_F(RaceWizardLimitsTest, TheOnlineBoxesEnableTheLimitAndFeeControls)
{
    StartWithSections();
    // With age fees switched on for Elektro, the age controls below depend on the online flags
    // alone.
    Data(elektro).SetAgeGroupEntryFee(true);
    struct TCase {
        bool waitingList, participantLimit, payPal, sectionFee;
        bool limitOn, feeOn;
    };
    // The limit needs the waiting list and the participant limit together, and the fees need
    // PayPal and the section fee together. One flag of a pair is never enough, and the two pairs
    // do not affect each other.
    const TCase cases[] = {
        {false, false, false, false, false, false}, {true, false, false, false, false, false},
        {false, true, false, false, false, false},  {true, true, false, false, true, false},
        {false, false, true, false, false, false},  {false, false, false, true, false, false},
        {false, false, true, true, false, true},    {true, true, true, true, true, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.waitingList << c.participantLimit << c.payPal << c.sectionFee);
        online.WaitingList = c.waitingList;
        online.ParticipantLimit = c.participantLimit;
        online.PayPal = c.payPal;
        online.SectionEntryFee = c.sectionFee;
        page->FillCategoryGrid();
        // The row is selected again after the fill, so the controls are set from the new flags.
        FocusRow(0);
        EXPECT_EQ(Control<QSpinBox>("sedtParticipantLimit")->isEnabled(), c.limitOn);
        EXPECT_EQ(Control<QLabel>("lParticipantLimit")->isEnabled(), c.limitOn);
        EXPECT_EQ(Control<QSpinBox>("sedtSectionEntryFee")->isEnabled(), c.feeOn);
        EXPECT_EQ(Control<QLabel>("lSectionEntryFee")->isEnabled(), c.feeOn);
        EXPECT_EQ(Control<QCheckBox>("cbAgeGroupFee")->isEnabled(), c.feeOn);
        // The box keeps showing the section's own setting while it is disabled; the flags change
        // what can be edited, not what is stored in the data.
        EXPECT_TRUE(Control<QCheckBox>("cbAgeGroupFee")->isChecked());
        // The age fees follow the age-group box: on only while it is
        // enabled and checked.
        for (const char *name : {"sedtYouth", "sedtJunior", "sedtSenior", "lYouth", "lJunior", "lSenior"})
            EXPECT_EQ(Control<QWidget>(name)->isEnabled(), c.feeOn) << name;
    }
    // The second row's section has no fees by age group.
    FocusRow(1);
    EXPECT_FALSE(Control<QCheckBox>("cbAgeGroupFee")->isChecked());
    EXPECT_FALSE(Control<QSpinBox>("sedtYouth")->isEnabled());
    // The last case left all flags on, so ticking the box enables the age fees at once and writes
    // the setting into Verbrenner's data, without a refill.
    Control<QCheckBox>("cbAgeGroupFee")->setChecked(true);
    EXPECT_TRUE(Control<QSpinBox>("sedtYouth")->isEnabled());
    EXPECT_TRUE(Data(verbrenner).GetAgeGroupEntryFee());
}

// The limit and fee controls show and edit the section of the highlighted
// row only: a Ctrl+click that takes the row out leaves the current row on
// it, unmarked, and then the controls are off and write nothing. Checked on
// the sections' data by key.
TEST_F(RaceWizardLimitsTest, TheControlsEditTheHighlightedSectionOnly)
{
    StartWithSections();
    // With every flag on, a disabled control can only mean that no row is highlighted.
    online.WaitingList = online.ParticipantLimit = online.PayPal = online.SectionEntryFee = true;
    Data(elektro).SetMaxRegistrations(12);
    Data(verbrenner).SetMaxRegistrations(20);
    page->FillCategoryGrid();
    form->resize(900, 700);
    form->show();
    QTableView *grid = Categories();
    auto *limit = Control<QSpinBox>("sedtParticipantLimit");
    auto *fee = Control<QSpinBox>("sedtSectionEntryFee");
    auto *byAge = Control<QCheckBox>("cbAgeGroupFee");

    struct TStep {
        const char *what;
        int row;
        Qt::KeyboardModifiers modifiers;
        bool highlighted;
        int limit; // shown while highlighted
    };
    // Verbrenner is marked and unmarked, then Elektro, so the steps end with nothing highlighted
    // and Elektro as the current row.
    const TStep steps[] = {
        {"click Verbrenner", 1, Qt::NoModifier, true, 20},
        {"Ctrl+click Verbrenner out", 1, Qt::ControlModifier, false, 0},
        {"Ctrl+click Elektro in", 0, Qt::ControlModifier, true, 12},
        {"Ctrl+click Elektro out", 0, Qt::ControlModifier, false, 0},
    };
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.what);
        ClickRow(grid, step.row, TRaceWizardSectionsPage::ColCategory, step.modifiers);
        // Ctrl+click moves the current row to the clicked one even when it takes the mark away,
        // which is the state this test is about.
        ASSERT_EQ(grid->currentIndex().row(), step.row);
        EXPECT_EQ(SelectedRowsOf(grid), step.highlighted ? QList<int>{step.row} : QList<int>());
        for (QWidget *control : {static_cast<QWidget *>(limit), static_cast<QWidget *>(fee),
                                 static_cast<QWidget *>(byAge)})
            EXPECT_EQ(control->isEnabled(), step.highlighted) << control->objectName().toStdString();
        if (step.highlighted)
            EXPECT_EQ(limit->value(), step.limit);
    }
    // None highlighted, the current row on Elektro: a value set in the
    // controls reaches no section.
    limit->setValue(99);
    // A disabled spin box still accepts setValue from code and reports the change, so the page
    // itself has to drop it. Written through the current row, Elektro's limit would go from 12 to
    // 99.
    fee->setValue(70);
    EXPECT_EQ(Data(elektro).GetMaxRegistrations(), 12);
    EXPECT_EQ(Data(verbrenner).GetMaxRegistrations(), 20);
    EXPECT_EQ(Data(elektro).GetEntryFee(), 0);
    EXPECT_EQ(Data(verbrenner).GetEntryFee(), 0);

    // Verbrenner highlighted with Ctrl: the edit is his alone.
    ClickRow(grid, 1, TRaceWizardSectionsPage::ColCategory, Qt::ControlModifier);
    // The edit below proves something only if the controls are on again after the highlight
    // returned.
    ASSERT_TRUE(limit->isEnabled());
    limit->setValue(40);
    fee->setValue(150);
    EXPECT_EQ(Data(verbrenner).GetMaxRegistrations(), 40);
    EXPECT_EQ(Data(verbrenner).GetEntryFee(), 150);
    EXPECT_EQ(Data(elektro).GetMaxRegistrations(), 12);
    EXPECT_EQ(Data(elektro).GetEntryFee(), 0);
    EXPECT_EQ(StoredSectionDataRows(), 0);
}

TEST_F(RaceWizardLimitsTest, EnteringThePageShowsTheFirstSectionsValues)
{
    StartWithSections();
    online.WaitingList = online.ParticipantLimit = true;
    Data(elektro).SetMaxRegistrations(12);
    // No row is selected by the test here: the fill alone has to highlight the first section and
    // load its limit of 12.
    page->FillCategoryGrid();
    EXPECT_EQ(page->CategoryList()->CurrentRow(), 0);
    EXPECT_TRUE(Control<QSpinBox>("sedtParticipantLimit")->isEnabled());
    EXPECT_EQ(Control<QSpinBox>("sedtParticipantLimit")->value(), 12);
}

TEST_F(RaceWizardLimitsTest, AnEditWritesTheSectionDataAndRefreshesTheRowButFillingWritesNothing)
{
    StartWithSections();
    online.WaitingList = online.ParticipantLimit = online.PayPal = online.SectionEntryFee = true;
    Data(elektro).SetMaxRegistrations(12);
    Data(elektro).SetEntryFee(80);
    // Verbrenner gets a value that Elektro lacks, so a leak in either direction would show when
    // the controls switch rows.
    Data(verbrenner).SetJuniorEntryFee(33);
    page->FillCategoryGrid();
    FocusRow(1);
    EXPECT_EQ(Control<QSpinBox>("sedtSectionEntryFee")->value(), 0);
    EXPECT_EQ(Control<QSpinBox>("sedtJunior")->value(), 33);
    // Showing the first row's values writes none of them into the second.
    FocusRow(0);
    // Loading the controls changes their values from 0 to 12 and 80. If those changes counted as
    // edits, Verbrenner could receive them or Elektro could pick up the junior fee of 33.
    EXPECT_EQ(Control<QSpinBox>("sedtParticipantLimit")->value(), 12);
    EXPECT_EQ(Control<QSpinBox>("sedtSectionEntryFee")->value(), 80);
    EXPECT_EQ(Data(verbrenner).GetMaxRegistrations(), 0);
    EXPECT_EQ(Data(verbrenner).GetEntryFee(), 0);
    EXPECT_EQ(Data(elektro).GetJuniorEntryFee(), 0);
    EXPECT_EQ(Data(elektro).GetEntryFee(), 80);

    FocusRow(1);
    Control<QSpinBox>("sedtSectionEntryFee")->setValue(150);
    Control<QSpinBox>("sedtParticipantLimit")->setValue(40);
    EXPECT_EQ(Data(verbrenner).GetEntryFee(), 150);
    EXPECT_EQ(Data(verbrenner).GetMaxRegistrations(), 40);
    EXPECT_EQ(Data(elektro).GetEntryFee(), 80);
    // The cell is read from the model without a refill, so it is the edit that has to refresh the
    // row.
    EXPECT_EQ(Categories()->model()->index(1, TRaceWizardSectionsPage::ColEntryFee).data().toString(),
              QStringLiteral("150 EUR"));
    EXPECT_EQ(Categories()->model()->index(1, TRaceWizardSectionsPage::ColLimit).data().toString(),
              QStringLiteral("40"));
    // Ticking the box turns the fee text from the base fee alone into all four amounts. The junior
    // fee then goes from 33 to 20, and the unset ones show 0.
    Control<QCheckBox>("cbAgeGroupFee")->setChecked(true);
    Control<QSpinBox>("sedtJunior")->setValue(20);
    EXPECT_EQ(Categories()->model()->index(1, TRaceWizardSectionsPage::ColEntryFee).data().toString(),
              QStringLiteral("J: 20 EUR / Y: 0 EUR / S: 0 EUR / 150 EUR"));

    // The participants page shows a section's limit: nothing written.
    page->ShowParticipantLimit(&Section(elektro));
    // Row 1 is still focused with its limit of 40, so showing Elektro's 12 changes the spin box.
    // Verbrenner must keep 40.
    EXPECT_EQ(Control<QSpinBox>("sedtParticipantLimit")->value(), 12);
    EXPECT_EQ(Data(verbrenner).GetMaxRegistrations(), 40);
    EXPECT_EQ(StoredSectionDataRows(), 0);
}

TEST_F(RaceWizardLimitsTest, ADoubleClickChoosesAnotherTrackOfTheOrganiser)
{
    StartWithSections();
    page->FillCategoryGrid();
    FocusRow(1);
    {
        // Cancel: nothing changes.
        TChooserBoxAnswers answers;
        // The key 0 cancels the chooser, which must open once and leave the track as it was.
        answers.ChooserKeys = {0};
        emit page->CategoryList()->RowActivated(1);
        Settle();
        EXPECT_EQ(answers.ChoosersShown, 1);
    }
    EXPECT_EQ(Data(verbrenner).GetTrackId(), track);
    EXPECT_FALSE(page->TrackChanged(&Section(verbrenner)));
    {
        // The current track is not offered.
        TChooserBoxAnswers answers;
        // The answer names the track the section already has. The chooser still opens, since the
        // organiser's other track can be offered.
        answers.ChooserKeys = {track};
        emit page->CategoryList()->RowActivated(1);
        Settle();
        EXPECT_EQ(answers.ChoosersShown, 1);
    }
    EXPECT_EQ(Data(verbrenner).GetTrackId(), track);
    {
        TChooserBoxAnswers answers;
        answers.ChooserKeys = {other};
        emit page->CategoryList()->RowActivated(1);
        Settle();
    }
    EXPECT_EQ(Data(verbrenner).GetTrackId(), other);
    // The change keeps the old key beside the new one: the section now drives on the second track
    // while this field still names the first.
    EXPECT_EQ(Data(verbrenner).GetCurrentTrack(), track) << "the previous track";
    EXPECT_EQ(Section(verbrenner).GetTrack(), masterData->FindTrack(other));
    // Only the section whose track was replaced reports a change; Elektro, added on the same track
    // and left alone, does not.
    EXPECT_TRUE(page->TrackChanged(&Section(verbrenner)));
    EXPECT_FALSE(page->TrackChanged(&Section(elektro)));
    // Both the shown name and the hidden key follow the change without a call to FillCategoryGrid.
    EXPECT_EQ(Row(1)[TRaceWizardSectionsPage::ColTrack], QStringLiteral("Kleine Runde"));
    EXPECT_EQ(Row(1)[TRaceWizardSectionsPage::ColTrackKey], QString::number(other));
    EXPECT_EQ(Data(elektro).GetTrackId(), track);
    EXPECT_TRUE(form->isEnabled());
}

} // namespace
