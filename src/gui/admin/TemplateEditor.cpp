/*
 * Edits report templates through a form that builds the controls and a controller that acts on
 * them. Choosing a tree node sets m_template and fills m_rows, which the grid's model points into;
 * focusing a row sets m_field and loads the editors; an edit writes straight into the field or
 * template and marks it changed. The editors send the same signals when loaded as when edited, so
 * loading runs with tracking off. Save and Cancel go through the whole template list and act on
 * the marked ones. The model must let go of its rows before m_rows is cleared or the fields are
 * reloaded.
 */
#include "gui/admin/TemplateEditor.h"

#include "gui/admin/AdminDialog.h"
#include "gui/admin/TemplateTree.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "core/ListPage.h"
#include "core/MessageBox.h"
#include "gui/FormControls.h"
#include "gui/admin/TemplateInfo.h"
#include "reports/ReportConfigManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>
#include <QStyle>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// "The settings could not be saved in:\n%s"
constexpr int kNotSavedText = TextId(0x5270);

// Item data of a node: its picture index (the template role is Qt::UserRole + 1).
constexpr int kNodeImageRole = Qt::UserRole + 2;

// Also the least upper limit of the width box in automatic mode, where ApplyWidthMode raises it
// for a field that holds a larger width.
constexpr int kMaxPixels = 1000;
constexpr int kMaxPercent = 100;
// QSpinBox clamps what it is given, so a template with 150 copies shows 100 here; the template
// keeps its 150 until the number is edited.
constexpr int kMaxCopies = 100;


} // namespace

// ---- The row drag of the field grid ----------------------------------------

// Dragging a row of the grid with the left button onto another row drops it
// there: the press remembers the row, the move past the drag distance starts
// the drag (the selection then stays where it was), the release over a row
// reports the drop. A release outside every row drops nothing.
class TGUI_TemplateEditorDlg::TRowDrag : public QObject {
public:
    // The grid is the parent, so Qt frees this filter together with the grid it watches.
    TRowDrag(TGUI_TemplateEditorDlg &form, QTableView *grid) : QObject(grid), m_form(form), m_grid(grid)
    {
        // The viewport, not the table view itself, receives the mouse events of the cells, and its
        // coordinates are the ones indexAt expects.
        m_grid->viewport()->installEventFilter(this);
    }

protected:
    // Returning true keeps an event from the grid. Only moves during a drag are kept back; presses
    // and releases pass through, so ordinary clicks and selection work as without the filter.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!IsUserInputEvent(event) || watched != m_grid->viewport())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                // A press below the last row or beside the columns gives an invalid index, whose
                // row is -1; the move branch then never starts a drag.
                m_startRow = m_grid->indexAt(mouse->position().toPoint()).row();
                m_pressAt = mouse->position().toPoint();
                m_dragging = false;
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The button state is checked as well as the row, so a move that arrives without the
            // left button held cannot start or continue a drag.
            if (m_startRow < 0 || !(mouse->buttons() & Qt::LeftButton))
                return false;
            // The distance is the sum of both axes. With a drag distance of 10, a press at (40,
            // 12) followed by a move to (43, 20) gives 3 + 8 = 11 and starts the drag; a move to
            // (43, 15) gives 6 and stays a click.
            if (!m_dragging
                && (mouse->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
                m_dragging = true;
                m_grid->viewport()->setCursor(Qt::DragMoveCursor);
            }
            // Before the threshold the grid still sees the moves; from then on they are held back,
            // since the view would otherwise extend its selection over the rows passed.
            return m_dragging;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            const bool dragged = m_dragging;
            const int fromRow = m_startRow;
            // The state is reset before the drop is reported, because the handler refills the
            // grid, and before the early return, so that a plain click leaves no start row behind.
            m_startRow = -1;
            m_dragging = false;
            if (!dragged)
                return false;
            m_grid->viewport()->unsetCursor();
            const int toRow = m_grid->indexAt(mouse->position().toPoint()).row();
            // A drop on the row it came from is reported too; MoveField recognises equal indexes
            // and does nothing.
            if (toRow >= 0 && m_form.OnRowDropped)
                m_form.OnRowDropped(fromRow, toRow);
            // The view ends its own press as well.
            return false;
        }
        default:
            return false;
        }
    }

private:
    TGUI_TemplateEditorDlg &m_form;
    QTableView *m_grid;
    // The row under the last left press, or -1 when no press is pending or it hit no row.
    int m_startRow = -1;
    QPoint m_pressAt;
    bool m_dragging = false;
};

// ---- TGUI_TemplateEditorDlg -------------------------------------------------

TGUI_TemplateEditorDlg::TGUI_TemplateEditorDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env)
{
    setObjectName(QStringLiteral("TGUI_TemplateEditorDlg"));

    btnSave = Named(new QPushButton(this), "btnSave", TextId(115));
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    btnClose = Named(new QPushButton(this), "btnClose", TextId(107));
    // Nothing is modified at the start; from then on ApplyButtonStates alone decides about these
    // buttons.
    btnSave->setEnabled(false);
    btnCancel->setEnabled(false);
    // In a dialog Qt lets the Enter key click an auto-default button; switching that off keeps
    // Enter in an editor from saving, cancelling or closing.
    for (QPushButton *button : {btnSave, btnCancel, btnClose})
        button->setAutoDefault(false);
    auto *topBar = new QHBoxLayout;
    topBar->addWidget(btnSave);
    topBar->addWidget(btnCancel);
    topBar->addWidget(btnClose);
    topBar->addStretch(1);

    // Left: the templates.
    gbTemplates = Named(new QGroupBox(this), "gbTemplates", TextId(4801));
    tvTemplate = Named(new QTreeWidget(gbTemplates), "tvTemplate");
    tvTemplate->setHeaderHidden(true);
    tvTemplate->setColumnCount(1);
    tvTemplate->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this policy Qt emits customContextMenuRequested instead of showing a menu itself; Wire
    // connects that signal to TemplateMenuRequested.
    tvTemplate->setContextMenuPolicy(Qt::CustomContextMenu);
    (new QVBoxLayout(gbTemplates))->addWidget(tvTemplate);
    pmTemplate = Named(new QMenu(this), "pmTemplate");
    miFileInfo = Named(pmTemplate->addAction(QString()), "miFileInfo", TextId(4819));

    // Right: the fields of the current template.
    gbFields = Named(new QGroupBox(this), "gbFields", TextId(4802));
    lpFields = new TListPage(gbFields, "cxGridFields", TListPage::NoFilterBox);
    cxGridFields = lpFields->Grid();
    btnUp = Named(new QPushButton(gbFields), "btnUp");
    btnDown = Named(new QPushButton(gbFields), "btnDown");
    btnUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    btnDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    btnUp->setEnabled(false);
    btnDown->setEnabled(false);
    for (QPushButton *button : {btnUp, btnDown})
        button->setAutoDefault(false);
    auto *upDown = new QVBoxLayout;
    upDown->addWidget(btnUp);
    upDown->addWidget(btnDown);
    upDown->addStretch(1);
    auto *fieldsLayout = new QHBoxLayout(gbFields);
    fieldsLayout->addWidget(lpFields, 1);
    fieldsLayout->addLayout(upDown);

    // The editors of the focused field.
    gbFieldSettings = Named(new QGroupBox(this), "gbFieldSettings", TextId(4814));
    cbEnabled = Named(new QCheckBox(gbFieldSettings), "cbEnabled", TextId(4803));
    lWidthMode = Named(new QLabel(gbFieldSettings), "lWidthMode", TextId(4804));
    // The order of the entries matters: the index of the entry is stored as the field's mode, and
    // ApplyWidthMode treats the second text as pixels and the third as percent. The alignment box
    // below works the same way.
    cbWidthMode = NamedItemBox(gbFieldSettings, "cbWidthMode", {TextId(4808), TextId(4809), TextId(4810)});
    lFieldWidth = Named(new QLabel(gbFieldSettings), "lFieldWidth", TextId(4805));
    sedtFieldWidth = Named(new QSpinBox(gbFieldSettings), "sedtFieldWidth");
    sedtFieldWidth->setRange(0, kMaxPixels);
    lWidthModeValue = Named(new QLabel(gbFieldSettings), "lWidthModeValue");
    lAllignment = Named(new QLabel(gbFieldSettings), "lAllignment", TextId(4806));
    cbAllignment = NamedItemBox(gbFieldSettings, "cbAllignment", {TextId(4811), TextId(4812), TextId(4813)});
    cbWidthMode->setCurrentIndex(0);
    cbAllignment->setCurrentIndex(0);
    lWidthMode->setBuddy(cbWidthMode);
    lFieldWidth->setBuddy(sedtFieldWidth);
    lAllignment->setBuddy(cbAllignment);
    auto *fieldGrid = new QGridLayout(gbFieldSettings);
    fieldGrid->addWidget(cbEnabled, 0, 0, 1, 3);
    fieldGrid->addWidget(lWidthMode, 1, 0);
    fieldGrid->addWidget(cbWidthMode, 1, 1, 1, 2);
    fieldGrid->addWidget(lFieldWidth, 2, 0);
    fieldGrid->addWidget(sedtFieldWidth, 2, 1);
    fieldGrid->addWidget(lWidthModeValue, 2, 2);
    fieldGrid->addWidget(lAllignment, 3, 0);
    fieldGrid->addWidget(cbAllignment, 3, 1, 1, 2);
    fieldGrid->setColumnStretch(1, 1);

    // The template's orientation and copies.
    gbOrientation = Named(new QGroupBox(this), "gbOrientation", TextId(4815));
    cbDefaultOrientation = Named(new QCheckBox(gbOrientation), "cbDefaultOrientation", TextId(4816));
    rbPortrait = Named(new QRadioButton(gbOrientation), "rbPortrait", TextId(4817));
    rbLandscape = Named(new QRadioButton(gbOrientation), "rbLandscape", TextId(4818));
    // The same state LoadTemplateSettings restores when no template is chosen: defaults ticked,
    // and the controls they override disabled.
    cbDefaultOrientation->setChecked(true);
    rbPortrait->setChecked(true);
    rbPortrait->setEnabled(false);
    rbLandscape->setEnabled(false);
    auto *orientationLayout = new QVBoxLayout(gbOrientation);
    orientationLayout->addWidget(cbDefaultOrientation);
    orientationLayout->addWidget(rbPortrait);
    orientationLayout->addWidget(rbLandscape);
    orientationLayout->addStretch(1);

    gbCopies = Named(new QGroupBox(this), "gbCopies", TextId(4822));
    cbDefaultCopies = Named(new QCheckBox(gbCopies), "cbDefaultCopies", TextId(4816));
    lCopyNumber = Named(new QLabel(gbCopies), "lCopyNumber", TextId(4823));
    sedtCopyNumber = Named(new QSpinBox(gbCopies), "sedtCopyNumber");
    sedtCopyNumber->setRange(1, kMaxCopies);
    sedtCopyNumber->setValue(1);
    lCopyNumber->setBuddy(sedtCopyNumber);
    cbDefaultCopies->setChecked(true);
    lCopyNumber->setEnabled(false);
    sedtCopyNumber->setEnabled(false);
    auto *copiesLayout = new QGridLayout(gbCopies);
    copiesLayout->addWidget(cbDefaultCopies, 0, 0, 1, 2);
    copiesLayout->addWidget(lCopyNumber, 1, 0);
    copiesLayout->addWidget(sedtCopyNumber, 1, 1);
    copiesLayout->setRowStretch(2, 1);

    auto *settingsRow = new QHBoxLayout;
    settingsRow->addWidget(gbFieldSettings, 2);
    settingsRow->addWidget(gbOrientation, 1);
    settingsRow->addWidget(gbCopies, 1);

    auto *right = new QVBoxLayout;
    right->addWidget(gbFields, 1);
    right->addLayout(settingsRow);
    auto *body = new QHBoxLayout;
    body->addWidget(gbTemplates, 1);
    body->addLayout(right, 3);
    auto *column = new QVBoxLayout(this);
    column->addLayout(topBar);
    column->addLayout(body, 1);

    // Created once the grid exists, as its constructor installs itself on the grid's viewport.
    m_rowDrag = new TRowDrag(*this, cxGridFields);

    SetPlacement(DialogIds::TemplateEditor, 861, 509);
    FormCreate();
}

TGUI_TemplateEditorDlg::~TGUI_TemplateEditorDlg() = default;

// ---- The field grid's model ---------------------------------------------------

class TFlow_TemplateEditor::TFieldModel : public TListModel<TFieldRow> {
public:
    using TListModel<TFieldRow>::TListModel;

    // The row's cells drawn anew (its field changed in place).
    void RowChanged(int row)
    {
        // UpdateField passes the current row, which can be -1 when the grid has none; such a row
        // is ignored.
        if (row >= 0 && row < rowCount())
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
    void AllRowsChanged()
    {
        // An empty model has no last row: rowCount() - 1 would be -1 and give an invalid index.
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
};

// ---- TFlow_TemplateEditor ---------------------------------------------------

TFlow_TemplateEditor::TFlow_TemplateEditor(const TDialogEnvironment &env)
    : TFlow_TemplateEditor(env, TTemplateEditorServices())
{
}

// The connections are made only after the model is attached to the grid, since the handlers use
// m_model without checking it. ClearEditors comes last and puts the editors into the state without
// a field.
TFlow_TemplateEditor::TFlow_TemplateEditor(const TDialogEnvironment &env, TTemplateEditorServices services)
    : TFlow_Base(env), m_services(std::move(services)), m_context(std::make_unique<QObject>())
{
    SetDialogGroup(DialogGroups::SettingsAndTools);
    SetDialogId(DialogIds::TemplateEditor);
    m_form.reset(new TGUI_TemplateEditorDlg(env));
    TGUI_TemplateEditorDlg *form = m_form.get();
    AttachForm(*form);
    // The form asks this before it closes, so unsaved changes block the window's own close as well
    // as the Close button.
    form->SetCloseQuery([this] { return !m_modified; });

    using TColumn = TListColumn<TFieldRow>;
    // The order must match TFieldColumn in the header, from fcIndex to fcAlign. Mode, width,
    // printed and alignment reuse the caption texts of their editors, so the grid and the editors
    // name them alike.
    TListColumns<TFieldRow> columns{
        TColumn(0, 30, [](const TFieldRow &row) { return QString::number(row.Index); }),
        TColumn(TextId(4820), 55, [](const TFieldRow &row) { return QString::number(row.Field->GetPosition()); }),
        TColumn(TextId(4821), 40,
                [](const TFieldRow &row) { return row.Field->IsChapter() ? QString() : QString(QChar(0x2713)); }),
        TColumn(TextId(4807), 150,
                [this](const TFieldRow &row) {
                    // The cells are drawn on the view's demand, so the form is checked here
                    // instead of being taken for granted.
                    return m_form ? m_form->GetText(row.Field->GetTextKey()) : QString();
                }),
        TColumn(TextId(4804), 85, [](const TFieldRow &row) { return row.Field->GetModeText(); }),
        TColumn(TextId(4805), 80, [](const TFieldRow &row) { return row.Field->GetWidthText(); }),
        TColumn(TextId(4803), 60, [](const TFieldRow &row) { return row.Field->GetEnabledText(); }),
        TColumn(TextId(4806), 75, [](const TFieldRow &row) { return row.Field->GetAlignText(); }),
    };
    m_model = new TFieldModel(std::move(columns));
    form->lpFields->SetModel(m_model, env, QStringLiteral("TemplateEditorFields.ini"));
    Wire();
    ClearEditors();
}

TFlow_TemplateEditor::~TFlow_TemplateEditor()
{
    // Nothing the form does while it goes reaches this controller any more.
    m_context.reset();
    // The close query and the drop handler are plain std::function members, not connections;
    // resetting m_context does not cut them, and they hold a pointer to this controller.
    if (TGUI_TemplateEditorDlg *form = m_form.get()) {
        form->SetCloseQuery({});
        form->OnRowDropped = {};
        // m_rows is declared after m_form and is therefore destroyed before it. Without this the
        // model would still hold pointers to freed rows while the form goes.
        m_model->Clear();
    }
}

// Each connection names m_context as its receiver, so deleting that one object cuts them all.
// Signals sent by loading code arrive here as well; the handlers check Tracking() before they
// write anything.
void TFlow_TemplateEditor::Wire()
{
    TGUI_TemplateEditorDlg *form = m_form.get();
    QObject *context = m_context.get();
    QObject::connect(form->btnSave, &QPushButton::clicked, context, [this] { Save(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, context, [this] { Cancel(); });
    QObject::connect(form->btnClose, &QPushButton::clicked, context, [this] { Close(); });
    QObject::connect(form->btnUp, &QPushButton::clicked, context, [this] { MoveUp(); });
    QObject::connect(form->btnDown, &QPushButton::clicked, context, [this] { MoveDown(); });
    QObject::connect(form->miFileInfo, &QAction::triggered, context, [this] { ShowTemplateInfo(); });

    QTreeWidget *tree = form->tvTemplate;
    // One click on another node can send both this signal and itemClicked below. TemplateSelected
    // returns at once for the template already shown, so the second call changes nothing.
    QObject::connect(tree, &QTreeWidget::currentItemChanged, context,
                     [this](QTreeWidgetItem *current) { TemplateSelected(current); });
    // A click that takes the node out of the highlight (Ctrl) chooses
    // nothing: the current-row rule then leaves the tree without a current
    // node.
    QObject::connect(tree, &QTreeWidget::itemClicked, context, [this](QTreeWidgetItem *node) {
        if (node && node->isSelected())
            TemplateSelected(node);
    });
    QObject::connect(tree, &QTreeWidget::customContextMenuRequested, context,
                     [this](const QPoint &position) { TemplateMenuRequested(position); });
    QObject::connect(tree, &QTreeWidget::itemExpanded, context,
                     [this](QTreeWidgetItem *node) { UpdateGroupImage(node); });
    QObject::connect(tree, &QTreeWidget::itemCollapsed, context,
                     [this](QTreeWidgetItem *node) { UpdateGroupImage(node); });

    QObject::connect(form->lpFields, &TListPage::CurrentRowChanged, context, [this](int row) { RowFocused(row); });
    QObject::connect(form->lpFields, &TListPage::HighlightChanged, context, [this] { UpdateUpDown(); });
    form->OnRowDropped = [this](int fromRow, int toRow) { DropRow(fromRow, toRow); };

    QObject::connect(form->cbEnabled, &QCheckBox::toggled, context, [this] { PrintedChanged(); });
    QObject::connect(form->cbWidthMode, &QComboBox::currentIndexChanged, context, [this] { WidthModeChanged(); });
    // A value that setRange clamps arrives here too: changing a width of 250 from pixels to
    // percent makes the box 100 and stores 100.
    QObject::connect(form->sedtFieldWidth, &QSpinBox::valueChanged, context, [this] { UpdateField(); });
    QObject::connect(form->cbAllignment, &QComboBox::currentIndexChanged, context, [this] { UpdateField(); });

    QObject::connect(form->cbDefaultOrientation, &QCheckBox::toggled, context,
                     [this] { DefaultOrientationChanged(); });
    // Switching the orientation toggles both radio buttons, one off and one on. Reacting only to
    // the one switched on gives one change per switch.
    QObject::connect(form->rbPortrait, &QRadioButton::toggled, context, [this](bool on) {
        if (on)
            OrientationChanged();
    });
    QObject::connect(form->rbLandscape, &QRadioButton::toggled, context, [this](bool on) {
        if (on)
            OrientationChanged();
    });
    QObject::connect(form->cbDefaultCopies, &QCheckBox::toggled, context, [this] { DefaultCopiesChanged(); });
    QObject::connect(form->sedtCopyNumber, &QSpinBox::valueChanged, context, [this] { CopyNumberChanged(); });
}

void TFlow_TemplateEditor::Show()
{
    TGUI_TemplateEditorDlg *form = m_form.get();
    if (!form)
        return;
    form->SetCaptionKey(TextId(4800), HelpIndex);
    // Edits count from here on. BuildTree may follow directly, because the methods that load
    // editors switch tracking off for themselves.
    SetTracking(true);
    BuildTree();
    form->ShowForm();
}

void TFlow_TemplateEditor::BringToFront()
{
    if (m_form)
        m_form->ShowForm();
}

// Unsaved changes survive, since they live in the template objects and not in the tree or the
// grid.
void TFlow_TemplateEditor::Refresh()
{
    if (!m_form)
        return;
    BuildTree();
    // The cells' texts in the new language.
    m_model->AllRowsChanged();
    // The unit beside the width box is composed text, so it has to be put together again in the
    // new language.
    ApplyWidthMode();
}

// ---- the tree ---------------------------------------------------------------

TReport_Configuration *TFlow_TemplateEditor::TemplateOf(const QTreeWidgetItem *node)
{
    return ReportTemplateOf(node);
}

// Reads back the index SetNodeImage stored, because a QIcon cannot tell which picture it was made
// from.
int TFlow_TemplateEditor::ImageOf(const QTreeWidgetItem *node)
{
    return node ? node->data(0, kNodeImageRole).toInt() : -1;
}

void TFlow_TemplateEditor::SetNodeImage(QTreeWidgetItem *node, int image) const
{
    if (!node)
        return;
    // The index is kept even when no picture service is set, so ImageOf gives the same answer with
    // or without pictures.
    node->setData(0, kNodeImageRole, image);
    if (m_services.Images)
        node->setIcon(0, image >= 0 ? m_services.Images(image) : QIcon());
}

void TFlow_TemplateEditor::UpdateGroupImage(QTreeWidgetItem *node) const
{
    // Only a top-level node that carries no template has the open and closed pictures; the expand
    // and collapse signals come for whatever node they concern.
    if (!node || node->parent() || TemplateOf(node))
        return;
    SetNodeImage(node, node->isExpanded() ? GroupExpandedImage : GroupCollapsedImage);
}

void TFlow_TemplateEditor::BuildTree()
{
    TGUI_TemplateEditorDlg *form = m_form.get();
    QTreeWidget *tree = form->tvTemplate;
    QTreeWidgetItem *first = nullptr;
    {
        // While the tree is filled its signals would report half-built states and reach
        // TemplateSelected too early. The block also silences itemExpanded and currentItemChanged,
        // which is why the group picture and the selection are handled by hand here.
        const QSignalBlocker blocker(tree);
        QTreeWidgetItem *group = FillReportTemplateTree(
            *tree, form->GetText(TextId(12429)), m_services.Templates, {},
            [this](QTreeWidgetItem &node, const TReport_Configuration *configuration) {
                SetNodeImage(&node, configuration ? -1 : GroupCollapsedImage);
            });
        // Null when the group has no templates; then no node is made current and no template is
        // selected.
        first = group->child(0);
        tree->expandAll();
        UpdateGroupImage(group);
        if (first)
            tree->setCurrentItem(first);
    }
    // Runs after the blocker's scope has ended. If the first template is already the current one,
    // TemplateSelected returns and its grid stays as it is.
    if (first)
        TemplateSelected(first);
}

void TFlow_TemplateEditor::TemplateSelected(QTreeWidgetItem *node)
{
    TReport_Configuration *configuration = TemplateOf(node);
    // No node chosen (the template was taken out of the highlight): no
    // template is shown, nothing of one can be edited, and Save and Cancel
    // have none to act for. The group node keeps the template chosen.
    if (node ? !configuration || configuration == m_template : !m_template)
        return;
    m_template = configuration;
    // Must be cleared before ClearEditors, which goes through ApplyWidthMode and would otherwise
    // read the width of the previous template's field.
    m_field = nullptr;
    TFlow_Template::ClearGridSelection(m_form->cxGridFields);
    ClearEditors();
    FillGrid();
    LoadTemplateSettings();
    // The new grid has no field in focus yet; UpdateUpDown enables these again when a row is
    // focused or highlighted.
    m_form->btnUp->setEnabled(false);
    m_form->btnDown->setEnabled(false);
    ApplyButtonStates();
}

void TFlow_TemplateEditor::TemplateMenuRequested(const QPoint &position)
{
    QTreeWidget *tree = m_form->tvTemplate;
    QTreeWidgetItem *node = tree->itemAt(position);
    if (!TemplateOf(node))
        return;
    // The menu acts on m_template, so the node under the pointer has to become the current
    // template first. The direct call after this covers a node that is already current, for which
    // Qt sends no change signal.
    tree->setCurrentItem(node);
    TemplateSelected(node);
    m_form->pmTemplate->popup(tree->viewport()->mapToGlobal(position));
}

void TFlow_TemplateEditor::ShowTemplateInfo()
{
    if (!m_template || !m_form)
        return;
    // The call after this needs its leading ::, since the plain name would find this method
    // instead of the free function.
    const bool landscape = m_services.IsLandscape && m_services.IsLandscape();
    ::ShowTemplateInfo(Environment(), m_form.get(), *m_template, landscape);
}

// ---- the grid ---------------------------------------------------------------

void TFlow_TemplateEditor::FillGrid()
{
    // The model lets go of the rows before they go.
    m_model->Clear();
    // Invisible fields get no row, so a grid row and a field index can differ: with fields 0 to 4
    // and 1 and 3 invisible, rows 0, 1 and 2 carry the indexes 0, 2 and 4.
    m_rows.clear();
    if (m_template) {
        for (int i = 0; i < m_template->GetFieldCount(); ++i) {
            TReport_ConfigItem *field = m_template->GetField(i);
            if (field->IsVisible())
                m_rows.push_back({i, field});
        }
    }
    // The pointers are taken only after m_rows is complete, because a push_back that grows the
    // vector would move the rows and leave earlier pointers dangling.
    std::vector<TFieldRow *> rows;
    rows.reserve(m_rows.size());
    for (TFieldRow &row : m_rows)
        rows.push_back(&row);
    m_model->SetRows(std::move(rows));
}

int TFlow_TemplateEditor::FieldIndexOfRow(int row) const
{
    const TFieldRow *shown = m_model->RowAt(row);
    return shown ? shown->Index : -1;
}

void TFlow_TemplateEditor::SelectRow(int row)
{
    m_form->lpFields->SelectRow(row);
}

// LoadField uses m_field without a check, so it is called only when the row has a field; row -1
// leads to the cleared, disabled editors.
void TFlow_TemplateEditor::RowFocused(int row)
{
    const TFieldRow *shown = m_model->RowAt(row);
    m_field = shown ? shown->Field : nullptr;
    if (m_field)
        LoadField();
    else
        ClearEditors();
    UpdateUpDown();
}

void TFlow_TemplateEditor::UpdateUpDown()
{
    // Up and Down move the field highlighted alone, never the current row
    // instead.
    const int row = m_form->lpFields->HighlightedRow();
    // With five rows, row 0 allows only Down and row 4 only Up; a single row allows neither.
    const bool focused = m_field && row >= 0;
    m_form->btnUp->setEnabled(focused && row > 0);
    m_form->btnDown->setEnabled(focused && row < m_model->rowCount() - 1);
}

// ---- the field editors --------------------------------------------------------

void TFlow_TemplateEditor::ClearEditors()
{
    TGUI_TemplateEditorDlg *form = m_form.get();
    const AdminForms::TTrackingOff off(*this);
    form->cbEnabled->setChecked(false);
    // The mode goes back to automatic before the width is set to 0: in pixel or percent mode the
    // box starts at 1 and would turn the 0 into 1.
    form->cbWidthMode->setCurrentIndex(TReport_ConfigItem::ModeAuto);
    ApplyWidthMode();
    form->sedtFieldWidth->setValue(0);
    form->cbAllignment->setCurrentIndex(TReport_ConfigItem::AlignLeft);
    // ApplyWidthMode above also sets the enabled states from m_field, so the final word that
    // nothing is editable has to come after it.
    form->cbEnabled->setEnabled(false);
    form->cbWidthMode->setEnabled(false);
    form->sedtFieldWidth->setEnabled(false);
    form->cbAllignment->setEnabled(false);
}

void TFlow_TemplateEditor::LoadField()
{
    TGUI_TemplateEditorDlg *form = m_form.get();
    const AdminForms::TTrackingOff off(*this);
    form->cbEnabled->setChecked(m_field->IsEnabled());
    // A mode or alignment the editor does not offer shows no entry.
    const int mode = m_field->GetMode();
    form->cbWidthMode->setCurrentIndex(mode <= TReport_ConfigItem::ModePercent ? mode : -1);
    // Called even though a changed index already triggers it, because Qt sends no signal when the
    // index stays the same. Going from one automatic field to another whose width is 1500 must
    // still raise the limit to 1500 before the value is set, or the box would show 1000.
    ApplyWidthMode();
    form->sedtFieldWidth->setValue(m_field->GetWidth());
    const int align = m_field->GetAlign();
    form->cbAllignment->setCurrentIndex(align <= TReport_ConfigItem::AlignRight ? align : -1);
    ApplyFieldEditorStates();
}

void TFlow_TemplateEditor::ApplyFieldEditorStates()
{
    TGUI_TemplateEditorDlg *form = m_form.get();
    // A field that is not printed, or is a chapter, offers only the check box; the width
    // additionally needs pixel or percent mode.
    const bool editable = m_field && form->cbEnabled->isChecked() && !m_field->IsChapter();
    const int mode = form->cbWidthMode->currentIndex();
    form->cbEnabled->setEnabled(m_field != nullptr);
    form->cbWidthMode->setEnabled(editable);
    form->cbAllignment->setEnabled(editable);
    form->sedtFieldWidth->setEnabled(editable
                                     && (mode == TReport_ConfigItem::ModePixels
                                         || mode == TReport_ConfigItem::ModePercent));
}

// Sets the range and unit of the width box for the mode shown. If clamping changes the value while
// tracking is on, UpdateField runs from inside setRange; the combo box already holds the new mode
// then, so mode and width are stored as a pair.
void TFlow_TemplateEditor::ApplyWidthMode()
{
    TGUI_TemplateEditorDlg *form = m_form.get();
    const int mode = form->cbWidthMode->currentIndex();
    QSpinBox *width = form->sedtFieldWidth;
    // Narrowing the range clamps the value: a percent width above 100 reads
    // 100.
    if (mode == TReport_ConfigItem::ModePixels) {
        width->setRange(1, kMaxPixels);
        form->lWidthModeValue->setText(QStringLiteral("[ %1 ]").arg(form->GetText(TextId(4809))));
    } else if (mode == TReport_ConfigItem::ModePercent) {
        width->setRange(1, kMaxPercent);
        form->lWidthModeValue->setText(QStringLiteral("[ %1 ]").arg(form->GetText(TextId(4810))));
    } else {
        // An automatic width keeps whatever the file says, 0 included.
        width->setRange(0, std::max<int>(kMaxPixels, m_field ? m_field->GetWidth() : 0));
        form->lWidthModeValue->clear();
    }
    ApplyFieldEditorStates();
}

void TFlow_TemplateEditor::PrintedChanged()
{
    // Unticking the box has to disable the other editors at once, and this also applies while a
    // field is being loaded, when UpdateField returns without writing.
    ApplyFieldEditorStates();
    UpdateField();
}

void TFlow_TemplateEditor::WidthModeChanged()
{
    ApplyWidthMode();
    UpdateField();
}

// Copies all editors into the field, whichever of them changed. Without tracking it does nothing,
// since the values shown then come from the field itself.
void TFlow_TemplateEditor::UpdateField()
{
    if (!Tracking() || !m_field || !m_template)
        return;
    TGUI_TemplateEditorDlg *form = m_form.get();
    MarkModified();
    // The mark on the template is what Save and Cancel look for; m_modified only drives the
    // buttons and the close query.
    m_template->SetChanged(true);
    m_field->SetEnabled(form->cbEnabled->isChecked());
    // A chapter has no mode, width or alignment of its own to change.
    if (!m_field->IsChapter()) {
        // An index of -1 stands for a mode the box does not offer; it is skipped, so editing
        // something else leaves that mode as it was. The alignment below is treated alike.
        if (form->cbWidthMode->currentIndex() >= 0)
            m_field->SetMode(uint8_t(form->cbWidthMode->currentIndex()));
        m_field->SetWidth(uint16_t(form->sedtFieldWidth->value()));
        if (form->cbAllignment->currentIndex() >= 0)
            m_field->SetAlign(uint8_t(form->cbAllignment->currentIndex()));
    }
    m_field->SetChanged(true);
    m_model->RowChanged(form->lpFields->CurrentRow());
}

// ---- the template's settings --------------------------------------------------

void TFlow_TemplateEditor::LoadTemplateSettings()
{
    TGUI_TemplateEditorDlg *form = m_form.get();
    const AdminForms::TTrackingOff off(*this);
    // Only the two default boxes are switched here; the radio buttons and the copy number depend
    // on them and follow in the two handlers called at the end.
    QWidget *settings[] = {form->cbDefaultOrientation, form->cbDefaultCopies};
    for (QWidget *editor : settings)
        editor->setEnabled(m_template != nullptr);
    if (!m_template) {
        // No template: the settings as the form starts, none of them
        // editable.
        form->cbDefaultOrientation->setChecked(true);
        form->rbPortrait->setChecked(true);
        form->cbDefaultCopies->setChecked(true);
        form->sedtCopyNumber->setValue(1);
        DefaultOrientationChanged();
        DefaultCopiesChanged();
        return;
    }
    form->cbDefaultOrientation->setChecked(m_template->GetUseDefault());
    if (m_template->GetOrientationSetting() == 1)
        form->rbLandscape->setChecked(true);
    else
        form->rbPortrait->setChecked(true);
    form->cbDefaultCopies->setChecked(m_template->GetDefaultCopies());
    form->sedtCopyNumber->setValue(m_template->GetCopyNumber());
    // Called directly because toggled is not sent when a box keeps its state, while the dependent
    // controls must still follow the new template. Tracking is off, so the handlers set the
    // enabled states and write nothing.
    DefaultOrientationChanged();
    DefaultCopiesChanged();
}

void TFlow_TemplateEditor::DefaultOrientationChanged()
{
    TGUI_TemplateEditorDlg *form = m_form.get();
    const bool useDefault = form->cbDefaultOrientation->isChecked();
    // The enabled states are set before the tracking check, as they have to be right after loading
    // as well as after a click.
    form->rbPortrait->setEnabled(m_template && !useDefault);
    form->rbLandscape->setEnabled(m_template && !useDefault);
    if (!Tracking() || !m_template)
        return;
    m_template->SetUseDefault(useDefault);
    m_template->SetChanged(true);
    MarkModified();
}

void TFlow_TemplateEditor::OrientationChanged()
{
    if (!Tracking() || !m_template)
        return;
    m_template->SetOrientationSetting(m_form->rbLandscape->isChecked() ? 1 : 0);
    m_template->SetChanged(true);
    MarkModified();
}

void TFlow_TemplateEditor::DefaultCopiesChanged()
{
    TGUI_TemplateEditorDlg *form = m_form.get();
    const bool useDefault = form->cbDefaultCopies->isChecked();
    form->sedtCopyNumber->setEnabled(m_template && !useDefault);
    form->lCopyNumber->setEnabled(m_template && !useDefault);
    if (!Tracking() || !m_template)
        return;
    m_template->SetDefaultCopies(useDefault);
    m_template->SetChanged(true);
    MarkModified();
}

void TFlow_TemplateEditor::CopyNumberChanged()
{
    if (!Tracking() || !m_template)
        return;
    m_template->SetCopyNumber(m_form->sedtCopyNumber->value());
    m_template->SetChanged(true);
    MarkModified();
}

// ---- reordering -------------------------------------------------------------

void TFlow_TemplateEditor::MoveUp()
{
    MoveFocusedField(-1);
}

void TFlow_TemplateEditor::MoveDown()
{
    MoveFocusedField(1);
}

void TFlow_TemplateEditor::MoveFocusedField(int step)
{
    const int row = m_form->lpFields->HighlightedRow();
    if (row < 0)
        return;
    // A step past either end finds no field, FieldIndexOfRow gives -1 and MoveField ignores the
    // move.
    MoveField(row, row + step);
}

void TFlow_TemplateEditor::DropRow(int fromRow, int toRow)
{
    MoveField(fromRow, toRow);
}

// Takes grid rows but moves by field index. If rows 0, 1 and 2 carry the indexes 0, 2 and 4,
// moving row 2 to row 1 becomes MoveField(4, 2) on the template, and row 1 is selected afterwards.
void TFlow_TemplateEditor::MoveField(int fromRow, int toRow)
{
    const int from = FieldIndexOfRow(fromRow);
    const int to = FieldIndexOfRow(toRow);
    if (!m_template || from < 0 || to < 0 || from == to)
        return;
    m_template->MoveField(from, to);
    m_template->SetChanged(true);
    MarkModified();
    // The move changes which index belongs to which row, so the rows are built anew before the
    // moved field is selected at its new place.
    FillGrid();
    SelectRow(toRow);
}

// ---- Save, Cancel, Close ------------------------------------------------------

void TFlow_TemplateEditor::Save()
{
    if (!m_template || !m_services.Templates)
        return;
    QStringList failures;
    {
        // The inner block ends the busy cursor before a message box can open.
        const TBusyCursor busy;
        TReport_ConfigManager &templates = *m_services.Templates;
        // Changes may lie in templates other than the one shown, so the whole list is searched for
        // marks.
        for (int i = 0; i < templates.Count(); ++i) {
            TReport_Configuration *configuration = templates.GetItem(i);
            if (!configuration->IsChanged())
                continue;
            // A template that cannot be written keeps its marks for the
            // next Save.
            if (configuration->Save())
                configuration->SetChanged(false);
            else
                failures << configuration->LastSaveError();
        }
    }
    // The positions written show in the grid.
    m_model->AllRowsChanged();
    if (!failures.isEmpty()) {
        ShowMessageBoxOnForm(*m_form.get(), FillPlaceholders(m_form->GetText(kNotSavedText), {failures.join(u'\n')}),
                             mkError, mbOk);
        // Returning before MarkClean keeps the editor modified. Templates already written have
        // lost their marks, so the next Save tries only those that failed.
        return;
    }
    MarkClean();
    m_form->btnUp->setEnabled(false);
    m_form->btnDown->setEnabled(false);
}

void TFlow_TemplateEditor::Cancel()
{
    if (!m_template || !m_services.Templates)
        return;
    // Remembered before the rows are cleared, so that the same place can be selected again after
    // the reload.
    const int row = m_form->lpFields->CurrentRow();
    {
        const TBusyCursor busy;
        // The fields go with the reload: nothing may point at them.
        m_field = nullptr;
        m_model->Clear();
        m_rows.clear();
        TReport_ConfigManager &templates = *m_services.Templates;
        for (int i = 0; i < templates.Count(); ++i) {
            TReport_Configuration *configuration = templates.GetItem(i);
            if (configuration->IsChanged()) {
                // Reload runs only after m_field, the model and m_rows have let go of the old
                // fields; otherwise they would point at freed objects.
                configuration->Reload();
                configuration->SetChanged(false);
            }
        }
        FillGrid();
        // The reloaded template may show fewer rows than before; if the old row no longer exists,
        // the editors are cleared instead.
        if (row >= 0 && row < m_model->rowCount())
            SelectRow(row);
        else
            ClearEditors();
        // Orientation and copies may have been changed too, so they are read again from the
        // template along with the fields.
        LoadTemplateSettings();
    }
    MarkClean();
    m_form->btnUp->setEnabled(false);
    m_form->btnDown->setEnabled(false);
}

void TFlow_TemplateEditor::Close()
{
    // Asks the form to close; the close query set in the constructor refuses this while m_modified
    // is true.
    if (m_form)
        m_form->CloseForm();
}

// Sets only the editor's own flag. The caller also has to mark the template with SetChanged, or
// Save would pass it over.
void TFlow_TemplateEditor::MarkModified()
{
    m_modified = true;
    ApplyButtonStates();
}

void TFlow_TemplateEditor::MarkClean()
{
    m_modified = false;
    ApplyButtonStates();
}

void TFlow_TemplateEditor::ApplyButtonStates()
{
    TGUI_TemplateEditorDlg *form = m_form.get();
    if (!form)
        return;
    // Save and Cancel act for the template shown; without one they are off.
    form->btnSave->setEnabled(m_modified && m_template);
    form->btnCancel->setEnabled(m_modified && m_template);
    // Close depends on the unsaved changes alone, so it stays disabled while changes are pending
    // even when no template is chosen; choosing one brings Save and Cancel back.
    form->btnClose->setEnabled(!m_modified);
}
