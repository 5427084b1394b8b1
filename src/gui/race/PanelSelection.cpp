/*
 * Lets the user tick which correction panels are shown, in a modal dialog. Execute fills the check
 * list from the panel manager, runs the form, and has ApplyChecks write the ticks back if
 * m_changed is still set. Ticking a row or using the select and deselect buttons sets that flag
 * and enables OK; Cancel clears it. m_quiet mutes the list's change signal while the code itself
 * alters the rows. Row number and panel index must stay equal, as they are the sole link between
 * the list and the panels.
 */
#include "gui/race/PanelSelection.h"

#include "race/PanelManager.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr int PanelSelectionCaptionText = 17950;
constexpr int PanelSelectionHelpIndex = 8;
constexpr int PanelSelectionDefaultWidth = 499;
constexpr int PanelSelectionDefaultHeight = 313;

// A button that shows a glyph; its text becomes its tool tip.
QPushButton *GlyphButton(QWidget *parent, const char *name, int textId, QStyle::StandardPixmap glyph) {
    auto *button = Named(new QPushButton(parent), name, textId);
    button->setIcon(parent->style()->standardIcon(glyph));
    // Marks an image button: the language text goes into the tool tip.
    button->setToolTip(QString::fromLatin1(name));
    return button;
}

} // namespace

// ---- TCheckListBox ----------------------------------------------------------

TCheckListBox::TCheckListBox(QWidget *parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void TCheckListBox::SetColumns(int columns) {
    // A negative number counts as 0, which means a plain list in a single column.
    m_columns = std::max(0, columns);
    if (m_columns > 0) {
        // Entries run downwards and, with wrapping on, continue in a further column when the
        // height is used up.
        setFlow(QListView::TopToBottom);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        setFlow(QListView::TopToBottom);
        setWrapping(false);
    }
    UpdateGrid();
}

void TCheckListBox::resizeEvent(QResizeEvent *event) {
    // The base class goes first, so that UpdateGrid works from the list after it has handled the
    // new size.
    QListWidget::resizeEvent(event);
    UpdateGrid();
}

// Each column takes its share of the width; the entries keep their height.
void TCheckListBox::UpdateGrid() {
    if (m_columns <= 0) {
        // An invalid size removes the grid, and the entries go back to their own sizes.
        setGridSize(QSize());
        return;
    }
    // The first entry stands for all rows. An empty list has nothing to measure, so the font
    // height plus 4 is used instead.
    const int rowHeight = count() > 0 ? std::max(1, sizeHintForRow(0)) : fontMetrics().height() + 4;
    // A viewport 400 wide with 3 columns gives 400 / 3 = 133 for each, rounded down so that the
    // columns fit. The minimum of 1 keeps the grid valid while the list has hardly any width.
    const int width = std::max(1, viewport()->width() / m_columns);
    setGridSize(QSize(width, rowHeight));
}

// ---- TGUI_SelectCorrectionPanelsDlg -----------------------------------------

TGUI_SelectCorrectionPanelsDlg::TGUI_SelectCorrectionPanelsDlg(const TDialogEnvironment &env, QWidget *owner)
    : TGUI_BaseFormDlg(env, owner) {
    setObjectName(QStringLiteral("TGUI_SelectCorrectionPanelsDlg"));
    clbPanels = Named(new TCheckListBox(this), "clbPanels");

    btnSelectAll = GlyphButton(this, "btnSelectAll", TextId(17951), QStyle::SP_DialogApplyButton);
    btnDeselectAll = GlyphButton(this, "btnDeselectAll", TextId(17952), QStyle::SP_DialogResetButton);
    auto *side = new QVBoxLayout;
    side->addWidget(btnSelectAll);
    side->addWidget(btnDeselectAll);
    side->addStretch(1);

    btnOk = Named(new QPushButton(this), "btnOk", TextId(101));
    // Stays off until MarkChanged records a change.
    btnOk->setEnabled(false);
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    // Enter cancels by default, so the ticks are not applied by accident.
    btnCancel->setDefault(true);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);

    auto *body = new QHBoxLayout;
    body->addWidget(clbPanels, 1);
    body->addLayout(side);
    auto *column = new QVBoxLayout(this);
    column->addLayout(body, 1);
    column->addLayout(bottom);

    resize(PanelSelectionDefaultWidth, PanelSelectionDefaultHeight);
    SetFormStyle(fsStayOnTop);
    SetBorder(bsSizeable);
    SetHelpIndex(PanelSelectionHelpIndex);
    SetPlacement(DialogIds::CorrectionPanels, PanelSelectionDefaultWidth, PanelSelectionDefaultHeight);
    FormCreate();
}

// ---- TFlow_CorrectionPanels -------------------------------------------------

TFlow_CorrectionPanels::TFlow_CorrectionPanels(const TDialogEnvironment &env, QWidget *owner)
    : m_env(env), m_form(new TGUI_SelectCorrectionPanelsDlg(env, owner)) {
    TGUI_SelectCorrectionPanelsDlg *form = m_form.get();
    QObject::connect(form->btnSelectAll, &QPushButton::clicked, form, [this] { SelectAll(); });
    QObject::connect(form->btnDeselectAll, &QPushButton::clicked, form, [this] { DeselectAll(); });
    QObject::connect(form->btnOk, &QPushButton::clicked, form, [this] { Ok(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [this] { Cancel(); });
    // Qt sends itemChanged for changes made by code as well as by the user; m_quiet tells the two
    // apart.
    QObject::connect(form->clbPanels, &QListWidget::itemChanged, form, [this] {
        if (!m_quiet)
            CheckClicked();
    });
    // Closing the window ends the choice as it stands.
    form->SetCloseQuery([] { return true; });
}

TFlow_CorrectionPanels::~TFlow_CorrectionPanels() {
    // The close query and the handlers are cut while the flow is still whole. The handlers capture
    // this flow, and signals from the form or its children during their destruction must not reach
    // it.
    if (TGUI_SelectCorrectionPanelsDlg *form = m_form.get()) {
        form->SetCloseQuery({});
        QObject::disconnect(form, nullptr, nullptr, nullptr);
        for (QObject *child : form->findChildren<QObject *>())
            QObject::disconnect(child, nullptr, form, nullptr);
    }
}

int TFlow_CorrectionPanels::ColumnsFor(int panelCount) {
    if (panelCount <= 0)
        return 0;
    // From MaxListed panels on, the number of columns stays fixed, since Execute lists no more
    // rows than that.
    if (panelCount >= MaxListed)
        return MaxListed / PerColumn;
    // Rounds up, so a partly filled column counts in full. If PerColumn were 10, 20 panels would
    // give 29 / 10 = 2 columns and 21 would give 30 / 10 = 3.
    return (panelCount + PerColumn - 1) / PerColumn;
}

bool TFlow_CorrectionPanels::Execute(TRace_PanelManager &panels) {
    TGUI_SelectCorrectionPanelsDlg *form = m_form.get();
    if (!form)
        return false;
    // The form is reused between calls, so the flag and the OK button are put back before each
    // run.
    m_changed = false;
    form->btnOk->setEnabled(false);
    form->SetCaptionKey(TextId(PanelSelectionCaptionText), PanelSelectionHelpIndex);

    TCheckListBox *list = form->clbPanels;
    {
        // Mutes the handler while the list is rebuilt, so that filling it does not count as a
        // change by the user. The old value is kept and restored rather than simply set to false.
        const bool wasQuiet = std::exchange(m_quiet, true);
        list->clear();
        const int listed = std::min(panels.GetCount(), MaxListed);
        list->SetColumns(ColumnsFor(panels.GetCount()));
        for (int index = 0; index < listed; ++index) {
            const TRace_CorrectionPanel *panel = panels.GetPanel(index);
            // A null panel still gets an empty, unticked row; skipping it would shift the later
            // rows against their panel indexes.
            auto *item = new QListWidgetItem(panel ? panel->GetCaption() : QString());
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(panel && panel->IsShown() ? Qt::Checked : Qt::Unchecked);
            list->addItem(item);
        }
        // Repeats the setting now that rows exist: the call before the loop ran on an empty list
        // and could only use the font-based row height.
        list->SetColumns(list->Columns());
        m_quiet = wasQuiet;
    }

    // The result of exec is not used; m_changed decides. Closing the window therefore applies
    // changed ticks just as OK does, and Cancel alone discards them.
    form->exec();
    if (m_changed)
        ApplyChecks(panels);
    return m_changed;
}

// Only the panels that are still there and listed take a check mark: a
// panel added or taken off meanwhile is left as it is.
void TFlow_CorrectionPanels::ApplyChecks(TRace_PanelManager &panels) {
    TGUI_SelectCorrectionPanelsDlg *form = m_form.get();
    if (!form)
        return;
    // The number of panels can differ from when the list was filled. With 6 rows but 4 panels
    // left, just the first 4 indexes are visited, provided MaxListed is not smaller.
    const int count = std::min({panels.GetCount(), MaxListed, form->clbPanels->count()});
    for (int index = 0; index < count; ++index) {
        if (TRace_CorrectionPanel *panel = panels.GetPanel(index))
            panel->SetShown(form->clbPanels->item(index)->checkState() == Qt::Checked);
    }
}

void TFlow_CorrectionPanels::SetAllChecks(Qt::CheckState state) {
    TGUI_SelectCorrectionPanelsDlg *form = m_form.get();
    if (!form)
        return;
    // Muted so that the handler does not run for every row; MarkChanged is called once at the end
    // instead. It is called even if all rows already had this state.
    const bool wasQuiet = std::exchange(m_quiet, true);
    for (int index = 0; index < form->clbPanels->count(); ++index)
        form->clbPanels->item(index)->setCheckState(state);
    m_quiet = wasQuiet;
    MarkChanged();
}

void TFlow_CorrectionPanels::MarkChanged() {
    m_changed = true;
    if (TGUI_SelectCorrectionPanelsDlg *form = m_form.get())
        form->btnOk->setEnabled(true);
}

void TFlow_CorrectionPanels::SelectAll() {
    SetAllChecks(Qt::Checked);
}

void TFlow_CorrectionPanels::DeselectAll() {
    SetAllChecks(Qt::Unchecked);
}

void TFlow_CorrectionPanels::CheckClicked() {
    MarkChanged();
}

void TFlow_CorrectionPanels::Ok() {
    // Leaves m_changed alone, so Execute goes on to apply the ticks.
    if (TGUI_SelectCorrectionPanelsDlg *form = m_form.get())
        form->accept();
}

void TFlow_CorrectionPanels::Cancel() {
    // This is what makes Execute skip ApplyChecks, as closing the form alone would keep the
    // changes.
    m_changed = false;
    if (TGUI_SelectCorrectionPanelsDlg *form = m_form.get())
        form->reject();
}
