// The sections of the loaded event, driven headless by the controls' names
// over a real event database: adding and removing sections (a combining
// section with its members, the organiser's track, the track chooser), the
// shared rule and track keeping their in-use marks, moving by drag and drop
// with the sort indexes stored, the facts of a section, and a full disk in
// the middle of an add or a remove leaving nothing half stored.

#include "ChooserAnswers.h"
#include "DialogControls.h"
#include "GridClicks.h"
#include "EnglishFormsFixture.h"
#include "LoadedEventFixture.h"
#include "SectionPageFixture.h"
#include "SmallDisk.h"

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/Sections.h"
#include "model/Event.h"
#include "model/Group.h"
#include "model/Host.h"
#include "model/LinkUp.h"
#include "model/MasterData.h"
#include "model/Participant.h"
#include "model/RaceTypes.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/ParticipantManager.h"
#include "platform/EventBus.h"
#include "race/RaceManager.h"

#include <QApplication>
#include <algorithm>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>

#include <memory>
#include <tuple>
#include <vector>

namespace {

// Stores sections, rules, tracks and drivers as rows of an event database, opens the dialog over
// them and checks after an action that the race manager, the stored rows, the tree, the grid and
// the bus messages agree. A test stores its rows first and calls Start afterwards, because the
// dialog works on the master data as stored at that moment. From then on it acts through buttons,
// nodes, drag objects or direct calls on flow. The engine outlives the program around the dialog,
// so CloseProgram followed by Start gives a fresh run over the same database.
class SectionsDialogTest : public TEnglishFormsFixture, protected TLoadedEventProgram {
protected:
    void SetUp() override
    {
        TEnglishFormsFixture::SetUp();
        // A fatal assert in the base SetUp returns from that function alone, so it has to be asked
        // for here before the engine is opened.
        ASSERT_FALSE(HasFatalFailure());
        OpenEngine();
        // The host goes in before the event, because the event's setup reads the key that this
        // call returns.
        host = Store<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("MSC Süd")); });
        event = Store<TQOR_Event>([this](TQOR_Event &e) {
            e.SetEventName(QStringLiteral("Sommerlauf"));
            e.SetHostId(host);
        });
        // Shared by the plain sections of the tests, which is what lets them watch one rule's
        // in-use mark across several sections.
        standardRule = StoreRule(QStringLiteral("Standard"), RuleType::kStandard);
    }
    void TearDown() override
    {
        // The dialog and the program hold raw pointers to the engine, so they have to be gone
        // before it is deleted.
        CloseProgram();
        engine.reset();
    }

    // ---- The program around the dialog

    void OpenEngine()
    {
        // Needs the previous engine released first when called again, as the full-disk test does
        // to reopen the database on another disk.
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
    }
    // The master data as stored now, the race engine with the event loaded
    // (no section yet unless stored), and the dialog shown.
    void Start()
    {
        // The tree shows the sections by name.
        StartProgram(*engine, Root(), SectionsShownByName());
        // FindByKey is dereferenced unchecked, so the event row has to be stored before Start is
        // called.
        raceManager->GetCurrentEvent().Assign(*masterData->Events().FindByKey(event));
        // The recorder listens before the dialog is shown and is a member of the fixture, so it
        // collects across several Starts. A test that counts messages from a given point clears
        // recorder.heard there.
        Listen(&recorder);
        // The environment and the context take plain pointers and own nothing. What they point to
        // has to live until flow is deleted.
        env.Engine = engine.get();
        env.MasterData = masterData.get();
        env.EventBus = bus.get();
        TRaceDialogContext context;
        context.RaceManager = raceManager.get();
        context.MasterData = masterData.get();
        context.SystemMessages = &messages;
        flow = std::make_unique<TFlow_Sections>(env, context);
        flow->Show();
    }
    void CloseProgram()
    {
        // The dialog goes before the program whose race manager, master data and bus it points to.
        // The combining test calls this before its first Start as well, when flow is still null
        // and the reset does nothing.
        flow.reset();
        StopProgram();
    }

    template <class Entity, class Setup>
    uint32_t Store(Setup setup)
    {
        // The setup fills the fields of a new entity before its row is inserted, and the key of
        // that row is the result.
        return StoredEventDetail::Insert<Entity>(*engine, setup);
    }
    uint32_t StoreTrack(const QString &name) { return StoreTrackWithScheme(*engine, host, name); }
    // A rule of the type whose schemes can be raced.
    uint32_t StoreRule(const QString &name, uint16_t type, const std::vector<uint32_t> &combined = {})
    {
        // The combined list holds the keys of the member sections and matters for the combining
        // rule types; a plain rule leaves it empty.
        return EventRows::Rule(*engine, {.name = name, .type = type, .combined = combined, .mainFinalWarmUp = true});
    }
    uint32_t StoreSection(const QString &name, const QString &code, uint32_t rule)
    {
        // A rule of 0 stores a section without a rule, which the grid does not offer. The
        // combining test uses that and sets the rule afterwards.
        return EventRows::Section(*engine, name, code, rule);
    }
    // A driver of the section who takes part in the event (combined when
    // combiItem).
    uint32_t StoreParticipant(uint32_t section, const QString &lastName, bool combiItem = false)
    {
        // Three rows make a driver: the person, the registration of that person in the section,
        // and the participation of that registration in the event. They are stored in this order
        // because each later row needs the key of an earlier one.
        const uint32_t person = EventRows::Person(*engine, lastName, QStringLiteral("Toni"));
        const uint32_t registration = Store<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
            r.SetUserId(person);
            r.SetSectionId(section);
        });
        // A combined driver names its own member section as the combining entry; for any other
        // driver that field is 0.
        EventRows::Participant(*engine, {event, section, registration, combiItem ? section : 0, combiItem});
        // The registration's key is returned, not the person's, because the participant managers
        // list their drivers under it.
        return registration;
    }

    // ---- Looking at it

    TQOR_Section &Section(uint32_t key) { return *masterData->Sections().FindByKey(key); }
    TRace_SectionManager &EventSections() { return raceManager->GetSectionManager(); }
    std::vector<uint32_t> EventSectionKeys() { return SectionKeys(EventSections()); }
    // The stored section rows of the event as "section:parent:kind:sort:track",
    // by sort index.
    QStringList StoredRows()
    {
        // Reads the table itself and not the objects in memory, so a test can tell a change that
        // was stored from one made in memory alone. A plain section 4 at the front on track 2
        // reads "4:0:0:10:2", the zeros meaning no parent and no auxiliary kind.
        QStringList rows;
        TSqliteStatement query = engine->GetDatabase().Prepare(QStringLiteral(
            "SELECT section_id, parent_id, auxiliary, sortindex, track_id FROM section_data WHERE event_id = ?1 "
            "ORDER BY sortindex, section_id"));
        query.BindInt(1, event);
        while (query.Step())
            rows << QStringLiteral("%1:%2:%3:%4:%5")
                        .arg(query.ColumnInt(0))
                        .arg(query.ColumnInt(1))
                        .arg(query.ColumnInt(2))
                        .arg(query.ColumnInt(3))
                        .arg(query.ColumnInt(4));
        return rows;
    }
    QTreeWidget *Tree() { return ControlOf<QTreeWidget>(*flow->Form(), "tvSectionTree"); }
    QTableView *Grid() { return ControlOf<QTableView>(*flow->Form(), "cxSectionTable"); }
    QPushButton *Button(const char *name) { return ControlOf<QPushButton>(*flow->Form(), name); }
    QString Label(const char *name) { return ControlOf<QLabel>(*flow->Form(), name)->text(); }
    QStringList GridNames() { return ColumnTexts(Grid(), TFlow_Sections::ColName); }
    QStringList TreeCaptions() { return SectionNodeCaptions(Tree()); }
    // Focuses the grid's row of the section, as a click on it does.
    void FocusGridRow(uint32_t sectionKey)
    {
        // Rows are found by section name, so the names within a test have to differ and the
        // section must not be hidden by the filter or already be in the event.
        const int row = GridNames().indexOf(Section(sectionKey).GetName());
        // A failed assert leaves this helper but not the test. AddByButton would then still press
        // Add, with whatever row was focused before.
        ASSERT_GE(row, 0) << sectionKey;
        flow->Form()->lpSections->SelectRow(row);
    }
    // Presses the section's node in the tree.
    void ClickNode(uint32_t sectionKey)
    {
        QTreeWidgetItem *node = flow->NodeOfSection(&Section(sectionKey));
        ASSERT_NE(node, nullptr) << sectionKey;
        // Calls the dialog's handler directly without a mouse event. Tests in which modifier keys
        // matter click with ClickNodeOf instead.
        flow->TreeClick(node);
    }
    // Adds the section as the operator does: its row focused, then Add.
    void AddByButton(uint32_t sectionKey)
    {
        FocusGridRow(sectionKey);
        Button("btnAddSection")->click();
    }
    std::vector<std::tuple<int32_t, uint8_t, int32_t>> Heard(int32_t sender)
    {
        // Keeps the order of arrival, so back() is the latest message. An added section with key 4
        // is heard as {63, 3, 4}; adding or removing all at once is heard as {63, 3, 0}.
        std::vector<std::tuple<int32_t, uint8_t, int32_t>> heard;
        for (const auto &message : recorder.heard)
            if (std::get<0>(message) == sender)
                heard.push_back(message);
        return heard;
    }
    // Queued calls travel as posted MetaCall events. This runs those waiting for any object now,
    // without starting an event loop.
    static void Settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

    // Declared before flow, so that even plain member destruction, which runs in reverse order,
    // deletes the dialog before the engine.
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TFlow_Sections> flow;
    TRecordedBus recorder;
    uint32_t host = 0;
    uint32_t event = 0;
    uint32_t standardRule = 0;
};

// ---- Combining sections -------------------------------------------------------

TEST_F(SectionsDialogTest, CombiningSectionEntersWithItsMembersAndLeavesWithThem)
{
    const uint32_t track = StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t m1 = StoreSection(QStringLiteral("Member 1"), QStringLiteral("M1"), standardRule);
    const uint32_t m2 = StoreSection(QStringLiteral("Member 2"), QStringLiteral("M2"), standardRule);
    const uint32_t m3 = StoreSection(QStringLiteral("Member 3"), QStringLiteral("M3"), standardRule);
    // Both kinds of combining rule; the second names a member twice and
    // itself, which enters each section once.
    struct TCase {
        uint16_t type;
        int16_t kind;
        bool listsTwice;
    };
    // Stored once before the loop: the driver stays in the database, so both rounds find the same
    // one in Member 2.
    const uint32_t driver = StoreParticipant(m2, QStringLiteral("Adler"), true);
    for (const TCase &c : {TCase{RuleType::kCombination, SectionKind::kLinked3, false},
                           TCase{RuleType::kOpenPromo, SectionKind::kLinked4, true}}) {
        SCOPED_TRACE(c.type);
        // The program of the previous round read its master data before this round's section and
        // rule existed, so it is closed and started anew after they are stored.
        CloseProgram();
        // The exact message counts below hold per round, and the recorder keeps what the previous
        // round heard.
        recorder.heard.clear();
        // The section is stored without a rule first because the second rule lists this very
        // section as a member, and so needs its key before the rule can exist. The rule type in
        // the name keeps the two rounds' sections apart for the lookup by name.
        const uint32_t combined = StoreSection(QStringLiteral("Combined %1").arg(c.type), QStringLiteral("K"), 0);
        std::vector<uint32_t> members = {m1, m2, m3};
        // The repeated Member 1 and the section itself have to drop out: five entries still give
        // the order combined, m1, m2, m3 expected below.
        if (c.listsTwice)
            members = {m1, combined, m2, m1, m3};
        const uint32_t rule = StoreRule(QStringLiteral("Combination"), c.type, members);
        {
            TQOR_Section section(*engine);
            ASSERT_TRUE(section.LoadFirst(QStringLiteral("key = ?1"), {combined}));
            // Closes the circle: the rule now exists, and the section gets it before Start reads
            // the master data.
            section.SetRuleId(rule);
            ASSERT_TRUE(section.Update());
        }
        Start();
        ASSERT_TRUE(GridNames().contains(Section(combined).GetName()));

        AddByButton(combined);
        EXPECT_EQ(EventSectionKeys(), (std::vector<uint32_t>{combined, m1, m2, m3}));
        const QString parent = QString::number(combined);
        const QString kind = QString::number(c.kind);
        // The combining section comes first with no parent, and its members follow with its key,
        // their kind and sort indexes in steps of ten. The host has a single track, so all four
        // rows get it without a chooser.
        EXPECT_EQ(StoredRows(), QStringList({QStringLiteral("%1:0:0:10:%2").arg(combined).arg(track),
                                             QStringLiteral("%1:%2:%3:20:%4").arg(m1).arg(parent, kind).arg(track),
                                             QStringLiteral("%1:%2:%3:30:%4").arg(m2).arg(parent, kind).arg(track),
                                             QStringLiteral("%1:%2:%3:40:%4").arg(m3).arg(parent, kind).arg(track)}));
        for (uint32_t member : {m1, m2, m3}) {
            EXPECT_TRUE(Section(member).GetSectionData().IsAuxiliaryKind(c.kind)) << member;
            EXPECT_TRUE(Section(member).GetInUse()) << member;
        }
        // The member's driver, and through it the combining section's.
        EXPECT_EQ(Section(m2).GetParticipantManager().GetCount(), 1);
        // An assert and not an expectation, since the next line takes participant 0 and needs one
        // to be there.
        ASSERT_EQ(Section(combined).GetParticipantManager().GetCount(), 1);
        EXPECT_EQ(Section(combined).GetParticipantManager().GetParticipant(0)->GetKey(), driver);
        EXPECT_EQ(TreeCaptions().size(), 4);
        for (uint32_t section : {combined, m1, m2, m3})
            EXPECT_FALSE(GridNames().contains(Section(section).GetName())) << section;
        // Four sections went in, but one message is published, and it names the combining section.
        EXPECT_EQ(Heard(63), (std::vector<std::tuple<int32_t, uint8_t, int32_t>>{{63, 3, int32_t(combined)}}));

        // Removed with confirmation: the members leave with it.
        ClickNode(combined);
        EXPECT_TRUE(Button("btnRemoveSection")->isEnabled());
        TMessageBoxAnswers answers;
        answers.Next = {mrOk};
        Button("btnRemoveSection")->click();
        // One question covers the combining section and its members.
        ASSERT_EQ(answers.Shown.size(), 1u);
        EXPECT_TRUE(answers.Shown[0].Text.contains(Section(combined).GetName()));
        EXPECT_TRUE(EventSectionKeys().empty());
        EXPECT_TRUE(StoredRows().isEmpty());
        // A section data key of 0 means that no row is stored for the section, so memory has to
        // agree with the emptied table.
        for (uint32_t section : {combined, m1, m2, m3}) {
            EXPECT_FALSE(Section(section).GetInUse()) << section;
            EXPECT_EQ(Section(section).GetSectionData().GetKey(), 0u) << section;
        }
        EXPECT_FALSE(masterData->Rules().FindByKey(rule)->GetInUse());
        for (uint32_t section : {combined, m1, m2, m3})
            EXPECT_TRUE(GridNames().contains(Section(section).GetName())) << section;
        // The recorder was not cleared after the add, so the two messages are the add and this
        // removal.
        EXPECT_EQ(Heard(63).size(), 2u);
        EXPECT_EQ(Heard(63).back(), std::make_tuple(int32_t(63), uint8_t(3), int32_t(combined)));
    }
}

TEST_F(SectionsDialogTest, AMemberRemovedAloneTakesItsDriversOutOfTheCombiningSection)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t m1 = StoreSection(QStringLiteral("Member 1"), QStringLiteral("M1"), standardRule);
    const uint32_t m2 = StoreSection(QStringLiteral("Member 2"), QStringLiteral("M2"), standardRule);
    const uint32_t rule = StoreRule(QStringLiteral("Combination"), RuleType::kCombination, {m1, m2});
    const uint32_t combined = StoreSection(QStringLiteral("Combined"), QStringLiteral("K"), rule);
    // Both drivers take part as combined ones, so the combining section starts with two, and the
    // check after the removal can tell whose driver left.
    StoreParticipant(m1, QStringLiteral("Adler"), true);
    const uint32_t staying = StoreParticipant(m2, QStringLiteral("Bär"), true);
    Start();
    AddByButton(combined);
    ASSERT_EQ(Section(combined).GetParticipantManager().GetCount(), 2);

    ClickNode(m1);
    TMessageBoxAnswers answers;
    answers.Next = {mrOk};
    Button("btnRemoveSection")->click();
    // The combining section stays in the event with the members that are left. Removing a member
    // does not take its parent along.
    EXPECT_EQ(EventSectionKeys(), (std::vector<uint32_t>{combined, m2}));
    ASSERT_EQ(Section(combined).GetParticipantManager().GetCount(), 1);
    EXPECT_EQ(Section(combined).GetParticipantManager().GetParticipant(0)->GetKey(), staying);
}

TEST_F(SectionsDialogTest, RemovalNotConfirmedChangesNothing)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t a = StoreSection(QStringLiteral("Elektro"), QStringLiteral("EL"), standardRule);
    Start();
    AddByButton(a);
    const QStringList rows = StoredRows();
    // The add above has published already. Clearing here makes the empty list at the end speak for
    // the refused removal alone.
    recorder.heard.clear();
    ClickNode(a);
    TMessageBoxAnswers answers;
    answers.Next = {mrCancel};
    Button("btnRemoveSection")->click();
    EXPECT_EQ(answers.Shown.size(), 1u);
    EXPECT_EQ(EventSectionKeys(), std::vector<uint32_t>{a});
    EXPECT_EQ(StoredRows(), rows);
    EXPECT_TRUE(Heard(63).empty());
}

// Remove takes the section highlighted in the tree and no other: a Ctrl+click
// that takes the only highlighted section out turns it off, and it asks
// nothing and deletes no section data, whether the section was clicked
// first or Ctrl+clicked in. A section clicked in the grid meanwhile does not
// change what Remove takes: it asks naming the section highlighted in the
// tree and removes that one. Checked by key on the stored section data.
TEST_F(SectionsDialogTest, RemoveTakesOnlyTheSectionHighlightedInTheTree)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t a = StoreSection(QStringLiteral("Elektro"), QStringLiteral("EL"), standardRule);
    const uint32_t b = StoreSection(QStringLiteral("Verbrenner"), QStringLiteral("VB"), standardRule);
    const uint32_t c = StoreSection(QStringLiteral("Touring"), QStringLiteral("TC"), standardRule);
    Start();
    AddByButton(a);
    AddByButton(b);
    flow->Form()->show();
    const auto click = [&](uint32_t key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ClickNodeOf(Tree(), flow->NodeOfSection(&Section(key)), modifiers);
    };
    // Takes the first field of each stored row and sorts the keys, so the comparisons below do not
    // depend on the sort indexes.
    const auto storedSections = [&] {
        std::vector<uint32_t> keys;
        for (const QString &row : StoredRows())
            keys.push_back(row.section(u':', 0, 0).toUInt());
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    const std::vector<uint32_t> both{a, b};
    ASSERT_EQ(storedSections(), both);

    TMessageBoxAnswers answers;
    // Three confirmations lie ready although one question is expected. A box shown by mistake in
    // the loop would be confirmed, and the lost section would show in the stored rows.
    answers.Next = {mrOk, mrOk, mrOk};
    for (const auto &way : GridClicks::kCtrlClickOutWays) {
        SCOPED_TRACE(way.what);
        // Elektro is highlighted first, so that the click on Verbrenner has a highlight to
        // replace. The assert then makes sure that Verbrenner alone is highlighted in both ways.
        click(a);
        click(b, way.in);
        ASSERT_EQ(Tree()->selectedItems(), QList<QTreeWidgetItem *>{flow->NodeOfSection(&Section(b))});
        ASSERT_TRUE(Button("btnRemoveSection")->isEnabled());
        click(b, Qt::ControlModifier);
        SettleInput();
        ASSERT_TRUE(Tree()->selectedItems().isEmpty());
        EXPECT_FALSE(Button("btnRemoveSection")->isEnabled());
        // QPushButton::click does nothing on a disabled button, so the handler is called directly
        // to show that it too refuses without a highlighted section.
        flow->RemoveSectionClick();
        EXPECT_TRUE(answers.Shown.empty()) << "nothing to ask about";
        EXPECT_EQ(storedSections(), both);
        EXPECT_EQ(EventSectionKeys(), both);
    }

    // A highlighted in the tree, the grid's C clicked: Remove asks about A
    // and takes A.
    click(a);
    // Touring was never added, so it is still a row of the grid. Clicking it moves the focus there
    // and has to leave the tree's highlight alone.
    ClickRow(Grid(), int(GridNames().indexOf(Section(c).GetName())), TFlow_Sections::ColName);
    ASSERT_EQ(Tree()->selectedItems(), QList<QTreeWidgetItem *>{flow->NodeOfSection(&Section(a))});
    ASSERT_TRUE(Button("btnRemoveSection")->isEnabled());
    Button("btnRemoveSection")->click();
    ASSERT_EQ(answers.Shown.size(), 1u);
    EXPECT_TRUE(answers.Shown[0].Text.contains(QStringLiteral("Elektro"))) << answers.Shown[0].Text.toStdString();
    EXPECT_EQ(storedSections(), std::vector<uint32_t>{b});
    EXPECT_EQ(EventSectionKeys(), std::vector<uint32_t>{b});
}

TEST_F(SectionsDialogTest, TopPlusSectionLeavesWithItsDerivedSections)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t topRule = StoreRule(QStringLiteral("Top"), RuleType::kStandard);
    const uint32_t plusRule = StoreRule(QStringLiteral("Plus"), RuleType::kStandard);
    const uint32_t mainRule = StoreRule(QStringLiteral("Top/Plus"), RuleType::kTopPlus);
    {
        // StoreRule takes no top and plus rules, so the stored row is loaded again and the two
        // keys are added to it.
        TQOR_Rule rule(*engine);
        ASSERT_TRUE(rule.LoadFirst(QStringLiteral("key = ?1"), {mainRule}));
        rule.SetTopRuleId(topRule);
        rule.SetPlusRuleId(plusRule);
        ASSERT_TRUE(rule.Update());
    }
    const uint32_t a = StoreSection(QStringLiteral("Alpha"), QStringLiteral("A"), mainRule);
    Start();
    // This enters Alpha alone; the two derived sections are built by hand below.
    AddByButton(a);
    // The derived sections as the event loader makes them: owned by the
    // race engine, with section rows naming Alpha as parent.
    uint32_t derivedKey = 9001;
    for (const auto &[kind, rule] : {std::pair{SectionKind::kTop, topRule}, std::pair{SectionKind::kPlus, plusRule}}) {
        auto derived = std::make_unique<TQOR_Section>(*engine);
        derived->SetKey(derivedKey++);
        derived->SetName(QStringLiteral("Alpha"));
        derived->SetRule(masterData->Rules().FindByKey(rule));
        // Marks the top and plus rules as in use, so that the check at the end of the test sees
        // the removal clear the marks and not marks that were never set.
        derived->GetRule()->SetInUse(true);
        derived->SetEvent(event);
        derived->GetSectionData().SetParentId(a);
        derived->GetSectionData().SetAuxiliary(kind);
        // The counter has already moved on when it is read here: section 9001 gets 9002 * 10 =
        // 90020 and section 9002 gets 90030. Both sort behind Alpha's 10.
        derived->GetSectionData().SetSortIndex(derivedKey * 10);
        // The row has to be stored before the section is handed over, since the move below leaves
        // derived empty.
        ASSERT_NE(derived->GetSectionData().Insert(), 0u);
        EventSections().AddOwnedSection(std::move(derived));
    }
    // The sections were put into the manager behind the dialog's back, so the tree has to be
    // rebuilt before their nodes can be found.
    flow->Refresh();
    ASSERT_EQ(EventSectionKeys(), (std::vector<uint32_t>{a, 9001, 9002}));
    ASSERT_EQ(StoredRows().size(), 3);

    // A derived section can be neither removed nor dragged.
    QTreeWidgetItem *topNode = flow->NodeOfSection(EventSections().FindByKey(9001));
    // The derived section was looked up in the event's section manager. Section() would search the
    // master data, where it was never entered.
    ASSERT_NE(topNode, nullptr);
    flow->TreeClick(topNode);
    EXPECT_FALSE(Button("btnRemoveSection")->isEnabled());
    EXPECT_FALSE(Tree()->dragEnabled());
    EXPECT_TRUE(flow->Form()->tvSectionTree->DragOf(topNode).Keys.empty());
    flow->TreeDoubleClick(topNode);
    // DragOf yields no keys for a derived section, so the drag is put together by hand to reach
    // the check in DropOnGrid as well.
    TSectionDrag drag;
    drag.Source = TSectionDrag::FromTree;
    drag.Keys = {9001};
    flow->DropOnGrid(drag);
    EXPECT_EQ(EventSections().GetSectionCount(), 3);

    ClickNode(a);
    EXPECT_TRUE(Button("btnRemoveSection")->isEnabled());
    EXPECT_TRUE(Tree()->dragEnabled());
    TMessageBoxAnswers answers;
    answers.Next = {mrOk};
    Button("btnRemoveSection")->click();
    // The main section and its two derived ones leave on one question, like a combining section
    // and its members.
    EXPECT_EQ(answers.Shown.size(), 1u);
    EXPECT_TRUE(EventSectionKeys().empty());
    EXPECT_TRUE(StoredRows().isEmpty());
    for (uint32_t rule : {mainRule, topRule, plusRule})
        EXPECT_FALSE(masterData->Rules().FindByKey(rule)->GetInUse()) << rule;
}

// ---- Order ------------------------------------------------------------------------

TEST_F(SectionsDialogTest, MovingTheLastOfThreeOntoTheFirstGivesTenTwentyThirty)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t a = StoreSection(QStringLiteral("Alpha"), QStringLiteral("A"), standardRule);
    const uint32_t b = StoreSection(QStringLiteral("Beta"), QStringLiteral("B"), standardRule);
    const uint32_t c = StoreSection(QStringLiteral("Gamma"), QStringLiteral("C"), standardRule);
    Start();
    for (uint32_t key : {a, b, c})
        AddByButton(key);
    ASSERT_EQ(EventSectionKeys(), (std::vector<uint32_t>{a, b, c}));
    recorder.heard.clear();

    // Gamma dragged within the tree onto Alpha's node.
    TSectionDrag drag;
    drag.Source = TSectionDrag::FromTree;
    drag.Keys = {c};
    // The dragged section takes the place of the one it is dropped on, and the others move back:
    // a, b, c becomes c, a, b.
    flow->DropOnTree(drag, flow->NodeOfSection(&Section(a)));
    EXPECT_EQ(EventSectionKeys(), (std::vector<uint32_t>{c, a, b}));
    // All three are renumbered in memory, not just the moved one: Gamma goes from 30 to 10, Alpha
    // from 10 to 20 and Beta from 20 to 30.
    for (const auto &[key, sortIndex] : {std::pair{c, 10u}, std::pair{a, 20u}, std::pair{b, 30u}})
        EXPECT_EQ(Section(key).GetSortIndex(), sortIndex) << key;
    // The track's key was not kept, so it is read from field 4 of the first row, counted from 0,
    // and appended to each expected row.
    const QString track = StoredRows().first().section(u':', 4);
    EXPECT_EQ(StoredRows(), QStringList({QStringLiteral("%1:0:0:10:").arg(c) + track,
                                         QStringLiteral("%1:0:0:20:").arg(a) + track,
                                         QStringLiteral("%1:0:0:30:").arg(b) + track}));
    EXPECT_EQ(TreeCaptions(), QStringList({QStringLiteral("[1] - Gamma"), QStringLiteral("[2] - Alpha"),
                                           QStringLiteral("[3] - Beta")}));
    // Moving publishes nothing; a move onto its own place stores nothing.
    EXPECT_TRUE(Heard(63).empty());
    // Gamma already stands at position 0, and the result is false when nothing was moved.
    EXPECT_FALSE(flow->MoveSection(&Section(c), 0));
}

TEST_F(SectionsDialogTest, DropEventsOnTreeAndGridMoveAddAndRemove)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t a = StoreSection(QStringLiteral("Alpha"), QStringLiteral("A"), standardRule);
    const uint32_t b = StoreSection(QStringLiteral("Beta"), QStringLiteral("B"), standardRule);
    Start();
    QTreeWidget *tree = Tree();

    // A section dragged out of the grid and dropped on the tree is added.
    const auto drop = [](QWidget *target, QPoint at, const TSectionDrag &drag) {
        // The events only point to the mime data, so it is owned here and lives until both have
        // been delivered.
        std::unique_ptr<QMimeData> mime(drag.ToMime());
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // In a real drag Qt delivers no drop to a widget that did not accept the enter, so this
        // acceptance is part of what is tested.
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        // Runs whatever the drop handler left to a queued call, so that the checks after this
        // helper see the finished result.
        Settle();
    };
    TSectionDrag fromGrid;
    fromGrid.Source = TSectionDrag::FromGrid;
    for (uint32_t key : {a, b}) {
        fromGrid.Keys = {key};
        // Top-level item 0 is the root node, and a drop on it appends: Alpha first, then Beta
        // behind it.
        drop(tree->viewport(), tree->visualItemRect(tree->topLevelItem(0)).center(), fromGrid);
    }
    ASSERT_EQ(EventSectionKeys(), (std::vector<uint32_t>{a, b}));

    // Beta dropped onto Alpha's node moves there.
    TSectionDrag fromTree;
    fromTree.Source = TSectionDrag::FromTree;
    fromTree.Keys = {b};
    drop(tree->viewport(), tree->visualItemRect(flow->NodeOfSection(&Section(a))).center(), fromTree);
    EXPECT_EQ(EventSectionKeys(), (std::vector<uint32_t>{b, a}));
    EXPECT_EQ(Section(b).GetSortIndex(), 10u);
    EXPECT_EQ(Section(a).GetSortIndex(), 20u);

    // What the tree drags of a node: its section, nothing of the root; a
    // drag of something else is no section drag.
    TSectionTree *sectionTree = flow->Form()->tvSectionTree;
    // The root stands for no section, so its drag carries no keys and can neither move nor remove
    // anything.
    EXPECT_TRUE(sectionTree->DragOf(tree->topLevelItem(0)).Keys.empty());
    EXPECT_EQ(sectionTree->DragOf(flow->NodeOfSection(&Section(a))).Keys, std::vector<uint32_t>{a});
    TSectionDrag read;
    EXPECT_FALSE(TSectionDrag::FromMime(nullptr, read));
    std::unique_ptr<QMimeData> foreign(new QMimeData);
    foreign->setText(QStringLiteral("Alpha"));
    EXPECT_FALSE(TSectionDrag::FromMime(foreign.get(), read));

    // A tree drag dropped on the grid removes the section (confirmed); the
    // grid refuses a drag of its own rows.
    EXPECT_FALSE(TFlow_Sections::GridAccepts(fromGrid));
    TMessageBoxAnswers answers;
    answers.Next = {mrOk};
    fromTree.Keys = {a};
    std::unique_ptr<QMimeData> mime(fromTree.ToMime());
    QAbstractItemModel *model = Grid()->model();
    // Row and column -1 with an invalid parent mean the view as a whole and not a place between
    // rows. The temporary mime data lives until the end of this statement, which is long enough
    // for the call.
    EXPECT_FALSE(model->canDropMimeData(std::unique_ptr<QMimeData>(fromGrid.ToMime()).get(), Qt::CopyAction, -1, -1, {}));
    ASSERT_TRUE(model->canDropMimeData(mime.get(), Qt::CopyAction, -1, -1, {}));
    EXPECT_TRUE(model->dropMimeData(mime.get(), Qt::CopyAction, -1, -1, {}));
    // The question and the removal are checked after the queued calls have run, not right after
    // dropMimeData returns.
    Settle();
    EXPECT_EQ(answers.Shown.size(), 1u);
    EXPECT_EQ(EventSectionKeys(), std::vector<uint32_t>{b});
    EXPECT_TRUE(GridNames().contains(QStringLiteral("Alpha")));
}

// ---- In-use marks ------------------------------------------------------------------

TEST_F(SectionsDialogTest, SharedRuleAndSharedTrackStayInUse)
{
    const uint32_t track = StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t a = StoreSection(QStringLiteral("Alpha"), QStringLiteral("A"), standardRule);
    const uint32_t b = StoreSection(QStringLiteral("Beta"), QStringLiteral("B"), standardRule);
    Start();
    AddByButton(a);
    AddByButton(b);
    TQOR_Rule &rule = *masterData->Rules().FindByKey(standardRule);
    TQOR_Host &organiser = *masterData->Hosts().FindByKey(host);
    TQOR_Track &shared = *organiser.FindTrack(track);
    EXPECT_TRUE(rule.GetInUse());
    EXPECT_TRUE(shared.GetInUse());
    EXPECT_TRUE(organiser.GetInUse());
    // The same object is compared, not an equal copy: the section shares the organiser's track, so
    // a mark on one is the mark on the other.
    EXPECT_EQ(Section(a).GetTrack(), &shared);

    // The second argument is false, so no confirmation is asked for and no prepared answer is
    // needed.
    ASSERT_TRUE(flow->RemoveSection(&Section(a), false));
    EXPECT_FALSE(Section(a).GetInUse());
    // Beta still uses the rule and the track. A mark may fall only when the last section using it
    // has left.
    EXPECT_TRUE(rule.GetInUse());
    EXPECT_TRUE(shared.GetInUse());

    ASSERT_TRUE(flow->RemoveSection(&Section(b), false));
    EXPECT_FALSE(rule.GetInUse());
    EXPECT_FALSE(shared.GetInUse());
}

// ---- The track ----------------------------------------------------------------------

TEST_F(SectionsDialogTest, OrganiserWithoutTrackGivesTheMessageAndAddsWithoutTrack)
{
    const uint32_t a = StoreSection(QStringLiteral("Alpha"), QStringLiteral("A"), standardRule);
    Start();
    AddByButton(a);
    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_EQ(messages.posts[0].kind, int(smError));
    EXPECT_EQ(messages.posts[0].title, QStringLiteral("EventManager"));
    // The message names the organiser.
    EXPECT_EQ(messages.posts[0].text, QStringLiteral("The organiser \"MSC Süd\" has no track."));
    EXPECT_EQ(EventSectionKeys(), std::vector<uint32_t>{a});
    EXPECT_EQ(Section(a).GetTrack(), nullptr);
    // The last field is 0, which is how a section without a track is stored.
    EXPECT_EQ(StoredRows(), QStringList({QStringLiteral("%1:0:0:10:0").arg(a)}));
}

TEST_F(SectionsDialogTest, TrackChooserCancelledAddsNothingAndAChosenTrackIsBound)
{
    StoreTrack(QStringLiteral("Große Runde"));
    // A second track is what brings up the chooser; with a single one, as in the other tests, it
    // is bound without asking.
    const uint32_t second = StoreTrack(QStringLiteral("Kleine Runde"));
    const uint32_t a = StoreSection(QStringLiteral("Alpha"), QStringLiteral("A"), standardRule);
    Start();
    {
        TChooserBoxAnswers answers;
        // Key 0 stands for a cancelled chooser.
        answers.ChooserKeys = {0};
        FocusGridRow(a);
        EXPECT_FALSE(flow->AddSection(flow->CurrentSection(), true));
        EXPECT_EQ(answers.ChoosersShown, 1);
    }
    // Cancelling has to leave no trace in the manager, the table, the in-use mark or the messages,
    // and the section has to stay on offer in the grid.
    EXPECT_TRUE(EventSectionKeys().empty());
    EXPECT_TRUE(StoredRows().isEmpty());
    EXPECT_FALSE(Section(a).GetInUse());
    EXPECT_TRUE(Heard(63).empty());
    EXPECT_TRUE(flow->Form()->isEnabled());
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Alpha")}));

    TChooserBoxAnswers answers;
    answers.ChooserKeys = {second};
    AddByButton(a);
    EXPECT_EQ(answers.ChoosersShown, 1);
    EXPECT_EQ(EventSectionKeys(), std::vector<uint32_t>{a});
    ASSERT_NE(Section(a).GetTrack(), nullptr);
    EXPECT_EQ(Section(a).GetTrack()->GetKey(), second);
    EXPECT_EQ(StoredRows(), QStringList({QStringLiteral("%1:0:0:10:%2").arg(a).arg(second)}));
}

// ---- The grid ----------------------------------------------------------------------

TEST_F(SectionsDialogTest, WithAFilterTheFocusedSecondRowIsTheOneAdded)
{
    StoreTrack(QStringLiteral("Große Runde"));
    StoreSection(QStringLiteral("Elektro 1:10"), QStringLiteral("EL10"), standardRule);
    const uint32_t second = StoreSection(QStringLiteral("Elektro 1:8"), QStringLiteral("EL8"), standardRule);
    StoreSection(QStringLiteral("Nitro"), QStringLiteral("VG8"), standardRule);
    Start();
    EXPECT_EQ(GridNames().size(), 3);
    EXPECT_FALSE(Button("btnAddSection")->isEnabled());
    EXPECT_TRUE(Button("btnAddSections")->isEnabled());
    // Typed in lower case to match both Elektro sections, so the filter ignores case and hides
    // Nitro.
    ControlOf<QLineEdit>(*flow->Form(), "edtTools")->setText(QStringLiteral("elektro"));
    ASSERT_EQ(GridNames(), QStringList({QStringLiteral("Elektro 1:10"), QStringLiteral("Elektro 1:8")}));
    flow->Form()->lpSections->SelectRow(1);
    EXPECT_TRUE(Button("btnAddSection")->isEnabled());
    Button("btnAddSection")->click();
    EXPECT_EQ(EventSectionKeys(), std::vector<uint32_t>{second});
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Elektro 1:10")}));
    // The added row has left the grid and no other row takes over the focus, so a second press
    // could not add a neighbour by accident.
    EXPECT_FALSE(Button("btnAddSection")->isEnabled());
}

// Add section takes the section highlighted in the grid, never the current
// row instead: a Ctrl+click that takes the row out leaves the current row
// on it, unmarked, and Add goes off. Checked by key on the event's stored
// sections.
TEST_F(SectionsDialogTest, AddSectionTakesTheHighlightedRowOnly)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t first = StoreSection(QStringLiteral("Elektro 1:10"), QStringLiteral("EL10"), standardRule);
    const uint32_t second = StoreSection(QStringLiteral("Elektro 1:8"), QStringLiteral("EL8"), standardRule);
    Start();
    flow->Form()->show();
    const auto rowOf = [&](uint32_t key) { return int(GridNames().indexOf(Section(key).GetName())); };
    const auto click = [&](uint32_t key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ClickRow(Grid(), rowOf(key), TFlow_Sections::ColName, modifiers);
    };

    click(first);
    EXPECT_TRUE(Button("btnAddSection")->isEnabled());
    // A highlighted section without drivers reads "0", while no section at all reads "-". The
    // Ctrl+click below has to switch from the one to the other.
    EXPECT_EQ(Label("lblParticipantsValue"), QStringLiteral("0"));
    click(first, Qt::ControlModifier);
    // Makes sure the case is the intended one: the current row is still there, and the highlight
    // alone is gone.
    ASSERT_EQ(Grid()->currentIndex().row(), rowOf(first));
    EXPECT_TRUE(SelectedRowsOf(Grid()).isEmpty());
    EXPECT_FALSE(Button("btnAddSection")->isEnabled());
    // The facts are those of the highlighted section: none now.
    EXPECT_EQ(flow->CurrentSection(), nullptr);
    EXPECT_EQ(Label("lblParticipantsValue"), QStringLiteral("-"));
    // The button is off and would swallow a click, so its handler is called directly.
    flow->AddSectionClick();
    Settle();
    EXPECT_TRUE(EventSectionKeys().empty()) << "the unmarked current row is no choice";

    click(second);
    Button("btnAddSection")->click();
    Settle();
    EXPECT_EQ(EventSectionKeys(), std::vector<uint32_t>{second});
}

TEST_F(SectionsDialogTest, SectionsWithoutARaceableRuleAreNotOffered)
{
    StoreTrack(QStringLiteral("Große Runde"));
    StoreSection(QStringLiteral("Alpha"), QStringLiteral("A"), standardRule);
    const uint32_t noRule = StoreSection(QStringLiteral("Ohne Regel"), QStringLiteral("OR"), 0);
    Start();
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Alpha")}));
    // Asked to add it all the same: the rule's message and nothing added.
    EXPECT_TRUE(flow->AddSection(&Section(noRule), true));
    // The call above returned true although nothing was added, while a cancelled chooser returns
    // false. A caller has to ask the section manager to learn whether the section went in.
    EXPECT_TRUE(EventSectionKeys().empty());
    EXPECT_FALSE(messages.posts.empty());
}

TEST_F(SectionsDialogTest, AddAllAndRemoveAllPublishOnce)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t a = StoreSection(QStringLiteral("Alpha"), QStringLiteral("A"), standardRule);
    const uint32_t b = StoreSection(QStringLiteral("Beta"), QStringLiteral("B"), standardRule);
    Start();
    // Add all takes every section, whatever the filter shows.
    ControlOf<QLineEdit>(*flow->Form(), "edtTools")->setText(QStringLiteral("alpha"));
    Button("btnAddSections")->click();
    EXPECT_EQ(EventSectionKeys(), (std::vector<uint32_t>{a, b}));
    EXPECT_EQ(StoredRows().size(), 2);
    // Two sections were added, yet one message is published, with 0 in place of a section key.
    EXPECT_EQ(Heard(63), (std::vector<std::tuple<int32_t, uint8_t, int32_t>>{{63, 3, 0}}));
    EXPECT_FALSE(Button("btnAddSections")->isEnabled());

    recorder.heard.clear();
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrOk};
        Button("btnRemoveSections")->click();
        EXPECT_EQ(answers.Shown.size(), 1u);
    }
    EXPECT_TRUE(EventSectionKeys().empty());
    EXPECT_TRUE(StoredRows().isEmpty());
    EXPECT_EQ(Heard(63), (std::vector<std::tuple<int32_t, uint8_t, int32_t>>{{63, 3, 0}}));
    // The root node stays, so the button does too; with no section it asks
    // nothing and changes nothing.
    EXPECT_TRUE(Button("btnRemoveSections")->isEnabled());
    recorder.heard.clear();
    TMessageBoxAnswers answers;
    Button("btnRemoveSections")->click();
    EXPECT_TRUE(answers.Shown.empty());
    EXPECT_TRUE(Heard(63).empty());
}

// ---- Facts, tree clicks and the bus ---------------------------------------------------

TEST_F(SectionsDialogTest, FactsOfTheCurrentSection)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t a = StoreSection(QStringLiteral("Alpha"), QStringLiteral("A"), standardRule);
    const uint32_t b = StoreSection(QStringLiteral("Beta"), QStringLiteral("B"), standardRule);
    StoreParticipant(a, QStringLiteral("Adler"));
    StoreParticipant(a, QStringLiteral("Bär"));
    const uint32_t group = Store<TQOR_Group>([](TQOR_Group &g) {
        g.SetRaceType(TGroupType::gtQualy);
        g.SetNumber(1);
    });
    // The link ties the group to the event, the section and the race type. The result below names
    // just the group, so it counts for Alpha through this row.
    Store<TQOR_LinkUp>([&](TQOR_LinkUp &l) { l.SetLink(event, a, TGroupType::gtQualy, group); });
    Store<TQOR_Result>([&](TQOR_Result &r) {
        r.SetGroupId(group);
        r.SetHeatNumber(1);
        r.SetLaps(12);
    });
    Start();
    EXPECT_EQ(Label("lblParticipantsValue"), QStringLiteral("-"));
    AddByButton(a);
    AddByButton(b);

    ClickNode(a);
    EXPECT_EQ(flow->CurrentSection(), &Section(a));
    EXPECT_EQ(Label("lblParticipantsValue"), QStringLiteral("2"));
    EXPECT_EQ(Label("lblArrangementsValue"), QStringLiteral("Groups exist"));
    EXPECT_EQ(Label("lblResultsValue"), QStringLiteral("Results exist"));
    ClickNode(b);
    EXPECT_EQ(Label("lblParticipantsValue"), QStringLiteral("0"));
    EXPECT_EQ(Label("lblArrangementsValue"), QStringLiteral("None"));
    EXPECT_EQ(Label("lblResultsValue"), QStringLiteral("None"));
    // The root node is no section.
    flow->TreeClick(Tree()->topLevelItem(0));
    EXPECT_EQ(flow->CurrentSection(), nullptr);
    EXPECT_FALSE(Button("btnRemoveSection")->isEnabled());
    EXPECT_EQ(Label("lblParticipantsValue"), QStringLiteral("-"));
    // A failing count reads as none.
    ClickNode(a);
    // With the table gone the query for results fails, while the one for groups still works, so
    // one fact falls back and the other stays.
    engine->GetDatabase().Exec(QStringLiteral("DROP TABLE event.results"));
    // The facts shown are from the click before the table was dropped; a new click reads them
    // again.
    ClickNode(a);
    EXPECT_EQ(Label("lblArrangementsValue"), QStringLiteral("Groups exist"));
    EXPECT_EQ(Label("lblResultsValue"), QStringLiteral("None"));
}

TEST_F(SectionsDialogTest, AnEventSectionIsNeverEnteredTwice)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t a = StoreSection(QStringLiteral("Alpha"), QStringLiteral("A"), standardRule);
    const uint32_t b = StoreSection(QStringLiteral("Beta"), QStringLiteral("B"), standardRule);
    Start();
    AddByButton(a);
    // Beta's row highlighted (Add on), then Alpha pressed in the tree: Add
    // takes the row highlighted in the grid and never enters Alpha a second
    // time.
    FocusGridRow(b);
    ClickNode(a);
    ASSERT_TRUE(Button("btnAddSection")->isEnabled());
    Button("btnAddSection")->click();
    EXPECT_EQ(EventSectionKeys(), (std::vector<uint32_t>{a, b}));
    EXPECT_EQ(StoredRows().size(), 2);
}

TEST_F(SectionsDialogTest, TheSectionOfAPreparedOrRunningHeatIsNotRemoved)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t a = StoreSection(QStringLiteral("Alpha"), QStringLiteral("A"), standardRule);
    Start();
    AddByButton(a);
    // The heat states below protect the active section, so Alpha has to be made that first.
    raceManager->GetSectionManager().SetActiveSection(a);
    struct TCase {
        TRaceState state;
        bool removed;
    };
    // The idle state comes last because the removal succeeds there, and a later case would have no
    // section left.
    for (const TCase &c : {TCase{TRaceState::rsStarted, false}, TCase{TRaceState::rsInterrupted, false},
                           TCase{TRaceState::rsPrepared, false}, TCase{TRaceState::rsRaceOver, false},
                           TCase{TRaceState::rsIdle, true}}) {
        SCOPED_TRACE(int(c.state));
        raceManager->SetRaceState(c.state);
        TMessageBoxAnswers answers;
        EXPECT_EQ(flow->RemoveSection(&Section(a), false), c.removed);
        // No confirmation is asked for, so a box can only be the refusal: one for a blocked
        // removal, none for a successful one.
        EXPECT_EQ(answers.Shown.size(), c.removed ? 0u : 1u);
        EXPECT_EQ(EventSectionKeys().empty(), c.removed);
        EXPECT_EQ(StoredRows().isEmpty(), c.removed);
    }
}

TEST_F(SectionsDialogTest, TheSectionAdministrationRefreshesTheDialog)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t a = StoreSection(QStringLiteral("Alpha"), QStringLiteral("A"), standardRule);
    Start();
    ASSERT_EQ(GridNames(), QStringList({QStringLiteral("Alpha")}));
    // The section entered elsewhere: only the section administration's
    // message makes the dialog show it anew.
    EventSections().AddSection(&Section(a));
    bus->Broadcast(12, 3, int32_t(a));
    // A message from sender 12 leaves the dialog as it was, although the manager already holds the
    // section. The refresh comes with sender 14.
    EXPECT_EQ(GridNames(), QStringList({QStringLiteral("Alpha")}));
    EXPECT_TRUE(TreeCaptions().isEmpty());
    bus->Broadcast(14, 3, int32_t(a));
    EXPECT_TRUE(GridNames().isEmpty());
    EXPECT_EQ(TreeCaptions(), QStringList({QStringLiteral("[1] - Alpha")}));
}

// ---- Whole or nothing ------------------------------------------------------------------

// The write of one section's row fails after others were written.
TEST_F(SectionsDialogTest, AWriteFailingHalfWayStoresNothing)
{
    StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t m1 = StoreSection(QStringLiteral("Member 1"), QStringLiteral("M1"), standardRule);
    const uint32_t m2 = StoreSection(QStringLiteral("Member 2"), QStringLiteral("M2"), standardRule);
    const uint32_t m3 = StoreSection(QStringLiteral("Member 3"), QStringLiteral("M3"), standardRule);
    const uint32_t rule = StoreRule(QStringLiteral("Combination"), RuleType::kCombination, {m1, m2, m3});
    const uint32_t combined = StoreSection(QStringLiteral("Combined"), QStringLiteral("K"), rule);
    Start();
    // RAISE(ABORT) undoes the failing statement alone and leaves earlier ones of the same
    // transaction in place, so an empty table afterwards shows that the whole change was rolled
    // back. The trigger's name is fixed, so allow() has to drop it before the next failWhen.
    const auto failWhen = [this](const char *operation, const QString &condition) {
        engine->GetDatabase().Exec(QStringLiteral("CREATE TEMP TRIGGER fail_rows BEFORE %1 ON event.section_data WHEN %2 "
                                                  "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")
                                       .arg(QString::fromLatin1(operation), condition));
    };
    const auto allow = [this] { engine->GetDatabase().Exec(QStringLiteral("DROP TRIGGER temp.fail_rows")); };

    // Member 3 is the last of the four to be written, so three rows have gone in before the
    // failure.
    failWhen("INSERT", QStringLiteral("NEW.section_id = %1").arg(m3));
    {
        TMessageBoxAnswers answers;
        AddByButton(combined);
        ASSERT_EQ(answers.Shown.size(), 1u);
        EXPECT_TRUE(answers.Shown[0].Text.contains(QStringLiteral("disk is full")));
    }
    EXPECT_TRUE(EventSectionKeys().empty());
    EXPECT_TRUE(StoredRows().isEmpty());
    // The rollback in the database does not touch the objects, so the keys and marks in memory are
    // checked separately.
    for (uint32_t section : {combined, m1, m2, m3}) {
        EXPECT_EQ(Section(section).GetSectionData().GetKey(), 0u) << section;
        EXPECT_FALSE(Section(section).GetInUse()) << section;
    }
    EXPECT_TRUE(Heard(63).empty());
    allow();

    // The same add now works, which also shows that the failed one left no open transaction and no
    // half-entered section in the way.
    AddByButton(combined);
    ASSERT_EQ(EventSectionKeys(), (std::vector<uint32_t>{combined, m1, m2, m3}));
    const QStringList stored = StoredRows();

    // The members go first: the section's own row fails last.
    failWhen("DELETE", QStringLiteral("OLD.section_id = %1").arg(combined));
    {
        TMessageBoxAnswers answers;
        EXPECT_FALSE(flow->RemoveSection(&Section(combined), false));
        EXPECT_EQ(answers.Shown.size(), 1u);
    }
    EXPECT_EQ(EventSectionKeys(), (std::vector<uint32_t>{combined, m1, m2, m3}));
    EXPECT_EQ(StoredRows(), stored);
    // By the time the last row fails the members' rows have been deleted, so their data keys and
    // parents in memory have to be the old ones again.
    for (uint32_t section : {m1, m2, m3}) {
        EXPECT_NE(Section(section).GetSectionData().GetKey(), 0u) << section;
        EXPECT_EQ(Section(section).GetSectionData().GetParentId(), combined) << section;
    }
    allow();

    // Moving Member 3 first renumbers every row; the last one fails.
    failWhen("UPDATE", QStringLiteral("NEW.sortindex = 40"));
    {
        TMessageBoxAnswers answers;
        // The new order would be Member 3 at 10, Combined at 20, Member 1 at 30 and Member 2 at
        // 40. The trigger refuses that last row after three updates.
        EXPECT_FALSE(flow->MoveSection(&Section(m3), 0));
        EXPECT_EQ(answers.Shown.size(), 1u);
    }
    EXPECT_EQ(EventSectionKeys(), (std::vector<uint32_t>{combined, m1, m2, m3}));
    EXPECT_EQ(StoredRows(), stored);
    // Both ends are back: Member 3 would have gone to 10 and the combining section to 20.
    EXPECT_EQ(Section(m3).GetSortIndex(), 40u);
    EXPECT_EQ(Section(combined).GetSortIndex(), 10u);
    allow();
}

TEST_F(SectionsDialogTest, AFullDiskDuringAddOrRemoveLeavesNothingHalfStored)
{
    const uint32_t track = StoreTrack(QStringLiteral("Große Runde"));
    const uint32_t m1 = StoreSection(QStringLiteral("Member 1"), QStringLiteral("M1"), standardRule);
    const uint32_t m2 = StoreSection(QStringLiteral("Member 2"), QStringLiteral("M2"), standardRule);
    const uint32_t rule = StoreRule(QStringLiteral("Combination"), RuleType::kCombination, {m1, m2});
    const uint32_t combined = StoreSection(QStringLiteral("Combined"), QStringLiteral("K"), rule);

    // The database on a small disk of its own.
    engine.reset();
    // A local object, destroyed when the test body ends and so before TearDown runs. That is why
    // the test closes the program and the engine itself.
    TSmallDisk disk;
    // Mount returns the reason when it cannot set up the disk, and the test is skipped then. The
    // engine is already null at that point, which TearDown's resets allow.
    if (const QString why = disk.Mount(Root() + QStringLiteral("Database"), 8192); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    OpenEngine();
    Start();
    const auto fill = [&] {
        // Writes the log back into the database and cuts its file to zero length. Otherwise the
        // next write could reuse space the log already has and succeed on a full disk.
        engine->GetDatabase().Exec(QStringLiteral("PRAGMA main.wal_checkpoint(TRUNCATE)"));
        engine->GetDatabase().Exec(QStringLiteral("PRAGMA event.wal_checkpoint(TRUNCATE)"));
        return disk.Fill();
    };

    {
        // The disk is filled right before the action and given room right after it, so that the
        // reads and later steps do not meet the full disk.
        ASSERT_TRUE(fill());
        TMessageBoxAnswers answers;
        AddByButton(combined);
        ASSERT_EQ(answers.Shown.size(), 1u);
        EXPECT_TRUE(answers.Shown[0].Text.contains(QStringLiteral("could not be stored"))) << answers.Shown[0].Text.toStdString();
        EXPECT_TRUE(disk.MakeRoom());
    }
    EXPECT_TRUE(EventSectionKeys().empty());
    EXPECT_TRUE(StoredRows().isEmpty());
    for (uint32_t section : {combined, m1, m2}) {
        EXPECT_FALSE(Section(section).GetInUse()) << section;
        EXPECT_EQ(Section(section).GetSectionData().GetKey(), 0u) << section;
        EXPECT_EQ(Section(section).GetSectionData().GetParentId(), 0u) << section;
    }
    EXPECT_TRUE(Heard(63).empty());
    // All three sections are on offer again, so the failed add took none of them out of the grid.
    EXPECT_EQ(GridNames().size(), 3);

    // With room again it goes in whole.
    AddByButton(combined);
    ASSERT_EQ(EventSectionKeys(), (std::vector<uint32_t>{combined, m1, m2}));
    const QStringList stored = StoredRows();
    EXPECT_EQ(stored.size(), 3);
    // The keys of the section data rows are kept to show below that a failed removal leaves the
    // same rows and does not insert new ones.
    std::vector<uint32_t> dataKeys;
    for (uint32_t section : {combined, m1, m2})
        dataKeys.push_back(Section(section).GetSectionData().GetKey());

    // A remove on the full disk keeps all three, in memory as stored.
    {
        ASSERT_TRUE(fill());
        TMessageBoxAnswers answers;
        EXPECT_FALSE(flow->RemoveSection(&Section(combined), false));
        EXPECT_EQ(answers.Shown.size(), 1u);
        EXPECT_TRUE(disk.MakeRoom());
    }
    EXPECT_EQ(EventSectionKeys(), (std::vector<uint32_t>{combined, m1, m2}));
    EXPECT_EQ(StoredRows(), stored);
    std::vector<uint32_t> keysAfter;
    for (uint32_t section : {combined, m1, m2}) {
        keysAfter.push_back(Section(section).GetSectionData().GetKey());
        EXPECT_TRUE(Section(section).GetInUse()) << section;
    }
    EXPECT_EQ(keysAfter, dataKeys);
    EXPECT_EQ(Section(m1).GetSectionData().GetParentId(), combined);
    EXPECT_EQ(Section(m1).GetSectionData().GetTrackId(), track);

    // And a move on the full disk keeps the stored order.
    {
        ASSERT_TRUE(fill());
        TMessageBoxAnswers answers;
        // Had it worked, Member 2 would stand first at 10. It keeps its place as the third, at 30.
        EXPECT_FALSE(flow->MoveSection(&Section(m2), 0));
        EXPECT_EQ(answers.Shown.size(), 1u);
        EXPECT_TRUE(disk.MakeRoom());
    }
    EXPECT_EQ(EventSectionKeys(), (std::vector<uint32_t>{combined, m1, m2}));
    EXPECT_EQ(StoredRows(), stored);
    EXPECT_EQ(Section(m2).GetSortIndex(), 30u);

    // The dialog and then the database are closed while the small disk still exists, since it goes
    // at the end of this function.
    CloseProgram();
    engine.reset();
}

} // namespace
