#pragma once
// The administration of the persons (table users) and of their
// registrations in the sections (table user_adds).
//
// The window shows three things at once: on the left the tree of every
// person with its registrations below it (level 0 the root, 1 a person, 2 a
// registration), on the right the filter box above the grid of the persons,
// and under the grid the page of what the tree or the grid points at: the
// person page, or the registration page with the registration's
// transponders. The pages have no tabs; the node clicked chooses the page.
//
// It is an administration dialog (gui/admin/AdminDialog.h) with these
// differences:
//   - btnAddUser makes a new person; its Save stores the person together
//     with its registration in the online section (the section whose flag
//     is 1, stored first when there is none), all in one transaction.
//     Registrations are otherwise neither made nor deleted one by one:
//     btnAddCategory is never enabled.
//   - Save checks that last and first name are filled in; at the
//     registration level it first checks the typed transponders against
//     the placeholder drivers of the running heat.
//   - Delete deletes the persons selected in the tree with their
//     registrations, in one transaction; persons in use are skipped.
//     Remove is on while such a person is highlighted in the tree, off
//     with none, whatever item is current.
//   - Moving to another person (tree or grid) while the page holds
//     unsaved changes asks whether to save them first; when that save does
//     not go through, the selection stays where it was.
//   - The tree's menus turn last or first names to upper or lower case, for
//     one person or for all (one transaction), move a registration to
//     another person (drag and drop) and take over another registration's
//     data.
//   - The tree's root, and the end of a Delete, leave no person current:
//     no grid row highlighted, the tree on its root, the person page
//     disabled (empty for the root; after a Delete it keeps the deleted
//     person's texts).
//   - The tree and the grid follow each save and delete in place; the tree
//     is built anew only when others changed the master data (the event
//     bus and record-change notifications). The grid's last column counts
//     each person's stored registrations, all persons in one grouped query.
//   - A picture chosen or removed on the person page stays with the page
//     until it is saved: the person in the master data keeps its own until
//     the store committed, and Cancel drops the change.
//
// Event bus, sender 12: kind 0 with the person's key after a person was
// saved, with 0 after persons were deleted; kind 1 with the section key of
// every registration saved or deleted with its person.
//
// Main thread only.

#include "gui/admin/AdminDialog.h"
#include "model/User.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QSplitter;
class QTreeWidgetItem;
class TNullableDateEdit;
class TQOR_Block;
class TQOR_Club;
class TQOR_Group;
class TQOR_Section;

// ---- The person tree --------------------------------------------------------

// The tree of persons and their registrations. Dragging is the tree's own
// (a registration node dragged onto a person node); what may be dragged and
// where it may go, and what a drop does, its owner decides through the
// three callbacks. Several nodes may be selected with Ctrl and Shift, but
// only siblings: a node with another parent than the current node's drops
// out of the selection.
class TPersonTreeWidget : public QTreeWidget {
public:
    explicit TPersonTreeWidget(QWidget *parent = nullptr);

    // A drag begins: true when the selected node may be dragged.
    std::function<bool()> OnStartDrag;
    // Whether the node under the mouse (none: no node) takes what the
    // source (the tree the drag started in, or none) drags.
    std::function<bool(QTreeWidgetItem *target, const QObject *source)> OnDragOver;
    // Dropped on the node.
    std::function<void(QTreeWidgetItem *target)> OnDrop;

    // The format of what the tree drags.
    static QString DragFormat();

protected:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Keeps only the siblings of the current node selected.
    void KeepSiblingsSelected();
    bool m_trimming = false;
};

// ---- The form ---------------------------------------------------------------

class TGUI_UserAdministrationDlg : public TGUI_AdminDialogDlg {
public:
    // The pages of cxPageControl, whose tabs are hidden.
    static constexpr int RegistrationPage = 0;  // cxTabSheet2
    static constexpr int PersonPage = 1;        // cxTabSheet1

    explicit TGUI_UserAdministrationDlg(const TDialogEnvironment &env);

    // The tool bar: btnAddUser is the base's btnAdd (text 203).
    QPushButton *btnAddUser;
    QPushButton *btnAddCategory;  // 206, never enabled

    QSplitter *splMain;
    QSplitter *splRight;
    TPersonTreeWidget *tvMaindata;

    // ---- The person page (cxTabSheet1)
    QTabWidget *cxPageControl2;  // tabs hidden
    QWidget *cxTs2Pilot;         // 272, the only one shown
    QWidget *cxTs2Licence;       // 232
    QWidget *cxTs2ChipCard;      // 273
    QLabel *lName;
    QLineEdit *edtName;  // last name, required
    QLabel *lPrename;
    QLineEdit *edtPrename;  // first name, required
    QLabel *lAddress;
    QLineEdit *edtAddress;
    QLabel *lZipCode;
    QLineEdit *edtZipCode;
    QLabel *lZipCodeDash;
    QLineEdit *edtLocation;
    QLabel *lCountry;
    TButtonEdit *edtCountry;  // its button opens the country chooser
    QAction *actChooseCountry;
    QLabel *lPhone;
    QLineEdit *edtPhone;
    QLabel *lEMail;
    QLineEdit *edtEMail;
    QLabel *lBirthday;
    TNullableDateEdit *dedtBirthday;
    QLabel *lBlock;
    TButtonEdit *edtBlock;  // read-only; disabled with its label
    QAction *actChooseBlock;
    QAction *actClearBlock;
    QLabel *lClub;
    TButtonEdit *edtClub;  // read-only; 0 the club chooser, 1 clear
    QAction *actChooseClub;
    QAction *actClearClub;
    QLabel *iPilot;  // the person's picture
    QPushButton *btnLoadPilotPicture;
    QPushButton *btnRemovePilotPicture;
    QLabel *lVoiceFile;  // hidden
    QLineEdit *edtVoiceFile;  // hidden

    // ---- The registration page (cxTabSheet2)
    QTabWidget *cxPageControl1;  // tabs hidden
    QWidget *cxTs1Transponder;   // 12303
    std::array<QLabel *, 4> lTransponders;      // Label21 .. Label24
    std::array<QLineEdit *, 4> edtTransponders;  // edtTransponder1 .. 4; 2 .. 4 disabled
    std::array<QSpinBox *, 4> sedtCarIds;        // sedtCarId1 .. 4; 2 .. 4 disabled
    QLabel *lTempTransponder;                    // Label25
    TButtonEdit *edtTempTransponder;             // its button hidden
    QSpinBox *sedtTempCarId;
    std::array<QPushButton *, 3> btnSwitches;  // btnSwitch21, 31, 41; disabled
    std::array<QCheckBox *, 4> cbTransponders;  // hidden
    QLabel *iLookup;    // hidden
    QLabel *lTxLookup;  // hidden, empty

    // ---- The tree's menus, one per level
    QMenu *pmLevel0;
    QAction *miAddPerson0;
    QAction *miUpdateAgeGroup;  // hidden: it does nothing
    QMenu *miUpperLowerCaseAll;
    QAction *miToUpperCaseNameAll;
    QAction *miToUpperCasePrenameAll;
    QAction *miToLowerCaseNameAll;
    QAction *miToLowerCasePrenameAll;
    QMenu *pmLevel1;
    QAction *miAddPerson1;
    QAction *miAddCategory1;
    QAction *miRemove1;
    QMenu *miUpperLowerCaseNode;
    QAction *miToUpperCaseNameNode;
    QAction *miToUpperCasePrenameNode;
    QAction *miToLowerCaseNameNode;
    QAction *miToLowerCasePrenameNode;
    QMenu *pmLevel2;
    QAction *miAddPerson2;
    QAction *miAddCategory2;
    QAction *miCopyData;
    QAction *miRemove2;
};

// ---- The controller ---------------------------------------------------------

class TFlow_UserAdministration : public TFlow_AdminDialogOf<TQOR_User> {
public:
    explicit TFlow_UserAdministration(const TDialogEnvironment &env);
    ~TFlow_UserAdministration() override;

    TGUI_UserAdministrationDlg *Form() const { return m_form; }

    // The level of the node the pages show.
    enum TShownLevel : uint8_t { slPerson = 1, slRegistration = 2, slNone = 3 };
    // The grid's columns, by logical index.
    enum TColumn {
        colID,
        colName,
        colClub,
        colBlock,
        colCountry,
        colAddress,
        colLocation,
        colZipCode,
        colPhone,
        colMail,
        colBirthday,
        colZoVOVId,
        colRegistrations,
    };
    // What the event bus carries from this dialog.
    static constexpr uint8_t KindPersonSaved = 0;  // the person's key; 0 after a delete
    static constexpr uint8_t KindRegistrationChanged = 1;  // the section key

    TShownLevel ShownLevel() const { return m_shownLevel; }
    TQOR_UserAdds *CurrentRegistration() const { return m_registration; }

    // ---- The dialog
    // The reset, the tree and the grid filled anew, the person page shown
    // with its editors disabled, the focus in the filter box.
    void ResetState() override;
    // Kind 1 (person) and 2 (registration): the tree anew, and while the
    // page holds no changes, the grid and the person or registration shown
    // (when it has that key).
    void OnRecordChanged(int kind, uint32_t key) override;
    // Sections changed, participants changed, an event loaded or closed:
    // the tree anew; an import ended: tree and grid anew. What the dialog
    // held of the master data is looked up again by key.
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override;

    // ---- The tool bar
    // A new person on the person page.
    void New() override;
    // Saves the person or the registration shown.
    void Save() override;
    void Cancel() override;
    // Deletes the person of the selected node, or every selected person.
    void Delete() override;

    // ---- The tree
    // The tree's selection changed by a click, Up or Down, the right
    // button, or the dialog: unsaved changes are offered for saving first
    // (text 16528), then the page of the selected node's level is shown.
    // False when the selection change was stopped (unsaved changes that
    // could not be saved): the selection went back to the node shown.
    bool TreeSelect();
    // No person anywhere: the person page empty and off, no grid row
    // highlighted, Remove off (the root node, or no node highlighted).
    void ShowNoPerson();
    // Remove while browsing persons: on while a person node the dialog may
    // delete is highlighted in the tree, off with none (a Ctrl+click that
    // takes the node out leaves the current item on it, unmarked).
    void UpdateTreeRemove();
    bool HighlightedPersonRemovable() const;
    // The right button on a node: the node selected, TreeSelect, then the
    // menu of the node's level, with its entries enabled for the node.
    // Nothing without a node. Gives the menu shown (none when the
    // selection change was stopped).
    QMenu *TreeMouseDown(QTreeWidgetItem *node, const QPoint &globalPosition);
    // Selects the node alone (optionally expanded whole) and runs
    // TreeSelect.
    bool SelectTreeNode(QTreeWidgetItem *node, bool expand);
    // SelectTreeNode of the person's node, expanded.
    bool SelectObjectNode(TQOR_User *person);
    // The tree's node of the person, or of the registration; none when the
    // tree has none.
    QTreeWidgetItem *PersonNode(const TQOR_User *person) const;
    QTreeWidgetItem *RegistrationNode(const TQOR_UserAdds *registration) const;

    // ---- Name case (the menus' entries): every person (all) or the
    // person of the selected node; the last or the first name; to upper
    // case, or to lower case with a capital at the start and after each
    // blank.
    void ChangeNameCase(bool all, bool upper, bool lastName);
    static QString UpperCaseName(const QString &name);
    static QString LowerCaseName(const QString &name);

    // ---- The person page
    void ChooseCountry();
    void ChooseClub();
    void ClearClub();
    // Asks for a picture file (AskPictureFile) and shows it; a file that is
    // no picture the program can show, or that is too large, is refused
    // with a warning and changes nothing.
    void LoadUserPicture();
    void RemoveUserPicture();
    // Asks the user for a picture file; empty when none was chosen. The
    // open-file dialog of the form unless set otherwise (tests).
    std::function<QString()> AskPictureFile;
    // Picture files above this size are refused.
    static constexpr qint64 MaxPictureFileBytes = 32 * 1024 * 1024;

    // ---- The registration page
    // A transponder of the page that a placeholder driver of the running
    // heat holds: the number, or empty. Only for a registration in use
    // that drives in the current group of the active section, and only for
    // numbers new to the registration.
    QString FindPlaceholderTransponder(const TQOR_UserAdds &registration) const;
    // Takes over the data of another registration of the person, chosen by
    // its section, into the registration shown (and stores it).
    void CopyPilotData();
    // Drag and drop of a registration onto another person.
    bool TreeStartDrag();
    bool TreeDragOver(QTreeWidgetItem *target, const QObject *source) const;
    void TreeDragDrop(QTreeWidgetItem *target);

protected:
    void ShowRecord(TQOR_User *person) override;
    void ReadRecord(TQOR_User &person) override;
    bool ValidateRecord() override;
    void TakeOver(TQOR_User &person, const TQOR_User &stored) override;
    void StoreRecord(TQOR_User &person, bool isNew) override;
    TQOR_User *AddToMasterData(std::unique_ptr<TQOR_User> person) override;
    bool CanDelete(const TQOR_User &person) const override { return !person.GetInUse(); }
    void AfterSave(TQOR_User &person, bool wasNew) override;
    QWidget *FirstEditor() const override;

    void FillGrid() override;
    void FocusedRowChanged(int row) override;
    // The grid's row taken out of the highlight: no node of the tree is
    // highlighted or current either, and no person is shown (ShowNoPerson).
    void ShowNoRecord() override;
    // The person shown and Remove follow the grid and the tree as
    // FocusedRowChanged and the tree's handler set them.
    void HighlightChanged() override {}
    void RowActivated(int row) override;
    void PageChanged(int) override {}
    void Modified(QObject *sender) override;

private:
    // A transponder typed on the registration page.
    struct TTypedTransponder {
        QString Number;
        uint16_t CarNumber = 0;
    };

    // ---- tree
    void FillTree();
    QTreeWidgetItem *RootNode() const;
    QTreeWidgetItem *MakePersonNode(TQOR_User *person) const;
    QTreeWidgetItem *MakeRegistrationNode(TQOR_UserAdds *registration) const;
    // Puts the person's node at the person's place in the master list.
    void PlacePersonNode(TQOR_User *person);
    // The tree selection goes back to the node of what the pages show.
    void RestoreTreeSelection();
    // The unsaved changes before the selection moves, saved or dropped as
    // the user answers (text 16528): Stopped when they are still there.
    enum class TSettled { Stopped, Dropped, SavedPerson, SavedRegistration };
    TSettled SettleChanges();
    // The grid row of the person selected and current, without taking the
    // keyboard focus; none when the filter hides it.
    void SelectGridRow(const TQOR_User *person);
    // Everything the dialog holds of the master data looked up again by
    // key (after a modal wait or a reload); the tree and grid anew when
    // asked.
    void Relookup();
    void ReloadAll();

    // ---- person page
    void ShowUser(TQOR_User *person);
    void EnableUserEditors(bool enabled);
    void ShowPicture(const QString &path);
    void SetClubShown(TQOR_Club *club);
    void ShowPersonPage();

    // ---- registration page
    void ShowPilot(TQOR_UserAdds *registration);
    void ReadPilot(TQOR_UserAdds &registration) const;
    std::vector<TTypedTransponder> GetNewTransponders(const TQOR_UserAdds &registration) const;
    // The registration being dragged, looked up by its keys; none.
    TQOR_UserAdds *DragSource() const;
    bool SaveRegistration();
    void CancelRegistration();
    // Stores the registration's copy in one transaction and takes it over;
    // false (with the error shown) when the store failed.
    bool StoreRegistration(TQOR_UserAdds &registration, const std::function<void(TQOR_UserAdds &copy)> &change);
    void Publish(uint8_t kind, int32_t object);

    // ---- helpers
    // The registration counts by person key, from one grouped query.
    void CountRegistrations();
    // The message box of the kind with the buttons of texts 101 and 102;
    // true for 101. Keys are kept across the wait.
    bool AskOnForm(int textId, const QStringList &arguments, int kind);
    void SetAddEnabled(bool enabled);

    TGUI_UserAdministrationDlg *m_form;
    TShownLevel m_shownLevel = slNone;
    TQOR_UserAdds *m_registration = nullptr;
    // Keys of what the pages show, for looking it up again.
    uint32_t m_personKey = 0;
    uint32_t m_registrationKey = 0;
    // The person page's choices.
    uint32_t m_chosenClubKey = 0;
    uint32_t m_chosenBlockKey = 0;
    // The picture chosen (a full path) or removed on the page, not yet
    // stored.
    QString m_pictureSource;
    bool m_pictureRemoved = false;
    // What a new person's save stores besides the person, handed to the
    // master data after the commit.
    std::unique_ptr<TQOR_UserAdds> m_onlineRegistration;
    std::unique_ptr<TQOR_Section> m_onlineSection;
    // The last save renamed the person.
    bool m_renamed = false;
    // The drag source: the registration's key and its person's.
    uint32_t m_dragKey = 0;
    uint32_t m_dragOwnerKey = 0;
    // The grid's look-ups, made when it is filled.
    QHash<const TQOR_User *, int> m_rank;
    QHash<uint32_t, QString> m_clubInitials;
    QHash<uint32_t, QString> m_blockInitials;
    QHash<uint32_t, int> m_registrationCounts;
    // Set while the dialog moves the selections itself.
    int m_selecting = 0;
    // The context of the form's connections.
    std::unique_ptr<QObject> m_wiring;
};
