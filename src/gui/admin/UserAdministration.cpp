/*
 * Lets the user manage persons and their registrations through a tree of both, a grid of persons
 * and two edit pages, one for a person and one for a registration's transponders. Selections in
 * the tree arrive in TreeSelect and those in the grid in FocusedRowChanged; both settle unsaved
 * changes first, then set the shown level, the current objects and their keys, and fill a page. A
 * question or a chooser may let the master data be reloaded, so keys are kept across it and
 * Relookup fetches the objects anew. Writes run in a transaction, and memory, tree and grid follow
 * once it has succeeded. While m_selecting is above zero the dialog itself moves a highlight, and
 * the handlers leave that move alone.
 */
#include "gui/admin/UserAdministration.h"

#include "common/IniFile.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/GridLayout.h"
#include "core/MessageBox.h"
#include "core/NullableDateEdit.h"
#include "database/ServerEngine.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/admin/Choosers.h"
#include "model/Group.h"
#include "model/MasterData.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

namespace {

// The background of a required editor left empty at Save.
const QColor MissingColor(0xFF, 0x59, 0x59);

// Where the person page shows the picture.
const QSize PictureBox(150, 180);
// Pictures with more pixels are refused before they are decoded.
constexpr qint64 MaxPicturePixels = 64LL * 1024 * 1024;

// The event bus's senders and kinds this dialog hears.
constexpr int32_t kSectionAdministration = 14;
// A kind has its meaning together with its sender, which is why OnBusEvent compares both numbers.
// Kind 5 from the import ends an import; kind 5 from another sender is ignored here.
constexpr uint8_t kSectionsChanged = 3;
constexpr int32_t kParticipants = 5;
constexpr uint8_t kParticipantsChanged = 4;
constexpr int32_t kEventLoader = 7;
constexpr uint8_t kEventLoaded = 6;
constexpr int32_t kCloseRace = 80;
constexpr uint8_t kEventClosed = 7;
constexpr int32_t kImport = 8;
constexpr uint8_t kMasterDataImported = 0;
constexpr uint8_t kImportEnded = 5;

// The online section is the one whose flag is this.
constexpr uint32_t kOnlineSectionFlag = 1;

// Runs the function for the events the watched object gets; a true answer
// stops the event.
class TEventTap : public QObject {
public:
    using THandler = std::function<bool(QObject *watched, QEvent *event)>;
    // The parent owns the tap. The dialog passes its wiring object as parent, so that deleting the
    // wiring also removes the taps, and no handler runs with a dialog that is being destroyed.
    TEventTap(QObject *parent, THandler handler) : QObject(parent), m_handler(std::move(handler)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override { return m_handler(watched, event); }

private:
    THandler m_handler;
};

// The picture of the file, fitted into the box; a null image for a file
// that is missing, too large, or no picture the program can decode. The
// file's size and its number of pixels are checked before it is decoded,
// so that no file makes the program take gigabytes.
QImage ReadPicture(const QString &path, const QSize &box) {
    // The cheap tests come first: an empty path, a missing file and a file above the size limit
    // are turned away before a reader is opened.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() > TFlow_UserAdministration::MaxPictureFileBytes)
        return {};
    QImageReader reader(path);
    // Applies the orientation stored in the picture, so that a photo taken with the camera turned
    // is shown upright. The size read below is still the one before that turn.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The product is taken in 64 bits, since two int sizes multiplied could overflow. The limit is
    // 67,108,864 pixels: a picture of 8192 x 8192 just passes, one column more is refused. A
    // format that cannot tell its size without decoding is refused too.
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > MaxPicturePixels)
        return {};
    // Lets the decoder deliver the small picture directly. A picture of 3000 x 2000 in the 150 x
    // 180 box is read as 150 x 100; one that fits already is not enlarged.
    if (size.width() > box.width() || size.height() > box.height())
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    QImage image = reader.read();
    // The stored orientation is applied after the scaling and may swap the sides. A picture stored
    // as 2000 x 3000 is read as 120 x 180, turned to 180 x 120, and so needs this second fit,
    // which gives 150 x 100.
    if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Slots 1 to 4 are the fixed transponders; any other number gives the temporary one.
// GetNewTransponders relies on this when it counts the stored slots from 1 to 5.
QString TransponderOf(const TQOR_UserAdds &registration, int slot) {
    switch (slot) {
    case 1:
        return registration.GetTransponder1();
    case 2:
        return registration.GetTransponder2();
    case 3:
        return registration.GetTransponder3();
    case 4:
        return registration.GetTransponder4();
    default:
        return registration.GetTempTransponder();
    }
}

} // namespace

// ---- TPersonTreeWidget ------------------------------------------------------

TPersonTreeWidget::TPersonTreeWidget(QWidget *parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Mouse tracking makes the tree get move events with no button pressed, which it needs to
    // highlight the node under the pointer.
    setMouseTracking(true);  // hot tracking
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
}

void TPersonTreeWidget::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    // The tree marks its items first; trimming inside its signal would be
    // undone by what it marks after.
    QTreeWidget::selectionChanged(selected, deselected);
    KeepSiblingsSelected();
}

QString TPersonTreeWidget::DragFormat() {
    return QStringLiteral("application/x-qor-person-tree-node");
}

// Keeps the multiple selection on one level and below one parent, that of the current item. With
// person A selected, a Ctrl+click on a registration of person B leaves that registration alone
// selected; two persons can stay selected together, since the root is the parent of both.
void TPersonTreeWidget::KeepSiblingsSelected() {
    if (m_trimming)
        return;
    const QTreeWidgetItem *current = currentItem();
    if (!current)
        return;
    // Taking an item out of the selection calls selectionChanged again, which leads back here. The
    // flag ends that inner call at once. The loop runs over a copy of the selected indexes, so
    // changing the selection inside it is allowed.
    m_trimming = true;
    // From the selection model: selectedItems leaves out the nodes of a
    // closed parent.
    for (const QModelIndex &index : selectionModel()->selectedIndexes()) {
        QTreeWidgetItem *item = itemFromIndex(index);
        if (item && item->parent() != current->parent())
            item->setSelected(false);
    }
    m_trimming = false;
}

void TPersonTreeWidget::startDrag(Qt::DropActions) {
    // The owner decides whether the current node may be dragged and remembers which registration
    // it is. Without a handler, or when it answers false, no drag starts.
    if (!OnStartDrag || !OnStartDrag())
        return;
    auto *data = new QMimeData;
    // The data is empty: the format name alone marks the drag as one of a person tree. What is
    // dragged is known to the owner by key, so the drag carries no pointer that a reload could
    // make stale.
    data->setData(DragFormat(), QByteArray());
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

void TPersonTreeWidget::dragEnterEvent(QDragEnterEvent *event) {
    // On entering, the format alone decides. Whether a node can take the registration is asked
    // anew at each move, since it depends on the node under the pointer.
    if (event->mimeData()->hasFormat(DragFormat()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TPersonTreeWidget::dragMoveEvent(QDragMoveEvent *event) {
    QTreeWidgetItem *target = itemAt(event->position().toPoint());
    // The source widget is passed on because another tree of this class uses the same format. For
    // a drag from another program Qt gives a null source, which the owner's comparison with its
    // own tree refuses.
    if (event->mimeData()->hasFormat(DragFormat()) && OnDragOver && OnDragOver(target, event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TPersonTreeWidget::dropEvent(QDropEvent *event) {
    QTreeWidgetItem *target = itemAt(event->position().toPoint());
    // The owner moves the registration itself; the drag moves nothing.
    event->setDropAction(Qt::IgnoreAction);
    // The event is answered before the handler runs, because the handler asks the user a question
    // and returns much later.
    event->accept();
    if (event->mimeData()->hasFormat(DragFormat()) && OnDrop)
        OnDrop(target);
}

// ---- TGUI_UserAdministrationDlg ---------------------------------------------

TGUI_UserAdministrationDlg::TGUI_UserAdministrationDlg(const TDialogEnvironment &env)
    : TGUI_AdminDialogDlg(env, "cxUserTable") {
    setObjectName(QStringLiteral("TGUI_UserAdministrationDlg"));

    // The tool bar: Add is the new person; the new registration beside it.
    btnAddUser = btnAdd;
    // btnAddUser is the base's Add button under a second name, not a further button: enabling,
    // renaming or deleting one does the same to the other.
    btnAddUser->setObjectName(QStringLiteral("btnAddUser"));
    SetTextId(btnAddUser, TextId(203));
    btnAddUser->setEnabled(false);
    btnAddCategory = Named(new QPushButton(pnlToolBar), "btnAddCategory", TextId(206));
    btnAddCategory->setEnabled(false);
    if (auto *bar = qobject_cast<QHBoxLayout *>(pnlToolBar->layout()))
        bar->insertWidget(1, btnAddCategory);

    // Tree | (filter box and grid over the pages), the pages without tabs.
    auto *main = qobject_cast<QVBoxLayout *>(layout());
    // The page control leaves the dialog's main layout before the splitter takes it as a child;
    // otherwise the layout would go on managing a widget that now belongs to another parent.
    main->removeWidget(cxPageControl);
    splMain = Named(new QSplitter(Qt::Horizontal, this), "splMain");
    tvMaindata = Named(new TPersonTreeWidget(splMain), "tvMaindata");
    splRight = Named(new QSplitter(Qt::Vertical, splMain), "splRight");
    lpList->setObjectName(QStringLiteral("cxGridUserAdds"));
    splRight->addWidget(lpList);
    splRight->addWidget(cxPageControl);
    splMain->addWidget(tvMaindata);
    splMain->addWidget(splRight);
    splMain->setStretchFactor(1, 1);
    splRight->setStretchFactor(0, 1);
    main->addWidget(splMain, 1);
    cxPageControl->tabBar()->hide();
    // Removing a tab does not delete its page, so adding it again moves the sheet behind the
    // others. The pages are chosen by index later (PersonPage, RegistrationPage), with the tab bar
    // hidden, so the order made here has to agree with those two constants.
    cxPageControl->removeTab(cxPageControl->indexOf(cxTabSheet1));
    cxPageControl->addTab(cxTabSheet1, QString());
    // One row at a time in the grid: several persons can be highlighted in the tree, and Delete
    // takes its persons from there.
    lpList->Grid()->setSelectionMode(QAbstractItemView::SingleSelection);

    // ---- The person page
    cxPageControl2 = Named(new QTabWidget(cxTabSheet1), "cxPageControl2");
    cxPageControl2->tabBar()->hide();
    cxTs2Pilot = Named(new QWidget, "cxTs2Pilot", TextId(272));
    cxTs2Licence = Named(new QWidget, "cxTs2Licence", TextId(232));
    cxTs2ChipCard = Named(new QWidget, "cxTs2ChipCard", TextId(273));
    cxPageControl2->addTab(cxTs2Pilot, QString());
    cxPageControl2->addTab(cxTs2Licence, QString());
    cxPageControl2->addTab(cxTs2ChipCard, QString());
    if (QLayout *sheet = cxTabSheet1->layout())
        sheet->addWidget(cxPageControl2);
    else
        (new QVBoxLayout(cxTabSheet1))->addWidget(cxPageControl2);

    auto *person = new QHBoxLayout(cxTs2Pilot);
    auto *grid = new QGridLayout;
    person->addLayout(grid, 1);
    int row = 0;
    // The label goes into column 0 of the current row and leaves the row number as it is; the
    // editor added afterwards moves on with row++. So the label has to be made before the last
    // editor of its row, or it lands one row too low.
    const auto label = [&](const char *name, int textId) {
        auto *l = Named(new QLabel(cxTs2Pilot), name, textId);
        grid->addWidget(l, row, 0);
        return l;
    };
    const auto text = [&](QLineEdit *edit, const char *name, int maxLength) {
        Named(edit, name);
        // A length of 0 means no limit of its own, as for the voice file, and leaves the editor's
        // default.
        if (maxLength > 0)
            edit->setMaxLength(maxLength);
        return edit;
    };
    lName = label("lName", TextId(12291));
    edtName = text(new QLineEdit(cxTs2Pilot), "edtName", 80);
    grid->addWidget(edtName, row++, 1, 1, 3);
    lPrename = label("lPrename", TextId(12290));
    edtPrename = text(new QLineEdit(cxTs2Pilot), "edtPrename", 80);
    grid->addWidget(edtPrename, row++, 1, 1, 3);
    lAddress = label("lAddress", TextId(12292));
    edtAddress = text(new QLineEdit(cxTs2Pilot), "edtAddress", 80);
    grid->addWidget(edtAddress, row++, 1, 1, 3);
    lZipCode = label("lZipCode", TextId(12293));
    edtZipCode = text(new QLineEdit(cxTs2Pilot), "edtZipCode", 15);
    lZipCodeDash = Named(new QLabel(QStringLiteral("-"), cxTs2Pilot), "lZipCodeDash");
    edtLocation = text(new QLineEdit(cxTs2Pilot), "edtLocation", 80);
    // Three widgets share this row, so the row number goes up with the last of them.
    grid->addWidget(edtZipCode, row, 1);
    grid->addWidget(lZipCodeDash, row, 2);
    grid->addWidget(edtLocation, row++, 3);
    lCountry = label("lCountry", TextId(12295));
    edtCountry = Named(new TButtonEdit(cxTs2Pilot), "edtCountry");
    actChooseCountry = Named(edtCountry->AddButton(style()->standardIcon(QStyle::SP_FileDialogContentsView)),
                             "actChooseCountry");
    grid->addWidget(edtCountry, row++, 1, 1, 3);
    lPhone = label("lPhone", TextId(12296));
    edtPhone = text(new QLineEdit(cxTs2Pilot), "edtPhone", 30);
    grid->addWidget(edtPhone, row++, 1, 1, 3);
    lEMail = label("lEMail", TextId(12297));
    edtEMail = text(new QLineEdit(cxTs2Pilot), "edtEMail", 80);
    grid->addWidget(edtEMail, row++, 1, 1, 3);
    lBirthday = label("lBirthday", TextId(252));
    dedtBirthday = Named(new TNullableDateEdit(cxTs2Pilot), "dedtBirthday");
    grid->addWidget(dedtBirthday, row++, 1);
    lBlock = label("lBlock", TextId(253));
    edtBlock = Named(new TButtonEdit(cxTs2Pilot), "edtBlock");
    edtBlock->setReadOnly(true);
    actChooseBlock = Named(edtBlock->AddButton(style()->standardIcon(QStyle::SP_FileDialogContentsView)),
                           "actChooseBlock");
    actClearBlock = Named(edtBlock->AddButton(style()->standardIcon(QStyle::SP_LineEditClearButton)), "actClearBlock");
    // The clear buttons start hidden and are shown with a text to clear: ShowUser does so for the
    // block and SetClubShown for the club.
    actClearBlock->setVisible(false);
    grid->addWidget(edtBlock, row++, 1, 1, 3);
    lClub = label("lClub", TextId(12298));
    edtClub = Named(new TButtonEdit(cxTs2Pilot), "edtClub");
    edtClub->setReadOnly(true);
    actChooseClub = Named(edtClub->AddButton(style()->standardIcon(QStyle::SP_FileDialogContentsView)),
                          "actChooseClub");
    actClearClub = Named(edtClub->AddButton(style()->standardIcon(QStyle::SP_LineEditClearButton)), "actClearClub");
    actClearClub->setVisible(false);
    grid->addWidget(edtClub, row++, 1, 1, 3);
    lVoiceFile = label("lVoiceFile", TextId(17214));
    edtVoiceFile = text(new QLineEdit(cxTs2Pilot), "edtVoiceFile", 0);
    grid->addWidget(edtVoiceFile, row++, 1, 1, 3);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(3, 1);

    auto *picture = new QVBoxLayout;
    iPilot = Named(new QLabel(cxTs2Pilot), "iPilot");
    // The label has the size of the box ReadPicture fits pictures into, so the pixmap is shown
    // without being cut or stretched.
    iPilot->setFixedSize(PictureBox);
    iPilot->setAlignment(Qt::AlignCenter);
    iPilot->setFrameShape(QFrame::StyledPanel);
    btnLoadPilotPicture = Named(new QPushButton(cxTs2Pilot), "btnLoadPilotPicture");
    btnLoadPilotPicture->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    btnRemovePilotPicture = Named(new QPushButton(cxTs2Pilot), "btnRemovePilotPicture");
    btnRemovePilotPicture->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
    btnRemovePilotPicture->setVisible(false);
    auto *pictureButtons = new QHBoxLayout;
    pictureButtons->addWidget(btnLoadPilotPicture);
    pictureButtons->addWidget(btnRemovePilotPicture);
    pictureButtons->addStretch(1);
    picture->addWidget(iPilot);
    picture->addLayout(pictureButtons);
    picture->addStretch(1);
    person->addLayout(picture);

    SetEditorBackground(edtName, AdminForms::RequiredColor);
    SetEditorBackground(edtPrename, AdminForms::RequiredColor);
    // The block stays disabled: EnableUserEditors does not list this editor, so showing a person
    // does not turn it on. Its value is still shown and written back by ReadRecord.
    lBlock->setEnabled(false);
    edtBlock->setEnabled(false);
    lVoiceFile->hide();
    edtVoiceFile->hide();

    // ---- The registration page: the transponder sub-page alone.
    cxPageControl1 = Named(new QTabWidget(cxTabSheet2), "cxPageControl1");
    cxPageControl1->tabBar()->hide();
    cxTs1Transponder = Named(new QWidget, "cxTs1Transponder", TextId(12303));
    cxPageControl1->addTab(cxTs1Transponder, QString());
    (new QVBoxLayout(cxTabSheet2))->addWidget(cxPageControl1);

    auto *tx = new QGridLayout(cxTs1Transponder);
    // Transponders 1 to 4 take hexadecimal digits, the temporary one letters and digits. A
    // validator restrains typing and not setText, so a stored number with other characters is
    // still shown as it is.
    const auto *hex = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]*")), this);
    const auto *alnum = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Za-z]*")), this);
    static const char *const labelNames[] = {"Label21", "Label22", "Label23", "Label24"};
    static const char *const editNames[] = {"edtTransponder1", "edtTransponder2", "edtTransponder3",
                                            "edtTransponder4"};
    static const char *const spinNames[] = {"sedtCarId1", "sedtCarId2", "sedtCarId3", "sedtCarId4"};
    static const char *const switchNames[] = {"btnSwitch21", "btnSwitch31", "btnSwitch41"};
    static const char *const boxNames[] = {"cbTransponder1", "cbTransponder2", "cbTransponder3", "cbTransponder4"};
    static const int labelIds[] = {TextId(222), TextId(223), TextId(224), TextId(225)};
    // Index i stands for transponder i + 1. Transponder 1 has no switch button, so the buttons are
    // stored one lower: the one between 1 and 2 is btnSwitches[0] in row 1. Rows 1 to 3 are
    // disabled here, which is why ReadPilot leaves transponders 2 to 4 alone.
    for (int i = 0; i < 4; ++i) {
        lTransponders[size_t(i)] = Named(new QLabel(cxTs1Transponder), labelNames[i], labelIds[i]);
        edtTransponders[size_t(i)] = Named(new QLineEdit(cxTs1Transponder), editNames[i]);
        edtTransponders[size_t(i)]->setValidator(hex);
        sedtCarIds[size_t(i)] = Named(new QSpinBox(cxTs1Transponder), spinNames[i]);
        sedtCarIds[size_t(i)]->setRange(0, 7);
        cbTransponders[size_t(i)] = Named(new QCheckBox(cxTs1Transponder), boxNames[i]);
        cbTransponders[size_t(i)]->hide();
        tx->addWidget(lTransponders[size_t(i)], i, 0);
        tx->addWidget(edtTransponders[size_t(i)], i, 1);
        tx->addWidget(sedtCarIds[size_t(i)], i, 2);
        tx->addWidget(cbTransponders[size_t(i)], i, 4);
        if (i > 0) {
            btnSwitches[size_t(i - 1)] = Named(new QPushButton(QStringLiteral("1 ⇄ %1").arg(i + 1), cxTs1Transponder),
                                               switchNames[i - 1]);
            btnSwitches[size_t(i - 1)]->setEnabled(false);
            tx->addWidget(btnSwitches[size_t(i - 1)], i, 3);
            lTransponders[size_t(i)]->setEnabled(false);
            edtTransponders[size_t(i)]->setEnabled(false);
            sedtCarIds[size_t(i)]->setEnabled(false);
        }
    }
    sedtCarIds[0]->setValue(1);
    lTempTransponder = Named(new QLabel(cxTs1Transponder), "Label25", TextId(226));
    edtTempTransponder = Named(new TButtonEdit(cxTs1Transponder), "edtTempTransponder");
    edtTempTransponder->setValidator(alnum);
    edtTempTransponder->AddButton(style()->standardIcon(QStyle::SP_FileDialogContentsView))->setVisible(false);
    sedtTempCarId = Named(new QSpinBox(cxTs1Transponder), "sedtTempCarId");
    sedtTempCarId->setRange(0, 7);
    iLookup = Named(new QLabel(cxTs1Transponder), "iLookup");
    lTxLookup = Named(new QLabel(cxTs1Transponder), "lTxLookup");
    iLookup->hide();
    lTxLookup->hide();
    tx->addWidget(lTempTransponder, 4, 0);
    tx->addWidget(edtTempTransponder, 4, 1);
    tx->addWidget(sedtTempCarId, 4, 2);
    tx->addWidget(iLookup, 4, 3);
    tx->addWidget(lTxLookup, 4, 4);
    tx->setRowStretch(5, 1);
    tx->setColumnStretch(1, 1);

    // ---- The tree's menus
    const auto action = [](QMenu *menu, const char *name, int textId) {
        auto *a = Named(new QAction(menu), name, textId);
        menu->addAction(a);
        return a;
    };
    const auto submenu = [](QMenu *menu, const char *name, int textId) {
        auto *sub = Named(new QMenu(menu), name, textId);
        menu->addMenu(sub);
        return sub;
    };
    // There is one menu for each level of the tree: pmLevel0 for the root, pmLevel1 for a person
    // and pmLevel2 for a registration. TreeMouseDown picks among them and sets the entries that
    // depend on the node.
    pmLevel0 = Named(new QMenu(this), "pmLevel0");
    miAddPerson0 = action(pmLevel0, "miAddPerson0", TextId(203));
    miUpdateAgeGroup = action(pmLevel0, "miUpdateAgeGroup", TextId(17224));
    miUpdateAgeGroup->setVisible(false);
    miUpperLowerCaseAll = submenu(pmLevel0, "miUpperLowerCaseAll", TextId(17218));
    miToUpperCaseNameAll = action(miUpperLowerCaseAll, "miToUpperCaseNameAll", TextId(17212));
    miToUpperCasePrenameAll = action(miUpperLowerCaseAll, "miToUpperCasePrenameAll", TextId(17219));
    miToLowerCaseNameAll = action(miUpperLowerCaseAll, "miToLowerCaseNameAll", TextId(17216));
    miToLowerCasePrenameAll = action(miUpperLowerCaseAll, "miToLowerCasePrenameAll", TextId(17221));
    pmLevel1 = Named(new QMenu(this), "pmLevel1");
    miAddPerson1 = action(pmLevel1, "miAddPerson1", TextId(203));
    miAddCategory1 = action(pmLevel1, "miAddCategory1", TextId(206));
    miRemove1 = action(pmLevel1, "miRemove1", TextId(116));
    miUpperLowerCaseNode = submenu(pmLevel1, "miUpperLowerCaseNode", TextId(17218));
    miToUpperCaseNameNode = action(miUpperLowerCaseNode, "miToUpperCaseNameNode", TextId(17213));
    miToUpperCasePrenameNode = action(miUpperLowerCaseNode, "miToUpperCasePrenameNode", TextId(17220));
    miToLowerCaseNameNode = action(miUpperLowerCaseNode, "miToLowerCaseNameNode", TextId(17217));
    miToLowerCasePrenameNode = action(miUpperLowerCaseNode, "miToLowerCasePrenameNode", TextId(17222));
    pmLevel2 = Named(new QMenu(this), "pmLevel2");
    miAddPerson2 = action(pmLevel2, "miAddPerson2", TextId(203));
    miAddCategory2 = action(pmLevel2, "miAddCategory2", TextId(206));
    miCopyData = action(pmLevel2, "miCopyData", TextId(271));
    miRemove2 = action(pmLevel2, "miRemove2", TextId(116));
    // Registrations are neither made nor deleted one by one here.
    miAddCategory1->setEnabled(false);
    miAddCategory2->setEnabled(false);
    miRemove2->setEnabled(false);

    resize(996, 601);
    SetPlacement(DialogIds::UserAdministration, 1007, 619);
    FormCreate();
}

// ---- TFlow_UserAdministration -----------------------------------------------

TFlow_UserAdministration::TFlow_UserAdministration(const TDialogEnvironment &env)
    : TFlow_AdminDialogOf<TQOR_User>(env, DialogIds::UserAdministration, TextId(16472), 15),
      m_form(new TGUI_UserAdministrationDlg(env)) {
    SetAdminForm(m_form);
    SetListBesideDetail();

    using U = TQOR_User;
    // Makes a column's text function from a getter. The member pointer is captured by value,
    // because the function lives on in the column after this constructor has returned.
    const auto text = [](const QString &(U::*get)() const) {
        return [get](const U &person) { return (person.*get)(); };
    };
    const QString layoutFile = QStringLiteral("MasterDataUser.ini");
    // A column has a title, a width and a function for its text, and may have a second one giving
    // a plain value, so that key 9 comes before key 10, which as text it would not. Several
    // functions read the maps that FillGrid builds, so rows made without FillGrid would show old
    // ranks, initials and counts.
    SetRecords(env.MasterData ? &env.MasterData->Users() : nullptr, layoutFile,
               {
                   {TextId(12300), 40, [](const U &p) { return QString::number(p.GetKey()); },
                    [](const U &p) { return QVariant::fromValue(p.GetKey()); }},
                   // In the order of the master list (and of the tree).
                   {TextId(12299), 180, [](const U &p) { return p.GetDisplayName(); },
                    [this](const U &p) { return QVariant(m_rank.value(&p, -1)); }},
                   {TextId(12298), 70, [this](const U &p) { return m_clubInitials.value(p.GetClubId()); }},
                   {TextId(258), 60, [this](const U &p) { return m_blockInitials.value(p.GetBlockNr()); }},
                   {TextId(12295), 70, text(&U::GetCountry)},
                   {TextId(12292), 140, text(&U::GetStreet)},
                   {TextId(12293), 110, text(&U::GetLocation)},
                   {TextId(12463), 60, text(&U::GetZipCode)},
                   {TextId(12296), 90, text(&U::GetPhone)},
                   {TextId(12297), 130, text(&U::GetEmail)},
                   {TextId(252), 80,
                    [](const U &p) {
                        // A day number below 1 stands for a person without a birthday and is shown
                        // as an empty cell. The value function below still gives the number, so
                        // such persons stay together when ordered.
                        const double day = DateTimeToDayNumber(p.GetBirthday());
                        return day < 1.0 ? QString() : p.GetBirthday().date().toString(QStringLiteral("dd.MM.yyyy"));
                    },
                    [](const U &p) { return QVariant(DateTimeToDayNumber(p.GetBirthday())); }},
                   {TextId(17215), 60,
                    [](const U &p) { return p.GetZovovId() == 0 ? QString() : QString::number(p.GetZovovId()); },
                    [](const U &p) { return QVariant::fromValue(p.GetZovovId()); }},
                   {TextId(0x5340), 50,
                    [this](const U &p) { return QString::number(m_registrationCounts.value(p.GetKey())); },
                    [this](const U &p) { return QVariant(m_registrationCounts.value(p.GetKey())); }},
               },
               RecordKinds::Person, colName);
    // The key column is hidden as laid out; a saved layout says otherwise.
    if (!env.ProgramFolder.isEmpty() &&
        !TIniFile(GridLayoutFileName(env.ProgramFolder, layoutFile)).SectionExists(QStringLiteral("cxUserTable")))
        m_form->Grid()->setColumnHidden(colID, true);

    // The binder carries the plain fields between editors and person. Block, club and picture are
    // not bound: ShowUser fills them and ReadRecord reads them by their keys and paths, so a new
    // field of that sort needs a line in both.
    TFieldBinder<U> &fields = Fields();
    fields.Bind(m_form->edtName, m_form->lName, TextId(12291), &U::GetLastName, &U::SetLastName);
    fields.Bind(m_form->edtPrename, m_form->lPrename, TextId(12290), &U::GetFirstName, &U::SetFirstName);
    fields.Bind(m_form->edtAddress, m_form->lAddress, TextId(12292), &U::GetStreet, &U::SetStreet);
    fields.Bind(m_form->edtZipCode, m_form->lZipCode, TextId(12293), &U::GetZipCode, &U::SetZipCode);
    fields.Bind(m_form->edtLocation, nullptr, 0, &U::GetLocation, &U::SetLocation);
    // The cast picks the binding for a plain line edit, as TButtonEdit is used here just for its
    // text.
    fields.Bind(static_cast<QLineEdit *>(m_form->edtCountry), m_form->lCountry, TextId(12295), &U::GetCountry,
                &U::SetCountry);
    fields.Bind(m_form->edtPhone, m_form->lPhone, TextId(12296), &U::GetPhone, &U::SetPhone);
    fields.Bind(m_form->edtEMail, m_form->lEMail, TextId(12297), &U::GetEmail, &U::SetEmail);
    fields.Bind(m_form->dedtBirthday, m_form->lBirthday, TextId(252), &U::GetBirthday, &U::SetBirthday);

    // The file question is a replaceable function, so the picture code can run without the
    // system's file dialog. LoadUserPicture does nothing while it is empty.
    AskPictureFile = [this] {
        return QFileDialog::getOpenFileName(
            m_form, QString(), QString(),
            QStringLiteral("Alle (*.jpg *.bmp *.gif);;OS/2 Bitmaps (*.bmp);;JPEG-Grafikdatei (*.jpg);;"
                           "CompuServe GIF (*.gif)"));
    };

    // ---- Wiring
    m_wiring = std::make_unique<QObject>();
    // The connections below use this object as their context and end when it is deleted. The
    // destructor deletes it first, before the form and the members the handlers use are gone.
    QObject *context = m_wiring.get();
    TGUI_UserAdministrationDlg *form = m_form;
    TPersonTreeWidget *tree = form->tvMaindata;
    // The button of the last mouse release in the tree: only the left one
    // clicks.
    auto lastRelease = std::make_shared<Qt::MouseButton>(Qt::NoButton);
    // Remove follows the highlighted nodes; the dialog's own selections
    // set it themselves.
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, context, [this] {
        if (!m_selecting)
            UpdateTreeRemove();
    });
    QObject::connect(tree, &QTreeWidget::itemClicked, context, [this, lastRelease] {
        if (*lastRelease == Qt::LeftButton)
            TreeSelect();
    });
    tree->viewport()->installEventFilter(new TEventTap(context, [this, tree, lastRelease](QObject *, QEvent *event) {
        // The viewport's filter sees the release before the tree handles it and sends itemClicked.
        // So the button is already known when that handler asks for it.
        if (event->type() == QEvent::MouseButtonRelease)
            *lastRelease = static_cast<QMouseEvent *>(event)->button();
        // The right press is handled here and stopped, so that the tree does not change its own
        // selection as well. TreeMouseDown selects the node, asks about unsaved changes and opens
        // the menu.
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            TreeMouseDown(tree->itemAt(mouse->position().toPoint()), mouse->globalPosition().toPoint());
            return true;
        }
        return false;
    }));
    tree->installEventFilter(new TEventTap(context, [this](QObject *, QEvent *event) {
        // With the arrow keys the tree has moved its highlight on the press; the page follows on
        // the release, through the same TreeSelect as a click.
        if (event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down)
                TreeSelect();
        }
        return false;
    }));
    tree->OnStartDrag = [this] { return TreeStartDrag(); };
    tree->OnDragOver = [this](QTreeWidgetItem *target, const QObject *source) { return TreeDragOver(target, source); };
    tree->OnDrop = [this](QTreeWidgetItem *target) { TreeDragDrop(target); };

    for (QAction *add : {form->miAddPerson0, form->miAddPerson1, form->miAddPerson2})
        QObject::connect(add, &QAction::triggered, context, [this] { New(); });
    QObject::connect(form->miRemove1, &QAction::triggered, context, [this] { Delete(); });
    QObject::connect(form->miCopyData, &QAction::triggered, context, [this] { CopyPilotData(); });
    // The flags are, in order: the whole list or the current node, upper or lower case, last or
    // first name. They are the arguments of ChangeNameCase in the same order, so a changed order
    // there has to be followed here.
    const struct {
        QAction *entry;
        bool all, upper, lastName;
    } cases[] = {
        {form->miToUpperCaseNameAll, true, true, true},     {form->miToUpperCasePrenameAll, true, true, false},
        {form->miToLowerCaseNameAll, true, false, true},    {form->miToLowerCasePrenameAll, true, false, false},
        {form->miToUpperCaseNameNode, false, true, true},   {form->miToUpperCasePrenameNode, false, true, false},
        {form->miToLowerCaseNameNode, false, false, true},  {form->miToLowerCasePrenameNode, false, false, false},
    };
    for (const auto &c : cases) {
        // The flags are captured as values, as the table ends with the constructor while the
        // handlers stay.
        QObject::connect(c.entry, &QAction::triggered, context,
                         [this, all = c.all, upper = c.upper, lastName = c.lastName] {
                             ChangeNameCase(all, upper, lastName);
                         });
    }
    QObject::connect(form->actChooseCountry, &QAction::triggered, context, [this] { ChooseCountry(); });
    QObject::connect(form->actChooseClub, &QAction::triggered, context, [this] { ChooseClub(); });
    QObject::connect(form->actClearClub, &QAction::triggered, context, [this] { ClearClub(); });
    QObject::connect(form->btnLoadPilotPicture, &QPushButton::clicked, context, [this] { LoadUserPicture(); });
    QObject::connect(form->btnRemovePilotPicture, &QPushButton::clicked, context, [this] { RemoveUserPicture(); });
}

// The order matters: first the connections and taps go, then the tree's callbacks, then the
// persons' pointers to nodes, and the form last, since PersonNode still needs the tree to tell
// which nodes are its own.
TFlow_UserAdministration::~TFlow_UserAdministration() {
    m_wiring.reset();
    // A form freed before (with the window's MDI area) took its tree along.
    const bool formAlive = AdminForm() != nullptr;
    if (formAlive) {
        // These callbacks are plain functions holding the dialog's address and do not end with the
        // wiring object, so they are emptied by hand.
        m_form->tvMaindata->OnStartDrag = {};
        m_form->tvMaindata->OnDragOver = {};
        m_form->tvMaindata->OnDrop = {};
    }
    // The persons forget the nodes of the tree that goes with the form.
    if (TCore_MasterData *data = MasterData(); data && !data->PersonsPending()) {
        const TQOR_UserList &persons = data->Users();
        for (int i = 0; i < persons.Count(); ++i) {
            // With the form alive, the persons whose node is in this tree are cleared. With the
            // form gone, the nodes are freed memory that PersonNode must not read, so the pointers
            // are cleared without a look at them.
            if (!formAlive || PersonNode(persons.Item(i)))
                persons.Item(i)->SetTreeNode(nullptr);
        }
    }
    ReleaseForm();
}

QWidget *TFlow_UserAdministration::FirstEditor() const {
    return m_form->edtName;
}

// ---- The dialog -------------------------------------------------------------

void TFlow_UserAdministration::ResetState() {
    // Starts the dialog afresh: nobody current, no picture choice, no drag. The current person is
    // let go before the base refills the grid, and the tree is filled after it, so neither step
    // meets an object from the last use.
    TBusyCursor busy;
    SetCurrent(nullptr);
    m_personKey = 0;
    m_registration = nullptr;
    m_registrationKey = 0;
    m_pictureSource.clear();
    m_pictureRemoved = false;
    m_dragKey = 0;
    // The filter box emptied selects a single person's row: nothing is
    // shown before the user picks a node or a row.
    ++m_selecting;
    TFlow_AdminDialogOf<TQOR_User>::ResetState();
    TFlow_Template::ClearGridSelection(m_form->Grid());
    --m_selecting;
    FillTree();
    m_shownLevel = slNone;
    m_form->btnAddCategory->setEnabled(false);
    SetRemoveEnabled(false);
    ShowPersonPage();
    m_form->cxPageControl2->setCurrentWidget(m_form->cxTs2Pilot);
    m_form->cxPageControl1->setCurrentWidget(m_form->cxTs1Transponder);
    EnableUserEditors(false);
    m_form->edtTools->setFocus();
}

void TFlow_UserAdministration::Modified(QObject *sender) {
    TFlow_AdminDialogOf<TQOR_User>::Modified(sender);
    // While something is edited no registration can be added, so a change switches this button off
    // together with whatever the base does.
    m_form->btnAddCategory->setEnabled(false);
}

void TFlow_UserAdministration::SetAddEnabled(bool enabled) {
    m_form->btnAddUser->setEnabled(enabled);
}

void TFlow_UserAdministration::Publish(uint8_t kind, int32_t object) {
    // The message also comes back to this dialog, where OnBusEvent drops it by its sender.
    if (TCore_EventHandle *bus = EventBus())
        bus->Broadcast(DialogId(), kind, object);
}

bool TFlow_UserAdministration::AskOnForm(int textId, const QStringList &arguments, int kind) {
    // OK is yes; Cancel is no. The objects are looked up again whatever the answer, so a caller
    // must not go on using a person, registration or tree node it held as a pointer before the
    // question, but has to find it again by key.
    const bool yes = ShowMessageBoxOnForm(*m_form, FormatCaption(m_form->GetText(textId), arguments),
                                          TMsgDlgKind(kind), mbOk | mbCancel) == mrOk;
    // The master data may have been read anew meanwhile.
    Relookup();
    return yes;
}

void TFlow_UserAdministration::Relookup() {
    // The person is found first, because the registration is looked for among that person's own. A
    // key whose object is gone is set to 0, so a later reload cannot bring up another object under
    // it.
    TCore_MasterData *data = MasterData();
    TQOR_User *person = data && m_personKey != 0 ? data->FindUserObject(m_personKey) : nullptr;
    SetCurrent(person);
    if (!person)
        m_personKey = 0;
    m_registration = person && m_registrationKey != 0 ? person->FindPilotByKey(m_registrationKey) : nullptr;
    if (!m_registration)
        m_registrationKey = 0;
}

void TFlow_UserAdministration::ReloadAll() {
    // The pointers are renewed before tree and grid are built, since both then select what is
    // current. The page is refilled in the Browse state alone: during an edit the typed texts stay
    // on it.
    Relookup();
    FillTree();
    FillGrid();
    if (State() == TState::Browse) {
        if (m_shownLevel == slRegistration && m_registration)
            ShowPilot(m_registration);
        else if (m_shownLevel == slPerson)
            ShowUser(Current());
    }
    RestoreTreeSelection();
}

void TFlow_UserAdministration::OnRecordChanged(int kind, uint32_t key) {
    // Another dialog may have saved a record. The tree is rebuilt in either case, but the page is
    // refilled when it shows exactly that record and nothing is being edited.
    if (kind != RecordKinds::Person && kind != RecordKinds::Registration)
        return;
    try {
        Relookup();
        FillTree();
        if (EditMode() == emExisting && State() == TState::Browse) {
            if (kind == RecordKinds::Person && m_shownLevel == slPerson) {
                FillGrid();
                if (Current() && Current()->GetKey() == key)
                    ShowUser(Current());
            } else if (kind == RecordKinds::Registration && m_shownLevel == slRegistration && m_registration &&
                       m_registration->GetKey() == key) {
                ShowPilot(m_registration);
            }
        }
        RestoreTreeSelection();
    } catch (...) {
        // A notification never breaks the dialog that hears it.
    }
}

void TFlow_UserAdministration::OnBusEvent(int32_t senderId, uint8_t kind, int32_t) {
    // The dialog's own messages are skipped: the saves that send them have already updated tree,
    // grid and page.
    if (senderId == DialogId())
        return;
    try {
        if (senderId == kImport && (kind == kMasterDataImported || kind == kImportEnded)) {
            ReloadAll();
        } else if ((senderId == kSectionAdministration && kind == kSectionsChanged) ||
                   (senderId == kParticipants && kind == kParticipantsChanged) ||
                   (senderId == kEventLoader && kind == kEventLoaded) ||
                   (senderId == kCloseRace && kind == kEventClosed)) {
            // These messages can change which registrations are in use or which sections exist,
            // which the tree shows as images and nodes. The grid and the page are left as they
            // are, unlike after an import.
            Relookup();
            FillTree();
            RestoreTreeSelection();
        }
    } catch (...) {
        // A message never breaks the dialog that hears it.
    }
}

// ---- The grid ---------------------------------------------------------------

void TFlow_UserAdministration::FillGrid() {
    // The maps are built before the base fills the rows, because the column functions read them
    // for each cell. Looking up a rank or a club's initials there spares a search through the
    // lists for every cell drawn.
    m_rank.clear();
    m_clubInitials.clear();
    m_blockInitials.clear();
    if (TCore_MasterData *data = MasterData()) {
        const TQOR_UserList &persons = data->Users();
        m_rank.reserve(persons.Count());
        for (int i = 0; i < persons.Count(); ++i)
            m_rank.insert(persons.Item(i), i);
        for (int i = 0; i < data->Clubs().Count(); ++i)
            m_clubInitials.insert(data->Clubs().Item(i)->GetKey(), data->Clubs().Item(i)->GetInitial());
        for (int i = 0; i < data->Blocks().Count(); ++i)
            m_blockInitials.insert(data->Blocks().Item(i)->GetKey(), data->Blocks().Item(i)->GetInitial());
        CountRegistrations();
    }
    TFlow_AdminDialogOf<TQOR_User>::FillGrid();
}

void TFlow_UserAdministration::CountRegistrations() {
    m_registrationCounts.clear();
    TNexus_ServerEngine *engine = Environment().Engine;
    if (!engine)
        return;
    try {
        // One grouped query counts for the whole grid, in place of one query per person. A person
        // without registrations has no row in the answer and is shown with 0.
        TBaseObject::SelectQuery(*engine,
                                 QStringLiteral("SELECT \"user_id\", count(*) FROM \"user_adds\" GROUP BY \"user_id\""),
                                 {}, [this](const TNexusQuery &query) {
                                     m_registrationCounts.insert(uint32_t(query.FieldInt(0)), int(query.FieldInt(1)));
                                     return true;
                                 });
    } catch (...) {
        // Without the counts the grid shows 0; nothing else depends on them.
        m_registrationCounts.clear();
    }
}

void TFlow_UserAdministration::SelectGridRow(const TQOR_User *person) {
    TListModel<TQOR_User> *model = Model();
    // Row -1 takes the highlight out of the grid. It results from no person, from no model and
    // from a person the filter hides, so the grid does not point at somebody the pages do not
    // show.
    const int row = model && person ? model->RowOf(person) : -1;
    // Held: a mouse press on another row selects that row after the
    // question it asked has put the grid back here. Without a row (no
    // person, or one the filter hides) no other row stays highlighted.
    ++m_selecting;
    m_form->lpList->HoldRow(row);
    --m_selecting;
}

void TFlow_UserAdministration::FocusedRowChanged(int row) {
    if (m_selecting)
        return;
    TQOR_User *person = Model() ? Model()->RowAt(row) : nullptr;
    if (!person) {
        // No row current. Where the grid showed the person shown, the base
        // tells the user's taking the row out of the highlight (then
        // ShowNoRecord) from a refill of the grid; a grid that showed nobody
        // (none shown, or the filter hides the person chosen in the tree)
        // has taken nobody away.
        if (Current() && Model() && Model()->RowOf(Current()) >= 0)
            TFlow_AdminDialogOf<TQOR_User>::FocusedRowChanged(row);
        return;
    }
    // After the question the grid highlights the person shown, whatever
    // row the input that asked it selects afterwards.
    const bool asked = State() != TState::Browse;
    if (asked) {
        // The key is kept and not the pointer, because the question in SettleChanges may let the
        // master data be read anew and free the person clicked.
        const uint32_t clicked = person->GetKey();
        const TSettled settled = SettleChanges();
        if (settled == TSettled::Stopped) {
            // The changes stay: so does what the pages show.
            if (EditMode() == emExisting) {
                // The user's save did not succeed, so the grid goes back to the person being
                // edited. A new person has no row yet; for that case the highlight is taken out
                // instead.
                SelectGridRow(Current());
            } else {
                ++m_selecting;
                m_form->lpList->HoldRow(-1);
                --m_selecting;
            }
            RestoreTreeSelection();
            return;
        }
        // A saved person stays shown: its save selected it again.
        if (settled == TSettled::SavedPerson) {
            SelectGridRow(Current());
            return;
        }
        // The changes are settled, and the clicked person is found again by key. If the person is
        // gone by now, the grid returns to the one shown.
        person = MasterData() ? MasterData()->FindUserObject(clicked) : nullptr;
        if (!person) {
            SelectGridRow(Current());
            return;
        }
    }
    SetEditMode(emExisting);
    ShowPersonPage();
    m_shownLevel = slPerson;
    SetCurrent(person);
    m_personKey = person->GetKey();
    m_registration = nullptr;
    m_registrationKey = 0;
    ShowUser(person);
    // The tree follows the grid silently: with m_selecting raised, its selection signal does not
    // work out Remove anew. The node is opened so that the person's registrations can be seen.
    if (QTreeWidgetItem *node = PersonNode(person)) {
        ++m_selecting;
        QTreeWidget *tree = m_form->tvMaindata;
        tree->setCurrentItem(node, 0, QItemSelectionModel::ClearAndSelect);
        node->setExpanded(true);
        tree->scrollToItem(node);
        --m_selecting;
    }
    SetAddEnabled(true);
    SetRemoveEnabled(CanDelete(*person));
    // The row shown is the row highlighted, also when the focus made it
    // current without selecting it.
    SelectGridRow(person);
}

void TFlow_UserAdministration::RowActivated(int row) {
    // Activating a row brings the person page back, for instance after a registration was shown
    // while this row stayed current and so caused no focus change. During an edit it does nothing,
    // as the focus change has already asked about the changes.
    if (State() != TState::Browse)
        return;
    TQOR_User *person = Model() ? Model()->RowAt(row) : nullptr;
    if (!person)
        return;
    ShowPersonPage();
    m_shownLevel = slPerson;
    SetCurrent(person);
    m_personKey = person->GetKey();
    ShowUser(person);
}

// ---- The tree ---------------------------------------------------------------

void TFlow_UserAdministration::FillTree() {
    QTreeWidget *tree = m_form->tvMaindata;
    TCore_MasterData *data = MasterData();
    // Building the tree changes its selection several times, and none of that is a choice of the
    // user. Callers that want a node highlighted afterwards call RestoreTreeSelection, as the old
    // nodes are gone.
    ++m_selecting;
    if (data)
        FillPersonTree(tree, *data, *m_form);
    else
        tree->clear();
    --m_selecting;
}

QTreeWidgetItem *TFlow_UserAdministration::RootNode() const {
    return m_form->tvMaindata->topLevelItem(0);
}

QTreeWidgetItem *TFlow_UserAdministration::PersonNode(const TQOR_User *person) const {
    if (!person)
        return nullptr;
    // A person holds one untyped node pointer, which may belong to another tree. It counts here
    // when it lies in this tree and shows this very object; otherwise the caller gets null and, in
    // most places, builds the tree anew.
    auto *node = static_cast<QTreeWidgetItem *>(person->GetTreeNode());
    // A node of another tree, or one that shows another object, is none of
    // this tree's.
    if (!node || node->treeWidget() != m_form->tvMaindata || NodeObject<TQOR_User>(node) != person)
        return nullptr;
    return node;
}

QTreeWidgetItem *TFlow_UserAdministration::RegistrationNode(const TQOR_UserAdds *registration) const {
    QTreeWidgetItem *owner = registration ? PersonNode(registration->GetUser()) : nullptr;
    if (!owner)
        return nullptr;
    // Registrations hold no pointer to their node, so the children of the owner's node are
    // searched. The owner comes from GetUser, so the search has to run while the registration
    // still belongs to the person under whom it is shown.
    for (int i = 0; i < owner->childCount(); ++i) {
        if (NodeObject<TQOR_UserAdds>(owner->child(i)) == registration)
            return owner->child(i);
    }
    return nullptr;
}

QTreeWidgetItem *TFlow_UserAdministration::MakeRegistrationNode(TQOR_UserAdds *registration) const {
    TTreeNodeDesc node;
    node.caption = MasterData() ? MasterData()->GetSectionDisplayName(registration->GetSectionId()) : QString();
    node.image = registration->GetInUse() ? NodeImage::kRegistrationInUse : NodeImage::kRegistrationNotInUse;
    node.object = registration;
    return MakeTreeItem(node);
}

QTreeWidgetItem *TFlow_UserAdministration::MakePersonNode(TQOR_User *person) const {
    TTreeNodeDesc node;
    node.caption = person->GetDisplayName();
    node.image = person->GetInUse() ? NodeImage::kInUse : NodeImage::kMember;
    node.object = person;
    QTreeWidgetItem *item = MakeTreeItem(node);
    const TCore_MasterData *data = MasterData();
    for (int i = 0; i < person->GetPilotCount(); ++i) {
        TQOR_UserAdds *registration = person->GetPilot(i);
        // A registration with key 0 is not stored yet, and one whose section is unknown has no
        // name to show; both get no node. The tree can therefore have fewer children under a
        // person than GetPilotCount says.
        if (registration && registration->GetKey() != 0 && data &&
            data->Sections().FindByKey(registration->GetSectionId()))
            item->addChild(MakeRegistrationNode(registration));
    }
    // The person learns its node here, but the node is in no tree until the caller inserts it; up
    // to then PersonNode answers null for it.
    person->SetTreeNode(item);
    return item;
}

void TFlow_UserAdministration::PlacePersonNode(TQOR_User *person) {
    QTreeWidgetItem *root = RootNode();
    QTreeWidgetItem *node = PersonNode(person);
    TCore_MasterData *data = MasterData();
    if (!root || !data)
        return;
    const TQOR_UserList &persons = data->Users();
    // The tree shows the master list in its order, node i for person i; a
    // tree that does not is built anew.
    if (!node || root->childCount() != persons.Count()) {
        FillTree();
        return;
    }
    // The target is the person's index in the list as already sorted. Tree A, B, C, D with B
    // renamed to come last: the list is A, C, D, B, so the target is 3; taking B out leaves A, C,
    // D, and inserting at 3 gives the list's order.
    const int target = persons.IndexOf(person);
    const int current = root->indexOfChild(node);
    if (target < 0 || current == target)
        return;
    ++m_selecting;
    // A node taken out of the tree loses its open state, so it is read before and set again after.
    const bool expanded = node->isExpanded();
    root->takeChild(current);
    root->insertChild(target, node);
    node->setExpanded(expanded);
    --m_selecting;
}

bool TFlow_UserAdministration::SelectTreeNode(QTreeWidgetItem *node, bool expand) {
    // No node counts as success, as there is nothing to show and nothing that could have been
    // refused.
    if (!node)
        return true;
    QTreeWidget *tree = m_form->tvMaindata;
    ++m_selecting;
    // The highlight is moved silently and TreeSelect is then called once, by hand. It acts as for
    // a click, so during an edit it would ask about the changes.
    tree->setCurrentItem(node, 0, QItemSelectionModel::ClearAndSelect);
    if (expand)
        node->setExpanded(true);
    tree->scrollToItem(node);
    --m_selecting;
    return TreeSelect();
}

bool TFlow_UserAdministration::SelectObjectNode(TQOR_User *person) {
    return SelectTreeNode(PersonNode(person), true);
}

void TFlow_UserAdministration::RestoreTreeSelection() {
    QTreeWidget *tree = m_form->tvMaindata;
    QTreeWidgetItem *node = nullptr;
    // The node follows from the level shown. For a new person, and for an object that has no node,
    // none is found, and the tree is left without highlight and without current item.
    if (m_shownLevel == slRegistration)
        node = RegistrationNode(m_registration);
    else if (m_shownLevel == slPerson && EditMode() == emExisting)
        node = PersonNode(Current());
    else if (m_shownLevel == slNone)
        node = RootNode();
    ++m_selecting;
    if (node) {
        tree->setCurrentItem(node, 0, QItemSelectionModel::ClearAndSelect);
        tree->scrollToItem(node);
    } else {
        tree->clearSelection();
        tree->setCurrentItem(nullptr);
    }
    --m_selecting;
}

TFlow_UserAdministration::TSettled TFlow_UserAdministration::SettleChanges() {
    // Dropped means the caller may go on as if nothing had been typed, so it is also the answer
    // when there was nothing to settle.
    if (State() == TState::Browse)
        return TSettled::Dropped;
    // Noted before the question, since saving a person sets the level and the mode anew. The two
    // kinds of save differ for the caller: a saved person is selected again by its save, whereas a
    // saved registration leaves the user's new choice highlighted.
    const bool atRegistration = m_shownLevel == slRegistration && EditMode() == emExisting;
    if (!AskOnForm(TextId(16528), {}, mkConfirmation)) {
        Cancel();
        return TSettled::Dropped;
    }
    Save();
    // A save that was refused, by a missing name or a database error for instance, leaves the
    // state as it was. That is the sign that the user's move must not go through.
    if (State() != TState::Browse)
        return TSettled::Stopped;
    return atRegistration ? TSettled::SavedRegistration : TSettled::SavedPerson;
}

bool TFlow_UserAdministration::HighlightedPersonRemovable() const {
    // One removable person among the highlighted nodes is enough to turn Remove on; Delete passes
    // over the others.
    for (QTreeWidgetItem *node : m_form->tvMaindata->selectedItems()) {
        if (const TQOR_User *person = NodeObject<TQOR_User>(node); person && CanDelete(*person))
            return true;
    }
    return false;
}

void TFlow_UserAdministration::UpdateTreeRemove() {
    // With a registration shown Remove stays off, and during an edit the state decides about it,
    // so the highlight has no say in either case.
    if (State() != TState::Browse || m_shownLevel == slRegistration)
        return;
    SetRemoveEnabled(HighlightedPersonRemovable());
}

void TFlow_UserAdministration::ShowNoPerson() {
    // The common end of choosing the root, of highlighting nothing and of ShowNoRecord. The level
    // is set before the page and grid are emptied, and Add stays on, as a new person needs nobody
    // to be current.
    ShowPersonPage();
    m_shownLevel = slNone;
    SetCurrent(nullptr);
    m_personKey = 0;
    m_registration = nullptr;
    m_registrationKey = 0;
    ShowUser(nullptr);
    SelectGridRow(nullptr);
    SetAddEnabled(true);
    m_form->btnAddCategory->setEnabled(false);
    SetRemoveEnabled(false);
}

void TFlow_UserAdministration::ShowNoRecord() {
    // Nothing highlighted in the grid: nothing in the tree either.
    ++m_selecting;
    QTreeWidget *tree = m_form->tvMaindata;
    tree->clearSelection();
    tree->setCurrentItem(nullptr);
    --m_selecting;
    ShowNoPerson();
}

bool TFlow_UserAdministration::TreeSelect() {
    QTreeWidget *tree = m_form->tvMaindata;
    // The current item counts when it is also highlighted; after a Ctrl+click that took it out,
    // the first item still highlighted stands in for it.
    const auto selected = [tree]() -> QTreeWidgetItem * {
        QTreeWidgetItem *current = tree->currentItem();
        if (current && current->isSelected())
            return current;
        const QList<QTreeWidgetItem *> items = tree->selectedItems();
        return items.isEmpty() ? nullptr : items.first();
    };
    if (!selected()) {
        // Nothing highlighted (a Ctrl+click took the node out): while
        // something is edited the tree keeps its node; otherwise no person
        // is shown, in the tree, the grid and the pages alike.
        if (State() != TState::Browse) {
            // Highlighting nothing is no choice of another record, so an edit goes on without a
            // question and the tree gets its node back.
            RestoreTreeSelection();
            return false;
        }
        ShowNoPerson();
        return true;
    }
    if (State() != TState::Browse) {
        // Suppose a registration is edited and another person is clicked. Saving it gives
        // SavedRegistration, and the code goes on to show the person clicked; if the save is
        // refused, the tree returns to the registration.
        const TSettled settled = SettleChanges();
        if (settled == TSettled::Stopped) {
            RestoreTreeSelection();
            return false;
        }
        // The saved person's save selected its node and showed it.
        if (settled == TSettled::SavedPerson)
            return true;
    }
    // Read again: a reload during the question builds the tree anew.
    QTreeWidgetItem *node = selected();
    if (!node)
        return true;
    // Level 0 the root, 1 a person, 2 a registration.
    switch (TreeNodeLevel(node)) {
    case 0:
        ShowNoPerson();
        break;
    case 1: {
        // The order is page, level, objects, contents, buttons: ShowUser and the grid work with
        // the level and the current person already set. The registration is cleared, so that a
        // later Relookup does not search for an old one.
        TQOR_User *person = NodeObject<TQOR_User>(node);
        ShowPersonPage();
        m_shownLevel = slPerson;
        SetCurrent(person);
        m_personKey = person ? person->GetKey() : 0;
        m_registration = nullptr;
        m_registrationKey = 0;
        ShowUser(person);
        SetAddEnabled(true);
        SetRemoveEnabled(HighlightedPersonRemovable());
        SelectGridRow(person);
        break;
    }
    default: {
        TQOR_UserAdds *registration = NodeObject<TQOR_UserAdds>(node);
        // The person is taken from the parent node, so that person and registration belong
        // together; Relookup later finds the registration through this person.
        TQOR_User *person = NodeObject<TQOR_User>(node->parent());
        m_form->cxPageControl->setCurrentIndex(TGUI_UserAdministrationDlg::RegistrationPage);
        m_shownLevel = slRegistration;
        SetCurrent(person);
        m_personKey = person ? person->GetKey() : 0;
        m_registration = registration;
        m_registrationKey = registration ? registration->GetKey() : 0;
        ShowPilot(registration);
        // With a registration shown neither Add nor Remove is on, as both act on persons.
        SetAddEnabled(false);
        SetRemoveEnabled(false);
        break;
    }
    }
    return true;
}

QMenu *TFlow_UserAdministration::TreeMouseDown(QTreeWidgetItem *node, const QPoint &globalPosition) {
    if (!node)
        return nullptr;
    QTreeWidget *tree = m_form->tvMaindata;
    ++m_selecting;
    // A right click highlights its node alone, so the menu's commands act on what was clicked and
    // not on an earlier multiple selection.
    tree->setCurrentItem(node, 0, QItemSelectionModel::ClearAndSelect);
    --m_selecting;
    if (!TreeSelect())
        return nullptr;
    // The node passed in may have been deleted by now, because the question in TreeSelect can lead
    // to a rebuilt tree. A null current item then means there is nothing to open a menu for.
    node = tree->currentItem();
    if (!node)
        return nullptr;
    TGUI_UserAdministrationDlg *form = m_form;
    QMenu *menu = nullptr;
    switch (TreeNodeLevel(node)) {
    case 0:
        menu = form->pmLevel0;
        break;
    case 1: {
        const TQOR_User *person = NodeObject<TQOR_User>(node);
        form->miRemove1->setEnabled(person && CanDelete(*person));
        form->miAddCategory1->setEnabled(false);
        menu = form->pmLevel1;
        break;
    }
    default: {
        const TQOR_User *person = NodeObject<TQOR_User>(node->parent());
        // Copying takes the data from another registration of the same person, so with a single
        // one there is no source.
        form->miCopyData->setEnabled(person && person->GetPilotCount() > 1);
        form->miRemove2->setEnabled(false);
        form->miAddCategory2->setEnabled(false);
        menu = form->pmLevel2;
        break;
    }
    }
    // popup returns at once, with the menu still open. The menu is given back so that the caller
    // can tell which one was opened.
    menu->popup(globalPosition);
    return menu;
}

// ---- The person page --------------------------------------------------------

void TFlow_UserAdministration::ShowPersonPage() {
    m_form->cxPageControl->setCurrentIndex(TGUI_UserAdministrationDlg::PersonPage);
}

void TFlow_UserAdministration::EnableUserEditors(bool enabled) {
    TGUI_UserAdministrationDlg *f = m_form;
    for (QWidget *editor : std::initializer_list<QWidget *>{
             f->edtName, f->edtPrename, f->edtAddress, f->edtZipCode, f->edtLocation, f->edtCountry, f->edtPhone,
             f->edtEMail, f->dedtBirthday, f->edtClub, f->edtVoiceFile, f->btnLoadPilotPicture,
             f->btnRemovePilotPicture})
        editor->setEnabled(enabled);
}

void TFlow_UserAdministration::ShowRecord(TQOR_User *person) {
    ShowUser(person);
}

void TFlow_UserAdministration::ShowUser(TQOR_User *person) {
    // Filling the editors must not count as typing, so tracking is off until the page is complete.
    // The marks of a failed check and the picture choice of the person shown before are dropped as
    // well.
    SetTracking(false);
    m_pictureSource.clear();
    m_pictureRemoved = false;
    TGUI_UserAdministrationDlg *f = m_form;
    SetEditorBackground(f->edtName, AdminForms::RequiredColor);
    SetEditorBackground(f->edtPrename, AdminForms::RequiredColor);
    if (!person) {
        // Nothing to edit: no texts of a person shown before (or deleted)
        // stay on the page.
        EnableUserEditors(false);
        for (QLineEdit *editor : {f->edtName, f->edtPrename, f->edtAddress, f->edtZipCode, f->edtLocation,
                                  static_cast<QLineEdit *>(f->edtCountry), f->edtPhone, f->edtEMail,
                                  static_cast<QLineEdit *>(f->edtBlock), f->edtVoiceFile})
            editor->clear();
        f->dedtBirthday->Clear();
        f->actClearBlock->setVisible(false);
        m_chosenBlockKey = 0;
        SetClubShown(nullptr);
        ShowPicture(QString());
        SetTracking(true);
        return;
    }
    EnableUserEditors(true);
    Fields().Load(*person);
    // Switched off once more after Load, so that the fields filled by hand below cause no change
    // whatever state Load has left.
    SetTracking(false);
    const TCore_MasterData *data = MasterData();
    const TQOR_Block *block = data ? data->Blocks().FindByKey(person->GetBlockNr()) : nullptr;
    m_chosenBlockKey = block ? block->GetKey() : 0;
    f->edtBlock->setText(block ? block->GetInitial() : QString());
    f->actClearBlock->setVisible(!f->edtBlock->text().isEmpty());
    SetClubShown(data ? data->Clubs().FindByKey(person->GetClubId()) : nullptr);
    ShowPicture(person->PictureExists() ? person->GetPictureFilePath() : QString());
    SetTracking(true);
}

void TFlow_UserAdministration::SetClubShown(TQOR_Club *club) {
    // The editor shows the club's initials, which cannot identify it, so the key is kept beside
    // the text. ReadRecord stores that key; 0 stands for no club.
    m_chosenClubKey = club ? club->GetKey() : 0;
    m_form->edtClub->setText(club ? club->GetInitial() : QString());
    m_form->actClearClub->setVisible(!m_form->edtClub->text().isEmpty());
}

void TFlow_UserAdministration::ShowPicture(const QString &path) {
    const QImage image = ReadPicture(path, PictureBox);
    // No path, a missing file and a picture that cannot be read look the same here: an empty frame
    // without the Remove button.
    if (image.isNull()) {
        m_form->iPilot->clear();
        m_form->btnRemovePilotPicture->setVisible(false);
        return;
    }
    m_form->iPilot->setPixmap(QPixmap::fromImage(image));
    m_form->btnRemovePilotPicture->setVisible(true);
}

bool TFlow_UserAdministration::ValidateRecord() {
    if (m_shownLevel != slPerson)
        return true;
    TGUI_UserAdministrationDlg *f = m_form;
    SetEditorBackground(f->edtName, AdminForms::RequiredColor);
    SetEditorBackground(f->edtPrename, AdminForms::RequiredColor);
    bool missing = false;
    // Both editors are checked before the message, so that two missing names are marked together
    // and cause one warning. Save stays refused until both have a text.
    for (QLineEdit *editor : {f->edtName, f->edtPrename}) {
        if (!editor->text().isEmpty())
            continue;
        editor->setFocus();
        SetEditorBackground(editor, MissingColor);
        missing = true;
    }
    if (missing)
        Warn(TextId(16483));
    return !missing;
}

void TFlow_UserAdministration::ReadRecord(TQOR_User &person) {
    Fields().Store(person);
    person.SetBlockNr(m_chosenBlockKey);
    person.SetClubId(m_chosenClubKey);
    // At most one of the two applies: choosing a picture takes back a removal, and removing one
    // forgets the chosen file. The person notes the wish here; the file itself is handled in
    // StoreRecord.
    if (m_pictureRemoved)
        person.DetachPicture();
    if (!m_pictureSource.isEmpty())
        person.SetPictureSource(m_pictureSource);
}

void TFlow_UserAdministration::StoreRecord(TQOR_User &person, bool isNew) {
    // What an earlier attempt may have left is dropped first, so that AddToMasterData cannot take
    // over a section or registration from a save that failed.
    m_onlineRegistration.reset();
    m_onlineSection.reset();
    // A picture chosen since the person was shown goes into Images first;
    // when the rows cannot be stored, the copy goes again.
    const QString fileBefore = person.GetPictureFile();
    // Name and source are noted before StorePictureFile, because comparing them afterwards tells
    // whether this call made a new copy. A transaction does not undo a file, so the copy has to be
    // known by its path.
    const QString sourceBefore = person.GetPictureSource();
    if (!person.StorePictureFile())
        throw std::runtime_error(m_form->GetText(TextId(0x5342)).toStdString());
    // A file chosen inside Images is taken as it is, and never removed.
    QString copied;
    // There is a copy to remove when the stored name changed and the source is not the stored file
    // itself. A picture picked from the target folder has equal paths, so the user's own file is
    // not deleted on a failure.
    if (person.GetPictureFile() != fileBefore && QFileInfo(sourceBefore) != QFileInfo(person.GetPictureFilePath()))
        copied = person.GetPictureFilePath();
    try {
        if (!isNew) {
            person.Update();
            return;
        }
        person.Insert();
        // Every new person is registered in the online section, made when
        // there is none.
        TCore_MasterData *data = MasterData();
        if (!data)
            return;
        uint32_t sectionKey = 0;
        // The section is recognised by its flag and not by its name, so a renamed one is still
        // found and no second one is made.
        if (const TQOR_Section *online = data->Sections().FindFirst(
                [](const TQOR_Section &section) { return section.GetFlag() == kOnlineSectionFlag; })) {
            sectionKey = online->GetKey();
        } else {
            auto section = std::make_unique<TQOR_Section>(person.GetEngine());
            section->SetFlag(kOnlineSectionFlag);
            section->SetName(QStringLiteral("Online"));
            section->SetCode(QStringLiteral("Online"));
            sectionKey = section->Insert();
            // The new section and registration wait in members until AddToMasterData takes them.
            // Were they put into the master data here, a failure further on would leave objects in
            // memory that have no rows.
            m_onlineSection = std::move(section);
        }
        auto registration = std::make_unique<TQOR_UserAdds>(person.GetEngine());
        registration->SetUserId(person.GetKey());
        registration->SetSectionId(sectionKey);
        registration->Insert();
        m_onlineRegistration = std::move(registration);
    } catch (...) {
        if (!copied.isEmpty())
            QFile::remove(copied);
        m_onlineRegistration.reset();
        m_onlineSection.reset();
        throw;
    }
}

TQOR_User *TFlow_UserAdministration::AddToMasterData(std::unique_ptr<TQOR_User> person) {
    TCore_MasterData *data = MasterData();
    if (!data)
        return nullptr;
    // The section goes in before the person, because the tree makes a registration's node when its
    // section is found in the master data.
    if (m_onlineSection)
        data->Sections().Add(std::move(m_onlineSection), true);
    // The plain pointer is taken before the ownership moves into the list; it is what the caller
    // goes on with.
    TQOR_User *added = person.get();
    added->SetPilotsLoaded(true);
    if (m_onlineRegistration)
        added->AddPilot(std::move(m_onlineRegistration));
    data->Users().InsertSorted(std::move(person));
    return added;
}

void TFlow_UserAdministration::TakeOver(TQOR_User &person, const TQOR_User &stored) {
    // The names and the club are compared before CopyRowFrom overwrites them. Afterwards person
    // and stored copy are equal, and nothing would tell that the list order or the registrations'
    // club has to follow.
    m_renamed = person.GetLastName() != stored.GetLastName() || person.GetFirstName() != stored.GetFirstName();
    const bool clubChanged = person.GetClubId() != stored.GetClubId();
    person.CopyRowFrom(stored);
    if (clubChanged)
        person.BindClubToPilots();
    if (!m_renamed || !MasterData())
        return;
    // The person takes its place by its new name.
    TQOR_UserList &persons = MasterData()->Users();
    const int index = persons.IndexOf(&person);
    if (index < 0)
        return;
    // The same object is taken out and put in again at its sorted place, so its address stays good
    // for the tree and the current person. Remove has to give the object up without freeing it, as
    // the line below takes ownership again.
    persons.Remove(index);
    persons.InsertSorted(std::unique_ptr<TQOR_User>(&person));
}

void TFlow_UserAdministration::AfterSave(TQOR_User &person, bool wasNew) {
    m_pictureSource.clear();
    m_pictureRemoved = false;
    QTreeWidgetItem *root = RootNode();
    TCore_MasterData *data = MasterData();
    if (wasNew) {
        const int index = data ? data->Users().IndexOf(&person) : -1;
        // One node can be inserted if the tree lacks exactly this person. With 20 nodes, 21
        // persons and the new one at index 7, it becomes child 7 and tree and list agree again;
        // with other counts the tree is rebuilt.
        if (root && data && index >= 0 && root->childCount() + 1 == data->Users().Count())
            root->insertChild(index, MakePersonNode(&person));
        else
            FillTree();
    } else if (QTreeWidgetItem *node = PersonNode(&person)) {
        node->setText(0, person.GetDisplayName());
        // A changed name may have moved the person in the list. Otherwise the new text in place is
        // enough, and the node keeps its position and open state.
        if (m_renamed)
            PlacePersonNode(&person);
    } else {
        FillTree();
    }
    m_renamed = false;
    m_shownLevel = slPerson;
    m_personKey = person.GetKey();
    // Selecting the node shows the person through TreeSelect, so page, grid and buttons come from
    // one place. Level and key are set before, and the message goes out last, when the dialog is
    // settled.
    SelectObjectNode(&person);
    Publish(KindPersonSaved, int32_t(person.GetKey()));
}

void TFlow_UserAdministration::New() {
    // Unsaved changes are settled before a new person starts; if their save is refused, the edit
    // goes on and no new person is made.
    if (State() != TState::Browse && SettleChanges() == TSettled::Stopped)
        return;
    m_shownLevel = slPerson;
    m_registration = nullptr;
    m_registrationKey = 0;
    TFlow_AdminDialogOf<TQOR_User>::New();
    m_form->btnAddCategory->setEnabled(false);
}

void TFlow_UserAdministration::Save() {
    if (State() == TState::Browse)
        return;
    TBusyCursor busy;
    // A registration is not the record type of the base dialog, so its save takes its own way;
    // persons, new or existing, go through the base. Cancel divides the two in the same manner.
    if (m_shownLevel == slRegistration && EditMode() == emExisting) {
        SaveRegistration();
        return;
    }
    TFlow_AdminDialogOf<TQOR_User>::Save();
}

void TFlow_UserAdministration::Cancel() {
    if (State() == TState::Browse)
        return;
    if (m_shownLevel == slRegistration && EditMode() == emExisting) {
        CancelRegistration();
        return;
    }
    TFlow_AdminDialogOf<TQOR_User>::Cancel();
    // After a cancelled new person with nobody current before, the level goes back to none, so
    // that RestoreTreeSelection later marks the root.
    if (EditMode() == emExisting && !Current() && m_shownLevel == slPerson)
        m_shownLevel = slNone;
}

void TFlow_UserAdministration::Delete() {
    if (State() != TState::Browse || m_shownLevel == slRegistration)
        return;
    QTreeWidget *tree = m_form->tvMaindata;
    // Exactly the highlighted nodes, never the current person instead: a
    // Ctrl+click that takes a node out leaves the current item on it.
    const QList<QTreeWidgetItem *> nodes = tree->selectedItems();
    std::vector<uint32_t> keys;
    for (QTreeWidgetItem *node : nodes) {
        // Persons that may not be deleted are passed over without a message; the others go on to
        // the question.
        if (const TQOR_User *person = NodeObject<TQOR_User>(node); person && CanDelete(*person))
            keys.push_back(person->GetKey());
    }
    // Whatever the answer, Remove waits for the next selection.
    SetRemoveEnabled(false);
    // One node and several nodes have different questions. The number is that of the highlighted
    // nodes, so it can be higher than the number of persons that will be deleted.
    if (keys.empty() || !AskOnForm(nodes.size() < 2 ? TextId(16540) : TextId(16541), {}, mkConfirmation))
        return;
    TCore_MasterData *data = MasterData();
    if (!data)
        return;
    // Looked up again: the question waited.
    std::vector<TQOR_User *> persons;
    for (uint32_t key : keys) {
        // CanDelete is asked a second time, because a person may have come into use while the
        // question was open.
        if (TQOR_User *person = data->FindUserObject(key); person && CanDelete(*person))
            persons.push_back(person);
    }
    if (persons.empty())
        return;
    TBusyCursor busy;
    // The registrations go before their person, so that no row refers to a person already deleted.
    // One transaction covers the lot: if one deletion fails, none of the persons is removed, and
    // memory is untouched.
    if (!RunInTransaction(DeleteFailedText(), [&] {
            for (TQOR_User *person : persons) {
                for (int i = 0; i < person->GetPilotCount(); ++i)
                    person->GetPilot(i)->Delete();
                person->Delete();
            }
        }))
        return;
    // The grid lets go of the rows before the master list frees them.
    ++m_selecting;
    TFlow_Template::ClearGridSelection(m_form->Grid());
    Model()->Clear();
    --m_selecting;
    SetCurrent(nullptr);
    m_personKey = 0;
    m_registration = nullptr;
    m_registrationKey = 0;
    std::vector<uint32_t> sections;
    TQOR_UserList &list = data->Users();
    for (TQOR_User *person : persons) {
        // The section keys are collected while the registrations still exist, as DeleteItem ends
        // the person along with them. The messages that use the keys wait until lists and tree are
        // consistent.
        for (int i = 0; i < person->GetPilotCount(); ++i)
            sections.push_back(person->GetPilot(i)->GetSectionId());
        if (QTreeWidgetItem *node = PersonNode(person)) {
            ++m_selecting;
            // Deleting the node takes it out of the tree together with the registration nodes
            // below it. It comes before the person is freed, since the nodes point to these
            // objects.
            delete node;
            --m_selecting;
        }
        list.DeleteItem(person);
    }
    FillGrid();
    for (uint32_t section : sections)
        Publish(KindRegistrationChanged, int32_t(section));
    // Key 0 tells the listeners that no single saved person is meant, as several may have gone.
    Publish(KindPersonSaved, 0);
    // Nobody is current: no grid row, the tree's root; the page keeps the
    // deleted person's texts, with nothing to edit.
    m_shownLevel = slNone;
    ShowPersonPage();
    EnableUserEditors(false);
    SelectGridRow(nullptr);
    RestoreTreeSelection();
    SetAddEnabled(true);
    SetRemoveEnabled(false);
}

// ---- Name case --------------------------------------------------------------

QString TFlow_UserAdministration::UpperCaseName(const QString &name) {
    return name.toUpper();
}

// Writes the first letter of each word large and the rest small, a word starting after a space:
// "VAN DER BERG" becomes "Van Der Berg", while "MEIER-LUTZ" becomes "Meier-lutz", as a hyphen
// starts no new word.
QString TFlow_UserAdministration::LowerCaseName(const QString &name) {
    const QString lower = name.toLower();
    QString result;
    result.reserve(lower.size());
    bool capital = true;
    // The walk goes by whole code points, because a character outside the basic plane takes two
    // QChars that must not be changed apart. Several spaces in a row keep the flag set for the
    // next letter.
    for (const char32_t c : lower.toUcs4()) {
        const char32_t shown = capital ? QChar::toUpper(c) : c;
        result += QString::fromUcs4(&shown, 1);
        capital = c == U' ';
    }
    return result;
}

void TFlow_UserAdministration::ChangeNameCase(bool all, bool upper, bool lastName) {
    TCore_MasterData *data = MasterData();
    TNexus_ServerEngine *engine = Environment().Engine;
    if (!data || !engine || State() != TState::Browse)
        return;
    std::vector<TQOR_User *> persons;
    if (all) {
        const TQOR_UserList &list = data->Users();
        persons.reserve(size_t(list.Count()));
        for (int i = 0; i < list.Count(); ++i)
            persons.push_back(list.Item(i));
    } else if (TQOR_User *person = NodeObject<TQOR_User>(m_form->tvMaindata->currentItem())) {
        persons.push_back(person);
    }
    struct TChange {
        TQOR_User *Person;
        QString Name;
    };
    std::vector<TChange> changes;
    for (TQOR_User *person : persons) {
        const QString &name = lastName ? person->GetLastName() : person->GetFirstName();
        QString converted = upper ? UpperCaseName(name) : LowerCaseName(name);
        // Names that already have the wanted case are left out, so that they cause no write; if
        // none is left, no transaction is started.
        if (converted != name)
            changes.push_back({person, std::move(converted)});
    }
    if (changes.empty())
        return;
    TBusyCursor busy;
    // One transaction for all; the persons in memory change after it.
    TQOR_User copy(*engine);
    if (!RunInTransaction(StoreFailedText(), [&] {
            for (const TChange &change : changes) {
                // The copy takes over the whole row before the one name is changed, because Update
                // writes the row it holds. Using the persons themselves would leave changed names
                // in memory if a later update failed.
                copy.CopyRowFrom(*change.Person);
                if (lastName)
                    copy.SetLastName(change.Name);
                else
                    copy.SetFirstName(change.Name);
                copy.Update();
            }
        }))
        return;
    for (const TChange &change : changes) {
        if (lastName)
            change.Person->SetLastName(change.Name);
        else
            change.Person->SetFirstName(change.Name);
        if (QTreeWidgetItem *node = PersonNode(change.Person))
            node->setText(0, change.Person->GetDisplayName());
    }
    // Upper case may change the order ("ß" becomes "SS"): the list, tree
    // and grid follow then.
    TQOR_UserList &list = data->Users();
    bool ordered = true;
    QString previous;
    for (int i = 0; i < list.Count() && ordered; ++i) {
        // Checks the order with one pass, comparing neighbours by their display names in upper
        // case. Equal names count as ordered. The first pair in the wrong order ends the loop, and
        // then list, tree and grid are rebuilt together, as the tree's nodes follow the list's
        // index.
        QString key = UpperCaseUnicode(list.Item(i)->GetDisplayName());
        ordered = i == 0 || !(key < previous);
        previous = std::move(key);
    }
    if (!ordered) {
        list.Sort();
        FillTree();
        RestoreTreeSelection();
        FillGrid();
    } else if (all) {
        FillGrid();
    } else {
        // One changed person with the order kept needs no new rows; painting again makes the cells
        // fetch the new name.
        m_form->Grid()->viewport()->update();
    }
    if (m_shownLevel == slPerson && Current())
        SelectGridRow(Current());
}

// ---- Choosers and pictures --------------------------------------------------

void TFlow_UserAdministration::ChooseCountry() {
    if (!EditedRecord() || !MasterData())
        return;
    // The dialog is disabled while the chooser is open. The inner block ends the chooser before
    // the dialog is enabled again, so the code is copied out of it first.
    m_form->Disable();
    QString code;
    {
        TFlow_ChooseCountry chooser(Environment(), m_form);
        if (chooser.Execute()) {
            if (const TQOR_Country *country = chooser.Selected()) {
                // The setting says which of the country's two codes is shown: 1 the first, 2 the
                // second. With another value the code stays empty, and the editor keeps its text.
                const uint8_t display = MasterData()->Settings().displayCountry;
                code = display == 1 ? country->GetCode1() : display == 2 ? country->GetCode2() : QString();
            }
        }
    }
    m_form->EnableAndBringToFront();
    Relookup();
    if (!code.isEmpty() && EditedRecord())
        m_form->edtCountry->setText(code);
}

void TFlow_UserAdministration::ChooseClub() {
    if (!EditedRecord() || !MasterData())
        return;
    uint32_t key = 0;
    {
        TFlow_ChooseClub chooser(Environment(), m_form);
        if (chooser.Execute()) {
            if (const TQOR_Club *club = chooser.Selected())
                key = club->GetKey();
        }
    }
    Relookup();
    if (key == 0 || !EditedRecord() || !MasterData())
        return;
    // The key outlives the chooser and a reload, the club object might not. A club that is gone by
    // now leaves the one shown as it was.
    if (TQOR_Club *club = MasterData()->Clubs().FindByKey(key))
        SetClubShown(club);
}

void TFlow_UserAdministration::ClearClub() {
    if (!EditedRecord())
        return;
    SetClubShown(nullptr);
}

void TFlow_UserAdministration::LoadUserPicture() {
    if (!EditedRecord() || !AskPictureFile)
        return;
    const QString file = AskPictureFile();
    Relookup();
    if (file.isEmpty() || !EditedRecord())
        return;
    // The file is decoded as a trial before it is accepted, by the same function that shows stored
    // pictures. What is refused here leaves the earlier picture and choice untouched.
    const QImage image = ReadPicture(file, PictureBox);
    if (image.isNull()) {
        ShowMessageBoxOnForm(*m_form,
                             FormatCaption(m_form->GetText(TextId(0x5341)), {QFileInfo(file).fileName()}),
                             mkWarning, mbOk);
        return;
    }
    // Just the path is noted; the file is copied at Save. Cancelling therefore leaves no file
    // behind, and the absolute path stays valid if the working folder changes meanwhile.
    m_pictureSource = QFileInfo(file).absoluteFilePath();
    m_pictureRemoved = false;
    m_form->iPilot->setPixmap(QPixmap::fromImage(image));
    m_form->btnRemovePilotPicture->setVisible(true);
    // A picture is no editor that could report typing, so the change is announced by hand; without
    // it Save would not become available for a new picture alone.
    Modified(m_form->btnLoadPilotPicture);
}

void TFlow_UserAdministration::RemoveUserPicture() {
    if (!EditedRecord())
        return;
    m_pictureSource.clear();
    m_pictureRemoved = true;
    m_form->iPilot->clear();
    m_form->btnRemovePilotPicture->setVisible(false);
    Modified(m_form->btnRemovePilotPicture);
}

// ---- The registration page --------------------------------------------------

void TFlow_UserAdministration::ShowPilot(TQOR_UserAdds *registration) {
    if (!registration)
        return;
    SetTracking(false);
    TGUI_UserAdministrationDlg *f = m_form;
    for (QCheckBox *box : f->cbTransponders)
        box->setChecked(false);
    const int online = registration->GetOnlineTransponder();
    // Slot n belongs to box n - 1. A number outside 1 to 4 leaves the boxes without a tick, as
    // they were cleared just before.
    if (online >= 1 && online <= 4)
        f->cbTransponders[size_t(online - 1)]->setChecked(true);
    for (int slot = 1; slot <= 4; ++slot) {
        f->edtTransponders[size_t(slot - 1)]->setText(TransponderOf(*registration, slot));
        f->sedtCarIds[size_t(slot - 1)]->setValue(registration->GetCarId(slot));
    }
    f->edtTempTransponder->setText(registration->GetTempTransponder());
    f->sedtTempCarId->setValue(registration->GetTempCarId());
    f->iLookup->hide();
    f->lTxLookup->clear();
    f->cxPageControl1->setCurrentWidget(f->cxTs1Transponder);
    SetTracking(true);
}

void TFlow_UserAdministration::ReadPilot(TQOR_UserAdds &registration) const {
    // What the page may change: transponder 1 and the temporary one with
    // their car numbers. Every other column (the disabled transponders
    // 2 to 4 and what the hidden sub-pages would show) keeps what the
    // registration holds.
    const TGUI_UserAdministrationDlg *f = m_form;
    registration.SetTransponder1(f->edtTransponders[0]->text());
    registration.SetCarId(1, uint16_t(f->sedtCarIds[0]->value()));
    registration.SetTempTransponder(f->edtTempTransponder->text());
    registration.SetTempCarId(uint16_t(f->sedtTempCarId->value()));
}

std::vector<TFlow_UserAdministration::TTypedTransponder>
TFlow_UserAdministration::GetNewTransponders(const TQOR_UserAdds &registration) const {
    const TGUI_UserAdministrationDlg *f = m_form;
    std::vector<TTypedTransponder> typed;
    // Slots 0 to 3 are the numbered editors and slot 4 is the temporary one, so the latter is
    // covered by the same comparison.
    for (int slot = 0; slot < 5; ++slot) {
        const QLineEdit *editor = slot < 4 ? f->edtTransponders[size_t(slot)] : f->edtTempTransponder;
        const QSpinBox *car = slot < 4 ? f->sedtCarIds[size_t(slot)] : f->sedtTempCarId;
        TTypedTransponder t{editor->text().trimmed(), uint16_t(car->value())};
        // A number the registration holds, or one that is a part of a
        // number it holds, is not new; a number it holds with another car
        // number is.
        bool isNew = !registration.HasTransponderContaining(t.Number);
        if (!isNew) {
            // Suppose the registration holds 1A2B for car 1. Typing 1A2 is a part of it and not
            // new. Typing 1A2B with car 3 finds the equal number, and if it is not carried with
            // car 3, the entry counts as new.
            for (int stored = 1; stored <= 5 && !isNew; ++stored)
                isNew = TransponderOf(registration, stored) == t.Number &&
                        !registration.CarriesWithCarNumber(t.Number, t.CarNumber);
        }
        if (isNew)
            typed.push_back(std::move(t));
    }
    return typed;
}

QString TFlow_UserAdministration::FindPlaceholderTransponder(const TQOR_UserAdds &registration) const {
    // A clash can arise just for a registration taking part in the current group of the active
    // section while that group has a placeholder. In the other cases the empty answer lets the
    // save go on.
    if (!registration.GetInUse())
        return {};
    TQOR_Section *section = Race().GetActiveSection();
    TQOR_Group *group = section ? section->GetCurrentGroup() : nullptr;
    if (!group || !group->ContainsParticipant(&registration) || group->FindPlaceholderIndex() < 0)
        return {};
    const std::vector<TTypedTransponder> typed = GetNewTransponders(registration);
    if (typed.empty())
        return {};
    // Placeholders are compared by their transponder 1. One with 1A2B and car 2 clashes with a
    // typed 1A2B for car 2 or car 0, but not with one for car 3. An empty number is passed over,
    // so that empty editors do not match it.
    for (const TQOR_UserAdds *placeholder : group->GetPlaceholders()) {
        const QString number = placeholder->GetTransponder1();
        const uint16_t car = placeholder->GetCarId(1);
        if (number.isEmpty())
            continue;
        for (const TTypedTransponder &t : typed) {
            // Car number 0 stands for any.
            if (t.Number == number && (t.CarNumber == 0 || car == 0 || t.CarNumber == car))
                return number;
        }
    }
    return {};
}

bool TFlow_UserAdministration::StoreRegistration(TQOR_UserAdds &registration,
                                                 const std::function<void(TQOR_UserAdds &copy)> &change) {
    // The change is made on a copy and written from there; the registration in memory takes it
    // over after the transaction succeeded. On a failure the caller gets false and the object is
    // as before, with nothing to undo.
    TQOR_UserAdds copy(registration.GetEngine(), true);
    copy.CopyRowFrom(registration);
    change(copy);
    if (!RunInTransaction(StoreFailedText(), [&] { copy.Update(); }))
        return false;
    registration.CopyRowFrom(copy);
    return true;
}

bool TFlow_UserAdministration::SaveRegistration() {
    TGUI_UserAdministrationDlg *f = m_form;
    // Each round checks what is typed now. When the user agrees, the editor with the clashing
    // number is emptied and the check runs again, since another editor may hold the same or a
    // further clashing number. A refusal leaves the loop unsaved.
    for (;;) {
        // Read anew in each round, because AskOnForm may have replaced the object or found it
        // gone.
        TQOR_UserAdds *registration = m_registration;
        if (!registration)
            return false;
        const QString number = FindPlaceholderTransponder(*registration);
        if (number.isEmpty())
            break;
        // A placeholder driver of the running heat holds the number: the
        // registration stays unsaved.
        SetAddEnabled(false);
        f->btnAddCategory->setEnabled(false);
        QLineEdit *holder = nullptr;
        for (QLineEdit *editor : {f->edtTransponders[0], f->edtTransponders[1], f->edtTransponders[2],
                                  f->edtTransponders[3], static_cast<QLineEdit *>(f->edtTempTransponder)}) {
            if (editor->text().trimmed() == number)
                holder = editor;
        }
        if (!holder)
            return false;
        f->cxPageControl->setCurrentIndex(TGUI_UserAdministrationDlg::RegistrationPage);
        f->cxPageControl1->setCurrentWidget(f->cxTs1Transponder);
        // The page and the editor in question are brought up before the message, so that the user
        // sees which number it speaks of.
        holder->setFocus();
        if (!AskOnForm(TextId(17225), {number, number}, mkWarning))
            return false;
        holder->clear();
    }
    TQOR_UserAdds *registration = m_registration;
    if (!StoreRegistration(*registration, [this](TQOR_UserAdds &copy) { ReadPilot(copy); }))
        return false;
    // The dialog returns to Browse before the message goes out, so that a listener's answer does
    // not find it still editing.
    EnterBrowse();
    SetEditMode(emExisting);
    SetAddEnabled(true);
    SetRemoveEnabled(false);
    Publish(KindRegistrationChanged, int32_t(registration->GetSectionId()));
    return true;
}

void TFlow_UserAdministration::CancelRegistration() {
    // Remembered, because EnterBrowse may set the Add button as for a person; what it was during
    // the edit is put back.
    const bool addEnabled = m_form->btnAddUser->isEnabled();
    EnterBrowse();
    ShowPilot(m_registration);
    SetAddEnabled(addEnabled);
    SetRemoveEnabled(false);
    SetEditMode(emExisting);
}

void TFlow_UserAdministration::CopyPilotData() {
    TQOR_User *person = Current();
    if (!person || !m_registration || State() != TState::Browse)
        return;
    // The chosen section is kept as a key, since the chooser ends with its block. The
    // registration's own key is given to the chooser, and the check further down still refuses the
    // registration as its own source.
    uint32_t sectionKey = 0;
    {
        TFlow_ChooseSection chooser(Environment(), m_form);
        if (chooser.ExecuteRegistered(*person, m_registration->GetKey())) {
            if (const TQOR_Section *section = chooser.Selected())
                sectionKey = section->GetKey();
        }
    }
    Relookup();
    person = Current();
    TQOR_UserAdds *registration = m_registration;
    if (sectionKey == 0 || !person || !registration)
        return;
    const TQOR_UserAdds *source = person->FindPilotOfSection(sectionKey);
    if (!source || source == registration)
        return;
    // The merge works on the copy inside StoreRegistration and is stored at once, without Save.
    // The source is read from memory and stays unchanged.
    if (!StoreRegistration(*registration, [source](TQOR_UserAdds &copy) { copy.MergeFrom(*source, false); }))
        return;
    ShowPilot(registration);
}

bool TFlow_UserAdministration::TreeStartDrag() {
    m_dragKey = 0;
    QTreeWidgetItem *node = m_form->tvMaindata->currentItem();
    const TQOR_UserAdds *registration = TreeNodeLevel(node) == 2 ? NodeObject<TQOR_UserAdds>(node) : nullptr;
    // A registration in use stays with its person, so it cannot be dragged. m_dragKey was set to 0
    // before, so after a refused start DragSource finds nothing.
    if (!registration || registration->GetInUse() || !registration->GetUser())
        return false;
    m_dragKey = registration->GetKey();
    m_dragOwnerKey = registration->GetUser()->GetKey();
    return true;
}

TQOR_UserAdds *TFlow_UserAdministration::DragSource() const {
    TCore_MasterData *data = MasterData();
    // Found by the owner's key and its own at each call, so that a reload during the drag or the
    // question yields the present object, or null when it is gone.
    const TQOR_User *owner = data && m_dragKey != 0 ? data->FindUserObject(m_dragOwnerKey) : nullptr;
    return owner ? owner->FindPilotByKey(m_dragKey) : nullptr;
}

bool TFlow_UserAdministration::TreeDragOver(QTreeWidgetItem *target, const QObject *source) const {
    if (source != m_form->tvMaindata || TreeNodeLevel(target) != 1)
        return false;
    const TQOR_UserAdds *registration = DragSource();
    const TQOR_User *person = NodeObject<TQOR_User>(target);
    // The drop is offered on another person who has no registration in that section yet; it would
    // otherwise end with two for one section.
    return registration && person && person != registration->GetUser() &&
           !person->HasSection(registration->GetSectionId());
}

void TFlow_UserAdministration::TreeDragDrop(QTreeWidgetItem *target) {
    const TQOR_User *aimed = NodeObject<TQOR_User>(target);
    if (!aimed || !TreeDragOver(target, m_form->tvMaindata))
        return;
    const uint32_t targetKey = aimed->GetKey();
    if (!AskOnForm(TextId(280), {}, mkConfirmation))
        return;
    // Looked up again: the question waited.
    TCore_MasterData *data = MasterData();
    TQOR_UserAdds *registration = DragSource();
    TQOR_User *person = data ? data->FindUserObject(targetKey) : nullptr;
    TQOR_User *owner = registration ? registration->GetUser() : nullptr;
    // The conditions are tested again after the question, as the registration may have come into
    // use or the target person may have got that section in the meantime.
    if (!registration || !person || !owner || person == owner || registration->GetInUse() ||
        person->HasSection(registration->GetSectionId()))
        return;
    if (!StoreRegistration(*registration, [targetKey](TQOR_UserAdds &copy) { copy.SetUserId(targetKey); }))
        return;
    m_dragKey = 0;
    // The old node is found before the registration changes hands, because RegistrationNode goes
    // through the owner.
    QTreeWidgetItem *node = RegistrationNode(registration);
    owner->RemovePilot(registration);
    // The same object passes from one person to the other: RemovePilot has to let it go without
    // freeing it, and the new owner takes it here. Pointers to it, such as m_registration, stay
    // good.
    person->AddPilot(std::unique_ptr<TQOR_UserAdds>(registration));
    ++m_selecting;
    delete node;
    QTreeWidgetItem *moved = nullptr;
    if (QTreeWidgetItem *personNode = PersonNode(person)) {
        moved = MakeRegistrationNode(registration);
        personNode->addChild(moved);
    }
    --m_selecting;
    // The counts are moved by hand, so that the grid can be painted with the right numbers without
    // asking the database again.
    m_registrationCounts[owner->GetKey()] -= 1;
    m_registrationCounts[person->GetKey()] += 1;
    if (m_registration == registration) {
        // The registration shown has its new person.
        SetCurrent(person);
        // The key has to change with the person: Relookup searches the registration among the
        // registrations of the person with this key and would not find it under the old owner.
        m_personKey = person->GetKey();
        if (moved) {
            ++m_selecting;
            m_form->tvMaindata->setCurrentItem(moved, 0, QItemSelectionModel::ClearAndSelect);
            --m_selecting;
        }
    }
    m_form->Grid()->viewport()->update();
}
