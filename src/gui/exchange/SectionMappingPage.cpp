// The section-mapping page of the import dialog.

#include "gui/exchange/SectionMappingPage.h"

#include "common/TextSource.h"
#include "core/GridModel.h"
#include "core/ListPage.h"
#include "exchange/ImportItem.h"
#include "model/Parameter.h"
#include "model/Section.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QTableView>
#include <QVBoxLayout>

#include <vector>

namespace {

constexpr int kTextMappingList = TextId(0x5CD);
constexpr int kTextMappingSection = TextId(0x5CE);
constexpr int kTextKey = TextId(0x5D0);
constexpr int kTextSource = TextId(0x5D1);
constexpr int kTextMap = TextId(0x5D2);
constexpr int kTextDestination = TextId(0x5D3);

// The pictures of the choices: an archive section left as it is, a stored
// section.
constexpr int kImageUnmapped = 25;
constexpr int kImageSection = 107;

// The arrow between an archive section and its stored section.
const QString kArrow = QStringLiteral("\u2192");

// One row per item of the mapping list: its number from 1, the archive
// section, the arrow and the stored section, named as the settings say.
class TMappingModel : public TGridTableModel {
public:
    // The settings are held by reference and read at each repaint, so they have to outlive the
    // model.
    TMappingModel(const TCore_Parameter &settings, QObject *parent) : TGridTableModel(4, parent), m_settings(settings) {}

    // The list is borrowed. The reset makes attached views forget their current row and ask for
    // the row count again.
    void Fill(TImportItemList *list)
    {
        beginResetModel();
        m_list = list;
        endResetModel();
    }
    // Gives null without a list, so callers test the result before they use it.
    TImportItem *ItemAt(int row) const { return m_list ? m_list->GetItem(row) : nullptr; }
    // The items are changed directly, not through setData, so the view learns of a change by this
    // call alone. The range covers the whole row.
    void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); }

    // A flat table has no rows below a valid parent, as Qt expects of table models.
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() || !m_list ? 0 : m_list->Count();
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const TImportItem *item = index.isValid() ? ItemAt(index.row()) : nullptr;
        if (!item)
            return {};
        switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
            case 0: return QString::number(index.row() + 1);
            case 1: return item->GetSourceDisplayName(m_settings);
            case 2: return kArrow;
            default: return item->GetTargetDisplayName(m_settings);
            }
        case Qt::UserRole:
            // Column 0 gives its number as a number here: compared by value 10 comes after 9,
            // while the text "10" would come before "9".
            return index.column() == 0 ? QVariant(index.row() + 1) : data(index, Qt::DisplayRole);
        case Qt::TextAlignmentRole:
            if (index.column() == 0)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            if (index.column() == 2)
                return int(Qt::AlignCenter);
            return {};
        case Qt::BackgroundRole:
            return LineColor(index.row());
        default:
            return {};
        }
    }

private:
    const TCore_Parameter &m_settings;
    TImportItemList *m_list = nullptr;
};

} // namespace

// The page's state, used by the constructor's signal handlers as well. Settings, List and Sections
// are borrowed, and the widgets belong to their Qt parents, so nothing is deleted here.
struct TSectionMappingPage::TPrivate {
    const TCore_Parameter *Settings = nullptr;
    std::function<QIcon(int imageIndex)> Images;
    TImportItemList *List = nullptr;
    const TQOR_SectionList *Sections = nullptr;
    QGroupBox *Panel12 = nullptr;
    QGroupBox *Panel13 = nullptr;
    QTableView *Grid = nullptr;
    TMappingModel *Model = nullptr;
    QComboBox *Combo = nullptr;

    QIcon Image(int index) const { return Images ? Images(index) : QIcon(); }
    // Takes the current index, not the selection; -1 means that no row has the focus.
    int FocusedRow() const
    {
        const QModelIndex index = Grid->currentIndex();
        return index.isValid() ? index.row() : -1;
    }
    // The choices of the focused row's item; disabled without one.
    void FillSectionCombo();
    // The item of the focused row takes the choice of that combo index.
    void ChooseSection(int index);
};

TSectionMappingPage::TSectionMappingPage(const ITextSource &texts, TTableLineColorsProvider colors,
                                         const TCore_Parameter &settings, QWidget *parent)
    : QWidget(parent), d(std::make_unique<TPrivate>())
{
    setObjectName(QStringLiteral("SectionMappingPage"));
    // The address is kept, so the settings have to outlive the page.
    d->Settings = &settings;

    d->Panel13 = Named(new QGroupBox(this), "pnlHeader13", kTextMappingSection);
    d->Panel13->setTitle(texts.GetText(kTextMappingSection));
    d->Combo = Named(new QComboBox(d->Panel13), "cbSection");
    d->Combo->setEnabled(false);
    (new QVBoxLayout(d->Panel13))->addWidget(d->Combo);

    d->Panel12 = Named(new QGroupBox(this), "pnlHeader12", kTextMappingList);
    d->Panel12->setTitle(texts.GetText(kTextMappingList));
    d->Grid = ReadOnlyGrid(Named(new QTableView(d->Panel12), "cxTableMapping"));
    d->Grid->setWordWrap(false);
    // Owned by the grid and freed with it.
    d->Model = new TMappingModel(settings, d->Grid);
    d->Model->SetLineColors(std::move(colors));
    // Set before the widths and the selection connection below: without a model the header has no
    // sections to size, and setModel gives the grid a new selection model.
    d->Grid->setModel(d->Model);
    struct TColumn {
        const char *Name;
        int TextId;
        int Width;
    };
    const TColumn columns[] = {{"cxTableMappingKey", kTextKey, 40},
                               {"cxTableMappingSource", kTextSource, 200},
                               {"cxTableMappingMap", kTextMap, 30},
                               {"cxTableMappingDestination", kTextDestination, 200}};
    QStringList names;
    QList<int> ids;
    for (int i = 0; i < 4; ++i) {
        names << QString::fromLatin1(columns[i].Name);
        ids << columns[i].TextId;
        d->Model->setHeaderData(i, Qt::Horizontal, texts.GetText(columns[i].TextId));
        d->Grid->setColumnWidth(i, columns[i].Width);
    }
    d->Grid->setProperty("columnNames", names);
    SetColumnTextIds(d->Grid, ids);
    // The rows stand in the order of their numbers.
    d->Grid->horizontalHeader()->setSortIndicatorShown(true);
    d->Grid->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    d->Grid->horizontalHeader()->setStretchLastSection(true);
    (new QVBoxLayout(d->Panel12))->addWidget(d->Grid);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->Panel13);
    // The stretch gives spare height to the grid; the panel with the combo keeps its own.
    layout->addWidget(d->Panel12, 1);

    connect(d->Grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { d->FillSectionCombo(); });
    // Qt sends activated for a choice of the user's, not for clear, addItem or setCurrentIndex, so
    // filling the combo never writes back into an item.
    connect(d->Combo, &QComboBox::activated, this, [this](int index) { d->ChooseSection(index); });
}

// Defined here because unique_ptr needs the complete TPrivate to delete it.
TSectionMappingPage::~TSectionMappingPage() = default;

void TSectionMappingPage::SetImages(std::function<QIcon(int imageIndex)> images)
{
    d->Images = std::move(images);
}

void TSectionMappingPage::SetList(TImportItemList *list, const TQOR_SectionList *sections)
{
    // Set before the selection is cleared, because a change of the current row runs
    // FillSectionCombo, which reads both pointers.
    d->List = list;
    d->Sections = sections;
    d->Model->Fill(list);
    d->Grid->selectionModel()->clear();
    // Called directly as well: with no current row before, clearing sends no signal and the combo
    // would keep its old choices.
    d->FillSectionCombo();
}

void TSectionMappingPage::FocusRow(int row)
{
    // A change of the focused row fills the combo; the same row again fills
    // it anew here.
    const int before = d->FocusedRow();
    QItemSelectionModel *selection = d->Grid->selectionModel();
    // A row outside the list, such as -1, takes the focus away.
    if (row < 0 || row >= d->Model->rowCount()) {
        selection->clear();
    } else {
        selection->setCurrentIndex(d->Model->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    if (d->FocusedRow() == before)
        d->FillSectionCombo();
}

TImportItem *TSectionMappingPage::FocusedItem() const { return d->Model->ItemAt(d->FocusedRow()); }

QTableView *TSectionMappingPage::MappingGrid() const { return d->Grid; }
QComboBox *TSectionMappingPage::SectionCombo() const { return d->Combo; }

void TSectionMappingPage::TPrivate::FillSectionCombo()
{
    // Emptied first, so that a row without an item leaves the combo empty as well as disabled.
    Combo->clear();
    const TImportItem *item = Model->ItemAt(FocusedRow());
    Combo->setEnabled(item != nullptr);
    if (!item)
        return;
    // An archive section that no stored section of its code took may stay
    // as it is (imported as a section of its own).
    if (!item->Matched)
        Combo->addItem(Image(kImageUnmapped), item->GetSourceDisplayName(*Settings), 0u);
    // The stored sections no other item has taken.
    if (Sections) {
        for (int i = 0; i < Sections->Count(); ++i) {
            const TQOR_Section *section = Sections->Get(i);
            const uint32_t key = section->GetKey();
            // Key 0 is kept for the unmapped choice. A key taken by another item is left out, but
            // the item's own target stays: with targets 7 here and 9 elsewhere, 7 and a free 12
            // are offered and 9 is not.
            if (key == 0 || (key != item->TargetKey && List->HasTarget(key)))
                continue;
            Combo->addItem(Image(kImageSection), section->GetDisplayName(*Settings), key);
        }
    }
    // An unmapped item has key 0 and finds the first entry. When no entry carries the key,
    // findData gives -1 and the combo shows no choice.
    Combo->setCurrentIndex(Combo->findData(item->TargetKey));
}

// Key 0, or a key that Sections does not find, leaves the item with an empty target. Matched is
// passed on unchanged, since it decides whether the next fill offers the unmapped choice.
void TSectionMappingPage::TPrivate::ChooseSection(int index)
{
    const int row = FocusedRow();
    TImportItem *item = Model->ItemAt(row);
    if (!item || index < 0)
        return;
    // The item data is the section's key, as FillSectionCombo stored it; the position in the combo
    // differs from the one in Sections because taken sections are left out.
    const uint32_t key = Combo->itemData(index).toUInt();
    const TQOR_Section *section = key != 0 && Sections ? Sections->FindByKey(key) : nullptr;
    if (section)
        item->SetTarget(key, section->GetName(), section->GetCode(), item->Matched);
    else
        item->SetTarget(0, QString(), QString(), item->Matched);
    Model->RowChanged(row);
}
