/*
 * Builds and runs two wizard pages: one picks the sections of the new event from the master data,
 * the other sets each picked section's track, participant limit and entry fees. Page 1's grid
 * offers sections that are not in the race manager's section manager; adding, removing or moving
 * changes that manager first and then rebuilds grid and tree from it. Page 5 lists the manager's
 * sections and writes edits straight into their section data. The pages share m_chosen, and
 * m_chosenNode beside it tells whether the choice was made in the tree. Controls are filled with
 * m_tracking off, so that filling is not taken for an edit.
 */
#include "gui/race/RaceWizardSections.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "core/EnterKey.h"
#include "core/FormSetup.h"
#include "core/ListPage.h"
#include "gui/FormControls.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/admin/Choosers.h"
#include "model/Event.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "platform/SystemMessages.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

const QString SectionLayoutFile = QStringLiteral("RaceWizardSection.ini");
const QString CategoryLayoutFile = QStringLiteral("RaceWizardCategory.ini");

// Both maximums have to stay below 65536, because LimitEdited and FeeEdited cast the spin box
// values to uint16_t.
constexpr int FeeMaximum = 1000;
constexpr int LimitMaximum = 1000;

// Texts when the page has no form to ask: each id's stand-in.
class TStandInTexts : public ITextSource {
public:
    // Gives a visible mark instead of an empty cell: id 2990 becomes "#2990".
    QString GetText(int id) const override { return QStringLiteral("#%1").arg(id); }
};

// Serves the participant limit as well as the fees. The range starts at 0, so the later cast to an
// unsigned 16 bit value never sees a negative number.
QSpinBox *FeeSpin(QWidget *parent, const char *name, int maximum)
{
    auto *spin = Named(new QSpinBox(parent), name);
    spin->setRange(0, maximum);
    return spin;
}

// The page's own widget inside the page the form hands over.
QWidget *PageContent(QWidget *page, const char *name)
{
    auto *content = new QWidget(page);
    content->setObjectName(QString::fromLatin1(name));
    QLayout *layout = page->layout();
    // A widget can have only one layout, and Qt refuses a second one, so a layout the form already
    // set is used again. Its margins are zeroed in either case.
    if (!layout)
        layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return content;
}

} // namespace

// ---- Building ---------------------------------------------------------------

TRaceWizardSectionsPage::TRaceWizardSectionsPage(TRaceWizardShared &shared, QWidget *sectionsPage,
                                                 QWidget *limitsPage)
    : m_shared(shared), m_sectionsPage(sectionsPage), m_limitsPage(limitsPage)
{
    // Either page may be null. Its controls are then never made, which is why the methods below
    // test the control pointers before they use them.
    if (sectionsPage)
        BuildSectionsPage(sectionsPage);
    if (limitsPage)
        BuildLimitsPage(limitsPage);
}

TRaceWizardSectionsPage::~TRaceWizardSectionsPage()
{
    // The grids' models belong to their pages, which may be gone already.
    m_sectionGrid = nullptr;
    m_categoryGrid = nullptr;
}

// Makes the tree of the event and the grid of sections on offer, and wires drag, double click and
// Enter to the same few methods. Nothing is filled here; that is left to FillSectionGrid and
// FillTree.
void TRaceWizardSectionsPage::BuildSectionsPage(QWidget *page)
{
    QWidget *content = PageContent(page, "pnlSections");

    auto *eventBox = Named(new QGroupBox(content), "gbCategoryTree", TextId(11602));
    m_tree = Named(new TSectionTree(eventBox), "tvCategoryTree");
    (new QVBoxLayout(eventBox))->addWidget(m_tree);

    auto *sectionsBox = Named(new QGroupBox(content), "gbSectionTable", TextId(11603));
    m_sectionList = new TListPage(sectionsBox, "cxSectionTable");
    m_sectionList->setObjectName(QStringLiteral("cxGridSection"));
    if (m_sectionList->edtTools)
        m_sectionList->edtTools->setObjectName(QStringLiteral("edtSection"));
    (new QVBoxLayout(sectionsBox))->addWidget(m_sectionList);

    QTableView *grid = m_sectionList->Grid();
    grid->setDragEnabled(true);
    grid->setAcceptDrops(true);
    grid->setDragDropMode(QAbstractItemView::DragDrop);
    // Copy, because a Qt item view removes the dragged rows from its model by itself after a move.
    // Here the drop handlers change the section manager, and the rows follow when the grid is
    // filled again.
    grid->setDefaultDropAction(Qt::CopyAction);
    // The row under the pointer plays no part: DropOnGrid only takes the section out of the event,
    // so a position mark would mislead.
    grid->setDropIndicatorShown(false);

    auto *row = new QHBoxLayout(content);
    row->addWidget(eventBox, 2);
    row->addWidget(sectionsBox, 3);

    TListColumns<TQOR_Section> columns = {
        {TextId(12300), 50, [](const TQOR_Section &s) { return QString::number(s.GetKey()); },
         [](const TQOR_Section &s) { return QVariant(s.GetKey()); }},
        {TextId(12299), 200, [](const TQOR_Section &s) { return s.GetName(); }},
        {TextId(2990), 110,
         [this](const TQOR_Section &s) {
             // Evaluated each time the cell is asked for, so the form's texts are used as soon as
             // there is a form.
             return m_shared.Form ? s.GetRuleKindText(*m_shared.Form) : s.GetRuleKindText(TStandInTexts());
         }},
        {TextId(12305), 80, [](const TQOR_Section &s) { return s.GetCode(); }},
        {TextId(2918), 60, [](const TQOR_Section &s) { return CheckMark(s.GetIsEFRASection()); },
         [](const TQOR_Section &s) { return QVariant(s.GetIsEFRASection()); }},
    };
    m_sectionGrid = new TSectionGridModel(std::move(columns));
    m_sectionList->SetModel(m_sectionGrid, m_shared.Env, SectionLayoutFile);
    // The same test as in FilterSections, so that the rows shown and the list in m_filtered agree
    // for the same filter text.
    m_sectionGrid->SetFilter([](const TQOR_Section &s, const QString &filter) { return s.MatchesFilter(filter); });

    // The drops run after the drag has ended: what they do may open a
    // chooser or post a message and fills the tree and the grid anew.
    m_sectionGrid->Accepts = [](const TSectionDrag &drag) { return drag.Source == TSectionDrag::FromTree; };
    // The drag is captured by value because the queued call runs after this handler has returned.
    // With the content widget as context, Qt drops a call still waiting when that widget is
    // destroyed.
    m_sectionGrid->Dropped = [this, content](const TSectionDrag &drag) {
        QMetaObject::invokeMethod(content, [this, drag] { DropOnGrid(drag); }, Qt::QueuedConnection);
    };
    // A node that may not be dragged gives a drag without keys, and both drop handlers return at
    // once on an empty key list. That covers the root node too, which has no section.
    m_tree->DragOf = [](QTreeWidgetItem *node) {
        TSectionDrag drag;
        drag.Source = TSectionDrag::FromTree;
        // Members of a combining section and derived sections stay where
        // they are.
        if (const TQOR_Section *section = SectionOfNode(node);
            section && section->GetSectionData().GetAuxiliary() == SectionKind::kOrdinary)
            drag.Keys.push_back(section->GetKey());
        return drag;
    };
    m_tree->HandleDropsLater(content,
                             [this](const TSectionDrag &drag, QTreeWidgetItem *node) { DropOnTree(drag, node); });

    QObject::connect(m_sectionList, &TListPage::CurrentRowChanged, content, [this](int row) { GridRowFocused(row); });
    // The row becomes the choice at once, but adding waits for the event loop, since AddSection
    // may open the track chooser and refills the very grid that is sending this signal.
    QObject::connect(m_sectionList, &TListPage::RowActivated, content, [this, content](int row) {
        GridRowFocused(row);
        QMetaObject::invokeMethod(content, [this] { AddFocusedSection(); }, Qt::QueuedConnection);
    });
    RunOnEnterKey(grid, [this] { AddFocusedSection(); });
    // Pressed rather than clicked, so that the section is already the choice when a drag starts
    // from the same press.
    QObject::connect(m_tree, &QTreeWidget::itemPressed, content, [this](QTreeWidgetItem *node) { TreeClick(node); });

    // Comes last, when the controls below the content widget exist and can be given their texts.
    if (m_shared.Env.FormSetup)
        m_shared.Env.FormSetup->ApplyLanguage(content);
}

// Makes the category grid with the limit and fee boxes beside it. The boxes have no section of
// their own: they show and edit the grid's highlighted row, so the signals below keep the two in
// step.
void TRaceWizardSectionsPage::BuildLimitsPage(QWidget *page)
{
    QWidget *content = PageContent(page, "pnlCategories");

    m_categoryList = new TListPage(content, "cxCategoryTable", TListPage::NoFilterBox);
    m_categoryList->setObjectName(QStringLiteral("cxGridCategory"));

    m_limitGroup = Named(new QGroupBox(content), "gbParticipantLimit", TextId(3730));
    m_limit = FeeSpin(m_limitGroup, "sedtParticipantLimit", LimitMaximum);
    m_limitMemo = Named(new QLabel(m_limitGroup), "lParticipantLimit", TextId(15867));
    m_limitMemo->setWordWrap(true);
    auto *limitLayout = new QVBoxLayout(m_limitGroup);
    limitLayout->addWidget(m_limit);
    limitLayout->addWidget(m_limitMemo);

    m_feeGroup = Named(new QGroupBox(content), "gbSectionEntryFee", TextId(18101));
    m_fee = FeeSpin(m_feeGroup, "sedtSectionEntryFee", FeeMaximum);
    m_feeLabel = Named(new QLabel(m_feeGroup), "lSectionEntryFee", TextId(15870));
    m_ageGroupFee = Named(new QCheckBox(m_feeGroup), "cbAgeGroupFee", TextId(18104));
    m_youth = FeeSpin(m_feeGroup, "sedtYouth", FeeMaximum);
    m_youthLabel = Named(new QLabel(m_feeGroup), "lYouth", TextId(18105));
    m_junior = FeeSpin(m_feeGroup, "sedtJunior", FeeMaximum);
    m_juniorLabel = Named(new QLabel(m_feeGroup), "lJunior", TextId(18106));
    m_senior = FeeSpin(m_feeGroup, "sedtSenior", FeeMaximum);
    m_seniorLabel = Named(new QLabel(m_feeGroup), "lSenior", TextId(18107));
    auto *fees = new QGridLayout(m_feeGroup);
    fees->addWidget(m_feeLabel, 0, 0);
    fees->addWidget(m_fee, 0, 1);
    fees->addWidget(m_ageGroupFee, 1, 0, 1, 2);
    fees->addWidget(m_youthLabel, 2, 0);
    fees->addWidget(m_youth, 2, 1);
    fees->addWidget(m_juniorLabel, 3, 0);
    fees->addWidget(m_junior, 3, 1);
    fees->addWidget(m_seniorLabel, 4, 0);
    fees->addWidget(m_senior, 4, 1);

    auto *side = new QVBoxLayout;
    side->addWidget(m_limitGroup);
    side->addWidget(m_feeGroup);
    side->addStretch(1);
    auto *row = new QHBoxLayout(content);
    row->addWidget(m_categoryList, 1);
    row->addLayout(side);

    // The first column has no title and no width and carries the track id. It still counts as a
    // column, so CategoryRowTexts returns the track id as its first text and the section key as
    // its second.
    TListColumns<TQOR_Section> columns = {
        {0, 0, [](const TQOR_Section &s) { return QString::number(s.GetSectionData().GetTrackId()); }},
        {TextId(12300), 50, [](const TQOR_Section &s) { return QString::number(s.GetSectionData().GetKey()); },
         [](const TQOR_Section &s) { return QVariant(s.GetSectionData().GetKey()); }},
        {TextId(12320), 200,
         [this](const TQOR_Section &s) {
             // The display settings are read for every cell text rather than kept, so changed
             // settings show the next time the cell is drawn. Without master data the default
             // settings apply.
             const TCore_MasterDataSettings display =
                 MasterData() ? MasterData()->Settings() : TCore_MasterDataSettings();
             return s.GetDisplayName(display.displaySection, display.codePrefix, display.codeSuffix);
         }},
        {TextId(12363), 150, [this](const TQOR_Section &s) { return TrackText(s, EventHost()); }},
        {TextId(3730), 70, [](const TQOR_Section &s) { return s.GetSectionData().GetMaxRegistrationsText(); },
         [](const TQOR_Section &s) { return QVariant(s.GetSectionData().GetMaxRegistrations()); }},
        {TextId(18102), 300, [this](const TQOR_Section &s) { return EntryFeeText(s, m_currency); }},
    };
    m_categoryGrid = m_categoryList->SetColumns<TQOR_Section>(m_shared.Env, CategoryLayoutFile, std::move(columns));

    // The controls show and edit the highlighted row's section: a Ctrl+click
    // that takes the row out leaves the current row on it, and then the
    // controls are off.
    QObject::connect(m_categoryList, &TListPage::HighlightChanged, content,
                     [this] { OnCategoryRowChanged(m_categoryList->HighlightedRow()); });
    QObject::connect(m_categoryList, &TListPage::RowActivated, content, [this, content](int row) {
        // The controls are loaded again only if the activated row is not the chosen section yet.
        // ChooseCategoryTrack works on m_chosen, so this has to happen before the call is queued.
        if (m_categoryGrid && m_categoryGrid->RowAt(row) != m_chosen)
            OnCategoryRowChanged(row);
        QMetaObject::invokeMethod(content, [this] { ChooseCategoryTrack(); }, Qt::QueuedConnection);
    });

    // The controls write only what the user changes: filling them runs with
    // tracking off.
    QObject::connect(m_limit, &QSpinBox::valueChanged, content, [this] { LimitEdited(); });
    // One handler serves the four fee boxes and the check box below; FeeEdited writes all five
    // values whichever of them changed.
    for (QSpinBox *spin : {m_fee.data(), m_youth.data(), m_junior.data(), m_senior.data()})
        QObject::connect(spin, &QSpinBox::valueChanged, content, [this] { FeeEdited(); });
    // UpdateFeeControls also has to run when the box is set by the program, because the age group
    // boxes depend on its state. FeeEdited returns early in that case, as tracking is off.
    QObject::connect(m_ageGroupFee, &QCheckBox::toggled, content, [this] {
        FeeEdited();
        UpdateFeeControls();
    });

    // No row is highlighted yet, so there is no section an edit could go to.
    m_limit->setEnabled(false);
    m_limitMemo->setEnabled(false);
    UpdateFeeControls();

    if (m_shared.Env.FormSetup)
        m_shared.Env.FormSetup->ApplyLanguage(content);
}

// ---- Helpers ----------------------------------------------------------------

QString TRaceWizardSectionsPage::Text(int textId) const
{
    // The form's texts come first, then those of the form setup. With neither, the result is an
    // empty string, so a caller cannot count on a text.
    if (m_shared.Form)
        return m_shared.Form->GetText(textId);
    if (m_shared.Env.FormSetup)
        return m_shared.Env.FormSetup->GetText(textId);
    return QString();
}

QWidget *TRaceWizardSectionsPage::Owner() const
{
    // May be null when there is neither a form nor a sections page; callers that disable the owner
    // test for it first.
    if (m_shared.Form)
        return m_shared.Form;
    return m_sectionsPage ? m_sectionsPage->window() : nullptr;
}

TCore_MasterData *TRaceWizardSectionsPage::MasterData() const
{
    // The wizard's own context wins over the environment. The result can be null, and callers have
    // to check it.
    return m_shared.Context.MasterData ? m_shared.Context.MasterData : m_shared.Env.MasterData;
}

TQOR_Host *TRaceWizardSectionsPage::EventHost() const
{
    // Host id 0 means the event has no organiser yet. The host is looked up on each call and not
    // kept, so a different organiser chosen elsewhere in the wizard takes effect at the next use.
    if (!m_shared.Event || !MasterData() || m_shared.Event->GetHostId() == 0)
        return nullptr;
    return MasterData()->Hosts().FindByKey(m_shared.Event->GetHostId());
}

QString TRaceWizardSectionsPage::TrackText(const TQOR_Section &section, const TQOR_Host *host)
{
    // A missing host and a track id the host does not know both end as "-", so the column is never
    // blank.
    const TQOR_Track *track = host ? host->FindTrack(section.GetSectionData().GetTrackId()) : nullptr;
    return track ? track->GetTrackName() : QStringLiteral("-");
}

QString TRaceWizardSectionsPage::EntryFeeText(const TQOR_Section &section, const QString &currency)
{
    return section.GetSectionData().GetEntryFeeText(currency);
}

TQOR_Section *TRaceWizardSectionsPage::SectionOfNode(const QTreeWidgetItem *node)
{
    return TSectionTree::SectionOf(node);
}

QTreeWidgetItem *TRaceWizardSectionsPage::NodeOfSection(const TQOR_Section *section) const
{
    return m_tree ? m_tree->NodeOf(section) : nullptr;
}

std::vector<TQOR_Section *> TRaceWizardSectionsPage::ShownSections() const
{
    return m_sectionGrid ? m_sectionGrid->ShownRows() : std::vector<TQOR_Section *>();
}

std::vector<TQOR_Section *> TRaceWizardSectionsPage::CategorySections() const
{
    return m_categoryGrid ? m_categoryGrid->ShownRows() : std::vector<TQOR_Section *>();
}

QStringList TRaceWizardSectionsPage::CategoryRowTexts(int row) const
{
    QStringList texts;
    // A row outside the grid gives an empty list, not a list of empty texts.
    if (!m_categoryGrid || row < 0 || row >= m_categoryGrid->rowCount())
        return texts;
    for (int column = 0; column < m_categoryGrid->columnCount(); ++column)
        texts << m_categoryGrid->data(m_categoryGrid->index(row, column)).toString();
    return texts;
}

// ---- Page 1: the section grid and the tree ----------------------------------

std::vector<TQOR_Section *> TRaceWizardSectionsPage::FilterSections() const
{
    // A section is on offer when it is not in the event yet, its rule configuration validates and
    // it matches the filter text. With no master data or no race manager the list is empty.
    std::vector<TQOR_Section *> sections;
    const TCore_MasterData *masterData = MasterData();
    if (!masterData || !m_shared.Context.RaceManager)
        return sections;
    const TRace_SectionManager &manager = m_shared.Context.RaceManager->GetSectionManager();
    const TQOR_P_SchemeList &points = masterData->PointsSchemes();
    const QString filter = m_sectionList ? m_sectionList->FilterText() : QString();
    const TQOR_SectionList &all = masterData->Sections();
    for (int i = 0; i < all.Count(); ++i) {
        TQOR_Section *section = all.Item(i);
        if (section && !manager.Contains(section) && section->ValidateRuleConfiguration(points, false)
            && section->MatchesFilter(filter))
            sections.push_back(section);
    }
    return sections;
}

// Has to run after each change of the section manager, as the grid leaves out what the manager
// contains. AddSection and RemoveSection call it themselves.
void TRaceWizardSectionsPage::FillSectionGrid()
{
    // Filled before the grid is looked at, so the working list is current even when there is no
    // grid.
    m_filtered = FilterSections();
    if (!m_sectionGrid)
        return;
    // The model filters by the box's text as the working list does; it
    // holds the unfiltered list so that typing refilters at once.
    std::vector<TQOR_Section *> rows;
    const TCore_MasterData *masterData = MasterData();
    if (masterData && m_shared.Context.RaceManager) {
        const TRace_SectionManager &manager = m_shared.Context.RaceManager->GetSectionManager();
        const TQOR_P_SchemeList &points = masterData->PointsSchemes();
        const TQOR_SectionList &all = masterData->Sections();
        for (int i = 0; i < all.Count(); ++i) {
            TQOR_Section *section = all.Item(i);
            if (section && !manager.Contains(section) && section->ValidateRuleConfiguration(points, false))
                rows.push_back(section);
        }
    }
    m_sectionGrid->SetRows(std::move(rows));
    if (QTableView *grid = m_sectionList ? m_sectionList->Grid() : nullptr) {
        // Row numbers mean other sections after SetRows, so neither the selection nor the current
        // row may carry over. GridRowFocused ignores an empty row, so clearing them does not touch
        // m_chosen.
        grid->clearSelection();
        grid->setCurrentIndex(QModelIndex());
    }
    // A section chosen in the grid that is no longer listed is no choice.
    if (m_chosen && !m_chosenNode && m_sectionGrid->RowOf(m_chosen) < 0)
        m_chosen = nullptr;
}

void TRaceWizardSectionsPage::EnterSectionsPage()
{
    // Rebuilds the tree only; the grid is not filled by entering the page.
    FillTree();
}

void TRaceWizardSectionsPage::FillTree()
{
    if (!m_tree)
        return;
    if (!m_shared.Context.RaceManager) {
        m_tree->clear();
        // Clearing the tree deletes its items, so the remembered node would point at freed memory.
        m_chosenNode = nullptr;
        return;
    }
    const TCore_MasterDataSettings display =
        MasterData() ? MasterData()->Settings() : TCore_MasterDataSettings();
    const QString root = m_shared.Event ? m_shared.Event->GetEventName() : QString();
    FillSectionTree(root, m_tree, m_shared.Context.RaceManager->GetSectionManager(), display);
    // The old node does not survive the rebuild, so it is looked up again by its section. A choice
    // made in the grid had no node before and gets none now, which keeps RemoveSection from acting
    // on it.
    m_chosenNode = m_chosenNode && m_chosen ? NodeOfSection(m_chosen) : nullptr;
}

void TRaceWizardSectionsPage::GridRowFocused(int row)
{
    if (!m_sectionGrid)
        return;
    // A row without a section leaves the choice alone. TreeClick relies on this: it sets the
    // tree's section and then clears the grid's current row, which may arrive here as an empty row
    // and must not undo the click.
    if (TQOR_Section *section = m_sectionGrid->RowAt(row)) {
        m_chosen = section;
        // No node means the choice was made in a grid, and RemoveSection refuses such a choice.
        m_chosenNode = nullptr;
    }
}

void TRaceWizardSectionsPage::TreeClick(QTreeWidgetItem *node)
{
    TQOR_Section *section = SectionOfNode(node);
    // The root node carries no section, so pressing it keeps the previous choice.
    if (!section || !m_tree)
        return;
    m_chosen = section;
    m_chosenNode = node;
    m_tree->setCurrentItem(node);
    if (m_sectionList) {
        // Only one of the two views shows a choice at a time, otherwise a row highlighted in the
        // grid would look like the section to be removed.
        m_sectionList->Grid()->clearSelection();
        m_sectionList->Grid()->setCurrentIndex(QModelIndex());
    }
}

void TRaceWizardSectionsPage::AddFocusedSection()
{
    // The section highlighted alone, never the current row instead: a
    // Ctrl+click that takes the row out leaves the current row on it.
    TQOR_Section *section =
        m_sectionGrid && m_sectionList ? m_sectionGrid->RowAt(m_sectionList->HighlightedRow()) : nullptr;
    if (!section)
        return;
    m_chosen = section;
    m_chosenNode = nullptr;
    AddSection(section);
}

void TRaceWizardSectionsPage::DropOnTree(const TSectionDrag &drag, QTreeWidgetItem *node)
{
    if (!MasterData() || !m_shared.Context.RaceManager || drag.Keys.empty())
        return;
    if (drag.Source == TSectionDrag::FromGrid) {
        // A section dragged from the grid is not in the event yet, so its key is looked up in the
        // master data. A drag within the tree is looked up in the section manager instead.
        TQOR_Section *section = MasterData()->Sections().FindByKey(drag.Keys.front());
        if (!section)
            return;
        m_chosen = section;
        m_chosenNode = nullptr;
        AddSection(section);
        return;
    }
    // Within the tree: onto the place of the node dropped on (the root node
    // is the first place).
    TQOR_Section *section = m_shared.Context.RaceManager->GetSectionManager().FindByKey(drag.Keys.front());
    // The section may have left the event between the drop and this queued call, so it is looked
    // up and its kind tested again. Dropping on empty space gives no node and moves nothing.
    if (!section || !node || section->GetSectionData().GetAuxiliary() != SectionKind::kOrdinary)
        return;
    m_chosen = section;
    m_chosenNode = NodeOfSection(section);
    // The place is the node's position below its parent. With A, B and C under the root, a drop on
    // C gives 2, and a drop on the root, which has no parent, gives 0.
    const int index = node->parent() ? node->parent()->indexOfChild(node) : 0;
    MoveSection(section, index);
}

void TRaceWizardSectionsPage::DropOnGrid(const TSectionDrag &drag)
{
    if (drag.Source != TSectionDrag::FromTree || !m_shared.Context.RaceManager || drag.Keys.empty())
        return;
    TQOR_Section *section = m_shared.Context.RaceManager->GetSectionManager().FindByKey(drag.Keys.front());
    // Tests the kind again although DragOf gives no keys for members and derived sections, since
    // this method can be called with any drag.
    if (!section || section->GetSectionData().GetAuxiliary() != SectionKind::kOrdinary)
        return;
    m_chosen = section;
    // RemoveSection takes its section from m_chosen and insists on a node, so both are set here
    // first.
    m_chosenNode = NodeOfSection(section);
    RemoveSection();
}

// ---- Page 1: adding, removing, moving ---------------------------------------

bool TRaceWizardSectionsPage::AddSection(TQOR_Section *section)
{
    const auto clearGridSelection = [this] {
        if (m_sectionList) {
            m_sectionList->Grid()->clearSelection();
            m_sectionList->Grid()->setCurrentIndex(QModelIndex());
        }
    };
    TCore_MasterData *masterData = MasterData();
    if (!section || !masterData || !m_shared.Context.RaceManager) {
        clearGridSelection();
        return false;
    }
    TRace_SectionManager &manager = m_shared.Context.RaceManager->GetSectionManager();
    const TQOR_P_SchemeList &points = masterData->PointsSchemes();
    // The flag is true only here, for the section the user asked for. The lists on offer and the
    // member sections below are validated with false.
    if (manager.Contains(section) || !section->ValidateRuleConfiguration(points, true)) {
        clearGridSelection();
        return false;
    }

    // The track of the organiser.
    TQOR_Host *host = EventHost();
    TQOR_Track *track = nullptr;
    if (!host || host->GetTrackCount() == 0) {
        // Without a host record the message falls back on the host name stored in the event.
        const QString hostName = host ? host->GetName() : (m_shared.Event ? m_shared.Event->GetHostName() : QString());
        if (m_shared.Context.SystemMessages)
            m_shared.Context.SystemMessages->PostText(smError, RaceManagerTitle(),
                                                      FillPlaceholders(Text(TextId(21002)), {hostName}));
        clearGridSelection();
        return false;
    }
    // With a single track there is nothing to choose, so the user is not asked.
    if (host->GetTrackCount() == 1) {
        track = host->GetTrack(0);
    } else {
        QWidget *owner = Owner();
        // The form takes no input while the chooser is open. The inner block ends the chooser's
        // life before the form is enabled again, and enabling comes before the test for a
        // cancelled choice, so that no return leaves the form locked.
        if (owner)
            owner->setEnabled(false);
        bool chosen = false;
        {
            TFlow_ChooseTrack chooser(m_shared.Env, owner);
            chosen = chooser.Execute(host);
            track = chosen ? chooser.Selected() : nullptr;
        }
        if (owner)
            owner->setEnabled(true);
        if (!chosen) {
            clearGridSelection();
            return false;
        }
    }

    // The section enters the event with fresh section data.
    const uint32_t eventKey = m_shared.Event ? m_shared.Event->GetKey() : 0;
    // Used for the section and for each new member, so both start the same way. Clear has to come
    // before the setters, because it would wipe what they write. The sort index is asked for while
    // the section is still outside the manager.
    const auto enter = [&manager, eventKey, track](TQOR_Section &entered, uint32_t parent, int16_t kind) {
        TQOR_SectionData &data = entered.GetSectionData();
        const uint32_t sortIndex = manager.NextSortIndex();
        data.Clear();
        entered.SetTrack(track);
        entered.SetEvent(eventKey);
        data.SetSortIndex(sortIndex);
        data.SetParentId(parent);
        data.SetAuxiliary(kind);
        data.UpdateCurrentTrack();
        manager.AddSection(&entered);
    };
    // The section goes in before its members and so takes its sort index before they take theirs.
    // Parent 0 marks it as standing on its own.
    enter(*section, 0, SectionKind::kOrdinary);

    // A combining rule brings its member sections along.
    if (const int16_t memberKind = CombinedMemberKind(*section); memberKind != SectionKind::kOrdinary) {
        const TQOR_Rule &rule = *section->GetRule();
        // The rule numbers its combined sections from 1. An empty or unknown key, the section
        // itself, and a member whose rule configuration does not validate are passed over without
        // a message.
        for (int n = 1; n <= TQOR_Rule::kCombinedSections; ++n) {
            TQOR_Section *member = masterData->Sections().FindByKey(rule.GetCombinedSectionKey(n));
            if (!member || member == section || !member->ValidateRuleConfiguration(points, false))
                continue;
            // A member that was already in the event is only attached to its new parent. It keeps
            // its track, limit, fees and sort index, which entering it again would clear.
            if (manager.Contains(member)) {
                member->GetSectionData().SetParentId(section->GetKey());
                member->GetSectionData().SetAuxiliary(memberKind);
            } else {
                enter(*member, section->GetKey(), memberKind);
            }
        }
    }

    // The section has left the grid, so it is no longer a choice there. Both are cleared before
    // the refill, and FillTree then has no node to restore.
    m_chosen = nullptr;
    m_chosenNode = nullptr;
    FillSectionGrid();
    FillTree();
    clearGridSelection();
    return true;
}

// Works on the choice made in the tree and returns false for one made in a grid. True means the
// section itself is gone from the manager; the members removed with it are not reported.
bool TRaceWizardSectionsPage::RemoveSection()
{
    TQOR_Section *section = m_chosen;
    if (!section || !m_chosenNode || !m_shared.Context.RaceManager)
        return false;
    TRace_SectionManager &manager = m_shared.Context.RaceManager->GetSectionManager();
    if (!manager.Contains(section))
        return false;

    // The members of a combining rule from the last to the first, then the
    // section itself.
    const uint32_t key = section->GetKey();
    if (CombinedMemberKind(*section) != SectionKind::kOrdinary) {
        // Running downwards keeps the indices still to be visited valid: deleting index 4 moves
        // what was at 5 and above, while 3 to 0 stay where they are.
        for (int i = manager.GetSectionCount() - 1; i >= 0; --i) {
            TQOR_Section *other = manager.GetSection(i);
            if (other != section && other->GetSectionData().GetParentId() == key) {
                // A section that leaves the event must not stay in the set of changed tracks,
                // neither as a member nor, below, as the section itself.
                m_trackChanged.erase(other);
                manager.DeleteSection(i);
            }
        }
    }
    m_trackChanged.erase(section);
    // The index is looked up only now, because deleting members may have shifted it: a section at
    // 3 with a member at 1 stands at 2 once the member is gone.
    const bool removed = manager.DeleteSection(manager.IndexOf(section)) && !manager.Contains(section);
    m_chosen = nullptr;
    m_chosenNode = nullptr;
    FillSectionGrid();
    FillTree();
    return removed;
}

bool TRaceWizardSectionsPage::MoveSection(TQOR_Section *section, int index)
{
    if (!section || !m_shared.Context.RaceManager)
        return false;
    TRace_SectionManager &manager = m_shared.Context.RaceManager->GetSectionManager();
    const int from = manager.IndexOf(section);
    if (from < 0)
        return false;
    // The manager returns the place the section ended up at. If that is the old one, nothing
    // changed, and neither the sort indices nor the tree need work.
    const int to = manager.MoveSection(section, index);
    if (to == from)
        return false;
    for (int i = 0; i < manager.GetSectionCount(); ++i) {
        TQOR_Section *moved = manager.GetSection(i);
        // The sort indices follow the new order in steps of ten: places 0, 1 and 2 get 10, 20 and
        // 30. Only sections whose number differs are written.
        const uint32_t sortIndex = uint32_t(10 * i + 10);
        if (moved->GetSectionData().GetSortIndex() != sortIndex)
            moved->GetSectionData().SetSortIndex(sortIndex);
    }
    FillTree();
    return true;
}

// ---- Page 5: the category grid ----------------------------------------------

void TRaceWizardSectionsPage::FillCategoryGrid()
{
    // Read before the rows are set, because the entry fee column builds its texts with m_currency.
    // Without online settings the currency is empty.
    m_currency = m_shared.Online ? m_shared.Online().Currency : QString();
    std::vector<TQOR_Section *> rows;
    if (m_shared.Context.RaceManager) {
        const TRace_SectionManager &manager = m_shared.Context.RaceManager->GetSectionManager();
        for (int i = 0; i < manager.GetSectionCount(); ++i)
            rows.push_back(manager.GetSection(i));
    }
    // Has to be noted before the rows are moved into the model, as the vector cannot be relied on
    // afterwards.
    const bool any = !rows.empty();
    if (m_categoryGrid)
        m_categoryGrid->SetRows(std::move(rows));
    // A row is highlighted (the current one, else the first section's), so
    // that the limit and fee controls show its values from the start.
    if (any && m_categoryList && m_categoryList->HighlightedRow() < 0) {
        const int current = m_categoryList->CurrentRow();
        m_categoryList->SelectRow(current >= 0 ? current : 0);
    }
    // Called directly as well, because the highlighted row number may be the same as before while
    // its section is another one. With no row the value is -1, and the controls go off.
    OnCategoryRowChanged(m_categoryList ? m_categoryList->HighlightedRow() : -1);
}

void TRaceWizardSectionsPage::RefreshCategoryRow(const TQOR_Section *section)
{
    if (!m_categoryGrid || !section)
        return;
    const int row = m_categoryGrid->RowOf(section);
    if (row < 0)
        return;
    // The whole row is reported as changed, since track, limit and fee stand in different columns.
    // A section that is not listed has been passed over above.
    emit m_categoryGrid->dataChanged(m_categoryGrid->index(row, 0),
                                     m_categoryGrid->index(row, m_categoryGrid->columnCount() - 1));
}

// Loads the row's section into the limit and fee controls. They start disabled and stay so when
// the row has no section; m_chosen then keeps its old value, so edits go by HighlightedCategory
// and not by m_chosen.
void TRaceWizardSectionsPage::OnCategoryRowChanged(int row)
{
    if (m_limit)
        m_limit->setEnabled(false);
    if (m_limitMemo)
        m_limitMemo->setEnabled(false);
    TQOR_Section *section = m_categoryGrid ? m_categoryGrid->RowAt(row) : nullptr;
    if (!section) {
        UpdateFeeControls();
        return;
    }
    m_chosen = section;
    const TRaceWizardOnline online = m_shared.Online ? m_shared.Online() : TRaceWizardOnline();
    // The limit can be edited only with both settings on. With the waiting list off it still shows
    // its value but stays disabled.
    const bool limitOn = online.WaitingList && online.ParticipantLimit;
    if (m_limit)
        m_limit->setEnabled(limitOn);
    if (m_limitMemo)
        m_limitMemo->setEnabled(limitOn);

    const TQOR_SectionData &data = section->GetSectionData();
    // Each setter below may fire a change signal. With tracking on, setting the first fee would
    // make FeeEdited write the other boxes, which still show the previous section, into this one.
    m_tracking = false;
    if (m_limit)
        m_limit->setValue(data.GetMaxRegistrations());
    if (m_fee)
        m_fee->setValue(data.GetEntryFee());
    if (m_ageGroupFee)
        m_ageGroupFee->setChecked(data.GetAgeGroupEntryFee());
    if (m_youth)
        m_youth->setValue(data.GetYouthEntryFee());
    if (m_junior)
        m_junior->setValue(data.GetJuniorEntryFee());
    if (m_senior)
        m_senior->setValue(data.GetSeniorEntryFee());
    m_tracking = true;
    UpdateFeeControls();
}

TQOR_Section *TRaceWizardSectionsPage::HighlightedCategory() const
{
    // The section the controls edit: the highlighted row, not the current one. None highlighted
    // gives null, and the edit handlers then write nothing.
    return m_categoryGrid && m_categoryList ? m_categoryGrid->RowAt(m_categoryList->HighlightedRow()) : nullptr;
}

// Enables the fee controls in two steps. With PayPal and section fees on and a row highlighted,
// the section fee and the age group box are on; the youth, junior and senior boxes also need that
// box checked.
void TRaceWizardSectionsPage::UpdateFeeControls()
{
    const TRaceWizardOnline online = m_shared.Online ? m_shared.Online() : TRaceWizardOnline();
    const bool feeOn = online.PayPal && online.SectionEntryFee && HighlightedCategory();
    for (QWidget *control : {static_cast<QWidget *>(m_fee.data()), static_cast<QWidget *>(m_feeLabel.data()),
                             static_cast<QWidget *>(m_ageGroupFee.data())}) {
        if (control)
            control->setEnabled(feeOn);
    }
    // Reads the enabled state the loop above has just set, so the order of the two loops matters.
    const bool ageOn = m_ageGroupFee && m_ageGroupFee->isEnabled() && m_ageGroupFee->isChecked();
    for (QWidget *control :
         {static_cast<QWidget *>(m_youth.data()), static_cast<QWidget *>(m_youthLabel.data()),
          static_cast<QWidget *>(m_junior.data()), static_cast<QWidget *>(m_juniorLabel.data()),
          static_cast<QWidget *>(m_senior.data()), static_cast<QWidget *>(m_seniorLabel.data())}) {
        if (control)
            control->setEnabled(ageOn);
    }
}

void TRaceWizardSectionsPage::LimitEdited()
{
    TQOR_Section *section = HighlightedCategory();
    if (!m_tracking || !section || !m_limit)
        return;
    // The box allows 0 to 1000, so the cast loses nothing.
    section->GetSectionData().SetMaxRegistrations(uint16_t(m_limit->value()));
    RefreshCategoryRow(section);
}

// Writes all five values whichever control changed. That is right only while the controls show the
// highlighted section, which OnCategoryRowChanged sees to on each change of the highlight.
void TRaceWizardSectionsPage::FeeEdited()
{
    TQOR_Section *section = HighlightedCategory();
    if (!m_tracking || !section)
        return;
    TQOR_SectionData &data = section->GetSectionData();
    if (m_fee)
        data.SetEntryFee(uint16_t(m_fee->value()));
    if (m_ageGroupFee)
        data.SetAgeGroupEntryFee(m_ageGroupFee->isChecked());
    if (m_youth)
        data.SetYouthEntryFee(uint16_t(m_youth->value()));
    if (m_junior)
        data.SetJuniorEntryFee(uint16_t(m_junior->value()));
    if (m_senior)
        data.SetSeniorEntryFee(uint16_t(m_senior->value()));
    RefreshCategoryRow(section);
}

// Shows a section's limit without making it the choice or changing what is enabled. Tracking is
// off meanwhile, or the value would be written into the section highlighted in the category grid.
void TRaceWizardSectionsPage::ShowParticipantLimit(const TQOR_Section *section)
{
    if (!m_limit)
        return;
    m_tracking = false;
    m_limit->setValue(section ? section->GetSectionData().GetMaxRegistrations() : 0);
    m_tracking = true;
}

void TRaceWizardSectionsPage::ChooseCategoryTrack()
{
    TQOR_Section *section = m_chosen;
    TQOR_Host *host = EventHost();
    // The choice may come from page 1, so it counts only if the category grid lists it. Without a
    // host there are no tracks to offer.
    if (!section || !host || !m_categoryGrid || m_categoryGrid->RowOf(section) < 0)
        return;
    QWidget *owner = Owner();
    if (owner)
        owner->setEnabled(false);
    TQOR_Track *track = nullptr;
    {
        TFlow_ChooseTrack chooser(m_shared.Env, owner);
        // The section's present track is handed over as the exception. A cancelled chooser leaves
        // the track null, and the section is then not touched.
        if (chooser.ExecuteExcept(host, section->GetSectionData().GetTrackId()))
            track = chooser.Selected();
    }
    if (track) {
        TQOR_SectionData &data = section->GetSectionData();
        data.UpdateCurrentTrack();
        section->SetTrack(track);
        // Remembers that this section's track was chosen by hand; RemoveSection takes the entry
        // out again when the section leaves the event.
        m_trackChanged.insert(section);
        RefreshCategoryRow(section);
    }
    if (owner)
        owner->setEnabled(true);
}

void TRaceWizardSectionsPage::SaveLayouts()
{
    // The list pages keep their grids' layouts when the form closes and
    // when they are freed; nothing is left to write here.
}
