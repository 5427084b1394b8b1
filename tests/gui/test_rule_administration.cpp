// The rule administration, driven headless by its controls' names on a real
// SQLite program folder: its questions and warnings answered by the buttons
// of the message boxes, its choosers by their own controls.

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "GridClicks.h"
#include "HangGuard.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "gui/admin/Choosers.h"
#include "gui/admin/RuleAdministration.h"
#include "model/Event.h"
#include "model/MasterData.h"
#include "platform/EventBus.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using TRuleColumn = TFlow_RuleAdministration::TColumn;
using TMode = TFlow_RuleAdministration::TMode;

const QColor Yellow(0xFF, 0xFF, 0x00);
const QColor White(0xFF, 0xFF, 0xFF);
const QColor Green(0x00, 0xFF, 0x00);

class RuleAdministrationTest : public TEnglishFormsFixture {
public:
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_MasterData> masterData;
    std::unique_ptr<TQOR_Event> loadedEvent;
    TCore_EventHandle bus;
    std::unique_ptr<TFlow_RuleAdministration> flow;
    TMessageBoxAnswers boxes;

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        env.TableLineColors = [] { return TTableLineColors{QColor(0xFF, 0xFF, 0xFF), QColor(0xD9, 0xE9, 0xFF)}; };
        env.EventBus = &bus;
        env.Race.CurrentEvent = [this] { return loadedEvent.get(); };
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        masterData = std::make_unique<TCore_MasterData>(*engine);
        env.Engine = engine.get();
        env.MasterData = masterData.get();
    }

    void TearDown() override {
        flow.reset();
        loadedEvent.reset();
        masterData.reset();
        engine.reset();
    }

    // ---- Stored data
    uint32_t StoreRule(const QString &name, uint16_t type = 1, const QString &description = {}) {
        TQOR_Rule rule(*engine);
        rule.SetRuleName(name);
        rule.SetRuleDescription(description);
        rule.SetType(type);
        return rule.Insert();
    }
    uint32_t StoreSection(const QString &name, uint32_t ruleKey) {
        TQOR_Section section(*engine);
        section.SetName(name);
        section.SetCode(name.left(3));
        section.SetRuleId(ruleKey);
        section.SetType(3);
        section.SetScale(4);
        return section.Insert();
    }
    // The master data read from the database, as the program loads it (the
    // rules get their five schemes).
    void Load() {
        masterData->Clear();
        masterData->LoadAll();
    }
    TQOR_Rule *Master(const QString &name) const {
        return masterData->Rules().FindFirst([&](const TQOR_Rule &r) { return r.GetRuleName() == name; });
    }
    int64_t StoredCount(const QString &sql) const {
        TQueryGuard query(*engine);
        query->SetSQL(sql);
        query->Open();
        return query->FieldInt(0);
    }
    QString StoredText(const QString &sql) const {
        TQueryGuard query(*engine);
        query->SetSQL(sql);
        query->Open();
        return query->Eof() ? QString() : query->FieldText(0);
    }
    int64_t StoredInt(const QString &sql) const { return StoredCount(sql); }
    void Exec(const QString &sql) { engine->GetDatabase().Exec(sql); }
    // A trigger that makes every write of that kind to the table fail as a
    // full disk would.
    void FailWrites(const char *table, const char *operation) {
        Exec(QStringLiteral("CREATE TRIGGER \"fail_%1_%2\" BEFORE %2 ON %1 "
                            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")
                 .arg(QString::fromLatin1(table), QString::fromLatin1(operation)));
    }

    // ---- The dialog
    TFlow_RuleAdministration &Open() {
        flow = std::make_unique<TFlow_RuleAdministration>(env);
        flow->Show();
        return *flow;
    }
    TGUI_RuleAdministrationDlg &Form() const { return *flow->Form(); }
    QTableView *Grid() const { return Form().Grid(); }
    template <class T = QWidget>
    T *Control(const QByteArray &name) const { return ControlOf<T>(Form(), name); }
    QPushButton *Button(const char *name) const { return Control<QPushButton>(name); }
    int Page() const { return flow->State(); }
    int Shown() const { return Form().cxPageControl->currentIndex(); }

    // The user checks the item of the radio group.
    void Choose(const char *group, int item) {
        auto *radios = Control<TRadioGroup>(group);
        ASSERT_NE(radios, nullptr);
        ASSERT_TRUE(radios->Item(item)) << group << " has no item " << item;
        ASSERT_TRUE(radios->isEnabled() && radios->Item(item)->isEnabled()) << group << " is disabled";
        radios->Item(item)->click();
        ASSERT_EQ(radios->ItemIndex(), item) << group;
    }
    void Click(const char *button) {
        QPushButton *pressed = Button(button);
        ASSERT_TRUE(pressed->isVisible() && pressed->isEnabled()) << button << " cannot be pressed";
        pressed->click();
    }
    void Next() { Click("btnNext"); }
    void Back() { Click("btnBack"); }
    void Type(const char *editor, const QString &text) {
        QLineEdit *edit = Control<QLineEdit>(editor);
        edit->setFocus();
        edit->setText(text);
    }
    void SetSpin(const char *name, int value) { Control<QSpinBox>(name)->setValue(value); }
    // The user chooses a mode on page 0 and goes on to the next page.
    void StartIn(TMode mode) {
        ASSERT_EQ(Page(), 0);
        Choose("rgWhatToDo", int(mode));
        Next();
    }
    // Next until the page is reached; fails when Next stops elsewhere.
    void NextUntil(int page) {
        for (int step = 0; step < 30 && Page() != page; ++step) {
            const int before = Page();
            Next();
            if (HasFatalFailure())
                return;
            ASSERT_NE(Page(), before) << "Next stays on page " << before;
        }
        ASSERT_EQ(Page(), page);
    }

    int RowOf(const QString &name) const { return ColumnTexts(Grid(), TRuleColumn::colName).indexOf(name); }
    QStringList Column(int column) const { return ColumnTexts(Grid(), column); }
    // The user clicks the row of the first rule and Ctrl-clicks the others.
    void SelectRows(std::initializer_list<QString> names) {
        bool first = true;
        for (const QString &name : names) {
            ASSERT_GE(RowOf(name), 0) << name.toStdString();
            ClickRow(Grid(), RowOf(name), TRuleColumn::colName, first ? Qt::NoModifier : Qt::ControlModifier);
            first = false;
        }
    }
    // Edit mode: the rule opened in the editor from the list.
    void EditRule(const QString &name) {
        StartIn(TMode::modeEdit);
        ASSERT_EQ(Page(), 13);
        SelectRows({name});
        Next();
        ASSERT_EQ(Page(), 14);
    }

    static QColor Base(const QWidget *editor) { return editor->palette().color(QPalette::Base); }
    QStringList ShownTexts() const {
        QStringList texts;
        for (const auto &shown : boxes.Shown)
            texts << shown.Text;
        return texts;
    }
    QString Text(int id) const { return Form().GetText(id); }

    // Runs the chooser of the field and confirms the record the filter
    // leaves; a chooser still open after HangGuardMs is cancelled.
    void ChooseIn(const char *field, const QString &filter) {
        bool acted = false;
        QTimer::singleShot(0, [&] {
            auto *chooser = qobject_cast<TGUI_ChooserDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr) << "no chooser open";
            chooser->edtTools->setFocus();
            chooser->edtTools->setText(filter);
            EXPECT_TRUE(chooser->btnOk->isEnabled()) << filter.toStdString();
            chooser->btnOk->click();
            acted = true;
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            if (auto *chooser = qobject_cast<TGUI_ChooserDlg *>(QApplication::activeModalWidget()))
                chooser->reject();
        });
        watchdog.start(HangGuardMs);
        Control<TChooserEdit>(field)->actChoose->trigger();
        EXPECT_TRUE(acted) << "the chooser of " << field << " never waited";
    }
};

// ---- The frame and the list --------------------------------------------------

// The dialog opens on the mode choice; the list shows every rule by name with
// its type, its number of sections, whether it is complete and valid, and
// the rules in use by the loaded event green.
TEST_F(RuleAdministrationTest, ListShowsRulesByNameWithSectionCountsAndInUseGreen) {
    const uint32_t club = StoreRule(QStringLiteral("Club Rule"));
    const uint32_t top = StoreRule(QStringLiteral("Another Rule"), 2);
    StoreRule(QStringLiteral("Best Rule"), 4);
    StoreSection(QStringLiteral("Touring"), club);
    StoreSection(QStringLiteral("Buggy"), club);
    StoreSection(QStringLiteral("Truck"), top);
    Load();
    Master(QStringLiteral("Another Rule"))->SetInUse(true);
    Open();

    EXPECT_EQ(Form().windowTitle(), Text(TextId(16422)));
    EXPECT_EQ(Page(), 0);
    EXPECT_EQ(Form().cxPageControl->count(), 25);
    EXPECT_FALSE(Form().cxPageControl->tabBar()->isVisible());
    EXPECT_FALSE(Button("btnBack")->isEnabled());
    EXPECT_TRUE(Button("btnNext")->isEnabled());
    EXPECT_FALSE(Button("btnSave")->isVisible());
    EXPECT_TRUE(Button("btnClose")->isVisible());
    EXPECT_FALSE(Button("btnCancel")->isVisible());

    StartIn(TMode::modeEdit);
    EXPECT_EQ(Page(), 13);
    EXPECT_EQ(Shown(), 13);
    EXPECT_FALSE(Button("btnNext")->isEnabled()) << "no rule selected yet";
    EXPECT_EQ(Column(TRuleColumn::colName), (QStringList{"Another Rule", "Best Rule", "Club Rule"}));
    EXPECT_EQ(Column(TRuleColumn::colLinkUp), (QStringList{"1", "0", "2"}));
    EXPECT_EQ(Column(TRuleColumn::colLocked), (QStringList{"1", "0", "0"}));
    EXPECT_EQ(Column(TRuleColumn::colType).at(2), Master(QStringLiteral("Club Rule"))->GetTypeText(Form()));
    EXPECT_TRUE(Grid()->isColumnHidden(TRuleColumn::colLocked));
    EXPECT_TRUE(Grid()->isColumnHidden(TRuleColumn::colFlag));
    const auto background = [this](int row) {
        return Grid()->model()->data(Grid()->model()->index(row, TRuleColumn::colName), Qt::BackgroundRole).value<QColor>();
    };
    EXPECT_EQ(background(0), Green);
    EXPECT_NE(background(1), Green);
    EXPECT_TRUE(Form().pnlHeader14->text().contains(Text(TextId(957))));

    // The filter box keeps one row: it is selected and shows below the grid.
    Form().edtTools->setFocus();
    Form().edtTools->setText(QStringLiteral("best"));
    EXPECT_EQ(Column(TRuleColumn::colName), (QStringList{"Best Rule"}));
    EXPECT_EQ(Form().edtRuleNameLoad->text(), u"Best Rule");
    EXPECT_TRUE(Button("btnNext")->isEnabled());
    EXPECT_FALSE(flow->IsModified()) << "typing in the filter box is no change of the rule";
}

// Sections that cannot be counted count as 99999 and make every rule used.
TEST_F(RuleAdministrationTest, SectionsThatCannotBeCountedShowAsUsed) {
    StoreRule(QStringLiteral("Club Rule"));
    Load();
    Exec(QStringLiteral("ALTER TABLE sections RENAME TO sections_gone"));
    Open();
    StartIn(TMode::modeEdit);
    EXPECT_EQ(Column(TRuleColumn::colLinkUp), (QStringList{"99999"}));
    EXPECT_EQ(flow->ListedSectionCount(*Master(QStringLiteral("Club Rule"))),
              TFlow_RuleAdministration::UnknownSectionCount);
    Exec(QStringLiteral("ALTER TABLE sections_gone RENAME TO sections"));
}

// ---- New rules ------------------------------------------------------------------

// A standard rule with practice, training, qualifying with points, subfinals
// with subfinal points and both kinds of championship points visits every
// page of the wizard in order, is saved on the last one and is then found
// in the list and on disk.
TEST_F(RuleAdministrationTest, LongPathOfANewStandardRuleIsSavedAndListed) {
    StoreRule(QStringLiteral("Base Rule"));
    Load();
    Open();
    std::vector<int> visited{Page()};
    const auto next = [&] {
        Next();
        visited.push_back(Page());
    };
    Choose("rgWhatToDo", TMode::modeNew);
    next();
    EXPECT_TRUE(Button("btnSave")->isVisible());
    EXPECT_FALSE(Button("btnSave")->isEnabled());
    EXPECT_TRUE(Button("btnCancel")->isVisible());
    EXPECT_FALSE(Button("btnClose")->isVisible());
    EXPECT_TRUE(Control<QRadioButton>("rbStandardRule")->isChecked());
    EXPECT_FALSE(Control<QRadioButton>("rbPerformanceRule")->isEnabled());
    Type("edtEditRuleName", QStringLiteral("Club Rule 2025"));
    Control<QPlainTextEdit>("memEditDescription")->setPlainText(QStringLiteral("Our club's races"));
    next();
    Choose("rgYNPractice", 0);
    Choose("rgPracticePoints", 1);
    next();
    next();
    next();
    Choose("rgTrainingPoints", 1);
    next();
    next();
    next();
    Choose("rgQualyPoints", 1);
    next();
    next();
    next();
    next();
    Choose("rgUsePointsForSubFinals", 1);
    next();
    next();
    next();
    Choose("rgAttendeePointsQualy", 1);
    Choose("rgAttendeePointsFinal", 1);
    next();
    SetSpin("sedtAttendeePointsQualy", 3);
    next();
    SetSpin("sedtAttendeePointsFinal", 4);
    EXPECT_EQ(visited, (std::vector<int>{0, 14, 21, 22, 23, 1, 2, 19, 3, 4, 5, 6, 7, 17, 24, 10, 11, 12}));
    EXPECT_FALSE(Button("btnNext")->isEnabled());
    EXPECT_TRUE(boxes.Shown.empty()) << ShownTexts().join(u'|').toStdString();

    Click("btnSave");
    EXPECT_TRUE(boxes.Shown.empty()) << ShownTexts().join(u'|').toStdString();
    EXPECT_EQ(Page(), 13);
    EXPECT_EQ(flow->Mode(), TMode::modeEdit);
    EXPECT_TRUE(Button("btnClose")->isVisible());
    EXPECT_FALSE(Button("btnCancel")->isVisible());
    EXPECT_EQ(Column(TRuleColumn::colName), (QStringList{"Base Rule", "Club Rule 2025"}));

    const TQOR_Rule *saved = Master(QStringLiteral("Club Rule 2025"));
    ASSERT_NE(saved, nullptr);
    const uint32_t key = saved->GetKey();
    EXPECT_EQ(saved->GetRuleDescription(), u"Our club's races");
    EXPECT_EQ(StoredText(QStringLiteral("SELECT rulename FROM rules WHERE key = %1").arg(key)), u"Club Rule 2025");
    EXPECT_EQ(StoredInt(QStringLiteral("SELECT type FROM rules WHERE key = %1").arg(key)), 1);
    EXPECT_EQ(StoredInt(QStringLiteral("SELECT t_yn FROM e_scheme WHERE rules_id = %1").arg(key)), 0);
    EXPECT_EQ(StoredInt(QStringLiteral("SELECT t_use_points FROM e_scheme WHERE rules_id = %1").arg(key)), 1);
    EXPECT_EQ(StoredInt(QStringLiteral("SELECT t_use_points FROM t_scheme WHERE rules_id = %1").arg(key)), 1);
    EXPECT_EQ(StoredInt(QStringLiteral("SELECT h_use_points FROM h_scheme WHERE rules_id = %1").arg(key)), 1);
    EXPECT_EQ(StoredInt(QStringLiteral("SELECT f_usepoints FROM f_scheme WHERE rules_id = %1").arg(key)), 1);
    EXPECT_EQ(StoredInt(QStringLiteral("SELECT ch_nrofattpointsqualy FROM ch_scheme WHERE rules_id = %1").arg(key)),
              3);
    EXPECT_EQ(StoredInt(QStringLiteral("SELECT ch_nrofattpointsfinal FROM ch_scheme WHERE rules_id = %1").arg(key)),
              4);
    for (const char *table : {"e_scheme", "t_scheme", "h_scheme", "f_scheme", "ch_scheme"})
        EXPECT_EQ(StoredCount(QStringLiteral("SELECT count(*) FROM %1 WHERE rules_id = %2")
                                  .arg(QString::fromLatin1(table))
                                  .arg(key)),
                  1)
            << table;
}

// A new rule needs a name; it shows the values of a new rule; a value below
// the range of new input (no laps yet) shows as it is, and the laps check
// fails on it once the heat ends by laps.
TEST_F(RuleAdministrationTest, NewRuleShowsNewValuesAndKeepsLapsBelowTheRange) {
    Load();
    Open();
    StartIn(TMode::modeNew);
    // No name yet (blanks are none): 960, the name pale red.
    Type("edtEditRuleName", QStringLiteral("   "));
    Next();
    EXPECT_EQ(Page(), 14);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, Text(TextId(960)));
    EXPECT_EQ(Base(Control<QWidget>("edtEditRuleName")), QColor(0xFF, 0x59, 0x59));
    boxes.Shown.clear();
    Type("edtEditRuleName", QStringLiteral("Fresh"));
    Next();
    ASSERT_EQ(Page(), 21);
    EXPECT_EQ(Base(Control<QWidget>("edtEditRuleName")), QColor(0xFF, 0xFF, 0xCC));
    EXPECT_EQ(Control<TRadioGroup>("rgYNPractice")->ItemIndex(), 1) << "practice is not run";
    Next();
    ASSERT_EQ(Page(), 1);
    EXPECT_EQ(Control<TRadioGroup>("rgYNTraining")->ItemIndex(), 0);
    Choose("rgEndModeTraining", 1);
    Next();
    ASSERT_EQ(Page(), 2);
    QSpinBox *laps = Control<QSpinBox>("sedtNrOfLapsTraining");
    EXPECT_EQ(laps->value(), 0);
    EXPECT_TRUE(laps->isEnabled());
    EXPECT_FALSE(Control<QTimeEdit>("tedtRaceTimeTraining")->isEnabled());
    EXPECT_EQ(Control<QSpinBox>("sedtNrOfMaxDrInT")->value(), 10);

    Next();
    EXPECT_EQ(Page(), 2) << "no laps yet";
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, Text(TextId(16502)));
    EXPECT_EQ(Base(laps), Yellow);
    EXPECT_EQ(Base(Control<QSpinBox>("sedtNrOfTraining")), White);

    SetSpin("sedtNrOfLapsTraining", 12);
    Next();
    EXPECT_EQ(Page(), 3);
    EXPECT_EQ(Base(laps), White);
    Next();
    ASSERT_EQ(Page(), 4);
    EXPECT_EQ(Control<QSpinBox>("sedtnrOfQualy")->value(), 4);
    EXPECT_EQ(Control<QSpinBox>("sedtNrOfCountedQualy")->value(), 1);
    EXPECT_EQ(Control<QTimeEdit>("tedtRaceTimeQualy")->time(), QTime(0, 5));
}

// Choosing total laps as ranking sets the points of the phase to No and
// locks them.
TEST_F(RuleAdministrationTest, TotalLapsForcesThePointsToNo) {
    Load();
    Open();
    StartIn(TMode::modeNew);
    Type("edtEditRuleName", QStringLiteral("Laps"));
    Next();
    Next();
    ASSERT_EQ(Page(), 1);
    Choose("rgTrainingPoints", 1);
    Choose("rgRankingTraining", 2);
    EXPECT_EQ(Control<TRadioGroup>("rgTrainingPoints")->ItemIndex(), 0);
    EXPECT_FALSE(Control<TRadioGroup>("rgTrainingPoints")->isEnabled());
    Choose("rgRankingTraining", 0);
    EXPECT_TRUE(Control<TRadioGroup>("rgTrainingPoints")->isEnabled());
}

// Qualifying in block mode goes 4 -> 20 -> 5, and Back from 5 returns to 20.
TEST_F(RuleAdministrationTest, BlockModeGoesThroughTheBlocksPage) {
    Load();
    Open();
    StartIn(TMode::modeNew);
    Type("edtEditRuleName", QStringLiteral("Blocks"));
    Next();
    Next();
    Next();
    Next();
    ASSERT_EQ(Page(), 3);
    Choose("rgQualyReseeding", 2);
    Choose("rgQualyPoints", 1);
    Next();
    ASSERT_EQ(Page(), 4);
    Next();
    EXPECT_EQ(Page(), 20);
    EXPECT_TRUE(Control<QSpinBox>("sedtNrOfPilotBlock1")->isEnabled());
    EXPECT_FALSE(Control<QSpinBox>("sedtNrOfPilotBlock2")->isEnabled()) << "two blocks";
    Next();
    EXPECT_EQ(Page(), 5);
    Back();
    EXPECT_EQ(Page(), 20);
    Back();
    EXPECT_EQ(Page(), 4);
}

// ---- Move-up --------------------------------------------------------------------

// A final that would take more drivers than a final holds: the warning says
// which level and by which numbers, and only the fields that add drivers
// to it turn yellow; the limit and a field of none stay white.
TEST_F(RuleAdministrationTest, TheMoveUpWarningNamesTheConditionThatFails) {
    Load();
    Open();
    StartIn(TMode::modeNew);
    Type("edtEditRuleName", QStringLiteral("Ladder"));
    NextUntil(7);
    ASSERT_FALSE(HasFatalFailure());
    SetSpin("sedtNrOfMaxDrInSandF", 9);
    NextUntil(17);
    ASSERT_FALSE(HasFatalFailure());
    SetSpin("sedtMoveUpInA", 3);
    SetSpin("sedtBetterAorBInFinal", 0);
    SetSpin("sedtMoveUpIn2", 2);
    SetSpin("sedtMoveUpIn4", 2);

    Next();
    EXPECT_EQ(Page(), 17);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    const QString warning = boxes.Shown[0].Text;
    EXPECT_TRUE(warning.startsWith(Text(TextId(16502)))) << warning.toStdString();
    const QString condition =
        QStringLiteral("Main final: 4 direct qualifiers + 3 movers \u00D7 2 groups + 0 fastest = 10 drivers, more "
                       "than the 9 drivers of a final.");
    EXPECT_TRUE(warning.contains(condition)) << warning.toStdString();
    EXPECT_EQ(warning.count(QStringLiteral("more than")), 1) << "one condition fails";
    EXPECT_EQ(Base(Control<QWidget>("sedtMoveUpInA")), Yellow);
    EXPECT_EQ(Base(Control<QWidget>("sedtNrOfDirectDrInA")), Yellow);
    EXPECT_EQ(Base(Control<QWidget>("sedtBetterAorBInFinal")), White) << "no fastest: not what is too much";
    EXPECT_EQ(Base(Control<QWidget>("sedtNrOfMaxDrInSandF")), White);
    EXPECT_EQ(Base(Control<QWidget>("sedtMoveUpIn2")), White);

    boxes.Shown.clear();
    SetSpin("sedtMoveUpInA", 2);
    Next();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_NE(Page(), 17);
}

// ---- Categories -----------------------------------------------------------------

// A Top/Plus rule with the same rule for Top and Plus fails the categories
// check: warning 16502, both fields yellow; another Plus rule passes.
TEST_F(RuleAdministrationTest, TopPlusRuleWithTopEqualToPlusFailsWithBothFieldsYellow) {
    StoreRule(QStringLiteral("Top Rule"));
    StoreRule(QStringLiteral("Plus Rule"));
    Load();
    Open();
    StartIn(TMode::modeNew);
    Control<QRadioButton>("rbTopPlusRule")->click();
    Type("edtEditRuleName", QStringLiteral("Split"));
    Next();
    ASSERT_EQ(Page(), 18);
    EXPECT_TRUE(Control<QWidget>("pnlTopPlusRules")->isVisibleTo(&Form()));
    EXPECT_FALSE(Control<QWidget>("pnlCombinationSections")->isVisibleTo(&Form()));
    ChooseIn("edtTopRule", QStringLiteral("Top Rule"));
    ChooseIn("edtPlusRule", QStringLiteral("Top Rule"));
    EXPECT_EQ(Control<QLineEdit>("edtTopRule")->text(), u"Top Rule");
    EXPECT_EQ(Control<QLineEdit>("edtPlusRule")->text(), u"Top Rule");

    Next();
    EXPECT_EQ(Page(), 18);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, Text(TextId(16502)));
    EXPECT_EQ(Base(Control<QWidget>("edtTopRule")), Yellow);
    EXPECT_EQ(Base(Control<QWidget>("edtPlusRule")), Yellow);

    ChooseIn("edtPlusRule", QStringLiteral("Plus Rule"));
    Next();
    EXPECT_EQ(boxes.Shown.size(), 1u);
    EXPECT_NE(Page(), 18);
    EXPECT_EQ(Base(Control<QWidget>("edtTopRule")), White);
    EXPECT_EQ(Base(Control<QWidget>("edtPlusRule")), White);
}

// A stored Top/Plus rule shows its Top and Plus rules on page 18. Choosing
// another rule there is no change of the rule; choosing a points scheme is.
TEST_F(RuleAdministrationTest, ChoosingARuleIsNoChangeButChoosingAPointsSchemeIs) {
    const uint32_t top = StoreRule(QStringLiteral("Top Rule"));
    const uint32_t plus = StoreRule(QStringLiteral("Plus Rule"));
    StoreRule(QStringLiteral("Other Rule"));
    {
        TQOR_P_Scheme scheme(*engine);
        scheme.SetPointName(QStringLiteral("EFRA Points"));
        scheme.Insert();
        TQOR_Rule split(*engine);
        split.SetRuleName(QStringLiteral("Split"));
        split.SetType(2);
        split.SetTopRuleId(top);
        split.SetPlusRuleId(plus);
        split.SetTopPilotCount(20);
        split.Insert();
    }
    Load();
    Open();
    EditRule(QStringLiteral("Split"));
    EXPECT_TRUE(Control<QRadioButton>("rbTopPlusRule")->isChecked());
    Next();
    ASSERT_EQ(Page(), 18);
    EXPECT_EQ(Control<QLineEdit>("edtTopRule")->text(), u"Top Rule");
    EXPECT_EQ(Control<QLineEdit>("edtPlusRule")->text(), u"Plus Rule");
    EXPECT_EQ(Control<QSpinBox>("sedtTopTo")->value(), 20);
    EXPECT_EQ(Control<QLabel>("lPlusFrom")->text(), u"21");
    EXPECT_FALSE(flow->IsModified());
    ChooseIn("edtPlusRule", QStringLiteral("Other Rule"));
    EXPECT_EQ(Control<QLineEdit>("edtPlusRule")->text(), u"Other Rule");
    EXPECT_FALSE(flow->IsModified()) << "choosing a rule is no change";


    // A qualifying scored from a points scheme: its scheme field is enabled.
    TQOR_H_Scheme *qualy = Master(QStringLiteral("Other Rule"))->GetQualifyingScheme();
    qualy->SetUsePoints(1);
    qualy->SetPointsOrder(2);
    qualy->Update();
    flow.reset();
    Open();
    EditRule(QStringLiteral("Other Rule"));
    NextUntil(5);
    ASSERT_TRUE(Control<QWidget>("edtPointSchemeQualy")->isEnabled());
    EXPECT_FALSE(flow->IsModified());
    ChooseIn("edtPointSchemeQualy", QStringLiteral("EFRA"));
    EXPECT_EQ(Control<QLineEdit>("edtPointSchemeQualy")->text(), u"EFRA Points");
    EXPECT_TRUE(flow->IsModified()) << "choosing a points scheme is a change";
}

// ---- Editing and cancelling -------------------------------------------------------

// Cancel asks 16425 in edit mode only after a change and always in new mode;
// in copy and delete mode (where the bar shows no Cancel) it never asks.
// Answered No, it drops the edits and goes back to the mode page.
TEST_F(RuleAdministrationTest, CancelAsksOnlyForChangesAndNeverInCopyOrDelete) {
    StoreRule(QStringLiteral("Club Rule"));
    Load();
    struct Case {
        const char *label;
        std::function<void(RuleAdministrationTest &)> reach;
        bool asks;
    } cases[] = {
        {"edit, unchanged", [](RuleAdministrationTest &t) { t.EditRule(QStringLiteral("Club Rule")); }, false},
        {"edit, changed",
         [](RuleAdministrationTest &t) {
             t.EditRule(QStringLiteral("Club Rule"));
             t.Type("edtEditRuleName", QStringLiteral("Changed"));
         },
         true},
        {"new", [](RuleAdministrationTest &t) { t.StartIn(TMode::modeNew); }, true},
        {"copy",
         [](RuleAdministrationTest &t) {
             t.StartIn(TMode::modeCopy);
             t.SelectRows({QStringLiteral("Club Rule")});
             t.Next();
             ASSERT_EQ(t.Page(), 15);
             t.Type("edtNewSchemeName", QStringLiteral("Copy"));
         },
         false},
        {"delete",
         [](RuleAdministrationTest &t) {
             t.StartIn(TMode::modeDelete);
             t.SelectRows({QStringLiteral("Club Rule")});
             t.Next();
             ASSERT_EQ(t.Page(), 16);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        boxes.Shown.clear();
        boxes.Next = {mrNo};
        Open();
        c.reach(*this);
        if (HasFatalFailure())
            return;
        if (Button("btnCancel")->isVisible())
            Button("btnCancel")->click();
        else
            flow->CancelEdit();
        EXPECT_EQ(boxes.Shown.size(), c.asks ? 1u : 0u);
        if (c.asks && !boxes.Shown.empty()) {
            EXPECT_EQ(boxes.Shown[0].Text, Text(TextId(16425)));
        }
        EXPECT_EQ(Page(), 0);
        EXPECT_FALSE(flow->IsModified());
        flow.reset();
    }
    EXPECT_EQ(StoredText(QStringLiteral("SELECT rulename FROM rules")), u"Club Rule");
    EXPECT_EQ(masterData->Rules().Count(), 1);
}

// A wizard cancelled midway leaves the stored rule as it was, on disk and in
// memory, with all its schemes; so does leaving the editor by Back, both
// answered No to the question.
TEST_F(RuleAdministrationTest, CancelledEditLeavesTheRuleUnchanged) {
    const uint32_t key = StoreRule(QStringLiteral("Club Rule"), 1, QStringLiteral("As stored"));
    Load();
    const int heats = int(Master(QStringLiteral("Club Rule"))->GetQualifyingScheme()->GetHeatCount());
    for (const bool byBack : {false, true}) {
        SCOPED_TRACE(byBack ? "Back" : "Cancel");
        boxes.Shown.clear();
        Open();
        EditRule(QStringLiteral("Club Rule"));
        Type("edtEditRuleName", QStringLiteral("Changed"));
        NextUntil(4);
        SetSpin("sedtnrOfQualy", heats + 3);
        while (Page() != 14)
            Back();
        Control<QRadioButton>("rbCombinationRule")->click();
        boxes.Next = {mrNo};
        if (byBack) {
            // Back out of the editor.
            Back();
            EXPECT_EQ(Page(), 13);
        } else {
            Click("btnCancel");
            EXPECT_EQ(Page(), 0);
        }
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, Text(TextId(16425)));
        const TQOR_Rule *rule = Master(QStringLiteral("Club Rule"));
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->GetType(), 1);
        EXPECT_EQ(int(rule->GetQualifyingScheme()->GetHeatCount()), heats);
        EXPECT_EQ(StoredText(QStringLiteral("SELECT rulename FROM rules WHERE key = %1").arg(key)), u"Club Rule");
        EXPECT_EQ(StoredInt(QStringLiteral("SELECT type FROM rules WHERE key = %1").arg(key)), 1);
        EXPECT_EQ(StoredInt(QStringLiteral("SELECT h_nrofqualy FROM h_scheme WHERE rules_id = %1").arg(key)), heats);
        flow.reset();
    }
}

// Back from the rule page leaves the editor: with edits anywhere in the
// wizard it asks 16425 first (Save is already off by then). No drops the
// edits, Yes stores them, a failing store keeps the editor with its edits
// and Save; without edits it leaves silently.
TEST_F(RuleAdministrationTest, BackOutOfTheEditorAsksBeforeDroppingEdits) {
    const uint32_t key = StoreRule(QStringLiteral("Club Rule"));
    Load();
    struct Case {
        const char *label;
        bool edit;
        int answer;
        bool failStore;
        int page;           // where Back ends
        QString storedName; // on disk and in memory
        int storedDrivers;
    } cases[] = {
        {"unchanged", false, mrNo, false, 13, QStringLiteral("Club Rule"), 10},
        {"changed, No", true, mrNo, false, 13, QStringLiteral("Club Rule"), 10},
        {"changed, Yes", true, mrYes, false, 13, QStringLiteral("Renamed"), 12},
        {"changed, Yes, store fails", true, mrYes, true, 14, QStringLiteral("Club Rule"), 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Exec(QStringLiteral("UPDATE rules SET rulename = 'Club Rule' WHERE key = %1").arg(key));
        Exec(QStringLiteral("UPDATE h_scheme SET h_nrofmaxdrin = 10 WHERE rules_id = %1").arg(key));
        Load();
        boxes.Shown.clear();
        Open();
        EditRule(QStringLiteral("Club Rule"));
        if (HasFatalFailure())
            return;
        if (c.edit) {
            Type("edtEditRuleName", QStringLiteral("Renamed"));
            NextUntil(4);
            SetSpin("sedtNrOfMaxDrInH", 12);
            while (Page() != 14 && !HasFatalFailure())
                Back();
        }
        ASSERT_EQ(Page(), 14);
        const bool saveBefore = Button("btnSave")->isEnabled();
        if (c.failStore)
            FailWrites("rules", "UPDATE");
        boxes.Next = {c.answer};
        Back();
        QStringList expected;
        if (c.edit)
            expected << Text(TextId(16425));
        if (c.failStore)
            expected << Text(TextId(16426));
        EXPECT_EQ(ShownTexts(), expected);
        EXPECT_EQ(Page(), c.page);
        if (c.failStore) {
            Exec(QStringLiteral("DROP TRIGGER \"fail_rules_UPDATE\""));
            EXPECT_TRUE(flow->IsModified());
            EXPECT_EQ(Control<QLineEdit>("edtEditRuleName")->text(), u"Renamed") << "the edits stay on the form";
            EXPECT_EQ(Button("btnSave")->isEnabled(), saveBefore);
        } else {
            EXPECT_FALSE(flow->IsModified());
        }
        const TQOR_Rule *rule = masterData->Rules().FindByKey(key);
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->GetRuleName(), c.storedName);
        EXPECT_EQ(int(rule->GetQualifyingScheme()->GetMaxDrivers()), c.storedDrivers);
        EXPECT_EQ(StoredText(QStringLiteral("SELECT rulename FROM rules WHERE key = %1").arg(key)), c.storedName);
        EXPECT_EQ(StoredInt(QStringLiteral("SELECT h_nrofmaxdrin FROM h_scheme WHERE rules_id = %1").arg(key)),
                  c.storedDrivers);
        flow.reset();
    }
}

// An edited rule is saved from the championship page (nothing chosen there:
// Save is the way out) and keeps its key.
TEST_F(RuleAdministrationTest, EditedRuleIsSavedInPlace) {
    const uint32_t key = StoreRule(QStringLiteral("Club Rule"));
    Load();
    Open();
    EditRule(QStringLiteral("Club Rule"));
    EXPECT_EQ(Control<QLineEdit>("edtEditRuleName")->text(), u"Club Rule");
    EXPECT_TRUE(Form().windowTitle().endsWith(QStringLiteral("  -  Club Rule")));
    Type("edtEditRuleName", QStringLiteral("Club Rule 2"));
    NextUntil(4);
    SetSpin("sedtNrOfMaxDrInH", 12);
    NextUntil(10);
    EXPECT_FALSE(Button("btnNext")->isEnabled());
    Click("btnSave");
    EXPECT_TRUE(boxes.Shown.empty()) << ShownTexts().join(u'|').toStdString();
    EXPECT_EQ(Page(), 13);
    // Back on the list, nothing highlighted: no rule shown.
    EXPECT_TRUE(Control<QLineEdit>("edtRuleNameLoad")->text().isEmpty());
    EXPECT_TRUE(Control<QPlainTextEdit>("memDescriptionLoad")->toPlainText().isEmpty());
    const TQOR_Rule *rule = masterData->Rules().FindByKey(key);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->GetRuleName(), u"Club Rule 2");
    EXPECT_EQ(rule->GetQualifyingScheme()->GetMaxDrivers(), 12);
    EXPECT_EQ(masterData->Rules().Count(), 1);
    EXPECT_EQ(StoredInt(QStringLiteral("SELECT h_nrofmaxdrin FROM h_scheme WHERE rules_id = %1").arg(key)), 12);
}

// The last own subfinal level rewrites the level labels and switches the mix
// row; a race time of days and time is stored as one value and shows again
// as it was entered.
TEST_F(RuleAdministrationTest, LevelLabelsFollowTheLastOwnLevelAndDaysAndTimeRoundTrip) {
    const uint32_t key = StoreRule(QStringLiteral("Club Rule"));
    Load();
    Open();
    EditRule(QStringLiteral("Club Rule"));
    NextUntil(7);
    // A stored scheme of the entity's defaults: own levels up to 1/8.
    QComboBox *level = Control<QComboBox>("cbUntilWhichSubfinal");
    EXPECT_EQ(level->currentText(), u"8");
    EXPECT_EQ(Control<QLabel>("lSubFinal8FF")->text(), RuleLevelLabelText(Form(), {8, 8}));
    EXPECT_EQ(Control<QLabel>("lbMixSubFinal")->text(), RuleLevelLabelText(Form(), {16, 65536}));
    EXPECT_TRUE(Control<QSpinBox>("sedtNrOfDirectDrInMix")->isEnabled());

    level->setCurrentIndex(level->findText(QStringLiteral("65536")));
    EXPECT_EQ(Control<QLabel>("lSubFinal8FF")->text(), RuleLevelLabelText(Form(), {8, 65536}));
    EXPECT_EQ(Control<QLabel>("lbMixSubFinal")->text(), RuleLevelLabelText(Form(), {65536, 65536}));
    EXPECT_FALSE(Control<QSpinBox>("sedtNrOfDirectDrInMix")->isEnabled());

    level->setCurrentIndex(level->findText(QStringLiteral("1024")));
    EXPECT_EQ(Control<QLabel>("lSubFinal8FF")->text(), RuleLevelLabelText(Form(), {8, 1024}));
    EXPECT_EQ(Control<QLabel>("lbMixSubFinal")->text(), RuleLevelLabelText(Form(), {2048, 65536}));
    EXPECT_EQ(Control<QLabel>("lMoveUp8FF")->text(), RuleLevelLabelText(Form(), {8, 1024}));
    EXPECT_EQ(Control<QLabel>("lMoveUpMix")->text(), RuleLevelLabelText(Form(), {2048, 65536}));
    EXPECT_TRUE(Control<QSpinBox>("sedtNrOfDirectDrInMix")->isEnabled());

    SetSpin("sedtRaceDayA", 1);
    Control<QTimeEdit>("tedtRaceTimeA")->setTime(QTime(0, 30));
    NextUntil(10);
    Click("btnSave");
    ASSERT_TRUE(boxes.Shown.empty()) << ShownTexts().join(u'|').toStdString();
    const TQOR_F_Scheme *final = masterData->FinalSchemes().FindByRule(key);
    ASSERT_NE(final, nullptr);
    EXPECT_EQ(final->GetRaceTimes().main, QDateTime(QDate(1900, 1, 1), QTime(0, 30)));
    EXPECT_EQ(final->GetUntilWhichFinal(), 7);

    SelectRows({QStringLiteral("Club Rule")});
    Next();
    ASSERT_EQ(Page(), 14);
    NextUntil(7);
    EXPECT_EQ(Control<QSpinBox>("sedtRaceDayA")->value(), 1);
    EXPECT_EQ(Control<QTimeEdit>("tedtRaceTimeA")->time(), QTime(0, 30));
    EXPECT_EQ(Control<QComboBox>("cbUntilWhichSubfinal")->currentText(), u"1024");
    EXPECT_EQ(Control<QLabel>("lbMixSubFinal")->text(), RuleLevelLabelText(Form(), {2048, 65536}));
}

// ---- Layout of the table pages ------------------------------------------------

namespace {

bool LayoutHolds(QLayoutItem *item, const QWidget *widget) {
    if (item->widget() == widget)
        return true;
    if (QLayout *layout = item->layout()) {
        for (int i = 0; i < layout->count(); ++i) {
            if (LayoutHolds(layout->itemAt(i), widget))
                return true;
        }
    }
    return false;
}

// Where the widget (or the cell widget or line holding it) sits in the
// nearest grid around it; the grid is nullptr when no grid holds it.
struct TGridCell {
    QGridLayout *Grid = nullptr;
    int Row = -1;
    int Column = -1;
};

// The innermost grid in the layout that holds the widget, and where.
TGridCell InnermostCell(QLayout *layout, const QWidget *widget) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (!LayoutHolds(item, widget))
            continue;
        if (QLayout *inner = item->layout()) {
            const TGridCell cell = InnermostCell(inner, widget);
            if (cell.Grid)
                return cell;
        }
        auto *grid = qobject_cast<QGridLayout *>(layout);
        if (!grid)
            return {};
        TGridCell cell{grid};
        int rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(i, &cell.Row, &cell.Column, &rowSpan, &columnSpan);
        return cell;
    }
    return {};
}

TGridCell GridCellOf(QWidget *widget) {
    for (QWidget *w = widget; w && w->parentWidget(); w = w->parentWidget()) {
        QLayout *layout = w->parentWidget()->layout();
        if (!layout)
            continue;
        const TGridCell cell = InnermostCell(layout, w);
        if (cell.Grid)
            return cell;
    }
    return {};
}

// The text of the first label in the grid's cell: a header.
QString HeaderText(QGridLayout *grid, int row, int column) {
    QLayoutItem *item = grid ? grid->itemAtPosition(row, column) : nullptr;
    if (!item)
        return {};
    if (auto *label = qobject_cast<QLabel *>(item->widget()))
        return label->text();
    std::function<QString(QLayoutItem *)> first = [&](QLayoutItem *it) -> QString {
        if (auto *label = qobject_cast<QLabel *>(it->widget()))
            return label->text();
        if (QWidget *w = it->widget(); w && w->layout())
            return first(w->layout());
        if (QLayout *layout = it->layout()) {
            for (int i = 0; i < layout->count(); ++i) {
                const QString text = first(layout->itemAt(i));
                if (!text.isEmpty())
                    return text;
            }
        }
        return {};
    };
    return first(item);
}

} // namespace

// The subfinal levels, the final heats, the move-ups and the Top/Plus
// drivers read as tables: every setting sits in the row of its level (or
// setting) and under the header of its column; the cells show no text of
// their own.
TEST_F(RuleAdministrationTest, TablePagesPlaceEachSettingUnderItsRowAndColumnHeaders) {
    Open();
    struct Case {
        const char *control;
        int rowText;
        int columnText; // 0: no column header
    } cases[] = {
        // Page 7: levels by settings.
        {"cbFinalGroups", 27280, 967},
        {"sedtNrOfDirectDrInA", 27280, 826},
        {"cbSubFinal2Training", 27281, 970},
        {"sedtNrOfSubFinal4", 27282, 968},
        {"sedtNrOfCountedSubFinal8andFF", 27283, 969},
        {"sedtRaceDay8andFF", 27283, 833},
        {"tedtRaceTime8andFF", 27283, 833},
        {"sedtNrOfLapsMix", 27284, 24652},
        {"cbSubFinalGroupsMix", 27284, 967},
        // Page 8: settings by own and mix finals.
        {"sedtNrOfCountedFinal", 969, 27287},
        {"sedtNrOfMixFinal", 968, 855},
        {"tedtRaceTimeMixFinal", 833, 855},
        {"sedtNrOfFinalLaps", 24652, 27287},
        {"cbTrainingMix", 970, 855},
        {"rgPointsForFinal", 863, 27287},
        {"edtPointSchemeMixFinal", 24613, 855},
        {"sedtNrOfFinalDrivers", 24651, 27287},
        {"cbUseNrOfMixDrivers", 24651, 855},
        // Page 17: levels by fixed movers and fastest drivers.
        {"sedtMoveUpInA", 27280, 27288},
        {"sedtBetterAorBInFinal", 27280, 27289},
        {"sedtMoveUpIn2", 27281, 27288},
        {"sedtBetterAorBIn4", 27282, 27289},
        {"sedtMoveUpIn8andFF", 27283, 27288},
        // Page 18: "Top: drivers 1 to [n]", "Plus: drivers n+1 to [m]".
        {"sedtTopTo", 27291, 0},
        {"lPlusFrom", 27292, 0},
        {"sedtPlusTo", 27292, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        QWidget *control = Control<QWidget>(c.control);
        ASSERT_NE(control, nullptr);
        const TGridCell cell = GridCellOf(control);
        ASSERT_NE(cell.Grid, nullptr) << "in no grid";
        EXPECT_EQ(HeaderText(cell.Grid, cell.Row, 0), Text(c.rowText));
        if (c.columnText) {
            EXPECT_EQ(HeaderText(cell.Grid, 0, cell.Column), Text(c.columnText));
        }
    }
    // The level labels stand in the rows they name.
    EXPECT_EQ(GridCellOf(Control<QWidget>("lSubFinal8FF")).Row, GridCellOf(Control<QWidget>("sedtNrOfLaps8andFF")).Row);
    EXPECT_EQ(GridCellOf(Control<QWidget>("lbMixSubFinal")).Row, GridCellOf(Control<QWidget>("sedtNrOfLapsMix")).Row);
    // (the move-up's two ranges share one cell, a small grid of their own)
    EXPECT_EQ(GridCellOf(Control<QWidget>("lMoveUp8FF")->parentWidget()).Row,
              GridCellOf(Control<QWidget>("sedtMoveUpIn8andFF")).Row);
    EXPECT_EQ(GridCellOf(Control<QWidget>("lMoveUpMix")->parentWidget()).Row,
              GridCellOf(Control<QWidget>("sedtMoveUpIn8andFF")).Row);
    // The Top/Plus sentence: "to" and the note after the Plus count.
    EXPECT_EQ(GridCellOf(Control<QWidget>("lTopFrom")).Column, GridCellOf(Control<QWidget>("lPlusFrom")).Column);
    EXPECT_EQ(GridCellOf(Control<QWidget>("sedtTopTo")).Column, GridCellOf(Control<QWidget>("sedtPlusTo")).Column);
    EXPECT_EQ(Control<QLabel>("lTopUpTo")->text(), Text(27293));
    EXPECT_EQ(Control<QLabel>("lPlusTo")->text(), Text(27293));
    EXPECT_EQ(Control<QLabel>("lPlusNoLimit")->text(), Text(24599));
    EXPECT_EQ(Control<QLabel>("lUntilWhichSubfinal")->text(), Text(27285));
    // Cells show no text of their own; outside the tables groups keep theirs.
    EXPECT_TRUE(Control<QCheckBox>("cbTraining")->text().isEmpty());
    EXPECT_TRUE(Control<QCheckBox>("cbSubFinal4Training")->text().isEmpty());
    EXPECT_TRUE(Control<TRadioGroup>("rgPointsForMixFinal")->title().isEmpty());
    EXPECT_EQ(Control<TRadioGroup>("rgOptimize")->title(), Text(978));
}

// Every control of the wizard is laid out, once; numbers, times, dates and
// letters are as wide as their values, also on a shown page, never the
// window's width.
TEST_F(RuleAdministrationTest, EveryControlIsLaidOutAndNumberEditorsAreCompact) {
    StoreRule(QStringLiteral("Club Rule"));
    Load();
    Open();
    for (const TRuleField &field : RuleFields()) {
        SCOPED_TRACE(field.Control);
        QWidget *control = Form().Controls().Find(QString::fromLatin1(field.Control));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(Form().findChildren<QWidget *>(QString::fromLatin1(field.Control)).size(), 1);
        ASSERT_NE(control->parentWidget(), nullptr);
        ASSERT_NE(control->parentWidget()->layout(), nullptr);
        bool held = false;
        QLayout *layout = control->parentWidget()->layout();
        for (int i = 0; i < layout->count() && !held; ++i)
            held = LayoutHolds(layout->itemAt(i), control);
        EXPECT_TRUE(held) << "not in its parent's layout";
        if (qobject_cast<QAbstractSpinBox *>(control)) {
            EXPECT_EQ(control->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        }
    }
    Form().resize(1400, 900);
    EditRule(QStringLiteral("Club Rule"));
    NextUntil(7);
    QCoreApplication::processEvents();
    for (const char *name : {"sedtNrOfMaxDrInSandF", "sedtNrOfDirectDrInA", "sedtNrOfLaps1", "tedtRaceTimeA",
                             "tedtAfterTimeSubFinal", "sedtCountdownnSubFinal"}) {
        SCOPED_TRACE(name);
        QWidget *editor = Control<QWidget>(name);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_LE(editor->width(), 160);
    }
}

// The labels of the tables follow their controls: the mix row's caption
// goes off with the mix row, the first mix letter's caption with the mix
// finals.
TEST_F(RuleAdministrationTest, TableLabelsFollowTheirControls) {
    StoreRule(QStringLiteral("Club Rule"));
    Load();
    Open();
    EditRule(QStringLiteral("Club Rule"));
    NextUntil(7);
    QComboBox *level = Control<QComboBox>("cbUntilWhichSubfinal");
    for (const auto &[text, mix] : {std::pair{"65536", false}, std::pair{"1024", true}}) {
        SCOPED_TRACE(text);
        level->setCurrentIndex(level->findText(QString::fromLatin1(text)));
        EXPECT_EQ(Control<QLabel>("lbMixSubFinal")->isEnabled(), mix);
        EXPECT_EQ(Control<QLabel>("lSubFinalRow4")->isEnabled(), mix) << "the mix row's caption";
    }
    QComboBox *letter = Control<QComboBox>("cbUntilWhichFinal");
    for (const auto &[text, mix] : {std::pair{"Z", false}, std::pair{"C", true}}) {
        SCOPED_TRACE(text);
        letter->setCurrentIndex(letter->findText(QString::fromLatin1(text)));
        EXPECT_EQ(Control<QLabel>("lblUpToMixFinal")->isEnabled(), mix);
        EXPECT_EQ(Control<QLabel>("lblUpToMixFinalLabel")->isEnabled(), mix);
        EXPECT_EQ(Control<QLabel>("lblUpToMixFinal")->text(), mix ? u"D" : u"Z");
    }
}

// ---- Failing stores -----------------------------------------------------------------

// A save that fails on the fourth scheme shows a message and changes
// nothing: the rule row written before it is rolled back, and the rule and
// its schemes in memory keep their values. The editor stays open.
TEST_F(RuleAdministrationTest, SaveFailingMidwayShowsAMessageAndChangesNothing) {
    const uint32_t key = StoreRule(QStringLiteral("Club Rule"));
    Load();
    Open();
    EditRule(QStringLiteral("Club Rule"));
    Type("edtEditRuleName", QStringLiteral("Renamed"));
    NextUntil(4);
    SetSpin("sedtNrOfMaxDrInH", 12);
    NextUntil(10);
    FailWrites("f_scheme", "UPDATE");
    FailWrites("f_scheme", "INSERT");
    Click("btnSave");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.contains(u"database or disk is full")) << boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(Page(), 10) << "the editor stays open";
    EXPECT_TRUE(Button("btnSave")->isEnabled());

    const TQOR_Rule *rule = masterData->Rules().FindByKey(key);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->GetRuleName(), u"Club Rule");
    EXPECT_EQ(rule->GetQualifyingScheme()->GetMaxDrivers(), 10);
    EXPECT_EQ(StoredText(QStringLiteral("SELECT rulename FROM rules WHERE key = %1").arg(key)), u"Club Rule");
    EXPECT_EQ(StoredInt(QStringLiteral("SELECT h_nrofmaxdrin FROM h_scheme WHERE rules_id = %1").arg(key)), 10);
    EXPECT_EQ(Control<QLineEdit>("edtEditRuleName")->text(), u"Renamed") << "the edits stay on the form";

    // Cancel, answered Yes, saves: failing again, it keeps the edits and
    // the editor as well.
    boxes.Shown.clear();
    boxes.Next = {mrYes};
    Click("btnCancel");
    ASSERT_EQ(boxes.Shown.size(), 2u) << ShownTexts().join(u'|').toStdString();
    EXPECT_EQ(boxes.Shown[0].Text, Text(TextId(16425)));
    EXPECT_TRUE(boxes.Shown[1].Text.contains(u"database or disk is full"));
    EXPECT_EQ(Page(), 10);
    EXPECT_TRUE(flow->IsModified());
    EXPECT_EQ(Control<QLineEdit>("edtEditRuleName")->text(), u"Renamed");
    EXPECT_EQ(StoredText(QStringLiteral("SELECT rulename FROM rules WHERE key = %1").arg(key)), u"Club Rule");
}

// ---- Structure changes of rules in use ------------------------------------------------

// Saving an edited rule that the loaded event uses warns 16534 when a
// setting that shapes already-run races changed, and only then.
TEST_F(RuleAdministrationTest, SavingAUsedRuleWhoseStructureChangedWarns) {
    struct Case {
        const char *label;
        bool inUse;
        bool eventLoaded;
        bool changeHeats;
        bool warns;
    } cases[] = {
        {"in use, heats changed", true, true, true, true},
        {"in use, other change", true, true, false, false},
        {"not in use, heats changed", false, true, true, false},
        {"no event loaded", true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        masterData->Clear();
        Exec(QStringLiteral("DELETE FROM rules"));
        const uint32_t key = StoreRule(QStringLiteral("Club Rule"));
        Load();
        masterData->Rules().FindByKey(key)->SetInUse(c.inUse);
        loadedEvent.reset();
        if (c.eventLoaded) {
            loadedEvent = std::make_unique<TQOR_Event>(*engine);
            loadedEvent->SetKey(7);
        }
        boxes.Shown.clear();
        Open();
        EditRule(QStringLiteral("Club Rule"));
        NextUntil(4);
        if (c.changeHeats)
            SetSpin("sedtnrOfQualy", Control<QSpinBox>("sedtnrOfQualy")->value() + 1);
        else
            SetSpin("sedtNrOfMaxDrInH", 11);
        NextUntil(10);
        Click("btnSave");
        ASSERT_EQ(boxes.Shown.size(), c.warns ? 1u : 0u) << ShownTexts().join(u'|').toStdString();
        if (c.warns) {
            EXPECT_EQ(boxes.Shown[0].Text, Text(TextId(16534)));
        }
        EXPECT_EQ(Page(), 13);
        EXPECT_FALSE(flow->StructureChanged()) << "cleared on the list";
        flow.reset();
    }
}

// ---- Copy -----------------------------------------------------------------------

// A copy named as its source is refused with 16431; a copy under a new name
// keeps the source's type and every scheme setting, and the source stays.
// The rule list of copy mode highlights no rule that Next would not take:
// a rule clicked in edit mode before is let go, and a click on a row makes
// it the rule that Next copies.
TEST_F(RuleAdministrationTest, CopyListHighlightsOnlyTheRuleNextTakes) {
    StoreRule(QStringLiteral("Best Rule"));
    StoreRule(QStringLiteral("Club Rule"));
    Load();
    Open();
    StartIn(TMode::modeEdit);
    SelectRows({QStringLiteral("Club Rule")});
    ASSERT_TRUE(Button("btnNext")->isEnabled());
    Back();
    ASSERT_EQ(Page(), 0);
    StartIn(TMode::modeCopy);
    ASSERT_EQ(Page(), 13);
    EXPECT_TRUE(SelectedRowsOf(Grid()).isEmpty());
    EXPECT_FALSE(Button("btnNext")->isEnabled());
    for (const char *name : {"Club Rule", "Club Rule", "Best Rule"}) {
        SCOPED_TRACE(name);
        ClickRow(Grid(), RowOf(QString::fromLatin1(name)), TRuleColumn::colName);
        EXPECT_EQ(SelectedRowsOf(Grid()), QList<int>{RowOf(QString::fromLatin1(name))});
        EXPECT_TRUE(Button("btnNext")->isEnabled());
    }
    Next();
    ASSERT_EQ(Page(), 15);
    EXPECT_EQ(Control<QLineEdit>("edtCopyRuleName")->text(), u"Best Rule");
}

// Copy and delete mode start with no rule chosen: the list page shows no
// rule's name, description or dates until a row is clicked, also when a
// rule was shown in another mode before.
TEST_F(RuleAdministrationTest, ListPageShowsNoRuleUntilOneIsChosen) {
    {
        TQOR_Rule rule(*engine);
        rule.SetRuleName(QStringLiteral("Club Rule"));
        rule.SetRuleDescription(QStringLiteral("Our rule"));
        rule.SetType(1);
        rule.SetValidity(QDateTime(QDate(2001, 2, 3), QTime()), QDateTime(QDate(2002, 3, 4), QTime()));
        rule.Insert();
    }
    Load();
    Open();
    const QDate today = QDate::currentDate();
    for (TMode mode : {TMode::modeCopy, TMode::modeDelete, TMode::modeEdit}) {
        SCOPED_TRACE(testing::Message() << "mode " << int(mode));
        // Shown in edit mode, then left.
        StartIn(TMode::modeEdit);
        SelectRows({QStringLiteral("Club Rule")});
        ASSERT_EQ(Control<QLineEdit>("edtRuleNameLoad")->text(), u"Club Rule");
        Back();
        ASSERT_EQ(Page(), 0);

        StartIn(mode);
        ASSERT_EQ(Page(), 13);
        EXPECT_TRUE(SelectedRowsOf(Grid()).isEmpty());
        EXPECT_EQ(Control<QLineEdit>("edtRuleNameLoad")->text(), QString());
        EXPECT_EQ(Control<QPlainTextEdit>("memDescriptionLoad")->toPlainText(), QString());
        EXPECT_EQ(Control<QDateEdit>("dedtRuleValidFromLoad")->date(), today);
        EXPECT_EQ(Control<QDateEdit>("dedtRuleValidToLoad")->date(), today);
        EXPECT_FALSE(Button("btnNext")->isEnabled());

        // A click shows the rule that Next takes.
        SelectRows({QStringLiteral("Club Rule")});
        EXPECT_EQ(Control<QLineEdit>("edtRuleNameLoad")->text(), u"Club Rule");
        EXPECT_EQ(Control<QDateEdit>("dedtRuleValidFromLoad")->date(), QDate(2001, 2, 3));
        Back();
        ASSERT_EQ(Page(), 0);
    }
}

// The list page shows the rule highlighted, or none: in every mode, after
// the only highlighted rule is Ctrl+clicked out (clicked first or
// Ctrl+clicked in) its name and description are gone and Next is off.
// Highlighted again, Next takes it to the page that edits, copies or
// deletes it.
TEST_F(RuleAdministrationTest, ListPageShowsOnlyTheHighlightedRule) {
    StoreRule(QStringLiteral("Rule A"), 1, QStringLiteral("About A"));
    StoreRule(QStringLiteral("Rule B"), 1, QStringLiteral("About B"));
    Load();
    const auto click = [&](const char *name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ClickRow(Grid(), RowOf(QString::fromLatin1(name)), TRuleColumn::colName, modifiers);
    };
    const struct {
        TMode mode;
        const char *nameOnNextPage;
    } cases[] = {{TMode::modeEdit, "edtEditRuleName"},
                 {TMode::modeCopy, "edtCopyRuleName"},
                 {TMode::modeDelete, "edtRemoveRuleName"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
        Open();
        StartIn(c.mode);
        ASSERT_EQ(Page(), 13);
        for (const auto &way : GridClicks::kCtrlClickOutWays) {
            SCOPED_TRACE(way.what);
            if (way.in == Qt::ControlModifier) {
                click("Rule A");
                click("Rule A", Qt::ControlModifier);
            }
            click("Rule B", way.in);
            ASSERT_EQ(SelectedRowsOf(Grid()), QList<int>{RowOf(QStringLiteral("Rule B"))});
            EXPECT_EQ(Control<QLineEdit>("edtRuleNameLoad")->text(), u"Rule B");
            click("Rule B", Qt::ControlModifier);
            SettleInput();
            ASSERT_TRUE(SelectedRowsOf(Grid()).isEmpty());
            EXPECT_EQ(Control<QLineEdit>("edtRuleNameLoad")->text(), QString());
            EXPECT_EQ(Control<QPlainTextEdit>("memDescriptionLoad")->toPlainText(), QString());
            EXPECT_FALSE(Button("btnNext")->isEnabled());
        }
        // Highlighted again, Next takes it.
        click("Rule B");
        EXPECT_EQ(Control<QLineEdit>("edtRuleNameLoad")->text(), u"Rule B");
        Next();
        ASSERT_NE(Page(), 13);
        EXPECT_EQ(Control<QLineEdit>(c.nameOnNextPage)->text(), u"Rule B");
    }
}

// The list page names what it lists: once a new rule is stored, or the
// mode left, the list in edit or copy mode shows an existing rule's name
// and description, not those of a new rule.
TEST_F(RuleAdministrationTest, ListPageLabelsFollowTheModeAfterANewRule) {
    StoreRule(QStringLiteral("Club Rule"));
    Load();
    Open();
    const struct {
        const char *label;
        std::function<void()> leave;  // from the new rule's name page
        TMode listedIn;
    } cases[] = {
        {"stored with Save",
         [this] {
             for (int step = 0; step < 30 && !Button("btnSave")->isEnabled(); ++step)
                 Next();
             Click("btnSave");
         },
         TMode::modeEdit},
        {"stored on Cancel",
         [this] {
             boxes.Next = {mrYes};
             Click("btnCancel");
         },
         TMode::modeEdit},
        {"left for a copy",
         [this] {
             Back();
             ASSERT_EQ(Page(), 0);
             StartIn(TMode::modeCopy);
         },
         TMode::modeCopy},
    };
    int stored = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(Page(), 0);
        StartIn(TMode::modeNew);
        ASSERT_EQ(Page(), 14);
        Type("edtEditRuleName", QStringLiteral("New Rule %1").arg(++stored));
        c.leave();
        EXPECT_TRUE(boxes.Shown.size() <= 1) << ShownTexts().join(u'|').toStdString();
        boxes.Shown.clear();
        ASSERT_EQ(Page(), 13);
        EXPECT_EQ(flow->Mode(), c.listedIn);
        EXPECT_EQ(Control<QLabel>("lblRuleNameLoad")->text(), Text(925));
        EXPECT_EQ(Control<QLabel>("lblRuleDescriptionLoad")->text(), Text(926));
        // A rule of the list is shown under those labels.
        SelectRows({QStringLiteral("Club Rule")});
        EXPECT_EQ(Control<QLineEdit>("edtRuleNameLoad")->text(), u"Club Rule");
        Back();
    }
    EXPECT_NE(Master(QStringLiteral("New Rule 1")), nullptr);
    EXPECT_NE(Master(QStringLiteral("New Rule 2")), nullptr);
}

TEST_F(RuleAdministrationTest, CopyRefusesTheSourceNameAndKeepsTypeAndSchemes) {
    const uint32_t source = StoreRule(QStringLiteral("Club Rule"), 3, QStringLiteral("Combined"));
    Load();
    TQOR_Rule *master = Master(QStringLiteral("Club Rule"));
    {
        TQOR_H_Scheme &qualy = *master->GetQualifyingScheme();
        qualy.SetHeatCount(6);
        qualy.SetMaxDrivers(8);
        qualy.Update();
        TQOR_F_Scheme &final = *master->GetFinalScheme();
        final.SetMaxDrivers(12);
        final.Update();
        TQOR_CH_Scheme &champ = *master->GetChampionshipScheme();
        champ.SetQualyAttendancePoints(5);
        champ.Update();
    }
    Load();
    Open();
    StartIn(TMode::modeCopy);
    SelectRows({QStringLiteral("Club Rule")});
    Next();
    ASSERT_EQ(Page(), 15);
    EXPECT_EQ(Control<QLineEdit>("edtCopyRuleName")->text(), u"Club Rule");
    EXPECT_TRUE(Button("btnCopy")->isVisible());

    Type("edtNewSchemeName", QStringLiteral("Club Rule"));
    Click("btnCopy");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, Text(TextId(16431)));
    EXPECT_EQ(masterData->Rules().Count(), 1);

    Type("edtNewSchemeName", QStringLiteral("Club Rule Copy"));
    Control<QPlainTextEdit>("mNewDescription")->setPlainText(QStringLiteral("The copy"));
    Click("btnCopy");
    EXPECT_EQ(boxes.Shown.size(), 1u) << ShownTexts().join(u'|').toStdString();
    EXPECT_EQ(Page(), 13);
    EXPECT_EQ(flow->Mode(), TMode::modeEdit);
    EXPECT_FALSE(Button("btnCopy")->isVisible());
    // Back on the list, nothing highlighted: no rule shown.
    EXPECT_TRUE(Control<QLineEdit>("edtRuleNameLoad")->text().isEmpty());
    EXPECT_TRUE(Control<QPlainTextEdit>("memDescriptionLoad")->toPlainText().isEmpty());
    EXPECT_EQ(Column(TRuleColumn::colName), (QStringList{"Club Rule", "Club Rule Copy"}));

    const TQOR_Rule *copy = Master(QStringLiteral("Club Rule Copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetKey(), source);
    EXPECT_EQ(copy->GetType(), 3);
    EXPECT_EQ(copy->GetRuleDescription(), u"The copy");
    ASSERT_NE(copy->GetQualifyingScheme(), nullptr);
    EXPECT_EQ(copy->GetQualifyingScheme()->GetHeatCount(), 6u);
    EXPECT_EQ(copy->GetQualifyingScheme()->GetMaxDrivers(), 8);
    EXPECT_EQ(copy->GetFinalScheme()->GetMaxDrivers(), 12);
    EXPECT_EQ(copy->GetChampionshipScheme()->GetQualyAttendancePoints(), 5u);
    const uint32_t key = copy->GetKey();
    EXPECT_EQ(StoredInt(QStringLiteral("SELECT type FROM rules WHERE key = %1").arg(key)), 3);
    EXPECT_EQ(StoredInt(QStringLiteral("SELECT h_nrofqualy FROM h_scheme WHERE rules_id = %1").arg(key)), 6);
    EXPECT_EQ(StoredInt(QStringLiteral("SELECT f_nrofmaxdrin FROM f_scheme WHERE rules_id = %1").arg(key)), 12);
    EXPECT_EQ(StoredText(QStringLiteral("SELECT rulename FROM rules WHERE key = %1").arg(source)), u"Club Rule");
    EXPECT_EQ(StoredInt(QStringLiteral("SELECT h_nrofqualy FROM h_scheme WHERE rules_id = %1").arg(source)), 6);
}

// ---- Delete ---------------------------------------------------------------------

// A rule that a section uses is kept without a word; one that none uses is
// deleted with its five schemes.
TEST_F(RuleAdministrationTest, DeleteKeepsARuleThatASectionUses) {
    const uint32_t used = StoreRule(QStringLiteral("Used Rule"));
    const uint32_t free = StoreRule(QStringLiteral("Free Rule"));
    StoreSection(QStringLiteral("Touring"), used);
    Load();
    Open();
    StartIn(TMode::modeDelete);
    SelectRows({QStringLiteral("Used Rule")});
    EXPECT_FALSE(Button("btnNext")->isEnabled()) << "a used rule alone cannot go on";
    SelectRows({QStringLiteral("Free Rule")});
    EXPECT_TRUE(Button("btnNext")->isEnabled());

    // Both selected: the used one is kept silently.
    SelectRows({QStringLiteral("Used Rule"), QStringLiteral("Free Rule")});
    EXPECT_TRUE(Button("btnNext")->isEnabled()) << "two rows selected";
    Next();
    ASSERT_EQ(Page(), 16);
    boxes.Next = {mrOk};
    Click("btnDelete");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, Text(TextId(16541)));
    EXPECT_EQ(Page(), 13);
    EXPECT_EQ(Column(TRuleColumn::colName), (QStringList{"Used Rule"}));
    EXPECT_EQ(StoredCount(QStringLiteral("SELECT count(*) FROM rules WHERE key = %1").arg(used)), 1);
    EXPECT_EQ(StoredCount(QStringLiteral("SELECT count(*) FROM rules WHERE key = %1").arg(free)), 0);
    for (const char *table : {"e_scheme", "t_scheme", "h_scheme", "f_scheme", "ch_scheme"}) {
        const QString sql = QStringLiteral("SELECT count(*) FROM %1 WHERE rules_id = %2").arg(QString::fromLatin1(table));
        EXPECT_EQ(StoredCount(sql.arg(free)), 0) << table;
        EXPECT_EQ(StoredCount(sql.arg(used)), 1) << table;
    }
    EXPECT_EQ(masterData->Rules().Count(), 1);
}

// When the sections cannot be counted, no rule is deleted.
TEST_F(RuleAdministrationTest, DeleteKeepsEveryRuleWhenSectionsCannotBeCounted) {
    const uint32_t key = StoreRule(QStringLiteral("Free Rule"));
    Load();
    Open();
    StartIn(TMode::modeDelete);
    SelectRows({QStringLiteral("Free Rule")});
    Next();
    ASSERT_EQ(Page(), 16);
    Exec(QStringLiteral("ALTER TABLE sections RENAME TO sections_gone"));
    boxes.Next = {mrOk};
    Click("btnDelete");
    Exec(QStringLiteral("ALTER TABLE sections_gone RENAME TO sections"));
    EXPECT_EQ(StoredCount(QStringLiteral("SELECT count(*) FROM rules WHERE key = %1").arg(key)), 1);
    EXPECT_EQ(masterData->Rules().Count(), 1);
    EXPECT_EQ(Column(TRuleColumn::colLinkUp), (QStringList{"99999"}));
}

// With a filter active, deleting several selected rows deletes exactly the
// rules of those rows.
TEST_F(RuleAdministrationTest, DeleteUnderAFilterDeletesExactlyTheSelectedRows) {
    for (const char *name : {"Nitro A", "Nitro B", "Nitro C", "Electric A", "Electric B"})
        StoreRule(QString::fromLatin1(name));
    Load();
    Open();
    StartIn(TMode::modeDelete);
    Form().edtTools->setFocus();
    Form().edtTools->setText(QStringLiteral("nitro"));
    ASSERT_EQ(Column(TRuleColumn::colName), (QStringList{"Nitro A", "Nitro B", "Nitro C"}));
    SelectRows({QStringLiteral("Nitro C"), QStringLiteral("Nitro A")});
    Next();
    ASSERT_EQ(Page(), 16);
    boxes.Next = {mrOk};
    Click("btnDelete");
    QStringList left;
    for (int i = 0; i < masterData->Rules().Count(); ++i)
        left << masterData->Rules().Item(i)->GetRuleName();
    EXPECT_EQ(left, (QStringList{"Electric A", "Electric B", "Nitro B"}));
    EXPECT_EQ(StoredCount(QStringLiteral("SELECT count(*) FROM rules")), 3);
    EXPECT_EQ(StoredCount(QStringLiteral("SELECT count(*) FROM h_scheme")), 3);
}

// Next and Delete take the highlighted rules, never the current row: a
// Ctrl+click that takes a rule out leaves the current row on it, unmarked.
// Next needs a rule highlighted (in edit and copy mode exactly one), and
// Delete deletes the rules highlighted when Next left the list. Checked by
// key on the stored rows.
TEST_F(RuleAdministrationTest, ListActionsTakeTheHighlightedRules) {
    const uint32_t a = StoreRule(QStringLiteral("Rule A"));
    const uint32_t b = StoreRule(QStringLiteral("Rule B"));
    const uint32_t c = StoreRule(QStringLiteral("Rule C"));
    const uint32_t d = StoreRule(QStringLiteral("Rule D"));
    Load();
    Open();
    const auto stored = [&](uint32_t key) {
        return StoredCount(QStringLiteral("SELECT count(*) FROM rules WHERE key = %1").arg(key)) == 1;
    };
    const auto click = [&](const char *name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ClickRow(Grid(), RowOf(QString::fromLatin1(name)), TRuleColumn::colName, modifiers);
    };

    // Edit mode: the one rule Ctrl+clicked out leaves nothing to edit.
    StartIn(TMode::modeEdit);
    click("Rule B");
    ASSERT_TRUE(Button("btnNext")->isEnabled());
    click("Rule B", Qt::ControlModifier);
    ASSERT_EQ(Grid()->currentIndex().row(), RowOf(QStringLiteral("Rule B")));
    EXPECT_TRUE(SelectedRowsOf(Grid()).isEmpty());
    EXPECT_FALSE(Button("btnNext")->isEnabled());
    Back();

    // Delete mode: Ctrl+click in and out again; the first rule alone is
    // highlighted, the current row stays on the second.
    StartIn(TMode::modeDelete);
    click("Rule A");
    click("Rule B", Qt::ControlModifier);
    click("Rule B", Qt::ControlModifier);
    SettleInput();
    ASSERT_EQ(Grid()->currentIndex().row(), -1) << "no row is current while it is not highlighted";
    EXPECT_TRUE(Button("btnNext")->isEnabled());
    Next();
    ASSERT_EQ(Page(), 16);
    EXPECT_EQ(Control<QLineEdit>("edtRemoveRuleName")->text(), u"Rule A");
    boxes.Next = {mrOk};
    Click("btnDelete");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, Text(TextId(16540)));
    EXPECT_FALSE(stored(a)) << "the highlighted rule goes";
    EXPECT_TRUE(stored(b)) << "the current, unmarked row stays";
    // Back on the list with no rule highlighted, the deleted rule is shown
    // nowhere.
    ASSERT_EQ(Page(), 13);
    EXPECT_TRUE(SelectedRowsOf(Grid()).isEmpty());
    EXPECT_TRUE(Control<QLineEdit>("edtRuleNameLoad")->text().isEmpty());
    EXPECT_TRUE(Control<QPlainTextEdit>("memDescriptionLoad")->toPlainText().isEmpty());

    // The only highlighted rule Ctrl+clicked out: Next goes off.
    click("Rule B");
    EXPECT_TRUE(Button("btnNext")->isEnabled());
    click("Rule B", Qt::ControlModifier);
    EXPECT_TRUE(SelectedRowsOf(Grid()).isEmpty());
    EXPECT_FALSE(Button("btnNext")->isEnabled());

    // A Shift range: exactly its rules go.
    click("Rule C");
    click("Rule D", Qt::ShiftModifier);
    EXPECT_TRUE(Button("btnNext")->isEnabled());
    Next();
    ASSERT_EQ(Page(), 16);
    boxes.Next = {mrOk};
    Click("btnDelete");
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[1].Text, Text(TextId(16541)));
    EXPECT_TRUE(stored(b));
    EXPECT_FALSE(stored(c));
    EXPECT_FALSE(stored(d));
}

// A delete the database refuses deletes nothing and says so.
TEST_F(RuleAdministrationTest, FailedDeleteDeletesNothing) {
    StoreRule(QStringLiteral("Rule A"));
    StoreRule(QStringLiteral("Rule B"));
    Load();
    Open();
    StartIn(TMode::modeDelete);
    SelectRows({QStringLiteral("Rule A"), QStringLiteral("Rule B")});
    Next();
    FailWrites("ch_scheme", "DELETE");
    boxes.Next = {mrOk};
    Click("btnDelete");
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_TRUE(boxes.Shown[1].Text.contains(u"database or disk is full"));
    EXPECT_EQ(masterData->Rules().Count(), 2);
    EXPECT_EQ(StoredCount(QStringLiteral("SELECT count(*) FROM rules")), 2);
    EXPECT_EQ(StoredCount(QStringLiteral("SELECT count(*) FROM e_scheme")), 2);
    EXPECT_EQ(Column(TRuleColumn::colName), (QStringList{"Rule A", "Rule B"}));
}

// ---- Opening at a rule ----------------------------------------------------------

// ShowRule opens the editor on page 14 at the rule of the key; an unknown
// key leaves the dialog on page 0.
TEST_F(RuleAdministrationTest, ShowRuleOpensTheEditorAtTheRule) {
    StoreRule(QStringLiteral("Base Rule"));
    const uint32_t key = StoreRule(QStringLiteral("Top Rule"), 2, QStringLiteral("Top and Plus"));
    Load();
    Open();
    flow->ShowRule(key);
    EXPECT_EQ(Page(), 14);
    EXPECT_EQ(Shown(), 14);
    EXPECT_EQ(flow->Mode(), TMode::modeEdit);
    EXPECT_EQ(Control<QLineEdit>("edtEditRuleName")->text(), u"Top Rule");
    EXPECT_EQ(Control<QPlainTextEdit>("memEditDescription")->toPlainText(), u"Top and Plus");
    EXPECT_TRUE(Control<QRadioButton>("rbTopPlusRule")->isChecked());
    EXPECT_TRUE(Button("btnCancel")->isVisible());
    EXPECT_TRUE(boxes.Shown.empty());

    flow->ShowRule(key + 100);
    EXPECT_EQ(Page(), 0);
    EXPECT_EQ(Shown(), 0);
    EXPECT_TRUE(boxes.Shown.empty());
}

} // namespace
