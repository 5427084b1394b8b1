// The qualifying heat classification over a real event database, driven
// headless by the controls' names: the seeding choice and its codes, the
// defaults a section imposes, the group size coupling, the size check (also
// for a derived Top or Plus section, whose candidates come from the parent's
// training ranking), creating the groups with their heats and what is
// published, the message of missing championship data, a rule that runs no
// qualifying, damaged layout files, and creating on a database that fails
// half way (nothing stays stored, the dialog shows the stored state).

#include "QualySectionFixture.h"

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "FrequencyDisplay.h"
#include "GridClicks.h"
#include "KeyPresses.h"
#include "MapTexts.h"
#include "SmallDisk.h"
#include "TiedRule.h"

#include "core/GridLayout.h"
#include "core/ListPage.h"
#include "gui/race/ClassificationGrids.h"
#include "gui/race/GroupTree.h"
#include "gui/race/QualyGrouping.h"
#include "gui/race/QualyHeatClassification.h"
#include "model/ConflictMsg.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "platform/EventBus.h"
#include "race/RaceConfig.h"
#include "race/SectionManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <memory>
#include <tuple>
#include <vector>

namespace {

using TDrivers = std::vector<TQOR_UserAdds *>;
using THeard = std::tuple<int32_t, uint8_t, int32_t>;

// Keeps each broadcast as sender, kind and object in the order of arrival. A test can so compare
// whole sequences and notice a message too many as well as one missing.
class TQualyBusLog : public ICore_BusListener {
public:
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override
    {
        heard.emplace_back(senderId, kind, object);
    }
    std::vector<THeard> heard;
};

// Fixture that opens the dialog over the section of the base fixture and works it through its
// named controls. A test usually creates drivers, calls Open(), clicks, and then compares three
// views of the result: the managers in memory, the rows in the database and the messages in bus_.
// Checking all three matters, because a change can reach one of them and miss the others.
class QualyClassificationTest : public TQualySectionFixture {
protected:
    void SetUp() override
    {
        // A section of its own, without groups, in the race manager.
        TQualySectionFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // From here on the log hears the bus, so messages sent while a test prepares its data are
        // in it too. Tests that count exactly either filter by sender with Heard() or clear the
        // log first.
        busServices_.bus.Register(&bus_);
    }
    void TearDown() override
    {
        // The dialog goes first, while the section, the database and the bus it works with still
        // exist. The log leaves the bus next, before the base fixture takes its parts down.
        dialog_.reset();
        busServices_.bus.Unregister(&bus_);
        TQualySectionFixture::TearDown();
    }

    // Whatever the dialog should show at the start has to be prepared before this call. Drivers
    // added later are not noticed until a bus message makes the dialog read them again.
    TFlow_QualyHeatClassification &Open()
    {
        dialog_ = std::make_unique<TFlow_QualyHeatClassification>(env_, Context());
        dialog_->Show();
        return *dialog_;
    }
    // The default type serves checks that need nothing beyond QWidget, such as isEnabled(), so a
    // list of mixed controls can be tested by name alone.
    template <class T = QWidget>
    T *Control(const char *name)
    {
        return ControlOf<T>(*dialog_->Form(), name);
    }
    // Both spin edits set without their coupling.
    void SetSize(int drivers, int groups)
    {
        QSpinBox *d = Control<QSpinBox>("sedtDriverPerGroup");
        QSpinBox *g = Control<QSpinBox>("sedtGroupCount");
        // Without the blockers a size that is too small could not be set. With 25 candidates, 10
        // drivers would make 3 groups, and setting 2 groups would then raise the drivers to
        // ceil(25 / 2) = 13. The blockers let the signals through again when the function ends.
        const QSignalBlocker blockDrivers(d), blockGroups(g);
        d->setValue(drivers);
        g->setValue(groups);
    }
    // The row of the candidates' grid that shows the driver, or -1.
    int CandidateRow(const TQOR_UserAdds *driver) const
    {
        const TListModel<TQOR_UserAdds> *model = dialog_->CandidateGrid()->Model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->RowAt(row) == driver)
                return row;
        // The grid's filter can take a driver out of the model, so -1 does not have to mean that
        // he is no candidate.
        return -1;
    }
    int StoredHeats() { return Rows(QStringLiteral("heat_data")); }
    int StoredGroups() { return Rows(QStringLiteral("groups")); }
    int StoredLinkUps() { return Rows(QStringLiteral("linkup")); }
    // Counts only pilot rows that point to a group. Rows with group_id 0 belong to nobody's group
    // and would otherwise spoil the count after clearing.
    int SeatedPilots() { return Rows(QStringLiteral("pilot"), QStringLiteral("group_id <> 0")); }
    // Sender 6 is this dialog. Filtering by it leaves out broadcasts that a test sends itself
    // under other numbers.
    std::vector<THeard> Heard(int32_t sender) const
    {
        std::vector<THeard> heard;
        for (const THeard &h : bus_.heard)
            if (std::get<0>(h) == sender)
                heard.push_back(h);
        return heard;
    }

    // The parent's drivers ranked in the training in the order they are
    // given back (the first best).
    TDrivers RankedDrivers(int n)
    {
        const TDrivers drivers = Racers(n);
        PlaceInGroups(TGroupType::gtTraining, {drivers}, 1);
        // Each driver gets a single run below, so one counted heat is enough for the ranking.
        Scheme(TGroupType::gtTraining).SetCountedHeatCount(1);
        // The falling number gives every driver a result of his own, from 60 for the first to 36
        // for the 25th, so no ties blur the order. It is unsigned: with more than 61 drivers it
        // would wrap round to a huge value and turn the ranking over.
        for (int i = 0; i < n; ++i)
            Run(drivers[size_t(i)], TGroupType::gtTraining, 1, uint32_t(60 - i), 300000);
        return drivers;
    }
    // A Top (1) or Plus (2) section derived from the fixture's section,
    // listed in the section box.
    TQOR_Section &Derived(int16_t auxiliary)
    {
        TQOR_Section &derived =
            NewOtherSection(auxiliary == 1 ? QStringLiteral("Elektro Top") : QStringLiteral("Elektro Plus"));
        // The parent's key and the auxiliary value are set before the section is listed, so the
        // box never holds it as an ordinary section. The tests call this before Open().
        derived.GetSectionData().SetParentId(Section().GetKey());
        derived.GetSectionData().SetAuxiliary(auxiliary);
        Rule().SetQualyMode(2);
        ListOtherSection();
        return derived;
    }
    // Chooses the section in the section box, as the operator does.
    void Choose(const TQOR_Section &section)
    {
        QComboBox *box = Control<QComboBox>("cbSectionSelection");
        const int index = box->findData(QVariant::fromValue(int(section.GetKey())));
        ASSERT_GE(index, 0) << "the section box does not list " << section.GetName().toStdString();
        // Qt reports a change only when the index really changes. Choosing the section that is
        // already current therefore reads nothing again; a test that needs this goes to another
        // section first.
        box->setCurrentIndex(index);
        ASSERT_EQ(dialog_->CurrentSection(), &section);
    }

    std::unique_ptr<TFlow_QualyHeatClassification> dialog_;
    TQualyBusLog bus_;
};

// ---- Seeding codes and defaults ---------------------------------------------------------------

struct TSeedingCase {
    const char *button;
    // The number kept in the race configuration, 0 to 6, one for each button.
    int code;
    // The group manager's number for the same choice. It follows no order of the codes: code 3 is
    // mode 8 and code 6 is mode 0, so the two must not be mixed up.
    int mode;
};
const TSeedingCase kSeedingCases[] = {
    {"rbTrainingGroups", 0, 1},      {"rbTrainingClassification", 1, 3}, {"rbStrengthClass", 2, 5},
    {"rbRandomize", 3, 8},           {"rbPreviousYearTable", 4, 6},       {"rbChampionshipPoints", 5, 7},
    {"rbPracticeGroups", 6, 0},
};

TEST(QualySeedingCodes, EachCodeHasItsArrangementModeAndBack)
{
    // Both directions are checked from one table, so a pair changed on one side only fails here.
    // The seven modes lie between 0 and 8 and leave out 2 and 4, which must come back as -1 like
    // any number out of range.
    for (const TSeedingCase &c : kSeedingCases) {
        SCOPED_TRACE(c.button);
        EXPECT_EQ(ArrangementModeOfCode(c.code), c.mode);
        EXPECT_EQ(CodeOfArrangementMode(c.mode), c.code);
    }
    // Modes no button chooses, codes no button has.
    for (int mode : {2, 4, 9, -1})
        EXPECT_EQ(CodeOfArrangementMode(mode), -1) << mode;
    for (int code : {7, -1, 100})
        EXPECT_EQ(ArrangementModeOfCode(code), -1) << code;
}

TEST_F(QualyClassificationTest, ARadioButtonStoresItsCodeAndSeedsByItsMode)
{
    // 25 drivers never fit into the 2 groups of 10 set in the loop, so every creation is refused.
    // No group comes into being, and the next button can be tried on the same dialog.
    Racers(25);
    Open();
    TRace_GroupManager &manager = Manager(TGroupType::gtQualy);
    for (const TSeedingCase &c : kSeedingCases) {
        SCOPED_TRACE(c.button);
        QRadioButton *button = Control<QRadioButton>(c.button);
        // There are no training groups, so some buttons are disabled, and click() on a disabled
        // button does nothing in Qt.
        button->setEnabled(true);
        button->click();
        EXPECT_EQ(Config().QualyArrangement.Arrangement, c.code) << "kept in the race configuration";

        // A refused creation has written the arrangement nevertheless.
        SetSize(10, 2);
        TMessageBoxAnswers answers;
        Control<QPushButton>("btnCreateClassification")->click();
        ASSERT_EQ(answers.Shown.size(), 1u);
        EXPECT_EQ(manager.Arrangement().GetArrangementMode(), c.mode);
        EXPECT_EQ(manager.GetGroupCount(), 0);

        // And the stored code selects the button again.
        Control<QRadioButton>("rbStrengthClass")->setChecked(true);
        // Written after another button was checked, so the code that LoadOptions() reads is this
        // row's in any case. In the row of rbStrengthClass itself the button was checked already.
        Config().QualyArrangement.Arrangement = c.code;
        dialog_->LoadOptions();
        EXPECT_TRUE(button->isChecked());
    }
}

TEST_F(QualyClassificationTest, TheOptionBoxesAreKeptInTheRaceConfiguration)
{
    Racers(3);
    // The three options start with different values, so a box bound to the wrong field shows up at
    // once. Each click below turns its option round, and the offset edit is usable only while
    // consecutive numbers are on.
    Config().QualyArrangement.MechanicCheck = false;
    Config().QualyArrangement.FrequencyCheck = true;
    Config().QualyArrangement.ConsecutivelyPilotNr = false;
    Open();
    EXPECT_FALSE(Control<QCheckBox>("cbMechanic")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>("cbFrequency")->isChecked());
    EXPECT_FALSE(Control<QSpinBox>("sedtOffset")->isEnabled());

    Control<QCheckBox>("cbMechanic")->click();
    Control<QCheckBox>("cbFrequency")->click();
    Control<QCheckBox>("cbMixedArrangement")->click();
    Control<QCheckBox>("cbConsecutivelyNr")->click();
    EXPECT_TRUE(Config().QualyArrangement.MechanicCheck);
    EXPECT_FALSE(Config().QualyArrangement.FrequencyCheck);
    EXPECT_TRUE(Config().QualyArrangement.MixGroupArrangement);
    EXPECT_TRUE(Config().QualyArrangement.ConsecutivelyPilotNr);
    EXPECT_TRUE(Control<QSpinBox>("sedtOffset")->isEnabled());
    EXPECT_TRUE(Control<QLabel>("lOffset")->isEnabled());

    // Saved at once: a configuration read from the file has them.
    TCore_RaceConfig stored(programFolder_);
    ASSERT_TRUE(QFile::exists(Config().FileName()));
    ASSERT_TRUE(stored.Load(Config().FileName()));
    EXPECT_TRUE(stored.QualyArrangement.MechanicCheck);
    EXPECT_FALSE(stored.QualyArrangement.FrequencyCheck);
    EXPECT_TRUE(stored.QualyArrangement.ConsecutivelyPilotNr);
}

TEST_F(QualyClassificationTest, ChangedParticipantsAndSectionsAreReadAgain)
{
    Racers(3);
    Open();
    ASSERT_EQ(dialog_->Candidates().size(), 3u);
    const int32_t key = int32_t(Section().GetKey());

    // Adds two drivers to the three without telling the dialog, so it still lists three. Each
    // broadcast then differs in one part: the dialog's own sender number 6 and a foreign section
    // key change nothing, and sender 5 with the right key brings all five.
    Racers(2);
    busServices_.bus.Broadcast(6, 4, key);
    EXPECT_EQ(dialog_->Candidates().size(), 3u) << "the dialog's own messages are not for it";
    busServices_.bus.Broadcast(5, 4, key + 1);
    EXPECT_EQ(dialog_->Candidates().size(), 3u) << "another section";
    busServices_.bus.Broadcast(5, 4, key);
    EXPECT_EQ(dialog_->Candidates().size(), 5u);
    EXPECT_EQ(Control<QLabel>("lParticipants")->text(), QStringLiteral("5"));

    // The section administration changed the sections: the first is taken anew.
    Section().SetName(QStringLiteral("Elektro neu"));
    // This message carries 0 instead of a section key and still has the section box filled again.
    // The new name in the box shows that the text was read anew and not kept from the first
    // filling.
    busServices_.bus.Broadcast(14, 3, 0);
    EXPECT_TRUE(Control<QComboBox>("cbSectionSelection")->currentText().contains(QStringLiteral("Elektro neu")));
    EXPECT_EQ(dialog_->CurrentSection(), &Section());
}

TEST(QualySeedingDefaults, TheSectionAndItsRuleDecideTheChoice)
{
    QWidget page;
    // The buttons are built on a bare page, with no dialog and no database, so the facts given are
    // all that the choice can rest on. The page is their parent and has to outlive c.
    const TSeedingControls c = BuildSeedingControls(&page, true);
    struct TCase {
        const char *name;
        TSeedingFacts facts;
        int selected;
        // practice, training groups, training result, strength, lot, last year, this year
        std::vector<bool> enabled;
    };
    const auto facts = [](bool parent, int16_t aux, bool participants, bool training, uint8_t useForSeats,
                          uint8_t reseeding) {
        TSeedingFacts f;
        f.HasParent = parent;
        f.Auxiliary = aux;
        // Only auxiliary 1 and 2 with a parent count as derived here. The row with auxiliary 3 has
        // a parent but is not derived, and still expects the training result: having a parent is
        // enough for that default.
        f.Derived = parent && (aux == 1 || aux == 2);
        f.HasParticipants = participants;
        f.HasTrainingGroups = training;
        f.TrainingUseForSeeding = useForSeats;
        f.QualyReseedingMode = reseeding;
        return f;
    };
    // All rows run on the same buttons, one after the other, so each also shows that the state of
    // the row before is fully replaced. Using the training for seats changes only the chosen
    // button, while reseeding mode 2 also switches off the other six.
    const TCase cases[] = {
        {"own section without training", facts(false, 0, true, false, 0, 0), SeedingCode::kStrengthClass,
         {true, false, false, true, true, true, true}},
        {"own section without participants", facts(false, 0, false, false, 0, 0), SeedingCode::kStrengthClass,
         {false, false, false, true, true, true, true}},
        {"training not used for seats", facts(false, 0, true, true, 0, 0), SeedingCode::kStrengthClass,
         {true, true, true, true, true, true, true}},
        {"training used for seats", facts(false, 0, true, true, 1, 0), SeedingCode::kTrainingClassification,
         {true, true, true, true, true, true, true}},
        {"Top section", facts(true, 1, false, false, 0, 0), SeedingCode::kTrainingClassification,
         {false, false, true, true, true, true, true}},
        {"Plus section", facts(true, 2, true, true, 0, 0), SeedingCode::kTrainingClassification,
         {false, false, true, true, true, true, true}},
        {"member of a combined section", facts(true, 3, true, true, 0, 0), SeedingCode::kTrainingClassification,
         {false, false, true, true, true, true, true}},
        {"reseeding in blocks", facts(false, 0, true, true, 0, 2), SeedingCode::kTrainingClassification,
         {false, false, true, false, false, false, false}},
        // The section after one seeded in blocks gets every button back.
        {"own section after blocks", facts(false, 0, true, true, 0, 0), SeedingCode::kStrengthClass,
         {true, true, true, true, true, true, true}},
    };
    for (const TCase &t : cases) {
        SCOPED_TRACE(t.name);
        c.ApplyModeDefaults(t.facts);
        EXPECT_EQ(c.SelectedCode(), t.selected);
        // The order is that of the flags in the table, with practice groups first. It is not the
        // order of the codes, where practice groups come last with 6.
        const std::vector<bool> enabled = {c.rbPracticeGroups->isEnabled(),    c.rbTrainingGroups->isEnabled(),
                                           c.rbTrainingClassification->isEnabled(), c.rbStrengthClass->isEnabled(),
                                           c.rbRandomize->isEnabled(),         c.rbPreviousYearTable->isEnabled(),
                                           c.rbChampionshipPoints->isEnabled()};
        EXPECT_EQ(enabled, t.enabled);
    }
}

TEST_F(QualyClassificationTest, OpeningAppliesTheSectionsDefaultsOverTheStoredChoice)
{
    Racers(4);
    Config().QualyArrangement.Arrangement = SeedingCode::kRandomize;
    // With training groups this setting would choose the training result, as the table test above
    // shows. Here no such groups exist, so the setting must not win, and neither must the stored
    // random choice.
    Rule().GetTrainingScheme()->SetUseForSeeding(1);
    Open();
    // No training groups: the training buttons are off, strength class is chosen.
    EXPECT_TRUE(Control<QRadioButton>("rbStrengthClass")->isChecked());
    EXPECT_FALSE(Control<QRadioButton>("rbTrainingGroups")->isEnabled());
    EXPECT_TRUE(Control<QRadioButton>("rbPracticeGroups")->isEnabled());
    EXPECT_EQ(Config().QualyArrangement.Arrangement, SeedingCode::kRandomize) << "the defaults are not stored";
}

// ---- Group size --------------------------------------------------------------------------------

TEST_F(QualyClassificationTest, TheGroupSizeFollowsEitherSpinEdit)
{
    Racers(40);
    Open();
    QSpinBox *drivers = Control<QSpinBox>("sedtDriverPerGroup");
    QSpinBox *groups = Control<QSpinBox>("sedtGroupCount");
    EXPECT_EQ(drivers->value(), 10) << "h_nrofmaxdrin";
    EXPECT_EQ(groups->value(), 4);

    struct TStep {
        QSpinBox *edit;
        int value;
        int drivers;
        int groups;
    };
    // The steps build on each other. For one group 40 drivers would be needed; with at most 30 in
    // a group the fewest groups are ceil(40 / 30) = 2, and ceil(40 / 2) = 20 drivers go into each.
    // In the next step 30 drivers still make 2 groups, and the 30 is not pulled back to 20.
    const TStep steps[] = {
        {drivers, 7, 7, 6},   // ceil(40 / 7)
        {groups, 3, 14, 3},   // ceil(40 / 3)
        {groups, 1, 20, 2},   // 40 would be above 30: two groups of 20
        {drivers, 30, 30, 2},
        {groups, 20, 2, 20},
    };
    for (const TStep &s : steps) {
        s.edit->setValue(s.value);
        EXPECT_EQ(drivers->value(), s.drivers) << s.value;
        EXPECT_EQ(groups->value(), s.groups) << s.value;
    }
}

TEST(QualyGroupSize, ADivisorOfZeroGivesZeroGroups)
{
    EXPECT_EQ(DivideRoundingUp(40, 0), 0);
    EXPECT_EQ(DivideRoundingUp(40, 20), 2);
    EXPECT_EQ(DivideRoundingUp(41, 20), 3);
    EXPECT_EQ(DivideRoundingUp(0, 10), 0);

    QSpinBox drivers, groups;
    drivers.setRange(0, 30);
    groups.setRange(0, 20);
    int participants = 40;
    // The count is asked for through the function at each edit, not remembered, which is why
    // changing participants further down works without a new coupling. Declared after both spin
    // boxes, the coupling is destroyed before them.
    TGroupSizeCoupling coupling(&drivers, &groups, [&] { return participants; });
    groups.setValue(5);
    EXPECT_EQ(drivers.value(), 8);
    // Zero is within the range of the edit, so the coupling really reaches the division by 0 and
    // has to answer with 0 groups.
    drivers.setValue(0);
    EXPECT_EQ(groups.value(), 0);
    // More than 20 groups of 30 would be needed: the count stops at the end
    // of its range and the drivers stay.
    participants = 700;
    drivers.setValue(30);
    EXPECT_EQ(groups.value(), 20) << "ceil(700 / 30) = 24 is held to the range";
    // One group of 700 is far above 30, so the edit goes back to the fewest groups possible, 24,
    // held to 20. Even then ceil(700 / 20) = 35 would be above the range, so the drivers stay at
    // 30.
    groups.setValue(1);
    EXPECT_EQ(groups.value(), 20);
    EXPECT_EQ(drivers.value(), 30);
}

// ---- Creating --------------------------------------------------------------------------------

TEST_F(QualyClassificationTest, TooFewPlacesAreRefusedAndEnoughCreateTheGroupsWithTheirHeats)
{
    Racers(25);
    Open();
    {
        SetSize(10, 2);
        // Message boxes are answered and recorded while this object lives. With a block of its own
        // for each click, the count starts at zero again and no box from an earlier click is
        // mistaken for a new one.
        TMessageBoxAnswers answers;
        Control<QPushButton>("btnCreateClassification")->click();
        ASSERT_EQ(answers.Shown.size(), 1u);
        const QString text = answers.Shown[0].Text;
        EXPECT_TRUE(text.contains(QStringLiteral("2 * 10 = 20"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("25"))) << text.toStdString();
        EXPECT_EQ(answers.Shown[0].Buttons, 1);
    }
    EXPECT_EQ(Manager(TGroupType::gtQualy).GetGroupCount(), 0);
    EXPECT_EQ(StoredGroups(), 0);
    // A refused creation changes nothing, so the other windows must not be told to read again.
    EXPECT_TRUE(Heard(6).empty());

    // 3 * 10 = 30 places are enough for 25 drivers; five places stay empty, which is allowed.
    SetSize(10, 3);
    {
        TMessageBoxAnswers answers;
        Control<QPushButton>("btnCreateClassification")->click();
        EXPECT_TRUE(answers.Shown.empty());
    }
    const TRace_GroupManager &manager = Manager(TGroupType::gtQualy);
    ASSERT_EQ(manager.GetGroupCount(), 3);
    int seated = 0;
    for (int g = 0; g < 3; ++g) {
        const TQOR_Group &group = *manager.GetGroup(g);
        // Two heats in each of three groups make the 6 stored rows below. Counting by group key as
        // well shows that the heats belong to their own groups and are not six rows of one.
        EXPECT_EQ(group.GetQualyHeats().Count(), 2) << "h_nrofqualy heats for group " << g;
        EXPECT_EQ(Rows(QStringLiteral("heat_data"), QStringLiteral("group_id = %1").arg(group.GetKey())), 2);
        seated += group.GetParticipantCount();
    }
    EXPECT_EQ(seated, 25);
    EXPECT_EQ(StoredGroups(), 3);
    EXPECT_EQ(StoredHeats(), 6);
    EXPECT_EQ(SeatedPilots(), 25);
    // One message for the whole creation, sent under the section's key, and not one for each group
    // or heat.
    EXPECT_EQ(Heard(6), (std::vector<THeard>{{6, 10, int32_t(Section().GetKey())}}));
    EXPECT_FALSE(Control<QPushButton>("btnCreateClassification")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnClearClassification")->isEnabled());
    EXPECT_EQ(Control<QLabel>("lParticipants")->text(), QStringLiteral("0")) << "everyone is placed";
    EXPECT_EQ(Control<QTreeWidget>("tvGroupTree")->topLevelItemCount(), 3);
}

TEST_F(QualyClassificationTest, ClearingAndAddingAGroupAreStoredAndPublished)
{
    Racers(12);
    Open();
    SetSize(10, 2);
    Control<QPushButton>("btnCreateClassification")->click();
    ASSERT_EQ(Manager(TGroupType::gtQualy).GetGroupCount(), 2);

    // The new group is empty: all 12 drivers were placed by the creation, and adding a group moves
    // none of them.
    Control<QPushButton>("btnAddGroup")->click();
    EXPECT_EQ(Manager(TGroupType::gtQualy).GetGroupCount(), 3);
    EXPECT_EQ(StoredGroups(), 3);
    EXPECT_EQ(Control<QTreeWidget>("tvGroupTree")->topLevelItemCount(), 3);

    {
        TMessageBoxAnswers answers; // the confirmation, answered with its first button
        Control<QPushButton>("btnClearClassification")->click();
        ASSERT_EQ(answers.Shown.size(), 1u);
    }
    EXPECT_EQ(Manager(TGroupType::gtQualy).GetGroupCount(), 0);
    EXPECT_EQ(StoredGroups(), 0);
    EXPECT_EQ(StoredLinkUps(), 0);
    EXPECT_EQ(SeatedPilots(), 0);
    EXPECT_TRUE(Control<QPushButton>("btnCreateClassification")->isEnabled());
    EXPECT_EQ(Control<QLabel>("lParticipants")->text(), QStringLiteral("12"));
    const int32_t key = int32_t(Section().GetKey());
    // Creating, adding and clearing each send the same message once, so a listener cannot tell
    // them apart by it and has to read the groups again.
    EXPECT_EQ(Heard(6), (std::vector<THeard>{{6, 10, key}, {6, 10, key}, {6, 10, key}}));
}

TEST_F(QualyClassificationTest, RemovingTheSelectedGroupGivesItsDriversBackAndRenumbersTheRest)
{
    Racers(25);
    Open();
    SetSize(10, 3);
    Control<QPushButton>("btnCreateClassification")->click();
    TRace_GroupManager &manager = Manager(TGroupType::gtQualy);
    ASSERT_EQ(manager.GetGroupCount(), 3);
    // The member count and the third group's key are taken before the click. Afterwards this
    // pointer must not be used any more, because its group has been removed.
    TQOR_Group *second = manager.GetGroup(1);
    const int members = second->GetParticipantCount();
    const uint32_t third = manager.GetGroup(2)->GetKey();
    bus_.heard.clear();

    QTreeWidget *tree = Control<QTreeWidget>("tvGroupTree");
    QPushButton *remove = Control<QPushButton>("btnRemoveGroup");
    EXPECT_FALSE(remove->isEnabled());
    tree->setCurrentItem(tree->topLevelItem(1));
    // Setting the current item from code sends no mouse click, so the tree's click handler is
    // called directly. The remove button stays disabled until a group has been chosen.
    dialog_->GroupTree()->TreeClick(tree->topLevelItem(1));
    ASSERT_TRUE(remove->isEnabled());
    {
        TMessageBoxAnswers answers;
        remove->click();
        ASSERT_EQ(answers.Shown.size(), 1u);
        EXPECT_TRUE(answers.Shown[0].Text.contains(QStringLiteral(">> "))) << "names the group";
    }
    ASSERT_EQ(manager.GetGroupCount(), 2);
    // The third group moves up to index 1 and is now number 2, in memory and in its stored row.
    // Its key does not change, so rows that refer to it by key stay valid.
    EXPECT_EQ(manager.GetGroup(1)->GetKey(), third);
    EXPECT_EQ(manager.GetGroup(1)->GetNumber(), 2);
    EXPECT_EQ(Stored(QStringLiteral("groups"), third, QStringLiteral("g_nr")), QStringLiteral("2"));
    EXPECT_EQ(StoredGroups(), 2);
    EXPECT_EQ(SeatedPilots(), 25 - members);
    // 25 drivers were seated and none was waiting, so the candidates are now exactly the members
    // of the removed group.
    EXPECT_EQ(int(dialog_->Candidates().size()), members);
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(Heard(6), (std::vector<THeard>{{6, 10, int32_t(Section().GetKey())}}));
}

// Enter in the candidate grid (the group tree's insert) puts the candidate
// highlighted alone into the group chosen in the tree, never the current
// row instead: a Ctrl+click that takes the row out leaves the current row
// on it, unmarked, and Enter does nothing then. Checked by key on the
// group's stored pilot rows.
TEST_F(QualyClassificationTest, EnterInsertsTheHighlightedCandidateNotTheCurrentRow)
{
    const TDrivers drivers = Racers(6);
    Open();
    Control<QPushButton>("btnAddGroup")->click();
    TRace_GroupManager &manager = Manager(TGroupType::gtQualy);
    ASSERT_EQ(manager.GetGroupCount(), 1);
    TQOR_Group *group = manager.GetGroup(0);
    const uint32_t groupKey = group->GetKey();
    ASSERT_NE(groupKey, 0u);
    TFlow_GroupTree &tree = *dialog_->GroupTree();
    // The group has to be chosen first: Enter in the grid puts the candidate into the group
    // highlighted in the tree.
    tree.TreeClick(tree.FindGroupNode(group));

    QTableView *grid = Control<QTableView>("cxParticipantTable");
    const auto rowOf = [&](const TQOR_UserAdds *driver) { return CandidateRow(driver); };
    const auto stored = [&](const QString &condition) {
        return Rows(QStringLiteral("pilot"), QStringLiteral("group_id = %1%2").arg(groupKey).arg(condition));
    };
    TQOR_UserAdds *first = drivers[0];
    TQOR_UserAdds *second = drivers[1];
    ASSERT_GE(rowOf(first), 0);
    ASSERT_GE(rowOf(second), 0);
    // The candidates' page of the dialog in front, as its tab does it.
    Control<QTabWidget>("pcPages")->setCurrentWidget(Control<QWidget>("tsParticipants"));
    // The key is meant for the grid, which can take the focus only while its page is the visible
    // one.
    grid->setFocus();

    // The helper leaves the current row unmarked in one way after another and runs the check for
    // each. The row number alone would still name a driver then, so only the selection can prevent
    // the insert.
    ForEachUnmarkedCurrentRow(grid, rowOf(first), rowOf(second), -1, [&] {
        PressKey(grid, Qt::Key_Return);
        EXPECT_EQ(group->GetParticipantCount(), 0) << "a candidate nobody highlighted joined";
        EXPECT_EQ(stored(QString()), 0);
    });
    // A fatal failure inside the helper ends only the helper. Going on would test the insert with
    // a selection nobody knows.
    if (HasFatalFailure())
        return;

    // The second highlighted again: Enter puts him, and only him, in.
    ClickRow(grid, rowOf(second), -1, Qt::ControlModifier);
    // The Ctrl+click above marked the row again, so the same key that did nothing before now
    // inserts. The failures above thus came from the missing mark and not from a key that never
    // arrived.
    PressKey(grid, Qt::Key_Return);
    ASSERT_EQ(group->GetParticipantCount(), 1);
    EXPECT_EQ(group->GetParticipant(0), second);
    EXPECT_EQ(stored(QString()), 1);
    EXPECT_EQ(stored(QStringLiteral(" AND pilot_id = %1").arg(second->GetKey())), 1);
}

// With no group highlighted in the tree (the group Ctrl+clicked out, or
// another Ctrl+clicked in and out) neither Enter nor a double click on a
// highlighted candidate puts him into a group: the group taken out of the
// highlight is no choice any more. Highlighted again, Enter puts him into
// it. Checked by key on the groups' stored pilot rows.
TEST_F(QualyClassificationTest, WithNoGroupHighlightedEnterAndDoubleClickInsertNobody)
{
    const TDrivers drivers = Racers(6);
    Open();
    Control<QPushButton>("btnAddGroup")->click();
    Control<QPushButton>("btnAddGroup")->click();
    TRace_GroupManager &manager = Manager(TGroupType::gtQualy);
    ASSERT_EQ(manager.GetGroupCount(), 2);
    TQOR_Group *first = manager.GetGroup(0);
    TQOR_Group *second = manager.GetGroup(1);
    QTreeWidget *tree = Control<QTreeWidget>("tvGroupTree");
    TFlow_GroupTree &groups = *dialog_->GroupTree();
    QTreeWidgetItem *firstNode = groups.FindGroupNode(first);
    QTreeWidgetItem *secondNode = groups.FindGroupNode(second);
    ASSERT_TRUE(firstNode && secondNode);

    QTableView *grid = Control<QTableView>("cxParticipantTable");
    const auto rowOf = [&](const TQOR_UserAdds *driver) { return CandidateRow(driver); };
    const auto seated = [&] {
        return Rows(QStringLiteral("pilot"), QStringLiteral("group_id IN (%1, %2)").arg(first->GetKey()).arg(second->GetKey()));
    };
    Control<QTabWidget>("pcPages")->setCurrentWidget(Control<QWidget>("tsParticipants"));
    const auto doubleClick = [&](int row) {
        const QModelIndex index = grid->model()->index(row, GridClicks::FirstShownColumn(grid));
        // A row outside the visible part has its rectangle outside the viewport, and a click there
        // would miss it.
        grid->scrollTo(index);
        const QPoint at = grid->visualRect(index).center();
        QWidget *viewport = grid->viewport();
        // A double click reaches a widget as press, release, double click and release. The first
        // pair also selects the row, just as it does for the operator.
        GridClicks::SendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::NoModifier);
        GridClicks::SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::NoModifier);
        GridClicks::SendMouse(viewport, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::NoModifier);
        GridClicks::SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::NoModifier);
    };

    for (const auto &way : GridClicks::kCtrlClickOutWays) {
        SCOPED_TRACE(way.what);
        // A way that starts with a modifier adds the group to what is selected already. Clicking
        // the second group in and out first leaves the tree with nothing selected but with a group
        // used before, which must not be remembered as the choice.
        if (way.in != Qt::NoModifier) {
            ClickNodeOf(tree, secondNode);
            ClickNodeOf(tree, secondNode, Qt::ControlModifier);
        }
        ClickNodeOf(tree, firstNode, way.in);
        ASSERT_EQ(tree->selectedItems(), QList<QTreeWidgetItem *>{firstNode});
        ClickNodeOf(tree, firstNode, Qt::ControlModifier);
        SettleInput();
        ASSERT_TRUE(tree->selectedItems().isEmpty());

        // Enter is tried with the first driver and the double click with the second, so a driver
        // who does get into a group shows which of the two put him there.
        ClickRow(grid, rowOf(drivers[0]));
        grid->setFocus();
        PressKey(grid, Qt::Key_Return);
        SettleInput();
        doubleClick(rowOf(drivers[1]));
        SettleInput();
        EXPECT_EQ(first->GetParticipantCount(), 0) << "Enter or a double click put a driver in";
        EXPECT_EQ(second->GetParticipantCount(), 0);
        EXPECT_EQ(seated(), 0);
    }
    if (HasFatalFailure())
        return;

    // The first group highlighted again: Enter puts the candidate into it.
    ClickNodeOf(tree, firstNode);
    ClickRow(grid, rowOf(drivers[2]));
    grid->setFocus();
    PressKey(grid, Qt::Key_Return);
    ASSERT_EQ(first->GetParticipantCount(), 1);
    EXPECT_EQ(first->GetParticipant(0), drivers[2]);
    EXPECT_EQ(second->GetParticipantCount(), 0);
    EXPECT_EQ(Rows(QStringLiteral("pilot"), QStringLiteral("group_id = %1 AND pilot_id = %2")
                                               .arg(first->GetKey())
                                               .arg(drivers[2]->GetKey())),
              1);
    EXPECT_EQ(seated(), 1);
}

// Escape in the editor that renames a group cancels the rename and nothing
// else: the dialog stays open, the group keeps its name, in the tree and
// stored. A second Escape, outside the editor, closes the dialog as before.
TEST_F(QualyClassificationTest, EscapeWhileRenamingAGroupCancelsOnlyTheRename)
{
    Racers(6);
    Open();
    Control<QPushButton>("btnAddGroup")->click();
    TRace_GroupManager &manager = Manager(TGroupType::gtQualy);
    ASSERT_EQ(manager.GetGroupCount(), 1);
    TQOR_Group *group = manager.GetGroup(0);
    // The stored name and the caption in the tree are kept apart and compared apart, because the
    // caption need not be the bare name.
    const QString storedName = Stored(QStringLiteral("groups"), group->GetKey(), QStringLiteral("g_name"));
    QTreeWidget *tree = Control<QTreeWidget>("tvGroupTree");
    QTreeWidgetItem *node = dialog_->GroupTree()->FindGroupNode(group);
    ASSERT_NE(node, nullptr);
    const QString caption = node->text(0);
    QWidget *window = dialog_->Form()->FormWindow();
    ASSERT_TRUE(window->isVisible());

    ClickNodeOf(tree, node);
    tree->setFocus();
    PressKey(tree, Qt::Key_F2);
    const QModelIndex index = tree->indexFromItem(node);
    auto *editor = qobject_cast<QLineEdit *>(tree->indexWidget(index));
    ASSERT_NE(editor, nullptr) << "F2 opens no editor on the group";
    editor->setFocus();
    editor->selectAll();
    // The text is really changed before Escape, so a rename that went through by mistake would
    // show in the tree or in the database.
    editor->insert(QStringLiteral("Renamed"));
    PressKey(editor, Qt::Key_Escape);
    // Pending events are worked off before the checks, so that a late close of the dialog or of
    // the editor is not missed.
    SettleInput();

    EXPECT_TRUE(window->isVisible()) << "Escape in the editor closed the dialog";
    EXPECT_EQ(tree->indexWidget(index), nullptr) << "the editor is still open";
    EXPECT_EQ(node->text(0), caption);
    EXPECT_EQ(Stored(QStringLiteral("groups"), group->GetKey(), QStringLiteral("g_name")), storedName);

    // Escape on the tree itself closes the dialog, as on any other control.
    PressKey(tree, Qt::Key_Escape);
    SettleInput();
    EXPECT_FALSE(window->isVisible());
}

// ---- Derived sections -------------------------------------------------------------------------

TEST_F(QualyClassificationTest, APlusSectionTakesItsRangeOfTheParentsTrainingRanking)
{
    const TDrivers ranked = RankedDrivers(25);
    TQOR_Section &plus = Derived(2);
    Rule().SetTopPilotCount(8);
    Open();
    // With 25 ranked drivers and a Top count of 8, the Plus section starts at index 8. A Plus
    // count of 0 sets no end and leaves 25 - 8 = 17; 20 ends at the 20th and leaves 12; 8 and 5
    // end at or before the start and give an empty list, not a negative count.
    struct TCase {
        int plusCount;
        int first;
        int count;
    };
    // P counts from the top of the ranking.
    for (const TCase &c : {TCase{0, 8, 17}, TCase{20, 8, 12}, TCase{8, 0, 0}, TCase{5, 0, 0}}) {
        SCOPED_TRACE(c.plusCount);
        Rule().SetPlusPilotCount(uint16_t(c.plusCount));
        // Goes to the parent first. The Plus section is still current from the round before, and
        // choosing it again would not read the candidates with the new count.
        dialog_->ChooseSection(Section().GetKey());
        Choose(plus);
        const TDrivers expected(ranked.begin() + c.first, ranked.begin() + c.first + c.count);
        EXPECT_EQ(dialog_->Candidates(), expected);
        EXPECT_EQ(Control<QLabel>("lParticipants")->text(), QString::number(c.count));
        EXPECT_EQ(dialog_->CandidateGrid()->ShownCandidates(), expected);
    }
    EXPECT_TRUE(Control<QCheckBox>("cbIncAllPilots")->isVisibleTo(dialog_->Form()));

    // A Top section: the first T.
    Rule().SetPlusPilotCount(0);
    // The same section changes from Plus to Top, with no new section built. The dialog learns of
    // it through the ChooseSection() call that follows.
    other_->section->GetSectionData().SetAuxiliary(1);
    dialog_->ChooseSection(plus.GetKey());
    EXPECT_EQ(dialog_->Candidates(), TDrivers(ranked.begin(), ranked.begin() + 8));

    // Every driver of the parent with the box ticked, ranked ones first.
    TQOR_UserAdds *unranked = Racers(1).front();
    Control<QCheckBox>("cbIncAllPilots")->click();
    TDrivers all = ranked;
    all.push_back(unranked);
    EXPECT_EQ(dialog_->Candidates(), all);
    EXPECT_EQ(Control<QSpinBox>("sedtGroupCount")->value(), 3) << "26 candidates in groups of 10";

    // Choosing a section clears the box before its candidates are read.
    dialog_->ChooseSection(plus.GetKey());
    EXPECT_FALSE(Control<QCheckBox>("cbIncAllPilots")->isChecked());
    EXPECT_EQ(dialog_->Candidates(), TDrivers(ranked.begin(), ranked.begin() + 8));
}

TEST_F(QualyClassificationTest, ADerivedSectionsSizeCheckCountsItsCandidates)
{
    const TDrivers ranked = RankedDrivers(25);
    // One candidate has a combination key of his own and the next has none. Both are compared
    // after the creation, because simply setting the keys to 0 afterwards would look right for the
    // second and lose the 4711 of the first.
    ranked[3]->SetCombinationKey(4711);
    const bool flag = ranked[4]->GetCombinationFlag();
    TQOR_Section &plus = Derived(2);
    // With both counts at 0 there is no limit at either end, so all 25 ranked drivers are
    // candidates of the Plus section.
    Rule().SetTopPilotCount(0);
    Rule().SetPlusPilotCount(0);
    Open();
    Choose(plus);
    ASSERT_EQ(dialog_->Candidates().size(), 25u);
    EXPECT_EQ(Control<QSpinBox>("sedtGroupCount")->value(), 3);

    {
        SetSize(10, 2);
        TMessageBoxAnswers answers;
        Control<QPushButton>("btnCreateClassification")->click();
        ASSERT_EQ(answers.Shown.size(), 1u) << "2 x 10 places for 25 candidates";
        EXPECT_TRUE(answers.Shown[0].Text.contains(QStringLiteral("2 * 10 = 20")));
        EXPECT_TRUE(answers.Shown[0].Text.contains(QStringLiteral("25")));
    }
    EXPECT_EQ(plus.GetGroupManager(TGroupType::gtQualy)->GetGroupCount(), 0);
    EXPECT_EQ(StoredGroups(), 0);

    SetSize(10, 3);
    {
        TMessageBoxAnswers answers;
        Control<QPushButton>("btnCreateClassification")->click();
        EXPECT_TRUE(answers.Shown.empty());
    }
    EXPECT_EQ(plus.GetGroupManager(TGroupType::gtQualy)->GetGroupCount(), 3);
    // The section needs its candidates as participants while the groups are seeded. Afterwards
    // they are taken out again, and the parent below still has its 25.
    EXPECT_EQ(plus.GetParticipantManager().GetCount(), 0) << "the candidates took part for the seeding only";
    EXPECT_EQ(ranked[3]->GetCombinationKey(), 4711u) << "their combination stays as it was";
    EXPECT_EQ(ranked[4]->GetCombinationKey(), 0u);
    EXPECT_EQ(ranked[4]->GetCombinationFlag(), flag);
    EXPECT_EQ(Section().GetParticipantManager().GetCount(), 25);
    EXPECT_EQ(StoredHeats(), 6);
    EXPECT_TRUE(dialog_->Candidates().empty());
}

// ---- Numbering -------------------------------------------------------------------------------

TEST_F(QualyClassificationTest, NumbersAreGivenStoredTakenBackAndPublished)
{
    Racers(20);
    Open();
    SetSize(10, 2);
    // Lives to the end of the test, so the count of 2 further down covers every click: the two
    // resets ask, while creating the groups and giving the numbers do not.
    TMessageBoxAnswers answers;
    Control<QPushButton>("btnCreateClassification")->click();
    const TRace_GroupManager &manager = Manager(TGroupType::gtQualy);
    ASSERT_EQ(manager.GetGroupCount(), 2);
    bus_.heard.clear();

    Control<QPushButton>("btnCreatePilotNumber")->click();
    EXPECT_TRUE(manager.AllPilotNumbersAssigned());
    EXPECT_TRUE(Control<QPushButton>("btnResetPilotNumber")->isEnabled());
    // Group numbers are kept in the stored groups.
    Control<QPushButton>("btnCreateGroupNumber")->click();
    EXPECT_TRUE(manager.HasGroupNumbers());
    EXPECT_EQ(Rows(QStringLiteral("groups"), QStringLiteral("g_id > 0")), 2);
    EXPECT_TRUE(Control<QPushButton>("btnResetGroupNumber")->isEnabled());
    EXPECT_TRUE(answers.Shown.empty()) << "nothing to replace: nothing asked";

    // Taking them back is asked first (OK).
    Control<QPushButton>("btnResetGroupNumber")->click();
    EXPECT_FALSE(manager.HasGroupNumbers());
    EXPECT_EQ(Rows(QStringLiteral("groups"), QStringLiteral("g_id > 0")), 0);
    EXPECT_FALSE(Control<QPushButton>("btnResetGroupNumber")->isEnabled());
    Control<QPushButton>("btnResetPilotNumber")->click();
    EXPECT_FALSE(manager.AllPilotNumbersAssigned());
    EXPECT_FALSE(Control<QPushButton>("btnResetPilotNumber")->isEnabled());
    EXPECT_EQ(answers.Shown.size(), 2u);
    // Four clicks, four messages of kind 2 with object 0. Numbering does not use kind 10 with the
    // section's key, which creating and removing groups send.
    EXPECT_EQ(Heard(6), std::vector<THeard>(4, THeard{6, 2, 0}));
}

// ---- Championship data -----------------------------------------------------------------------

// Shared with the race wizard's group page.
TEST(QualyChampionshipText, TheLanguageTextOrTheEnglishOne)
{
    const TMapTexts good({{11014, QStringLiteral("Keine Meisterschaftsdaten %d [%s]")}});
    // The text is used only when it has %d first and then a single %s. What stands around the
    // markers is left alone, so the brackets with and without spaces both come through unchanged.
    EXPECT_EQ(ChampionshipMissingText(good, 2013, QStringLiteral("Elektro")),
              QStringLiteral("Keine Meisterschaftsdaten 2013 [Elektro]"));
    const TMapTexts spaced({{11014, QStringLiteral("Keine Daten für %d [ %s ]")}});
    EXPECT_EQ(ChampionshipMissingText(spaced, 2013, QStringLiteral("Elektro")),
              QStringLiteral("Keine Daten für 2013 [ Elektro ]"));
    const QString english = QStringLiteral("Champinshipdata for year 2013 are not available [ Elektro ]");
    // The list covers no markers at all, the wrong order, one %s too many, an empty text and a
    // missing %s. Filling any of these would lose or swap the year and the name, so the whole
    // English text is used instead.
    for (const QString &bad : {QStringLiteral("Keine Daten"), QStringLiteral("%s im Jahr %d"),
                               QStringLiteral("%d %s %s"), QString(), QStringLiteral("%s %d"),
                               QStringLiteral("%d")}) {
        const TMapTexts texts({{11014, bad}});
        EXPECT_EQ(ChampionshipMissingText(texts, 2013, QStringLiteral("Elektro")),
                  english)
            << bad.toStdString();
    }
    // A language without the text.
    EXPECT_EQ(ChampionshipMissingText(TMapTexts({}), 2013, QStringLiteral("Elektro")),
              english);
}

TEST_F(QualyClassificationTest, WithoutChampionshipDataTheYearAndSectionAreNamed)
{
    Racers(6);
    Open();
    // Fixes the year, so the test does not depend on the clock. The previous year's table then has
    // to ask for 2013 and the championship points for 2014.
    dialog_->SetCurrentYear(2014);
    struct TCase {
        const char *button;
        const char *year;
    };
    for (const TCase &c : {TCase{"rbPreviousYearTable", "2013"}, TCase{"rbChampionshipPoints", "2014"}}) {
        SCOPED_TRACE(c.button);
        Control<QRadioButton>(c.button)->click();
        TMessageBoxAnswers answers;
        Control<QPushButton>("btnCreateClassification")->click();
        ASSERT_EQ(answers.Shown.size(), 1u);
        // The wording differs from the built-in English text of the test above, so it has come
        // from the loaded language.
        EXPECT_EQ(answers.Shown[0].Text,
                  QStringLiteral("Championship data for the year %1 are not available [ Elektro ]").arg(c.year));
        EXPECT_EQ(Manager(TGroupType::gtQualy).GetGroupCount(), 0);
        EXPECT_EQ(StoredGroups(), 0);
    }
    // Another seeding that builds nothing says so in words of its own.
    Control<QRadioButton>("rbStrengthClass")->click();
    // From now on the first row for groups is refused. Six drivers fit easily, so neither the size
    // check nor missing championship data can be the reason for the message.
    RefuseAfter(QStringLiteral("groups"), 0);
    {
        TMessageBoxAnswers answers;
        Control<QPushButton>("btnCreateClassification")->click();
        ASSERT_EQ(answers.Shown.size(), 1u) << "the groups cannot be stored";
        EXPECT_EQ(answers.Shown[0].Text, QStringLiteral("The groups could not be built."));
    }
    EXPECT_EQ(Manager(TGroupType::gtQualy).GetGroupCount(), 0);
    EXPECT_EQ(StoredGroups(), 0);
    EXPECT_TRUE(Heard(6).empty());
}

TEST_F(QualyClassificationTest, ADerivedSectionIsEmptiedAgainWhenTheSeedingFails)
{
    RankedDrivers(6);
    TQOR_Section &plus = Derived(2);
    Rule().SetTopPilotCount(0);
    Rule().SetPlusPilotCount(0);
    Open();
    Choose(plus);
    ASSERT_EQ(dialog_->Candidates().size(), 6u);
    // Enabled by hand, as click() would do nothing on a disabled button and the test would quietly
    // run with another seeding.
    Control<QRadioButton>("rbChampionshipPoints")->setEnabled(true);
    Control<QRadioButton>("rbChampionshipPoints")->click();
    TMessageBoxAnswers answers;
    Control<QPushButton>("btnCreateClassification")->click();
    ASSERT_EQ(answers.Shown.size(), 1u);
    EXPECT_TRUE(answers.Shown[0].Text.contains(QStringLiteral("Elektro Plus")));
    // The candidates were put into the section for the seeding and have to leave it on this
    // failing path too. If they stayed, they would be real participants of the Plus section,
    // though nothing was created.
    EXPECT_EQ(plus.GetParticipantManager().GetCount(), 0);
    EXPECT_EQ(dialog_->Candidates().size(), 6u);
}

// ---- A rule without qualifying ----------------------------------------------------------------

TEST_F(QualyClassificationTest, ARuleThatRunsNoQualifyingCannotCreateClearOrAdd)
{
    Racers(12);
    Open();
    SetSize(10, 2);
    Control<QPushButton>("btnCreateClassification")->click();
    ASSERT_EQ(Manager(TGroupType::gtQualy).GetGroupCount(), 2);

    // Groups are created first, because the rule can change after them. The value 1 switches the
    // qualifying off here; the controls are checked after the section has been chosen again, which
    // reads the rule anew.
    Scheme(TGroupType::gtQualy).SetPhaseRun(1);
    ASSERT_TRUE(dialog_->ChooseSection(Section().GetKey()));
    for (const char *name : {"btnCreateClassification", "btnClearClassification", "btnAddGroup",
                             "sedtDriverPerGroup", "sedtGroupCount"})
        EXPECT_FALSE(Control(name)->isEnabled()) << name;
    EXPECT_EQ(Control<QTreeWidget>("tvGroupTree")->topLevelItemCount(), 2) << "the groups are still shown";

    Scheme(TGroupType::gtQualy).SetPhaseRun(0);
    // Back at 0 the buttons return, except the one for creating, which stays off as long as there
    // are groups.
    ASSERT_TRUE(dialog_->ChooseSection(Section().GetKey()));
    EXPECT_TRUE(Control("btnClearClassification")->isEnabled());
    EXPECT_TRUE(Control("btnAddGroup")->isEnabled());
    EXPECT_FALSE(Control("btnCreateClassification")->isEnabled()) << "groups exist";
}

// ---- Grids ------------------------------------------------------------------------------------

TEST_F(QualyClassificationTest, TheCandidateGridShowsTheUnplacedDriversAndFiltersByName)
{
    const TDrivers drivers = Racers(12);
    drivers.back()->SetPilotNr(77);
    Open();
    QTableView *grid = Control<QTableView>("cxParticipantTable");
    QStringList names;
    for (const TQOR_UserAdds *driver : drivers)
        names << driver->GetUser()->GetDisplayName();
    EXPECT_EQ(ColumnTexts(grid, 2), names);
    EXPECT_EQ(ColumnTexts(grid, 0).front(), QStringLiteral("0")) << "# counts from 0";
    EXPECT_EQ(ColumnTexts(grid, 0).last(), QStringLiteral("11"));
    EXPECT_EQ(ColumnTexts(grid, 11).last(), QStringLiteral("77")) << "pilot number";

    // The first name of the last driver: that driver alone, selected, and
    // counted from 0 again.
    QLineEdit *filter = Control<QLineEdit>("edtTools");
    // The filter narrows the rows to one, and the # column starts at 0 again: it counts the rows
    // shown, not the drivers of the section.
    filter->setText(drivers.back()->GetUser()->GetFirstName());
    EXPECT_EQ(ColumnTexts(grid, 2), QStringList{names.last()});
    EXPECT_EQ(ColumnTexts(grid, 0), QStringList{QStringLiteral("0")});
    EXPECT_EQ(dialog_->CandidateGrid()->CurrentCandidate(), drivers.back());
    // The filter text is looked for in the first name and in the last name separately, so a text
    // made of both finds nobody. Upper and lower case make no difference, as the next filter
    // shows.
    filter->setText(QStringLiteral("racer ") + drivers.front()->GetUser()->GetFirstName());
    EXPECT_TRUE(ColumnTexts(grid, 2).isEmpty()) << "first or last name, not both";
    filter->setText(QStringLiteral("RACER"));
    EXPECT_EQ(ColumnTexts(grid, 2).size(), 12);
    // Rows are painted in the table line colours by their record index.
    const TTableLineColors colours{QColor(1, 2, 3), QColor(4, 5, 6)};
    // The model asks this function for the colours, so they can change without the rows being
    // loaded again. The first row takes Line1 and the second Line2.
    dialog_->CandidateGrid()->Model()->SetLineColors([colours] { return colours; });
    EXPECT_EQ(grid->model()->index(0, 1).data(Qt::BackgroundRole).value<QColor>(), colours.Line1);
    EXPECT_EQ(grid->model()->index(1, 1).data(Qt::BackgroundRole).value<QColor>(), colours.Line2);
}

TEST_F(QualyClassificationTest, DamagedLayoutFilesGiveTheDefaultLayout)
{
    Racers(3);
    const QString folder = programFolder_ + QStringLiteral("Config/GridRegistration/");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Both files are written before Open(), because the dialog reads its layouts while it is being
    // opened.
    for (const char *name : {"RaceManagerUser_Q.ini", "RaceManagerMsg_Q.ini"}) {
        QFile file(folder + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The length is given because the data contains zero bytes. Without it QByteArray would
        // end at the first one, right after the section name, and the broken values would never
        // reach the file.
        file.write(QByteArray("\xff\xfe[cxParticipantTable]\x00\x01\x02 ColumnCount=-7\r\nColumn0Position=99\r\n"
                              "Column1Width=abc\r\nColumn2Visible=\xff\xff\r\n\x00\x00\x00",
                              90));
    }
    Open();
    for (const char *gridName : {"cxParticipantTable", "cxMessageTable"}) {
        SCOPED_TRACE(gridName);
        QTableView *grid = Control<QTableView>(gridName);
        const QHeaderView *header = grid->horizontalHeader();
        for (int column = 0; column < header->count(); ++column) {
            EXPECT_EQ(header->visualIndex(column), column);
            EXPECT_FALSE(header->isSectionHidden(column));
        }
    }
    EXPECT_EQ(Control<QTableView>("cxParticipantTable")->columnWidth(0), 30);
    EXPECT_EQ(Control<QTableView>("cxParticipantTable")->model()->columnCount(), 12);
    EXPECT_EQ(Control<QTableView>("cxMessageTable")->model()->columnCount(), 3);
}

TEST_F(QualyClassificationTest, TheQualifiedMarkColumnsStayInFrontWhateverTheLayoutSays)
{
    Racers(2);
    TDrivers drivers(Section().GetParticipantManager().Participants().Count());
    for (size_t i = 0; i < drivers.size(); ++i)
        drivers[i] = Section().GetParticipantManager().GetParticipant(int(i));
    // A layout that put the flag column last and the qualified column second.
    const QString file = GridLayoutFileName(programFolder_, TCandidateGrid::LayoutFile(QStringLiteral("F")));
    {
        // The first form only makes the layout file and is gone at the end of the block. The
        // second grid can thus know the order from the file alone.
        TGUI_BaseFormDlg form(env_);
        TListPage *page = NewCandidatePage(&form);
        TCandidateGridOptions options{QStringLiteral("F"), 1512, [](const TQOR_UserAdds &) { return 0; }};
        TCandidateGrid grid(page, env_, {}, options);
        QHeaderView *header = page->Grid()->horizontalHeader();
        // moveSection() takes positions and not column numbers, so each column is looked up just
        // before it is moved. The second lookup matters, since the first move has already shifted
        // the columns behind it.
        header->moveSection(header->visualIndex(2), header->count() - 1);
        header->moveSection(header->visualIndex(3), 1);
        ASSERT_TRUE(SaveGridLayout(page->Grid(), file));
    }
    TGUI_BaseFormDlg form(env_);
    TListPage *page = NewCandidatePage(&form);
    const TQOR_UserAdds *qualified = drivers[1];
    // Only the second driver counts as qualified, so the rows must differ: red and "No" for the
    // first, green and "Yes" for the second. A mark painted the same for all would fail.
    TCandidateGridOptions options{QStringLiteral("F"), 1512,
                                  [qualified](const TQOR_UserAdds &row) { return &row == qualified ? 1 : 0; }};
    TClassificationGridSource source;
    source.Texts = &form;
    TCandidateGrid grid(page, env_, source, options);
    grid.SetCandidates(drivers);
    const QHeaderView *header = page->Grid()->horizontalHeader();
    // The first four columns must be back in their own places although the file moved two of them.
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(header->visualIndex(column), column);
    EXPECT_TRUE(header->isSectionHidden(1)) << "the mark itself";
    EXPECT_FALSE(header->isSectionHidden(2));
    EXPECT_EQ(page->Grid()->columnWidth(2), 10);
    EXPECT_EQ(grid.LeadingColumnCount(), 4);
    const QAbstractItemModel *model = page->Grid()->model();
    EXPECT_EQ(model->index(0, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(QStringLiteral("#FF0000")));
    EXPECT_EQ(model->index(1, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(QStringLiteral("#00FF00")));
    EXPECT_EQ(model->index(0, 3).data().toString(), QStringLiteral("No"));
    EXPECT_EQ(model->index(1, 3).data().toString(), QStringLiteral("Yes"));
}

// The frequency column shows the frequency as the settings file says.
TEST_F(QualyClassificationTest, TheCandidateGridShowsTheFrequencyAsTheSavedDisplaySays)
{
    Racers(1);
    TQOR_UserAdds *driver = Section().GetParticipantManager().GetParticipant(0);
    ASSERT_NE(driver, nullptr);
    const TMapTexts texts({{2519, QStringLiteral("Frequency")}, {12365, QStringLiteral("Channel")}});
    TChannelServices channels(*engine_);
    TRaceServicesScope services(channels);
    TGUI_BaseFormDlg form(env_);
    TListPage *page = NewCandidatePage(&form);
    TClassificationGridSource source;
    source.Texts = &texts;
    TCandidateGrid grid(page, env_, source, TCandidateGridOptions{});
    const QAbstractItemModel *model = page->Grid()->model();
    // The column is found by its heading, so the test still holds when columns are added or moved.
    int frequencyColumn = -1;
    for (int column = 0; column < model->columnCount(); ++column) {
        if (model->headerData(column, Qt::Horizontal).toString() == form.GetText(TextId(2519)))
            frequencyColumn = column;
    }
    ASSERT_GE(frequencyColumn, 0);
    for (const TFrequencyDisplayCase &c : FrequencyDisplayCases()) {
        SCOPED_TRACE(testing::Message() << "display " << int(c.display) << " frequency " << c.value);
        // Display setting and driver frequency are both in place before the grid is filled. The
        // candidates are set again in each round, so the cell is not left over from the round
        // before.
        const TFrequencyDisplayFromFile display(programFolder_, c.display);
        DriveOnFrequency(*driver, c.value);
        grid.SetCandidates({driver});
        ASSERT_EQ(model->rowCount(), 1);
        EXPECT_EQ(model->index(0, frequencyColumn).data().toString(), QString::fromUtf8(c.text));
    }
}

// ---- Whole or nothing -------------------------------------------------------------------------

TEST_F(QualyClassificationTest, AHeatThatCannotBeStoredTakesTheWholeCreationBack)
{
    Racers(12);
    Open();
    SetSize(10, 2);
    // The groups, link-ups and pilot rows go in, the heats are refused.
    RefuseAfter(QStringLiteral("heat_data"), 0);
    {
        TMessageBoxAnswers answers;
        Control<QPushButton>("btnCreateClassification")->click();
        ASSERT_EQ(answers.Shown.size(), 1u);
        EXPECT_TRUE(answers.Shown[0].Text.contains(QStringLiteral("could not be stored")))
            << answers.Shown[0].Text.toStdString();
    }
    // Groups, link-ups and seats had been written before the first heat failed. Zero rows in all
    // of them shows that the creation is one transaction and not a series of separate writes.
    EXPECT_EQ(StoredGroups(), 0);
    EXPECT_EQ(StoredLinkUps(), 0);
    EXPECT_EQ(SeatedPilots(), 0);
    EXPECT_EQ(StoredHeats(), 0);
    // The dialog shows what is stored: no group, every driver a candidate.
    EXPECT_EQ(Manager(TGroupType::gtQualy).GetGroupCount(), 0);
    EXPECT_EQ(Control<QTreeWidget>("tvGroupTree")->topLevelItemCount(), 0);
    EXPECT_EQ(dialog_->Candidates().size(), 12u);
    EXPECT_TRUE(Control<QPushButton>("btnCreateClassification")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnClearClassification")->isEnabled());
    // The database alone is not enough: the seats given in memory have to be taken back as well,
    // or the drivers would keep positions in groups that no longer exist.
    for (const TQOR_UserAdds *driver : dialog_->Candidates())
        EXPECT_EQ(driver->GetPosition(TGroupType::gtQualy), 0);

    // Once the heats can be stored it goes in whole.
    Db().Exec(QStringLiteral("DROP TRIGGER refuse_heat_data"));
    // The same dialog, not opened again, now creates 2 groups with 2 heats each. The failed
    // attempt left nothing behind that gets in the way.
    Control<QPushButton>("btnCreateClassification")->click();
    EXPECT_EQ(StoredGroups(), 2);
    EXPECT_EQ(StoredHeats(), 4);
    EXPECT_EQ(SeatedPilots(), 12);
}

// Variant of the fixture whose database lies on a small disk, so that writing fails for real and
// not through a trigger. Where such a disk cannot be mounted, the test is skipped and does not
// fail.
class QualyFullDiskTest : public QualyClassificationTest {
protected:
    void SetUp() override
    {
        // The database on a small disk of its own, before it is opened.
        const QString why = disk_.Mount(folder_.path() + QStringLiteral("/Database"), 8192);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // Has to come after the mount, because the base SetUp opens the database, and its files
        // must already be on the small disk then.
        QualyClassificationTest::SetUp();
    }
    bool Fill()
    {
        // SQLite reuses the space of a write-ahead log that is already there. Cutting the logs of
        // both databases to nothing before the disk is filled means that the next write must make
        // a file grow, which then fails.
        Db().Exec(QStringLiteral("PRAGMA main.wal_checkpoint(TRUNCATE)"));
        Db().Exec(QStringLiteral("PRAGMA event.wal_checkpoint(TRUNCATE)"));
        return disk_.Fill();
    }
    TSmallDisk disk_;
};

TEST_F(QualyFullDiskTest, AFullDiskDuringCreationLeavesNoGroupOrHeatAndTheDialogAsStored)
{
    Racers(12);
    Open();
    SetSize(10, 2);
    // Filled only now, after the dialog is open and the size is set, so that the creation is the
    // first thing to run out of space.
    ASSERT_TRUE(Fill());
    {
        TMessageBoxAnswers answers;
        Control<QPushButton>("btnCreateClassification")->click();
        EXPECT_EQ(answers.Shown.size(), 1u);
    }
    // Room is made before the checks and before the second attempt, so what follows shows the
    // state left behind and not further errors of a full disk.
    ASSERT_TRUE(disk_.MakeRoom());
    EXPECT_EQ(StoredGroups(), 0);
    EXPECT_EQ(StoredHeats(), 0);
    EXPECT_EQ(SeatedPilots(), 0);
    EXPECT_EQ(Manager(TGroupType::gtQualy).GetGroupCount(), 0);
    EXPECT_EQ(Control<QTreeWidget>("tvGroupTree")->topLevelItemCount(), 0);
    EXPECT_EQ(dialog_->Candidates().size(), 12u);
    EXPECT_TRUE(Control<QPushButton>("btnCreateClassification")->isEnabled());
    // Nothing was created; the race windows only read the groups again.
    EXPECT_EQ(Heard(6), (std::vector<THeard>{{6, 10, int32_t(Section().GetKey())}}));

    // With room again the same click goes through: 2 groups and 4 heats, none of them doubled by
    // the attempt that failed.
    Control<QPushButton>("btnCreateClassification")->click();
    EXPECT_EQ(StoredGroups(), 2);
    EXPECT_EQ(StoredHeats(), 4);
}

} // namespace
