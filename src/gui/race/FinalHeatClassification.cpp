/*
 * Lets the operator turn a section's qualifying ranking into final groups, add or remove groups by
 * hand and number the drivers. The form class only builds controls; the flow class owns the form,
 * the group tree, both grids and the handlers. Choosing a section leads to RefreshSection, which
 * prepares the ranking and then fills tree, candidates and conflicts from it. Changes go into the
 * section's final or qualifying manager first, and the views are then read back from there and the
 * change is published on the bus. Candidates are raw registration pointers, so the list and its
 * index are rebuilt together.
 */
#include "gui/race/FinalHeatClassification.h"
#include "gui/reports/RaceOverview.h"

#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/ListPage.h"
#include "core/MainWindowEvents.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/FormControls.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/ClassificationGrids.h"
#include "gui/race/GroupTree.h"
#include "model/Club.h"
#include "model/ConflictMsg.h"
#include "model/FinalLetters.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/MasterData.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "model/phases/PilotRecords.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/TableManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

constexpr int FinalHeatCaptionText = 16406;
constexpr int FinalHeatHelpIndex = 7;
constexpr int FinalHeatDefaultWidth = 1000;
constexpr int FinalHeatDefaultHeight = 612;
// Used when no race configuration is at hand or when it holds no positive width.
constexpr int DefaultTreeWidth = 260;
constexpr int FlagColumnWidth = 10;

// Confirmations and notices.
constexpr int TextDeleteFinals = 16407;
constexpr int TextRemoveGroup = 12361;
constexpr int TextRenumber = 12487;
constexpr int TextResetNumbers = 12520;
// The texts from here on are fetched through Text, which has an English sentence ready if none is
// found. The confirmations above go through Confirm, which has no such substitute.
constexpr int TextQualifiedFailed = 17885;
constexpr int TextBuildFailed = 17886;
constexpr int TextDeleteFailed = 17887;
constexpr int TextAddGroupFailed = 17888;
constexpr int TextRemoveGroupFailed = 17889;
constexpr int TextNumberingFailed = 17890;

const QString kFinalLayoutSuffix = QStringLiteral("F");

// Final modes of the final scheme.
constexpr uint8_t kExtendedMode = 2;
// AddGroup refuses this mode and any higher value, so an unknown mode is treated like one without
// finals.
constexpr uint8_t kNoFinalsMode = 3;
// Letter indexes: "A" and "Z".
constexpr uint8_t kLetterA = 0;
// Letters count from 0, so 25 is the 26th. A group with this letter has no successor in the
// extended mode.
constexpr uint8_t kLetterZ = 25;

// The rule's type index of a combined section whose members race apart
// but are ranked together.
constexpr int kCombinedRankedTogether = 3;

// The registration that stands for the driver in a combined ranking: the
// one with the combination flag.
TQOR_UserAdds *RankedRegistration(TQOR_UserAdds *registration)
{
    // A flagged registration stands for itself. Null is passed through, so the caller needs no
    // test of its own before the call.
    if (!registration || registration->GetCombinationFlag())
        return registration;
    // An unflagged registration is exchanged for its combined counterpart, so both registrations
    // of one driver lead to the same entry in the ranking.
    return registration->FindCombinedRegistration();
}

// Sections of these two kinds get their drivers by way of a parent section. BuildCandidateList,
// PrepareQualifiedList and BuildFinalsClick all branch on this, so another kind of that sort has
// to be considered in each of them.
bool IsTopOrPlus(const TQOR_Section &section)
{
    const TQOR_SectionData &data = section.GetSectionData();
    return data.IsAuxiliaryKind(SectionKind::kTop) || data.IsAuxiliaryKind(SectionKind::kPlus);
}

// Puts the switch back when it goes out of scope.
class TSwitchBack {
public:
    // The old value is saved by the initialisers before the body overwrites the flag. The flag is
    // held by reference and must outlive this object.
    TSwitchBack(bool &flag, bool during) : m_flag(flag), m_before(flag) { m_flag = during; }
    // Runs on an exception too, so a failed table build cannot leave the changed setting behind in
    // the race configuration.
    ~TSwitchBack() { m_flag = m_before; }
    // A copy would write the old value back a second time, at the end of its own scope.
    TSwitchBack(const TSwitchBack &) = delete;
    TSwitchBack &operator=(const TSwitchBack &) = delete;

private:
    bool &m_flag;
    bool m_before;
};

QGroupBox *Box(QWidget *parent, const char *name, int textId)
{
    return Named(new QGroupBox(parent), name, TextId(textId));
}

} // namespace

// ---- TGUI_FinalHeatClassificationDlg -----------------------------------------

TGUI_FinalHeatClassificationDlg::TGUI_FinalHeatClassificationDlg(const TDialogEnvironment &env, int treeWidth)
    : TGUI_BaseFormDlg(env)
{
    setObjectName(QStringLiteral("TGUI_FinalHeatClassificationDlg"));

    cbSectionSelection = Named(new QComboBox(this), "cbSectionSelection");

    spSplitter = Named(new QSplitter(Qt::Horizontal, this), "spSplitter");
    pnlTree = Named(new QWidget(spSplitter), "pnlTree");
    tvGroupTree = Named(new TGUI_GroupTreeView(pnlTree), "tvGroupTree");
    auto *treeColumn = new QVBoxLayout(pnlTree);
    treeColumn->setContentsMargins(0, 0, 0, 0);
    treeColumn->addWidget(tvGroupTree);

    pcPages = Named(new QTabWidget(spSplitter), "pcPages");
    tsGroupData = Named(new QWidget(pcPages), "tsGroupData", TextId(1523));
    tsParticipants = Named(new QWidget(pcPages), "tsParticipants", TextId(1506));
    tsErrors = Named(new QWidget(pcPages), "tsErrors", TextId(1517));
    tsFunctions = Named(new QWidget(pcPages), "tsFunctions", TextId(2534));
    pcPages->addTab(tsGroupData, QString());
    pcPages->addTab(tsParticipants, QString());
    pcPages->addTab(tsErrors, QString());
    pcPages->addTab(tsFunctions, QString());
    // Both widgets are already children of the splitter; adding them again settles their order,
    // tree left and pages right. The stretch factor for index 1 relies on that order and gives
    // extra width to the pages.
    spSplitter->addWidget(pnlTree);
    spSplitter->addWidget(pcPages);
    spSplitter->setStretchFactor(1, 1);
    // The splitter treats the sizes as weights when they do not fit: 260 and 1000 exceed the
    // default width of 1000 and are scaled down together. A stored width of 0 or less falls back
    // to the default.
    spSplitter->setSizes({treeWidth > 0 ? treeWidth : DefaultTreeWidth, FinalHeatDefaultWidth});

    // Group data.
    QGroupBox *groups = Box(tsGroupData, "gbGroups", 1531);
    btnAddGroup = Named(new QPushButton(groups), "btnAddGroup", TextId(1537));
    btnRemoveGroup = Named(new QPushButton(groups), "btnRemoveGroup", TextId(1538));
    // Stays off until the group tree reports through the RemoveGroupEnabled hook that a group can
    // be removed.
    btnRemoveGroup->setEnabled(false);
    auto *groupRow = new QHBoxLayout(groups);
    groupRow->addWidget(btnAddGroup);
    groupRow->addWidget(btnRemoveGroup);

    QGroupBox *classification = Box(tsGroupData, "gbClassification", 1524);
    btnBuildClassification = Named(new QPushButton(classification), "btnBuildClassification", TextId(1502));
    btnDeleteClassification = Named(new QPushButton(classification), "btnDeleteClassification", TextId(1503));
    auto *classificationRow = new QHBoxLayout(classification);
    classificationRow->addWidget(btnBuildClassification);
    classificationRow->addWidget(btnDeleteClassification);

    QGroupBox *options = Box(tsGroupData, "gbOptions", 1530);
    cbIncAllPilots = Named(new QCheckBox(options), "cbIncAllPilots", TextId(1532));
    (new QVBoxLayout(options))->addWidget(cbIncAllPilots);

    QGroupBox *counts = Box(tsGroupData, "gbCounts", 1526);
    auto *participantsCaption = Named(new QLabel(counts), "lParticipantsCaption", TextId(1527));
    auto *errorsCaption = Named(new QLabel(counts), "lErrorMessagesCaption", TextId(1528));
    lParticipants = Named(new QLabel(counts), "lParticipants");
    lErrorMessages = Named(new QLabel(counts), "lErrorMessages");
    iError = Named(new QLabel(counts), "iError");
    iError->setText(QStringLiteral("\u26A0"));
    // Starts hidden; the label is handed to the conflict grid together with the counter
    // lErrorMessages.
    iError->setVisible(false);
    auto *countGrid = new QGridLayout(counts);
    countGrid->addWidget(participantsCaption, 0, 0);
    countGrid->addWidget(lParticipants, 0, 1);
    countGrid->addWidget(errorsCaption, 1, 0);
    countGrid->addWidget(lErrorMessages, 1, 1);
    countGrid->addWidget(iError, 1, 2);

    auto *groupDataColumn = new QVBoxLayout(tsGroupData);
    groupDataColumn->addWidget(groups);
    groupDataColumn->addWidget(classification);
    groupDataColumn->addWidget(options);
    groupDataColumn->addWidget(counts);
    groupDataColumn->addStretch(1);

    // Participant list and conflicts.
    lpParticipants = NewCandidatePage(tsParticipants);
    edtTools = lpParticipants->edtTools;
    cxParticipantTable = lpParticipants->Grid();
    (new QVBoxLayout(tsParticipants))->addWidget(lpParticipants);

    lpMessages = NewConflictPage(tsErrors);
    cxMessageTable = lpMessages->Grid();
    (new QVBoxLayout(tsErrors))->addWidget(lpMessages);

    // Additional functions.
    TPilotNumberTexts numberTexts;
    numberTexts.CreateTextId = 1536;
    numberTexts.ConsecutiveTextId = 1539;
    const TPilotNumberControls numbers = BuildPilotNumberControls(tsFunctions, numberTexts);
    btnCreatePilotNumber = numbers.btnCreatePilotNumber;
    btnResetPilotNumber = numbers.btnResetPilotNumber;
    cbConsecutivelyNr = numbers.cbConsecutivelyNr;
    lOffset = numbers.lOffset;
    sedtOffset = numbers.sedtOffset;
    btnCreateCrossPilotNr = numbers.btnCreateCrossPilotNr;
    btnResetCrossPilotNr = numbers.btnResetCrossPilotNr;
    cbEfraCrossPilotNr = numbers.cbEfraCrossPilotNr;
    // Matches an unticked cbConsecutivelyNr. From then on ConsecutiveNumbersChange switches the
    // label and the spin box together.
    lOffset->setEnabled(false);
    sedtOffset->setEnabled(false);
    auto *functionsColumn = new QVBoxLayout(tsFunctions);
    functionsColumn->addWidget(numbers.gbNumbers);
    functionsColumn->addStretch(1);

    btnClose = Named(new QPushButton(this), "btnClose", TextId(107));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);

    auto *column = new QVBoxLayout(this);
    column->addWidget(cbSectionSelection);
    column->addWidget(spSplitter, 1);
    column->addLayout(buttons);

    resize(FinalHeatDefaultWidth, FinalHeatDefaultHeight);
    SetPlacement(DialogIds::FinalHeatClassification, FinalHeatDefaultWidth, FinalHeatDefaultHeight);
    SetCaptionKey(TextId(FinalHeatCaptionText), FinalHeatHelpIndex);
    FormCreate();
}

// ---- TFlow_FinalHeatClassification -------------------------------------------

TFlow_FinalHeatClassification::TFlow_FinalHeatClassification(const TDialogEnvironment &env,
                                                               const TRaceDialogContext &context)
    : TFlow_EventHandle(env), m_context(context)
{
    SetDialogGroup(DialogGroups::RaceOperation);
    SetDialogId(DialogIds::FinalHeatClassification);
    // Gaps in the context are filled before CreateForm runs, because the form's tree width and the
    // grids' data source are read from it. For the configuration the order is context,
    // environment, race manager.
    if (!m_context.MasterData)
        m_context.MasterData = env.MasterData;
    if (!m_context.RaceConfig)
        m_context.RaceConfig = env.RaceConfig;
    if (!m_context.RaceConfig && m_context.RaceManager)
        m_context.RaceConfig = &m_context.RaceManager->RaceConfig();
    CreateForm();
}

TFlow_FinalHeatClassification::~TFlow_FinalHeatClassification()
{
    // Keeps SectionChange and the include-all handler from working on parts that are about to be
    // released.
    m_handlersEnabled = false;
    if (m_form) {
        // The tree panel's width is kept for the next opening.
        if (m_context.RaceConfig && m_form->pnlTree->width() > 0)
            m_context.RaceConfig->FinalTreeWidth = m_form->pnlTree->width();
    }
    // The tree and the grids go before the form whose controls they use.
    m_tree.reset();
    // The grid was given raw registration pointers, so it is emptied before the candidate list and
    // its index are cleared.
    if (m_grid)
        m_grid->SetCandidates({});
    // The conflict messages belong to m_conflicts and the grid merely points at them. It lets go
    // of them here, and the list itself is released last.
    if (m_conflictGrid)
        m_conflictGrid->SetConflicts(nullptr);
    m_grid.reset();
    m_conflictGrid.reset();
    m_candidates.clear();
    m_candidateIndex.clear();
    m_form.reset();
    m_conflicts.reset();
}

const ITextSource &TFlow_FinalHeatClassification::Texts() const
{
    // Needs a living form, so it may be used from CreateForm until the destructor releases the
    // form.
    return *m_form.get();
}

QString TFlow_FinalHeatClassification::Text(int textId, const QString &english) const
{
    const QString text = m_form ? m_form->GetText(textId) : QString();
    // An answer that is empty or begins with "0x" counts as no text, and the English sentence
    // takes its place. The same happens when there is no form to ask.
    return text.isEmpty() || text.startsWith(QStringLiteral("0x")) ? english : text;
}

void TFlow_FinalHeatClassification::CreateForm()
{
    // A width of 0 in the configuration needs no test here, since the form's constructor replaces
    // it.
    const int treeWidth = m_context.RaceConfig ? m_context.RaceConfig->FinalTreeWidth : DefaultTreeWidth;
    m_form.reset(new TGUI_FinalHeatClassificationDlg(Environment(), treeWidth));
    AttachForm(*m_form.get());
    // Comes after the form exists, because the tree and both grids are built around controls that
    // the form has created.
    CreateTreeAndGrids();
}

void TFlow_FinalHeatClassification::CreateTreeAndGrids()
{
    TGUI_FinalHeatClassificationDlg *form = m_form.get();
    TClassificationGridSource source;
    source.Texts = form;
    source.MasterData = m_context.MasterData;
    // A function and not a pointer: the grids are made once, while m_section changes with each
    // selection and may be null.
    source.Section = [this]() -> const TQOR_Section * { return m_section; };

    TCandidateGridOptions options;
    options.Suffix = kFinalLayoutSuffix;
    options.FrequencyTextId = 1512;
    // The mark is looked up through m_candidateIndex when the grid asks for it. BuildCandidateList
    // therefore fills that index before it hands the rows over.
    options.QualifiedMark = [this](const TQOR_UserAdds &registration) { return MarkOf(&registration); };
    m_grid = std::make_unique<TCandidateGrid>(form->lpParticipants, Environment(), source, options);
    // The flag column is a narrow strip whatever the style's smallest
    // column is.
    QHeaderView *header = form->cxParticipantTable->horizontalHeader();
    header->setMinimumSectionSize(std::min(header->minimumSectionSize(), FlagColumnWidth));
    header->resizeSection(ColFlag, FlagColumnWidth);

    TConflictGridOptions conflictOptions;
    conflictOptions.Suffix = kFinalLayoutSuffix;
    conflictOptions.KindTextId = 1520;
    conflictOptions.MessageTextId = 1521;
    m_conflictGrid = std::make_unique<TConflictGrid>(form->lpMessages, Environment(), source, form->lErrorMessages,
                                                     form->iError, conflictOptions);

    TNexus_ServerEngine *engine = Environment().Engine;
    if (!engine && m_context.RaceManager)
        engine = &m_context.RaceManager->Engine();
    // Without a database engine the dialog still has its grids but no group tree. The code that
    // uses m_tree outside this function tests it for that reason.
    if (!engine)
        return;
    TGroupTreeHooks hooks;
    // A driver moved into or out of a group can change who is still a candidate, which conflicts
    // exist and whether all numbers are assigned, so all three are worked out again. The hook
    // below is the smaller case where the conflicts alone have changed.
    hooks.MembersChanged = [this] {
        BuildCandidateList();
        FillConflictGrid();
        UpdateNumberingButtons();
    };
    hooks.ConflictsChanged = [this] { FillConflictGrid(); };
    hooks.RemoveGroupEnabled = [this](bool on) {
        if (m_form)
            m_form->btnRemoveGroup->setEnabled(on);
    };
    // Leaves under this dialog's own sender id, so OnBusEvent ignores the message when it comes
    // back.
    hooks.Broadcast = [this](int kind, int64_t object) { Publish(uint8_t(kind), int32_t(object)); };
    hooks.ShowFailure = [this](const QString &why) { ShowFailure(why); };
    m_tree = std::make_unique<TFlow_GroupTree>(Environment(), m_context, form->tvGroupTree, *form,
                                               std::make_unique<TFinalGroupTreePolicy>(*engine, m_context.RaceManager),
                                               hooks);
    TFlow_GroupTree *tree = m_tree.get();
    TCandidateDragHooks drag;
    drag.StartDrag = [tree](TQOR_UserAdds *candidate) -> QMimeData * {
        // MakeDragData takes no argument, so the tree has to be told first which candidate is
        // being dragged.
        tree->StartGridDrag(candidate);
        return tree->MakeDragData();
    };
    drag.CanDrop = [tree](const QMimeData *data) { return tree->GridDragOver(data); };
    drag.Drop = [tree](const QMimeData *data) { return tree->GridDragDrop(data); };
    m_grid->SetDragHooks(drag);
    QObject::connect(m_grid.get(), &TCandidateGrid::CandidateFocused, form,
                     [tree](TQOR_UserAdds *candidate) { tree->ParticipantFocusChanged(candidate); });
    QObject::connect(m_grid.get(), &TCandidateGrid::CandidateActivated, form, [tree](TQOR_UserAdds *candidate) {
        // InsertSelectedParticipant takes no argument either. Reporting the focus first makes sure
        // that the activated row is the one inserted.
        tree->ParticipantFocusChanged(candidate);
        tree->InsertSelectedParticipant();
    });
    QObject::connect(m_conflictGrid.get(), &TConflictGrid::ConflictFocused, form,
                     [tree](TQOR_ErrorMsg *conflict) { tree->MarkConflict(conflict); });
}

void TFlow_FinalHeatClassification::Show()
{
    if (m_tree)
        m_tree->SetShowFrequency(true);
    // Precedes the first selection, which nevertheless raises no handler because
    // SelectFirstSection blocks the combo box and clears m_handlersEnabled.
    WireEvents();
    m_form->SetCaptionKey(TextId(FinalHeatCaptionText), FinalHeatHelpIndex);
    SelectFirstSection();
    {
        const QSignalBlocker block(m_form->cbIncAllPilots);
        m_form->cbIncAllPilots->setChecked(false);
    }
    m_filterText.clear();
    m_form->ShowForm();
}

void TFlow_FinalHeatClassification::BringToFront()
{
    if (m_form)
        m_form->ShowForm();
}

void TFlow_FinalHeatClassification::WireEvents()
{
    static const char *const kWired = "finalHeatClassificationWired";
    TGUI_FinalHeatClassificationDlg *form = m_form.get();
    // Show can run more than once on the same form. Without this mark the buttons would be
    // connected again, and one click on btnAddGroup would then add two groups.
    if (form->property(kWired).toBool())
        return;
    form->setProperty(kWired, true);
    // The form serves as the context object of the connections, so they end when the form is
    // destroyed and the lambdas are not called after that.
    QObject::connect(form->cbSectionSelection, qOverload<int>(&QComboBox::currentIndexChanged), form,
                     [this](int index) { SectionChange(index); });
    QObject::connect(form->btnBuildClassification, &QPushButton::clicked, form, [this] { BuildFinalsClick(); });
    QObject::connect(form->btnDeleteClassification, &QPushButton::clicked, form, [this] { DeleteFinalsClick(); });
    QObject::connect(form->btnAddGroup, &QPushButton::clicked, form, [this] { AddGroup(); });
    QObject::connect(form->btnRemoveGroup, &QPushButton::clicked, form, [this] { RemoveGroup(); });
    // Obeys m_handlersEnabled, so a tick that changes while a section is being loaded does not
    // rebuild the list halfway through.
    QObject::connect(form->cbIncAllPilots, &QCheckBox::toggled, form, [this] {
        if (m_handlersEnabled)
            IncludeAllPilotsChange();
    });
    QObject::connect(form->cbConsecutivelyNr, &QCheckBox::toggled, form, [this] { ConsecutiveNumbersChange(); });
    QObject::connect(form->btnCreatePilotNumber, &QPushButton::clicked, form, [this] { CreatePilotNumbers(); });
    QObject::connect(form->btnResetPilotNumber, &QPushButton::clicked, form, [this] { ResetPilotNumbers(); });
    QObject::connect(form->btnCreateCrossPilotNr, &QPushButton::clicked, form, [this] { CreateCrossPilotNumbers(); });
    QObject::connect(form->btnResetCrossPilotNr, &QPushButton::clicked, form, [this] { ResetCrossPilotNumbers(); });
    QObject::connect(form->btnClose, &QPushButton::clicked, form, [this] { Close(); });
    QObject::connect(m_grid.get(), &TCandidateGrid::FilterChanged, form,
                     [this](const QString &text) { FilterChanged(text); });
}

// ---- Section -------------------------------------------------------------------

void TFlow_FinalHeatClassification::SelectFirstSection()
{
    // Cleared first, so that a race without a matching section, or no race manager at all, leaves
    // an empty dialog and not the previous section.
    m_section = nullptr;
    m_handlersEnabled = false;
    TGUI_FinalHeatClassificationDlg *form = m_form.get();
    int count = 0;
    if (m_context.RaceManager) {
        // Filling the combo box changes its current index. The signal is held back so that the
        // selection is handled once, below.
        const QSignalBlocker block(form->cbSectionSelection);
        TCore_MasterDataSettings display;
        if (m_context.MasterData)
            display = m_context.MasterData->Settings();
        count = FillSectionComboBox(form->cbSectionSelection, m_context.RaceManager->GetSectionManager(),
                                    int(TGroupType::gtFinal), true, true, display);
    }
    // A count above 0 can come only from the branch with a race manager, so the pointer needs no
    // second test. The combo box entries carry section keys, and the key of entry 0 is resolved to
    // the section here.
    if (count > 0)
        m_section = m_context.RaceManager->GetSectionManager().FindByKey(
            form->cbSectionSelection->itemData(0, Qt::UserRole).toUInt());
    RefreshSection();
    m_handlersEnabled = true;
}

void TFlow_FinalHeatClassification::SectionChange(int index)
{
    // An index of -1 is what a combo box reports when nothing is selected.
    if (!m_handlersEnabled || index < 0 || !m_context.RaceManager)
        return;
    const uint32_t key = m_form->cbSectionSelection->itemData(index, Qt::UserRole).toUInt();
    TQOR_Section *section = m_context.RaceManager->GetSectionManager().FindByKey(key);
    // A key that is no longer known leaves the dialog on the section shown before.
    if (!section)
        return;
    m_section = section;
    m_handlersEnabled = false;
    {
        // Include-all is a choice for one section and is not carried to the next. It has to be
        // unticked before RefreshSection, because BuildCandidateList reads the box.
        const QSignalBlocker block(m_form->cbIncAllPilots);
        m_form->cbIncAllPilots->setChecked(false);
    }
    RefreshSection();
    m_handlersEnabled = true;
}

void TFlow_FinalHeatClassification::RefreshSection()
{
    // The result is not looked at here: BuildCandidateList prepares the ranking it needs once more
    // and keeps the reason if that fails.
    if (m_section)
        PrepareQualifiedList(m_section, false);
    FillTree();
    UpdateNumberingButtons();
    UpdateBuildButtons();
    if (m_tree)
        m_tree->ResetDragState();
    BuildCandidateList();
    FillConflictGrid();
    // UpdateBuildButtons has enabled building for a section without groups. Now that the
    // candidates are known, this is narrowed to sections with at least one qualified driver, so
    // the line must stay behind BuildCandidateList.
    if (m_section && !m_section->HasGroups(TGroupType::gtFinal))
        m_form->btnBuildClassification->setEnabled(AnyQualifiedCandidate());
    m_form->btnAddGroup->setEnabled(m_section != nullptr);
    // A freshly filled tree has no group picked for removal yet.
    m_form->btnRemoveGroup->setEnabled(false);
}

void TFlow_FinalHeatClassification::FillTree()
{
    // The tree flow cannot be asked to show nothing here, so the widget is cleared directly;
    // otherwise the groups of the last section would remain visible.
    if (!m_section || !m_tree) {
        m_form->tvGroupTree->clear();
        return;
    }
    m_tree->Fill(m_section);
}

void TFlow_FinalHeatClassification::UpdateNumberingButtons()
{
    TGUI_FinalHeatClassificationDlg *form = m_form.get();
    // Creating numbers needs at least one final group. Resetting asks for more: all numbers must
    // be assigned, so a partly numbered section offers creation but no reset.
    const bool hasGroups = m_section && m_section->HasGroups(TGroupType::gtFinal);
    form->btnCreatePilotNumber->setEnabled(hasGroups);
    form->btnCreateCrossPilotNr->setEnabled(hasGroups);
    const TRace_FinalManager *finals = m_section ? &m_section->GetFinalManager() : nullptr;
    form->btnResetPilotNumber->setEnabled(finals && finals->AllPilotNumbersAssigned());
    form->btnResetCrossPilotNr->setEnabled(finals && finals->AllPilotNumbersAssignedInAllSections());
}

void TFlow_FinalHeatClassification::UpdateBuildButtons()
{
    TGUI_FinalHeatClassificationDlg *form = m_form.get();
    // Must be set before the delete button, because CanDeleteFinals reads this button's state. For
    // a section with groups and no heat run, build goes off first and delete then comes on.
    form->btnBuildClassification->setEnabled(m_section && !m_section->HasGroups(TGroupType::gtFinal));
    form->btnDeleteClassification->setEnabled(m_section && CanDeleteFinals());
}

bool TFlow_FinalHeatClassification::CanDeleteFinals() const
{
    // An enabled build button is taken as the sign that there are no finals to delete, so a caller
    // has to bring that button up to date before asking.
    if (!m_section || m_form->btnBuildClassification->isEnabled())
        return false;
    // As soon as one final heat has been run, the groups can no longer be deleted from this
    // dialog.
    return !m_section->GetFinalManager().AnyHeatRun();
}

// ---- Qualified drivers ----------------------------------------------------------

bool TFlow_FinalHeatClassification::PrepareQualifiedList(TQOR_Section *section, bool building, QString *error)
{
    // Returns without touching error. A false with an empty text thus means that there was nothing
    // to rank, not that ranking failed.
    if (!section || !m_context.RaceManager)
        return false;
    TCore_RaceConfig &config = m_context.RaceConfig ? *m_context.RaceConfig : m_context.RaceManager->RaceConfig();
    try {
        // A member of a combined section whose drivers are ranked together
        // takes its drivers from the parent's ranking.
        const TQOR_SectionData &data = section->GetSectionData();
        // Stays null for a section that is ranked by itself. It becomes the parent only if the
        // section is of the linked kind and the parent's rule has type index 3 and qualifying mode
        // 1; the table is then built for the parent.
        TQOR_Section *deciding = nullptr;
        if (data.IsAuxiliaryKind(SectionKind::kLinked4)) {
            TQOR_Section *parent = m_context.RaceManager->GetSectionManager().FindByKey(data.GetParentId());
            const TQOR_Rule *parentRule = parent ? parent->GetRule() : nullptr;
            if (parentRule && parentRule->GetTypeIndex() == kCombinedRankedTogether && parentRule->GetQualyMode() == 1)
                deciding = parent;
        }
        bool built = false;
        {
            // Only drivers with a qualifying result reach the ranking here.
            const TSwitchBack includeAll(config.QualyIncludeAllPilots, false);
            built = m_context.RaceManager->TableManager().BuildQualyTable(deciding ? deciding : section);
        }
        if (!built) {
            if (error)
                *error = Text(TextQualifiedFailed, QStringLiteral("The qualifying ranking of the section could not "
                                                                   "be built, so it is unknown who is qualified for "
                                                                   "the finals. Nothing was built."));
            return false;
        }
        // A reference to the section's own list, not a copy: what is added here is what a
        // following BuildFinals finds.
        TQOR_UserAddsList &qualified = section->QualyClassification();
        const TRace_ParticipantManager &participants = section->GetParticipantManager();
        if (deciding) {
            // The section's drivers in the order of the parent's ranking.
            const TQOR_UserAddsList &ranking = deciding->QualyClassification();
            // The outer loop follows the parent's ranking so that its order is carried over, and
            // IndexOf keeps a driver from being entered twice. If the parent ranks P, Q, R and
            // this section holds R and P, the list becomes P, R.
            qualified.Clear();
            for (int r = 0; r < ranking.Count(); ++r) {
                const TQOR_UserAdds *ranked = ranking.GetItem(r);
                for (int i = 0; i < participants.GetCount(); ++i) {
                    TQOR_UserAdds *participant = participants.GetParticipant(i);
                    if (participant && RankedRegistration(participant) == ranked && qualified.IndexOf(participant) < 0)
                        qualified.Add(participant);
                }
            }
        }
        // Unranked drivers are appended behind the ranked ones, so nobody who qualified loses a
        // place. This happens only for a build; for display, BuildCandidateList lists such drivers
        // itself with mark 0.
        if (building && m_form->cbIncAllPilots->isChecked()) {
            for (int i = 0; i < participants.GetCount(); ++i) {
                TQOR_UserAdds *participant = participants.GetParticipant(i);
                if (participant && qualified.IndexOf(participant) < 0)
                    qualified.Add(participant);
            }
        }
        const TQOR_Rule *rule = section->GetRule();
        // Runs before candidates are collected, since BuildCandidateList passes over a
        // registration whose final position is not 0. A rule with type index 1 and final mode 0
        // skips the reset, type index 1 with mode 1 gets it, and type index 3 gets it in any mode.
        // An ordinary section without a rule skips it too.
        if (IsTopOrPlus(*section) || (rule && (rule->GetTypeIndex() != 1 || rule->GetFinalMode() == 1)))
            section->ResetUngroupedFinalPositions();
    } catch (const std::exception &failure) {
        // An exception is answered like a table that could not be built, with its own text added
        // below the general sentence.
        if (error)
            *error = Text(TextQualifiedFailed, QStringLiteral("The qualifying ranking of the section could not be "
                                                              "built, so it is unknown who is qualified for the "
                                                              "finals. Nothing was built."))
                     + QStringLiteral("\r\r") + LocalFailureText(failure);
        return false;
    }
    return true;
}

void TFlow_FinalHeatClassification::BuildCandidateList()
{
    m_candidates.clear();
    // An empty text after this function means that the list came from a sound ranking;
    // BuildFinalsClick relies on that before it builds.
    m_candidateFailure.clear();
    // A failure does not stop the filling and opens no box. The first reason is kept for
    // BuildFinalsClick, so merely looking at a section stays quiet.
    const auto prepare = [this](TQOR_Section *whose) {
        QString failure;
        if (!PrepareQualifiedList(whose, false, &failure) && m_candidateFailure.isEmpty())
            m_candidateFailure = failure;
    };
    TQOR_Section *section = m_section;
    // Skips null, drivers who already hold a final position and drivers already listed. The first
    // mark given to a driver therefore stays, which is why qualified drivers are taken before the
    // rest. The index equals the place in m_candidates: the first entry gets 0.
    const auto take = [this](TQOR_UserAdds *registration, uint8_t mark) {
        if (!registration || registration->GetPosition(TGroupType::gtFinal) != 0)
            return;
        for (const TFinalCandidate &candidate : m_candidates)
            if (candidate.Registration == registration)
                return;
        m_candidates.push_back({registration, mark, int(m_candidates.size())});
    };
    const bool includeAll = m_form->cbIncAllPilots->isChecked();
    if (section && m_context.RaceManager) {
        if (IsTopOrPlus(*section)) {
            TQOR_Section *parent =
                m_context.RaceManager->GetSectionManager().FindByKey(section->GetSectionData().GetParentId());
            const TQOR_Rule *parentRule = parent ? parent->GetRule() : nullptr;
            // With qualifying mode 1 the parent holds one ranking for its sections, and this
            // section takes its share of it. With another mode the section's own ranking counts.
            if (parent && parentRule && parentRule->GetQualyMode() == 1) {
                prepare(parent);
                const TQOR_UserAddsList &ranking = parent->QualyClassification();
                if (includeAll) {
                    for (int i = 0; i < ranking.Count(); ++i)
                        take(ranking.GetItem(i), 1);
                    const TRace_ParticipantManager &others = parent->GetParticipantManager();
                    // Goes through all drivers of the parent, but those taken from the ranking
                    // just above are not entered again and keep mark 1.
                    for (int i = 0; i < others.GetCount(); ++i)
                        take(others.GetParticipant(i), 0);
                } else {
                    // Both values are used as positions in the ranking. With top 10 and plus 20,
                    // the top section takes indexes 0 to 9 and the plus section 10 to 19. A plus
                    // value of 0 lets the plus section run to the end of the ranking, and a
                    // ranking of 14 drivers ends it at index 13.
                    const int top = parentRule->GetTopPilotCount();
                    const int plus = parentRule->GetPlusPilotCount();
                    int first = 0;
                    int end = top;
                    if (!section->GetSectionData().IsAuxiliaryKind(SectionKind::kTop)) {
                        first = top;
                        end = plus != 0 ? plus : ranking.Count();
                    }
                    for (int i = first; i < end && i < ranking.Count(); ++i)
                        take(ranking.GetItem(i), 1);
                }
            } else if (parent) {
                prepare(section);
                // The section's own ranking supplies the qualified. With include-all the parent's
                // remaining drivers follow as unqualified.
                const TQOR_UserAddsList &own = section->QualyClassification();
                for (int i = 0; i < own.Count(); ++i)
                    take(own.GetItem(i), 1);
                if (includeAll) {
                    const TRace_ParticipantManager &others = parent->GetParticipantManager();
                    for (int i = 0; i < others.GetCount(); ++i)
                        take(others.GetParticipant(i), 0);
                }
            }
        } else {
            prepare(section);
            // Whose ranking marks a driver as qualified.
            const TQOR_SectionData &data = section->GetSectionData();
            const TQOR_Section *parent = data.IsAuxiliaryKind(SectionKind::kLinked4)
                                             ? m_context.RaceManager->GetSectionManager().FindByKey(data.GetParentId())
                                             : nullptr;
            const TQOR_Rule *parentRule = parent ? parent->GetRule() : nullptr;
            // The same condition as in PrepareQualifiedList. The two must agree, or the marks
            // would come from a different ranking than the one that was prepared.
            const bool rankedByParent =
                parentRule && parentRule->GetTypeIndex() == kCombinedRankedTogether && parentRule->GetQualyMode() == 1;
            const TRace_ParticipantManager &participants = section->GetParticipantManager();
            for (int i = 0; i < participants.GetCount(); ++i) {
                TQOR_UserAdds *registration = participants.GetParticipant(i);
                if (!registration)
                    continue;
                const bool qualified =
                    rankedByParent ? parent->IsParticipantOfRaceType(RankedRegistration(registration), TGroupType::gtFinal)
                                   : section->IsParticipantOfRaceType(registration, TGroupType::gtFinal);
                // All drivers of an ordinary section who have no final place yet are listed,
                // whether include-all is ticked or not. They stand in participant order, and the
                // mark alone tells who is qualified.
                take(registration, qualified ? 1 : 0);
            }
        }
    }
    // Rebuilt before SetCandidates, because the grid asks MarkOf for the flag of a row and would
    // otherwise see marks of the previous list.
    m_candidateIndex.clear();
    std::vector<TQOR_UserAdds *> rows;
    for (const TFinalCandidate &candidate : m_candidates) {
        m_candidateIndex.insert(candidate.Registration, candidate.Index);
        rows.push_back(candidate.Registration);
    }
    m_grid->SetCandidates(rows);
    // Counts the whole list, independent of what the filter box lets through.
    m_form->lParticipants->setText(QString::number(m_candidates.size()));
}

bool TFlow_FinalHeatClassification::AnyQualifiedCandidate() const
{
    // Decides whether building makes sense while include-all is unticked.
    return std::any_of(m_candidates.begin(), m_candidates.end(),
                       [](const TFinalCandidate &candidate) { return candidate.Qualified == 1; });
}

const TFinalCandidate *TFlow_FinalHeatClassification::CandidateOf(const TQOR_UserAdds *registration) const
{
    const auto found = m_candidateIndex.constFind(registration);
    // The pointer leads into m_candidates and becomes invalid with the next BuildCandidateList.
    // Null means that the registration is not a candidate at present.
    return found == m_candidateIndex.constEnd() ? nullptr : &m_candidates[size_t(*found)];
}

int TFlow_FinalHeatClassification::MarkOf(const TQOR_UserAdds *registration) const
{
    const TFinalCandidate *candidate = CandidateOf(registration);
    // An unlisted registration gets the same 0 as an unqualified candidate.
    return candidate ? candidate->Qualified : 0;
}

void TFlow_FinalHeatClassification::FilterChanged(const QString &text)
{
    m_filterText = text;
}

// ---- Conflicts -------------------------------------------------------------------

void TFlow_FinalHeatClassification::FillConflictGrid()
{
    // The grid has to let go before the list is released, as its rows point at the messages in it.
    // Without a section the new list stays null and the grid stays empty.
    m_conflictGrid->SetConflicts(nullptr);
    m_conflicts.reset();
    if (m_section)
        m_conflicts = m_section->GetFinalManager().BuildConflictList();
    m_conflictGrid->SetConflicts(m_conflicts.get());
}

// ---- Building and deleting --------------------------------------------------------

void TFlow_FinalHeatClassification::ShowFailure(const QString &reason)
{
    ShowMessageBoxOnForm(*m_form.get(), reason, mkWarning, mbOk);
}

void TFlow_FinalHeatClassification::Publish(uint8_t kind, int32_t object)
{
    // Without a bus the change simply goes unannounced; the dialog's own views do not depend on
    // it.
    if (TCore_EventHandle *bus = EventBus())
        bus->Broadcast(kSenderId, kind, object);
}

void TFlow_FinalHeatClassification::RebuildOverview()
{
    if (m_context.Overview)
        m_context.Overview->Rebuild();
}

bool TFlow_FinalHeatClassification::Confirm(int textId, const QString &extra)
{
    const QString text = m_form->GetText(TextId(textId)) + extra;
    // Any way of leaving the box other than OK counts as a refusal.
    return ShowMessageBoxOnForm(*m_form.get(), text, mkConfirmation, TMsgDlgButtons(mbOk) | mbCancel) == mrOk;
}

void TFlow_FinalHeatClassification::BuildFinalsClick()
{
    TQOR_Section *section = m_section;
    if (!section)
        return;
    TRace_FinalManager &finals = section->GetFinalManager();
    if (finals.IsBuilt())
        return;
    const QString buildFailed =
        Text(TextBuildFailed, QStringLiteral("The finals could not be built; nothing was stored."));
    QString failure;
    {
        // The busy cursor lasts for the block, so it is gone again before the views are refreshed
        // and the final message box opens.
        TBusyCursor busy;
        finals.SetSectionKey(section->GetKey());
        if (IsTopOrPlus(*section)) {
            // The candidates as listed now take the places of the qualified;
            // they must come from a sound ranking.
            BuildCandidateList();
            if (!m_candidateFailure.isEmpty()) {
                ShowFailure(m_candidateFailure);
                return;
            }
            // The section's qualified list is replaced by the candidates in their listed order.
            // With include-all ticked this covers the unqualified drivers too.
            TQOR_UserAddsList &qualified = section->QualyClassification();
            qualified.Clear();
            for (const TFinalCandidate &candidate : m_candidates)
                qualified.Add(candidate.Registration);
        } else if (!PrepareQualifiedList(section, true, &failure)) {
            // Without a sound qualified list nobody can be placed.
            ShowFailure(failure);
            return;
        }
        bool built = false;
        bool heldInMemory = false;
        try {
            TSqliteTransaction transaction(finals.Groups().GetEngine().GetDatabase());
            built = finals.BuildFinals();
            // Noted before the commit, so that two failures can be told apart. If BuildFinals
            // succeeded but Commit threw, built is turned back to false while this stays true, and
            // the groups left in memory are removed below.
            heldInMemory = built;
            if (built)
                transaction.Commit();
        } catch (const std::exception &error) {
            failure = buildFailed + QStringLiteral("\r\r") + LocalFailureText(error);
            built = false;
        }
        if (!built) {
            // Nothing was stored: the manager holds no group either.
            if (heldInMemory)
                finals.Clear(false);
            if (failure.isEmpty())
                failure = buildFailed;
        }
        // Prepares the list again without the building flag, which takes out the drivers that
        // include-all had appended for the build. The top and plus sections are prepared anew by
        // BuildCandidateList further down.
        if (!IsTopOrPlus(*section))
            PrepareQualifiedList(section, false);
    }
    FillTree();
    UpdateNumberingButtons();
    BuildCandidateList();
    FillConflictGrid();
    RebuildOverview();
    // Asks the section itself and not the result of the build, so the buttons match what is there
    // after a success as well as after a failure.
    if (section->HasGroups(TGroupType::gtFinal)) {
        m_form->btnBuildClassification->setEnabled(false);
        m_form->btnDeleteClassification->setEnabled(CanDeleteFinals());
    } else {
        // With include-all ticked, building is offered even if nobody qualified, since the drivers
        // are then taken regardless of rank.
        m_form->btnBuildClassification->setEnabled(m_form->cbIncAllPilots->isChecked() || AnyQualifiedCandidate());
        m_form->btnDeleteClassification->setEnabled(false);
    }
    Publish(10, int32_t(section->GetKey()));
    if (!failure.isEmpty())
        ShowFailure(failure);
}

void TFlow_FinalHeatClassification::DeleteFinalsClick()
{
    TQOR_Section *section = m_section;
    if (!section)
        return;
    TRace_FinalManager &finals = section->GetFinalManager();
    // Either sign is enough to go on, so groups that exist without the finals counting as built
    // can be deleted as well.
    if (!finals.IsBuilt() && finals.GetGroupCount() == 0)
        return;
    if (!Confirm(TextDeleteFinals))
        return;
    QString failure;
    {
        TBusyCursor busy;
        try {
            // The argument true distinguishes this from the clean-up after a failed build, where
            // nothing had been stored and false is passed.
            finals.Clear(true);
        } catch (const std::exception &error) {
            failure = Text(TextDeleteFailed, QStringLiteral("The finals could not be deleted; they stay as they "
                                                            "were."))
                      + QStringLiteral("\r\r") + LocalFailureText(error);
        }
    }
    FillTree();
    UpdateNumberingButtons();
    BuildCandidateList();
    FillConflictGrid();
    RebuildOverview();
    // After a success it is certain that no group is left, so the buttons are set directly. After
    // a failure UpdateBuildButtons works them out from what still exists.
    if (failure.isEmpty()) {
        m_form->btnDeleteClassification->setEnabled(false);
        m_form->btnBuildClassification->setEnabled(m_form->cbIncAllPilots->isChecked() || AnyQualifiedCandidate());
        Publish(10, int32_t(section->GetKey()));
    } else {
        UpdateBuildButtons();
        ShowFailure(failure);
    }
}

void TFlow_FinalHeatClassification::IncludeAllPilotsChange()
{
    BuildCandidateList();
    // Follows the rebuilt list, since AnyQualifiedCandidate reads it. A section that already has
    // groups keeps its build button off.
    if (m_section && !m_section->HasGroups(TGroupType::gtFinal))
        m_form->btnBuildClassification->setEnabled(m_form->cbIncAllPilots->isChecked() || AnyQualifiedCandidate());
}

void TFlow_FinalHeatClassification::ConsecutiveNumbersChange()
{
    const bool on = m_form->cbConsecutivelyNr->isChecked();
    m_form->sedtOffset->setEnabled(on);
    m_form->lOffset->setEnabled(on);
}

// ---- Groups ------------------------------------------------------------------------

bool TFlow_FinalHeatClassification::AddGroup()
{
    TQOR_Section *section = m_section;
    // The way to the scheme leads through the section's rule; if either is missing there is
    // nothing to derive a group from, and the call ends quietly with false.
    const TQOR_Rule *rule = section ? section->GetRule() : nullptr;
    const TQOR_F_Scheme *scheme = rule ? rule->GetFinalScheme() : nullptr;
    if (!scheme)
        return false;
    TRace_FinalManager &finals = section->GetFinalManager();
    const uint8_t mode = scheme->GetFinalMode();
    if (mode >= kNoFinalsMode)
        return false;

    // These starting values describe the first group: letter A. In the extended mode the level
    // stays 0, as there the letter alone sets the number of heats.
    uint8_t letter = kLetterA;
    uint32_t level = 0;
    uint16_t heats = 0;
    if (mode == kExtendedMode) {
        if (finals.GetGroupCount() > 0) {
            const TQOR_Group *from = nullptr;
            // The new letter follows the group at the growing end of the list. With 1 that is the
            // first group: C, B, A is continued with D. With 0 it is the last: A, B, C is
            // continued with D as well.
            switch (scheme->GetStartWithA()) {
            case 1: from = finals.GetFirstGroup(); break;
            case 0: from = finals.GetLastGroup(); break;
            default: return false;
            }
            if (!from || from->GetLetterIndex() >= kLetterZ)
                return false;
            letter = uint8_t(from->GetLetterIndex() + 1);
        }
        heats = uint16_t(scheme->GetExtFinalCount(letter));
    } else {
        if (finals.GetGroupCount() == 0) {
            // The first group of a chain takes the scheme's first size and keeps letter A.
            level = scheme->GetFirstFinalSize();
        } else {
            const TQOR_Group *last = finals.GetLastGroup();
            // The scheme derives both letter and size from the level and letter of the last group,
            // so the two calls must be given the same group.
            letter = scheme->GetNextGroupLetter(last->GetFinalLevel(), last->GetLetterIndex());
            level = scheme->GetNextFinalSize(last->GetFinalLevel(), last->GetLetterIndex());
        }
        // No further level or letter in the chain: nothing is added. A
        // level of 0 (an unknown direction of the chain) is no level either.
        if (level == 0 || level > TQOR_F_Scheme::kLargestFinalSize || letter > kLetterZ)
            return false;
        heats = scheme->GetFinalCount(level);
    }

    // Until the manager takes it over, the group belongs to this function. A failure on the way
    // releases it without the manager having seen it.
    auto made = std::make_unique<TQOR_Group>(finals.Groups().GetEngine());
    made->SetRaceType(TGroupType::gtFinal);
    made->SetNumber(0);
    made->SetLetterIndex(letter);
    made->SetFinalLevel(level);
    made->SetFinalNumber(heats);
    made->SetSection(section);
    made->SetTrack(section->GetTrack());
    // The race manager's current event comes first. If there is none or its key is 0, the event id
    // stored with the section is used for the link.
    uint32_t eventKey = m_context.RaceManager ? m_context.RaceManager->GetCurrentEvent().GetKey() : 0;
    if (eventKey == 0)
        eventKey = section->GetSectionData().GetEventId();
    QString failure;
    try {
        // Group, link and heats belong together in the database. An exception skips the commit, so
        // the steps before it are not made final.
        TSqliteTransaction transaction(finals.Groups().GetEngine().GetDatabase());
        // Comes first, because the link needs the key that the insert gives the group. A key of 0
        // afterwards is treated as a failure like a refused link.
        made->Insert();
        if (made->GetKey() == 0 || !CreateLinkup(finals.Groups().GetEngine(), eventKey, section->GetKey(),
                                                 made->GetKey(), TGroupType::gtFinal))
            throw std::runtime_error("The final group could not be linked to its section.");
        section->CreateFinalHeatsOfGroup(*made);
        finals.CreateHeats(*made);
        transaction.Commit();
    } catch (const std::exception &error) {
        failure = LocalFailureText(error);
    }
    if (!failure.isEmpty()) {
        ShowFailure(Text(TextAddGroupFailed, QStringLiteral("The final group could not be added; nothing was "
                                                            "stored."))
                    + QStringLiteral("\r\r") + failure);
        return false;
    }
    finals.SetSectionKey(section->GetKey());
    // Done after the commit, so the manager does not list a group that the database lacks. From
    // here on made is empty and group is the pointer to use.
    TQOR_Group *group = finals.AddGroup(std::move(made));
    // The tree shows the groups in the manager's order: a group that goes
    // first in the extended mode is the first node.
    if (finals.Groups().IndexOf(group) == finals.GetGroupCount() - 1 && m_form->tvGroupTree->topLevelItemCount() > 0)
        AddGroupNode(m_form->tvGroupTree, group, Texts());
    else
        FillTree();
    RebuildOverview();
    // Switched off before the next line, because CanDeleteFinals answers no as long as building is
    // enabled.
    m_form->btnBuildClassification->setEnabled(false);
    m_form->btnDeleteClassification->setEnabled(CanDeleteFinals());
    UpdateNumberingButtons();
    Publish(10, int32_t(section->GetKey()));
    return true;
}

TQOR_Group *TFlow_FinalHeatClassification::SelectedGroup() const
{
    QTreeWidgetItem *node = m_form->tvGroupTree->currentItem();
    // If the current node carries no group, the tree flow is asked for its selected group instead.
    if (TQOR_Group *group = NodeObject<TQOR_Group>(node))
        return group;
    return m_tree ? m_tree->SelectedGroup() : nullptr;
}

void TFlow_FinalHeatClassification::RemoveGroup()
{
    TQOR_Section *section = m_section;
    TQOR_Group *group = SelectedGroup();
    // A group that still has drivers is not removed; they have to be taken out of it first.
    if (!section || !group || group->GetParticipantCount() > 0)
        return;
    TRace_FinalManager &finals = section->GetFinalManager();
    // Makes sure that the selected group belongs to the section shown and not to another one's
    // manager.
    if (finals.Groups().IndexOf(group) < 0)
        return;
    // The group's name is added to the question, so it is read here while the group still exists.
    // The pointer is not used again after RemoveGroup.
    if (!Confirm(TextRemoveGroup, QStringLiteral("\r\r>> ") + group->GetFinalName(Texts())))
        return;
    if (!finals.RemoveGroup(group, section->GetKey())) {
        ShowFailure(Text(TextRemoveGroupFailed, QStringLiteral("The final group could not be removed; it stays as "
                                                               "it was.")));
        return;
    }
    FillTree();
    RebuildOverview();
    UpdateNumberingButtons();
    // With the last group gone the section can be built afresh, under the same condition as after
    // deleting all finals.
    if (finals.GetGroupCount() == 0) {
        m_form->btnBuildClassification->setEnabled(m_form->cbIncAllPilots->isChecked() || AnyQualifiedCandidate());
        m_form->btnDeleteClassification->setEnabled(false);
    } else {
        m_form->btnDeleteClassification->setEnabled(CanDeleteFinals());
    }
    Publish(10, int32_t(section->GetKey()));
    m_form->btnRemoveGroup->setEnabled(false);
}

// ---- Numbering ---------------------------------------------------------------------

void TFlow_FinalHeatClassification::FinishNumbering(bool done)
{
    // The tree is filled again after a failure too, so it shows the numbers the managers really
    // hold.
    FillTree();
    // Object 0 names no single section, unlike the messages about groups, which carry the
    // section's key.
    Publish(2, 0);
    if (!done)
        ShowFailure(Text(TextNumberingFailed, QStringLiteral("The numbers could not be stored; they stay as they "
                                                             "were.")));
}

void TFlow_FinalHeatClassification::CreatePilotNumbers()
{
    if (!m_section)
        return;
    TRace_FinalManager &finals = m_section->GetFinalManager();
    // The question comes only when all numbers are already assigned. A partly numbered section is
    // numbered without asking.
    if (finals.AllPilotNumbersAssigned() && !Confirm(TextRenumber))
        return;
    bool done = false;
    {
        TBusyCursor busy;
        // The offset is handed over even while its box is disabled; the first argument tells
        // whether consecutive numbering is wanted.
        done = finals.AssignPilotNumbers(m_form->cbConsecutivelyNr->isChecked(), uint32_t(m_form->sedtOffset->value()));
    }
    // Both states are read back from the manager and not assumed, so they are right even if the
    // numbering failed.
    m_form->btnResetPilotNumber->setEnabled(finals.AllPilotNumbersAssigned());
    m_form->btnResetCrossPilotNr->setEnabled(finals.AllPilotNumbersAssignedInAllSections());
    FinishNumbering(done);
}

void TFlow_FinalHeatClassification::ResetPilotNumbers()
{
    if (!m_section || !Confirm(TextResetNumbers))
        return;
    TRace_FinalManager &finals = m_section->GetFinalManager();
    bool done = false;
    {
        TBusyCursor busy;
        done = finals.ResetPilotNumbers();
    }
    m_form->btnResetPilotNumber->setEnabled(false);
    m_form->btnResetCrossPilotNr->setEnabled(finals.AllPilotNumbersAssignedInAllSections());
    FinishNumbering(done);
}

void TFlow_FinalHeatClassification::CreateCrossPilotNumbers()
{
    // Numbering across sections goes through the qualifying group manager, while the two functions
    // above use the final manager. A section without one cannot be numbered this way.
    TRace_GroupManager *qualy = m_section ? m_section->GetGroupManager(TGroupType::gtQualy) : nullptr;
    if (!qualy || !m_context.MasterData)
        return;
    if (qualy->AllPilotNumbersAssignedInAllSections() && !Confirm(TextRenumber))
        return;
    bool done = false;
    {
        TBusyCursor busy;
        // The country list comes from the master data, which is why the function gives up early
        // without it.
        done = qualy->AssignPilotNumbersAcrossSections(m_form->cbEfraCrossPilotNr->isChecked(),
                                                       m_context.MasterData->Countries(), Texts());
    }
    m_form->btnResetPilotNumber->setEnabled(qualy->AllPilotNumbersAssigned());
    m_form->btnResetCrossPilotNr->setEnabled(qualy->AllPilotNumbersAssignedInAllSections());
    FinishNumbering(done);
}

void TFlow_FinalHeatClassification::ResetCrossPilotNumbers()
{
    // Uses the same manager as CreateCrossPilotNumbers, so it undoes what that function assigned.
    // The question is put without first testing whether numbers exist.
    TRace_GroupManager *qualy = m_section ? m_section->GetGroupManager(TGroupType::gtQualy) : nullptr;
    if (!qualy || !Confirm(TextResetNumbers))
        return;
    bool done = false;
    {
        TBusyCursor busy;
        done = qualy->ResetPilotNumbersAcrossSections();
    }
    m_form->btnResetPilotNumber->setEnabled(false);
    m_form->btnResetCrossPilotNr->setEnabled(false);
    FinishNumbering(done);
}

// ---- Bus and closing -------------------------------------------------------------------

void TFlow_FinalHeatClassification::OnBusEvent(int32_t senderId, uint8_t kind, int32_t object)
{
    // The dialog has already refreshed its views when it publishes, so its own messages would only
    // repeat that work.
    if (senderId == kSenderId || !m_form)
        return;
    if (senderId == 14 && kind == 3) {
        // Reads the sections anew and returns to the first one, since the section held so far may
        // no longer be in the list.
        SelectFirstSection();
        return;
    }
    // Accepted from any other sender, but only if the object is the key of the section shown.
    // Other sections are read again when they are selected.
    if (kind == 4 && m_section && object == int32_t(m_section->GetKey())) {
        BuildCandidateList();
        FillTree();
        UpdateNumberingButtons();
    }
}

void TFlow_FinalHeatClassification::Close()
{
    if (m_form)
        m_form->CloseForm();
}
