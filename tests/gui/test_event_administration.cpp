// The event administration: driven headless by its controls' names on a real
// SQLite program folder, its questions, warnings and choosers answered by
// their buttons.

#include "BoxAnswers.h"
#include "EnglishFormsFixture.h"
#include "GridClicks.h"
#include "HangGuard.h"
#include "KeyPresses.h"
#include "SmallDisk.h"
#include "common/Routines.h"
#include "core/MainWindowEvents.h"
#include "core/MessageBox.h"
#include "database/Schema.h"
#include "database/ServerEngine.h"
#include "gui/admin/Choosers.h"
#include "gui/admin/CurrencyCodes.h"
#include "gui/admin/EventAdministration.h"
#include "model/EventUpdate.h"
#include "model/EventType.h"
#include "model/MasterData.h"
#include "race/RaceConfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace {

using TEventColumn = TFlow_EventAdministration::TColumn;
using TSectionColumn = TFlow_EventAdministration::TSectionColumn;
using TState = TFlow_AdminDialog::TState;
using TInnerPage = TGUI_EventAdministrationDlg::TInnerPage;

// Hears the event bus.
class TEventBusLog : public ICore_BusListener {
public:
    // One broadcast as it was heard. The defaulted comparison lets a test compare the whole list
    // at once, so a surplus message or a wrong order fails just like a missing one.
    struct TMessage {
        int32_t Sender;
        uint8_t Kind;
        int32_t Object;
        bool operator==(const TMessage &) const = default;
    };
    // Appends in the order of arrival and never clears. A test that counts messages empties
    // Messages after it has opened the event and before the action it measures.
    void OnBusEvent(int32_t sender, uint8_t kind, int32_t object) override {
        Messages.push_back({sender, kind, object});
    }
    std::vector<TMessage> Messages;
};

// Runs open() while act() works the modal window of type Window that it
// opens; a window still open after HangGuardMs is rejected, so that a failing
// test cannot hang.
template <class Window>
void DriveModal(const std::function<void()> &open, const std::function<void(Window &)> &act) {
    // Written by the timer's callback while open() is still blocked in the modal window's own
    // event loop. It stays false when no window of the wanted type was found, and the last line
    // then reports it.
    bool acted = false;
    // The zero timer is queued before open() is called, so it fires on the first turn of the
    // nested event loop the modal window runs. At that moment the window is up and act() can work
    // it.
    QTimer::singleShot(0, [&] {
        // A modal window of another type gives null here just like no window at all. The failure
        // is recorded, act() is skipped, and the watchdog below closes whatever is open.
        auto *window = dynamic_cast<Window *>(QApplication::activeModalWidget());
        if (!window) {
            ADD_FAILURE() << "no window open";
            return;
        }
        acted = true;
        act(*window);
    });
    // Lives on the stack, so it stops when this function returns and cannot reject a window that a
    // later step of the same test opens.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    // Has to start before open(), which does not return until the modal window is closed.
    watchdog.start(HangGuardMs);
    open();
    EXPECT_TRUE(acted) << "nothing waited";
}

// The one day the dates are reckoned from. Stored events start and end on it, and their
// registration runs from 4 April 08:00 (30 days before) to 2 May 20:00 (two days before).
const QDate EventDay(2024, 5, 4);

// Owns the objects a running program would own and lends them to the dialog through env as raw
// pointers and callbacks. Tests read two views of the same data: MasterEvent gives the record in
// memory, StoredEvent and StoredRow read the table afresh. Comparing them shows when a change
// reached which of the two.
class EventAdministrationTest : public TEnglishFormsFixture {
public:
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_MasterData> masterData;
    std::unique_ptr<TCore_EventUpdate> eventUpdate;
    std::unique_ptr<TQOR_Event> raceEvent;
    TCore_RaceConfig raceConfig;
    // Borrowed from the master data's sets, not owned. It plays the race engine's active set: the
    // dialog reads and replaces it through the two env.Race callbacks wired in SetUp.
    TQOR_TransponderSet *activeSet = nullptr;
    TCore_EventHandle bus;
    TEventBusLog busLog;
    std::unique_ptr<TFlow_EventAdministration> flow;
    // Counted by the save hooks that Open() installs. Neither counter is reset when the dialog is
    // opened again, so expected numbers are totals over the whole test.
    int webPagesBuilt = 0;
    int eventsPublished = 0;
    TMessageBoxAnswers boxes;

    // Keys of what Seed stores.
    uint32_t alpha = 0, beta = 0, gamma = 0;           // organisers
    // Alpha and Gamma have one track each and Beta has two. That difference decides what a change
    // of organiser does to the section rows: a single track is taken over, several leave the rows
    // without one.
    uint32_t alphaRing = 0, betaShort = 0, betaLong = 0, gammaRing = 0;
    uint32_t clubSet = 0, rentalSet = 0;
    uint32_t touring = 0, buggy = 0;                    // sections
    uint32_t spring = 0, autumn = 0, archived = 0;      // events
    std::vector<uint32_t> springRows;                   // its section rows: touring, buggy, top, plus

    EventAdministrationTest() : raceConfig(QString()) {}

    // Wires env first, then creates the database and fills it. No dialog is opened here, so a test
    // can still change the tables or the loaded event before it calls Open().
    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        // A fatal failure inside the base SetUp only leaves that function. Without this check the
        // wiring would go on over a half-built fixture.
        ASSERT_FALSE(HasFatalFailure());
        env.TableLineColors = [] { return TTableLineColors{QColor(0xFF, 0xFF, 0xFF), QColor(0xD9, 0xE9, 0xFF)}; };
        env.EventBus = &bus;
        bus.Register(&busLog);
        env.RaceConfig = &raceConfig;
        // The callbacks look up the members when they are called, not now. raceEvent is still null
        // at this point, and the full-disk test later replaces it without having to wire anything
        // again.
        env.Race.CurrentEvent = [this] { return raceEvent.get(); };
        env.Race.ActiveTransponderSet = [this] { return activeSet; };
        env.Race.SetActiveTransponderSet = [this](TQOR_TransponderSet *set) { activeSet = set; };
        // eventUpdate is created further down by OpenDatabase; the callback runs when an event is
        // selected, long after that.
        env.UpdateEventData = [this](TQOR_Event &event) { return eventUpdate->UpdateEvent(event); };
        // Seed stores its records through the engine, so the database must be open first.
        OpenDatabase();
        Seed();
    }

    // Releases in reverse order of dependence: the dialog first, since it works on everything
    // below through env, and the engine last, since the event, the updater and the master data
    // were built on it. A test that has already reset them is fine, as resetting an empty pointer
    // does nothing.
    void TearDown() override {
        flow.reset();
        bus.Unregister(&busLog);
        raceEvent.reset();
        eventUpdate.reset();
        masterData.reset();
        engine.reset();
    }

    // Creates the engine and everything built on it, and points env at the new objects, because
    // its raw pointers would otherwise still name the old ones. The master data starts empty, so
    // LoadMasterData has to follow, and raceEvent holds no event until a test assigns one.
    void OpenDatabase() {
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        masterData = std::make_unique<TCore_MasterData>(*engine);
        eventUpdate = std::make_unique<TCore_EventUpdate>(*engine);
        raceEvent = std::make_unique<TQOR_Event>(*engine);
        env.Engine = engine.get();
        env.MasterData = masterData.get();
    }

    // Creates an entity on the engine, lets the caller fill it and returns what Insert() gives,
    // which the callers use as the new record's key. The master data does not learn of the record
    // until it is loaded again.
    template <class Entity, class Setup>
    uint32_t Store(Setup setup) {
        Entity entity(*engine);
        setup(entity);
        return entity.Insert();
    }
    // The initial is the first five characters of the name: "Alpha Club" gives "Alpha", while
    // "Beta Racing" gives "Beta" with the blank after it.
    uint32_t StoreHost(const char *name) {
        return Store<TQOR_Host>([&](TQOR_Host &h) {
            h.SetInitial(QString::fromUtf8(name).left(5));
            h.SetName(QString::fromUtf8(name));
        });
    }
    uint32_t StoreTrack(uint32_t host, const char *name) {
        return Store<TQOR_Track>([&](TQOR_Track &t) {
            t.SetHostId(host);
            t.SetTrackName(QString::fromUtf8(name));
        });
    }
    // Stores the fields an event needs to pass the checks of Save: a name, an organiser, a sport
    // (1, shown as "On-road") and dates in order. Set, association, event type, currency and the
    // online flags are left out, so tests that need them add them.
    uint32_t StoreEvent(const char *name, uint32_t host, int version, bool isArchived = false) {
        return Store<TQOR_Event>([&](TQOR_Event &e) {
            e.SetEventName(QString::fromUtf8(name));
            e.SetHostId(host);
            e.SetVersion(version);
            e.SetArchived(isArchived);
            e.SetSports(1);
            e.SetReportPrefix(QStringLiteral("FP"));
            e.SetDates(QDateTime(EventDay, QTime(0, 0)), QDateTime(EventDay, QTime(0, 0)));
            e.SetOpenRegistration(QDateTime(EventDay.addDays(-30), QTime(8, 0)));
            e.SetCloseRegistration(QDateTime(EventDay.addDays(-2), QTime(20, 0)));
        });
    }
    // For an ordinary section, parent and kind stay 0. Kind 1 is shown as Top and kind 2 as Plus
    // of the parent section, so a row with parent touring and kind 1 reads "Touring 1:10  [Top]".
    uint32_t StoreRow(uint32_t event, uint32_t section, uint32_t track, uint32_t sortIndex, uint32_t parent = 0,
                      int16_t kind = 0) {
        return Store<TQOR_SectionData>([&](TQOR_SectionData &r) {
            r.SetEventId(event);
            r.SetSectionId(section);
            r.SetTrackId(track);
            r.SetSortIndex(sortIndex);
            r.SetParentId(parent);
            r.SetAuxiliary(kind);
        });
    }

    // Stores parents before the records that carry their keys: organisers before tracks, the
    // association before its event types, sections and events before section rows. The master data
    // is loaded last so that it sees all of it.
    void Seed() {
        alpha = StoreHost("Alpha Club");
        alphaRing = StoreTrack(alpha, "Alpha Ring");
        beta = StoreHost("Beta Racing");
        betaShort = StoreTrack(beta, "Beta Short");
        betaLong = StoreTrack(beta, "Beta Long");
        gamma = StoreHost("Gamma Park");
        gammaRing = StoreTrack(gamma, "Gamma Ring");
        clubSet = Store<TQOR_TransponderSet>([](TQOR_TransponderSet &s) { s.SetSetName(QStringLiteral("Club Set")); });
        rentalSet =
            Store<TQOR_TransponderSet>([](TQOR_TransponderSet &s) { s.SetSetName(QStringLiteral("Rental Set")); });
        const uint32_t dmc = Store<TQOR_Block>([](TQOR_Block &b) {
            b.SetInitial(QStringLiteral("DMC"));
            b.SetName(QStringLiteral("DMC"));
        });
        // "Lauf" is stored first and is the entry expected when the configured default event type
        // is unknown. "Meisterschaft" as the second one makes a chosen default distinguishable
        // from the first.
        for (const char *type : {"Lauf", "Meisterschaft"}) {
            Store<TQOR_EventType>([&](TQOR_EventType &t) {
                t.SetAssociationId(dmc);
                t.SetName(QString::fromUtf8(type));
            });
        }
        touring = Store<TQOR_Section>([](TQOR_Section &s) {
            s.SetName(QStringLiteral("Touring 1:10"));
            s.SetCode(QStringLiteral("TW"));
        });
        buggy = Store<TQOR_Section>([](TQOR_Section &s) {
            s.SetName(QStringLiteral("Buggy"));
            s.SetCode(QStringLiteral("BU"));
        });

        // Spring is already at version 34, so selecting it has no steps to run. Autumn and the
        // archived event are stored at 30 to tell the update of a live event from the untouched
        // archived one.
        spring = StoreEvent("Frühjahrspreis", alpha, 34);
        {
            // Reads the stored event back and updates it with the columns StoreEvent does not
            // take. A failing ASSERT leaves Seed at once, so later records would be missing as
            // well.
            TQOR_Event event(*engine);
            ASSERT_TRUE(event.LoadFirst(QStringLiteral("key = ?1"), {spring}));
            event.SetTransponderSet(nullptr);
            event.SetBlock(QStringLiteral("DMC"));
            event.SetEventTypeName(QStringLiteral("Meisterschaft"));
            event.SetCurrency(QStringLiteral("EUR"));
            ASSERT_TRUE(event.Update());
        }
        // The set's key goes straight into its column, because the master data, and with it the
        // set objects, is loaded only at the end of Seed.
        engine->GetDatabase().Exec(
            QStringLiteral("UPDATE events SET transponder_set_id = %1 WHERE key = %2").arg(clubSet).arg(spring));
        // The sort indexes 1 to 4 fix the order in which the dialog lists the rows, so position i
        // of springRows is row i of the section grid. Tests rely on that to match grid rows with
        // stored keys.
        springRows = {StoreRow(spring, touring, alphaRing, 1), StoreRow(spring, buggy, alphaRing, 2),
                      // Sections the master data does not list: Top and Plus of their parents.
                      StoreRow(spring, 9001, alphaRing, 3, touring, 1), StoreRow(spring, 9002, alphaRing, 4, buggy, 2)};
        autumn = StoreEvent("Herbstlauf", beta, 30);
        StoreRow(autumn, touring, betaShort, 1);
        archived = StoreEvent("Winterpokal 2019", gamma, 30, true);
        // The records in memory reflect the tables as of this call. Whatever a test stores or
        // changes by SQL afterwards needs another load to be seen there.
        LoadMasterData();
    }

    // Throws away the records in memory and reads them anew, so pointers obtained earlier from the
    // master data must not be used afterwards. A dialog that was open is therefore discarded with
    // flow.reset(), or told by a bus message as an import would do.
    void LoadMasterData() {
        masterData->Clear();
        masterData->LoadAll();
    }

    // Builds, wires and shows a new dialog. An older one would be destroyed only after the new one
    // exists, because the assignment comes last; tests that open repeatedly reset flow first so
    // that two never coexist.
    TFlow_EventAdministration &Open() {
        flow = std::make_unique<TFlow_EventAdministration>(env);
        // Set before the dialog is shown. The first hook stands for building the web pages, the
        // second for telling the online portal; both count the call and return true.
        flow->SetSaveHooks({[this] {
                                ++webPagesBuilt;
                                return true;
                            },
                            [this](const TQOR_Event &) {
                                ++eventsPublished;
                                return true;
                            }});
        flow->Show();
        return *flow;
    }

    // Usable only between Open() and the next flow.reset(), since it goes through the dialog that
    // flow owns.
    TGUI_EventAdministrationDlg &Form() const { return *flow->Form(); }
    QTableView *Grid() const { return Form().Grid(); }
    QTableView *Sections() const { return Form().cxCategoryTable; }
    // Finds a child by object name and type together, so the right name with the wrong type counts
    // as missing. A miss is recorded with the control's name and gives null.
    template <class T = QWidget>
    T *Control(const char *name) const {
        T *control = Form().findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QPushButton *Button(const char *name) const { return Control<QPushButton>(name); }

    // Reads a whole column through the model, not the view, so hidden columns can be checked too.
    // The position in the result is the model's row.
    static QStringList Column(const QTableView *grid, int column, int role = Qt::DisplayRole) {
        QStringList cells;
        const QAbstractItemModel *model = grid->model();
        for (int row = 0; row < model->rowCount(); ++row)
            cells << model->data(model->index(row, column), role).toString();
        return cells;
    }
    // Gives the row of the event whose name matches exactly, or -1. It is searched anew each time,
    // since a save can rename the event and a reload can change the rows.
    int RowOf(const char *eventName) const {
        return int(Column(Grid(), TEventColumn::colEventName).indexOf(QString::fromUtf8(eventName)));
    }
    // A mouse click on the event's row.
    void Select(const char *eventName) {
        const int row = RowOf(eventName);
        // Stops before a click on row -1 when the event is not listed. The ASSERT leaves this
        // helper only, so a caller that depends on it has to ask for the failure itself.
        ASSERT_GE(row, 0) << eventName;
        ClickRow(Grid(), row, TEventColumn::colEventName);
    }
    // Selects and opens it on the detail page.
    void OpenEvent(const char *eventName) {
        Select(eventName);
        // An ASSERT that failed in Select has merely returned from Select; without this line the
        // double click would go to a row that was not found.
        ASSERT_FALSE(HasFatalFailure());
        // Only the signal is emitted, since the click in Select has already made the event
        // current. A real double click would bring both.
        emit Grid()->doubleClicked(Grid()->model()->index(RowOf(eventName), TEventColumn::colEventName));
        ASSERT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::DetailPage);
    }
    // A mouse click on the section row, its page shown first as the user
    // shows it.
    void SelectSectionRow(int row) {
        Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::DetailPage);
        Form().cxPageControl1->setCurrentIndex(TInnerPage::SectionsPage);
        ClickRow(Sections(), row, TSectionColumn::scSection);
    }
    // Double-clicks the section row and picks the track in the chooser that
    // opens.
    void ChooseTrack(int row, uint32_t track) {
        SelectSectionRow(row);
        DriveModal<TGUI_TrackSelectionDlg>(
            [&] { emit Sections()->doubleClicked(Sections()->model()->index(row, TSectionColumn::scSection)); },
            [&](TGUI_TrackSelectionDlg &chooser) {
                // The chooser is worked by the track's key, so the order in which it lists the
                // tracks does not matter.
                auto *model = static_cast<TChooserModel *>(chooser.View->model());
                chooser.lpGrid->SelectRow(model->RowOfKey(track));
                chooser.btnOk->click();
            });
    }

    // The record in memory, borrowed from the master data and valid until the next LoadMasterData.
    // A successful save changes this same object, so a pointer taken before the save shows the new
    // values.
    TQOR_Event *MasterEvent(uint32_t key) const { return masterData->Events().FindByKey(key); }
    // Reads the row into a new object, so it shows what the table holds and owes nothing to the
    // dialog or the master data. An unknown key records a failure and returns the event unfilled.
    std::unique_ptr<TQOR_Event> StoredEvent(uint32_t key) const {
        auto event = std::make_unique<TQOR_Event>(*engine);
        EXPECT_TRUE(event->LoadFirst(QStringLiteral("key = ?1"), {key}));
        return event;
    }
    std::unique_ptr<TQOR_SectionData> StoredRow(uint32_t key) const {
        auto row = std::make_unique<TQOR_SectionData>(*engine);
        EXPECT_TRUE(row->LoadFirst(QStringLiteral("key = ?1"), {key}));
        return row;
    }
    // Keeps the order of the keys passed in, so an expected list can be written down in the order
    // of springRows.
    std::vector<uint32_t> StoredTracks(const std::vector<uint32_t> &rows) const {
        std::vector<uint32_t> tracks;
        for (uint32_t row : rows)
            tracks.push_back(StoredRow(row)->GetTrackId());
        return tracks;
    }

    // Changes the table behind the master data's back. A test then either loads it again or sets
    // the same value on the record in memory.
    void Exec(const QString &sql) { engine->GetDatabase().Exec(sql); }
    // Makes every update of the events table fail as a full disk would.
    void FailEventUpdates(const QString &when = QStringLiteral("1")) {
        // ABORT undoes only the refused statement and leaves SQLite's transaction open. Section
        // rows written earlier in the same transaction therefore vanish only if the save itself
        // rolls back. The condition narrows the failure: "new.version = 31 AND old.key = 7" would
        // stop one step of one event and let other updates pass. The default 1 refuses them all.
        Exec(QStringLiteral("CREATE TRIGGER \"fail_events\" BEFORE UPDATE ON \"events\" WHEN %1 "
                            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")
                 .arg(when));
    }
    // Works only after FailEventUpdates, since SQLite refuses to drop a trigger that does not
    // exist.
    void AllowEventUpdates() { Exec(QStringLiteral("DROP TRIGGER \"fail_events\"")); }

    QString Text(int id) const { return Form().GetText(id); }
    // Used in failure messages, so that an unexpected box shows its text in the test's output.
    QString ShownTexts() const {
        QStringList texts;
        for (const auto &shown : boxes.Shown)
            texts << shown.Text;
        return texts.join(u'|');
    }
    // The background of an editor: 0xFFFF00 marks the field that failed a check, 0xFFFFCC is the
    // normal colour of fields such as the name and the organiser.
    QColor Base(const char *name) const { return Control(name)->palette().color(QPalette::Base); }

    // Works out the expected path independently of the dialog, so comparing it with ReportRoot()
    // is a real check.
    QString ReportFolder(const TQOR_Event &event) const {
        return Root() + QStringLiteral("Reports/") + MakeFileNameSafe(event.GetReportFolderName());
    }
};

// ---- Opening ----------------------------------------------------------------

// The list shows every event with its organiser, set, dates, version and
// archive file; key, flag, info and active lead, flag and info hidden; the
// event the race engine holds is green. There is nothing to add or remove,
// and nothing to edit before an event is chosen.
TEST_F(EventAdministrationTest, OpensOnTheListOfEveryEvent) {
    // Makes spring the loaded event before the list is built. Its row has to come out green, and
    // Herbstlauf is checked as the counterexample.
    raceEvent->Assign(*MasterEvent(spring));
    Open();
    EXPECT_EQ(Form().windowTitle(), u"Event Administration");
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::ListPage);
    EXPECT_FALSE(Button("btnAdd")->isVisibleTo(&Form()));
    EXPECT_FALSE(Button("btnRemove")->isVisibleTo(&Form()));
    EXPECT_TRUE(Button("btnClose")->isEnabled());
    EXPECT_FALSE(Button("btnSave")->isEnabled());
    EXPECT_EQ(Grid()->selectionMode(), QAbstractItemView::SingleSelection);

    // Sorted by "active": the archived event first.
    EXPECT_EQ(Column(Grid(), TEventColumn::colEventName),
              (QStringList{"Winterpokal 2019", "Frühjahrspreis", "Herbstlauf"}));
    EXPECT_EQ(Column(Grid(), TEventColumn::colActive), (QStringList{"No", "Yes", "Yes"}));
    // The hidden flag runs opposite to "active": 1 for the archived event, 0 for the two others.
    EXPECT_EQ(Column(Grid(), TEventColumn::colFlag), (QStringList{"1", "0", "0"}));
    const int row = RowOf("Frühjahrspreis");
    const QAbstractItemModel *model = Grid()->model();
    const auto cell = [&](int column, int role = Qt::DisplayRole) {
        return model->data(model->index(row, column), role);
    };
    EXPECT_EQ(cell(TEventColumn::colKey).toString(), QString::number(spring));
    EXPECT_EQ(cell(TEventColumn::colHostName).toString(), u"Alpha Club");
    EXPECT_EQ(cell(TEventColumn::colTxSetName).toString(), u"Club Set");
    EXPECT_EQ(cell(TEventColumn::colStartDate).toString(), u"04.05.2024");
    EXPECT_EQ(cell(TEventColumn::colEndDate).toString(), u"04.05.2024");
    EXPECT_EQ(cell(TEventColumn::colVersion).toString(), u"v34");
    EXPECT_EQ(cell(TEventColumn::colArchiveFile).toString(), MasterEvent(spring)->GetFKeyText());
    EXPECT_EQ(cell(TEventColumn::colEventName, Qt::BackgroundRole).value<QColor>(), QColor(0x00FF00));
    EXPECT_NE(model->data(model->index(RowOf("Herbstlauf"), TEventColumn::colEventName), Qt::BackgroundRole).value<QColor>(),
              QColor(0x00FF00));

    const QHeaderView *header = Grid()->horizontalHeader();
    EXPECT_TRUE(Grid()->isColumnHidden(TEventColumn::colFlag));
    EXPECT_TRUE(Grid()->isColumnHidden(TEventColumn::colInfo));
    // A hidden column keeps its visual position, so key, flag, info and active occupy positions 0
    // to 3 although two of them cannot be seen.
    for (int position = 0; position < 4; ++position)
        EXPECT_EQ(header->logicalIndex(position), (std::vector<int>{TEventColumn::colKey, TEventColumn::colFlag,
                                                                    TEventColumn::colInfo, TEventColumn::colActive})[position]);

    // The detail page by its tab: nothing to edit.
    Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::DetailPage);
    for (const char *editor : {"edtEventName", "cbHost", "cbSport", "dtpRaceStart", "edtRaceDirector", "cbLogo"})
        EXPECT_FALSE(Control(editor)->isEnabled()) << editor;
    // Setting the text works on a disabled editor too and sends its change signal. With no event
    // chosen, that must not turn the dialog to Modified.
    Control<QLineEdit>("edtRaceDirector")->setText(QStringLiteral("typed"));
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_TRUE(boxes.Shown.empty());
}

// ---- The data update --------------------------------------------------------

// Selecting an event of version 30 runs its updates up to 34 and shows v34;
// an archived one runs none. An event whose update fails is not shown:
// nothing of it can be edited or saved, and it stays at its version.
TEST_F(EventAdministrationTest, SelectingAnEventBringsItsDataUpToDate) {
    Open();
    Select("Herbstlauf");
    // The record in memory and the row in the table are checked separately, because an update that
    // reached only one of them would go unnoticed in the list.
    EXPECT_EQ(MasterEvent(autumn)->GetVersion(), 34);
    EXPECT_EQ(StoredEvent(autumn)->GetVersion(), 34);
    EXPECT_EQ(Column(Grid(), TEventColumn::colVersion).at(RowOf("Herbstlauf")), u"v34");
    EXPECT_EQ(flow->Current(), MasterEvent(autumn));
    EXPECT_EQ(Control<QLineEdit>("edtEventName")->text(), u"Herbstlauf");
    EXPECT_TRUE(Control<QLineEdit>("edtEventName")->isEnabled());

    Select("Winterpokal 2019");
    EXPECT_EQ(StoredEvent(archived)->GetVersion(), 30) << "archived: updated when restored";
    EXPECT_EQ(Column(Grid(), TEventColumn::colVersion).at(RowOf("Winterpokal 2019")), u"v30");
    // Not updating is no failure here: the archived event still becomes the current one, unlike
    // the event further down whose update is refused.
    EXPECT_EQ(flow->Current(), MasterEvent(archived));
    EXPECT_FALSE(Form().cxPageControl1->isTabVisible(TInnerPage::SectionsPage)) << "archived: no sections";
    EXPECT_FALSE(Control("cbHost")->isEnabled());
    EXPECT_TRUE(boxes.Shown.empty());

    // An event whose step 31 fails. Its warning shows once the click has
    // highlighted the event it speaks of.
    const uint32_t broken = StoreEvent("Sommerfest", alpha, 30);
    // The new event has to be in memory to be listed, and loading replaces the records the open
    // dialog works with, so a fresh dialog follows.
    LoadMasterData();
    flow.reset();
    Open();
    // Makes another event current first. Only then does the null found after the failed selection
    // show that the previous event was let go as well.
    Select("Herbstlauf");
    // Refuses the step to version 31 for this one event, so the failure strikes at the first step
    // and the event stays at 30.
    FailEventUpdates(QStringLiteral("new.version = 31 AND old.key = %1").arg(broken));
    QList<int> highlighted;
    // Takes note of the highlighted rows at the moment the warning is open; looking afterwards
    // could not tell whether the highlight came before the box or after it.
    boxes.WhileOpen = [&](const TMessageBoxAnswers::TShown &) { highlighted = SelectedRowsOf(Grid()); };
    Select("Sommerfest");
    // The warning does not come up within the click but from the event loop afterwards, so the
    // loop has to be run until it was shown.
    ASSERT_TRUE(PumpUntil([&] { return !boxes.Shown.empty(); }));
    // The callback refers to a local variable, so it is removed once it has served.
    boxes.WhileOpen = {};
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, Text(0x5E42));
    EXPECT_EQ(highlighted, QList<int>{RowOf("Sommerfest")});
    EXPECT_EQ(SelectedRowsOf(Grid()), QList<int>{RowOf("Sommerfest")});
    // The row stays highlighted although no event is current. Code that needs the event must ask
    // Current() and not the grid's selection.
    EXPECT_EQ(flow->Current(), nullptr);
    EXPECT_EQ(StoredEvent(broken)->GetVersion(), 30);
    EXPECT_EQ(MasterEvent(broken)->GetVersion(), 30);
    emit Grid()->doubleClicked(Grid()->model()->index(RowOf("Sommerfest"), TEventColumn::colEventName));
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::DetailPage);
    for (const char *editor : {"edtEventName", "cbHost", "cbSport", "edtRaceDirector", "cxCategoryTable"})
        EXPECT_FALSE(Control(editor)->isEnabled()) << editor;
    EXPECT_EQ(Sections()->model()->rowCount(), 0);
    // The editor is disabled, yet setText still sends its change signal. Without a current event
    // neither the state nor the Save button may react.
    Control<QLineEdit>("edtEventName")->setText(QStringLiteral("typed"));
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_FALSE(Button("btnSave")->isEnabled());
}

// ---- Showing an event -------------------------------------------------------

// An event on its detail page: every field in its editor, the organiser,
// association, event type and set selected, the sections with their tracks
// (Top and Plus rows by their parent's name), and the report view at the
// event's report folder, which is created.
TEST_F(EventAdministrationTest, ShowsTheEventWithItsSections) {
    Open();
    OpenEvent("Frühjahrspreis");
    // Filling the editors sends the same change signals as typing does, so the dialog has to tell
    // the two apart or each event would open as modified.
    EXPECT_EQ(flow->State(), TState::Browse) << "showing is no change";
    EXPECT_EQ(Control<QLineEdit>("edtEventName")->text(), u"Frühjahrspreis");
    EXPECT_EQ(Control<QComboBox>("cbHost")->currentText(), u"Alpha Club");
    // The chosen organiser is the master data's own record, compared by pointer, not a look-alike
    // with the same name.
    EXPECT_EQ(flow->ChosenHost(), masterData->Hosts().FindByKey(alpha));
    EXPECT_EQ(Control<QComboBox>("cbTransponderSet")->currentText(), u"Club Set");
    EXPECT_EQ(Control<QComboBox>("cbBlock")->currentText(), u"DMC");
    EXPECT_EQ(Control<QComboBox>("cbEventType")->currentText(), u"Meisterschaft");
    EXPECT_EQ(Control<QComboBox>("cbSport")->currentText(), u"On-road");
    EXPECT_EQ(Control<QComboBox>("cbCurrency")->currentText(), u"EUR");
    EXPECT_EQ(Control<QDateEdit>("dtpRaceStart")->date(), EventDay);
    EXPECT_FALSE(Form().cxPageControl1->isTabVisible(TInnerPage::OnlinePage)) << "the event takes no part online";
    EXPECT_TRUE(Form().cxPageControl1->isTabVisible(TInnerPage::SectionsPage));

    EXPECT_EQ(Column(Sections(), TSectionColumn::scKey),
              (QStringList{QString::number(springRows[0]), QString::number(springRows[1]),
                           QString::number(springRows[2]), QString::number(springRows[3])}));
    // Sections 9001 and 9002 are not in the master data, so their names cannot be looked up. They
    // are made from the parent's name and the kind: touring with kind 1 and buggy with kind 2.
    EXPECT_EQ(Column(Sections(), TSectionColumn::scSection),
              (QStringList{masterData->GetSectionDisplayName(touring), masterData->GetSectionDisplayName(buggy),
                           "Touring 1:10  [Top]", "Buggy  [Plus]"}));
    EXPECT_EQ(Column(Sections(), TSectionColumn::scTrack), QStringList(4, QStringLiteral("Alpha Ring")));
    // A dash stands for no limit, which the table holds as 0.
    EXPECT_EQ(Column(Sections(), TSectionColumn::scLimit), QStringList(4, QStringLiteral("-")));

    const QString folder = ReportFolder(*MasterEvent(spring));
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(flow->ReportRoot(), folder);
    EXPECT_EQ(Control<QLineEdit>("edtPath")->text(), folder);
    EXPECT_FALSE(Button("btnUp")->isEnabled());
    // Into a folder of it and up again, never above it.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Layout")));
    // The folder is entered through its index in the file model, as a double click in the view
    // would deliver it. The report root stays where it was, which is why the up button becomes
    // usable.
    emit Form().cxShellListView->doubleClicked(Form().ShellModel->index(folder + QStringLiteral("/Layout")));
    EXPECT_EQ(Control<QLineEdit>("edtPath")->text(), folder + QStringLiteral("/Layout"));
    EXPECT_TRUE(Button("btnUp")->isEnabled());
    Button("btnUp")->click();
    EXPECT_EQ(flow->ReportPath(), folder);
    EXPECT_FALSE(Button("btnUp")->isEnabled());

    // A stored currency the list lacks stays as it is.
    Exec(QStringLiteral("UPDATE events SET currency = 'DEM' WHERE key = %1").arg(spring));
    // The SQL above changed the table alone, so the record in memory is set to match. Going back
    // to the list and opening the event again makes the dialog show it anew.
    MasterEvent(spring)->SetCurrency(QStringLiteral("DEM"));
    Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
    OpenEvent("Frühjahrspreis");
    EXPECT_EQ(Control<QComboBox>("cbCurrency")->currentText(), u"DEM");
    // Another field is changed so that there is something to save. The currency, which the user
    // did not touch, must then be written back as "DEM" and not as an entry of the list.
    Control<QLineEdit>("edtRaceDirector")->setText(QStringLiteral("A. Meier"));
    Button("btnSave")->click();
    EXPECT_EQ(StoredEvent(spring)->GetCurrency(), u"DEM");
    EXPECT_EQ(StoredEvent(spring)->GetRaceDirector(), u"A. Meier");
    EXPECT_TRUE(boxes.Shown.empty());
}

// The currencies are the checked-in ISO 4217 list: three capitals each,
// alphabetical, none twice; the box offers them and starts at CHF.
TEST_F(EventAdministrationTest, CurrenciesAreTheIsoList) {
    const QStringList &codes = IsoCurrencyCodes();
    EXPECT_GT(codes.size(), 150);
    // A single comparison covers both rules: sorting would move a code that is out of order, and
    // removing duplicates would shorten the list if one appeared twice.
    QStringList sorted = codes;
    sorted.sort();
    sorted.removeDuplicates();
    EXPECT_EQ(sorted, codes);
    const QRegularExpression code(QStringLiteral("^[A-Z]{3}$"));
    for (const QString &c : codes)
        EXPECT_TRUE(code.match(c).hasMatch()) << c.toStdString();
    for (const char *c : {"CHF", "EUR", "GBP", "USD"})
        EXPECT_TRUE(codes.contains(QString::fromLatin1(c))) << c;
    Open();
    // Equal counts mean that the box has no blank or extra entry besides the codes.
    EXPECT_EQ(Control<QComboBox>("cbCurrency")->count(), codes.size());
    EXPECT_EQ(Control<QComboBox>("cbCurrency")->currentText(), u"CHF");
}

// ShowEvent opens the event of the key on its detail page; an unknown key
// leaves the dialog on its list with nothing to edit.
TEST_F(EventAdministrationTest, ShowEventOpensTheEventOfTheKey) {
    Open();
    flow->ShowEvent(autumn);
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::DetailPage);
    EXPECT_EQ(flow->Current(), MasterEvent(autumn));
    EXPECT_EQ(Control<QLineEdit>("edtEventName")->text(), u"Herbstlauf");
    EXPECT_TRUE(Control("edtEventName")->isEnabled());

    // Asked for while autumn is still open, so it also shows that an unknown key closes the event
    // shown before and does not just leave it standing.
    flow->ShowEvent(99999);
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::ListPage);
    EXPECT_EQ(flow->Current(), nullptr);
    EXPECT_FALSE(Control("edtEventName")->isEnabled());
}

// ---- Validation -------------------------------------------------------------

// Save checks the fields in a fixed order and stops at the first that
// fails: it turns yellow, its page shows, and the warning says why; nothing
// is stored. Equal dates pass every check, and the registration dates count
// only while the online registration is on.
TEST_F(EventAdministrationTest, ValidationStopsAtTheFirstFailingField) {
    // One attempt to save: an edit made on a freshly opened spring, and what Save has to answer.
    // The field and the page are looked at only when a text is expected.
    struct Case {
        const char *label;
        std::function<void(EventAdministrationTest &)> edit;
        int textId;         // 0: saved
        const char *field;  // the field that failed
        int page;
    };
    // Returns an edit to be run later. The name and text are captured by value, because the case
    // outlives this call.
    const auto set = [](const char *name, const QString &text) {
        return [name, text](EventAdministrationTest &t) { t.Control<QLineEdit>(name)->setText(text); };
    };
    // Turns on both online flags and then sets the two times. Both flags are needed, since the
    // registration dates do not count while either is off.
    const auto registration = [](QDate open, QTime openTime, QDate close, QTime closeTime) {
        return [=](EventAdministrationTest &t) {
            t.Control<QCheckBox>("cbZoVOVUpload")->setChecked(true);
            t.Control<QCheckBox>("cbZoVOVRegistration")->setChecked(true);
            t.Control<QDateTimeEdit>("dedtOpenRegistration")->setDateTime(QDateTime(open, openTime));
            t.Control<QDateTimeEdit>("dedtCloseRegistration")->setDateTime(QDateTime(close, closeTime));
        };
    };
    // The times sit right at the limits. Closing on 5 May 00:00 is already past the event's last
    // day, 4 May. Closing on 25 April at 07:59 is one minute before the opening at 08:00. Opening
    // and closing both at 18:00 on 4 May passes, which also shows that closing is measured against
    // the end by day, as the end carries no time.
    const Case cases[] = {
        {"empty name", set("edtEventName", QStringLiteral("   ")), 16457, "edtEventName", TInnerPage::EventPage},
        {"name before sport",
         [](EventAdministrationTest &t) {
             // Both fields are wrong, so the warning about the name proves that the name is
             // checked before the sport and that only one warning appears.
             t.Control<QLineEdit>("edtEventName")->clear();
             t.Control<QComboBox>("cbSport")->setCurrentIndex(0);
         },
         16457, "edtEventName", TInnerPage::EventPage},
        {"no organiser", [](EventAdministrationTest &t) { t.Control<QComboBox>("cbHost")->setCurrentIndex(-1); }, 2994,
         "cbHost", TInnerPage::EventPage},
        {"no sport", [](EventAdministrationTest &t) { t.Control<QComboBox>("cbSport")->setCurrentIndex(0); }, 3734,
         "cbSport", TInnerPage::EventPage},
        {"end before start",
         [](EventAdministrationTest &t) { t.Control<QDateEdit>("dtpRaceEnd")->setDate(EventDay.addDays(-1)); }, 15859,
         "dtpRaceEnd", TInnerPage::EventPage},
        {"closes after the end", registration(EventDay.addDays(-9), QTime(8, 0), EventDay.addDays(1), QTime(0, 0)),
         15860, "dedtCloseRegistration", TInnerPage::OnlinePage},
        {"closes before it opens", registration(EventDay.addDays(-9), QTime(8, 0), EventDay.addDays(-9), QTime(7, 59)),
         15861, "dedtOpenRegistration", TInnerPage::OnlinePage},
        {"equal dates pass",
         [registration](EventAdministrationTest &t) {
             t.Control<QDateEdit>("dtpRaceEnd")->setDate(EventDay);
             registration(EventDay, QTime(18, 0), EventDay, QTime(18, 0))(t);
         },
         0, nullptr, 0},
        {"dates of a registration that is off are not checked",
         [](EventAdministrationTest &t) {
             // The registration would open on 9 May and close on 7 May, so it is after the event
             // and in the wrong order. With the registration off, neither may stop the save.
             const QTime midnight(0, 0);
             t.Control<QDateTimeEdit>("dedtOpenRegistration")->setDateTime(QDateTime(EventDay.addDays(5), midnight));
             t.Control<QDateTimeEdit>("dedtCloseRegistration")->setDateTime(QDateTime(EventDay.addDays(3), midnight));
             t.Control<QLineEdit>("edtCustomField")->setText(QStringLiteral("x"));
         },
         0, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A case that passes stores what it edited, including the online flags. Without switching
        // them off again, the following case about a registration that is off would start with it
        // on.
        Exec(QStringLiteral("UPDATE events SET zovov = 0, registration = 0 WHERE key = %1").arg(spring));
        LoadMasterData();
        flow.reset();
        Open();
        OpenEvent("Frühjahrspreis");
        boxes.Shown.clear();
        const int stored = int(StoredEvent(spring)->GetSports());
        c.edit(*this);
        // Leaves the page of the field on purpose, so finding that page in front afterwards shows
        // that the failed check brought it there.
        Form().cxPageControl1->setCurrentIndex(TInnerPage::FooterPage);
        Button("btnSave")->click();
        // 0 marks the cases that must be saved without any box; the checks below apply to refused
        // ones.
        if (c.textId == 0) {
            EXPECT_TRUE(boxes.Shown.empty()) << ShownTexts().toStdString();
            EXPECT_EQ(flow->State(), TState::Browse);
            continue;
        }
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Caption, u"Warning");
        EXPECT_EQ(boxes.Shown[0].Text, Text(c.textId));
        EXPECT_EQ(Base(c.field), QColor(0xFFFF00));
        EXPECT_EQ(Form().cxPageControl1->currentIndex(), c.page);
        EXPECT_EQ(flow->State(), TState::Modified);
        EXPECT_EQ(StoredEvent(spring)->GetEventName(), u"Frühjahrspreis");
        EXPECT_EQ(int(StoredEvent(spring)->GetSports()), stored);
        EXPECT_EQ(MasterEvent(spring)->GetEventName(), u"Frühjahrspreis");

        // Cancel shows the stored event with the normal colours.
        Button("btnCancel")->click();
        EXPECT_EQ(flow->State(), TState::Browse);
        // The name and organiser fields return to 0xFFFFCC. The date fields are only required to
        // have lost the yellow, as their normal colour is not fixed here.
        EXPECT_EQ(Base("edtEventName"), QColor(0xFFFFCC));
        EXPECT_EQ(Base("cbHost"), QColor(0xFFFFCC));
        EXPECT_NE(Base("dtpRaceEnd"), QColor(0xFFFF00));
        EXPECT_NE(Base("dedtOpenRegistration"), QColor(0xFFFF00));
    }
}

// ---- Save ---------------------------------------------------------------------

// Save stores the event with its changed section rows, and only then the
// master data's event, the race engine's loaded event and its active set
// take the values; the event bus hears (34, 13), the online portal is told,
// the web pages are left (the logo did not change).
TEST_F(EventAdministrationTest, SaveStoresTheEventAndUpdatesTheLoadedOne) {
    raceEvent->Assign(*MasterEvent(spring));
    // Starts with the set that spring has stored, so that its replacement after the save can be
    // told from a set that was there all along.
    activeSet = masterData->TransponderSets().FindByKey(clubSet);
    Open();
    OpenEvent("Frühjahrspreis");
    // Drops whatever was broadcast while opening; the comparison below expects exactly the message
    // of the save.
    busLog.Messages.clear();
    Control<QLineEdit>("edtEventName")->setText(QStringLiteral("Frühjahrspreis 2024"));
    EXPECT_EQ(flow->State(), TState::Modified);
    EXPECT_FALSE(Button("btnClose")->isEnabled());
    EXPECT_FALSE(Form().cxPageControl->isTabEnabled(TGUI_AdminDialogDlg::ListPage));
    Control<QComboBox>("cbTransponderSet")->setCurrentIndex(
        Control<QComboBox>("cbTransponderSet")->findText(QStringLiteral("Rental Set")));
    Control<QLineEdit>("edtTechnicalInspection")->setText(QStringLiteral("K. Huber"));
    Control<QSpinBox>("sedtEventNr")->setValue(7);
    // A section row's fee, once PayPal and section fees are on.
    Control<QCheckBox>("cbZoVOVUpload")->setChecked(true);
    Control<QCheckBox>("cbZoVOVRegistration")->setChecked(true);
    Control<QCheckBox>("cbPaypal")->setChecked(true);
    Control<QCheckBox>("cbSectionEntryFee")->setChecked(true);
    EXPECT_TRUE(Form().cxPageControl1->isTabVisible(TInnerPage::OnlinePage));
    // Row 1 is Buggy, springRows[1]. The fee editors work on the highlighted row, so it has to be
    // clicked before they can be used.
    SelectSectionRow(1);
    ASSERT_TRUE(Control("sedtSectionEntryFee")->isEnabled());
    // The youth fee needs one more flag than the section's fee: the row's own age group fee, which
    // is switched on two lines below.
    EXPECT_FALSE(Control("sedtYouth")->isEnabled());
    Control<QSpinBox>("sedtSectionEntryFee")->setValue(25);
    Control<QCheckBox>("cbAgeGroupFee")->setChecked(true);
    EXPECT_TRUE(Control("sedtYouth")->isEnabled());
    Control<QSpinBox>("sedtYouth")->setValue(15);
    // With age group fees the cell lists J, Y and S and then the row's general fee. Only the youth
    // fee was set to 15, so the others read 0, and the 25 entered before stands last.
    EXPECT_EQ(Column(Sections(), TSectionColumn::scEntryFee).at(1), u"J: 0 EUR / Y: 15 EUR / S: 0 EUR / 25 EUR");
    // Changes are tracked row by row: row 1 was edited, row 0 was not, and saving clears the mark
    // again.
    EXPECT_TRUE(flow->IsSectionRowModified(flow->SectionRows()->Item(1)));
    EXPECT_FALSE(flow->IsSectionRowModified(flow->SectionRows()->Item(0)));
    // Nothing of it reached the master data yet.
    EXPECT_EQ(MasterEvent(spring)->GetEventName(), u"Frühjahrspreis");
    EXPECT_EQ(raceEvent->GetEventName(), u"Frühjahrspreis");

    Button("btnSave")->click();
    // No box at all: the note seen in other tests belongs to a change of organiser, which stays
    // the same here.
    EXPECT_TRUE(boxes.Shown.empty()) << ShownTexts().toStdString();
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_TRUE(Button("btnClose")->isEnabled());
    EXPECT_TRUE(Form().cxPageControl->isTabEnabled(TGUI_AdminDialogDlg::ListPage));

    const auto stored = StoredEvent(spring);
    EXPECT_EQ(stored->GetEventName(), u"Frühjahrspreis 2024");
    EXPECT_EQ(stored->GetTransponderSetId(), rentalSet);
    EXPECT_EQ(stored->GetTechnicalInspector(), u"K. Huber");
    EXPECT_EQ(stored->GetEventNumber(), 7);
    EXPECT_TRUE(stored->GetPayPal());
    EXPECT_EQ(stored->GetHostId(), alpha);
    EXPECT_EQ(stored->GetBlock(), u"DMC");
    EXPECT_EQ(stored->GetEventTypeName(), u"Meisterschaft");
    const auto row = StoredRow(springRows[1]);
    EXPECT_EQ(row->GetEntryFee(), 25);
    EXPECT_TRUE(row->GetAgeGroupEntryFee());
    EXPECT_EQ(row->GetYouthEntryFee(), 15);
    EXPECT_FALSE(flow->IsSectionRowModified(flow->SectionRows()->Item(1)));

    TQOR_Event *master = MasterEvent(spring);
    EXPECT_EQ(master->GetEventName(), u"Frühjahrspreis 2024");
    EXPECT_EQ(master->GetTransponderSetId(), rentalSet);
    EXPECT_EQ(raceEvent->GetEventName(), u"Frühjahrspreis 2024");
    EXPECT_EQ(raceEvent->GetTechnicalInspector(), u"K. Huber");
    // The loaded event was the one saved, so its new set becomes the active one too, as the master
    // data's record and not a copy.
    EXPECT_EQ(activeSet, masterData->TransponderSets().FindByKey(rentalSet));
    EXPECT_EQ(Column(Grid(), TEventColumn::colTxSetName).at(RowOf("Frühjahrspreis 2024")), u"Rental Set");

    EXPECT_EQ(busLog.Messages,
              (std::vector<TEventBusLog::TMessage>{
                  {DialogIds::EventAdministration, TFlow_EventAdministration::KindEventSaved, 0}}));
    EXPECT_EQ(eventsPublished, 1);
    EXPECT_EQ(webPagesBuilt, 0);

    // Another event saved while one is loaded leaves the loaded one alone.
    Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
    // The race engine still holds spring. Saving autumn must not write into it, although both go
    // through the same Save; the key, the custom field and the active set show that.
    OpenEvent("Herbstlauf");
    Control<QLineEdit>("edtCustomField")->setText(QStringLiteral("Nachtrennen"));
    Button("btnSave")->click();
    EXPECT_EQ(StoredEvent(autumn)->GetCustomField(), u"Nachtrennen");
    EXPECT_EQ(raceEvent->GetKey(), spring);
    EXPECT_TRUE(raceEvent->GetCustomField().isEmpty());
    EXPECT_EQ(activeSet, masterData->TransponderSets().FindByKey(rentalSet));
}

// The section values edit the section row highlighted, or none: after the
// only highlighted row is Ctrl+clicked out (clicked first or Ctrl+clicked
// in) its editors are off and nothing typed or saved reaches the row the
// current row stands on. Checked by key on the stored section rows.
TEST_F(EventAdministrationTest, SectionValuesEditOnlyTheHighlightedRow) {
    Open();
    OpenEvent("Frühjahrspreis");
    Control<QCheckBox>("cbZoVOVUpload")->setChecked(true);
    Control<QCheckBox>("cbZoVOVRegistration")->setChecked(true);
    Control<QCheckBox>("cbPaypal")->setChecked(true);
    Control<QCheckBox>("cbSectionEntryFee")->setChecked(true);
    // The stored fees are the reference. The tests below compare with them instead of assuming a
    // number.
    const int feeBefore = StoredRow(springRows[1])->GetEntryFee();
    const int otherFee = StoredRow(springRows[0])->GetEntryFee();
    auto *fee = Control<QSpinBox>("sedtSectionEntryFee");
    for (const bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl ? "Ctrl+click in and out" : "click, then Ctrl+click out");
        // Starts from another row, so that the click on row 1 is a real change of selection in
        // both rounds and nothing is left over from the round before.
        SelectSectionRow(0);
        ClickRow(Sections(), 1, TSectionColumn::scSection, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        ASSERT_EQ(SelectedRowsOf(Sections()), QList<int>{1});
        ASSERT_TRUE(fee->isEnabled());
        // This takes the highlight away but leaves the grid's current row on row 1. Code that went
        // by the current row would still edit it.
        ClickRow(Sections(), 1, TSectionColumn::scSection, Qt::ControlModifier);
        SettleInput();
        ASSERT_TRUE(SelectedRowsOf(Sections()).isEmpty());
        EXPECT_FALSE(fee->isEnabled());
        // Reached only if the check above has failed. A disabled box would accept setValue as
        // well, but a user could not type into it, so the value is set only when typing would be
        // possible.
        if (fee->isEnabled())
            fee->setValue(feeBefore + 40);
        EXPECT_FALSE(flow->IsSectionRowModified(flow->SectionRows()->Item(1)));
    }
    // The event itself has changed flags, so this is a real save; the section row must come out of
    // it with its old fee.
    Button("btnSave")->click();
    EXPECT_TRUE(boxes.Shown.empty()) << ShownTexts().toStdString();
    EXPECT_EQ(StoredRow(springRows[1])->GetEntryFee(), feeBefore);

    // Highlighted again, its fee is edited and saved.
    SelectSectionRow(1);
    ASSERT_TRUE(fee->isEnabled());
    fee->setValue(feeBefore + 40);
    Button("btnSave")->click();
    EXPECT_EQ(StoredRow(springRows[1])->GetEntryFee(), feeBefore + 40);
    EXPECT_EQ(StoredRow(springRows[0])->GetEntryFee(), otherFee);
}

// A store the database refuses shows its error and changes nothing: the
// section rows written before the event are rolled back with it, the master
// data and the race engine keep what they held, nothing is published; the
// same Save stores it all once the database takes it.
TEST_F(EventAdministrationTest, RefusedStoreChangesNothing) {
    raceEvent->Assign(*MasterEvent(spring));
    Open();
    OpenEvent("Frühjahrspreis");
    busLog.Messages.clear();
    Control<QLineEdit>("edtEventName")->setText(QStringLiteral("Renamed"));
    // Gamma has a single track, so all four section rows change along with the event. The save
    // then has rows to write before it reaches the refused update.
    Control<QComboBox>("cbHost")->setCurrentIndex(Control<QComboBox>("cbHost")->findText(QStringLiteral("Gamma Park")));
    // Only updates of the events table are refused; those of the section rows go through and have
    // to be undone.
    FailEventUpdates();
    Button("btnSave")->click();

    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_TRUE(boxes.Shown[0].Text.contains(u"database or disk is full")) << boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(flow->State(), TState::Modified);
    EXPECT_EQ(StoredEvent(spring)->GetEventName(), u"Frühjahrspreis");
    // Alpha's track in all four rows proves the rollback, since the dialog itself already shows
    // Gamma's.
    EXPECT_EQ(StoredTracks(springRows), std::vector<uint32_t>(4, alphaRing)) << "the rows rolled back";
    EXPECT_EQ(MasterEvent(spring)->GetEventName(), u"Frühjahrspreis");
    EXPECT_EQ(MasterEvent(spring)->GetHostId(), alpha);
    EXPECT_EQ(raceEvent->GetEventName(), u"Frühjahrspreis");
    // The organiser's in-use mark follows a successful store, not the choice in the box.
    EXPECT_FALSE(masterData->Hosts().FindByKey(gamma)->GetInUse());
    EXPECT_TRUE(busLog.Messages.empty());
    EXPECT_EQ(eventsPublished, 0);

    // Nothing is typed again: the dialog has kept the edits and the Modified state, so the same
    // button stores them now.
    AllowEventUpdates();
    Button("btnSave")->click();
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(StoredEvent(spring)->GetEventName(), u"Renamed");
    EXPECT_EQ(StoredEvent(spring)->GetHostId(), gamma);
    EXPECT_EQ(StoredTracks(springRows), std::vector<uint32_t>(4, gammaRing));
    EXPECT_EQ(MasterEvent(spring)->GetEventName(), u"Renamed");
    EXPECT_EQ(raceEvent->GetHostId(), gamma);
    // One message in total, so the refused attempt sent none even belatedly.
    EXPECT_EQ(busLog.Messages.size(), 1u);
    // The second box is the note about the changed organiser, which comes only once the store has
    // succeeded.
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[1].Caption, u"Information");
    EXPECT_EQ(boxes.Shown[1].Text, Text(3728));
}

// The same on a disk that is really full.
TEST_F(EventAdministrationTest, FullDiskKeepsTheEventAsItWas) {
    // The database must be closed before another disk is mounted over its folder, or the open
    // files would still be those underneath.
    flow.reset();
    raceEvent.reset();
    eventUpdate.reset();
    masterData.reset();
    engine.reset();
    TSmallDisk disk;
    // An empty answer means mounted; otherwise it holds the reason, and the test is skipped where
    // such a disk cannot be set up.
    const QString why = disk.Mount(Root() + QStringLiteral("Database"), 8192);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // New objects on the mounted folder. The master data made here is empty, so it is loaded
    // before the dialog opens.
    OpenDatabase();
    LoadMasterData();
    Open();
    OpenEvent("Frühjahrspreis");
    // The long texts make the event's record grow, so storing it needs room that the full disk
    // does not have.
    Control<QLineEdit>("edtCustomField")->setText(QString(200, u'c'));
    Control<QLineEdit>("edtEventName")->setText(QString(250, u'n'));
    // Filled only now, so that opening the event and creating its report folder still have room
    // and the failure falls on the save.
    ASSERT_TRUE(disk.Fill());
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_EQ(flow->State(), TState::Modified);
    EXPECT_EQ(MasterEvent(spring)->GetEventName(), u"Frühjahrspreis");

    ASSERT_TRUE(disk.MakeRoom());
    Button("btnSave")->click();
    // Still the one box from before: the second attempt went through silently.
    EXPECT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(StoredEvent(spring)->GetEventName(), QString(250, u'n'));
    // The disk goes away at the end of this function, before TearDown runs, so everything with
    // files on it has to be closed here.
    flow.reset();
    raceEvent.reset();
    eventUpdate.reset();
    masterData.reset();
    engine.reset();
}

// ---- Organisers and tracks ---------------------------------------------------

// Another organiser with one track gives every section that track; one with
// several clears them all (red), and Save is refused on the sections page
// until each has a track chosen by double click: nothing is stored, the
// master data's event keeps its values and a chosen logo is not copied.
// Back at the stored organiser, tracks of another one are no tracks either.
TEST_F(EventAdministrationTest, SectionsTakeTheTracksOfTheOrganiser) {
    const QImage picture = [] {
        QImage image(120, 40, QImage::Format_RGB32);
        image.fill(Qt::blue);
        return image;
    }();
    ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Template")));
    const QString logo = Root() + QStringLiteral("Template/club.png");
    ASSERT_TRUE(picture.save(logo));

    Open();
    OpenEvent("Frühjahrspreis");
    // An organiser listed meanwhile at the top changes no choice.
    auto listed = std::make_unique<TQOR_Host>(*engine);
    listed->SetInitial(QStringLiteral("AAA"));
    listed->SetName(QStringLiteral("AAA Racing"));
    listed->Insert();
    // Put at the top after the organiser box was filled, so positions in the box and in the master
    // data now differ by one. A choice taken by position would give the wrong organiser.
    masterData->Hosts().Add(std::move(listed), true);
    ASSERT_EQ(masterData->Hosts()[0]->GetName(), u"AAA Racing");
    QComboBox *host = Control<QComboBox>("cbHost");
    host->setCurrentIndex(host->findText(QStringLiteral("Gamma Park")));
    EXPECT_EQ(flow->ChosenHost(), masterData->Hosts().FindByKey(gamma));
    EXPECT_EQ(flow->State(), TState::Modified);
    // Gamma has one track, so there is nothing to choose and all four rows take it.
    EXPECT_EQ(Column(Sections(), TSectionColumn::scTrack), QStringList(4, QStringLiteral("Gamma Ring")));

    // Back at the stored organiser the rows keep Gamma's track: no track of
    // Alpha, so the save is refused rather than storing it.
    host->setCurrentIndex(host->findText(QStringLiteral("Alpha Club")));
    // The rows show a dash although they still hold a track key, because that key is not among
    // Alpha's tracks. The check of Save goes by this too, and so refuses.
    EXPECT_EQ(Column(Sections(), TSectionColumn::scTrack), QStringList(4, QStringLiteral("-")));
    EXPECT_EQ(Sections()->model()->data(Sections()->model()->index(0, TSectionColumn::scSection), Qt::BackgroundRole)
                  .value<QColor>(),
              QColor(0xFF0000));
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, Text(3729));
    EXPECT_EQ(StoredTracks(springRows), std::vector<uint32_t>(4, alphaRing));
    Button("btnCancel")->click();

    // Beta has two tracks: every row loses its track.
    Control<QCheckBox>("cbLogo")->setChecked(true);
    DriveModal<QFileDialog>([this] { Form().actChooseLogo->trigger(); },
                            [&](QFileDialog &dialog) {
                                dialog.selectFile(logo);
                                // QFileDialog declares accept() as protected, while it is public
                                // in QDialog. The call through the base class still runs the file
                                // dialog's own version.
                                static_cast<QDialog &>(dialog).accept();
                            });
    ASSERT_EQ(flow->LogoSource(), logo);
    Control<QLineEdit>("edtRaceDirector")->setText(QStringLiteral("never stored"));
    host->setCurrentIndex(host->findText(QStringLiteral("Beta Racing")));
    EXPECT_EQ(Column(Sections(), TSectionColumn::scTrack), QStringList(4, QStringLiteral("-")));
    // The dash alone would not tell a missing track from one of another organiser, as seen above
    // with Gamma's. After the change to Beta the keys themselves must be 0.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(flow->SectionRows()->Item(i)->GetTrackId(), 0u);
    boxes.Shown.clear();
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_EQ(boxes.Shown[0].Text, Text(3729));
    EXPECT_EQ(Form().cxPageControl1->currentIndex(), TInnerPage::SectionsPage);
    EXPECT_EQ(flow->State(), TState::Modified);
    TQOR_Event *master = MasterEvent(spring);
    EXPECT_EQ(master->GetHostId(), alpha);
    EXPECT_TRUE(master->GetRaceDirector().isEmpty());
    EXPECT_FALSE(master->GetLogo());
    EXPECT_EQ(StoredEvent(spring)->GetHostId(), alpha);
    EXPECT_EQ(StoredTracks(springRows), std::vector<uint32_t>(4, alphaRing));
    // The logo is copied only after the event was stored, so a refused save must leave the folder
    // without it.
    EXPECT_FALSE(QFile::exists(flow->LogoFolderOf(*master) + QStringLiteral("club.png")));

    // A track for each row, by the chooser.
    ChooseTrack(0, betaLong);
    ChooseTrack(1, betaShort);
    ChooseTrack(2, betaLong);
    ChooseTrack(3, betaLong);
    EXPECT_EQ(Column(Sections(), TSectionColumn::scTrack),
              (QStringList{"Beta Long", "Beta Short", "Beta Long", "Beta Long"}));
    EXPECT_TRUE(Form().isEnabled()) << "enabled again after the chooser";
    boxes.Shown.clear();
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, Text(3728)) << "the organiser changed";
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(StoredTracks(springRows), (std::vector<uint32_t>{betaLong, betaShort, betaLong, betaLong}));
    EXPECT_EQ(StoredEvent(spring)->GetHostId(), beta);
    EXPECT_EQ(master->GetHostId(), beta);
    EXPECT_EQ(master->GetHostName(), u"Beta Racing");
    EXPECT_EQ(master->GetRaceDirector(), u"never stored");
    EXPECT_TRUE(masterData->Hosts().FindByKey(beta)->GetInUse());
    // Spring was the only event of Alpha, so its move to Beta leaves Alpha unused.
    EXPECT_FALSE(masterData->Hosts().FindByKey(alpha)->GetInUse());
    EXPECT_TRUE(masterData->FindTrack(betaLong)->GetInUse());
    EXPECT_TRUE(masterData->FindTrack(betaShort)->GetInUse());
    // The logo went with the save, and the web pages were told.
    const QString copied = flow->LogoFolderOf(*master) + QStringLiteral("club.png");
    ASSERT_TRUE(QFile::exists(copied));
    QFile a(copied), b(logo);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // The contents are compared, not just the name, so an empty or cut-off copy would fail.
    EXPECT_EQ(a.readAll(), b.readAll());
    EXPECT_EQ(StoredEvent(spring)->GetLogoFileName(), u"club.png");
    EXPECT_TRUE(StoredEvent(spring)->GetLogo());
    EXPECT_EQ(webPagesBuilt, 1);
    // Once copied, the source is forgotten; what remains is the file name stored with the event.
    EXPECT_TRUE(flow->LogoSource().isEmpty());
}

// The master data read anew while the track chooser waits (an import)
// resets the dialog; the track chosen then goes nowhere.
TEST_F(EventAdministrationTest, ReloadWhileChoosingATrackDropsTheChoice) {
    Open();
    OpenEvent("Frühjahrspreis");
    QComboBox *host = Control<QComboBox>("cbHost");
    host->setCurrentIndex(host->findText(QStringLiteral("Beta Racing")));
    SelectSectionRow(0);
    DriveModal<TGUI_TrackSelectionDlg>(
        [&] { emit Sections()->doubleClicked(Sections()->model()->index(0, TSectionColumn::scSection)); },
        [&](TGUI_TrackSelectionDlg &chooser) {
            // The records are replaced while the dialog is still waiting in the chooser, and the
            // message (8, 5) then makes it let go of the old ones. The track picked afterwards
            // belongs to a row that no longer exists.
            LoadMasterData();
            bus.Broadcast(8, 5, 0);
            auto *model = static_cast<TChooserModel *>(chooser.View->model());
            chooser.lpGrid->SelectRow(model->RowOfKey(betaLong));
            chooser.btnOk->click();
        });
    // The form is disabled while the chooser is open and must be enabled again even though the
    // choice is dropped.
    EXPECT_TRUE(Form().isEnabled());
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(flow->Current(), nullptr);
    EXPECT_EQ(flow->ChosenHost(), nullptr);
    EXPECT_EQ(flow->SectionRows()->Count(), 0);
    EXPECT_EQ(StoredTracks(springRows), std::vector<uint32_t>(4, alphaRing));
    // The dialog works on with the records read anew.
    OpenEvent("Frühjahrspreis");
    EXPECT_EQ(flow->Current(), MasterEvent(spring));
    EXPECT_EQ(Column(Sections(), TSectionColumn::scTrack), QStringList(4, QStringLiteral("Alpha Ring")));
}

// Cancel drops changed tracks, limits and fees of the section rows: they are
// read from the table again.
TEST_F(EventAdministrationTest, CancelDropsChangedSectionValues) {
    // Switches on what the limit and fee editors depend on, directly in the table, so that the
    // event opens unmodified and Cancel has only the section values and the organiser to undo.
    Exec(QStringLiteral("UPDATE events SET zovov = 1, registration = 1, waitinglist = 1, limit_by_section = 1, "
                        "paypal = 1, sectionentryfee = 1 WHERE key = %1")
             .arg(spring));
    LoadMasterData();
    Open();
    OpenEvent("Frühjahrspreis");
    EXPECT_TRUE(Form().cxPageControl1->isTabVisible(TInnerPage::OnlinePage));
    // This changes the track of all four rows, while the limit and the fee below change row 0
    // alone. Cancel has to undo both kinds.
    Control<QComboBox>("cbHost")->setCurrentIndex(Control<QComboBox>("cbHost")->findText(QStringLiteral("Gamma Park")));
    SelectSectionRow(0);
    ASSERT_TRUE(Control("sedtParticipantLimit")->isEnabled());
    Control<QSpinBox>("sedtParticipantLimit")->setValue(40);
    Control<QSpinBox>("sedtSectionEntryFee")->setValue(30);
    EXPECT_EQ(Column(Sections(), TSectionColumn::scLimit).at(0), u"40");
    Button("btnCancel")->click();

    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(Control<QComboBox>("cbHost")->currentText(), u"Alpha Club");
    EXPECT_EQ(Column(Sections(), TSectionColumn::scTrack), QStringList(4, QStringLiteral("Alpha Ring")));
    EXPECT_EQ(Column(Sections(), TSectionColumn::scLimit), QStringList(4, QStringLiteral("-")));
    EXPECT_EQ(flow->SectionRows()->Item(0)->GetEntryFee(), 0);
    // The rows were read anew, so a selected row kept from before would refer to one that is gone.
    EXPECT_EQ(flow->SelectedSectionRow(), nullptr);
    EXPECT_FALSE(Control("sedtParticipantLimit")->isEnabled());
    EXPECT_EQ(StoredRow(springRows[0])->GetMaxRegistrations(), 0);
}

// ---- The online registration --------------------------------------------------

// Which registration editors may be used follows the flags, as the event is
// shown and with every change.
TEST_F(EventAdministrationTest, OnlineRegistrationEditorsFollowTheirFlags) {
    // The stored flags of one round. The first case has everything on except the online part, to
    // show that it overrules the rest; the others take away one or two of the flags below it.
    struct Case {
        bool online, registration, waiting, paypal;
    } cases[] = {{false, true, true, true}, {true, false, true, true}, {true, true, false, false},
                 {true, true, true, false}, {true, true, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.online << c.registration << c.waiting << c.paypal);
        Exec(QStringLiteral("UPDATE events SET zovov = %1, registration = %2, waitinglist = %3, paypal = %4 "
                            "WHERE key = %5")
                 .arg(int(c.online))
                 .arg(int(c.registration))
                 .arg(int(c.waiting))
                 .arg(int(c.paypal))
                 .arg(spring));
        LoadMasterData();
        flow.reset();
        Open();
        OpenEvent("Frühjahrspreis");
        EXPECT_EQ(Form().cxPageControl1->isTabVisible(TInnerPage::OnlinePage), c.online);
        // The flags build on each other: the registration counts only when the event is online,
        // and waiting list and PayPal count only under the registration. For 1, 1, 1, 0 the limits
        // can be edited while currency and fee cannot; for 0, 1, 1, 1 nothing can.
        const bool registration = c.online && c.registration;
        const struct {
            const char *name;
            bool enabled;
        } expected[] = {{"cbZoVOVTeams", c.online},
                        {"edtCustomerLink", c.online},
                        {"cbZoVOVRegistration", c.online},
                        {"dedtOpenRegistration", registration},
                        {"dedtCloseRegistration", registration},
                        {"cbPaypal", registration},
                        {"cbZoVOVWaitingList", registration},
                        {"sedtMaxRegistrations", registration && c.waiting},
                        {"cbParticipantLimit", registration && c.waiting},
                        {"cbCurrency", registration && c.paypal},
                        {"sedtEntryFee", registration && c.paypal}};
        for (const auto &e : expected)
            EXPECT_EQ(Control(e.name)->isEnabled(), e.enabled) << e.name;
        // A change applies the rules at once.
        if (c.online) {
            // Flips the stored flag, so the rounds cover both directions: from off to on in the
            // second case and from on to off in the later ones.
            Control<QCheckBox>("cbZoVOVRegistration")->setChecked(!c.registration);
            EXPECT_EQ(Control("dedtCloseRegistration")->isEnabled(), !c.registration);
            EXPECT_EQ(flow->State(), TState::Modified);
        }
    }
}

// ---- The logo -----------------------------------------------------------------

// A chosen picture shows with its size; a file that is no picture, or one
// too large, only warns and changes nothing.
TEST_F(EventAdministrationTest, ChosenLogoShowsAndOthersAreRefused) {
    ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Template")));
    const QString good = Root() + QStringLiteral("Template/logo.png");
    QImage image(300, 80, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(good));
    const QString fake = Root() + QStringLiteral("Template/fake.png");
    {
        QFile file(fake);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The name ends in .png but the content is text, so the refusal has to come from reading
        // the file and not from its name.
        file.write("this is no picture at all");
    }
    const QString huge = Root() + QStringLiteral("Template/huge.png");
    // At one bit per pixel and four lines high the file is tiny, so it is the width of 5000 pixels
    // that makes it too large.
    QImage wide(5000, 4, QImage::Format_Mono);
    wide.fill(0);
    ASSERT_TRUE(wide.save(huge));

    Open();
    OpenEvent("Frühjahrspreis");
    EXPECT_FALSE(Control("edtLogo")->isEnabled()) << "the event has no own logo";
    Control<QCheckBox>("cbLogo")->setChecked(true);
    EXPECT_TRUE(Control("edtLogo")->isEnabled());
    // Cancel brings back the stored state without a logo, so the box is ticked once more for the
    // attempts below.
    Button("btnCancel")->click();
    Control<QCheckBox>("cbLogo")->setChecked(true);

    for (const QString &refused : {fake, huge}) {
        SCOPED_TRACE(refused.toStdString());
        boxes.Shown.clear();
        DriveModal<QFileDialog>([this] { Form().actChooseLogo->trigger(); },
                                [&](QFileDialog &dialog) {
                                    dialog.selectFile(refused);
                                    static_cast<QDialog &>(dialog).accept();
                                });
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, Text(0x5E40));
        // The failed attempts must leave no trace in the name, the source or the picture, as a
        // later save would otherwise try to copy the refused file.
        EXPECT_TRUE(Control<QLineEdit>("edtLogo")->text().isEmpty());
        EXPECT_TRUE(flow->LogoSource().isEmpty());
        EXPECT_TRUE(Control<QLabel>("iReportLogo")->pixmap().isNull());
    }

    boxes.Shown.clear();
    DriveModal<QFileDialog>([this] { Form().actChooseLogo->trigger(); },
                            [&](QFileDialog &dialog) {
                                // The dialog starts in the program's Template folder.
                                EXPECT_EQ(QDir(dialog.directory()).absolutePath(),
                                          QDir(Root() + QStringLiteral("Template")).absolutePath());
                                dialog.selectFile(good);
                                static_cast<QDialog &>(dialog).accept();
                            });
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(Control<QLineEdit>("edtLogo")->text(), u"logo.png");
    EXPECT_EQ(flow->LogoSource(), good);
    EXPECT_FALSE(Control<QLabel>("iReportLogo")->pixmap().isNull());
    EXPECT_EQ(Control<QLabel>("lImageHeight")->text(), u"80 pixels");
    EXPECT_EQ(Control<QLabel>("lImageWidth")->text(), u"300 pixels");
    EXPECT_EQ(Control<QLabel>("lFileSize")->text(), QStringLiteral("%1 bytes").arg(QFileInfo(good).size()));
    EXPECT_EQ(flow->State(), TState::Modified);

    Button("btnSave")->click();
    EXPECT_TRUE(boxes.Shown.empty()) << ShownTexts().toStdString();
    EXPECT_TRUE(QFile::exists(flow->LogoFolderOf(*MasterEvent(spring)) + QStringLiteral("logo.png")));
    // A new logo is what makes the save build the web pages; the two refused files have added
    // nothing.
    EXPECT_EQ(webPagesBuilt, 1);

    // Shown again, the logo is read from the report folder.
    Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
    OpenEvent("Frühjahrspreis");
    EXPECT_EQ(Control<QLineEdit>("edtLogo")->text(), u"logo.png");
    EXPECT_EQ(Control<QLabel>("lImageWidth")->text(), u"300 pixels");

    // A logo that cannot be copied after the event was stored says so; the
    // event stays stored.
    const QString second = Root() + QStringLiteral("Template/second.png");
    ASSERT_TRUE(image.save(second));
    // A folder with the logo's name stands where the copy should go, so copying fails while the
    // database still accepts the event.
    ASSERT_TRUE(QDir().mkpath(flow->LogoFolderOf(*MasterEvent(spring)) + QStringLiteral("second.png")));
    DriveModal<QFileDialog>([this] { Form().actChooseLogo->trigger(); },
                            [&](QFileDialog &dialog) {
                                dialog.selectFile(second);
                                static_cast<QDialog &>(dialog).accept();
                            });
    Control<QLineEdit>("edtCustomField")->setText(QStringLiteral("with logo"));
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_TRUE(boxes.Shown[0].Text.startsWith(u"The event was stored, but its logo could not be copied"))
        << boxes.Shown[0].Text.toStdString();
    // The dialog is back in Browse although an error was shown, because the event is stored by
    // then and there is nothing left to save.
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(StoredEvent(spring)->GetCustomField(), u"with logo");
    EXPECT_EQ(MasterEvent(spring)->GetLogoFileName(), u"second.png");
    // The web pages are built even though the copy failed, since the stored event already names
    // the new logo.
    EXPECT_EQ(webPagesBuilt, 2);
}

// ---- Closing and resetting ------------------------------------------------------

// While changes are unsaved, neither the close button, nor the window's close
// box, nor Escape closes the dialog; once saved, it closes and tells the main
// window.
TEST_F(EventAdministrationTest, ClosingIsRefusedWhileModified) {
    Open();
    QApplication::setActiveWindow(&mainWindow);
    OpenEvent("Frühjahrspreis");
    Control<QLineEdit>("edtTimekeeping")->setText(QStringLiteral("Zeitnahme"));
    ASSERT_EQ(flow->State(), TState::Modified);
    EXPECT_FALSE(Button("btnClose")->isEnabled());
    // Three ways of closing in a row: the dialog's own call, the form's close box, and Escape
    // pressed in the field just edited. Each must leave the window open.
    flow->Close();
    Form().CloseForm();
    PressKey(Control("edtTimekeeping"), Qt::Key_Escape);
    EXPECT_TRUE(Form().FormWindow()->isVisible());
    // Messages to the main window are posted, not sent. Delivering them now makes the empty list
    // mean that none was posted, not that one is still waiting.
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_TRUE(receiver.Messages.isEmpty());

    Button("btnSave")->click();
    EXPECT_TRUE(Button("btnClose")->isEnabled());
    Button("btnClose")->click();
    EXPECT_FALSE(Form().FormWindow()->isVisible());
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_EQ(receiver.Messages,
              (QList<QPair<int, int64_t>>{{MainWindowMessage::DialogClosed, DialogIds::EventAdministration}}));
}

// An event loaded, closed or removed, or an import, elsewhere returns the dialog to
// its list: unsaved changes are dropped and nothing borrowed is kept. Its own
// messages and others change nothing.
TEST_F(EventAdministrationTest, BusMessagesResetTheDialog) {
    // The sender and the kind decide together. Kind 6 resets when it comes from 7 but not from
    // this dialog itself, sender 7 resets with kind 6 but not with 5, and 21 with kind 1 but not
    // with 2.
    struct Case {
        int32_t sender;
        uint8_t kind;
        bool resets;
    } cases[] = {{7, 6, true}, {80, 7, true}, {8, 0, true}, {8, 5, true}, {21, 1, true},
                 {DialogIds::EventAdministration, 6, false}, {7, 5, false}, {12, 0, false}, {21, 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sender << "," << int(c.kind));
        flow.reset();
        Open();
        OpenEvent("Frühjahrspreis");
        // Leaves an unsaved change, so a reset can be seen to drop it and an ignored message to
        // keep it.
        Control<QLineEdit>("edtEventName")->setText(QStringLiteral("unsaved"));
        bus.Broadcast(c.sender, c.kind, 0);
        if (c.resets) {
            EXPECT_EQ(flow->State(), TState::Browse);
            // The records may be replaced or removed after such a message, so the dialog must not
            // go on holding the event or the organiser.
            EXPECT_EQ(flow->Current(), nullptr);
            EXPECT_EQ(flow->ChosenHost(), nullptr);
            EXPECT_EQ(Sections()->model()->rowCount(), 0);
            EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::ListPage);
            EXPECT_TRUE(Button("btnClose")->isEnabled());
        } else {
            EXPECT_EQ(flow->State(), TState::Modified);
            EXPECT_EQ(flow->Current(), MasterEvent(spring));
        }
        // The unsaved name must not reach the master data in either outcome.
        EXPECT_EQ(MasterEvent(spring)->GetEventName(), u"Frühjahrspreis");
    }
}

// The association offers its event types; a new choice of association takes
// the race configuration's default event type, else its first.
TEST_F(EventAdministrationTest, AssociationOffersItsEventTypes) {
    // The default is the second event type, so finding it selected shows that the configuration
    // was followed and not simply the first entry taken.
    raceConfig.EventType = QStringLiteral("Meisterschaft");
    Open();
    OpenEvent("Herbstlauf");
    QComboBox *types = Control<QComboBox>("cbEventType");
    EXPECT_TRUE(Control<QComboBox>("cbBlock")->currentText().isEmpty());
    // Autumn was stored without an association, so there are no event types to offer yet.
    EXPECT_EQ(types->count(), 0);
    Control<QComboBox>("cbBlock")->setCurrentIndex(0);
    EXPECT_EQ(types->count(), 2);
    EXPECT_EQ(types->currentText(), u"Meisterschaft");
    raceConfig.EventType = QStringLiteral("unknown");
    // Choosing the same entry again would send no change signal, so the choice is cleared first
    // and then made anew.
    Control<QComboBox>("cbBlock")->setCurrentIndex(-1);
    Control<QComboBox>("cbBlock")->setCurrentIndex(0);
    EXPECT_EQ(types->currentText(), u"Lauf");
}

} // namespace
