#pragma once
// The administration of the organisers of events (table host) and their
// tracks (table track, each with its track scheme in table g_scheme: the
// minimal frequency distance, the lock time, the start delay and the
// first-lap rules), with the track records (table record) of the selected
// track.
//
// The organisers and their tracks are a tree (tvHostTree) beside the detail
// area: selecting an organiser shows the organiser page, selecting a track
// the track page with its settings and its records, split into the active
// and the inactive ones, each list grouped by event and section. Several
// nodes may be selected, organisers or tracks of one organiser (siblings
// only), for Remove.
//
// States (the editors of the shown organiser or track are enabled):
//
//   state     entered by                       New org. New track Save Cancel Remove
//   Browse    reset, Save, Cancel, Remove      on       (1)       off  off    (2)
//   Modified  first change of a shown editor   off      off       on   on     off
//   New       New organiser, New track         off      off       on   on     off
//
//   (1) while an organiser or a track is selected (the new track joins that
//       organiser); (2) while a selected node is not in use by the loaded
//       event.
//
// While Modified or New the tree keeps its selection: a click elsewhere is
// put back, so that the editors stay with the record they edit; Save or
// Cancel come first. The record commands work in Browse only.
//
// Storing: every user action is one transaction, and memory follows only
// after the commit: a track with its scheme, a removal of organisers (with
// all their tracks; the schemes' rows stay), a removal of tracks (with
// their schemes), a (de)activation or removal of records. A write the
// database refuses shows its error; nothing is kept of it, the master data
// hold what they held, and the dialog stays Modified (or New).
//
// The lock time is shown in seconds with up to three decimals and stored
// in milliseconds rounded to whole tenths of a second (the hundredth
// rounds the tenth up only above 5); a change of any spin edit rewrites the
// lock time so rounded at once.
//
// Saving an organiser publishes (19, 12, its key) on the event bus; a track
// publishes nothing. Heard: (63, 3), (7, 6), (80, 7) and (34, 13) show the
// in-use marks anew; (8, 0) and (8, 5), master data loaded again: the
// dialog finds what it shows again by its keys.
//
// (De)activating, entering or editing a record while an event is loaded
// updates the records the loaded event's section counts, for records of the
// section's track (a day record only for that event).
//
// Closing drops unsaved changes without a question.
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "core/ListPage.h"
#include "gui/admin/BusMessages.h"
#include "gui/admin/ContactEditors.h"
#include "model/Host.h"

#include <QColor>
#include <QList>
#include <QPair>

#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTabWidget;
class QTimeEdit;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class TQOR_G_Scheme;
class TQOR_Record;
class TQOR_RecordList;

// ---- The form ---------------------------------------------------------------

class TGUI_TrackAdministrationDlg : public TGUI_BaseFormDlg, public TContactEditors {
public:
    explicit TGUI_TrackAdministrationDlg(const TDialogEnvironment &env);

    // The pages of cxPageControl (chosen by the tree; no tabs).
    static constexpr int HostPage = 0;
    static constexpr int TrackPage = 1;
    // The pages of cxPageControl1 on the track page.
    static constexpr int TrackSettingsPage = 0;
    static constexpr int RecordsPage = 1;

    // The columns of the record lists.
    enum TRecordColumn {
        rcKey,        // "#"
        rcEvent,      // hidden: the first grouping
        rcSection,    // hidden: the second grouping
        rcDayRecord,
        rcHeat,
        rcType,
        rcRecord,
        rcName,
        rcDate,
        rcCount
    };

    QWidget *pnlToolBar;
    QPushButton *btnNewHost;   // 504
    QPushButton *btnNewTrack;  // 503
    QPushButton *btnSave;      // 115
    QPushButton *btnCancel;    // 102
    QPushButton *btnRemove;    // 116
    QPushButton *btnClose;     // 107

    QTreeWidget *tvHostTree;

    QTabWidget *cxPageControl;
    QWidget *cxTabSheet1;      // the organiser (12288)
    QWidget *cxTabSheet2;      // the track (12289)

    QGroupBox *grpHost;

    QTabWidget *cxPageControl1;
    QWidget *cxTabSheet3;      // track settings (623)
    QWidget *cxTabSheet4;      // records (624)

    QGroupBox *grpTrack;       // 618
    QLabel *lTrackName;
    QLineEdit *edtTrackName;
    QLabel *lTrackLength;
    QSpinBox *sedtTrackLength;
    QGroupBox *grpSettings;    // 12307
    QLabel *lMinFrequency;
    QSpinBox *sedtMinFrequency;
    QLabel *lOffTime;
    QDoubleSpinBox *sedtOffTime;
    QLabel *lSingleStart;      // heading 641
    QLabel *lStartDelay;       // 643
    QTimeEdit *tedtStartDelay;
    QLabel *lGroupStart;       // heading 642
    QCheckBox *cbCountFirstLapHeat;
    QCheckBox *cbCountFirstLapFinal;  // always disabled

    QGroupBox *grpActive;      // 625
    QTreeView *tvActiveRecords;
    QPushButton *btnNewRecord;       // 634
    QPushButton *btnEditActive;      // 635
    QPushButton *btnSetInactive;     // 636
    QPushButton *btnRemoveActive;    // 637
    QGroupBox *grpInactive;    // 626
    QTreeView *tvInactiveRecords;
    QPushButton *btnEditInactive;    // 638
    QPushButton *btnSetActive;       // 639
    QPushButton *btnRemoveInactive;  // 640

    QStandardItemModel *ActiveModel() const { return m_activeModel; }
    QStandardItemModel *InactiveModel() const { return m_inactiveModel; }

private:
    QStandardItemModel *m_activeModel;
    QStandardItemModel *m_inactiveModel;
};

// ---- The controller ---------------------------------------------------------

class TFlow_TrackAdministration : public TFlow_Template, public TMasterDataBusMessages {
public:
    // What the dialog says on the event bus (what it hears: the base).
    static constexpr uint8_t KindHostSaved = 12;           // (19, 12, organiser key)

    // The data of the tree's nodes and of the record lists' rows.
    static constexpr int KeyRole = Qt::UserRole + 1;    // organiser, track or record key
    static constexpr int ImageRole = Qt::UserRole + 2;  // image index of the shared image list

    // The background of a required editor, and of one left empty on Save.
    static const QColor RequiredColor;
    static const QColor MissingColor;
    // Nodes of organisers and tracks in use.
    static const QColor InUseColor;

    enum class TState { Browse, Modified, New };
    // What the detail area shows.
    enum class TTarget { None, Host, Track };

    explicit TFlow_TrackAdministration(const TDialogEnvironment &env);
    ~TFlow_TrackAdministration() override;

    // Resets and shows the form.
    void Show() override;
    // Only brings the form forward: selection, record and state stay.
    void BringToFront() override;
    // Tracking off, the template's reset, the caption, the tree filled,
    // nothing shown, Browse.
    void ResetState() override;
    // The template's hooks and the modified callback.
    void HookEditControls() override;
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override;

    // The reset, then the organiser of that key selected and shown, or with
    // a track key its track of that key; an unknown organiser leaves the
    // dialog as the reset made it, an unknown track selects nothing.
    void ShowTrack(uint32_t hostKey, uint32_t trackKey);

    // ---- The commands
    void NewHost();
    void NewTrack();
    void Save();
    void Cancel();
    void Remove();
    // Closes the form as the user does; unsaved changes are dropped.
    void Close();
    // The record editor for a new record of the shown track.
    void NewRecord();
    // The record editor on the focused record of the active or the inactive
    // list.
    void EditRecord(bool active);
    // Sets the records of the active list inactive (active false) or those of
    // the inactive list active, after the question.
    void SetRecordsActive(bool active);
    // Deletes the records of the active or the inactive list, after the
    // question.
    void RemoveRecords(bool active);

    // ---- What the dialog holds
    TGUI_TrackAdministrationDlg *Form() const { return m_form.get(); }
    TState State() const { return m_state; }
    TTarget Target() const { return m_target; }
    // The organiser shown (or whose track is shown); a new one while New.
    TQOR_Host *CurrentHost() const;
    // The track shown; a new one while New.
    TQOR_Track *CurrentTrack() const;
    // The records of the selected track.
    TQOR_RecordList *Records() const { return m_records.get(); }
    // The one record highlighted in the active or the inactive list; none
    // with none or several highlighted.
    TQOR_Record *FocusedRecord(bool active) const;

private:
    // ---- The tree
    void FillTree();
    // Images and in-use colours of every node, the tree left as it is.
    void RefreshTreeImages();
    void SetNodeLook(QTreeWidgetItem *item) const;
    QTreeWidgetItem *HostNode(uint32_t hostKey) const;
    QTreeWidgetItem *TrackNode(uint32_t hostKey, uint32_t trackKey) const;
    // The organiser and the track of a node (the track none for an
    // organiser node).
    TQOR_Host *HostOf(const QTreeWidgetItem *item) const;
    TQOR_Track *TrackOf(const QTreeWidgetItem *item) const;
    bool NodeInUse(const QTreeWidgetItem *item) const;
    // Selects the node of the organiser or of its track (0: the organiser)
    // and shows it; false when there is no such node.
    bool SelectNode(uint32_t hostKey, uint32_t trackKey);
    // The tree's selection changed (a click, the arrow keys, code).
    void SelectionChanged();
    // The node selected last is shown.
    void ShowSelection();
    // The selected nodes as (organiser key, track key) pairs.
    QList<QPair<uint32_t, uint32_t>> SelectedKeys() const;
    void RestoreSelection(const QList<QPair<uint32_t, uint32_t>> &keys);

    // ---- The detail area
    void ShowHost(TQOR_Host *host);
    void ShowTrackPage(TQOR_Track *track, const TQOR_G_Scheme *scheme);
    // Nothing shown: both pages emptied and disabled.
    void ShowNothing();
    void SetHostEditorsEnabled(bool enabled);
    void SetTrackEditorsEnabled(bool enabled);
    // The track page into the track and its scheme.
    void ReadTrack(TQOR_Track &track, TQOR_G_Scheme &scheme, uint32_t hostKey) const;
    // An empty required editor turns red, gets the focus and the warning;
    // false then.
    bool CheckRequired(QLineEdit *editor);
    void Modified(QObject *sender);
    void EnterBrowse();
    void EnterModified();
    void UpdateButtons();
    bool SaveHost();
    bool SaveTrack();

    // ---- The records
    void LoadRecords(uint32_t trackKey);
    void FillRecordGrids();
    void FillRecordGrid(QStandardItemModel *model, QTreeView *view, const QList<TQOR_Record *> &records);
    // The records of the highlighted rows of the list, never the current
    // row instead, and their number.
    std::vector<TQOR_Record *> ChosenRecords(bool active, int &selectedRows) const;
    void RecordFocused(bool active, const QModelIndex &index);
    // After a record operation: no rows selected, no focused records, the
    // record buttons off and both lists filled anew.
    void RecordsChanged();
    // The records the loaded event's section of that key counts: the record
    // of that key goes.
    void DropFromEvent(uint32_t recordKey, uint32_t sectionKey);
    // The same, then a copy of the record comes in, when the section runs on
    // the record's track (a day record: in the record's event).
    void CopyToEvent(const TQOR_Record &record);

    // The master data were loaded anew.
    void MasterDataReloaded();

    TCore_MasterData *MasterData() const { return Environment().MasterData; }

    TOwnedForm<TGUI_TrackAdministrationDlg> m_form;
    // The context of every connection from the form to the controller.
    std::unique_ptr<QObject> m_wiring;
    std::unique_ptr<TQOR_RecordList> m_records;
    TFieldBinder<TQOR_Host> m_hostFields{this};
    TState m_state = TState::Browse;
    TTarget m_target = TTarget::None;
    // The shown organiser and track by key (0: none or new), so that a
    // reload of the master data never leaves them dangling.
    uint32_t m_hostKey = 0;
    uint32_t m_trackKey = 0;
    std::unique_ptr<TQOR_Host> m_newHost;
    std::unique_ptr<TQOR_Track> m_newTrack;
    std::unique_ptr<TQOR_G_Scheme> m_newScheme;
    // The tree's selection when a change or New began; put back while they
    // last.
    QList<QPair<uint32_t, uint32_t>> m_heldSelection;
    // The focused records by key (0: none).
    uint32_t m_focusedActive = 0;
    uint32_t m_focusedInactive = 0;
    // While the dialog changes the tree or the lock time itself.
    bool m_quiet = false;
    // Cleared when the controller goes: a modal wait finds out whether it
    // is still there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
