#include "core/ListPage.h"

#include "core/GridLayout.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QIcon>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QSet>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The form the widget lies on; nullptr when it lies on none.
TGUI_BaseFormDlg *FormOf(QWidget *widget) {
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *form = qobject_cast<TGUI_BaseFormDlg *>(w))
            return form;
    }
    return nullptr;
}

} // namespace

QTableView *ReadOnlyGrid(QTableView *grid) {
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    return grid;
}

// ---- HighlightedRows -----------------------------------------------------------

QModelIndexList HighlightedRows::Of(const QAbstractItemView *view) {
    const QItemSelectionModel *selection = view ? view->selectionModel() : nullptr;
    const QAbstractItemModel *model = selection ? selection->model() : nullptr;
    if (!model)
        return {};
    // Whole rows only: a row of which a cell alone is highlighted counts
    // too, once. Row by row through the selected ranges, in the order of
    // the selection's indexes: each row once, whatever its columns and
    // however many ranges hold it.
    QModelIndexList rows;
    QSet<QModelIndex> seen;
    for (const QItemSelectionRange &range : selection->selection()) {
        if (!range.isValid())
            continue;
        const QModelIndex parent = range.parent();
        for (int row = range.top(); row <= range.bottom(); ++row) {
            // As the selection's indexes: a row counts for a cell of the
            // range that can be selected and is enabled.
            bool counts = false;
            for (int column = range.left(); column <= range.right() && !counts; ++column) {
                const Qt::ItemFlags flags = model->flags(model->index(row, column, parent));
                counts = flags.testFlag(Qt::ItemIsSelectable) && flags.testFlag(Qt::ItemIsEnabled);
            }
            if (!counts)
                continue;
            const QModelIndex first = model->index(row, 0, parent);
            if (!seen.contains(first)) {
                seen.insert(first);
                rows.append(first);
            }
        }
    }
    return rows;
}

QList<int> HighlightedRows::RowsOf(const QAbstractItemView *view) {
    QList<int> rows;
    for (const QModelIndex &index : Of(view))
        rows.append(index.row());
    return rows;
}

QModelIndex HighlightedRows::SingleOf(const QAbstractItemView *view) {
    const QModelIndexList rows = Of(view);
    return rows.size() == 1 ? rows.first() : QModelIndex();
}

int HighlightedRows::SingleRowOf(const QAbstractItemView *view) {
    const QModelIndex row = SingleOf(view);
    return row.isValid() ? row.row() : -1;
}

bool HighlightedRows::Enables(TNeeds needs, const QAbstractItemView *view) {
    return Enables(needs, int(Of(view).size()));
}

void HighlightedRows::Watch(QAbstractItemView *view, QObject *context, std::function<void()> changed) {
    if (!view || !context || !changed)
        return;
    auto call = [changed = std::move(changed)] { changed(); };
    if (QItemSelectionModel *selection = view->selectionModel())
        QObject::connect(selection, &QItemSelectionModel::selectionChanged, context, call);
    if (QAbstractItemModel *model = view->model()) {
        QObject::connect(model, &QAbstractItemModel::modelReset, context, call);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, context, call);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, context, call);
    }
}

// ---- TListPage --------------------------------------------------------------

TListPage::TListPage(QWidget *parent, const char *gridName, TFilterBox filterBox) : QWidget(parent) {
    setObjectName(QString::fromLatin1(gridName) + QStringLiteral("Page"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    if (filterBox == WithFilterBox) {
        edtTools = Named(new TButtonEdit(this), "edtTools");
        edtTools->SetClearOnEscape(true);
        const QStyle *look = style();
        actSearch = Named(edtTools->AddButton(QIcon::fromTheme(
                              QStringLiteral("edit-find"), look->standardIcon(QStyle::SP_FileDialogContentsView))),
                          "actSearch");
        actClear = Named(edtTools->AddButton(look->standardIcon(QStyle::SP_LineEditClearButton)), "actClear");
        actClear->setVisible(false);
        actColumns = Named(edtTools->AddButton(look->standardIcon(QStyle::SP_FileDialogDetailedView)), "actColumns");
        layout->addWidget(edtTools);

        connect(edtTools, &QLineEdit::textChanged, this, [this](const QString &text) { FilterTextChanged(text); });
        connect(actClear, &QAction::triggered, this, [this] { ClearFilter(); });
        connect(actColumns, &QAction::triggered, this, [this] { ChooseColumns(); });
        edtTools->installEventFilter(this);
    }

    m_grid = ReadOnlyGrid(Named(new QTableView(this), gridName));
    m_grid->setWordWrap(false);
    layout->addWidget(m_grid, 1);
    connect(m_grid, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { emit RowActivated(index.row()); });
}

TListPage::~TListPage() = default;

void TListPage::SetModel(TListModelBase *model, const TDialogEnvironment &env, const QString &layoutFile) {
    if (!model || model == m_model)
        return;
    model->setParent(this);
    model->SetLineColors(env.TableLineColors);
    m_grid->setModel(model);
    delete m_model;
    m_model = model;
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (!m_quiet)
                    emit CurrentRowChanged(current.isValid() ? current.row() : -1);
            });
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { KeepHeldRow(); });
    HighlightedRows::Watch(m_grid, this, [this] { emit HighlightChanged(); });
    // Rows shown anew leave no row current, and the selection model says
    // nothing of it.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_hadCurrentRow = m_grid->currentIndex().isValid();
        EndHold();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_hadCurrentRow && !m_grid->currentIndex().isValid())
            emit CurrentRowChanged(-1);
    });

    const QList<int> textIds = model->ColumnTextIds();
    const QList<int> widths = model->ColumnWidths();
    SetColumnTextIds(m_grid, textIds);
    for (int column = 0; column < textIds.size(); ++column)
        m_grid->setColumnWidth(column, widths.value(column));
    if (env.FormSetup)
        env.FormSetup->ApplyTextByKind(m_grid);

    m_layout.reset();
    if (!layoutFile.isEmpty() && !env.ProgramFolder.isEmpty()) {
        TGUI_BaseFormDlg *form = FormOf(this);
        m_layout = std::make_unique<TGridLayoutKeeper>(form ? static_cast<QWidget *>(form) : this, env.Services);
        m_layout->Add(m_grid, GridLayoutFileName(env.ProgramFolder, layoutFile));
    }
    // System columns stay hidden, whatever a layout file says.
    for (int column = 0; column < textIds.size(); ++column) {
        if (textIds[column] <= 0)
            m_grid->setColumnHidden(column, true);
    }
}

QString TListPage::FilterText() const {
    return m_model ? m_model->FilterText() : QString();
}

void TListPage::ClearFilter() {
    if (edtTools)
        edtTools->clear();
}

void TListPage::FilterTextChanged(const QString &text) {
    actSearch->setVisible(text.isEmpty());
    actClear->setVisible(!text.isEmpty());
    if (m_model)
        m_model->SetFilterText(text);
    SelectSingleRow();
    emit FilterChanged(text);
}

void TListPage::SelectSingleRow() {
    if (m_model && m_model->rowCount() == 1)
        SelectRow(0);
    else
        TFlow_Template::ClearGridSelection(m_grid);
}

void TListPage::SelectRow(int row) {
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex index = m_model->index(row, FirstVisibleColumn());
    m_grid->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_grid->scrollTo(index);
}

void TListPage::HoldRow(int row) {
    QItemSelectionModel *selection = m_grid->selectionModel();
    if (!m_model || !selection)
        return;
    const bool shown = row >= 0 && row < m_model->rowCount();
    {
        const QScopedValueRollback quiet(m_quiet, true);
        if (shown)
            SelectRow(row);
        else
            TFlow_Template::ClearGridSelection(m_grid);
    }
    m_holding = true;
    m_holdNone = !shown;
    m_heldRow = shown ? QPersistentModelIndex(m_model->index(row, 0)) : QPersistentModelIndex();
    if (m_holdQueued)
        return;
    m_holdQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_holdQueued = false;
            KeepHeldRow();
            EndHold();
        },
        Qt::QueuedConnection);
}

void TListPage::EndHold() {
    m_holding = false;
    m_heldRow = QPersistentModelIndex();
}

void TListPage::KeepHeldRow() {
    if (!m_holding || m_quiet)
        return;
    QItemSelectionModel *selection = m_grid->selectionModel();
    const QModelIndex current = m_grid->currentIndex();
    const bool stillHeld = m_holdNone ? !current.isValid()
                                      : m_heldRow.isValid() && current.isValid() && current.row() == m_heldRow.row();
    if (!stillHeld) {
        // The user (or the dialog) has moved on.
        EndHold();
        return;
    }
    const QModelIndexList selected = selection->selectedIndexes();
    const bool kept = m_holdNone ? selected.isEmpty()
                                 : selection->isRowSelected(m_heldRow.row(), {}) &&
                                       std::all_of(selected.begin(), selected.end(), [this](const QModelIndex &index) {
                                           return index.row() == m_heldRow.row();
                                       });
    if (kept)
        return;
    const QScopedValueRollback quiet(m_quiet, true);
    if (m_holdNone)
        selection->clearSelection();
    else
        selection->select(QModelIndex(m_heldRow), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TListPage::FocusGrid() {
    if (m_model && m_model->rowCount() > 0)
        m_grid->setCurrentIndex(m_model->index(0, FirstVisibleColumn()));
    m_grid->setFocus();
}

int TListPage::CurrentRow() const {
    const QModelIndex current = m_grid->currentIndex();
    return current.isValid() ? current.row() : -1;
}

QList<int> TListPage::HighlightedRows() const {
    return HighlightedRows::RowsOf(m_grid);
}

int TListPage::HighlightedRow() const {
    return HighlightedRows::SingleRowOf(m_grid);
}

bool TListPage::ChooseColumns() {
    return TFlow_Handle::ShowGridFieldChooser(FormOf(this), m_grid);
}

int TListPage::FirstVisibleColumn() const {
    const QHeaderView *header = m_grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            return logical;
    }
    return 0;
}

bool TListPage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == edtTools && event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down)
        FocusGrid();
    return QWidget::eventFilter(watched, event);
}
