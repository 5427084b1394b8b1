// The section administration, driven headless by its controls' names on a
// real SQLite program folder, its questions and warnings answered by the
// buttons of the message boxes and its rule chooser by its own controls.

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "FailingWrites.h"
#include "GridClicks.h"
#include "HangGuard.h"
#include "KeyPresses.h"
#include "SmallDisk.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "gui/admin/Choosers.h"
#include "gui/admin/SectionAdministration.h"
#include "model/MasterData.h"
#include "platform/EventBus.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace {

using TSectionListColumn = TFlow_SectionAdministration::TColumn;
using TState = TFlow_AdminDialog::TState;
using TMessage = std::tuple<int32_t, int, int32_t>;

// Keeps every message of the bus.
class TSectionBusRecorder : public ICore_BusListener {
public:
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override {
        Heard.emplace_back(senderId, int(kind), object);
    }
    std::vector<TMessage> Heard;
};

struct TSectionSeed {
    const char *Name;
    const char *Code;
    const char *Rule;  // none: no rule
};

class SectionAdministrationTest : public TEnglishFormsFixture {
protected:
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_MasterData> masterData;
    TCore_EventHandle bus;
    TSectionBusRecorder recorder;
    std::unique_ptr<TFlow_SectionAdministration> flow;
    TMessageBoxAnswers boxes;
    int eventSorts = 0;

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        env.TableLineColors = [] { return TTableLineColors{QColor(0xFF, 0xFF, 0xFF), QColor(0xD9, 0xE9, 0xFF)}; };
        env.EventBus = &bus;
        env.Race.SortSections = [this] { ++eventSorts; };
        bus.Register(&recorder);
        OpenDatabase();
    }

    void TearDown() override {
        flow.reset();
        bus.Unregister(&recorder);
        masterData.reset();
        engine.reset();
    }

    void OpenDatabase() {
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        masterData = std::make_unique<TCore_MasterData>(*engine);
        env.Engine = engine.get();
        env.MasterData = masterData.get();
    }

    // ---- Stored data
    uint32_t StoreRule(const QString &name, uint16_t type = 1) {
        TQOR_Rule rule(*engine);
        rule.SetRuleName(name);
        rule.SetType(type);
        return rule.Insert();
    }
    uint32_t StoreSection(const QString &name, const QString &code, uint32_t ruleKey, uint32_t voiceKey = 0) {
        TQOR_Section section(*engine);
        section.SetName(name);
        section.SetCode(code);
        section.SetRuleId(ruleKey);
        section.SetType(3);
        section.SetScale(4);
        section.SetVoiceKey(voiceKey);
        return section.Insert();
    }
    uint32_t StorePerson(const QString &last, bool visible = true) {
        TQOR_User person(*engine);
        person.SetLastName(last);
        person.SetFirstName(QStringLiteral("Driver"));
        person.SetVisible(visible);
        return person.Insert();
    }
    uint32_t StoreRegistration(uint32_t person, uint32_t section) {
        TQOR_UserAdds registration(*engine);
        registration.SetUserId(person);
        registration.SetSectionId(section);
        return registration.Insert();
    }
    // The master data read again from the database, as a reload does.
    void Load() {
        masterData->Clear();
        masterData->LoadAll();
    }
    // The rules "Standard Rule" and "Combination Rule" and the sections.
    void Seed(std::initializer_list<TSectionSeed> sections) {
        const uint32_t standard = StoreRule(QStringLiteral("Standard Rule"), 1);
        const uint32_t combination = StoreRule(QStringLiteral("Combination Rule"), 3);
        for (const TSectionSeed &seed : sections) {
            const QString rule = seed.Rule ? QString::fromUtf8(seed.Rule) : QString();
            StoreSection(QString::fromUtf8(seed.Name), QString::fromUtf8(seed.Code),
                         rule == u"Standard" ? standard : rule == u"Combination" ? combination : 0);
        }
        Load();
    }
    void SeedFour() {
        Seed({{"Elektro 1:10", "E10", "Standard"},
              {"Nitro 1:8", "N8", "Combination"},
              {"Touring", "", nullptr},
              {"Offroad", "OR", "Standard"}});
    }

    int64_t StoredCount(const QString &sql) const {
        TQueryGuard query(*engine);
        query->SetSQL(sql);
        query->Open();
        return query->FieldInt(0);
    }
    int64_t StoredRegistrations(uint32_t sectionKey) const {
        return StoredCount(QStringLiteral("SELECT count(*) FROM user_adds WHERE section_id = %1").arg(sectionKey));
    }
    // The stored section of that key, read anew.
    std::unique_ptr<TQOR_Section> Stored(uint32_t key) const {
        auto section = std::make_unique<TQOR_Section>(*engine);
        if (!section->LoadFirst(QStringLiteral("key = ?1"), {key}))
            return nullptr;
        return section;
    }
    TQOR_Section *Master(const QString &name) const {
        return masterData->Sections().FindFirst([&](const TQOR_Section &s) { return s.GetName() == name; });
    }
    // The registrations the persons in memory hold for the section.
    int HeldRegistrations(uint32_t sectionKey) const {
        int count = 0;
        const TQOR_UserList &persons = masterData->Users();
        for (int i = 0; i < persons.Count(); ++i) {
            for (int j = 0; j < persons.Item(i)->GetPilotCount(); ++j)
                count += persons.Item(i)->GetPilot(j)->GetSectionId() == sectionKey ? 1 : 0;
        }
        return count;
    }

    // ---- The dialog
    TFlow_SectionAdministration &Open() {
        flow = std::make_unique<TFlow_SectionAdministration>(env);
        flow->Show();
        return *flow;
    }
    TGUI_SectionAdministrationDlg &Form() const { return *flow->Form(); }
    QTableView *Grid() const { return Form().Grid(); }
    template <class T = QWidget>
    T *Control(const QByteArray &name) const { return ControlOf<T>(Form(), name); }
    QPushButton *Button(const char *name) const { return Control<QPushButton>(name); }

    QStringList Shown(int column) const { return ColumnTexts(Grid(), column); }
    int RowOf(const QString &name) const { return Shown(TSectionListColumn::colName).indexOf(name); }
    QVariant Cell(const QString &name, int column, int role = Qt::DisplayRole) const {
        return Grid()->model()->data(Grid()->model()->index(RowOf(name), column), role);
    }
    void SelectRows(std::initializer_list<QString> names) {
        QItemSelectionModel *selection = Grid()->selectionModel();
        bool first = true;
        for (const QString &name : names) {
            const QModelIndex index = Grid()->model()->index(RowOf(name), TSectionListColumn::colName);
            const auto flags = (first ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                               QItemSelectionModel::Rows;
            if (first)
                selection->setCurrentIndex(index, flags);
            else
                selection->select(index, flags);
            first = false;
        }
    }
    // The section on the detail page, as a double click opens it.
    void OpenDetails(const QString &name) {
        SelectRows({name});
        emit Grid()->doubleClicked(Grid()->model()->index(RowOf(name), TSectionListColumn::colName));
        ASSERT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::DetailPage);
    }

    struct TButtons {
        bool Add, Save, Cancel, Remove, ListTab;
        bool operator==(const TButtons &) const = default;
    };
    TButtons Buttons() const {
        return {Button("btnAdd")->isEnabled(), Button("btnSave")->isEnabled(), Button("btnCancel")->isEnabled(),
                Button("btnRemove")->isEnabled(), Form().cxPageControl->isTabEnabled(0)};
    }

    void Type(const char *editor, const QString &text) { Control<QLineEdit>(editor)->setText(text); }
    // Types the text key by key as a user does: the editor's validator sees
    // every key.
    void TypeKeys(QLineEdit *editor, const QString &text) {
        editor->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(editor, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(editor, &release);
        }
    }
    // Picks the item of the combo with the arrow keys, as the user does.
    void ChooseItemByKeys(const char *name, int item) {
        auto *combo = Control<QComboBox>(name);
        combo->setFocus();
        for (int step = 0; step < 20 && combo->currentIndex() != item; ++step)
            PressKey(combo, combo->currentIndex() < item ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(combo->currentIndex(), item) << name;
    }
    // Fills in a whole valid section.
    void FillIn(const QString &code, const QString &name) {
        Type("edtCode", code);
        Type("edtName", name);
        Control<QComboBox>("cbType")->setCurrentIndex(3);
        Control<QComboBox>("cbScale")->setCurrentIndex(4);
    }

    // Runs the rule chooser from edtRule's button and confirms the rule of
    // that name; one still open after HangGuardMs is cancelled. during(form)
    // runs while the chooser waits, before the choice.
    void ChooseRule(const QString &name, const std::function<void()> &during = {}) {
        bool acted = false;
        QTimer::singleShot(0, [&] {
            auto *chooser = qobject_cast<TGUI_ChooserDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr) << "no rule chooser open";
            EXPECT_FALSE(Form().isEnabled()) << "the form waits for the chooser";
            if (during)
                during();
            chooser->edtTools->setFocus();
            chooser->edtTools->setText(name);
            EXPECT_TRUE(chooser->btnOk->isEnabled());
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
        Form().actChooseRule->trigger();
        EXPECT_TRUE(acted) << "the rule chooser never waited";
        EXPECT_TRUE(Form().isEnabled());
    }

    std::vector<TMessage> SectionMessages() const {
        std::vector<TMessage> messages;
        for (const TMessage &message : recorder.Heard) {
            if (std::get<0>(message) == DialogIds::SectionAdministration)
                messages.push_back(message);
        }
        return messages;
    }

    // Writes of that kind to the table fail as on a full disk, while the
    // condition holds; AllowWrites lets them succeed again.
    void FailWrites(const char *table, const char *operation, const char *when = "1") {
        FailingWrites::Fail(*engine, table, operation, when);
    }
    void AllowWrites(const char *table, const char *operation) { FailingWrites::Allow(*engine, table, operation); }

    static QColor Background(const QWidget *editor) { return editor->palette().color(QPalette::Base); }
    // The colour the grid paints in the middle of the cell.
    QColor Painted(const QString &name, int column) const {
        const QRect cell = Grid()->visualRect(Grid()->model()->index(RowOf(name), column));
        const QImage image = Grid()->viewport()->grab().toImage();
        return image.pixelColor(cell.center());
    }
};

// ---- Opening ----------------------------------------------------------------

// The list: every section by name, with its rule, the rule's kind, the EFRA
// flag and its number of registrations (also those of hidden persons, which
// the table holds); the two hidden columns come first, then the key.
TEST_F(SectionAdministrationTest, OpensOnTheListWithRulesAndRegistrationCounts) {
    SeedFour();
    const uint32_t nitro = Master(QStringLiteral("Nitro 1:8"))->GetKey();
    for (int i = 0; i < 3; ++i)
        StoreRegistration(StorePerson(QStringLiteral("Person %1").arg(i)), nitro);
    StoreRegistration(StorePerson(QStringLiteral("Hidden"), false), nitro);
    Master(QStringLiteral("Offroad"))->SetIsEFRASection(true);
    Open();

    EXPECT_EQ(Form().windowTitle(), u"Section Administration");
    EXPECT_EQ(Button("btnAdd")->text(), u"New");
    EXPECT_EQ(Shown(TSectionListColumn::colName), (QStringList{"Elektro 1:10", "Nitro 1:8", "Offroad", "Touring"}));
    EXPECT_EQ(Shown(TSectionListColumn::colCode), (QStringList{"E10", "N8", "OR", ""}));
    EXPECT_EQ(Shown(TSectionListColumn::colRule), (QStringList{"Standard Rule", "Combination Rule", "Standard Rule", ""}));
    EXPECT_EQ(Shown(TSectionListColumn::colType), (QStringList{"Standard", "Combination", "Standard", ""}));
    EXPECT_EQ(Shown(TSectionListColumn::colEFRA), (QStringList{"No", "No", "Yes", "No"}));
    EXPECT_EQ(Shown(TSectionListColumn::colLinkUp), (QStringList{"0", "4", "0", "0"}));
    EXPECT_EQ(Shown(TSectionListColumn::colProfilePractice), (QStringList{"", "", "", ""}));
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, true}));

    QHeaderView *header = Grid()->horizontalHeader();
    EXPECT_TRUE(Grid()->isColumnHidden(TSectionListColumn::colLocked));
    EXPECT_TRUE(Grid()->isColumnHidden(TSectionListColumn::colFlag));
    EXPECT_EQ(header->visualIndex(TSectionListColumn::colLocked), 0);
    EXPECT_EQ(header->visualIndex(TSectionListColumn::colFlag), 1);
    EXPECT_EQ(header->visualIndex(TSectionListColumn::colID), 2);
    EXPECT_EQ(header->model()->headerData(TSectionListColumn::colLinkUp, Qt::Horizontal).toString(), u"Registrations");

    // The info mark beside the code tells what a code may hold.
    OpenDetails(QStringLiteral("Offroad"));
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), Form().iCodelInfo->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Form().iCodelInfo, &move);
    EXPECT_TRUE(Form().Balloon()->IsVisible());
    EXPECT_EQ(Form().Balloon()->Title(), u"Information");
    EXPECT_TRUE(Form().Balloon()->Text().contains(u"1 to 20 characters"));
}

// Sections in use are green unless selected; an empty code or rule is red,
// in a selected row too, and wins over the green.
TEST_F(SectionAdministrationTest, RowColoursMarkSectionsInUseAndMissingValues) {
    SeedFour();
    Master(QStringLiteral("Nitro 1:8"))->SetInUse(true);
    Master(QStringLiteral("Touring"))->SetInUse(true);
    Open();
    const QColor green(0x00, 0xFF, 0x00), red(0xFF, 0x59, 0x59), line1(0xFFFFFF);
    EXPECT_EQ(Shown(TSectionListColumn::colLocked), (QStringList{"0", "1", "0", "1"}));
    EXPECT_EQ(Cell(QStringLiteral("Elektro 1:10"), TSectionListColumn::colName, Qt::BackgroundRole).value<QColor>(), line1);
    EXPECT_EQ(Cell(QStringLiteral("Nitro 1:8"), TSectionListColumn::colName, Qt::BackgroundRole).value<QColor>(), green);
    EXPECT_EQ(Cell(QStringLiteral("Offroad"), TSectionListColumn::colName, Qt::BackgroundRole).value<QColor>(), line1);
    EXPECT_EQ(Cell(QStringLiteral("Offroad"), TSectionListColumn::colCode, Qt::BackgroundRole).value<QColor>(), line1);
    EXPECT_EQ(Cell(QStringLiteral("Touring"), TSectionListColumn::colCode, Qt::BackgroundRole).value<QColor>(), red);
    EXPECT_EQ(Cell(QStringLiteral("Touring"), TSectionListColumn::colRule, Qt::BackgroundRole).value<QColor>(), red);
    EXPECT_EQ(Cell(QStringLiteral("Touring"), TSectionListColumn::colName, Qt::BackgroundRole).value<QColor>(), green);
    EXPECT_EQ(Cell(QStringLiteral("Offroad"), TSectionListColumn::colName, Qt::BackgroundRole).value<QColor>(), line1);
    EXPECT_EQ(Cell(QStringLiteral("Touring"), TSectionListColumn::colType, Qt::BackgroundRole).value<QColor>(), green);

    // As painted: the selection hides the green, never the red.
    SelectRows({QStringLiteral("Touring"), QStringLiteral("Nitro 1:8")});
    EXPECT_EQ(Painted(QStringLiteral("Touring"), TSectionListColumn::colCode), red);
    EXPECT_EQ(Painted(QStringLiteral("Touring"), TSectionListColumn::colRule), red);
    EXPECT_NE(Painted(QStringLiteral("Touring"), TSectionListColumn::colName), green);
    EXPECT_NE(Painted(QStringLiteral("Nitro 1:8"), TSectionListColumn::colName), green);
    Grid()->selectionModel()->clearSelection();
    Grid()->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    EXPECT_EQ(Painted(QStringLiteral("Nitro 1:8"), TSectionListColumn::colName), green);
    EXPECT_EQ(Painted(QStringLiteral("Touring"), TSectionListColumn::colCode), red);
}

// ---- The code editor --------------------------------------------------------

// Typed key by key, the code editor takes letters, digits, blanks and the
// marks - + _ : . / up to 20 characters, and nothing else.
TEST_F(SectionAdministrationTest, CodeEditorTakesOnlyItsCharactersUpTo20) {
    SeedFour();
    Open();
    Button("btnAdd")->click();
    QLineEdit *code = Control<QLineEdit>("edtCode");
    const struct {
        QString typed;
        QString kept;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOPQRST"},  // 21 characters: the 21st is refused
        {"1:8 GP-Nitro+_./", "1:8 GP-Nitro+_./"},
        {"Ü1ä0é", "10"},
        {"a;b,c*d\"e'f", "abcdef"},
        {"Élan#%", "lan"},
    };
    for (const auto &c : cases) {
        code->clear();
        TypeKeys(code, c.typed);
        EXPECT_EQ(code->text(), c.kept) << c.typed.toStdString();
    }
    EXPECT_EQ(flow->State(), TState::New);
}

// ---- Validation -------------------------------------------------------------

// Save checks every required field at once: each missing one turns red and
// one warning says so; nothing is stored. Blanks alone are no code and no
// name. Once all are given, the red is gone.
TEST_F(SectionAdministrationTest, SaveMarksEveryMissingFieldRed) {
    SeedFour();
    Open();
    const QColor red(0xFF, 0x59, 0x59), yellow(0xFF, 0xFF, 0xCC);
    struct Case {
        const char *label;
        QString code;
        QString name;
        int type;
        int scale;
        bool rule;
        std::vector<const char *> red;
    } cases[] = {
        {"nothing", "", "", 0, 0, false, {"edtCode", "cbType", "cbScale", "edtName", "edtRule"}},
        {"blanks", "   ", "  ", 2, 3, true, {"edtCode", "edtName"}},
        {"no rule", "X1", "Xray", 2, 3, false, {"edtRule"}},
        {"no type", "X1", "Xray", 0, 3, true, {"cbType"}},
        {"no scale", "X1", "Xray", 1, 0, true, {"cbScale"}},
    };
    const char *all[] = {"edtCode", "cbType", "cbScale", "edtName", "edtRule"};
    for (const Case &c : cases) {
        Button("btnAdd")->click();
        Type("edtCode", c.code);
        Type("edtName", c.name);
        Control<QComboBox>("cbType")->setCurrentIndex(c.type);
        Control<QComboBox>("cbScale")->setCurrentIndex(c.scale);
        if (c.rule)
            ChooseRule(QStringLiteral("Combination Rule"));
        Form().cxPageControl1->setCurrentIndex(TGUI_SectionAdministrationDlg::AgeGroupPage);
        boxes.Shown.clear();
        Button("btnSave")->click();

        ASSERT_EQ(boxes.Shown.size(), 1u) << c.label;
        EXPECT_EQ(boxes.Shown[0].Caption, u"Warning") << c.label;
        EXPECT_EQ(boxes.Shown[0].Text, u"Please fill in the fields marked red.") << c.label;
        EXPECT_EQ(boxes.Shown[0].Buttons, 1) << c.label;
        for (const char *name : all) {
            const bool missing = std::find_if(c.red.begin(), c.red.end(), [&](const char *r) {
                                     return QByteArray(r) == name;
                                 }) != c.red.end();
            EXPECT_EQ(Background(Control(name)), missing ? red : yellow) << c.label << " " << name;
        }
        EXPECT_EQ(Form().cxPageControl1->currentIndex(), TGUI_SectionAdministrationDlg::SectionDataPage) << c.label;
        EXPECT_EQ(flow->State(), TState::New) << c.label;
        EXPECT_EQ(masterData->Sections().Count(), 4) << c.label;
        EXPECT_EQ(StoredCount(QStringLiteral("SELECT count(*) FROM sections")), 4) << c.label;
        Button("btnCancel")->click();
    }

    // Everything given: the section is stored and nothing is red.
    Button("btnAdd")->click();
    Button("btnSave")->click();
    FillIn(QStringLiteral("X1"), QStringLiteral("Xray"));
    ChooseRule(QStringLiteral("Standard Rule"));
    boxes.Shown.clear();
    Button("btnSave")->click();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(flow->State(), TState::Browse);
    for (const char *name : all)
        EXPECT_EQ(Background(Control(name)), yellow) << name;
    EXPECT_NE(Master(QStringLiteral("Xray")), nullptr);
}

// A field marked red by Save loses the mark as soon as the user fills it,
// before the next Save; the fields still missing stay red, and emptying a
// field again does not mark it before Save does.
TEST_F(SectionAdministrationTest, FilledFieldsLoseTheirRedMarkAtOnce) {
    SeedFour();
    Open();
    const QColor red(0xFF, 0x59, 0x59), yellow(0xFF, 0xFF, 0xCC);
    const char *all[] = {"edtCode", "cbType", "cbScale", "edtName", "edtRule"};
    Button("btnAdd")->click();
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    for (const char *name : all)
        ASSERT_EQ(Background(Control(name)), red) << name;

    // Each step fills one more field, as the user does it.
    const struct {
        const char *filled;
        std::function<void()> fill;
    } steps[] = {
        {"cbType", [this] { ChooseItemByKeys("cbType", 3); }},
        {"cbScale", [this] { ChooseItemByKeys("cbScale", 4); }},
        {"edtCode", [this] { TypeKeys(Control<QLineEdit>("edtCode"), QStringLiteral("X1")); }},
        {"edtName", [this] { TypeKeys(Control<QLineEdit>("edtName"), QStringLiteral("Xray")); }},
        {"edtRule", [this] { ChooseRule(QStringLiteral("Standard Rule")); }},
    };
    std::set<QByteArray> filled;
    for (const auto &step : steps) {
        step.fill();
        filled.insert(step.filled);
        for (const char *name : all)
            EXPECT_EQ(Background(Control(name)), filled.count(name) ? yellow : red)
                << "after " << step.filled << ": " << name;
    }
    // Blanks alone are still no code, and a field emptied again waits for
    // Save to be marked.
    Type("edtCode", QStringLiteral("  "));
    ChooseItemByKeys("cbType", 0);
    EXPECT_EQ(Background(Control("edtCode")), yellow);
    EXPECT_EQ(Background(Control("cbType")), yellow);
    boxes.Shown.clear();
    Button("btnSave")->click();
    EXPECT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(Background(Control("edtCode")), red);
    EXPECT_EQ(Background(Control("cbType")), red);
    EXPECT_EQ(Background(Control("cbScale")), yellow);
    Type("edtCode", QStringLiteral(" X1 "));
    ChooseItemByKeys("cbType", 2);
    for (const char *name : all)
        EXPECT_EQ(Background(Control(name)), yellow) << name;
    EXPECT_EQ(flow->State(), TState::New);
    EXPECT_EQ(StoredCount(QStringLiteral("SELECT count(*) FROM sections")), 4);
}

// The code is stored without blanks at its ends and must be free: a new
// section may not take a code another has, an existing one may keep its
// own; a clash turns the code red and stores nothing.
TEST_F(SectionAdministrationTest, CodeIsStoredTrimmedAndMustBeFree) {
    SeedFour();
    Open();
    struct Case {
        const char *label;
        const char *edited;  // none: a new section
        QString code;
        bool clash;
        QString stored;
    } cases[] = {
        {"new, blanks at both ends", nullptr, "  GT 1:10  ", false, "GT 1:10"},
        {"new, an existing code with blanks", nullptr, " E10 ", true, ""},
        {"new, an existing code", nullptr, "OR", true, ""},
        {"existing, its own code", "Offroad", " OR ", false, "OR"},
        {"existing, another's code", "Offroad", "N8  ", true, ""},
    };
    for (const Case &c : cases) {
        boxes.Shown.clear();
        if (c.edited) {
            Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
            OpenDetails(QString::fromUtf8(c.edited));
            Type("edtCode", c.code);
        } else {
            Button("btnAdd")->click();
            FillIn(c.code, QStringLiteral("Section %1").arg(QString::fromUtf8(c.label)));
            ChooseRule(QStringLiteral("Standard Rule"));
        }
        Button("btnSave")->click();
        if (c.clash) {
            ASSERT_EQ(boxes.Shown.size(), 1u) << c.label;
            EXPECT_EQ(boxes.Shown[0].Caption, u"Warning") << c.label;
            EXPECT_TRUE(boxes.Shown[0].Text.contains(u"already has this code")) << c.label;
            EXPECT_EQ(Background(Control("edtCode")), QColor(0xFF, 0x59, 0x59)) << c.label;
            EXPECT_NE(flow->State(), TState::Browse) << c.label;
            Button("btnCancel")->click();
        } else {
            EXPECT_TRUE(boxes.Shown.empty()) << c.label;
            ASSERT_NE(flow->Current(), nullptr) << c.label;
            EXPECT_EQ(flow->Current()->GetCode(), c.stored) << c.label;
            EXPECT_EQ(Stored(flow->Current()->GetKey())->GetCode(), c.stored) << c.label;
        }
    }
    EXPECT_EQ(StoredCount(QStringLiteral("SELECT count(*) FROM sections")), 5);
}

// ---- Save -------------------------------------------------------------------

// Changing only the rule of a section stores the rule, binds it in memory,
// puts the lists in order again and announces (14, 3, key). What this dialog
// does not edit stays as stored: the voice file and the voice profiles, and
// a scale its list does not offer.
TEST_F(SectionAdministrationTest, ChangedRuleIsStoredAndAnnounced) {
    const uint32_t standard = StoreRule(QStringLiteral("Standard Rule"), 1);
    const uint32_t combination = StoreRule(QStringLiteral("Combination Rule"), 3);
    const uint32_t key = StoreSection(QStringLiteral("Elektro"), QStringLiteral("E"), standard, 7);
    {
        auto stored = Stored(key);
        stored->SetVoiceProfile(TGroupType::gtQualy, 3);
        stored->SetScale(12);  // a scale the list does not have
        stored->Update();
    }
    Load();
    Open();
    OpenDetails(QStringLiteral("Elektro"));
    EXPECT_EQ(Control<QLineEdit>("edtRule")->text(), u"Standard Rule");
    EXPECT_EQ(Control<QLineEdit>("edtQualyProfile")->text(), u"3");
    EXPECT_TRUE(Form().actProfileExtra[2]->isVisible()) << "profile 3 is above 1";
    EXPECT_FALSE(Form().actProfileExtra[1]->isVisible());
    EXPECT_TRUE(Control<QLineEdit>("edtVoiceFile")->text().isEmpty());
    recorder.Heard.clear();

    ChooseRule(QStringLiteral("Combination Rule"));
    EXPECT_EQ(Control<QLineEdit>("edtRule")->text(), u"Combination Rule");
    EXPECT_EQ(flow->State(), TState::Modified) << "a chosen rule is a change";
    EXPECT_EQ(Master(QStringLiteral("Elektro"))->GetRuleId(), standard) << "nothing before Save";
    Button("btnSave")->click();

    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(flow->State(), TState::Browse);
    TQOR_Section *section = Master(QStringLiteral("Elektro"));
    EXPECT_EQ(section->GetRuleId(), combination);
    EXPECT_EQ(section->GetRule(), masterData->Rules().FindByKey(combination));
    auto stored = Stored(key);
    EXPECT_EQ(stored->GetRuleId(), combination);
    EXPECT_EQ(stored->GetVoiceKey(), 7u) << "the voice file stays";
    EXPECT_EQ(stored->GetVoiceProfile(TGroupType::gtQualy), 3u);
    EXPECT_EQ(stored->GetVoiceProfile(TGroupType::gtFinal), 1u);
    EXPECT_EQ(stored->GetType(), 3);
    EXPECT_EQ(stored->GetScale(), 12) << "kept as it was";
    EXPECT_EQ(SectionMessages(), (std::vector<TMessage>{{DialogIds::SectionAdministration, 3, int32_t(key)}}));
    EXPECT_EQ(eventSorts, 1);
    EXPECT_EQ(Shown(TSectionListColumn::colRule), QStringList{"Combination Rule"});
}

// A new section is stored with every field of its pages, joins the master
// list at its place by name and is announced with its new key.
TEST_F(SectionAdministrationTest, NewSectionIsStoredWithEveryPage) {
    SeedFour();
    Open();
    Button("btnAdd")->click();
    EXPECT_EQ(flow->State(), TState::New);
    EXPECT_EQ(Buttons(), (TButtons{false, true, true, false, false}));
    EXPECT_EQ(Control<QSpinBox>("sedtJunior")->value(), 14);
    EXPECT_EQ(Control<QSpinBox>("sedtYouth")->value(), 18);
    EXPECT_EQ(Control<QSpinBox>("sedtSenior")->value(), 40);
    EXPECT_EQ(Control<QLineEdit>("edtFinalProfile")->text(), u"1");
    EXPECT_EQ(Form().focusWidget(), Control<QLineEdit>("edtCode"));

    FillIn(QStringLiteral("  GT8 "), QStringLiteral("GT 1:8"));
    ChooseRule(QStringLiteral("Standard Rule"));
    Control<QCheckBox>("cbEFRASection")->setChecked(true);
    Control<QCheckBox>("cbLicenceRequired")->setChecked(true);
    Control<QSpinBox>("sedtJunior")->setValue(13);
    Control<QSpinBox>("sedtSenior")->setValue(45);
    Control<QCheckBox>("cbBirthdayMandatory")->setChecked(true);
    recorder.Heard.clear();
    Button("btnSave")->click();

    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, true}));
    TQOR_Section *section = Master(QStringLiteral("GT 1:8"));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(flow->Current(), section);
    EXPECT_EQ(section->GetList(), &masterData->Sections());
    EXPECT_NE(section->GetRule(), nullptr);
    auto stored = Stored(section->GetKey());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetCode(), u"GT8");
    EXPECT_EQ(stored->GetType(), 3);
    EXPECT_EQ(stored->GetScale(), 4);
    EXPECT_TRUE(stored->GetIsEFRASection());
    EXPECT_TRUE(stored->GetLicRequired());
    EXPECT_EQ(stored->GetJuniorAge(), 13);
    EXPECT_EQ(stored->GetYouthAge(), 18);
    EXPECT_EQ(stored->GetSeniorAge(), 45);
    EXPECT_TRUE(stored->GetZovovBdRequired());
    EXPECT_FALSE(stored->GetZovovTxRequired());
    EXPECT_EQ(stored->GetVoiceKey(), 0u);
    EXPECT_EQ(StoredCount(QStringLiteral("SELECT sortindex FROM sections WHERE key = %1").arg(section->GetKey())), 10);
    EXPECT_EQ(SectionMessages(),
              (std::vector<TMessage>{{DialogIds::SectionAdministration, 3, int32_t(section->GetKey())}}));
    EXPECT_EQ(Shown(TSectionListColumn::colName), (QStringList{"Elektro 1:10", "GT 1:8", "Nitro 1:8", "Offroad", "Touring"}));
}

// ---- Delete -----------------------------------------------------------------

// Deleting a section deletes its registrations first (a trigger refuses the
// section row while one is left): the rows of the twelve persons in memory
// (one of them registered twice), the row of a hidden person, and the
// registrations the persons hold; the others' registrations stay. The
// deletion is announced.
TEST_F(SectionAdministrationTest, DeleteRemovesTheRegistrationsFirst) {
    SeedFour();
    const uint32_t nitro = Master(QStringLiteral("Nitro 1:8"))->GetKey();
    const uint32_t offroad = Master(QStringLiteral("Offroad"))->GetKey();
    for (int i = 0; i < 12; ++i) {
        const uint32_t person = StorePerson(QStringLiteral("Driver %1").arg(i, 2, 10, QLatin1Char('0')));
        StoreRegistration(person, nitro);
        if (i % 3 == 0)
            StoreRegistration(person, offroad);
        if (i == 5)
            StoreRegistration(person, nitro);  // twice in one section
    }
    StoreRegistration(StorePerson(QStringLiteral("Hidden"), false), nitro);
    Load();
    engine->GetDatabase().Exec(QStringLiteral(
        "CREATE TRIGGER registrations_first BEFORE DELETE ON sections "
        "WHEN (SELECT count(*) FROM user_adds WHERE section_id = old.key) > 0 "
        "BEGIN SELECT RAISE(ABORT, 'registrations left'); END;"));
    ASSERT_EQ(HeldRegistrations(nitro), 13);
    Open();
    EXPECT_EQ(Cell(QStringLiteral("Nitro 1:8"), TSectionListColumn::colLinkUp).toString(), u"14");

    SelectRows({QStringLiteral("Nitro 1:8")});
    EXPECT_TRUE(Button("btnRemove")->isEnabled());
    recorder.Heard.clear();
    boxes.Next = {mrOk};
    Button("btnRemove")->click();

    ASSERT_EQ(boxes.Shown.size(), 1u) << "the question only";
    EXPECT_EQ(boxes.Shown[0].Text, u"Do you really want to delete the selected record?");
    EXPECT_EQ(Master(QStringLiteral("Nitro 1:8")), nullptr);
    EXPECT_EQ(Stored(nitro), nullptr);
    EXPECT_EQ(StoredRegistrations(nitro), 0);
    EXPECT_EQ(HeldRegistrations(nitro), 0);
    EXPECT_EQ(StoredRegistrations(offroad), 4);
    EXPECT_EQ(HeldRegistrations(offroad), 4);
    EXPECT_EQ(masterData->Users().Count(), 12);
    EXPECT_EQ(SectionMessages(), (std::vector<TMessage>{{DialogIds::SectionAdministration, 3, int32_t(nitro)}}));
    EXPECT_EQ(Shown(TSectionListColumn::colName), (QStringList{"Elektro 1:10", "Offroad", "Touring"}));
    EXPECT_EQ(flow->Current(), nullptr);
    EXPECT_FALSE(Button("btnRemove")->isEnabled());
}

// A section that takes part in the loaded event is never deleted: Remove
// stays off while it has the focus, and among several selected ones it is
// skipped without a word.
TEST_F(SectionAdministrationTest, SectionInUseIsSkipped) {
    SeedFour();
    const uint32_t nitro = Master(QStringLiteral("Nitro 1:8"))->GetKey();
    StoreRegistration(StorePerson(QStringLiteral("Racer")), nitro);
    Load();
    Master(QStringLiteral("Nitro 1:8"))->SetInUse(true);
    Open();
    SelectRows({QStringLiteral("Nitro 1:8")});
    EXPECT_EQ(flow->Current(), Master(QStringLiteral("Nitro 1:8")));
    EXPECT_FALSE(Button("btnRemove")->isEnabled());
    EXPECT_EQ(Control<QLineEdit>("edtName")->text(), u"Nitro 1:8") << "the focused section shows at once";

    SelectRows({QStringLiteral("Touring"), QStringLiteral("Nitro 1:8")});
    ASSERT_TRUE(Button("btnRemove")->isEnabled());
    recorder.Heard.clear();
    boxes.Next = {mrOk};
    Button("btnRemove")->click();

    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, u"Do you really want to delete the selected records?");
    EXPECT_EQ(Shown(TSectionListColumn::colName), (QStringList{"Elektro 1:10", "Nitro 1:8", "Offroad"}));
    EXPECT_NE(Stored(nitro), nullptr);
    EXPECT_EQ(StoredRegistrations(nitro), 1);
    EXPECT_EQ(HeldRegistrations(nitro), 1);
    EXPECT_EQ(SectionMessages().size(), 1u) << "only Touring went";

    // Alone, the section in use is not even asked about.
    boxes.Shown.clear();
    SelectRows({QStringLiteral("Nitro 1:8")});
    flow->Delete();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_NE(Master(QStringLiteral("Nitro 1:8")), nullptr);
}

// An import that loads the master data anew while the delete question waits
// frees the records that were selected: the sections of their keys are
// deleted, as they are now.
TEST_F(SectionAdministrationTest, ReloadWhileAskingDeletesTheReloadedSections) {
    SeedFour();
    const uint32_t nitro = Master(QStringLiteral("Nitro 1:8"))->GetKey();
    StoreRegistration(StorePerson(QStringLiteral("Racer")), nitro);
    Load();
    Open();
    SelectRows({QStringLiteral("Nitro 1:8"), QStringLiteral("Touring")});
    boxes.WhileOpen = [this](const TMessageBoxAnswers::TShown &) {
        Load();
        bus.Broadcast(TFlow_SectionAdministration::ImportId, TFlow_SectionAdministration::KindImportFinished, 0);
    };
    boxes.Next = {mrOk};
    Button("btnRemove")->click();
    boxes.WhileOpen = {};

    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(masterData->Sections().Count(), 2);
    EXPECT_EQ(Master(QStringLiteral("Nitro 1:8")), nullptr);
    EXPECT_EQ(Master(QStringLiteral("Touring")), nullptr);
    EXPECT_EQ(StoredCount(QStringLiteral("SELECT count(*) FROM sections")), 2);
    EXPECT_EQ(StoredRegistrations(nitro), 0);
    EXPECT_EQ(HeldRegistrations(nitro), 0);
    EXPECT_EQ(Shown(TSectionListColumn::colName), (QStringList{"Elektro 1:10", "Offroad"}));
}

// ---- Failed stores ----------------------------------------------------------

// A store the database refuses changes nothing: Save shows the error and
// stays Modified (or New) with the master data as it was; a refused
// deletion of one registration keeps the section, its rows and every
// registration in memory. Once the database takes it, the same command
// goes through.
TEST_F(SectionAdministrationTest, RefusedStoreChangesNothing) {
    SeedFour();
    const uint32_t nitro = Master(QStringLiteral("Nitro 1:8"))->GetKey();
    for (int i = 0; i < 3; ++i)
        StoreRegistration(StorePerson(QStringLiteral("Racer %1").arg(i)), nitro);
    Load();
    Open();

    // Update.
    OpenDetails(QStringLiteral("Offroad"));
    Type("edtName", QStringLiteral("Offroad Buggy"));
    ChooseRule(QStringLiteral("Combination Rule"));
    FailWrites("sections", "UPDATE");
    recorder.Heard.clear();
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_TRUE(boxes.Shown[0].Text.contains(u"database or disk is full"));
    EXPECT_EQ(flow->State(), TState::Modified);
    TQOR_Section *offroad = Master(QStringLiteral("Offroad"));
    ASSERT_NE(offroad, nullptr);
    EXPECT_EQ(offroad->GetRule()->GetRuleName(), u"Standard Rule");
    EXPECT_EQ(Stored(offroad->GetKey())->GetName(), u"Offroad");
    EXPECT_TRUE(SectionMessages().empty());
    EXPECT_EQ(eventSorts, 0);
    AllowWrites("sections", "UPDATE");
    Button("btnSave")->click();
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(Master(QStringLiteral("Offroad Buggy")), offroad);
    EXPECT_EQ(offroad->GetRule()->GetRuleName(), u"Combination Rule");

    // Insert.
    boxes.Shown.clear();
    Button("btnAdd")->click();
    FillIn(QStringLiteral("NEW"), QStringLiteral("Newcomer"));
    ChooseRule(QStringLiteral("Standard Rule"));
    FailWrites("sections", "INSERT");
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(flow->State(), TState::New);
    EXPECT_EQ(flow->NewRecord()->GetKey(), 0u);
    EXPECT_EQ(Master(QStringLiteral("Newcomer")), nullptr);
    AllowWrites("sections", "INSERT");
    Button("btnSave")->click();
    EXPECT_NE(Master(QStringLiteral("Newcomer")), nullptr);

    // Delete: the last registration row refuses.
    boxes.Shown.clear();
    FailWrites("user_adds", "DELETE", "old.user_id = (SELECT max(user_id) FROM user_adds)");
    Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
    SelectRows({QStringLiteral("Nitro 1:8")});
    boxes.Next = {mrOk};
    recorder.Heard.clear();
    Button("btnRemove")->click();
    ASSERT_EQ(boxes.Shown.size(), 2u) << "the question, then the error";
    EXPECT_EQ(boxes.Shown[1].Caption, u"Error");
    EXPECT_NE(Master(QStringLiteral("Nitro 1:8")), nullptr);
    EXPECT_NE(Stored(nitro), nullptr);
    EXPECT_EQ(StoredRegistrations(nitro), 3);
    EXPECT_EQ(HeldRegistrations(nitro), 3);
    EXPECT_TRUE(SectionMessages().empty());
    AllowWrites("user_adds", "DELETE");
    boxes.Next = {mrOk};
    Button("btnRemove")->click();
    EXPECT_EQ(Master(QStringLiteral("Nitro 1:8")), nullptr);
    EXPECT_EQ(HeldRegistrations(nitro), 0);
    EXPECT_EQ(StoredRegistrations(nitro), 0);
}

// The same on a disk that is really full: nothing is kept, and once there
// is room again the same Save stores the section.
TEST_F(SectionAdministrationTest, FullDiskKeepsTheMasterDataAsItWas) {
    flow.reset();
    masterData.reset();
    engine.reset();
    TSmallDisk disk;
    const QString why = disk.Mount(Root() + QStringLiteral("Database"), 8192);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    OpenDatabase();
    SeedFour();
    Open();
    Button("btnAdd")->click();
    FillIn(QStringLiteral("FULL"), QString(100, u'f'));
    ChooseRule(QStringLiteral("Standard Rule"));
    ASSERT_TRUE(disk.Fill());
    Button("btnSave")->click();

    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_EQ(flow->State(), TState::New);
    EXPECT_EQ(masterData->Sections().Count(), 4);
    EXPECT_TRUE(SectionMessages().empty());

    ASSERT_TRUE(disk.MakeRoom());
    Button("btnSave")->click();
    EXPECT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(masterData->Sections().Count(), 5);
    EXPECT_EQ(StoredCount(QStringLiteral("SELECT count(*) FROM sections WHERE section_code = 'FULL'")), 1);

    flow.reset();
    masterData.reset();
    engine.reset();
}

// A database that takes no writes any more: deleting a section with its
// registrations, and saving one, change nothing.
TEST_F(SectionAdministrationTest, ReadOnlyDatabaseChangesNothing) {
    SeedFour();
    const uint32_t nitro = Master(QStringLiteral("Nitro 1:8"))->GetKey();
    StoreRegistration(StorePerson(QStringLiteral("Racer 1")), nitro);
    StoreRegistration(StorePerson(QStringLiteral("Racer 2")), nitro);
    Load();
    Open();
    engine->GetDatabase().Exec(QStringLiteral("PRAGMA query_only = 1"));

    SelectRows({QStringLiteral("Nitro 1:8")});
    boxes.Next = {mrOk};
    Button("btnRemove")->click();
    ASSERT_EQ(boxes.Shown.size(), 2u) << "the question, then the error";
    EXPECT_EQ(boxes.Shown[1].Caption, u"Error");
    EXPECT_NE(Master(QStringLiteral("Nitro 1:8")), nullptr);
    EXPECT_EQ(HeldRegistrations(nitro), 2);
    EXPECT_EQ(Shown(TSectionListColumn::colName).size(), 4);

    boxes.Shown.clear();
    OpenDetails(QStringLiteral("Nitro 1:8"));
    Type("edtName", QStringLiteral("Nitro 1:8 Buggy"));
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_EQ(flow->State(), TState::Modified);
    EXPECT_EQ(Master(QStringLiteral("Nitro 1:8"))->GetKey(), nitro);
    EXPECT_TRUE(SectionMessages().empty());

    engine->GetDatabase().Exec(QStringLiteral("PRAGMA query_only = 0"));
    EXPECT_EQ(StoredRegistrations(nitro), 2);
    EXPECT_EQ(Stored(nitro)->GetName(), u"Nitro 1:8");
}

// ---- Opening at a section and messages --------------------------------------

// ShowSection opens the section of the key on the detail page, focused in
// the list; an unknown key leaves the dialog as its reset made it.
TEST_F(SectionAdministrationTest, ShowSectionOpensTheSectionOfTheKey) {
    SeedFour();
    Open();
    const uint32_t key = Master(QStringLiteral("Offroad"))->GetKey();
    flow->ShowSection(key);
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::DetailPage);
    EXPECT_EQ(flow->Current(), Master(QStringLiteral("Offroad")));
    EXPECT_EQ(Control<QLineEdit>("edtCode")->text(), u"OR");
    EXPECT_TRUE(Control<QLineEdit>("edtCode")->isEnabled());
    EXPECT_TRUE(Button("btnRemove")->isEnabled());
    EXPECT_EQ(Grid()->currentIndex().row(), RowOf(QStringLiteral("Offroad")));

    Type("edtName", QStringLiteral("never stored"));
    flow->ShowSection(99999);
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::ListPage);
    EXPECT_EQ(Master(QStringLiteral("Offroad"))->GetName(), u"Offroad");
}

// The loaded event changing the marks refills the list and keeps the page
// and the edits; a section that came into use can no longer be removed.
TEST_F(SectionAdministrationTest, EventMessagesRefillTheList) {
    SeedFour();
    Open();
    SelectRows({QStringLiteral("Offroad")});
    ASSERT_TRUE(Button("btnRemove")->isEnabled());
    Master(QStringLiteral("Offroad"))->SetInUse(true);
    bus.Broadcast(TFlow_SectionAdministration::EventLoaderId, TFlow_SectionAdministration::KindEventLoaded, 0);
    EXPECT_EQ(Cell(QStringLiteral("Offroad"), TSectionListColumn::colLocked).toString(), u"1");
    EXPECT_FALSE(Button("btnRemove")->isEnabled());

    OpenDetails(QStringLiteral("Elektro 1:10"));
    Type("edtName", QStringLiteral("Elektro 1:10 TC"));
    Master(QStringLiteral("Offroad"))->SetInUse(false);
    bus.Broadcast(TFlow_SectionAdministration::CloseEventId, TFlow_SectionAdministration::KindEventClosed, 0);
    EXPECT_EQ(Cell(QStringLiteral("Offroad"), TSectionListColumn::colLocked).toString(), u"0");
    EXPECT_EQ(flow->State(), TState::Modified);
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::DetailPage);
    EXPECT_EQ(Control<QLineEdit>("edtName")->text(), u"Elektro 1:10 TC");
}

// The list shown anew by a message (an event loaded, an import) leaves
// Remove as the highlighted rows have it: off with none highlighted, also
// where a section was current before, and then it deletes nothing. A row
// highlighted afterwards is what Remove takes.
TEST_F(SectionAdministrationTest, RemoveAfterARefillTakesOnlyHighlightedRows) {
    const struct {
        const char *message;
        int32_t sender;
        uint8_t kind;
        bool reload;
    } messages[] = {
        {"event loaded", TFlow_SectionAdministration::EventLoaderId, TFlow_SectionAdministration::KindEventLoaded,
         false},
        {"import finished", TFlow_SectionAdministration::ImportId, TFlow_SectionAdministration::KindImportFinished,
         true},
    };
    SeedFour();
    QStringList left{"Elektro 1:10", "Nitro 1:8", "Offroad", "Touring"};
    for (const auto &m : messages) {
        SCOPED_TRACE(m.message);
        Open();
        const auto click = [&](const char *name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            ClickRow(Grid(), RowOf(QString::fromUtf8(name)), TSectionListColumn::colName, modifiers);
        };
        const auto refill = [&] {
            if (m.reload)
                Load();
            bus.Broadcast(m.sender, m.kind, 0);
        };
        const auto stored = [&] {
            QStringList names;
            for (const auto &section : LoadEntities<TQOR_Section>(*engine))
                names << section->GetName();
            names.sort();
            return names;
        };
        const auto remove = [&] {
            boxes.Shown.clear();
            boxes.Next = {mrOk};
            Button("btnRemove")->click();
            return boxes.Shown.size();
        };

        // Ctrl+clicked out, then shown anew.
        click(qPrintable(left.first()));
        click(qPrintable(left.first()), Qt::ControlModifier);
        ASSERT_TRUE(SelectedRowsOf(Grid()).isEmpty());
        EXPECT_FALSE(Button("btnRemove")->isEnabled());
        refill();
        ASSERT_TRUE(SelectedRowsOf(Grid()).isEmpty());
        EXPECT_FALSE(Button("btnRemove")->isEnabled());
        EXPECT_EQ(remove(), 0u);
        EXPECT_EQ(stored(), left);

        // Clicked, then shown anew: Remove follows what is still
        // highlighted.
        click(qPrintable(left.first()));
        ASSERT_TRUE(Button("btnRemove")->isEnabled());
        refill();
        const QList<int> highlighted = SelectedRowsOf(Grid());
        EXPECT_EQ(Button("btnRemove")->isEnabled(), !highlighted.isEmpty());
        QStringList expected = left;
        for (int row : highlighted)
            expected.removeAll(Shown(TSectionListColumn::colName).value(row));
        EXPECT_EQ(remove(), highlighted.isEmpty() ? 0u : 1u);
        EXPECT_EQ(stored(), expected);
        left = expected;

        // A row clicked now is the one Remove takes.
        click(qPrintable(left.last()));
        EXPECT_EQ(remove(), 1u);
        left.removeLast();
        EXPECT_EQ(stored(), left);
        flow.reset();
    }
}

// An import loads the master data anew, also while the rule chooser waits:
// the dialog finds its section and the chosen rule again by their keys, so
// that Save writes the reloaded objects and nothing freed is touched.
TEST_F(SectionAdministrationTest, ReloadWhileChoosingFindsRecordsByKey) {
    SeedFour();
    Open();
    OpenDetails(QStringLiteral("Offroad"));
    const uint32_t key = flow->Current()->GetKey();
    ChooseRule(QStringLiteral("Combination Rule"), [this] {
        Load();
        bus.Broadcast(TFlow_SectionAdministration::ImportId, TFlow_SectionAdministration::KindImportFinished, 0);
    });
    EXPECT_EQ(flow->Current(), masterData->Sections().FindByKey(key));
    EXPECT_EQ(flow->State(), TState::Modified);
    Button("btnSave")->click();
    EXPECT_TRUE(boxes.Shown.empty());
    TQOR_Section *offroad = masterData->Sections().FindByKey(key);
    EXPECT_EQ(offroad->GetRule(), masterData->Rules().FindFirst([](const TQOR_Rule &r) {
        return r.GetRuleName() == u"Combination Rule";
    }));
    EXPECT_EQ(Stored(key)->GetRuleId(), offroad->GetRuleId());
    EXPECT_EQ(Shown(TSectionListColumn::colRule), (QStringList{"Standard Rule", "Combination Rule", "Combination Rule", ""}));

    // A reload that takes the edited section away drops the edits.
    Type("edtName", QStringLiteral("Offroad 2"));
    ASSERT_TRUE(Stored(key)->Delete());
    Load();
    bus.Broadcast(TFlow_SectionAdministration::ImportId, TFlow_SectionAdministration::KindImportReloaded, 0);
    EXPECT_EQ(flow->Current(), nullptr);
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_FALSE(Control<QLineEdit>("edtName")->isEnabled());
    EXPECT_EQ(Shown(TSectionListColumn::colName), (QStringList{"Elektro 1:10", "Nitro 1:8", "Touring"}));
}

} // namespace
