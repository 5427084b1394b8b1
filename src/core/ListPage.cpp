#include "core/ListPage.h"

#include "core/CurrentRowRule.h"
#include "core/GridLayout.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSet>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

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

// ---- The current-row rule ------------------------------------------------------

namespace {

constexpr const char *GuardName = "qor_currentRowRule";

// The view's state (editing, dragging), which Qt keeps protected: a pointer
// to the member, taken in a derived class, may be used on any view.
class TViewState : public QAbstractItemView {
public:
    enum TBusy { Free, Editing, Dragging };
    static TBusy Of(const QAbstractItemView *view) {
        switch ((view->*(&TViewState::state))()) {
        case EditingState:
            return Editing;
        case DraggingState:
        case DragSelectingState:
            return Dragging;
        default:
            return Free;
        }
    }
};

// Whether the view is part of another control (the list of a combo box,
// which lies in a pop-up window of the combo box, the calendar of a date
// editor, an editor inside a view): those keep Qt's behaviour.
bool IsViewPartOfControl(const QAbstractItemView *view) {
    for (const QWidget *widget = view->parentWidget(); widget; widget = widget->parentWidget()) {
        if (qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget) ||
            qobject_cast<const QCalendarWidget *>(widget) || qobject_cast<const QAbstractItemView *>(widget))
            return true;
    }
    return false;
}

// Whether the view lies on a window of the program: a form, or the main
// window. Qt's own dialogs and pop-ups keep Qt's behaviour.
bool OnProgramWindow(const QAbstractItemView *view) {
    for (const QWidget *widget = view->parentWidget(); widget; widget = widget->parentWidget()) {
        if (qobject_cast<const TGUI_BaseFormDlg *>(widget))
            return true;
        if (widget->isWindow() && !qobject_cast<const QDockWidget *>(widget))
            return qobject_cast<const QMainWindow *>(widget) != nullptr;
    }
    return false;
}

// The input that begins something new: a press of a mouse button or of a
// key (a release and the second press of a double click end what their
// press began), a context menu, the wheel, a drop.
bool IsInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::Wheel:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

class TCurrentRowGuard;

// The guards whose check waits.
std::vector<QPointer<TCurrentRowGuard>> &WaitingGuards() {
    static std::vector<QPointer<TCurrentRowGuard>> waiting;
    return waiting;
}

// Keeps one view to the rule. A child of the view: it goes with it.
class TCurrentRowGuard : public QObject {
public:
    explicit TCurrentRowGuard(QAbstractItemView *view) : QObject(view), m_view(view) {
        setObjectName(QString::fromLatin1(GuardName));
        view->installEventFilter(this);
        if (QWidget *viewport = view->viewport())
            viewport->installEventFilter(this);
        Attach();
        Schedule();
    }

    // Follows the view's model and selection model: Qt makes a new
    // selection model for every model the view is given.
    void Attach() {
        QItemSelectionModel *selection = m_view->selectionModel();
        QAbstractItemModel *model = m_view->model();
        if (selection == m_selection && model == m_model && m_attached)
            return;
        for (const QMetaObject::Connection &connection : m_connections)
            disconnect(connection);
        m_connections.clear();
        m_selection = selection;
        m_model = model;
        m_attached = true;
        if (selection) {
            m_connections << connect(selection, &QItemSelectionModel::currentChanged, this, [this] { Schedule(); });
            m_connections << connect(selection, &QItemSelectionModel::selectionChanged, this,
                                     [this] { Schedule(); });
        }
        if (model) {
            m_connections << connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                                     [this] { ClearBeforeReset(); });
            m_connections << connect(model, &QAbstractItemModel::modelReset, this, [this] { Schedule(); });
            m_connections << connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { Schedule(); });
            m_connections << connect(model, &QAbstractItemModel::rowsMoved, this, [this] { Schedule(); });
            m_connections << connect(model, &QAbstractItemModel::layoutChanged, this, [this] { Schedule(); });
        }
    }

    // Applies the rule on the next turn of the event loop, or before the
    // next input, whichever comes first.
    void Schedule() {
        if (!m_waiting) {
            m_waiting = true;
            WaitingGuards().emplace_back(this);
        }
        if (m_queued)
            return;
        m_queued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_queued = false;
                Apply();
            },
            Qt::QueuedConnection);
    }

    void Apply() {
        if (m_waiting) {
            m_waiting = false;
            auto &waiting = WaitingGuards();
            waiting.erase(std::remove(waiting.begin(), waiting.end(), QPointer<TCurrentRowGuard>(this)),
                          waiting.end());
        }
        if (m_applying)
            return;
        Attach();
        QItemSelectionModel *selection = m_view->selectionModel();
        if (!selection || m_view->selectionMode() == QAbstractItemView::NoSelection)
            return;
        const QModelIndex current = selection->currentIndex();
        if (!current.isValid() || selection->rowIntersectsSelection(current.row(), current.parent()))
            return;
        switch (TViewState::Of(m_view)) {
        case TViewState::Editing:
            // The current cell is the editor's: the rule waits for the
            // next change.
            return;
        case TViewState::Dragging:
            // The mouse is still down: look again soon.
            QTimer::singleShot(50, this, [this] { Schedule(); });
            return;
        case TViewState::Free:
            break;
        }
        ClearCurrent(selection);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::ChildAdded && watched == m_view) {
            // Perhaps the selection model of a new model, which the view
            // takes only after it was made.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (Stale()) {
                        Attach();
                        Schedule();
                    }
                },
                Qt::QueuedConnection);
        } else if (FollowsModels(event->type()) && Stale()) {
            Attach();
            Schedule();
        }
        if (event->type() == QEvent::FocusIn && watched == m_view)
            KeepFocusOffUnhighlightedRows();
        return false;
    }

private:
    // The events on which the guard looks whether the view has another
    // model: those before the user acts on it, and its painting.
    static bool FollowsModels(QEvent::Type type) {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::ContextMenu:
        case QEvent::FocusIn:
        case QEvent::Show:
        case QEvent::Paint:
            return true;
        default:
            return false;
        }
    }

    bool Stale() const { return m_view->selectionModel() != m_selection || m_view->model() != m_model; }

    // A refill leaves no row current; Qt would clear it without a signal.
    void ClearBeforeReset() {
        QItemSelectionModel *selection = m_view->selectionModel();
        if (m_applying || !selection || selection != m_selection ||
            m_view->selectionMode() == QAbstractItemView::NoSelection || !selection->currentIndex().isValid())
            return;
        ClearCurrent(selection);
    }

    // A view that gets the focus without a current row makes its first row
    // current, highlighted or not, and its handlers would hear of that row.
    // The keyboard starts from the first highlighted row instead; with none,
    // no row becomes current (the view is told a current row was set: none).
    void KeepFocusOffUnhighlightedRows() {
        QItemSelectionModel *selection = m_view->selectionModel();
        // Also while the rule clears the current row: a handler that hears
        // "nothing" may move the focus to the view (disabling the control
        // that had it), and Qt would put the top row current at once.
        if (!selection || selection->currentIndex().isValid() ||
            m_view->selectionMode() == QAbstractItemView::NoSelection)
            return;
        const QModelIndexList highlighted = selection->selectedIndexes();
        if (!highlighted.isEmpty()) {
            selection->setCurrentIndex(highlighted.first(), QItemSelectionModel::NoUpdate);
            return;
        }
        // Without selection the view sets no selection with it; no signal
        // goes out, as the current index stays none.
        const QAbstractItemView::SelectionMode mode = m_view->selectionMode();
        m_view->setSelectionMode(QAbstractItemView::NoSelection);
        m_view->setCurrentIndex(QModelIndex());
        m_view->setSelectionMode(mode);
    }

    // Clears the current index, with its signals; a handler may free the
    // view, and the guard with it.
    void ClearCurrent(QItemSelectionModel *selection) {
        const QPointer<TCurrentRowGuard> alive(this);
        m_applying = true;
        selection->clearCurrentIndex();
        if (alive)
            m_applying = false;
    }

    QAbstractItemView *m_view;
    QPointer<QItemSelectionModel> m_selection;
    QPointer<QAbstractItemModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    bool m_attached = false;
    bool m_waiting = false;
    bool m_queued = false;
    bool m_applying = false;
};

TCurrentRowGuard *GuardOf(const QAbstractItemView *view) {
    if (!view)
        return nullptr;
    return dynamic_cast<TCurrentRowGuard *>(
        view->findChild<QObject *>(QString::fromLatin1(GuardName), Qt::FindDirectChildrenOnly));
}

// The application-wide watch: the rule on every view of the program when it
// is polished, and the rule applied before any input is delivered.
class TCurrentRowWatch : public QObject {
public:
    explicit TCurrentRowWatch(QObject *application) : QObject(application) {
        application->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Polish) {
            if (auto *view = qobject_cast<QAbstractItemView *>(watched); view && OnProgramWindow(view))
                CurrentRowRule::Install(view);
        } else if (IsInput(type) && !WaitingGuards().empty()) {
            CurrentRowRule::Settle();
        }
        return false;
    }
};

} // namespace

void CurrentRowRule::Install(QAbstractItemView *view) {
    if (!view || IsViewPartOfControl(view))
        return;
    if (TCurrentRowGuard *guard = GuardOf(view)) {
        guard->Attach();
        guard->Schedule();
        return;
    }
    new TCurrentRowGuard(view);
}

bool CurrentRowRule::IsInstalled(const QAbstractItemView *view) {
    return GuardOf(view) != nullptr;
}

void CurrentRowRule::InstallEverywhere() {
    static QPointer<TCurrentRowWatch> watch;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || watch)
        return;
    watch = new TCurrentRowWatch(application);
}

void CurrentRowRule::Settle() {
    // A guard may schedule again while it applies: those wait for the next
    // turn.
    std::vector<QPointer<TCurrentRowGuard>> waiting;
    waiting.swap(WaitingGuards());
    for (const QPointer<TCurrentRowGuard> &guard : waiting) {
        if (guard)
            guard->Apply();
    }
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
    CurrentRowRule::Install(m_grid);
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
    // Rows shown anew end a hold; the current-row rule clears the current
    // row before they go, so that CurrentRowChanged says -1.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { EndHold(); });
    CurrentRowRule::Install(m_grid);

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
