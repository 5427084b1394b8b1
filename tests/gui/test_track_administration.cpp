// The organiser and track administration, driven headless by its controls'
// names on a real SQLite program folder, its questions and errors answered
// by the buttons of the message boxes: the tree, saving organisers and
// tracks with their lock times, removing, the record lists with the loaded
// event's records, and writes the database refuses.

#include "TrackAdministrationFixture.h"
#include "GridClicks.h"
#include "KeyPresses.h"
#include "common/Routines.h"

#include "SmallDisk.h"
#include "core/MainWindowEvents.h"
#include "core/MessageBox.h"
#include "gui/admin/TrackAdministration.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeView>
#include <QTreeWidget>

namespace {

using TTrackState = TFlow_TrackAdministration::TState;
using TTarget = TFlow_TrackAdministration::TTarget;
using F = TGUI_TrackAdministrationDlg;

class TrackAdministrationTest : public TTrackFixture {
protected:
    std::unique_ptr<TFlow_TrackAdministration> flow;
    uint32_t alpine = 0;   // no tracks
    uint32_t bravo = 0;    // one track
    uint32_t speedway = 0; // three tracks
    uint32_t bravoTrack = 0;
    uint32_t north = 0;    // lock time 12345 ms
    uint32_t east = 0;     // 12360 ms
    uint32_t west = 0;

    void FreeDialogs() override { flow.reset(); }

    void SeedOrganisers() {
        speedway = StoreHost(QStringLiteral("Speedway Club"), QStringLiteral("SWC"));
        alpine = StoreHost(QStringLiteral("Alpine Racing"), QStringLiteral("AR"));
        bravo = StoreHost(QStringLiteral("bravo hosts"));
        north = StoreTrack(speedway, QStringLiteral("North Loop"), 12345, 15);
        west = StoreTrack(speedway, QStringLiteral("West Ring"));
        east = StoreTrack(speedway, QStringLiteral("East Oval"), 12360);
        bravoTrack = StoreTrack(bravo, QStringLiteral("Bravo Track"));
        Load();
    }

    TFlow_TrackAdministration &Open() {
        flow = std::make_unique<TFlow_TrackAdministration>(env);
        flow->Show();
        return *flow;
    }

    F &Form() const { return *flow->Form(); }
    QTreeWidget *Tree() const { return Form().tvHostTree; }
    template <class T = QWidget>
    T *Control(const QByteArray &name) const { return ControlOf<T>(Form(), name); }
    QPushButton *Button(const char *name) const { return Control<QPushButton>(name); }
    void Type(const char *editor, const QString &text) { Control<QLineEdit>(editor)->setText(text); }

    QTreeWidgetItem *HostNode(uint32_t host) const {
        for (int i = 0; i < Tree()->topLevelItemCount(); ++i) {
            if (Tree()->topLevelItem(i)->data(0, TFlow_TrackAdministration::KeyRole).toUInt() == host)
                return Tree()->topLevelItem(i);
        }
        return nullptr;
    }
    QTreeWidgetItem *TrackNode(uint32_t host, uint32_t track) const {
        QTreeWidgetItem *node = HostNode(host);
        for (int i = 0; node && i < node->childCount(); ++i) {
            if (node->child(i)->data(0, TFlow_TrackAdministration::KeyRole).toUInt() == track)
                return node->child(i);
        }
        return nullptr;
    }
    // A click on the node: it alone is selected and current.
    void Click(QTreeWidgetItem *node) {
        ASSERT_NE(node, nullptr);
        Tree()->setCurrentItem(node, 0, QItemSelectionModel::ClearAndSelect);
    }
    // A Ctrl+click: the node joins the selection and becomes current.
    void CtrlClick(QTreeWidgetItem *node) {
        ASSERT_NE(node, nullptr);
        Tree()->setCurrentItem(node, 0, QItemSelectionModel::Select);
    }
    QStringList TopTexts() const {
        QStringList texts;
        for (int i = 0; i < Tree()->topLevelItemCount(); ++i)
            texts << Tree()->topLevelItem(i)->text(0);
        return texts;
    }
    QStringList ChildTexts(uint32_t host) const {
        QStringList texts;
        QTreeWidgetItem *node = HostNode(host);
        for (int i = 0; node && i < node->childCount(); ++i)
            texts << node->child(i)->text(0);
        return texts;
    }
    QStringList SelectedTexts() const {
        QStringList texts;
        for (const QTreeWidgetItem *item : Tree()->selectedItems())
            texts << item->text(0);
        texts.sort();
        return texts;
    }

    struct TButtons {
        bool NewHost, NewTrack, Save, Cancel, Remove;
        bool operator==(const TButtons &) const = default;
    };
    TButtons Buttons() const {
        return {Button("btnNewHost")->isEnabled(), Button("btnNewTrack")->isEnabled(), Button("btnSave")->isEnabled(),
                Button("btnCancel")->isEnabled(), Button("btnRemove")->isEnabled()};
    }

    TQOR_Host *MasterHost(uint32_t key) const { return masterData->Hosts().FindByKey(key); }
    TQOR_Track *MasterTrack(uint32_t key) const { return masterData->FindTrack(key); }
    QColor EditorColour(const char *name) const { return Control<QWidget>(name)->palette().color(QPalette::Base); }

    // ---- The record lists
    QStandardItemModel *RecordModel(bool active) const {
        return active ? Form().ActiveModel() : Form().InactiveModel();
    }
    QTreeView *RecordView(bool active) const { return active ? Form().tvActiveRecords : Form().tvInactiveRecords; }
    QModelIndex RecordIndex(bool active, uint32_t key, const QModelIndex &parent = {}) const {
        const QStandardItemModel *model = RecordModel(active);
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (index.data(TFlow_TrackAdministration::KeyRole).toUInt() == key)
                return index;
            if (const QModelIndex found = RecordIndex(active, key, index); found.isValid())
                return found;
        }
        return {};
    }
    // The keys of the record rows of a list, in the order shown.
    std::vector<uint32_t> RecordKeys(bool active, const QModelIndex &parent = {}) const {
        std::vector<uint32_t> keys;
        const QStandardItemModel *model = RecordModel(active);
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (const uint32_t key = index.data(TFlow_TrackAdministration::KeyRole).toUInt())
                keys.push_back(key);
            const std::vector<uint32_t> below = RecordKeys(active, index);
            keys.insert(keys.end(), below.begin(), below.end());
        }
        return keys;
    }
    // The records page shown, as the user opens it.
    void ShowRecordsPage() {
        Form().show();
        Form().cxPageControl->setCurrentIndex(F::TrackPage);
        Form().cxPageControl1->setCurrentIndex(F::RecordsPage);
    }
    // The user clicks the first record's row and Ctrl-clicks the others'.
    void SelectRecords(bool active, std::initializer_list<uint32_t> keys) {
        ShowRecordsPage();
        bool first = true;
        for (uint32_t key : keys) {
            const QModelIndex index = RecordIndex(active, key);
            ASSERT_TRUE(index.isValid()) << key;
            ClickCell(RecordView(active), index, first ? Qt::NoModifier : Qt::ControlModifier);
            first = false;
        }
    }
    uint32_t CurrentRecordKey(bool active) const {
        return RecordView(active)->currentIndex().siblingAtColumn(0).data(TFlow_TrackAdministration::KeyRole).toUInt();
    }
    std::vector<uint32_t> Keys(const QList<TQOR_Record *> &records) const {
        std::vector<uint32_t> keys;
        for (const TQOR_Record *record : records)
            keys.push_back(record->GetKey());
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    bool StoredActive(uint32_t key) const { return StoredRow<TQOR_Record>(key)->IsActive(); }
};

// ---- The loaded event, as the race engine shows it --------------------------

// A loaded event with one section whose record list holds the active
// records of one track, as the event loader loads them.
class TLoadedEvent {
public:
    TLoadedEvent(TNexus_ServerEngine &engine, TDialogEnvironment &env, uint32_t eventKey, uint32_t sectionKey)
        : event(engine), section(engine) {
        event.SetKey(eventKey);
        section.SetKey(sectionKey);
        section.GetRecordList().SetEvent(eventKey);
        env.Race.CurrentEvent = [this] { return &event; };
        env.Race.EventSection = [this](uint32_t key) { return key == section.GetKey() ? &section : nullptr; };
    }
    void LoadRecords(uint32_t trackKey) { section.GetRecordList().LoadActiveBySection(trackKey, section.GetKey()); }
    // The keys of the records the section counts, track and day records.
    std::vector<uint32_t> Counted() const {
        std::vector<uint32_t> keys;
        const TQOR_RecordList &list = section.GetRecordList();
        for (const QList<TQOR_Record *> *view : {&list.TrackRecords(), &list.DayRecords()}) {
            for (const TQOR_Record *record : *view)
                keys.push_back(record->GetKey());
        }
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    TQOR_Event event;
    TQOR_Section section;
};

// ---- Opening and the tree ---------------------------------------------------

// The tree lists every organiser by name with the number of its tracks
// ("[0]" without any) and its tracks by name; nothing is shown or editable
// until a node is selected. The Records page is offered beside the
// settings.
TEST_F(TrackAdministrationTest, OpensOnTheTreeOfOrganisersWithTheirTracks) {
    SeedOrganisers();
    Open();
    EXPECT_EQ(Form().windowTitle(), u"Organiser and Track Administration");
    EXPECT_EQ(TopTexts(), (QStringList{"[0] Alpine Racing", "[1] bravo hosts", "[3] Speedway Club"}));
    EXPECT_EQ(ChildTexts(speedway), (QStringList{"East Oval", "North Loop", "West Ring"}));
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, false}));
    EXPECT_EQ(flow->Target(), TTarget::None);
    EXPECT_FALSE(Control<QLineEdit>("edtName")->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>("edtTrackName")->isEnabled());
    EXPECT_EQ(Form().cxPageControl1->count(), 2);
    EXPECT_TRUE(Form().cxPageControl1->isTabVisible(F::RecordsPage));
    EXPECT_EQ(Form().cxPageControl1->tabText(F::RecordsPage), u"Records");
    EXPECT_FALSE(Control<QCheckBox>("cbCountFirstLapFinal")->isEnabled());

    Click(HostNode(alpine));
    EXPECT_EQ(flow->Target(), TTarget::Host);
    EXPECT_EQ(Form().cxPageControl->currentIndex(), F::HostPage);
    EXPECT_EQ(Control<QLineEdit>("edtName")->text(), u"Alpine Racing");
    EXPECT_EQ(Control<QLineEdit>("edtInitial")->text(), u"AR");
    EXPECT_TRUE(Control<QLineEdit>("edtName")->isEnabled());
    EXPECT_EQ(EditorColour("edtName"), TFlow_TrackAdministration::RequiredColor);
    EXPECT_EQ(Buttons(), (TButtons{true, true, false, false, true}));

    Click(TrackNode(speedway, north));
    EXPECT_EQ(flow->Target(), TTarget::Track);
    EXPECT_EQ(Form().cxPageControl->currentIndex(), F::TrackPage);
    EXPECT_EQ(Control<QLineEdit>("edtTrackName")->text(), u"North Loop");
    EXPECT_EQ(Control<QSpinBox>("sedtTrackLength")->value(), 220);
    EXPECT_EQ(Control<QSpinBox>("sedtMinFrequency")->value(), 15);
    EXPECT_EQ(Control<QDoubleSpinBox>("sedtOffTime")->text(), u"12.345");
    EXPECT_EQ(flow->CurrentHost(), MasterHost(speedway));
    EXPECT_EQ(flow->CurrentTrack(), MasterTrack(north));
    EXPECT_EQ(flow->State(), TTrackState::Browse) << "showing changes nothing";
    EXPECT_TRUE(boxes.Shown.empty());
}

// The tree takes the focus when the dialog opens, and after every reset:
// no node is drawn as the current one until the user picks one, so the
// organiser page never stands empty beside a highlighted organiser. Down
// then picks the first organiser and shows it.
TEST_F(TrackAdministrationTest, FocusAloneHighlightsNoNode) {
    SeedOrganisers();
    Open();
    Form().show();
    QApplication::setActiveWindow(&Form());
    QApplication::processEvents();
    const auto expectNothingHighlighted = [this](const char *when) {
        // The focus reaching the tree as a tab does.
        QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(Tree(), &focus);
        QTreeWidgetItem *current = Tree()->currentItem();
        EXPECT_EQ(current, nullptr) << when << ": " << (current ? current->text(0).toStdString() : "");
        EXPECT_TRUE(SelectedTexts().isEmpty()) << when;
        EXPECT_EQ(flow->Target(), TTarget::None) << when;
        EXPECT_TRUE(Control<QLineEdit>("edtName")->text().isEmpty()) << when;
    };
    expectNothingHighlighted("opened");

    Click(TrackNode(speedway, north));
    flow->ShowTrack(9999, 0);
    expectNothingHighlighted("reset by an unknown organiser");

    Tree()->setFocus();
    PressKey(Tree(), Qt::Key_Down);
    EXPECT_EQ(SelectedTexts(), (QStringList{"[0] Alpine Racing"}));
    EXPECT_EQ(Tree()->currentItem(), HostNode(alpine));
    EXPECT_EQ(flow->Target(), TTarget::Host);
    EXPECT_EQ(Control<QLineEdit>("edtName")->text(), u"Alpine Racing");
}

// With no node highlighted nothing of an organiser or a track is live: after
// the only highlighted node is Ctrl+clicked out (clicked first or Ctrl+clicked
// in) the editors show nothing and are off, New track and New record are off,
// and no rename reaches the node the current item stands on. Checked by key
// on the stored rows.
TEST_F(TrackAdministrationTest, NothingHighlightedLeavesNoNodeLive) {
    SeedOrganisers();
    const uint32_t tc10 = StoreSection(QStringLiteral("Touring"), QStringLiteral("TC10"));
    StoreRecord({.Track = north, .Section = tc10, .Time = 45000});
    Load();
    Open();
    Form().show();
    const auto storedName = [&](bool track, uint32_t key) {
        return track ? StoredRow<TQOR_Track>(key)->GetTrackName() : StoredRow<TQOR_Host>(key)->GetName();
    };
    const struct {
        const char *what;
        bool track;
        uint32_t key;
        const char *editor;
    } nodes[] = {{"track", true, north, "edtTrackName"}, {"organiser", false, alpine, "edtName"}};
    for (const auto &node : nodes) {
        SCOPED_TRACE(node.what);
        QTreeWidgetItem *item = node.track ? TrackNode(speedway, north) : HostNode(alpine);
        const QString before = storedName(node.track, node.key);
        for (const bool ctrl : {false, true}) {
            SCOPED_TRACE(ctrl ? "Ctrl+click in and out" : "click, then Ctrl+click out");
            if (ctrl) {
                ClickNodeOf(Tree(), HostNode(bravo));
                ClickNodeOf(Tree(), HostNode(bravo), Qt::ControlModifier);
            }
            if (item->parent())
                item->parent()->setExpanded(true);
            ClickNodeOf(Tree(), item, ctrl ? Qt::ControlModifier : Qt::NoModifier);
            ASSERT_EQ(Tree()->selectedItems(), QList<QTreeWidgetItem *>{item});
            ClickNodeOf(Tree(), item, Qt::ControlModifier);
            SettleInput();
            ASSERT_TRUE(Tree()->selectedItems().isEmpty());
            EXPECT_EQ(flow->Target(), TTarget::None);
            EXPECT_FALSE(Button("btnNewTrack")->isEnabled());
            EXPECT_FALSE(Button("btnNewRecord")->isEnabled());
            EXPECT_FALSE(Control<QLineEdit>(node.editor)->isEnabled());
            EXPECT_TRUE(Control<QLineEdit>(node.editor)->text().isEmpty());
            if (Control<QLineEdit>(node.editor)->isEnabled()) {
                Type(node.editor, QStringLiteral("Renamed"));
                if (Button("btnSave")->isEnabled())
                    Button("btnSave")->click();
            }
            EXPECT_EQ(storedName(node.track, node.key), before);
            EXPECT_EQ(CountRows(QStringLiteral("record")), 1u);
        }
    }
    // Highlighted again, the track is live.
    ClickNodeOf(Tree(), TrackNode(speedway, north));
    EXPECT_EQ(flow->Target(), TTarget::Track);
    EXPECT_TRUE(Button("btnNewRecord")->isEnabled());
    EXPECT_EQ(Control<QLineEdit>("edtTrackName")->text(), u"North Loop");
}

// Several nodes are selected among siblings only: a node of another level
// or organiser lets the others go.
TEST_F(TrackAdministrationTest, SeveralNodesOnlyAmongSiblings) {
    SeedOrganisers();
    Open();
    Click(HostNode(alpine));
    CtrlClick(HostNode(bravo));
    EXPECT_EQ(SelectedTexts(), (QStringList{"[0] Alpine Racing", "[1] bravo hosts"}));
    CtrlClick(TrackNode(speedway, north));
    EXPECT_EQ(SelectedTexts(), (QStringList{"North Loop"}));
    CtrlClick(TrackNode(speedway, east));
    EXPECT_EQ(SelectedTexts(), (QStringList{"East Oval", "North Loop"}));
    CtrlClick(TrackNode(bravo, bravoTrack));
    EXPECT_EQ(SelectedTexts(), (QStringList{"Bravo Track"}));
    EXPECT_EQ(flow->CurrentTrack(), MasterTrack(bravoTrack));
}

// ShowTrack selects and shows the node of the keys; an unknown organiser
// or track leaves the dialog as the reset made it.
TEST_F(TrackAdministrationTest, ShowTrackSelectsTheNodeOfTheKeys) {
    SeedOrganisers();
    Open();
    const struct {
        uint32_t host;
        uint32_t track;
        QStringList selected;
        TTarget target;
    } cases[] = {
        {speedway, north, {"North Loop"}, TTarget::Track},
        {alpine, 0, {"[0] Alpine Racing"}, TTarget::Host},
        {speedway, 0, {"[3] Speedway Club"}, TTarget::Host},
        {9999, 0, {}, TTarget::None},
        {speedway, bravoTrack, {}, TTarget::None},
        {0, 0, {}, TTarget::None},
    };
    for (const auto &c : cases) {
        flow->ShowTrack(c.host, c.track);
        EXPECT_EQ(SelectedTexts(), c.selected) << c.host << "/" << c.track;
        EXPECT_EQ(flow->Target(), c.target) << c.host << "/" << c.track;
        EXPECT_EQ(flow->State(), TTrackState::Browse);
    }
}

// ---- Lock time --------------------------------------------------------------

// The lock time is stored in whole tenths of a second: the hundredth
// rounds the tenth up only above 5, taken from the value as shown.
TEST_F(TrackAdministrationTest, LockTimeRoundsToTenthsByTheHundredth) {
    const struct {
        double seconds;
        uint16_t ms;
    } cases[] = {
        {12.36, 12400}, {12.345, 12300}, {12.355, 12300}, {12.351, 12300}, {12.361, 12400}, {9.96, 10000},
        {0.5, 500},     {50.0, 50000},   {12.3, 12300},   {1.26, 1300},    {1.25, 1200},    {0.0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecimalSecondsToTenthMs(c.seconds), c.ms) << c.seconds;
}

// A stored off time is shown to the millisecond; a change of any spin edit
// rewrites it in whole tenths at once, and every save stores whole tenths,
// also after only the name changed.
TEST_F(TrackAdministrationTest, LockTimeIsShownAsStoredAndSavedInTenths) {
    enum TChange { Name, Length, Frequency, LockUp, LockDown };
    const struct {
        uint16_t stored;
        TChange change;
        const char *shown;
        const char *afterChange;
        uint16_t saved;
    } cases[] = {
        {12345, Frequency, "12.345", "12.300", 12300}, {12345, Name, "12.345", "12.345", 12300},
        {12360, Name, "12.360", "12.360", 12400},      {12360, LockUp, "12.360", "12.500", 12500},
        {9960, Length, "9.960", "10.000", 10000},      {500, Name, "0.500", "0.500", 500},
        {50000, LockDown, "50.000", "49.900", 49900},  {30, Name, "30.000", "30.000", 30000},
    };
    const uint32_t host = StoreHost(QStringLiteral("Lock Club"));
    for (const auto &c : cases) {
        const uint32_t track = StoreTrack(host, QStringLiteral("Track %1").arg(c.stored), c.stored);
        Load();
        Open();
        Click(TrackNode(host, track));
        auto *lock = Control<QDoubleSpinBox>("sedtOffTime");
        EXPECT_EQ(lock->text(), QString::fromLatin1(c.shown)) << c.stored;
        switch (c.change) {
        case Name:
            Type("edtTrackName", QStringLiteral("Renamed %1").arg(c.stored));
            break;
        case Length:
            Control<QSpinBox>("sedtTrackLength")->setValue(300);
            break;
        case Frequency:
            Control<QSpinBox>("sedtMinFrequency")->stepBy(1);
            break;
        case LockUp:
            lock->stepBy(1);
            break;
        case LockDown:
            lock->stepBy(-1);
            break;
        }
        EXPECT_EQ(lock->text(), QString::fromLatin1(c.afterChange)) << c.stored;
        EXPECT_EQ(flow->State(), TTrackState::Modified);
        Button("btnSave")->click();
        EXPECT_EQ(flow->State(), TTrackState::Browse) << c.stored;
        EXPECT_EQ(MasterTrack(track)->GetGScheme()->GetOffTime(), c.saved) << c.stored;
        TQOR_G_Scheme stored(*engine);
        ASSERT_TRUE(stored.LoadFirst(QStringLiteral("\"track_id\" = ?1"), {track}));
        EXPECT_EQ(stored.GetOffTime(), c.saved) << c.stored;
    }
    EXPECT_TRUE(boxes.Shown.empty());
}

// The lock time stays between 0.5 and 50 seconds, and nothing can be
// typed into it: only its spin buttons and keys change it.
TEST_F(TrackAdministrationTest, LockTimeStaysInItsRangeAndCannotBeTyped) {
    SeedOrganisers();
    Open();
    Click(TrackNode(speedway, west));
    auto *lock = Control<QDoubleSpinBox>("sedtOffTime");
    EXPECT_EQ(lock->minimum(), 0.5);
    EXPECT_EQ(lock->maximum(), 50.0);
    EXPECT_DOUBLE_EQ(lock->singleStep(), 0.1);
    lock->setFocus();
    for (const QString &key : {QStringLiteral("7"), QStringLiteral("0"), QStringLiteral(".")}) {
        QKeyEvent press(QEvent::KeyPress, key == u"." ? Qt::Key_Period : Qt::Key_0 + key.toInt(), Qt::NoModifier, key);
        QApplication::sendEvent(lock, &press);
    }
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(lock, &backspace);
    EXPECT_EQ(lock->text(), u"10.000") << "typing changes nothing";
    EXPECT_EQ(flow->State(), TTrackState::Browse);

    // Each change is a change of a spin edit: whole tenths at once.
    const struct {
        double set;
        double value;
    } cases[] = {{0.1, 0.5}, {0.0, 0.5}, {60.0, 50.0}, {49.99, 50.0}, {12.34, 12.3}, {0.5, 0.5}};
    for (const auto &c : cases) {
        lock->setValue(c.set);
        EXPECT_DOUBLE_EQ(lock->value(), c.value) << c.set;
    }
    lock->setValue(0.5);
    lock->stepBy(-1);
    EXPECT_DOUBLE_EQ(lock->value(), 0.5);
    lock->setValue(50.0);
    lock->stepBy(10);
    EXPECT_DOUBLE_EQ(lock->value(), 50.0);
}

// ---- Saving organisers and tracks -------------------------------------------

// A changed organiser is stored and announced as (19, 12, its key); a new
// organiser, offered while nothing is changed, joins the master list and
// the tree at its place by name and is announced too; a saved track
// announces nothing.
TEST_F(TrackAdministrationTest, OrganiserSavesAreAnnouncedTrackSavesAreNot) {
    SeedOrganisers();
    Open();
    Click(HostNode(alpine));
    Type("edtLocation", QStringLiteral("Bern"));
    EXPECT_EQ(flow->State(), TTrackState::Modified);
    EXPECT_EQ(Buttons(), (TButtons{false, false, true, true, false}));
    Button("btnSave")->click();
    EXPECT_EQ(flow->State(), TTrackState::Browse);
    EXPECT_EQ(Buttons(), (TButtons{true, true, false, false, true}));
    EXPECT_EQ(MasterHost(alpine)->GetLocation(), u"Bern");
    EXPECT_EQ(StoredRow<TQOR_Host>(alpine)->GetLocation(), u"Bern");
    EXPECT_EQ(published.Messages, (std::vector<TTrackBusRecorder::TMessage>{
                                      {DialogIds::TrackAdministration, TFlow_TrackAdministration::KindHostSaved,
                                       int32_t(alpine)}}));

    published.Messages.clear();
    Click(TrackNode(speedway, west));
    Type("edtTrackName", QStringLiteral("A West Ring"));
    Button("btnSave")->click();
    EXPECT_EQ(StoredRow<TQOR_Track>(west)->GetTrackName(), u"A West Ring");
    EXPECT_EQ(ChildTexts(speedway), (QStringList{"A West Ring", "East Oval", "North Loop"})) << "sorted again";
    EXPECT_EQ(SelectedTexts(), (QStringList{"A West Ring"}));
    EXPECT_TRUE(published.Messages.empty());

    Button("btnNewHost")->click();
    EXPECT_EQ(flow->State(), TTrackState::New);
    EXPECT_EQ(Buttons(), (TButtons{false, false, true, true, false}));
    EXPECT_EQ(Form().cxPageControl->currentIndex(), F::HostPage);
    EXPECT_TRUE(Control<QLineEdit>("edtName")->text().isEmpty());
    Type("edtName", QStringLiteral("Delta Park"));
    Type("edtWeb", QStringLiteral("delta.example"));
    Button("btnSave")->click();
    ASSERT_EQ(masterData->Hosts().Count(), 4);
    TQOR_Host *delta = masterData->Hosts()[2];
    EXPECT_EQ(delta->GetName(), u"Delta Park");
    EXPECT_NE(delta->GetKey(), 0u);
    EXPECT_EQ(StoredRow<TQOR_Host>(delta->GetKey())->GetWeb(), u"delta.example");
    EXPECT_EQ(TopTexts(), (QStringList{"[0] Alpine Racing", "[1] bravo hosts", "[0] Delta Park", "[3] Speedway Club"}));
    EXPECT_EQ(SelectedTexts(), (QStringList{"[0] Delta Park"}));
    EXPECT_EQ(flow->CurrentHost(), delta);
    EXPECT_EQ(published.Messages, (std::vector<TTrackBusRecorder::TMessage>{
                                      {DialogIds::TrackAdministration, TFlow_TrackAdministration::KindHostSaved,
                                       int32_t(delta->GetKey())}}));
    EXPECT_TRUE(boxes.Shown.empty());
}

// New track, offered while an organiser or one of its tracks is selected,
// starts with a new scheme's settings; Save stores the track and its
// scheme (with the track's key) and the track joins its organiser.
TEST_F(TrackAdministrationTest, NewTrackJoinsTheSelectedOrganiserWithItsScheme) {
    SeedOrganisers();
    Open();
    EXPECT_FALSE(Button("btnNewTrack")->isEnabled()) << "nothing selected";
    Click(TrackNode(speedway, east));
    ASSERT_TRUE(Button("btnNewTrack")->isEnabled());
    Button("btnNewTrack")->click();
    EXPECT_EQ(flow->State(), TTrackState::New);
    EXPECT_EQ(flow->Target(), TTarget::Track);
    EXPECT_TRUE(Control<QLineEdit>("edtTrackName")->text().isEmpty());
    EXPECT_EQ(Control<QDoubleSpinBox>("sedtOffTime")->text(), u"10.000");
    EXPECT_EQ(Control<QSpinBox>("sedtMinFrequency")->value(), 10);
    EXPECT_EQ(Control<QTimeEdit>("tedtStartDelay")->time(), QTime(0, 2, 0));
    EXPECT_FALSE(Button("btnNewRecord")->isEnabled());

    Type("edtTrackName", QStringLiteral("South Hairpin"));
    Control<QDoubleSpinBox>("sedtOffTime")->setValue(7.54);
    Control<QCheckBox>("cbCountFirstLapHeat")->setChecked(true);
    Control<QTimeEdit>("tedtStartDelay")->setTime(QTime(0, 0, 30));
    Button("btnSave")->click();

    EXPECT_EQ(flow->State(), TTrackState::Browse);
    TQOR_Host *host = MasterHost(speedway);
    ASSERT_EQ(host->GetTrackCount(), 4);
    TQOR_Track *track = flow->CurrentTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetTrackName(), u"South Hairpin");
    EXPECT_EQ(host->FindTrack(track->GetKey()), track);
    ASSERT_NE(track->GetGScheme(), nullptr);
    EXPECT_EQ(masterData->TrackSchemes().FindByTrack(track->GetKey()), track->GetGScheme());
    EXPECT_EQ(track->GetGScheme()->GetOffTime(), 7500);
    const auto storedTrack = StoredRow<TQOR_Track>(track->GetKey());
    ASSERT_NE(storedTrack, nullptr);
    EXPECT_EQ(storedTrack->GetHostId(), speedway);
    TQOR_G_Scheme storedScheme(*engine);
    ASSERT_TRUE(storedScheme.LoadFirst(QStringLiteral("\"track_id\" = ?1"), {track->GetKey()}));
    EXPECT_EQ(storedScheme.GetOffTime(), 7500);
    EXPECT_TRUE(storedScheme.GetCountFirstLapQT());
    EXPECT_EQ(DurationSeconds(storedScheme.GetStartDelay()), 30);
    EXPECT_EQ(TopTexts().last(), u"[4] Speedway Club");
    EXPECT_EQ(SelectedTexts(), (QStringList{"South Hairpin"}));
    EXPECT_TRUE(Button("btnNewRecord")->isEnabled());
    EXPECT_TRUE(published.Messages.empty());
}

// A stored track without a scheme shows the settings a new scheme starts
// with, and its next save stores a scheme for it with the track.
TEST_F(TrackAdministrationTest, TrackWithoutSchemeGetsOneWithItsSave) {
    const uint32_t host = StoreHost(QStringLiteral("Old Club"));
    const uint32_t bare = Store<TQOR_Track>([&](TQOR_Track &t) {
        t.SetHostId(host);
        t.SetTrackName(QStringLiteral("Bare Track"));
    });
    Load();
    ASSERT_EQ(MasterTrack(bare)->GetGScheme(), nullptr);
    Open();
    Click(TrackNode(host, bare));
    EXPECT_EQ(Control<QDoubleSpinBox>("sedtOffTime")->text(), u"10.000");
    EXPECT_EQ(Control<QSpinBox>("sedtMinFrequency")->value(), 10);
    EXPECT_EQ(Control<QTimeEdit>("tedtStartDelay")->time(), QTime(0, 2, 0));
    EXPECT_EQ(Control<QSpinBox>("sedtTrackLength")->value(), 0) << "no length given";
    Control<QSpinBox>("sedtMinFrequency")->setValue(25);
    Button("btnSave")->click();
    EXPECT_TRUE(boxes.Shown.empty());
    const TQOR_G_Scheme *scheme = MasterTrack(bare)->GetGScheme();
    ASSERT_NE(scheme, nullptr);
    EXPECT_EQ(masterData->TrackSchemes().FindByTrack(bare), scheme);
    EXPECT_EQ(scheme->GetFreqDistance(), 25u);
    EXPECT_EQ(CountRows(QStringLiteral("g_scheme"), QStringLiteral("\"track_id\" = ?1"), {bare}), 1u);
    EXPECT_EQ(StoredRow<TQOR_Track>(bare)->GetTrackLength(), 0);
}

// An empty (or blank) name is refused: the editor turns red and gets the
// warning 16483; nothing is stored and the dialog stays as it was.
TEST_F(TrackAdministrationTest, EmptyNamesAreRefused) {
    SeedOrganisers();
    Open();
    enum TWhat { ExistingHost, NewHost, ExistingTrack, NewTrack };
    const struct {
        TWhat what;
        const char *editor;
        QString name;
        TTrackState state;
    } cases[] = {
        {ExistingHost, "edtName", "", TTrackState::Modified},     {ExistingHost, "edtName", "   ", TTrackState::Modified},
        {NewHost, "edtName", "", TTrackState::New},               {ExistingTrack, "edtTrackName", "", TTrackState::Modified},
        {NewTrack, "edtTrackName", " ", TTrackState::New},
    };
    for (const auto &c : cases) {
        boxes.Shown.clear();
        flow->ShowTrack(speedway, c.what == ExistingTrack || c.what == NewTrack ? north : 0);
        if (c.what == NewHost)
            Button("btnNewHost")->click();
        if (c.what == NewTrack)
            Button("btnNewTrack")->click();
        Type("edtPhone", QStringLiteral("123"));
        Type(c.editor, QStringLiteral("x"));
        Type(c.editor, c.name);
        Button("btnSave")->click();
        ASSERT_EQ(boxes.Shown.size(), 1u) << int(c.what);
        EXPECT_EQ(boxes.Shown[0].Caption, u"Warning");
        EXPECT_EQ(boxes.Shown[0].Text, u"Please fill in the fields marked red.");
        EXPECT_EQ(EditorColour(c.editor), TFlow_TrackAdministration::MissingColor) << int(c.what);
        EXPECT_EQ(flow->State(), c.state) << int(c.what);
        Button("btnCancel")->click();
    }
    EXPECT_EQ(StoredRow<TQOR_Host>(speedway)->GetName(), u"Speedway Club");
    EXPECT_EQ(StoredRow<TQOR_Track>(north)->GetTrackName(), u"North Loop");
    EXPECT_EQ(CountRows(QStringLiteral("host")), 3u);
    EXPECT_EQ(CountRows(QStringLiteral("track")), 4u);
    EXPECT_EQ(CountRows(QStringLiteral("g_scheme")), 4u);
    EXPECT_EQ(masterData->Hosts().Count(), 3);
}

// While a change waits for Save or Cancel the tree keeps its selection:
// the editors stay with what they edit. Cancel shows it again as stored,
// and after New what was selected before.
TEST_F(TrackAdministrationTest, ChangesKeepTheirNodeUntilSaveOrCancel) {
    SeedOrganisers();
    Open();
    Click(HostNode(alpine));
    Type("edtName", QStringLiteral("Alpine Racing Team"));
    Click(HostNode(bravo));
    EXPECT_EQ(SelectedTexts(), (QStringList{"[0] Alpine Racing"}));
    EXPECT_EQ(Control<QLineEdit>("edtName")->text(), u"Alpine Racing Team");
    EXPECT_EQ(flow->CurrentHost(), MasterHost(alpine));
    Button("btnCancel")->click();
    EXPECT_EQ(flow->State(), TTrackState::Browse);
    EXPECT_EQ(Control<QLineEdit>("edtName")->text(), u"Alpine Racing");
    EXPECT_EQ(MasterHost(alpine)->GetName(), u"Alpine Racing");

    Click(TrackNode(speedway, north));
    Button("btnNewTrack")->click();
    Type("edtTrackName", QStringLiteral("never stored"));
    Click(TrackNode(speedway, east));
    EXPECT_EQ(SelectedTexts(), (QStringList{"North Loop"}));
    Button("btnCancel")->click();
    EXPECT_EQ(flow->Target(), TTarget::Track);
    EXPECT_EQ(Control<QLineEdit>("edtTrackName")->text(), u"North Loop");
    EXPECT_EQ(MasterHost(speedway)->GetTrackCount(), 3);
    EXPECT_EQ(CountRows(QStringLiteral("track")), 4u);

    Tree()->clearSelection();
    Button("btnNewHost")->click();
    Type("edtName", QStringLiteral("never stored"));
    Button("btnCancel")->click();
    EXPECT_EQ(flow->Target(), TTarget::None);
    EXPECT_FALSE(Control<QLineEdit>("edtName")->isEnabled());
    EXPECT_TRUE(Control<QLineEdit>("edtName")->text().isEmpty());
    EXPECT_EQ(masterData->Hosts().Count(), 3);
    EXPECT_TRUE(boxes.Shown.empty());
}

// Closing drops unsaved changes without a question.
TEST_F(TrackAdministrationTest, ClosingDropsUnsavedChangesWithoutAQuestion) {
    SeedOrganisers();
    Open();
    Click(HostNode(bravo));
    Type("edtName", QStringLiteral("changed"));
    Button("btnClose")->click();
    EXPECT_FALSE(Form().FormWindow()->isVisible());
    EXPECT_TRUE(boxes.Shown.empty());
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_EQ(receiver.Messages,
              (QList<QPair<int, int64_t>>{{MainWindowMessage::DialogClosed, DialogIds::TrackAdministration}}));
    EXPECT_EQ(MasterHost(bravo)->GetName(), u"bravo hosts");
    EXPECT_EQ(StoredRow<TQOR_Host>(bravo)->GetName(), u"bravo hosts");
}

// ---- Removing ---------------------------------------------------------------

// Remove asks first (16540 for one node, 16541 for several) and skips what
// the loaded event uses; with only such nodes selected it is not offered.
// Removed tracks take their schemes with them; after tracks their
// organiser is selected.
TEST_F(TrackAdministrationTest, RemoveSkipsWhatIsInUse) {
    SeedOrganisers();
    MasterHost(bravo)->SetInUse(true);
    MasterTrack(bravoTrack)->SetInUse(true);
    MasterTrack(north)->SetInUse(true);
    Open();
    Click(HostNode(bravo));
    EXPECT_FALSE(Button("btnRemove")->isEnabled());
    EXPECT_EQ(HostNode(bravo)->data(0, TFlow_TrackAdministration::ImageRole).toInt(), 105) << "in use, expanded";
    EXPECT_EQ(TrackNode(bravo, bravoTrack)->data(0, TFlow_TrackAdministration::ImageRole).toInt(), 106);

    // No: nothing goes.
    CtrlClick(HostNode(alpine));
    ASSERT_TRUE(Button("btnRemove")->isEnabled());
    boxes.Next = {mrCancel};
    Button("btnRemove")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, u"Do you really want to delete the selected records?");
    EXPECT_EQ(masterData->Hosts().Count(), 3);

    boxes.Shown.clear();
    Button("btnRemove")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(TopTexts(), (QStringList{"[1] bravo hosts", "[3] Speedway Club"}));
    EXPECT_EQ(MasterHost(alpine), nullptr);
    EXPECT_EQ(StoredRow<TQOR_Host>(alpine), nullptr);
    EXPECT_NE(StoredRow<TQOR_Host>(bravo), nullptr);
    EXPECT_EQ(flow->Target(), TTarget::None);

    boxes.Shown.clear();
    Click(TrackNode(speedway, east));
    CtrlClick(TrackNode(speedway, north));
    Button("btnRemove")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(ChildTexts(speedway), (QStringList{"North Loop", "West Ring"}));
    EXPECT_EQ(StoredRow<TQOR_Track>(east), nullptr);
    EXPECT_EQ(CountRows(QStringLiteral("g_scheme"), QStringLiteral("\"track_id\" = ?1"), {east}), 0u);
    EXPECT_EQ(masterData->TrackSchemes().FindByTrack(east), nullptr);
    EXPECT_NE(StoredRow<TQOR_Track>(north), nullptr);
    EXPECT_EQ(SelectedTexts(), (QStringList{"[2] Speedway Club"}));
    EXPECT_EQ(flow->Target(), TTarget::Host);

    boxes.Shown.clear();
    Click(TrackNode(speedway, west));
    Button("btnRemove")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, u"Do you really want to delete the selected record?");
}

// Removing an organiser with three tracks deletes the three track rows and
// the organiser row; the tracks' schemes stay stored.
TEST_F(TrackAdministrationTest, RemovingAnOrganiserDeletesItsTracksAndKeepsTheirSchemes) {
    SeedOrganisers();
    Open();
    Click(HostNode(speedway));
    Button("btnRemove")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(StoredRow<TQOR_Host>(speedway), nullptr);
    EXPECT_EQ(CountRows(QStringLiteral("track"), QStringLiteral("\"host_id\" = ?1"), {speedway}), 0u);
    EXPECT_EQ(
        CountRows(QStringLiteral("g_scheme"), QStringLiteral("\"track_id\" IN (?1, ?2, ?3)"), {north, east, west}), 3u);
    EXPECT_EQ(CountRows(QStringLiteral("track")), 1u);
    EXPECT_EQ(MasterHost(speedway), nullptr);
    EXPECT_EQ(masterData->FindTrack(north), nullptr);
    EXPECT_EQ(TopTexts(), (QStringList{"[0] Alpine Racing", "[1] bravo hosts"}));
    EXPECT_FALSE(Button("btnRemove")->isEnabled());
}

// ---- The record lists -------------------------------------------------------

// The records of the selected track are split into active and inactive,
// each list grouped by event and then by section, with the record's
// texts; a record of no event groups under "-".
TEST_F(TrackAdministrationTest, RecordListsAreGroupedByEventAndSection) {
    SeedOrganisers();
    const uint32_t tc10 = StoreSection(QStringLiteral("Touring"), QStringLiteral("TC10"));
    const uint32_t gt8 = StoreSection(QStringLiteral("GT"), QStringLiteral("GT8"));
    const uint32_t spring = StoreEvent(QStringLiteral("Spring Cup"));
    const uint32_t autumn = StoreEvent(QStringLiteral("autumn Cup"));
    const uint32_t r1 = StoreRecord({.Track = north, .Section = tc10, .Event = spring, .Time = 45678, .HeatType = 3});
    const uint32_t r2 = StoreRecord({.Track = north, .Section = gt8, .Event = autumn, .Type = RecordType::kEndTime,
                                     .Time = 300500, .Laps = 21, .DayRecord = true, .HeatType = 2});
    const uint32_t r3 = StoreRecord({.Track = north, .Section = tc10, .Event = spring, .Type = RecordType::kBestLaps,
                                     .Time = 61234, .Laps = 3, .HeatType = 1});
    const uint32_t r4 = StoreRecord({.Track = north, .Section = gt8, .Time = 44000, .HeatType = 9});
    const uint32_t r5 = StoreRecord({.Track = north, .Section = tc10, .Event = spring, .Time = 47000, .Active = false});
    StoreRecord({.Track = east, .Section = tc10, .Time = 40000});
    Load();
    Open();
    Click(TrackNode(speedway, north));
    const QStandardItemModel *active = RecordModel(true);
    ASSERT_EQ(active->rowCount(), 3);
    EXPECT_EQ(active->index(0, 0).data().toString(), u"-");
    EXPECT_EQ(active->index(1, 0).data().toString(), u"autumn Cup");
    EXPECT_EQ(active->index(2, 0).data().toString(), u"Spring Cup");
    const QModelIndex springGroup = active->index(2, 0);
    ASSERT_EQ(active->rowCount(springGroup), 1);
    const QModelIndex tcGroup = active->index(0, 0, springGroup);
    EXPECT_EQ(tcGroup.data().toString(), u"TC10");
    ASSERT_EQ(active->rowCount(tcGroup), 2);
    EXPECT_EQ(RecordKeys(true), (std::vector<uint32_t>{r4, r2, r1, r3}));
    EXPECT_EQ(RecordKeys(false), (std::vector<uint32_t>{r5}));
    EXPECT_TRUE(RecordView(true)->isColumnHidden(F::rcEvent));
    EXPECT_TRUE(RecordView(true)->isColumnHidden(F::rcSection));
    EXPECT_EQ(active->headerData(F::rcRecord, Qt::Horizontal).toString(), u"Record");

    const struct {
        uint32_t key;
        const char *dayRecord, *heat, *type, *record;
    } rows[] = {
        {r1, "No", "Practice", "Best lap", "00:45.678"},
        {r2, "Yes", "Finals", "End time", "21 Laps  05:00.500"},
        {r3, "No", "Qualifying", "Best laps", "3 Laps  01:01.234"},
        {r4, "No", "", "Best lap", "00:44.000"},
    };
    for (const auto &row : rows) {
        const QModelIndex index = RecordIndex(true, row.key);
        ASSERT_TRUE(index.isValid()) << row.key;
        const auto cell = [&](int column) { return index.siblingAtColumn(column).data().toString(); };
        EXPECT_EQ(cell(F::rcKey), QString::number(row.key));
        EXPECT_EQ(cell(F::rcDayRecord), QString::fromLatin1(row.dayRecord)) << row.key;
        EXPECT_EQ(cell(F::rcHeat), QString::fromLatin1(row.heat)) << row.key;
        EXPECT_EQ(cell(F::rcType), QString::fromLatin1(row.type)) << row.key;
        EXPECT_EQ(cell(F::rcRecord), QString::fromLatin1(row.record)) << row.key;
        EXPECT_EQ(cell(F::rcName), u"Anna Alpha");
        EXPECT_EQ(cell(F::rcDate), u"18.05.2024 14:30:15");
    }
    // Rows alternate the configuration's line colours.
    EXPECT_EQ(RecordIndex(true, r4).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0xFFFFFF));
    EXPECT_EQ(RecordIndex(true, r2).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0xD9E9FF));

    // The record buttons follow the focused rows; a group row names no
    // record.
    EXPECT_FALSE(Button("btnEditActive")->isEnabled());
    RecordView(true)->selectionModel()->setCurrentIndex(tcGroup, QItemSelectionModel::ClearAndSelect);
    EXPECT_FALSE(Button("btnSetInactive")->isEnabled());
    SelectRecords(true, {r3});
    EXPECT_TRUE(Button("btnEditActive")->isEnabled());
    EXPECT_TRUE(Button("btnSetInactive")->isEnabled());
    EXPECT_TRUE(Button("btnRemoveActive")->isEnabled());
    EXPECT_FALSE(Button("btnSetActive")->isEnabled());
    EXPECT_EQ(flow->FocusedRecord(true)->GetKey(), r3);
}

// A section's or an event's group row names no record: highlighted, it
// leaves the record buttons off, so that Edit, Set inactive and Remove never
// act on the record highlighted before. The arrow keys pass the group rows
// to the records below, also after a click outside the "#" column.
TEST_F(TrackAdministrationTest, GroupRowsNameNoRecordAndLetTheKeysPass) {
    SeedOrganisers();
    const uint32_t tc10 = StoreSection(QStringLiteral("Touring"), QStringLiteral("TC10"));
    const uint32_t gt8 = StoreSection(QStringLiteral("GT"), QStringLiteral("GT8"));
    const uint32_t spring = StoreEvent(QStringLiteral("Spring Cup"));
    const uint32_t autumn = StoreEvent(QStringLiteral("autumn Cup"));
    const uint32_t r1 = StoreRecord({.Track = north, .Section = tc10, .Event = spring, .Time = 45678});
    const uint32_t r2 = StoreRecord({.Track = north, .Section = gt8, .Event = autumn, .Time = 46000});
    const uint32_t r3 = StoreRecord({.Track = north, .Section = tc10, .Event = spring, .Time = 47000});
    Load();
    Open();
    Click(TrackNode(speedway, north));
    ShowRecordsPage();
    QTreeView *view = RecordView(true);
    const QStandardItemModel *model = RecordModel(true);
    const QModelIndex springGroup = model->index(1, 0);
    ASSERT_EQ(springGroup.data().toString(), u"Spring Cup");
    const QModelIndex tcGroup = model->index(0, 0, springGroup);
    ASSERT_EQ(tcGroup.data().toString(), u"TC10");
    const auto recordButtons = [this] {
        return std::vector<bool>{Button("btnEditActive")->isEnabled(), Button("btnSetInactive")->isEnabled(),
                                 Button("btnRemoveActive")->isEnabled()};
    };
    const std::vector<bool> on{true, true, true}, off{false, false, false};

    for (const QModelIndex &group : {tcGroup, springGroup}) {
        SCOPED_TRACE(group.data().toString().toStdString());
        SelectRecords(true, {r3});
        ASSERT_EQ(recordButtons(), on);
        ClickCell(view, group);
        EXPECT_EQ(CurrentRecordKey(true), 0u);
        EXPECT_EQ(recordButtons(), off) << "the group row names no record";
        EXPECT_EQ(flow->FocusedRecord(true), nullptr);
        // Set inactive from the group row changes no record.
        boxes.Shown.clear();
        boxes.Next = {mrOk};
        Button("btnSetInactive")->click();
        EXPECT_TRUE(StoredActive(r3));
    }

    // Down from the name of the autumn record passes the Spring Cup and
    // TC10 rows to the first spring record, Up goes back the same way.
    ClickCell(view, RecordIndex(true, r2).siblingAtColumn(F::rcName));
    ASSERT_EQ(CurrentRecordKey(true), r2);
    const struct {
        int key;
        uint32_t record;  // 0: a group row
    } steps[] = {{Qt::Key_Down, 0}, {Qt::Key_Down, 0}, {Qt::Key_Down, r1}, {Qt::Key_Down, r3},
                 {Qt::Key_Up, r1},  {Qt::Key_Up, 0},   {Qt::Key_Up, 0},    {Qt::Key_Up, r2}};
    int step = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(++step);
        const QModelIndex before = view->currentIndex();
        PressKey(view, s.key);
        EXPECT_NE(view->currentIndex(), before) << "the key moved";
        EXPECT_EQ(CurrentRecordKey(true), s.record);
        EXPECT_EQ(recordButtons(), s.record ? on : off);
        if (s.record) {
            ASSERT_NE(flow->FocusedRecord(true), nullptr);
            EXPECT_EQ(flow->FocusedRecord(true)->GetKey(), s.record);
        }
    }
}

// (De)activating and removing records asks first, stores the active column
// (or deletes the row) and moves the record between the lists; the loaded
// event's section drops what goes inactive or away and gets a copy of what
// becomes active, when the record is one it would count: of the section's
// track, and a day record only of the loaded event.
TEST_F(TrackAdministrationTest, RecordActivationFollowsTheLoadedEvent) {
    SeedOrganisers();
    const uint32_t tc10 = StoreSection(QStringLiteral("Touring"), QStringLiteral("TC10"));
    const uint32_t spring = StoreEvent(QStringLiteral("Spring Cup"));
    const uint32_t other = StoreEvent(QStringLiteral("Other Cup"));
    const uint32_t r1 = StoreRecord({.Track = north, .Section = tc10, .Event = spring, .Time = 45000});
    const uint32_t r2 = StoreRecord({.Track = north, .Section = tc10, .Event = spring, .Time = 46000, .Active = false});
    const uint32_t day = StoreRecord(
        {.Track = north, .Section = tc10, .Event = other, .Time = 44000, .Active = false, .DayRecord = true});
    const uint32_t today = StoreRecord(
        {.Track = north, .Section = tc10, .Event = spring, .Time = 43000, .Active = false, .DayRecord = true});
    Load();
    TLoadedEvent loaded(*engine, env, spring, tc10);
    loaded.LoadRecords(north);
    ASSERT_EQ(loaded.Counted(), (std::vector<uint32_t>{r1}));
    Open();
    Click(TrackNode(speedway, north));
    TQOR_RecordList &records = *flow->Records();

    SelectRecords(true, {r1});
    Button("btnSetInactive")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, u"Do you really want to set the selected record inactive?");
    EXPECT_FALSE(StoredActive(r1));
    EXPECT_EQ(Keys(records.ActiveRecords()), (std::vector<uint32_t>{}));
    EXPECT_EQ(Keys(records.InactiveRecords()), (std::vector<uint32_t>{r1, r2, day, today}));
    EXPECT_TRUE(loaded.Counted().empty()) << "the section dropped it";
    EXPECT_FALSE(Button("btnSetActive")->isEnabled()) << "no focused record after the change";

    boxes.Shown.clear();
    SelectRecords(false, {r2, day, today});
    Button("btnSetActive")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, u"Do you really want to set the selected records active?");
    EXPECT_TRUE(StoredActive(r2));
    EXPECT_TRUE(StoredActive(day));
    EXPECT_EQ(Keys(records.ActiveRecords()), (std::vector<uint32_t>{r2, day, today}));
    EXPECT_EQ(RecordKeys(false), (std::vector<uint32_t>{r1}));
    EXPECT_EQ(loaded.Counted(), (std::vector<uint32_t>{r2, today})) << "not the other event's day record";

    // A section that runs on another track counts none of this track's
    // records.
    loaded.LoadRecords(east);
    boxes.Shown.clear();
    SelectRecords(false, {r1});
    Button("btnSetActive")->click();
    EXPECT_TRUE(StoredActive(r1));
    EXPECT_TRUE(loaded.Counted().empty());

    loaded.LoadRecords(north);
    ASSERT_EQ(loaded.Counted(), (std::vector<uint32_t>{r1, r2, today}));
    boxes.Shown.clear();
    SelectRecords(true, {r2});
    boxes.Next = {mrCancel};
    Button("btnRemoveActive")->click();
    EXPECT_NE(StoredRow<TQOR_Record>(r2), nullptr) << "Cancel removes nothing";
    SelectRecords(true, {r2});
    Button("btnRemoveActive")->click();
    EXPECT_EQ(boxes.Shown.back().Text, u"Do you really want to delete the selected record?");
    EXPECT_EQ(StoredRow<TQOR_Record>(r2), nullptr);
    EXPECT_EQ(records.FindByKey(r2), nullptr);
    EXPECT_EQ(loaded.Counted(), (std::vector<uint32_t>{r1, today}));
}

// Records entered or edited in the record editor reach the lists, and the
// loaded event's section counts them as they are stored.
TEST_F(TrackAdministrationTest, EnteredAndEditedRecordsReachTheListsAndTheLoadedEvent) {
    SeedOrganisers();
    const uint32_t tc10 = StoreSection(QStringLiteral("Touring"), QStringLiteral("TC10"));
    const uint32_t spring = StoreEvent(QStringLiteral("Spring Cup"));
    const uint32_t person = StorePerson(QStringLiteral("Brown"), QStringLiteral("Ben"));
    const uint32_t r1 = StoreRecord({.Track = north, .Section = tc10, .Event = spring, .Time = 45000});
    Load();
    TLoadedEvent loaded(*engine, env, spring, tc10);
    loaded.LoadRecords(north);
    Open();
    Click(TrackNode(speedway, north));

    boxes.ChooserKeys = {tc10, person};
    bool stored = DriveEditor(
        [&] {
            Button("btnNewRecord")->click();
            return flow->Records()->Count() == 2;
        },
        [&](TGUI_RecordEditorDlg &form) {
            form.actChooseSection->trigger();
            form.actChoosePilot->trigger();
            form.cbDayRecord->setCurrentIndex(1);
            form.medtEndTime->setText(QStringLiteral("00:00:41.000"));
            form.btnSave->click();
        });
    ASSERT_TRUE(stored);
    const TQOR_Record *entered = flow->Records()->ActiveRecords().last();
    EXPECT_EQ(entered->GetTrackId(), north);
    EXPECT_EQ(entered->GetEventId(), 0u);
    EXPECT_TRUE(RecordIndex(true, entered->GetKey()).isValid());
    EXPECT_EQ(loaded.Counted(), (std::vector<uint32_t>{r1, entered->GetKey()}));

    SelectRecords(true, {r1});
    stored = DriveEditor(
        [&] {
            Button("btnEditActive")->click();
            return flow->Records()->FindByKey(r1)->GetBestLap() == 39000;
        },
        [&](TGUI_RecordEditorDlg &form) {
            form.medtEndTime->setText(QStringLiteral("00:00:39.000"));
            form.btnSave->click();
        });
    ASSERT_TRUE(stored);
    const TQOR_RecordList &counted = loaded.section.GetRecordList();
    const TQOR_Record *copy = counted.FindFirst([&](const TQOR_Record &r) { return r.GetKey() == r1; });
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetBestLap(), 39000u) << "the event counts the record as edited";
    EXPECT_EQ(counted.Count(), 2);
}

// The kind of heat chosen in the editor is the one the records list shows,
// for every kind the editor offers.
TEST_F(TrackAdministrationTest, TheHeatChosenInTheEditorIsTheOneTheListShows) {
    SeedOrganisers();
    const uint32_t tc10 = StoreSection(QStringLiteral("Touring"), QStringLiteral("TC10"));
    const uint32_t key = StoreRecord({.Track = north, .Section = tc10, .Time = 45000, .HeatType = 7});
    Load();
    Open();
    Click(TrackNode(speedway, north));
    int offered = 0;
    for (int item = 0; offered == 0 || item < offered; ++item) {
        SCOPED_TRACE(testing::Message() << "heat item " << item);
        SelectRecords(true, {key});
        QString chosen;
        const bool stored = DriveEditor(
            [&] {
                Button("btnEditActive")->click();
                return flow->Records()->FindByKey(key)->GetHeatType() == item;
            },
            [&](TGUI_RecordEditorDlg &form) {
                offered = form.cbHeatType->count();
                form.cbHeatType->setCurrentIndex(item);
                chosen = form.cbHeatType->currentText();
                form.btnSave->click();
            });
        ASSERT_TRUE(stored);
        ASSERT_GE(offered, 4) << "training, qualifying, final and practice";
        EXPECT_FALSE(chosen.isEmpty());
        const QModelIndex index = RecordIndex(true, key);
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(index.siblingAtColumn(F::rcHeat).data().toString(), chosen);
        EXPECT_EQ(StoredRow<TQOR_Record>(key)->GetHeatType(), item);
    }
}

// The record buttons take the highlighted records and nothing else: the
// current row that a Ctrl+click leaves on a record it takes out is no
// choice. Edit needs exactly one record highlighted; Set inactive and
// Remove one or more; with none all are off. Checked by key on the stored
// rows.
TEST_F(TrackAdministrationTest, RecordButtonsTakeTheHighlightedRecords) {
    SeedOrganisers();
    const uint32_t tc10 = StoreSection(QStringLiteral("Touring"), QStringLiteral("TC10"));
    const uint32_t spring = StoreEvent(QStringLiteral("Spring Cup"));
    std::vector<uint32_t> made;
    for (uint32_t time : {45000u, 46000u, 47000u, 48000u, 49000u, 50000u})
        made.push_back(StoreRecord({.Track = north, .Section = tc10, .Event = spring, .Time = time}));
    Load();
    Open();
    Click(TrackNode(speedway, north));
    ShowRecordsPage();
    // The rows in the order shown: Shift ranges run over them.
    const std::vector<uint32_t> r = RecordKeys(true);
    ASSERT_EQ(r.size(), made.size());
    QTreeView *view = RecordView(true);
    const auto click = [&](uint32_t key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ClickCell(view, RecordIndex(true, key), modifiers);
    };
    struct TEnabled {
        bool Edit, SetInactive, Remove;
        bool operator==(const TEnabled &) const = default;
    };
    const auto enabled = [&] {
        return TEnabled{Button("btnEditActive")->isEnabled(), Button("btnSetInactive")->isEnabled(),
                        Button("btnRemoveActive")->isEnabled()};
    };

    // Ctrl+click in and out again: the first record alone is highlighted,
    // the current row stays on the second.
    click(r[0]);
    click(r[1], Qt::ControlModifier);
    click(r[1], Qt::ControlModifier);
    SettleInput();
    ASSERT_EQ(CurrentRecordKey(true), 0u) << "no row is current while it is not highlighted";
    EXPECT_EQ(enabled(), (TEnabled{true, true, true}));
    Button("btnRemoveActive")->click();
    ASSERT_FALSE(boxes.Shown.empty());
    EXPECT_EQ(boxes.Shown.back().Text, u"Do you really want to delete the selected record?");
    EXPECT_EQ(StoredRow<TQOR_Record>(r[0]), nullptr) << "the highlighted record goes";
    EXPECT_NE(StoredRow<TQOR_Record>(r[1]), nullptr) << "the current, unmarked row stays";

    // The only highlighted record Ctrl+clicked out: nothing is chosen.
    click(r[1]);
    click(r[1], Qt::ControlModifier);
    SettleInput();
    ASSERT_EQ(CurrentRecordKey(true), 0u) << "no row is current while it is not highlighted";
    EXPECT_EQ(enabled(), (TEnabled{false, false, false}));

    // A Shift range of three: Edit is for one record only; Set inactive
    // takes the three.
    click(r[2]);
    click(r[4], Qt::ShiftModifier);
    EXPECT_EQ(enabled(), (TEnabled{false, true, true}));
    Button("btnSetInactive")->click();
    EXPECT_EQ(boxes.Shown.back().Text, u"Do you really want to set the selected records inactive?");
    for (size_t i = 1; i < r.size(); ++i)
        EXPECT_EQ(StoredActive(r[i]), i == 1 || i == 5) << "record " << i;

    // Edit on the record highlighted alone, not on the current row.
    click(r[5]);
    click(r[1], Qt::ControlModifier);
    click(r[1], Qt::ControlModifier);
    SettleInput();
    ASSERT_EQ(CurrentRecordKey(true), 0u) << "no row is current while it is not highlighted";
    const uint32_t before = StoredRow<TQOR_Record>(r[1])->GetBestLap();
    const bool stored = DriveEditor(
        [&] {
            Button("btnEditActive")->click();
            return flow->Records()->FindByKey(r[5])->GetBestLap() == 39000;
        },
        [&](TGUI_RecordEditorDlg &form) {
            form.medtEndTime->setText(QStringLiteral("00:00:39.000"));
            form.btnSave->click();
        });
    EXPECT_TRUE(stored);
    EXPECT_EQ(StoredRow<TQOR_Record>(r[5])->GetBestLap(), 39000u);
    EXPECT_EQ(StoredRow<TQOR_Record>(r[1])->GetBestLap(), before);
}

// ---- Refused writes ---------------------------------------------------------

// A track and its scheme are stored together or not at all: a refused
// scheme leaves no track row (and no phantom track in memory), shows the
// error and stays New; the same Save stores both once the database takes
// them.
TEST_F(TrackAdministrationTest, RefusedNewTrackLeavesNothingHalfWritten) {
    SeedOrganisers();
    Open();
    Click(HostNode(alpine));
    Button("btnNewTrack")->click();
    Type("edtTrackName", QStringLiteral("Hill Climb"));
    FailWrites("g_scheme", "INSERT");
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_TRUE(boxes.Shown[0].Text.contains(u"could not be stored")) << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(boxes.Shown[0].Text.contains(u"database or disk is full"));
    EXPECT_EQ(flow->State(), TTrackState::New);
    ASSERT_NE(flow->CurrentTrack(), nullptr);
    EXPECT_EQ(flow->CurrentTrack()->GetKey(), 0u) << "still a new track";
    EXPECT_EQ(CountRows(QStringLiteral("track"), QStringLiteral("\"track_name\" = ?1"), {QStringLiteral("Hill Climb")}),
              0u);
    EXPECT_EQ(CountRows(QStringLiteral("g_scheme")), 4u);
    EXPECT_EQ(MasterHost(alpine)->GetTrackCount(), 0);
    EXPECT_EQ(masterData->TrackSchemes().Count(), 4);
    EXPECT_EQ(TopTexts().first(), u"[0] Alpine Racing");

    AllowWrites("g_scheme", "INSERT");
    Button("btnSave")->click();
    EXPECT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(flow->State(), TTrackState::Browse);
    ASSERT_EQ(MasterHost(alpine)->GetTrackCount(), 1);
    const uint32_t key = MasterHost(alpine)->GetTrack(0)->GetKey();
    EXPECT_EQ(CountRows(QStringLiteral("track"), QStringLiteral("\"track_name\" = ?1"), {QStringLiteral("Hill Climb")}),
              1u);
    EXPECT_EQ(CountRows(QStringLiteral("g_scheme"), QStringLiteral("\"track_id\" = ?1"), {key}), 1u);
    EXPECT_EQ(CountRows(QStringLiteral("g_scheme"), QStringLiteral("\"track_id\" = 0")), 0u);
}

// A refused update of a track's scheme takes the track's own update back
// with it; a refused organiser update is not announced; memory keeps what
// it held and the dialog stays Modified.
TEST_F(TrackAdministrationTest, RefusedUpdatesKeepRowsAndMemoryAsTheyWere) {
    SeedOrganisers();
    Open();
    Click(TrackNode(speedway, north));
    Type("edtTrackName", QStringLiteral("North Loop II"));
    Control<QSpinBox>("sedtMinFrequency")->setValue(20);
    FailWrites("g_scheme", "UPDATE");
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(flow->State(), TTrackState::Modified);
    EXPECT_EQ(StoredRow<TQOR_Track>(north)->GetTrackName(), u"North Loop");
    EXPECT_EQ(MasterTrack(north)->GetTrackName(), u"North Loop");
    EXPECT_EQ(MasterTrack(north)->GetGScheme()->GetFreqDistance(), 15u);
    EXPECT_EQ(MasterTrack(north)->GetGScheme()->GetOffTime(), 12345);
    AllowWrites("g_scheme", "UPDATE");

    Button("btnCancel")->click();
    Click(HostNode(speedway));
    Type("edtName", QStringLiteral("Speedway Club e.V."));
    FailWrites("host", "UPDATE");
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(flow->State(), TTrackState::Modified);
    EXPECT_EQ(MasterHost(speedway)->GetName(), u"Speedway Club");
    EXPECT_TRUE(published.Messages.empty());
}

// A removal the database refuses removes nothing: rows, master data and
// tree stay as they were.
TEST_F(TrackAdministrationTest, RefusedRemovalRemovesNothing) {
    SeedOrganisers();
    Open();
    struct {
        const char *table;
        bool hosts;
    } cases[] = {{"host", true}, {"g_scheme", false}};
    for (const auto &c : cases) {
        boxes.Shown.clear();
        FailWrites(c.table, "DELETE");
        if (c.hosts) {
            Click(HostNode(speedway));
            CtrlClick(HostNode(alpine));
        } else {
            Click(TrackNode(speedway, east));
            CtrlClick(TrackNode(speedway, west));
        }
        const QStringList tree = TopTexts();
        Button("btnRemove")->click();
        ASSERT_EQ(boxes.Shown.size(), 2u) << "the question, then the error";
        EXPECT_TRUE(boxes.Shown[1].Text.contains(u"could not be deleted")) << boxes.Shown[1].Text.toStdString();
        EXPECT_EQ(TopTexts(), tree);
        EXPECT_EQ(CountRows(QStringLiteral("host")), 3u);
        EXPECT_EQ(CountRows(QStringLiteral("track")), 4u);
        EXPECT_EQ(CountRows(QStringLiteral("g_scheme")), 4u);
        EXPECT_EQ(masterData->Hosts().Count(), 3);
        EXPECT_EQ(MasterHost(speedway)->GetTrackCount(), 3);
        EXPECT_EQ(masterData->TrackSchemes().Count(), 4);
        AllowWrites(c.table, "DELETE");
    }
}

// Record operations the database refuses change no record: not in the
// table, not in the lists, not in the loaded event.
TEST_F(TrackAdministrationTest, RefusedRecordOperationsChangeNoRecord) {
    SeedOrganisers();
    const uint32_t tc10 = StoreSection(QStringLiteral("Touring"), QStringLiteral("TC10"));
    const uint32_t spring = StoreEvent(QStringLiteral("Spring Cup"));
    const uint32_t r1 = StoreRecord({.Track = north, .Section = tc10, .Event = spring, .Time = 45000});
    const uint32_t r2 = StoreRecord({.Track = north, .Section = tc10, .Event = spring, .Time = 46000});
    Load();
    TLoadedEvent loaded(*engine, env, spring, tc10);
    loaded.LoadRecords(north);
    Open();
    Click(TrackNode(speedway, north));
    const QString secondRow = QStringLiteral("old.\"key\" = %1").arg(r2);
    struct {
        const char *operation;
        const char *button;
    } cases[] = {{"UPDATE", "btnSetInactive"}, {"DELETE", "btnRemoveActive"}};
    for (const auto &c : cases) {
        boxes.Shown.clear();
        FailWrites("record", c.operation, secondRow.toUtf8().constData());
        SelectRecords(true, {r1, r2});
        Button(c.button)->click();
        ASSERT_EQ(boxes.Shown.size(), 2u) << c.operation;
        EXPECT_EQ(boxes.Shown[1].Caption, u"Error");
        EXPECT_TRUE(StoredActive(r1)) << c.operation;
        EXPECT_NE(StoredRow<TQOR_Record>(r2), nullptr);
        EXPECT_EQ(Keys(flow->Records()->ActiveRecords()), (std::vector<uint32_t>{r1, r2})) << c.operation;
        EXPECT_EQ(loaded.Counted(), (std::vector<uint32_t>{r1, r2})) << c.operation;
        AllowWrites("record", c.operation);
    }
}

// On a disk that is really full nothing is kept of a save; once there is
// room again the same Save goes through.
TEST_F(TrackAdministrationTest, FullDiskKeepsEverythingAsItWas) {
    CloseDatabase();
    TSmallDisk disk;
    const QString why = disk.Mount(Root() + QStringLiteral("Database"), 8192);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    OpenDatabase();
    SeedOrganisers();
    Open();
    Click(HostNode(alpine));
    Button("btnNewTrack")->click();
    Type("edtTrackName", QString(250, u't'));
    ASSERT_TRUE(disk.Fill());
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_EQ(flow->State(), TTrackState::New);
    EXPECT_EQ(MasterHost(alpine)->GetTrackCount(), 0);
    EXPECT_EQ(masterData->TrackSchemes().Count(), 4);
    ASSERT_TRUE(disk.MakeRoom());
    Button("btnSave")->click();
    EXPECT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(flow->State(), TTrackState::Browse);
    EXPECT_EQ(MasterHost(alpine)->GetTrackCount(), 1);
    EXPECT_EQ(CountRows(QStringLiteral("track")), 5u);
    EXPECT_EQ(CountRows(QStringLiteral("g_scheme")), 5u);
    CloseDatabase();
}

// A database that takes no writes (read-only) refuses every command with
// its error, and nothing changes; once it takes writes again, each goes
// through.
TEST_F(TrackAdministrationTest, ReadOnlyDatabaseRefusesEveryCommand) {
    SeedOrganisers();
    const uint32_t tc10 = StoreSection(QStringLiteral("Touring"), QStringLiteral("TC10"));
    const uint32_t r1 = StoreRecord({.Track = north, .Section = tc10, .Time = 45000});
    Load();
    Open();
    const auto readOnly = [&](bool on) {
        engine->GetDatabase().Exec(QStringLiteral("PRAGMA query_only = %1").arg(on ? 1 : 0));
    };
    enum TCommand { SaveHost, RemoveHost, SaveTrack, SetInactive, RemoveRecord };
    for (const TCommand command : {SaveHost, RemoveHost, SaveTrack, SetInactive, RemoveRecord}) {
        boxes.Shown.clear();
        const auto run = [&] {
            switch (command) {
            case SaveHost:
                Button("btnSave")->click();
                break;
            case RemoveHost:
            case RemoveRecord:
                Button(command == RemoveHost ? "btnRemove" : "btnRemoveActive")->click();
                break;
            case SaveTrack:
                Button("btnSave")->click();
                break;
            case SetInactive:
                Button("btnSetInactive")->click();
                break;
            }
        };
        switch (command) {
        case SaveHost:
            Click(HostNode(bravo));
            Type("edtName", QStringLiteral("bravo hosts 2"));
            break;
        case RemoveHost:
            Click(HostNode(alpine));
            break;
        case SaveTrack:
            Click(TrackNode(speedway, west));
            Type("edtTrackName", QStringLiteral("West Ring 2"));
            break;
        case SetInactive:
        case RemoveRecord:
            Click(TrackNode(speedway, north));
            SelectRecords(true, {r1});
            break;
        }
        // What the master data hold: organisers and tracks by name.
        const auto names = [&] {
            QStringList all;
            for (int h = 0; h < masterData->Hosts().Count(); ++h) {
                const TQOR_Host *host = masterData->Hosts()[h];
                all << host->GetName();
                for (int t = 0; t < host->GetTrackCount(); ++t)
                    all << host->GetTrack(t)->GetTrackName();
            }
            return all;
        };
        const QStringList before = names();
        const uint32_t rows = CountRows(QStringLiteral("host")) + CountRows(QStringLiteral("track")) +
                              CountRows(QStringLiteral("record"), QStringLiteral("\"active\" = 1"));
        readOnly(true);
        run();
        ASSERT_FALSE(boxes.Shown.empty()) << int(command);
        EXPECT_EQ(boxes.Shown.back().Caption, u"Error") << int(command);
        EXPECT_TRUE(boxes.Shown.back().Text.contains(u"readonly")) << boxes.Shown.back().Text.toStdString();
        EXPECT_EQ(names(), before) << int(command);
        EXPECT_EQ(CountRows(QStringLiteral("host")) + CountRows(QStringLiteral("track")) +
                      CountRows(QStringLiteral("record"), QStringLiteral("\"active\" = 1")),
                  rows)
            << int(command);
        ASSERT_NE(flow->Records(), nullptr);
        if (command == SetInactive || command == RemoveRecord) {
            EXPECT_EQ(Keys(flow->Records()->ActiveRecords()), (std::vector<uint32_t>{r1})) << int(command);
            SelectRecords(true, {r1});
        }
        readOnly(false);
        const size_t shown = boxes.Shown.size();
        run();
        EXPECT_EQ(boxes.Shown.size(), command == SaveHost || command == SaveTrack ? shown : shown + 1)
            << "only the question";
        EXPECT_EQ(boxes.Shown.back().Caption, command == SaveHost || command == SaveTrack ? u"Error" : u"Confirmation");
        switch (command) {
        case SaveHost:
            EXPECT_EQ(MasterHost(bravo)->GetName(), u"bravo hosts 2");
            break;
        case RemoveHost:
            EXPECT_EQ(MasterHost(alpine), nullptr);
            break;
        case SaveTrack:
            EXPECT_EQ(MasterTrack(west)->GetTrackName(), u"West Ring 2");
            break;
        case SetInactive:
            EXPECT_FALSE(StoredActive(r1));
            // Active again for the last command.
            SelectRecords(false, {r1});
            Button("btnSetActive")->click();
            EXPECT_TRUE(StoredActive(r1));
            break;
        case RemoveRecord:
            EXPECT_EQ(StoredRow<TQOR_Record>(r1), nullptr);
            break;
        }
    }
}

// ---- The event bus ----------------------------------------------------------

// The in-use marks show anew when the event is loaded, closed or saved or
// its sections change; an import that loads the master data anew leaves
// the dialog on what it showed, found again by its keys, and drops edits
// whose record is gone.
TEST_F(TrackAdministrationTest, BusMessagesShowMarksAnewAndSurviveAReload) {
    SeedOrganisers();
    Open();
    Click(TrackNode(speedway, north));
    EXPECT_EQ(TrackNode(speedway, north)->data(0, TFlow_TrackAdministration::ImageRole).toInt(), 0);
    MasterTrack(north)->SetInUse(true);
    MasterHost(speedway)->SetInUse(true);
    const struct {
        int32_t sender;
        uint8_t kind;
    } marks[] = {{7, 6}, {80, 7}, {63, 3}, {34, 13}};
    for (const auto &m : marks) {
        MasterTrack(north)->SetInUse(!MasterTrack(north)->GetInUse());
        const bool inUse = MasterTrack(north)->GetInUse();
        bus.Broadcast(m.sender, m.kind, 0);
        EXPECT_EQ(TrackNode(speedway, north)->data(0, TFlow_TrackAdministration::ImageRole).toInt(), inUse ? 106 : 0)
            << m.sender;
        EXPECT_EQ(Button("btnRemove")->isEnabled(), !inUse) << m.sender;
    }

    // Browse: the same node, shown from the new records.
    Load();
    bus.Broadcast(8, 5, 0);
    EXPECT_EQ(SelectedTexts(), (QStringList{"North Loop"}));
    EXPECT_EQ(flow->CurrentTrack(), MasterTrack(north));
    EXPECT_EQ(Control<QLineEdit>("edtTrackName")->text(), u"North Loop");

    // Modified: the edits stay for Save, which writes the new record.
    Type("edtTrackName", QStringLiteral("North Loop 2"));
    Load();
    bus.Broadcast(8, 0, 0);
    EXPECT_EQ(flow->State(), TTrackState::Modified);
    Button("btnSave")->click();
    EXPECT_EQ(MasterTrack(north)->GetTrackName(), u"North Loop 2");
    EXPECT_EQ(StoredRow<TQOR_Track>(north)->GetTrackName(), u"North Loop 2");

    // The edited track is gone after the import: its edits go.
    Click(TrackNode(speedway, west));
    Type("edtTrackName", QStringLiteral("West Ring 2"));
    engine->GetDatabase().Exec(QStringLiteral("DELETE FROM track WHERE \"key\" = %1").arg(west));
    Load();
    bus.Broadcast(8, 5, 0);
    EXPECT_EQ(flow->State(), TTrackState::Browse);
    EXPECT_EQ(flow->Target(), TTarget::None);
    EXPECT_EQ(ChildTexts(speedway), (QStringList{"East Oval", "North Loop 2"}));
    EXPECT_TRUE(boxes.Shown.empty());
}

} // namespace
