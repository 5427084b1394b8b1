#include "core/GridFieldDlg.h"

#include "common/TextSource.h"
#include "core/GridLayout.h"
#include "core/ScreenPlacement.h"

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The item data role that keeps the logical column an item stands for.
constexpr int LogicalColumnRole = Qt::UserRole + 1;

// A form of the base enables the main window when it is created and when it
// is destroyed, and a stay-on-top one disables it in between. The chooser
// waits modally, which keeps every other window from input anyway; it must
// leave the main window as it found it, also when it is opened from a dialog
// that holds the main window disabled.
TDialogEnvironment WithoutMainWindow(TDialogEnvironment env) {
    env.MainWindow = nullptr;
    return env;
}

} // namespace

TGUI_GridFieldDlg::TGUI_GridFieldDlg(const TDialogEnvironment &env, QWidget *owner)
    : TGUI_BaseFormDlg(WithoutMainWindow(env), owner), m_mainWindow(env.MainWindow) {
    setObjectName(QStringLiteral("TGUI_GridFieldDlg"));

    clbFields = new QListWidget(this);
    clbFields->setObjectName(QStringLiteral("clbFields"));
    // Items run down the first display column, then down the next.
    clbFields->setFlow(QListView::TopToBottom);
    clbFields->setWrapping(true);
    clbFields->setUniformItemSizes(true);
    clbFields->setSpacing(0);
    clbFields->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clbFields->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    SetTextId(btnOk, TextId(0x65));
    btnOk->setDefault(true);
    btnOk->setEnabled(false);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    SetTextId(btnCancel, TextId(0x66));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(clbFields);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(clbFields, &QListWidget::itemChanged, btnOk, [this] { btnOk->setEnabled(true); });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        m_accepted = true;
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        m_accepted = false;
        reject();
    });

    SetFormStyle(fsNormal);
    SetBorder(bsSingle);
    SetCaptionKey(TextId(0x2968), 0);
    FormCreate();
}

bool TGUI_GridFieldDlg::Execute(QAbstractItemView *view) {
    return ExecuteEx(view, false);
}

bool TGUI_GridFieldDlg::ExecuteEx(QAbstractItemView *view, bool stayOnTop) {
    m_accepted = false;
    if (!view)
        return false;
    SetFormStyle(stayOnTop ? fsStayOnTop : fsNormal);
    setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop);
    Fill(view);
    LayOut();

    QWidget *owner = Owner();
    if (auto *ownerForm = qobject_cast<TGUI_BaseFormDlg *>(owner))
        owner = ownerForm->FormWindow();
    CenterOver(owner ? owner : m_mainWindow.data());

    // The owner is disabled until the chooser is answered, and gets back
    // the state it had, however the wait ends.
    QPointer<QWidget> disabled;
    if (owner && owner->isEnabled()) {
        owner->setEnabled(false);
        disabled = owner;
    }
    const auto enableOwner = qScopeGuard([&disabled] {
        if (disabled)
            disabled->setEnabled(true);
    });

    // The grid's form may be freed while the chooser waits.
    const QPointer<QAbstractItemView> grid(view);
    exec();
    if (m_accepted && grid)
        Apply(grid);
    return m_accepted;
}

void TGUI_GridFieldDlg::Fill(QAbstractItemView *view) {
    const QSignalBlocker quiet(clbFields);
    clbFields->clear();
    btnOk->setEnabled(false);
    const QHeaderView *header = GridHeader(view);
    const QAbstractItemModel *model = view->model();
    if (!header || !model)
        return;
    // In the order the user sees the columns, hidden ones where they would
    // stand.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (ColumnTextId(view, logical) <= 0)
            continue;
        auto *item = new QListWidgetItem(model->headerData(logical, Qt::Horizontal).toString(), clbFields);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(header->isSectionHidden(logical) ? Qt::Unchecked : Qt::Checked);
        item->setData(LogicalColumnRole, logical);
    }
}

void TGUI_GridFieldDlg::Apply(QAbstractItemView *view) const {
    QHeaderView *header = GridHeader(view);
    if (!header)
        return;
    for (int row = 0; row < clbFields->count(); ++row) {
        const QListWidgetItem *item = clbFields->item(row);
        const int logical = item->data(LogicalColumnRole).toInt();
        // The grid may have been given other columns while the chooser was
        // open (the race windows refill theirs on a timer): a column that
        // is no longer there, or is a system column now, stays untouched.
        if (logical >= header->count() || ColumnTextId(view, logical) <= 0)
            continue;
        header->setSectionHidden(logical, item->checkState() != Qt::Checked);
    }
}

// One display column for every ten items begun; the items are spread evenly
// over them, top to bottom and then on to the next column.
void TGUI_GridFieldDlg::LayOut() {
    const int count = clbFields->count();
    m_displayColumns = count / 10 + 1;
    const int rows = std::max(1, (count + m_displayColumns - 1) / m_displayColumns);

    QSize cell(160, clbFields->fontMetrics().height() + 4);
    for (int row = 0; row < count; ++row)
        cell = cell.expandedTo(clbFields->sizeHintForIndex(clbFields->model()->index(row, 0)));
    cell.rwidth() += 8;
    clbFields->setGridSize(cell);
    // Half a row to spare: the list starts a new display column before an
    // item that would end exactly at its bottom edge.
    const int frame = 2 * clbFields->frameWidth();
    clbFields->setFixedSize(m_displayColumns * cell.width() + frame, rows * cell.height() + cell.height() / 2 + frame);
}

void TGUI_GridFieldDlg::CenterOver(const QWidget *window) {
    if (!window)
        return;
    adjustSize();
    const QPoint centre = window->isWindow() ? window->frameGeometry().center()
                                             : window->mapToGlobal(window->rect().center());
    move(centre.x() - width() / 2, centre.y() - height() / 2);
    MoveOntoScreen(this);
}
