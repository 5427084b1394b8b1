// The field-matching page of the import dialog.
//
// Both grids are views over small models of the grid's column list and
// match list. A drag carries the dragged rows as indexes (columns of the
// column list, entries of the match list) in a format of its own, so each
// grid accepts only what the other one gives; every index is checked
// against the grid again when it is dropped.

#include "gui/exchange/FieldMatchPage.h"

#include "common/TextSource.h"
#include "core/GridModel.h"
#include "core/ListPage.h"
#include "exchange/FieldCaptions.h"
#include "exchange/FieldMatching.h"
#include "exchange/GridData.h"

#include <QDataStream>
#include <QDragMoveEvent>
#include <QGroupBox>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIODevice>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// What a drag of the source grid carries: indexes into the column list.
const QString kColumnMime = QStringLiteral("application/x-qor-import-columns");
// What a drag of the destination grid carries: indexes into the match list.
const QString kDestinationMime = QStringLiteral("application/x-qor-import-destinations");

constexpr int kTextSourceColumns = TextId(0x59A);
constexpr int kTextColumnPos = TextId(0x59B);
constexpr int kTextDestinationFields = TextId(0x59D);
constexpr int kTextDestinationField = TextId(0x59E);
constexpr int kTextFieldType = TextId(0x59F);
constexpr int kTextSourceField = TextId(0x5A0);
constexpr int kTextAddMatch = TextId(0x5BB);
constexpr int kTextRemoveMatch = TextId(0x5BC);
constexpr int kTextAutoMatch = TextId(0x5BD);
constexpr int kTextColumnName = TextId(0x300B);

// The data of a drag that carries the indexes in that format; none when
// there is no index to carry.
QMimeData *IndexesMime(const QString &format, const QList<int> &indexes)
{
    if (indexes.isEmpty())
        return nullptr;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << indexes;
    auto *data = new QMimeData;
    data->setData(format, bytes);
    return data;
}

// The indexes a drag carries in that format; empty for anything else.
QList<int> DecodeIndexes(const QMimeData *data, const QString &format)
{
    QList<int> indexes;
    if (!data || !data->hasFormat(format))
        return indexes;
    QByteArray bytes = data->data(format);
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    stream >> indexes;
    if (stream.status() != QDataStream::Ok)
        indexes.clear();
    return indexes;
}

// The rows of the model indexes, each once, in ascending order.
QList<int> RowsOf(const QModelIndexList &indexes)
{
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A grid column: its design name, its header's text id.
struct TColumnSpec {
    const char *Name;
    int TextId;
    int Width;
};

// Names the grid's columns and gives them their header texts: the design
// names in the view's "columnNames" (by logical column), the text ids for
// the form setup, and the texts of the ids at once.
void SetUpColumns(QTableView *view, TGridTableModel *model, const ITextSource &texts,
                  const std::vector<TColumnSpec> &columns)
{
    QStringList names;
    QList<int> ids;
    for (const TColumnSpec &column : columns) {
        names << QString::fromLatin1(column.Name);
        ids << column.TextId;
    }
    view->setProperty("columnNames", names);
    SetColumnTextIds(view, ids);
    for (int i = 0; i < int(columns.size()); ++i) {
        model->setHeaderData(i, Qt::Horizontal, texts.GetText(columns[size_t(i)].TextId));
        view->setColumnWidth(i, columns[size_t(i)].Width);
    }
}

// The columns without the assigned mark, in column order, with their
// position among them.
class TSourceColumnsModel : public TGridTableModel {
public:
    // Called with the dropped match-list indexes; true when the drop took.
    std::function<bool(const QList<int> &destinations)> OnDrop;

    TSourceColumnsModel(QObject *parent) : TGridTableModel(2, parent) {}

    void Fill(TGridData *grid)
    {
        beginResetModel();
        m_grid = grid;
        m_columns.clear();
        if (grid) {
            const TFieldNames &columns = grid->Columns();
            for (int i = 0; i < columns.Count(); ++i) {
                if (!columns.Get(i)->Assigned)
                    m_columns.push_back(i);
            }
        }
        endResetModel();
    }
    // The column of a shown row; none for a row that is not there.
    TFieldItem *ColumnAt(int row) const
    {
        if (!m_grid || row < 0 || row >= int(m_columns.size()))
            return nullptr;
        return m_grid->Columns().Get(m_columns[size_t(row)]);
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_columns.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const TFieldItem *column = index.isValid() ? ColumnAt(index.row()) : nullptr;
        if (!column)
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return index.column() == 0 ? QString::number(index.row() + 1) : column->Name;
        case Qt::UserRole:
            return index.column() == 0 ? QVariant(index.row() + 1) : QVariant(column->Name);
        case Qt::TextAlignmentRole:
            return index.column() == 0 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
        case Qt::BackgroundRole:
            return LineColor(index.row());
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    }

    QStringList mimeTypes() const override { return {kDestinationMime}; }
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        QList<int> columns;
        for (int row : RowsOf(indexes))
            columns << m_columns[size_t(row)];
        return IndexesMime(kColumnMime, columns);
    }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    // Only rows of the destination grid are taken, anywhere on the grid.
    bool canDropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &) const override
    {
        return m_grid && data && data->hasFormat(kDestinationMime);
    }
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override
    {
        if (!canDropMimeData(data, action, row, column, parent) || !OnDrop)
            return false;
        return OnDrop(DecodeIndexes(data, kDestinationMime));
    }

private:
    TGridData *m_grid = nullptr;
    std::vector<int> m_columns;
};

// Every entry of the match list: its caption, an empty type and its source.
class TDestinationModel : public TGridTableModel {
public:
    // Called with the destination row dropped on and the dropped column
    // indexes; true when the drop took.
    std::function<bool(int destination, const QList<int> &columns)> OnDrop;

    TDestinationModel(QObject *parent) : TGridTableModel(3, parent) {}

    void Fill(TGridData *grid)
    {
        beginResetModel();
        m_grid = grid;
        endResetModel();
    }
    TMatchItem *ItemAt(int row) const { return m_grid ? m_grid->Matches().GetItem(row) : nullptr; }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() || !m_grid ? 0 : m_grid->Matches().GetCount();
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const TMatchItem *item = index.isValid() ? ItemAt(index.row()) : nullptr;
        if (!item)
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::UserRole:
            switch (index.column()) {
            case 0: return item->Caption;
            case 1: return QString();
            default: return item->Source;
            }
        case Qt::BackgroundRole:
            return LineColor(index.row());
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        const TMatchItem *item = index.isValid() ? ItemAt(index.row()) : nullptr;
        if (!item)
            return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
        if (item->Source.isEmpty())
            flags |= Qt::ItemIsDropEnabled;
        return flags;
    }

    QStringList mimeTypes() const override { return {kColumnMime}; }
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        return IndexesMime(kDestinationMime, RowsOf(indexes));
    }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    // Only rows of the source grid, and only on a destination without a
    // source.
    bool canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int, const QModelIndex &parent) const override
    {
        if (!data || !data->hasFormat(kColumnMime))
            return false;
        const TMatchItem *item = ItemAt(TargetRow(row, parent));
        return item && item->Source.isEmpty();
    }
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override
    {
        if (!canDropMimeData(data, action, row, column, parent) || !OnDrop)
            return false;
        return OnDrop(TargetRow(row, parent), DecodeIndexes(data, kColumnMime));
    }

private:
    // The row of a drop on an item; -1 for a drop between rows, which the
    // view makes of a drop on a row that takes none (the row below it would
    // get the column).
    static int TargetRow(int, const QModelIndex &parent) { return parent.isValid() ? parent.row() : -1; }

    TGridData *m_grid = nullptr;
};

// A grid of the page. Drags are taken on its viewport only: a drag the
// viewport refused is passed on to the parents, and the grid's frame would
// take it by its format alone and read the position as if there were no
// header, a row off. The destination grid moves its
// current row to the row a drag from elsewhere passes over, so that the
// drop goes to the row the user sees marked.
class TMatchGrid : public QTableView {
public:
    TMatchGrid(bool followDrags, QWidget *parent) : QTableView(parent), m_followDrags(followDrags) {}

    // Widens every column to its header text and to the texts of its rows
    // (a text counts up to kMaxTextWidth: a file may name a column at any
    // length), and keeps the grid at least as wide as its shown columns side
    // by side, so that no header or text is cut off or scrolled away (the
    // window cannot be made narrower than that).
    void FitColumns()
    {
        QHeaderView *header = horizontalHeader();
        int width = 0;
        int last = -1;
        for (int visual = 0; visual < header->count(); ++visual) {
            const int column = header->logicalIndex(visual);
            if (header->isSectionHidden(column))
                continue;
            last = column;
        }
        for (int visual = 0; visual < header->count(); ++visual) {
            const int column = header->logicalIndex(visual);
            if (header->isSectionHidden(column))
                continue;
            const int text = std::min(sizeHintForColumn(column), kMaxTextWidth);
            const int needed = std::max({m_designedWidths.value(column, 0), header->sectionSizeHint(column), text});
            // The last column stretches over the rest of the grid.
            if (column != last && columnWidth(column) < needed)
                setColumnWidth(column, needed);
            width += column == last ? needed : columnWidth(column);
        }
        width += 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
        if (verticalHeader()->isVisible())
            width += verticalHeader()->width();
        setMinimumWidth(width);
    }
    void SetDesignedWidth(int column, int width) { m_designedWidths[column] = width; }

protected:
    void changeEvent(QEvent *event) override
    {
        QTableView::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            FitColumns();
    }

    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            event->ignore();
            return false;
        default:
            return QTableView::event(event);
        }
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        QTableView::dragMoveEvent(event);
        if (!m_followDrags || event->source() == this)
            return;
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && index.row() != currentIndex().row())
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

private:
    static constexpr int kMaxTextWidth = 320;

    bool m_followDrags;
    QHash<int, int> m_designedWidths;
};

// Fits the grid's columns to their headers and rows now and whenever
// either changes (the form setup applies the language's texts, the page
// fills the rows anew from the file and after each pairing).
void FitGrid(TMatchGrid *grid)
{
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        grid->SetDesignedWidth(column, grid->columnWidth(column));
    grid->FitColumns();
    const QAbstractItemModel *model = grid->model();
    const auto fit = [grid] { grid->FitColumns(); };
    QObject::connect(model, &QAbstractItemModel::headerDataChanged, grid, fit);
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, fit);
}

// Both grids: read-only, several rows selectable, dragging from the start.
void SetUpGrid(QTableView *grid)
{
    ReadOnlyGrid(grid);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setDragEnabled(true);
    grid->setAcceptDrops(true);
    grid->viewport()->setAcceptDrops(true);
    grid->setDragDropMode(QAbstractItemView::DragDrop);
    grid->setDefaultDropAction(Qt::CopyAction);
    grid->setDropIndicatorShown(true);
    // A drop lands on the row under the pointer; over a row that takes none
    // the view makes it a drop between rows, which the destination refuses.
    grid->setDragDropOverwriteMode(true);
    grid->setWordWrap(false);
    grid->horizontalHeader()->setStretchLastSection(true);
}

// Makes the row current and selected (none for -1).
void SetCurrentRow(QTableView *grid, int row)
{
    QItemSelectionModel *selection = grid->selectionModel();
    if (row < 0 || row >= grid->model()->rowCount()) {
        selection->clear();
        return;
    }
    selection->setCurrentIndex(grid->model()->index(row, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int CurrentRow(const QTableView *grid)
{
    const QModelIndex index = grid->currentIndex();
    return index.isValid() ? index.row() : -1;
}

} // namespace

struct TFieldMatchPage::TPrivate {
    QGroupBox *Panel13 = nullptr;
    QGroupBox *Panel14 = nullptr;
    TMatchGrid *Source = nullptr;
    TMatchGrid *Destination = nullptr;
    TSourceColumnsModel *SourceModel = nullptr;
    TDestinationModel *DestinationModel = nullptr;
    QPushButton *Add = nullptr;
    QPushButton *Remove = nullptr;
    QPushButton *Auto = nullptr;
};

TFieldMatchPage::TFieldMatchPage(const ITextSource &texts, TTableLineColorsProvider colors, QWidget *parent)
    : QWidget(parent), d(std::make_unique<TPrivate>())
{
    setObjectName(QStringLiteral("FieldMatchPage"));

    d->Panel13 = Named(new QGroupBox(this), "Panel13", kTextSourceColumns);
    d->Panel13->setTitle(texts.GetText(kTextSourceColumns));
    d->Source = Named(new TMatchGrid(false, d->Panel13), "cxTableSource");
    SetUpGrid(d->Source);
    d->SourceModel = new TSourceColumnsModel(d->Source);
    d->SourceModel->SetLineColors(colors);
    d->Source->setModel(d->SourceModel);
    SetUpColumns(d->Source, d->SourceModel, texts,
                 {{"cxGridColumnPos", kTextColumnPos, 40}, {"cxGridColumnName", kTextColumnName, 100}});
    FitGrid(d->Source);
    (new QVBoxLayout(d->Panel13))->addWidget(d->Source);

    d->Panel14 = Named(new QGroupBox(this), "Panel14", kTextDestinationFields);
    d->Panel14->setTitle(texts.GetText(kTextDestinationFields));
    d->Destination = Named(new TMatchGrid(true, d->Panel14), "cxTableDestination");
    SetUpGrid(d->Destination);
    d->DestinationModel = new TDestinationModel(d->Destination);
    d->DestinationModel->SetLineColors(colors);
    d->Destination->setModel(d->DestinationModel);
    SetUpColumns(d->Destination, d->DestinationModel, texts,
                 {{"cxGridColumnDestField", kTextDestinationField, 130},
                  {"cxGridColumnFieldType", kTextFieldType, 60},
                  {"cxGridColumnSourceField", kTextSourceField, 100}});
    d->Destination->setColumnHidden(1, true);
    FitGrid(d->Destination);
    (new QVBoxLayout(d->Panel14))->addWidget(d->Destination);

    // Image buttons: their texts are their hints.
    const auto imageButton = [this, &texts](const char *name, int textId, QStyle::StandardPixmap image) {
        auto *button = Named(new QPushButton(this), name, textId);
        button->setIcon(style()->standardIcon(image));
        button->setToolTip(texts.GetText(textId));
        return button;
    };
    d->Add = imageButton("btnAddFieldMatch", kTextAddMatch, QStyle::SP_ArrowRight);
    d->Remove = imageButton("btnRemoveFieldMatch", kTextRemoveMatch, QStyle::SP_ArrowLeft);
    d->Auto = imageButton("btnAutoMatch", kTextAutoMatch, QStyle::SP_BrowserReload);

    auto *buttons = new QVBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(d->Add);
    buttons->addWidget(d->Remove);
    buttons->addSpacing(12);
    buttons->addWidget(d->Auto);
    buttons->addStretch(1);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->Panel13, 2);
    layout->addLayout(buttons);
    layout->addWidget(d->Panel14, 3);

    connect(d->Add, &QPushButton::clicked, this, &TFieldMatchPage::AddFieldMatch);
    connect(d->Remove, &QPushButton::clicked, this, &TFieldMatchPage::RemoveFieldMatch);
    connect(d->Auto, &QPushButton::clicked, this, &TFieldMatchPage::AutoMatch);
    const auto update = [this] {
        d->Add->setEnabled(CanAddFieldMatch());
        d->Remove->setEnabled(CanRemoveFieldMatch());
        d->Auto->setEnabled(m_grid != nullptr);
    };
    connect(d->Source->selectionModel(), &QItemSelectionModel::currentChanged, this, update);
    connect(d->Destination->selectionModel(), &QItemSelectionModel::currentChanged, this, update);
    connect(d->SourceModel, &QAbstractItemModel::modelReset, this, update);
    connect(d->DestinationModel, &QAbstractItemModel::modelReset, this, update);

    // A row of the destination grid dropped on the source grid gives its
    // column back.
    d->SourceModel->OnDrop = [this](const QList<int> &destinations) {
        if (!m_grid)
            return false;
        bool changed = false;
        for (int index : destinations) {
            if (TMatchItem *item = m_grid->Matches().GetItem(index))
                changed = FieldMatching::RemoveMatch(m_grid->Columns(), *item) || changed;
        }
        if (changed) {
            Refill();
            emit MatchesChanged();
        }
        return changed;
    };
    // A row of the source grid dropped on a destination without a source
    // becomes its source.
    d->DestinationModel->OnDrop = [this](int destination, const QList<int> &columns) {
        TMatchItem *item = m_grid ? m_grid->Matches().GetItem(destination) : nullptr;
        if (!item || !item->Source.isEmpty())
            return false;
        for (int index : columns) {
            TFieldItem *column = m_grid->Columns().Get(index);
            if (column && FieldMatching::AddMatch(*item, *column)) {
                Refill();
                SetCurrentRow(d->Destination, destination);
                emit MatchesChanged();
                return true;
            }
        }
        return false;
    };

    update();
}

TFieldMatchPage::~TFieldMatchPage() = default;

void TFieldMatchPage::SetGrid(TGridData *grid)
{
    m_grid = grid;
    d->SourceModel->Fill(grid);
    d->DestinationModel->Fill(grid);
}

void TFieldMatchPage::Refill()
{
    // The grids keep their current rows where the rows are still there: the
    // destination grid's rows never move, and the source grid's next column
    // takes the place of one that was matched.
    const int sourceRow = CurrentRow(d->Source);
    const int destinationRow = CurrentRow(d->Destination);
    d->SourceModel->Fill(m_grid);
    d->DestinationModel->Fill(m_grid);
    if (sourceRow >= 0)
        SetCurrentRow(d->Source, std::min(sourceRow, d->SourceModel->rowCount() - 1));
    if (destinationRow >= 0)
        SetCurrentRow(d->Destination, destinationRow);
}

void TFieldMatchPage::AddFieldMatch()
{
    if (!CanAddFieldMatch())
        return;
    TMatchItem *item = d->DestinationModel->ItemAt(CurrentRow(d->Destination));
    TFieldItem *column = d->SourceModel->ColumnAt(CurrentRow(d->Source));
    if (!FieldMatching::AddMatch(*item, *column))
        return;
    Refill();
    emit MatchesChanged();
}

void TFieldMatchPage::RemoveFieldMatch()
{
    if (!CanRemoveFieldMatch())
        return;
    TMatchItem *item = d->DestinationModel->ItemAt(CurrentRow(d->Destination));
    if (!FieldMatching::RemoveMatch(m_grid->Columns(), *item))
        return;
    Refill();
    emit MatchesChanged();
}

void TFieldMatchPage::AutoMatch()
{
    if (!m_grid)
        return;
    const int paired = FieldMatching::AutoMatch(m_grid->Columns(), m_grid->Matches());
    Refill();
    if (paired > 0)
        emit MatchesChanged();
}

bool TFieldMatchPage::CanAddFieldMatch() const
{
    const TMatchItem *item = d->DestinationModel->ItemAt(CurrentRow(d->Destination));
    const TFieldItem *column = d->SourceModel->ColumnAt(CurrentRow(d->Source));
    return m_grid && item && column && item->Source.isEmpty() && !column->Assigned;
}

bool TFieldMatchPage::CanRemoveFieldMatch() const
{
    const TMatchItem *item = d->DestinationModel->ItemAt(CurrentRow(d->Destination));
    return m_grid && item && !item->Source.isEmpty();
}

QTableView *TFieldMatchPage::SourceGrid() const { return d->Source; }
QTableView *TFieldMatchPage::DestinationGrid() const { return d->Destination; }
