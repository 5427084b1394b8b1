// The registration page of the person administration: a registration's
// transponders saved and cancelled, the check of new transponders against
// the placeholder drivers of the running heat, taking over the data of
// another registration, and moving a registration to another person by
// drag and drop.

#include "UserAdministrationFixture.h"

#include "TiedRule.h"
#include "model/Group.h"
#include "model/phases/GroupManager.h"

#include <QAction>
#include <QMenu>

namespace {

// Fixture for the page's tests. Adler has registrations in touring and buggy, Berg has one in
// buggy and Clausen has none. The tests lean on this spread: taking over data needs a second
// registration, and a move needs one person whose buggy section is free and one where it is
// occupied.
class UserRegistrationTest : public TUserAdministrationFixture {
protected:
    // Keys rather than objects, and 0 until SetUp has stored the records. Tests use them to find a
    // record again after the page has changed it.
    uint32_t touring = 0;
    uint32_t buggy = 0;
    uint32_t truck = 0;
    uint32_t adlerKey = 0;
    uint32_t bergKey = 0;
    uint32_t touringOfAdler = 0;

    // A fatal assertion in the base SetUp returns only from that function, so it is checked again
    // here before anything is stored. The records come before Load and Open, because the page is
    // meant to start out with them.
    void SetUp() override {
        TUserAdministrationFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        touring = StoreSection(QStringLiteral("Touring"), QStringLiteral("TC"));
        buggy = StoreSection(QStringLiteral("Buggy"), QStringLiteral("BG"));
        truck = StoreSection(QStringLiteral("Truck"), QStringLiteral("TR"));
        adlerKey = StorePerson(QStringLiteral("Adler"), QStringLiteral("Bernd"));
        bergKey = StorePerson(QStringLiteral("Berg"), QStringLiteral("Dora"));
        StorePerson(QStringLiteral("Clausen"), QStringLiteral("Carl"));
        // Number 123456 and car number 1 are also what the placeholder test writes back after each
        // of its cases, and its table counts on them. Change them here and there together. The
        // second transponder, model, frequency and sync key 41 are there to show what a save
        // leaves alone.
        touringOfAdler = StoreRegistration(adlerKey, touring, QStringLiteral("123456"), 1, [](TQOR_UserAdds &r) {
            r.SetTransponder2(QStringLiteral("777"));
            r.SetCarId(2, 3);
            r.SetModel(QStringLiteral("TC-7"));
            r.SetFrequency(1, 27145);
            r.SetSyncKey(41);
        });
        // Differs from the touring registration in number, model, body and sync key, so a test can
        // tell from the values which of the two a record came from.
        StoreRegistration(adlerKey, buggy, QStringLiteral("55AA"), 2, [](TQOR_UserAdds &r) {
            r.SetModel(QStringLiteral("B6.4"));
            r.SetBody(QStringLiteral("Blitz"));
            r.SetTempTransponder(QStringLiteral("9X9"));
            r.SetSyncKey(42);
        });
        StoreRegistration(bergKey, buggy, QStringLiteral("4004"), 1);
        Load();
        Open();
    }

    // Gives nullptr both when the person is unknown and when the person has no registration in
    // that section. The move tests use the second case to show that a registration has left or has
    // not arrived.
    TQOR_UserAdds *RegistrationOf(const QString &lastName, uint32_t section) const {
        TQOR_User *person = Person(lastName);
        return person ? person->FindPilotOfSection(section) : nullptr;
    }
    // The assertion ends only this helper, not the calling test. It has to stay a void function,
    // since gtest's fatal assertions return without a value.
    void ShowRegistration(const QString &lastName, uint32_t section) {
        Click(RegistrationNodeOf(lastName, section));
        ASSERT_EQ(flow->ShownLevel(), TFlow_UserAdministration::slRegistration);
    }
};

// ---- Save and Cancel --------------------------------------------------------

// A changed transponder is Modified; Save stores the page into the
// registration (the columns the page does not show travel unchanged) and
// publishes the section's key; Cancel shows the registration as stored.
TEST_F(UserRegistrationTest, SaveStoresThePageAndPublishesTheSection) {
    ShowRegistration(QStringLiteral("Adler"), touring);
    EXPECT_EQ(Edit("edtTransponder1")->text(), u"123456");
    EXPECT_EQ(Edit("edtTransponder2")->text(), u"777");
    EXPECT_EQ(Control<QSpinBox>("sedtCarId2")->value(), 3);
    EXPECT_EQ(Buttons(), (TButtons{false, false, false, false, false}));

    // The blanks around the number are deliberate: 654321 is expected without them further down,
    // so saving has to trim what was typed.
    Type("edtTransponder1", QStringLiteral(" 654321 "));
    Control<QSpinBox>("sedtCarId1")->setValue(4);
    EXPECT_EQ(flow->State(), TState::Modified);
    // The third and fourth flags are Save and Cancel, which come on together with the Modified
    // state.
    EXPECT_EQ(Buttons(), (TButtons{false, false, true, true, false}));
    Button("btnSave")->click();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(flow->State(), TState::Browse);
    // Browse after a save is not quite Browse after merely showing the registration: the first
    // flag is on now, while all five were off before the edit.
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, false}));
    TQOR_UserAdds *registration = RegistrationOf(QStringLiteral("Adler"), touring);
    EXPECT_EQ(registration->GetTransponder1(), u"654321");
    EXPECT_EQ(registration->GetCarId(1), 4);
    // The object in memory and the stored record are checked separately, as a save has to reach
    // both.
    const auto stored = StoredRegistration(registration->GetKey());
    EXPECT_EQ(stored->GetTransponder1(), u"654321");
    EXPECT_EQ(stored->GetCarId(1), 4);
    // From here on come values nobody edited. A save that wrote only the edited fields and blanked
    // the others would fail on these.
    EXPECT_EQ(stored->GetTransponder2(), u"777");
    EXPECT_EQ(stored->GetCarId(2), 3);
    EXPECT_EQ(stored->GetModel(), u"TC-7");
    EXPECT_EQ(stored->GetFrequency(1), 27145u);
    EXPECT_EQ(stored->GetSyncKey(), 41);
    // Comparing the whole list also proves that exactly one message went out. The key is converted
    // explicitly because braces do not allow an unsigned variable to narrow silently.
    EXPECT_EQ(Published(), (std::vector<TBusRecorder::TMessage>{
                               {DialogIds::UserAdministration, 1, int32_t(touring)}}))
        << "the section's key, never the registration's";

    // Cancel is tried after a successful save, so the page has to go back to the values just
    // saved. The registration itself is looked at too, since typing must not reach it before Save.
    Type("edtTempTransponder", QStringLiteral("T1"));
    Button("btnCancel")->click();
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_TRUE(Edit("edtTempTransponder")->text().isEmpty());
    EXPECT_TRUE(registration->GetTempTransponder().isEmpty());
    EXPECT_FALSE(Button("btnRemove")->isEnabled());
}

// A registration the database refuses to store stays unsaved and as it was.
TEST_F(UserRegistrationTest, ARefusedStoreKeepsTheRegistration) {
    ShowRegistration(QStringLiteral("Adler"), touring);
    Type("edtTransponder1", QStringLiteral("999"));
    // Blocked only now, so that showing the registration and typing run normally and the refusal
    // hits the save alone.
    FailWrites("user_adds", "UPDATE");
    Button("btnSave")->click();
    // Fatal on purpose: the next line reads the first box and must not run on an empty list.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_EQ(flow->State(), TState::Modified);
    // The object must still hold the old number after the failed write; otherwise memory and
    // database would disagree.
    EXPECT_EQ(RegistrationOf(QStringLiteral("Adler"), touring)->GetTransponder1(), u"123456");
    EXPECT_TRUE(Published().empty());
    AllowWrites("user_adds", "UPDATE");
    // Nothing is typed again, so this also proves that the page kept 999 through the failure and
    // can save it once writing works.
    Button("btnSave")->click();
    EXPECT_EQ(RegistrationOf(QStringLiteral("Adler"), touring)->GetTransponder1(), u"999");
}

// ---- The placeholder drivers of the running heat ------------------------------

// The running heat: the active section's current group, with the shown
// registration and placeholder drivers for unknown transponders.
class PlaceholderCheckTest : public UserRegistrationTest {
protected:
    // Owns the section, which has to outlive the flow, because the flow can reach it through
    // env.Race.ActiveSection.
    std::unique_ptr<TTiedSection> heatSection;
    // Owns the placeholder persons, and through AddPilot their registrations. The group is handed
    // plain pointers to those registrations, so this list is cleared only after the section is
    // gone. Over several RunHeat calls it simply grows.
    std::vector<std::unique_ptr<TQOR_User>> strangers;
    // Not owned: AddLoadedGroup takes over the group and returns this pointer, which is stale as
    // soon as heatSection is reset.
    TQOR_Group *group = nullptr;

    // A group of the registration (when asked) and placeholders for the
    // numbers (with car numbers), active when asked.
    void RunHeat(bool active, bool withRegistration, bool inUse,
                 const std::vector<std::pair<QString, uint16_t>> &placeholders) {
        // Builds a fresh section for each call and opens the page last, so that the page meets the
        // finished heat. In a loop, flow and heatSection must be reset between calls, in that
        // order.
        heatSection = std::make_unique<TTiedSection>(*engine);
        TQOR_Section &section = *heatSection->section;
        // The same key as Adler's touring registration, so that the heat and the shown
        // registration belong to one section.
        section.SetKey(touring);
        auto made = std::make_unique<TQOR_Group>(*engine);
        made->SetRaceType(TGroupType::gtQualy);
        made->SetNumber(1);
        TRace_GroupManager *groups = section.GetGroupManager(TGroupType::gtQualy);
        group = groups->AddLoadedGroup(std::move(made));
        section.SelectRaceType(TGroupType::gtQualy);
        groups->SetCurrentGroup(group);
        // The very object the page shows, not a copy, joins the group. Its in-use flag is set on
        // every call because the object lives on from one case to the next.
        TQOR_UserAdds *registration = RegistrationOf(QStringLiteral("Adler"), touring);
        registration->SetInUse(inUse);
        if (withRegistration)
            group->AppendParticipant(registration, false);
        for (const auto &[number, car] : placeholders) {
            strangers.push_back(std::make_unique<TQOR_User>(*engine));
            auto driver = std::make_unique<TQOR_UserAdds>(*engine);
            driver->SetTransponder1(number);
            driver->SetCarId(1, car);
            driver->SetPlaceholder(true);
            // The pointer is taken before the move, since driver is empty afterwards and the group
            // still needs the registration.
            TQOR_UserAdds *added = driver.get();
            strangers.back()->AddPilot(std::move(driver));
            group->AppendParticipant(added, false);
        }
        // The lambda looks up heatSection at the time of the call and would go through an empty
        // pointer after a reset. Without an active section the function is left empty, which
        // stands for no running event.
        if (active)
            env.Race.ActiveSection = [this] { return heatSection->section.get(); };
        else
            env.Race.ActiveSection = {};
        Open();
    }
    // Users go before what they use: first the flow, then the section with its group, then the
    // drivers the group points to, and the base fixture last.
    void TearDown() override {
        flow.reset();
        heatSection.reset();
        strangers.clear();
        UserRegistrationTest::TearDown();
    }
};

// When a transponder typed new on the page is held by a placeholder driver
// of the running heat, Save asks 17225 first; in every other case it does
// not.
TEST_F(PlaceholderCheckTest, NewTranspondersOfPlaceholdersAreCaught) {
    // One row describes the heat, what is typed on the page and whether a question is expected.
    // Placeholders are pairs of transponder and car number, where car number 0 means none.
    struct Case {
        const char *what;
        bool active, withRegistration, inUse;
        std::vector<std::pair<QString, uint16_t>> placeholders;
        const char *editor;
        QString typed;
        int car;  // -1: left as it is
        bool warned;
    } cases[] = {
        {"no event running", false, true, true, {{"888", 1}}, "edtTransponder1", "888", -1, false},
        {"not in use", true, true, false, {{"888", 1}}, "edtTransponder1", "888", -1, false},
        {"not in the group", true, false, true, {{"888", 1}}, "edtTransponder1", "888", -1, false},
        {"no placeholder", true, true, true, {}, "edtTransponder1", "888", -1, false},
        {"a part of a stored number", true, true, true, {{"12345", 1}}, "edtTransponder1", "12345", -1, false},
        {"other letter case", true, true, true, {{"abc", 1}}, "edtTransponder1", "ABC", -1, false},
        {"another number", true, true, true, {{"888", 1}}, "edtTransponder1", "889", -1, false},
        {"new number", true, true, true, {{"888", 1}}, "edtTransponder1", "888", -1, true},
        {"new number with blanks", true, true, true, {{"888", 1}}, "edtTransponder1", " 888 ", -1, true},
        {"new temporary number", true, true, true, {{"5Q5", 0}}, "edtTempTransponder", "5Q5", -1, true},
        {"second placeholder", true, true, true, {{"111", 1}, {"888", 1}}, "edtTransponder1", "888", -1, true},
        {"other car number", true, true, true, {{"888", 2}}, "edtTransponder1", "888", 1, false},
        {"same car number", true, true, true, {{"888", 2}}, "edtTransponder1", "888", 2, true},
        {"placeholder without car", true, true, true, {{"888", 0}}, "edtTransponder1", "888", 5, true},
        {"typed without car", true, true, true, {{"888", 3}}, "edtTransponder1", "888", 0, true},
        {"stored number, new car", true, true, true, {{"123456", 2}}, "edtTransponder1", "123456", 2, true},
        {"stored number, same car", true, true, true, {{"123456", 1}}, "edtTransponder1", "123456", 1, false},
    };
    // Car numbers decide when the transponder matches: placeholder 888 with car 2 is no hit for
    // typed car 1, but is one for car 2, and a 0 on either side fits any car. A stored number
    // counts as new once its car changes: 123456 going from car 1 to 2 meets placeholder 123456
    // with car 2 and warns, while staying at car 1 does not. Typing 12345, a part of the stored
    // 123456, raises no question.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunHeat(c.active, c.withRegistration, c.inUse, c.placeholders);
        ShowRegistration(QStringLiteral("Adler"), touring);
        Type(c.editor, c.typed);
        // Sets the car number that belongs to the editor typed in. With -1 the field is not
        // touched, so transponder 1 goes with the stored car number 1.
        if (c.car >= 0)
            (QString::fromLatin1(c.editor) == u"edtTempTransponder" ? Control<QSpinBox>("sedtTempCarId")
                                                                     : Control<QSpinBox>("sedtCarId1"))
                ->setValue(c.car);
        // Same answer whatever is asked: keep editing.
        boxes.Shown.clear();
        boxes.Next = {mrCancel};
        // Remembered before Save, to show that a declined question leaves the registration
        // untouched.
        const QString before = RegistrationOf(QStringLiteral("Adler"), touring)->GetTransponder1();
        Button("btnSave")->click();
        if (c.warned) {
            ASSERT_EQ(boxes.Shown.size(), 1u);
            EXPECT_EQ(boxes.Shown[0].Caption, u"Warning");
            EXPECT_EQ(boxes.Shown[0].Buttons, 2);
            // The message has to name the number twice, without the blanks typed around it; for "
            // 888 " that means two times 888.
            EXPECT_EQ(boxes.Shown[0].Text.count(c.typed.trimmed()), 2) << boxes.Shown[0].Text.toStdString();
            EXPECT_EQ(flow->State(), TState::Modified);
            EXPECT_EQ(Buttons(), (TButtons{false, false, true, true, false}));
            EXPECT_EQ(RegistrationOf(QStringLiteral("Adler"), touring)->GetTransponder1(), before);
            // The cursor must land in the editor holding the number in question, here either the
            // first or the temporary transponder.
            EXPECT_EQ(Form().focusWidget(), Edit(c.editor));
            // Leaves the Modified state, so that the next case does not begin with an unsaved
            // page.
            Button("btnCancel")->click();
        } else {
            EXPECT_TRUE(boxes.Shown.empty());
            EXPECT_EQ(flow->State(), TState::Browse);
        }
        // Back to the stored numbers for the next case.
        RegistrationOf(QStringLiteral("Adler"), touring)->SetTransponder1(QStringLiteral("123456"));
        // Cases without a warning have really saved their number. Unless number and car are put
        // back in memory and, through Update, in the database, the next case would judge what is
        // new against the wrong values.
        RegistrationOf(QStringLiteral("Adler"), touring)->SetCarId(1, 1);
        RegistrationOf(QStringLiteral("Adler"), touring)->SetTempTransponder({});
        RegistrationOf(QStringLiteral("Adler"), touring)->SetTempCarId(0);
        RegistrationOf(QStringLiteral("Adler"), touring)->Update();
        // The flow goes first because its way to the active section leads through heatSection.
        flow.reset();
        heatSection.reset();
    }
}

// 17225 answered 101 empties the editor of the number and saves the
// registration without it; 102 keeps Save and Cancel, nothing stored.
TEST_F(PlaceholderCheckTest, TheWarningBothWays) {
    RunHeat(true, true, true, {{"888", 1}});
    ShowRegistration(QStringLiteral("Adler"), touring);
    Type("edtTempTransponder", QStringLiteral("888"));
    // An ordinary change beside the placeholder's number. 123 belongs to nobody in the heat, so
    // just one question comes up, and the later save has something to store.
    Type("edtTransponder1", QStringLiteral("123"));
    boxes.Next = {mrCancel};
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(Edit("edtTempTransponder")->text(), u"888");
    EXPECT_EQ(Buttons(), (TButtons{false, false, true, true, false}));
    EXPECT_TRUE(Published().empty());
    // Read from the stored record, since the editor still shows 888 and could not tell whether
    // something was written.
    EXPECT_TRUE(StoredRegistration(touringOfAdler)->GetTempTransponder().isEmpty());

    boxes.Next = {mrOk};
    // The page still holds 888, so the same question comes again. The boxes are counted over the
    // whole test, hence 2 below.
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_TRUE(Edit("edtTempTransponder")->text().isEmpty());
    EXPECT_EQ(flow->State(), TState::Browse);
    const auto stored = StoredRegistration(touringOfAdler);
    EXPECT_TRUE(stored->GetTempTransponder().isEmpty());
    EXPECT_EQ(stored->GetTransponder1(), u"123") << "saved without the placeholder's number";
    // One message for two clicks on Save: the declined attempt must not publish.
    EXPECT_EQ(Published().size(), 1u);
}

// ---- Taking over another registration's data ------------------------------------

// The entry is offered when the person has more than one registration; the
// chosen registration's data go into the shown one, which keeps its key and
// section and gets sync key 0.
TEST_F(UserRegistrationTest, TakeOverMergesTheChosenRegistration) {
    // Berg comes first as the counterexample: with a single registration there is nothing to take
    // over from, so the entry must be off in the same menu that offers it for Adler.
    QMenu *menu = flow->TreeMouseDown(RegistrationNodeOf(QStringLiteral("Berg"), buggy), QPoint(5, 5));
    ASSERT_EQ(menu, Form().pmLevel2);
    EXPECT_FALSE(Form().miCopyData->isEnabled()) << "Berg has one registration";
    EXPECT_FALSE(Form().miRemove2->isEnabled());
    EXPECT_FALSE(Form().miAddCategory2->isEnabled());
    menu->hide();

    menu = flow->TreeMouseDown(RegistrationNodeOf(QStringLiteral("Adler"), touring), QPoint(5, 5));
    ASSERT_EQ(menu, Form().pmLevel2);
    EXPECT_TRUE(Form().miCopyData->isEnabled());
    menu->hide();
    // Cancelled: nothing changes.
    boxes.ChooserKeys = {0};
    // Key 0 from the chooser means cancelled. The chooser was shown all the same, which the count
    // proves.
    Form().miCopyData->trigger();
    EXPECT_EQ(boxes.ChoosersShown, 1);
    EXPECT_EQ(StoredRegistration(touringOfAdler)->GetTransponder1(), u"123456");

    // The chooser answers with the key of a section, not of a registration; a person's
    // registration is found by its section.
    boxes.ChooserKeys = {buggy};
    Form().miCopyData->trigger();
    EXPECT_EQ(boxes.ChoosersShown, 2);
    TQOR_UserAdds *registration = RegistrationOf(QStringLiteral("Adler"), touring);
    ASSERT_NE(registration, nullptr);
    // Key and section show that the registration was filled with new data rather than replaced by
    // the source. Sync key 0 is neither its own 41 nor the source's 42.
    EXPECT_EQ(registration->GetKey(), touringOfAdler);
    EXPECT_EQ(registration->GetSectionId(), touring);
    EXPECT_EQ(registration->GetSyncKey(), 0);
    EXPECT_EQ(registration->GetTransponder1(), u"55AA");
    EXPECT_EQ(registration->GetModel(), u"B6.4");
    EXPECT_EQ(registration->GetBody(), u"Blitz");
    const auto stored = StoredRegistration(touringOfAdler);
    EXPECT_EQ(stored->GetSectionId(), touring);
    EXPECT_EQ(stored->GetSyncKey(), 0);
    EXPECT_EQ(stored->GetModel(), u"B6.4");
    EXPECT_EQ(Edit("edtTransponder1")->text(), u"55AA");
    // Back in Browse without a click on Save: taking over stores at once. Unlike Save, it
    // publishes nothing.
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_TRUE(Published().empty());
    EXPECT_EQ(RegistrationOf(QStringLiteral("Adler"), buggy)->GetModel(), u"B6.4") << "the source stays";
}

// ---- Drag and drop ------------------------------------------------------------

// A registration not in use may be dragged onto another person who has no
// registration in its section; the drop asks 280 and moves it: only its
// person changes.
TEST_F(UserRegistrationTest, ARegistrationMovesToAnotherPersonByDragAndDrop) {
    QTreeWidget *tree = Tree();
    ShowRegistration(QStringLiteral("Adler"), buggy);
    // The drag takes the registration shown, so it has to be selected first. The drag-over checks
    // and drops below build on this start.
    ASSERT_TRUE(flow->TreeStartDrag());
    // Target and source vary separately: the last row repeats the accepted target and fails only
    // because the drag does not come from the tree.
    struct Case {
        QTreeWidgetItem *target;
        const QObject *source;
        bool accepted;
        const char *what;
    } cases[] = {
        {NodeOf(QStringLiteral("Clausen")), tree, true, "another person"},
        {NodeOf(QStringLiteral("Adler")), tree, false, "its own person"},
        {NodeOf(QStringLiteral("Berg")), tree, false, "a person with a registration in the section"},
        {TreeRoot(), tree, false, "the root"},
        {RegistrationNodeOf(QStringLiteral("Berg"), buggy), tree, false, "a registration"},
        {nullptr, tree, false, "no node"},
        {NodeOf(QStringLiteral("Clausen")), nullptr, false, "from outside the tree"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(flow->TreeDragOver(c.target, c.source), c.accepted) << c.what;

    // 102: nothing moves.
    boxes.Next = {mrCancel};
    // The drop is declined first and repeated below without another TreeStartDrag, so a declined
    // question must leave the drag usable.
    flow->TreeDragDrop(NodeOf(QStringLiteral("Clausen")));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, u"Do you really want to move the registration to this person?");
    EXPECT_NE(RegistrationOf(QStringLiteral("Adler"), buggy), nullptr);

    // Taken before the drop, so that the same address can be looked for under Clausen: the object
    // itself has to change hands, not a copy of it.
    TQOR_UserAdds *moving = RegistrationOf(QStringLiteral("Adler"), buggy);
    const uint32_t key = moving->GetKey();
    boxes.Next = {mrOk};
    flow->TreeDragDrop(NodeOf(QStringLiteral("Clausen")));
    EXPECT_EQ(RegistrationOf(QStringLiteral("Adler"), buggy), nullptr);
    EXPECT_EQ(RegistrationOf(QStringLiteral("Clausen"), buggy), moving) << "the same registration";
    EXPECT_EQ(moving->GetUser(), Person(QStringLiteral("Clausen")));
    const auto stored = StoredRegistration(key);
    EXPECT_EQ(stored->GetUserId(), Person(QStringLiteral("Clausen"))->GetKey());
    EXPECT_EQ(stored->GetSectionId(), buggy);
    EXPECT_EQ(stored->GetTransponder1(), u"55AA");
    // Moving keeps sync key 42, whereas taking over data sets it to 0.
    EXPECT_EQ(stored->GetSyncKey(), 42);
    EXPECT_EQ(RegistrationNodeOf(QStringLiteral("Adler"), buggy), nullptr);
    ASSERT_NE(RegistrationNodeOf(QStringLiteral("Clausen"), buggy), nullptr);
    EXPECT_EQ(RegistrationNodeOf(QStringLiteral("Clausen"), buggy)->text(0), masterData->GetSectionDisplayName(buggy));
    // The counts were 2, 1 and 0 for Adler, Berg and Clausen; one registration moved makes them 1
    // each.
    EXPECT_EQ(Shown(TColumn::colRegistrations), (QStringList{"1", "1", "1"}));
    EXPECT_EQ(flow->Current(), Person(QStringLiteral("Clausen"))) << "the registration shown went along";
    EXPECT_TRUE(Published().empty());

    // A registration in use is never dragged.
    moving->SetInUse(true);
    ShowRegistration(QStringLiteral("Clausen"), buggy);
    // Adler's buggy section is free by now, so being in use is the only thing left that can forbid
    // this drag. Both the start and the drag-over have to refuse it.
    EXPECT_FALSE(flow->TreeStartDrag());
    EXPECT_FALSE(flow->TreeDragOver(NodeOf(QStringLiteral("Adler")), tree));
}

// A move the database refuses moves nothing.
TEST_F(UserRegistrationTest, ARefusedMoveMovesNothing) {
    ShowRegistration(QStringLiteral("Adler"), buggy);
    ASSERT_TRUE(flow->TreeStartDrag());
    FailWrites("user_adds", "UPDATE");
    // No answer is prepared here. The error comes as the second box, after the question, so the
    // move got as far as the database before it failed.
    flow->TreeDragDrop(NodeOf(QStringLiteral("Clausen")));
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[1].Caption, u"Error");
    // Both persons and the tree are checked, because a move applied before the write succeeded
    // would show in one of them.
    EXPECT_NE(RegistrationOf(QStringLiteral("Adler"), buggy), nullptr);
    EXPECT_EQ(RegistrationOf(QStringLiteral("Clausen"), buggy), nullptr);
    EXPECT_NE(RegistrationNodeOf(QStringLiteral("Adler"), buggy), nullptr);
}

} // namespace
