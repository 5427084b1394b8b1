// The administration of the club transponder sets, driven headless by its
// controls' names on a real SQLite program folder; its questions and errors
// are answered by the buttons of the message boxes.
//
// Throughout, what the master data holds in memory is held against what the
// database holds: a set, series or transponder value the dialog shows as
// stored is stored, and one it could not store is in neither.

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "GridClicks.h"
#include "SmallDisk.h"
#include "common/IniFile.h"
#include "core/GridLayout.h"
#include "core/MainWindowEvents.h"
#include "database/ServerEngine.h"
#include "gui/admin/TransponderAdministration.h"
#include "model/Event.h"
#include "model/MasterData.h"
#include "platform/EventBus.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QValidator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using TTransponderColumn = TFlow_TransponderAdministration::TColumn;
using TState = TFlow_AdminDialog::TState;

// Runs the action once, when the first message box shows: while the dialog
// waits for the user's answer.
class TWhileAsking : public QObject {
public:
    explicit TWhileAsking(std::function<void()> action) : m_action(std::move(action)) {
        qApp->installEventFilter(this);
    }
    ~TWhileAsking() override { qApp->removeEventFilter(this); }
    bool Done() const { return m_done; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!m_done && event->type() == QEvent::Show && dynamic_cast<TGUI_MessageDlg *>(watched)) {
            m_done = true;
            m_action();
        }
        return false;
    }

private:
    std::function<void()> m_action;
    bool m_done = false;
};

class TransponderAdministrationTest : public TEnglishFormsFixture {
protected:
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_MasterData> masterData;
    TCore_EventHandle bus;
    // The race engine's current event, and the key of the transponder
    // manager's active set.
    std::unique_ptr<TQOR_Event> raceEvent;
    uint32_t activeSetKey = 0;
    std::unique_ptr<TFlow_TransponderAdministration> flow;
    TMessageBoxAnswers boxes;

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        env.TableLineColors = [] { return TTableLineColors{QColor(0xFF, 0xFF, 0xFF), QColor(0xD9, 0xE9, 0xFF)}; };
        env.EventBus = &bus;
        env.Race.CurrentEvent = [this] { return raceEvent.get(); };
        env.Race.ActiveTransponderSet = [this]() -> TQOR_TransponderSet * {
            return masterData ? masterData->TransponderSets().FindByKey(activeSetKey) : nullptr;
        };
        OpenDatabase();
    }

    void TearDown() override { CloseDatabase(); }

    void OpenDatabase() {
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        masterData = std::make_unique<TCore_MasterData>(*engine);
        raceEvent = std::make_unique<TQOR_Event>(*engine);
        env.Engine = engine.get();
        env.MasterData = masterData.get();
    }
    void CloseDatabase() {
        flow.reset();
        raceEvent.reset();
        masterData.reset();
        engine.reset();
    }

    // Stores a set with that many series of ten transponders each (series
    // s, position p: code hexadecimal A<s><p>, car number 100 s + p); the
    // master data is loaded anew by ReloadSets.
    uint32_t StoreSet(const QString &name, int seriesCount) {
        TQOR_TransponderSet set(*engine);
        set.SetSetName(name);
        set.Insert();
        for (int s = 1; s <= seriesCount; ++s) {
            TQOR_TransponderSerie serie(*engine);
            serie.SetSetId(set.GetKey());
            serie.SetName(QStringLiteral("Series %1").arg(s));
            serie.Insert();
            for (int p = 1; p <= 10; ++p) {
                TQOR_Transponder transponder(*engine);
                transponder.SetSetId(set.GetKey());
                transponder.SetSerieId(serie.GetKey());
                transponder.SetTxNr(uint8_t(p));
                transponder.SetTxNumber(Code(s, p));
                transponder.SetCarNumber(uint16_t(100 * s + p));
                transponder.Insert();
            }
        }
        return set.GetKey();
    }
    static QString Code(int serie, int position) {
        return QStringLiteral("A%1%2").arg(serie).arg(position, 2, 10, QLatin1Char('0'));
    }
    void ReloadSets() {
        masterData->TransponderSets().ClearAndFree();
        masterData->TransponderSets().LoadAll();
    }
    // Rental (2 series), club a (1), Zeta (3), Bravo (none).
    void StoreFour() {
        StoreSet(QStringLiteral("Rental"), 2);
        StoreSet(QStringLiteral("club a"), 1);
        StoreSet(QStringLiteral("Zeta"), 3);
        StoreSet(QStringLiteral("Bravo"), 0);
        ReloadSets();
    }
    void EmptyTables() {
        if (flow)
            flow.reset();
        masterData->TransponderSets().ClearAndFree();
        for (const char *table : {"transponder", "transponder_serie", "transponder_set"})
            engine->GetDatabase().Exec(QStringLiteral("DELETE FROM \"%1\"").arg(QString::fromLatin1(table)));
    }

    TFlow_TransponderAdministration &Open() {
        flow = std::make_unique<TFlow_TransponderAdministration>(env);
        flow->Show();
        return *flow;
    }

    TGUI_TxAdministrationDlg &Form() const { return *flow->Form(); }
    QTableView *Grid() const { return Form().Grid(); }
    template <class T = QWidget>
    T *Control(const QByteArray &name) const { return ControlOf<T>(Form(), name); }
    QPushButton *Button(const char *name) const { return Control<QPushButton>(name); }
    QLineEdit *Number(int position) const { return Control<QLineEdit>("edtTxNumer_" + QByteArray::number(position)); }
    QSpinBox *Car(int position) const { return Control<QSpinBox>("sedtCarNumber_" + QByteArray::number(position)); }
    QTreeWidget *Tree() const { return Control<QTreeWidget>("tvSeries"); }

    QStringList Shown(int column) const { return ColumnTexts(Grid(), column); }
    int RowOf(const QString &name) const { return Shown(TTransponderColumn::colName).indexOf(name); }
    QStringList Nodes() const {
        QStringList names;
        for (int i = 0; i < Tree()->topLevelItemCount(); ++i)
            names << Tree()->topLevelItem(i)->text(0);
        return names;
    }
    void ClickSerie(int index) { Tree()->setCurrentItem(Tree()->topLevelItem(index)); }
    // The codes and car numbers the ten edit pairs show.
    QStringList Pairs() const {
        QStringList pairs;
        for (int p = 1; p <= 10; ++p)
            pairs << Number(p)->text() + u'/' + QString::number(Car(p)->value());
        return pairs;
    }

    // Makes the grid rows selected as a user's clicks would, the first one
    // current.
    void SelectRows(const std::vector<QString> &names) {
        QItemSelectionModel *selection = Grid()->selectionModel();
        bool first = true;
        for (const QString &name : names) {
            const QModelIndex index = Grid()->model()->index(RowOf(name), TTransponderColumn::colName);
            ASSERT_TRUE(index.isValid()) << name.toStdString();
            const auto flags = (first ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                               QItemSelectionModel::Rows;
            if (first)
                selection->setCurrentIndex(index, flags);
            else
                selection->select(index, flags);
            first = false;
        }
    }
    void ShowDetails() { Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::DetailPage); }

    struct TButtons {
        bool Add, Save, Cancel, Remove, ListTab;
        bool operator==(const TButtons &) const = default;
    };
    TButtons Buttons() const {
        return {Button("btnAdd")->isEnabled(), Button("btnSave")->isEnabled(), Button("btnCancel")->isEnabled(),
                Button("btnRemove")->isEnabled(), Form().cxPageControl->isTabEnabled(TGUI_AdminDialogDlg::ListPage)};
    }

    TQOR_TransponderSet *MasterSet(const QString &name) const {
        return masterData->TransponderSets().FindFirst(
            [&](const TQOR_TransponderSet &set) { return set.GetSetName() == name; });
    }
    QStringList MasterNames() const {
        QStringList names;
        for (int i = 0; i < masterData->TransponderSets().Count(); ++i)
            names << masterData->TransponderSets()[i]->GetSetName();
        return names;
    }

    // Every set, series and transponder, one line each, sorted: of the
    // database, and of the master data in memory.
    QString Stored() const {
        QStringList lines;
        for (const auto &set : LoadEntities<TQOR_TransponderSet>(*engine))
            lines << SetLine(*set);
        for (const auto &serie : LoadEntities<TQOR_TransponderSerie>(*engine))
            lines << SerieLine(*serie);
        for (const auto &transponder : LoadEntities<TQOR_Transponder>(*engine))
            lines << TransponderLine(*transponder);
        lines.sort();
        return lines.join(u'\n');
    }
    QString InMemory() const {
        QStringList lines;
        const TQOR_TransponderSetList &sets = masterData->TransponderSets();
        for (int i = 0; i < sets.Count(); ++i) {
            lines << SetLine(*sets[i]);
            for (int s = 0; s < sets[i]->GetSerieCount(); ++s) {
                const TQOR_TransponderSerie &serie = *sets[i]->GetSerie(s);
                lines << SerieLine(serie);
                for (int t = 0; t < serie.GetTransponderCount(); ++t)
                    lines << TransponderLine(*serie.GetTransponder(t));
            }
        }
        lines.sort();
        return lines.join(u'\n');
    }
    static QString SetLine(const TQOR_TransponderSet &set) {
        return QStringLiteral("set %1 '%2'").arg(set.GetKey()).arg(set.GetSetName());
    }
    static QString SerieLine(const TQOR_TransponderSerie &serie) {
        return QStringLiteral("serie %1 of %2 '%3'").arg(serie.GetKey()).arg(serie.GetSetId()).arg(serie.GetName());
    }
    static QString TransponderLine(const TQOR_Transponder &tx) {
        return QStringLiteral("tx %1 of %2/%3 #%4 '%5' car %6")
            .arg(tx.GetKey())
            .arg(tx.GetSetId())
            .arg(tx.GetSerieId())
            .arg(tx.GetTxNr())
            .arg(tx.GetTxNumber())
            .arg(tx.GetCarNumber());
    }
    int StoredCount(const char *table) const {
        const QString sql = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QLatin1String(table));
        return int(TBaseObject::CountRows(*engine, sql, {}));
    }
    std::vector<std::unique_ptr<TQOR_TransponderSerie>> StoredSeries(uint32_t setKey) const {
        return LoadEntities<TQOR_TransponderSerie>(*engine, QStringLiteral("\"set_id\" = ?1"), {setKey});
    }
    QStringList StoredSerieNames(uint32_t setKey) const {
        QStringList names;
        for (const auto &serie : StoredSeries(setKey))
            names << serie->GetName();
        return names;
    }
    // The stored code and car number of a transponder of a set.
    QString StoredPair(uint32_t setKey, const QString &serieName, int position) const {
        for (const auto &serie : StoredSeries(setKey)) {
            if (serie->GetName() != serieName)
                continue;
            for (const auto &tx : LoadEntities<TQOR_Transponder>(
                     *engine, QStringLiteral("\"serie_id\" = ?1 AND \"tx_nr\" = ?2"), {serie->GetKey(), position}))
                return tx->GetTxNumber() + u'/' + QString::number(tx->GetCarNumber());
        }
        return QStringLiteral("none");
    }

    // A trigger that refuses writes as a full disk would, with SQLite's own
    // error path: "BEFORE UPDATE ON transponder WHEN new.tx_nr = 10".
    void Refuse(const QString &when) {
        engine->GetDatabase().Exec(
            QStringLiteral("CREATE TRIGGER \"refuse\" %1 BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")
                .arg(when));
    }
    void Allow() { engine->GetDatabase().Exec(QStringLiteral("DROP TRIGGER IF EXISTS \"refuse\"")); }

    // New, Save and Delete, each once with the database broken (it shows
    // the error and keeps everything as it was) and once mended again (it
    // does its work).
    void RunBrokenDatabaseSteps(const std::function<bool()> &breakIt, const std::function<bool()> &mendIt) {
        StoreSet(QStringLiteral("Rental"), 2);
        StoreSet(QStringLiteral("Zeta"), 1);
        StoreSet(QStringLiteral("Omega"), 1);
        ReloadSets();
        Open();
        struct Step {
            const char *name;
            std::function<void()> prepare;
            std::function<void()> act;
            TState stateWhenRefused;
        } steps[] = {
            {"new", [] {}, [this] { Button("btnAdd")->click(); }, TState::Browse},
            {"save",
             [this] {
                 Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
                 SelectRows({QStringLiteral("Rental")});
                 ShowDetails();
                 Number(2)->setText(QString(40, u'F'));
                 Control<QLineEdit>("edtSetName")->setText(QStringLiteral("Rental Pool"));
             },
             [this] { Button("btnSave")->click(); }, TState::Modified},
            {"delete",
             [this] {
                 Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
                 SelectRows({QStringLiteral("Zeta"), QStringLiteral("Omega")});
             },
             [this] { Button("btnRemove")->click(); }, TState::Browse},
        };
        for (const Step &step : steps) {
            step.prepare();
            const QString stored = Stored();
            const QString inMemory = InMemory();
            boxes.Shown.clear();
            ASSERT_TRUE(breakIt()) << step.name;
            step.act();
            ASSERT_TRUE(mendIt()) << step.name;

            ASSERT_FALSE(boxes.Shown.empty()) << step.name;
            EXPECT_EQ(boxes.Shown.back().Caption, u"Error") << step.name;
            EXPECT_EQ(flow->State(), step.stateWhenRefused) << step.name;
            EXPECT_EQ(InMemory(), inMemory) << step.name;
            EXPECT_EQ(Stored(), stored) << step.name;

            boxes.Shown.clear();
            step.act();
            EXPECT_TRUE(boxes.Shown.empty() || boxes.Shown.back().Caption != u"Error") << step.name;
            EXPECT_NE(Stored(), stored) << step.name;
            EXPECT_EQ(InMemory(), Stored()) << step.name;
            if (flow->State() == TState::New)
                Button("btnSave")->click();
            EXPECT_EQ(flow->State(), TState::Browse) << step.name;
        }
        EXPECT_EQ(MasterNames(), (QStringList{"", "Rental Pool"}));
    }
};

// ---- Opening ----------------------------------------------------------------

// The dialog opens on its list: every set by name with its number of series,
// the set the transponder manager uses drawn green, the caption naming the
// set of the race engine's event.
TEST_F(TransponderAdministrationTest, OpensOnTheListWithTheActiveSetGreen) {
    StoreFour();
    activeSetKey = MasterSet(QStringLiteral("Rental"))->GetKey();
    TQOR_TransponderSet absent(*engine);
    absent.SetKey(9999);
    struct Case {
        TQOR_TransponderSet *eventSet;
        QString caption;
    } cases[] = {
        {nullptr, "Transponder Sets [set of the event: -]"},
        {MasterSet(QStringLiteral("Zeta")), "Transponder Sets [set of the event: Zeta]"},
        {&absent, "Transponder Sets [set of the event: -]"},
    };
    for (const Case &c : cases) {
        raceEvent->SetTransponderSet(c.eventSet);
        Open();
        EXPECT_EQ(Form().windowTitle(), c.caption);
    }
    raceEvent->SetTransponderSet(nullptr);

    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::ListPage);
    EXPECT_EQ(Shown(TTransponderColumn::colName), (QStringList{"Bravo", "club a", "Rental", "Zeta"}));
    EXPECT_EQ(Shown(TTransponderColumn::colSetNr), (QStringList{"0", "1", "2", "3"}));
    EXPECT_EQ(Button("btnAdd")->text(), u"New Set");
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, true}));
    const QAbstractItemModel *model = Grid()->model();
    const auto colour = [&](int row, int column) {
        return model->data(model->index(row, column), Qt::BackgroundRole).value<QColor>();
    };
    EXPECT_EQ(colour(0, TTransponderColumn::colName), QColor(0xFFFFFF));
    EXPECT_EQ(colour(1, TTransponderColumn::colName), QColor(0xD9E9FF));
    for (int column : {TTransponderColumn::colID, TTransponderColumn::colName, TTransponderColumn::colSetNr})
        EXPECT_EQ(colour(2, column), QColor(0x00FF00)) << "the active set, column " << column;
    EXPECT_EQ(colour(3, TTransponderColumn::colName), QColor(0xD9E9FF));

    // The detail page by its tab, no set having had the focus: nothing to
    // edit.
    ShowDetails();
    EXPECT_FALSE(Control<QLineEdit>("edtSetName")->isEnabled());
    EXPECT_FALSE(Number(1)->isEnabled());
    EXPECT_FALSE(Car(10)->isEnabled());
    EXPECT_FALSE(Button("btnAddSerie")->isEnabled());
    EXPECT_FALSE(Button("btnRemoveSerie")->isEnabled());
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);

    // A focused set shows at once: name, series and its first series' pairs.
    Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
    SelectRows({QStringLiteral("Zeta")});
    EXPECT_TRUE(Button("btnRemove")->isEnabled());
    ShowDetails();
    EXPECT_EQ(Control<QLineEdit>("edtSetName")->text(), u"Zeta");
    EXPECT_EQ(Control<QLineEdit>("edtSetName")->maxLength(), 40);
    EXPECT_EQ(Nodes(), (QStringList{"Series 1", "Series 2", "Series 3"}));
    EXPECT_EQ(Pairs().first(), Code(1, 1) + QStringLiteral("/101"));
    EXPECT_EQ(Pairs().last(), Code(1, 10) + QStringLiteral("/110"));
    EXPECT_TRUE(Button("btnRemoveSerie")->isEnabled());
    EXPECT_EQ(flow->State(), TState::Browse) << "showing a set changes nothing";
    ClickSerie(2);
    EXPECT_EQ(Pairs().first(), Code(3, 1) + QStringLiteral("/301"));

    // A set without series: only a series can be added to it.
    Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
    SelectRows({QStringLiteral("Bravo")});
    EXPECT_TRUE(Control<QLineEdit>("edtSetName")->isEnabled());
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
    EXPECT_FALSE(Number(1)->isEnabled());
    EXPECT_TRUE(Button("btnAddSerie")->isEnabled());
    EXPECT_FALSE(Button("btnRemoveSerie")->isEnabled());

    // The active set cannot be removed.
    SelectRows({QStringLiteral("Rental")});
    EXPECT_FALSE(Button("btnRemove")->isEnabled());

    // The codes are hexadecimal digits.
    int at = 0;
    QString text = QStringLiteral("12G");
    EXPECT_EQ(Number(1)->validator()->validate(text, at), QValidator::Invalid);
    text = QStringLiteral("abc09F");
    EXPECT_EQ(Number(1)->validator()->validate(text, at), QValidator::Acceptable);
    EXPECT_EQ(Car(1)->minimum(), 1);
    EXPECT_EQ(Car(1)->maximum(), 1000);
    EXPECT_TRUE(boxes.Shown.empty());
}

// Opening at a set shows its details; a key no set has opens the list.
TEST_F(TransponderAdministrationTest, OpensAtTheSetOfAKey) {
    StoreFour();
    struct Case {
        uint32_t key;
        int page;
        QString name;
    } cases[] = {
        {MasterSet(QStringLiteral("club a"))->GetKey(), TGUI_AdminDialogDlg::DetailPage, "club a"},
        {9999, TGUI_AdminDialogDlg::ListPage, ""},
        {0, TGUI_AdminDialogDlg::ListPage, ""},
    };
    for (const Case &c : cases) {
        flow = std::make_unique<TFlow_TransponderAdministration>(env);
        flow->ShowTransponderSet(c.key);
        EXPECT_TRUE(Form().FormWindow()->isVisible()) << c.key;
        EXPECT_EQ(Form().cxPageControl->currentIndex(), c.page) << c.key;
        EXPECT_EQ(Control<QLineEdit>("edtSetName")->text(), c.name) << c.key;
        EXPECT_EQ(flow->State(), TState::Browse) << c.key;
    }
}

// ---- New and Cancel ---------------------------------------------------------

// New stores the set at once with one series of ten transponders (positions
// and car numbers 1 to 10, no codes); Cancel deletes it again whole, with
// the series added meanwhile, and shows the set that had the focus before.
TEST_F(TransponderAdministrationTest, NewThenCancelLeavesNoRowsBehind) {
    StoreSet(QStringLiteral("Rental"), 1);
    ReloadSets();
    for (const bool focused : {true, false}) {
        Open();
        if (focused)
            SelectRows({QStringLiteral("Rental")});
        const QString before = Stored();
        Button("btnAdd")->click();

        EXPECT_EQ(flow->State(), TState::New);
        EXPECT_EQ(flow->EditMode(), TFlow_Template::emNew);
        EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::DetailPage);
        EXPECT_EQ(Buttons(), (TButtons{false, true, true, false, false}));
        ASSERT_NE(flow->EditedSet(), nullptr);
        const uint32_t key = flow->EditedSet()->GetKey();
        EXPECT_NE(key, 0u);
        EXPECT_EQ(StoredCount("transponder_set"), 2);
        EXPECT_EQ(StoredSerieNames(key), (QStringList{"Series 1"}));
        for (int p : {1, 7, 10})
            EXPECT_EQ(StoredPair(key, QStringLiteral("Series 1"), p), u'/' + QString::number(p));
        EXPECT_EQ(StoredCount("transponder"), 20);
        EXPECT_EQ(InMemory(), Stored());
        EXPECT_TRUE(Control<QLineEdit>("edtSetName")->isEnabled());
        EXPECT_TRUE(Control<QLineEdit>("edtSetName")->text().isEmpty());
        EXPECT_EQ(Nodes(), (QStringList{"Series 1"}));
        EXPECT_EQ(Pairs(), (QStringList{"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9", "/10"}));

        // A series added to the new set is stored at once too.
        Button("btnAddSerie")->click();
        EXPECT_EQ(Nodes(), (QStringList{"Series 1", "Series 2"}));
        EXPECT_EQ(StoredSerieNames(key), (QStringList{"Series 1", "Series 2"}));
        EXPECT_EQ(flow->State(), TState::New);

        Control<QLineEdit>("edtSetName")->setText(QStringLiteral("never kept"));
        Number(4)->setText(QStringLiteral("BEEF"));
        Button("btnCancel")->click();

        EXPECT_TRUE(boxes.Shown.empty());
        EXPECT_EQ(flow->State(), TState::Browse);
        EXPECT_EQ(flow->EditMode(), TFlow_Template::emExisting);
        EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, true}));
        EXPECT_EQ(Stored(), before) << "no set, series or transponder left";
        EXPECT_EQ(InMemory(), Stored());
        EXPECT_EQ(MasterNames(), (QStringList{"Rental"}));
        EXPECT_EQ(Shown(TTransponderColumn::colName), (QStringList{"Rental"}));
        if (focused) {
            EXPECT_EQ(Control<QLineEdit>("edtSetName")->text(), u"Rental");
            EXPECT_EQ(Pairs().first(), Code(1, 1) + QStringLiteral("/101"));
        } else {
            EXPECT_FALSE(Control<QLineEdit>("edtSetName")->isEnabled());
            EXPECT_FALSE(Number(1)->isEnabled());
            EXPECT_FALSE(Button("btnAddSerie")->isEnabled());
        }
    }
}

// A new set is stored by New: closing the dialog without Save deletes it as
// Cancel does, and so does opening the dialog at another set; a dialog that
// cannot delete it stays open with it. Closing keeps the grid's layout.
TEST_F(TransponderAdministrationTest, ClosingOrReopeningDropsAnUnsavedNewSet) {
    const uint32_t rental = StoreSet(QStringLiteral("Rental"), 1);
    ReloadSets();
    const QString seeded = Stored();
    Open();
    QApplication::setActiveWindow(&mainWindow);
    Grid()->setColumnWidth(TTransponderColumn::colName, 211);
    Button("btnAdd")->click();
    Button("btnAddSerie")->click();
    Refuse(QStringLiteral("BEFORE DELETE ON transponder_set"));
    flow->Close();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_TRUE(Form().FormWindow()->isVisible()) << "the new set is still there";
    EXPECT_EQ(flow->State(), TState::New);
    EXPECT_EQ(InMemory(), Stored());

    Allow();
    flow->Close();
    EXPECT_FALSE(Form().FormWindow()->isVisible());
    EXPECT_EQ(Stored(), seeded);
    EXPECT_EQ(InMemory(), Stored());
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_EQ(receiver.Messages,
              (QList<QPair<int, int64_t>>{{MainWindowMessage::DialogClosed, DialogIds::TransponderAdministration}}));
    const QString layout = GridLayoutFileName(Root(), QStringLiteral("MasterDataTransponder.ini"));
    EXPECT_EQ(TIniFile(layout).ReadInteger(QStringLiteral("cxTxTable"), QStringLiteral("Column1Width"), 0), 211);

    Open();
    Button("btnAdd")->click();
    flow->ShowTransponderSet(rental);
    EXPECT_EQ(Stored(), seeded);
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::DetailPage);
    EXPECT_EQ(Control<QLineEdit>("edtSetName")->text(), u"Rental");
}

// ---- Series -----------------------------------------------------------------

// Series are named by the number the set holds when they are added, plus 1:
// three series are 1, 2 and 3; with the second removed, the next one is 3
// again. Adding and removing are stored at once and change nothing to save.
TEST_F(TransponderAdministrationTest, SeriesAreNamedByTheirCountWhenAdded) {
    Open();
    Button("btnAdd")->click();
    // In a new set a series goes without a question.
    Button("btnAddSerie")->click();
    ASSERT_EQ(Nodes(), (QStringList{"Series 1", "Series 2"}));
    Button("btnRemoveSerie")->click();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(Nodes(), (QStringList{"Series 1"}));
    Button("btnAddSerie")->click();
    Button("btnAddSerie")->click();
    Control<QLineEdit>("edtSetName")->setText(QStringLiteral("Club Set"));
    Button("btnSave")->click();
    const uint32_t key = MasterSet(QStringLiteral("Club Set"))->GetKey();
    EXPECT_EQ(Nodes(), (QStringList{"Series 1", "Series 2", "Series 3"}));
    EXPECT_EQ(StoredSerieNames(key), (QStringList{"Series 1", "Series 2", "Series 3"}));
    EXPECT_EQ(Shown(TTransponderColumn::colSetNr), (QStringList{"3"}));

    // In a stored set only after the question, and only by its first button.
    ClickSerie(1);
    boxes.Next = {mrCancel};
    Button("btnRemoveSerie")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Confirmation");
    EXPECT_TRUE(boxes.Shown[0].Text.contains(u"remove the selected series")) << boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(StoredSerieNames(key).size(), 3);
    Button("btnRemoveSerie")->click();
    EXPECT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(Nodes(), (QStringList{"Series 1", "Series 3"}));
    EXPECT_EQ(StoredSerieNames(key), (QStringList{"Series 1", "Series 3"}));
    EXPECT_EQ(StoredCount("transponder"), 20);
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_FALSE(Button("btnSave")->isEnabled());

    Button("btnAddSerie")->click();
    EXPECT_EQ(Nodes(), (QStringList{"Series 1", "Series 3", "Series 3"}));
    EXPECT_EQ(Tree()->currentItem(), Tree()->topLevelItem(2)) << "the new series is shown";
    EXPECT_EQ(Pairs().at(4), u"/5");
    EXPECT_EQ(StoredSerieNames(key), (QStringList{"Series 1", "Series 3", "Series 3"}));
    EXPECT_EQ(flow->State(), TState::Browse) << "adding a series is no change to save";
    EXPECT_EQ(Shown(TTransponderColumn::colSetNr), (QStringList{"3"}));
    EXPECT_EQ(InMemory(), Stored());
}

// Remove series takes the series highlighted in the tree, never the one
// shown: a Ctrl+click that takes the highlighted series out leaves the
// current item on it, unmarked, and then Remove series is off and removes
// nothing. Checked by the stored series.
TEST_F(TransponderAdministrationTest, RemoveSeriesTakesTheHighlightedSeries) {
    const uint32_t key = StoreSet(QStringLiteral("Zeta"), 3);
    ReloadSets();
    Open();
    ClickRow(Grid(), RowOf(QStringLiteral("Zeta")), TTransponderColumn::colName);
    ShowDetails();
    ASSERT_EQ(Nodes(), (QStringList{"Series 1", "Series 2", "Series 3"}));
    const auto remove = [&] {
        boxes.Shown.clear();
        boxes.Next = {mrOk};
        Button("btnRemoveSerie")->click();
        return boxes.Shown.size();
    };

    ClickRow(Tree(), 1);
    EXPECT_TRUE(Button("btnRemoveSerie")->isEnabled());
    ClickRow(Tree(), 1, 0, Qt::ControlModifier);
    ASSERT_EQ(Tree()->currentItem(), Tree()->topLevelItem(1));
    ASSERT_TRUE(Tree()->selectedItems().isEmpty());
    EXPECT_FALSE(Button("btnRemoveSerie")->isEnabled());
    EXPECT_EQ(remove(), 0u);
    EXPECT_EQ(StoredSerieNames(key), (QStringList{"Series 1", "Series 2", "Series 3"}));

    // Highlighted again by a click, it goes.
    ClickRow(Tree(), 1);
    EXPECT_TRUE(Button("btnRemoveSerie")->isEnabled());
    EXPECT_EQ(remove(), 1u);
    EXPECT_EQ(StoredSerieNames(key), (QStringList{"Series 1", "Series 3"}));
    EXPECT_EQ(Nodes(), (QStringList{"Series 1", "Series 3"}));
    EXPECT_EQ(InMemory(), Stored());
}

// The transponder editors show the series highlighted in the tree or none:
// after the only highlighted series is Ctrl+clicked out (clicked first or
// Ctrl+clicked in) they are off, and nothing typed or saved reaches the
// series the current item stands on. Checked on the stored transponders.
TEST_F(TransponderAdministrationTest, TranspondersAreEditedOnlyInTheHighlightedSeries) {
    const uint32_t key = StoreSet(QStringLiteral("Zeta"), 3);
    ReloadSets();
    Open();
    ClickRow(Grid(), RowOf(QStringLiteral("Zeta")), TTransponderColumn::colName);
    ShowDetails();
    const QString stored = Stored();
    for (const auto &way : GridClicks::kCtrlClickOutWays) {
        SCOPED_TRACE(way.what);
        ClickRow(Tree(), 0);
        ClickRow(Tree(), 1, 0, way.in);
        ASSERT_EQ(Tree()->selectedItems(), QList<QTreeWidgetItem *>{Tree()->topLevelItem(1)});
        ClickRow(Tree(), 1, 0, Qt::ControlModifier);
        SettleInput();
        ASSERT_TRUE(Tree()->selectedItems().isEmpty());
        EXPECT_FALSE(Number(3)->isEnabled());
        EXPECT_FALSE(Car(3)->isEnabled());
        EXPECT_TRUE(Number(3)->text().isEmpty()) << Number(3)->text().toStdString();
        if (Number(3)->isEnabled()) {
            Number(3)->setText(QStringLiteral("BEEF"));
            if (Button("btnSave")->isEnabled())
                Button("btnSave")->click();
        }
        EXPECT_EQ(Stored(), stored);
        EXPECT_EQ(StoredPair(key, QStringLiteral("Series 2"), 3), Code(2, 3) + QStringLiteral("/203"));
    }
    // Highlighted again, its transponders are edited and saved.
    ClickRow(Tree(), 1);
    ASSERT_TRUE(Number(3)->isEnabled());
    Number(3)->setText(QStringLiteral("BEEF"));
    Button("btnSave")->click();
    EXPECT_EQ(StoredPair(key, QStringLiteral("Series 2"), 3), u"BEEF/203");
    EXPECT_EQ(StoredPair(key, QStringLiteral("Series 1"), 3), Code(1, 3) + QStringLiteral("/103"));
    EXPECT_EQ(InMemory(), Stored());
}

// ---- Save and Cancel of a stored set ----------------------------------------

// What was typed for one series is kept while another series is shown; Save
// stores the name and the edits of every series; a set saved as new and then
// again stays the one set.
TEST_F(TransponderAdministrationTest, EditsAcrossSeriesAreStoredTogether) {
    const uint32_t rental = StoreSet(QStringLiteral("Rental"), 2);
    ReloadSets();
    Open();
    SelectRows({QStringLiteral("Rental")});
    ShowDetails();

    Number(3)->setText(QStringLiteral("1A2B"));
    EXPECT_EQ(flow->State(), TState::Modified);
    Car(3)->setValue(77);
    ClickSerie(1);
    EXPECT_EQ(Pairs().at(2), Code(2, 3) + QStringLiteral("/203"));
    Number(10)->setText(QStringLiteral("ff00"));
    Car(10)->setValue(999);
    ClickSerie(0);
    EXPECT_EQ(Pairs().at(2), u"1A2B/77") << "series 1 as typed";
    EXPECT_EQ(InMemory(), Stored()) << "nothing stored or changed before Save";
    Control<QLineEdit>("edtSetName")->setText(QStringLiteral("Rental Pool"));
    Button("btnSave")->click();

    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, true, true}));
    EXPECT_EQ(StoredPair(rental, QStringLiteral("Series 1"), 3), u"1A2B/77");
    EXPECT_EQ(StoredPair(rental, QStringLiteral("Series 2"), 10), u"ff00/999");
    EXPECT_EQ(StoredPair(rental, QStringLiteral("Series 1"), 4), Code(1, 4) + QStringLiteral("/104"));
    EXPECT_EQ(StoredPair(rental, QStringLiteral("Series 2"), 3), Code(2, 3) + QStringLiteral("/203"));
    EXPECT_EQ(InMemory(), Stored());
    EXPECT_EQ(MasterNames(), (QStringList{"Rental Pool"}));
    EXPECT_EQ(Shown(TTransponderColumn::colName), (QStringList{"Rental Pool"}));

    // Cancel drops what was typed since.
    Number(1)->setText(QStringLiteral("DEAD"));
    Car(2)->setValue(5);
    Button("btnCancel")->click();
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, true, true}));
    EXPECT_EQ(Pairs().at(0), Code(1, 1) + QStringLiteral("/101"));
    EXPECT_EQ(Pairs().at(1), Code(1, 2) + QStringLiteral("/102"));
    EXPECT_EQ(InMemory(), Stored());

    // A new set saved, changed and saved again.
    Button("btnAdd")->click();
    Control<QLineEdit>("edtSetName")->setText(QStringLiteral("Fresh"));
    Button("btnSave")->click();
    ASSERT_NE(flow->Current(), nullptr);
    const uint32_t fresh = flow->Current()->GetKey();
    EXPECT_EQ(flow->Current()->GetSetName(), u"Fresh");
    EXPECT_FALSE(Button("btnRemove")->isEnabled()) << "until a row has the focus";
    Number(1)->setText(QStringLiteral("ABC"));
    Control<QLineEdit>("edtSetName")->setText(QStringLiteral("Fresh 2"));
    Button("btnSave")->click();
    EXPECT_EQ(StoredCount("transponder_set"), 2);
    EXPECT_EQ(flow->Current()->GetKey(), fresh);
    EXPECT_EQ(StoredPair(fresh, QStringLiteral("Series 1"), 1), u"ABC/1");
    EXPECT_EQ(MasterNames(), (QStringList{"Fresh 2", "Rental Pool"}));
    EXPECT_EQ(InMemory(), Stored());
}

// ---- Delete -----------------------------------------------------------------

// Remove deletes the sets of the selected rows with their series and
// transponders, but never a set the race engine uses (the loaded event's set
// or the transponder manager's active set), also not when it is one of
// several rows selected.
TEST_F(TransponderAdministrationTest, RemoveSkipsTheSetsTheRaceUses) {
    struct Case {
        const char *active;      // the transponder manager's set
        const char *eventSet;    // the loaded event's set
        std::vector<QString> rows;
        bool removeEnabled;
        const char *question;    // none: no question
        QStringList left;
    } cases[] = {
        {"B", nullptr, {"A", "B", "C"}, true, "selected records", {"B"}},
        {nullptr, "C", {"A", "C"}, true, "selected record?", {"B", "C"}},
        {"B", nullptr, {"C", "B"}, true, "selected record?", {"A", "B"}},
        {"B", nullptr, {"B"}, false, nullptr, {"A", "B", "C"}},
        {"A", "B", {"A", "B"}, false, nullptr, {"A", "B", "C"}},
        {nullptr, nullptr, {"A", "B", "C"}, true, "selected records", {}},
    };
    for (const Case &c : cases) {
        const std::string label = (c.active ? c.active : std::string("-")) + "/" + (c.eventSet ? c.eventSet : "-");
        EmptyTables();
        StoreSet(QStringLiteral("A"), 1);
        StoreSet(QStringLiteral("B"), 2);
        StoreSet(QStringLiteral("C"), 0);
        ReloadSets();
        activeSetKey = c.active ? MasterSet(QString::fromLatin1(c.active))->GetKey() : 0;
        raceEvent->SetKey(c.eventSet ? 5 : 0);
        raceEvent->SetTransponderSet(c.eventSet ? MasterSet(QString::fromLatin1(c.eventSet)) : nullptr);
        Open();
        SelectRows(c.rows);
        EXPECT_EQ(Button("btnRemove")->isEnabled(), c.removeEnabled) << label;
        boxes.Shown.clear();
        flow->Delete();

        if (c.question) {
            ASSERT_EQ(boxes.Shown.size(), 1u) << label;
            EXPECT_TRUE(boxes.Shown[0].Text.contains(QString::fromLatin1(c.question)))
                << label << ": " << boxes.Shown[0].Text.toStdString();
            EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::ListPage);
            EXPECT_EQ(flow->Current(), nullptr);
            EXPECT_FALSE(Button("btnRemove")->isEnabled());
        } else {
            EXPECT_TRUE(boxes.Shown.empty()) << label;
        }
        EXPECT_EQ(MasterNames(), c.left) << label;
        EXPECT_EQ(Shown(TTransponderColumn::colName), c.left) << label;
        EXPECT_EQ(InMemory(), Stored()) << label;
        int transponders = 0;
        for (const QString &name : c.left)
            transponders += 10 * MasterSet(name)->GetSerieCount();
        EXPECT_EQ(StoredCount("transponder"), transponders) << label;
        raceEvent->SetTransponderSet(nullptr);
    }
}

// Deleting a set unbinds the events of the master data that pointed to it.
TEST_F(TransponderAdministrationTest, DeletedSetLeavesNoEventPointingToIt) {
    StoreFour();
    masterData->Events().Add(std::make_unique<TQOR_Event>(*engine));
    TQOR_Event *event = masterData->Events()[0];
    event->SetTransponderSet(MasterSet(QStringLiteral("Zeta")));
    Open();
    SelectRows({QStringLiteral("Zeta")});
    Button("btnRemove")->click();
    EXPECT_EQ(MasterSet(QStringLiteral("Zeta")), nullptr);
    EXPECT_EQ(event->GetTransponderSet(), nullptr);
    EXPECT_EQ(InMemory(), Stored());
}

// ---- Refused writes ---------------------------------------------------------

// Every write of one user action is one transaction: when the database
// refuses any part of it, the error shows, nothing of it is stored, the
// master data keeps what it held and the dialog stays as it was. Once the
// database takes it, the same action does it all.
TEST_F(TransponderAdministrationTest, RefusedWriteShowsTheErrorAndChangesNothing) {
    struct Case {
        const char *name;
        // The trigger's timing and condition; %1 is the key of series 2 of
        // set Rental.
        const char *refuse;
        std::function<void()> prepare;
        std::function<void()> act;
        const char *error;
        TState state;
        int boxesPerTry;
    } cases[] = {
        {"save, series 2 refused", "BEFORE UPDATE ON transponder WHEN new.serie_id = %1 AND new.tx_nr = 7",
         [this] {
             Number(3)->setText(QStringLiteral("1111"));
             ClickSerie(1);
             Number(9)->setText(QStringLiteral("2222"));
             Control<QLineEdit>("edtSetName")->setText(QStringLiteral("Renamed"));
         },
         [this] { Button("btnSave")->click(); }, "could not be stored", TState::Modified, 1},
        {"save, the set's row refused", "BEFORE UPDATE ON transponder_set",
         [this] {
             Number(3)->setText(QStringLiteral("1111"));
             Control<QLineEdit>("edtSetName")->setText(QStringLiteral("Renamed"));
         },
         [this] { Button("btnSave")->click(); }, "could not be stored", TState::Modified, 1},
        {"new, seventh transponder refused", "BEFORE INSERT ON transponder WHEN new.tx_nr = 7", [] {},
         [this] { Button("btnAdd")->click(); }, "could not be stored", TState::Browse, 1},
        {"add series, its transponders refused", "BEFORE INSERT ON transponder WHEN new.tx_nr = 10", [] {},
         [this] { Button("btnAddSerie")->click(); }, "could not be stored", TState::Browse, 1},
        {"remove series, a transponder refused", "BEFORE DELETE ON transponder WHEN old.tx_nr = 5",
         [this] { ClickSerie(1); }, [this] { Button("btnRemoveSerie")->click(); }, "could not be deleted",
         TState::Browse, 2},
        {"delete, the set's row refused", "BEFORE DELETE ON transponder_set WHEN old.setname = 'Zeta'",
         [this] {
             Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
             SelectRows({QStringLiteral("Rental"), QStringLiteral("Zeta")});
         },
         [this] { Button("btnRemove")->click(); }, "could not be deleted", TState::Browse, 2},
        {"cancel of a new set refused", "BEFORE DELETE ON transponder_serie",
         [this] {
             Button("btnAdd")->click();
             Button("btnAddSerie")->click();
         },
         [this] { Button("btnCancel")->click(); }, "could not be deleted", TState::New, 1},
    };
    for (const Case &c : cases) {
        EmptyTables();
        const uint32_t rental = StoreSet(QStringLiteral("Rental"), 2);
        StoreSet(QStringLiteral("Zeta"), 1);
        ReloadSets();
        Open();
        SelectRows({QStringLiteral("Rental")});
        ShowDetails();
        c.prepare();
        ASSERT_TRUE(boxes.Shown.empty()) << c.name;
        const uint32_t serie2 = MasterSet(QStringLiteral("Rental"))->GetSerie(1)->GetKey();
        QString refuse = QString::fromLatin1(c.refuse);
        refuse.replace(QStringLiteral("%1"), QString::number(serie2));
        Refuse(refuse);
        const QString stored = Stored();
        const QString inMemory = InMemory();
        const QStringList names = Shown(TTransponderColumn::colName);
        const QStringList nodes = Nodes();
        const QStringList pairs = Pairs();
        const TButtons buttons = Buttons();
        const int page = Form().cxPageControl->currentIndex();
        const QString setName = Control<QLineEdit>("edtSetName")->text();

        c.act();

        ASSERT_EQ(boxes.Shown.size(), size_t(c.boxesPerTry)) << c.name;
        EXPECT_EQ(boxes.Shown.back().Caption, u"Error") << c.name;
        EXPECT_TRUE(boxes.Shown.back().Text.contains(QString::fromLatin1(c.error))) << c.name;
        EXPECT_TRUE(boxes.Shown.back().Text.contains(u"database or disk is full")) << c.name;
        EXPECT_EQ(Stored(), stored) << c.name << ": nothing written";
        EXPECT_EQ(InMemory(), inMemory) << c.name << ": the master data as it was";
        EXPECT_EQ(flow->State(), c.state) << c.name;
        EXPECT_EQ(Buttons(), buttons) << c.name;
        EXPECT_EQ(Form().cxPageControl->currentIndex(), page) << c.name;
        EXPECT_EQ(Shown(TTransponderColumn::colName), names) << c.name;
        EXPECT_EQ(Nodes(), nodes) << c.name;
        EXPECT_EQ(Pairs(), pairs) << c.name << ": what was typed stays";
        EXPECT_EQ(Control<QLineEdit>("edtSetName")->text(), setName) << c.name;

        // The same action once the database takes it.
        Allow();
        boxes.Shown.clear();
        c.act();
        EXPECT_EQ(boxes.Shown.size(), size_t(c.boxesPerTry - 1)) << c.name << ": no error";
        EXPECT_NE(Stored(), stored) << c.name;
        EXPECT_EQ(InMemory(), Stored()) << c.name;
        if (c.state == TState::Modified) {
            EXPECT_EQ(StoredPair(rental, QStringLiteral("Series 1"), 3), u"1111/103") << c.name;
            EXPECT_EQ(MasterNames().first(), u"Renamed") << c.name;
        }
        boxes.Shown.clear();
    }
}

// The same on a disk that is really full, and with a database that takes
// no writes: New, Save and Delete keep everything as it was, and do their
// work once the database takes writes again.
TEST_F(TransponderAdministrationTest, FullDiskKeepsEverythingAsItWas) {
    CloseDatabase();
    TSmallDisk disk;
    const QString why = disk.Mount(Root() + QStringLiteral("Database"), 8192);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    OpenDatabase();
    RunBrokenDatabaseSteps([&] { return disk.Fill(); }, [&] { return disk.MakeRoom(); });
    CloseDatabase();
}

TEST_F(TransponderAdministrationTest, ReadOnlyDatabaseKeepsEverythingAsItWas) {
    const auto queryOnly = [this](bool on) {
        engine->GetDatabase().Exec(QStringLiteral("PRAGMA query_only = %1").arg(on ? 1 : 0));
        return true;
    };
    RunBrokenDatabaseSteps([&] { return queryOnly(true); }, [&] { return queryOnly(false); });
}

// ---- An import reloads the master data --------------------------------------

// An import that reloads the master data while the dialog asks frees every
// set it showed: the dialog takes the sets anew by their keys and deletes
// exactly those the user chose.
TEST_F(TransponderAdministrationTest, ImportReloadWhileAskingDeletesByKey) {
    StoreFour();
    Open();
    SelectRows({QStringLiteral("Rental"), QStringLiteral("Zeta")});
    TWhileAsking reload([this] {
        masterData->Clear();
        masterData->LoadAll();
        bus.Broadcast(DialogIds::DataImport, 0, 0);
    });
    Button("btnRemove")->click();
    ASSERT_TRUE(reload.Done());
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(MasterNames(), (QStringList{"Bravo", "club a"}));
    EXPECT_EQ(Shown(TTransponderColumn::colName), (QStringList{"Bravo", "club a"}));
    EXPECT_EQ(InMemory(), Stored());
}

// What was typed survives a reload; Save stores it into the reloaded set.
// A reload that took away the series shown shows the set's first series.
TEST_F(TransponderAdministrationTest, ImportReloadKeepsWhatWasTyped) {
    StoreFour();
    Open();
    SelectRows({QStringLiteral("Zeta")});
    ShowDetails();
    ClickSerie(1);
    Number(2)->setText(QStringLiteral("BEEF"));
    Control<QLineEdit>("edtSetName")->setText(QStringLiteral("Zeta 2"));
    masterData->Clear();
    masterData->LoadAll();
    bus.Broadcast(DialogIds::DataImport, 5, 0);

    EXPECT_EQ(flow->State(), TState::Modified);
    EXPECT_EQ(Number(2)->text(), u"BEEF");
    EXPECT_EQ(Nodes(), (QStringList{"Series 1", "Series 2", "Series 3"}));
    EXPECT_EQ(Tree()->currentItem(), Tree()->topLevelItem(1));
    EXPECT_EQ(flow->CurrentSerie(), MasterSet(QStringLiteral("Zeta"))->GetSerie(1));
    Button("btnSave")->click();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(MasterSet(QStringLiteral("Zeta 2"))->GetSerie(1)->GetTransponder(1)->GetTxNumber(), u"BEEF");
    EXPECT_EQ(InMemory(), Stored());

    // The series shown is gone after the reload.
    Number(5)->setText(QStringLiteral("CAFE"));
    const uint32_t serie = flow->CurrentSerie()->GetKey();
    engine->GetDatabase().Exec(QStringLiteral("DELETE FROM transponder WHERE serie_id = %1").arg(serie));
    engine->GetDatabase().Exec(QStringLiteral("DELETE FROM transponder_serie WHERE key = %1").arg(serie));
    masterData->Clear();
    masterData->LoadAll();
    bus.Broadcast(DialogIds::DataImport, 0, 0);
    EXPECT_EQ(Nodes(), (QStringList{"Series 1", "Series 3"}));
    EXPECT_EQ(Pairs().first(), Code(1, 1) + QStringLiteral("/101"));
    Button("btnSave")->click();
    EXPECT_EQ(InMemory(), Stored());

    // A new set that the reload no longer has: nothing is left to save.
    Button("btnAdd")->click();
    const uint32_t added = flow->EditedSet()->GetKey();
    engine->GetDatabase().Exec(QStringLiteral("DELETE FROM transponder WHERE set_id = %1").arg(added));
    engine->GetDatabase().Exec(QStringLiteral("DELETE FROM transponder_serie WHERE set_id = %1").arg(added));
    engine->GetDatabase().Exec(QStringLiteral("DELETE FROM transponder_set WHERE key = %1").arg(added));
    masterData->Clear();
    masterData->LoadAll();
    bus.Broadcast(DialogIds::DataImport, 0, 0);
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(flow->EditMode(), TFlow_Template::emExisting);
    EXPECT_EQ(flow->EditedSet(), MasterSet(QStringLiteral("Zeta 2")));
    EXPECT_EQ(InMemory(), Stored());
}

} // namespace
