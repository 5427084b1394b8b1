/*
 * Builds the qualifying-group page in code and keeps its combo, tree, grids and buttons in step
 * with one current section, m_section. The constructor makes the controls first, then the grids,
 * the tree and the numbering helper that work on them, and connects the signals last. Entering the
 * page or choosing in the combo sets m_section and calls Refresh, which refills the page from that
 * section's qualifying group manager. Creating and clearing groups end in Refresh too, while
 * adding or removing one group updates only the parts concerned. For drivers moved in the tree,
 * the policy decides and changes the groups, and the tree's hooks refill the grids.
 */
#include "gui/race/RaceWizardGroups.h"

#include "common/TextSource.h"
#include "core/ListPage.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/QualyGrouping.h"
#include "model/ConflictMsg.h"
#include "model/Club.h"
#include "model/Group.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Serves both as the upper end of the drivers spin box and as the limit given to the size
// coupling, so the two agree.
constexpr int kMaxDriversPerGroup = 20;
// With both spin boxes at their top there are 20 * 20 = 400 places, so CreateClassification turns
// down a section of 401 participants.
constexpr int kMaxGroups = 20;
constexpr int kDefaultDriversPerGroup = 10;
const QString kLayoutSuffix = QStringLiteral("RW");

// The null text source, for a page without form.
class TNoTexts : public ITextSource {
public:
    // Each id gives a null string, so captions asked for without a form come out empty and callers
    // need no null check.
    QString GetText(int) const override { return QString(); }
};

} // namespace

// ---- In-memory policy ----------------------------------------------------------------

bool TWizardGroupTreePolicy::CanTakeNewDriver(TQOR_Group *target) const {
    // Without a target there is no group that could be full, so the answer is yes.
    return !target || !IsFull(*target);
}

bool TWizardGroupTreePolicy::CanMoveDriver(TDragDropData &drag) const {
    // Cleared before the first return, so the caller's drag record changes even when the move is
    // refused.
    drag.MoveUp = false;
    if (!drag.Participant)
        return false;
    // A move inside one group is allowed even when that group is full, because the number of its
    // drivers stays the same.
    return !drag.TargetGroup || drag.SourceGroup == drag.TargetGroup || !IsFull(*drag.TargetGroup);
}

bool TWizardGroupTreePolicy::CanMoveGroup(const TDragDropData &drag) const {
    return drag.SourceGroup != nullptr;
}

bool TWizardGroupTreePolicy::CanTakeOut(TQOR_Group *) const {
    return true;
}

bool TWizardGroupTreePolicy::CanInsert(TQOR_Group *target, int &refusalTextId) const {
    // Reset first, so a caller that gets true finds 0 here and not the text of an earlier refusal.
    refusalTextId = 0;
    if (!target || !IsFull(*target))
        return true;
    refusalTextId = TextId(11015);
    return false;
}

bool TWizardGroupTreePolicy::AddDriver(TQOR_Group &target, int index, TQOR_UserAdds &driver, bool fromDrop,
                                       QString &why) {
    // The check comes before the group is touched; on a refusal the reason is left in why and
    // AddParticipant is not called.
    if (!CanJoin(target, driver, why))
        return false;
    // Enter and a double click place the driver as a drop onto the group
    // node does: at the first placeholder or the end.
    const int at = fromDrop ? index : -1;
    return target.AddParticipant(at, &driver, false, 0);
}

bool TWizardGroupTreePolicy::MoveDriver(TQOR_Group &source, TQOR_Group &target, int index, TQOR_UserAdds &driver,
                                        bool, QString &why) {
    if (!CanJoin(target, driver, why))
        return false;
    // The driver leaves the source before he enters the target. When both are the same group, the
    // count read below is therefore already one lower.
    source.RemoveParticipant(&driver, false);
    // Onto the group node (the index past the end): as a new driver, at the
    // first placeholder or the end.
    const int at = index >= 0 && index < target.GetParticipantCount() ? index : -1;
    if (target.AddParticipant(at, &driver, false, 0))
        return true;
    // The driver is already out of his old group here, so a refused insertion puts him back, at
    // its end and not at his former index. The renumbering then brings the positions in line with
    // the new order.
    source.AppendParticipant(&driver, true);
    source.RenumberPositions();
    return false;
}

bool TWizardGroupTreePolicy::TakeOutDriver(TQOR_Group &group, TQOR_UserAdds &driver, QString &) {
    // Nothing can refuse this, so why stays untouched and the result is always true.
    group.RemoveParticipant(&driver, false);
    return true;
}

// ---- The page: controls --------------------------------------------------------------

TRaceWizardGroupsPage::TRaceWizardGroupsPage(TRaceWizardShared &shared, QWidget *page)
    : m_shared(shared), m_page(page) {
    // Must run first: the grids, the coupling, the tree and the numbering below are all handed
    // controls that this call creates.
    BuildControls(page);

    TClassificationGridSource source;
    source.Texts = &Texts();
    source.MasterData = MasterData();
    // Passed as a function because the section changes during the life of the grids; at this point
    // m_section is still null.
    source.Section = [this]() -> const TQOR_Section * { return m_section; };
    m_candidateGrid = std::make_unique<TCandidateGrid>(lpParticipants, m_shared.Env, source,
                                                       TCandidateGridOptions{kLayoutSuffix, 2950, {}});
    m_conflictGrid = std::make_unique<TConflictGrid>(lpMessages, m_shared.Env, source, lErrorMessages, iError,
                                                     TConflictGridOptions{kLayoutSuffix, 2956, 2957});
    // Created with the page as its last argument and held in a QPointer, which turns null once the
    // object is destroyed. That is why its users test m_coupling first.
    m_coupling = new TGroupSizeCoupling(sedtDriverPerGroup, sedtGroupCount, [this] { return ParticipantCount(); },
                                        page);
    m_coupling->SetMaxDriversPerGroup(kMaxDriversPerGroup);

    TGroupTreeHooks hooks;
    // A change of members alters both who is still without a place and which conflicts exist, so
    // both grids are refilled.
    hooks.MembersChanged = [this] {
        FillUnplacedGrid();
        FillConflictGrid();
    };
    hooks.ConflictsChanged = [this] { FillConflictGrid(); };
    hooks.RemoveGroupEnabled = [this](bool on) {
        // btnRemoveGroup is a plain pointer to a child of the page. Once the page widget is gone
        // m_page is null, and the button must not be touched.
        if (m_page)
            btnRemoveGroup->setEnabled(on);
    };
    hooks.ShowFailure = [this](const QString &why) { ShowWarning(why); };
    m_tree = std::make_unique<TFlow_GroupTree>(m_shared.Env, m_shared.Context, tvGroupTree, Texts(),
                                               std::make_unique<TWizardGroupTreePolicy>(), hooks);
    m_tree->SetShowFrequency(true);
    // Lets the tree find the driver behind a row of the unplaced list. The model is looked up at
    // each call, and without one there is no driver.
    m_tree->AttachCandidateGrid(lpParticipants->Grid(), [this](const QModelIndex &index) -> TQOR_UserAdds * {
        const TListModel<TQOR_UserAdds> *model = m_candidateGrid ? m_candidateGrid->Model() : nullptr;
        return model ? model->RowAt(index.row()) : nullptr;
    });

    // The manager and the tree are given as functions, so the numbering asks for those of the
    // current section on each use. The controls in numbers are given by address and must stay
    // where they are while m_numbering lives.
    TQualyNumbering::TSetup numbering;
    numbering.Pilots = &numbers;
    numbering.CreateGroupNumber = btnCreateGroupNumber;
    numbering.ResetGroupNumber = btnResetGroupNumber;
    numbering.Texts = &Texts();
    numbering.Manager = [this] { return QualyManager(); };
    numbering.Confirm = [this](const QString &question) { return Confirm(question); };
    numbering.Tree = [this] { return m_tree.get(); };
    numbering.MasterData = MasterData();
    numbering.Engine = m_shared.Env.Engine;
    numbering.SetButtons = [this] { SetNumberingButtons(); };
    numbering.PilotNumbersChanged = [this] {
        if (m_candidateGrid)
            m_candidateGrid->Repaint();
    };
    m_numbering = std::make_unique<TQualyNumbering>(std::move(numbering));
    // Needs m_numbering and m_conflictGrid, since it connects the signals of both.
    WireEvents();
    // No section is chosen yet, so the create, clear and add buttons and both spin boxes start
    // disabled until FillGroupsPage finds one.
    SetClassificationButtons();
    SetNumberingButtons();
}

TRaceWizardGroupsPage::~TRaceWizardGroupsPage() {
    // The numbering goes first because its callbacks reach the tree and the candidate grid; the
    // tree goes next because its hooks refill the grids.
    m_numbering.reset();
    m_tree.reset();
    m_unplaced.clear();
    // The widget tree may already be destroyed, and then lpParticipants would point to freed
    // memory; m_page tells.
    if (m_page && lpParticipants)
        lpParticipants->ClearFilter();
    if (m_candidateGrid)
        m_candidateGrid->SetCandidates({});
    // The grid lets go of the conflict list before m_conflicts frees it at the end.
    if (m_conflictGrid)
        m_conflictGrid->SetConflicts(nullptr);
    m_candidateGrid.reset();
    m_conflictGrid.reset();
    m_conflicts.reset();
}

TCore_MasterData *TRaceWizardGroupsPage::MasterData() const {
    return m_shared.Context.MasterData ? m_shared.Context.MasterData : m_shared.Env.MasterData;
}

// Can be null when the context has neither a configuration nor a race manager; LoadOptions and
// StoreOptions both check for that.
TCore_RaceConfig *TRaceWizardGroupsPage::RaceConfig() const {
    if (m_shared.Context.RaceConfig)
        return m_shared.Context.RaceConfig;
    return m_shared.Context.RaceManager ? &m_shared.Context.RaceManager->RaceConfig() : nullptr;
}

const ITextSource &TRaceWizardGroupsPage::Texts() const {
    // Static, because the function returns a reference that has to outlive the call.
    static const TNoTexts none;
    if (m_shared.Form)
        return *m_shared.Form;
    return none;
}

void TRaceWizardGroupsPage::BuildControls(QWidget *page) {
    QLayout *layout = page->layout();
    // A widget can have only one layout in Qt, so an existing one is reused and the panel is added
    // at its end.
    if (!layout)
        layout = new QVBoxLayout(page);

    auto *outer = Named(new QWidget(page), "pnlGroups");
    auto *outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    cbSectionSelection2 = Named(new QComboBox(outer), "cbSectionSelection2");
    outerLayout->addWidget(cbSectionSelection2);

    auto *splitter = Named(new QSplitter(Qt::Horizontal, outer), "splGroups");
    tvGroupTree = Named(new TGUI_GroupTreeView(splitter), "tvGroupTree");
    pcGroupPages = Named(new QTabWidget(splitter), "pcGroupPages");
    splitter->addWidget(tvGroupTree);
    splitter->addWidget(pcGroupPages);
    // Extra width goes to the tab pages at index 1, while the tree keeps its stretch factor of 0.
    splitter->setStretchFactor(1, 1);
    outerLayout->addWidget(splitter, 1);

    // Group data.
    auto *groupData = Named(new QWidget(pcGroupPages), "tsGroupData", TextId(2935));
    auto *groupLayout = new QGridLayout(groupData);
    seeding = BuildWizardSeedingControls(groupData);

    const TGroupCounterControls counters = BuildGroupCounterControls(groupData, "gbInformation");
    lParticipants = counters.lParticipants;
    lErrorMessages = counters.lErrorMessages;
    iError = counters.iError;

    auto *manual = Named(new QGroupBox(groupData), "gbManualGrouping", TextId(2937));
    auto *manualLayout = new QHBoxLayout(manual);
    btnAddGroup = Named(new QPushButton(manual), "btnAddGroup", TextId(2936));
    btnRemoveGroup = Named(new QPushButton(manual), "btnRemoveGroup", TextId(2938));
    // Stays off until the tree switches it on through the RemoveGroupEnabled hook.
    btnRemoveGroup->setEnabled(false);
    manualLayout->addWidget(btnAddGroup);
    manualLayout->addWidget(btnRemoveGroup);

    auto *automatic = Named(new QGroupBox(groupData), "gbAutomaticGrouping", TextId(2943));
    auto *automaticLayout = new QGridLayout(automatic);
    auto *lDriverPerGroup = Named(new QLabel(automatic), "lDriverPerGroup", TextId(2940));
    sedtDriverPerGroup = Named(new QSpinBox(automatic), "sedtDriverPerGroup");
    sedtDriverPerGroup->setRange(1, kMaxDriversPerGroup);
    // Holds until ApplyGroupDefaults finds a qualifying scheme with its own maximum of drivers.
    sedtDriverPerGroup->setValue(kDefaultDriversPerGroup);
    lDriverPerGroup->setBuddy(sedtDriverPerGroup);
    auto *lGroupCount = Named(new QLabel(automatic), "lGroupCount", TextId(2941));
    sedtGroupCount = Named(new QSpinBox(automatic), "sedtGroupCount");
    sedtGroupCount->setRange(1, kMaxGroups);
    sedtGroupCount->setValue(1);
    lGroupCount->setBuddy(sedtGroupCount);
    btnCreateClassification = Named(new QPushButton(automatic), "btnCreateClassification", TextId(2991));
    btnClearClassification = Named(new QPushButton(automatic), "btnClearClassification", TextId(2992));
    btnClearClassification->setEnabled(false);
    automaticLayout->addWidget(lDriverPerGroup, 0, 0);
    automaticLayout->addWidget(sedtDriverPerGroup, 0, 1);
    automaticLayout->addWidget(lGroupCount, 1, 0);
    automaticLayout->addWidget(sedtGroupCount, 1, 1);
    automaticLayout->addWidget(btnCreateClassification, 2, 0);
    automaticLayout->addWidget(btnClearClassification, 2, 1);

    groupLayout->addWidget(seeding.gbArrangement, 0, 0);
    groupLayout->addWidget(seeding.gbOptions, 1, 0);
    groupLayout->addWidget(counters.gbCounters, 2, 0);
    groupLayout->addWidget(manual, 0, 1);
    // Spans rows 1 and 2, so the box stands beside both the options and the counters.
    groupLayout->addWidget(automatic, 1, 1, 2, 1);
    // Row 3 is empty and takes the spare height, which keeps the boxes together at the top.
    groupLayout->setRowStretch(3, 1);
    pcGroupPages->addTab(groupData, Texts().GetText(TextId(2935)));

    // Extra functions.
    auto *extra = Named(new QWidget(pcGroupPages), "tsExtraFunctions", TextId(2995));
    TNumberingPageTexts numberTexts;
    numberTexts.Pilots.NumbersBoxTextId = TextId(15862);
    numberTexts.Pilots.SectionBoxTextId = TextId(3001);
    numberTexts.Pilots.CreateTextId = TextId(2996);
    numberTexts.Pilots.ResetTextId = TextId(2997);
    numberTexts.Pilots.ConsecutiveTextId = TextId(3002);
    numberTexts.Pilots.CrossBoxTextId = TextId(15864);
    numberTexts.Pilots.CrossCreateTextId = TextId(2996);
    numberTexts.Pilots.CrossResetTextId = TextId(2997);
    numberTexts.GroupBoxTextId = TextId(15863);
    numberTexts.GroupInnerName = "gbGroupNumbersAcross";
    numberTexts.GroupInnerTextId = TextId(3000);
    numberTexts.CreateGroupTextId = TextId(2998);
    numberTexts.ResetGroupTextId = TextId(2999);
    const TNumberingControls numbering = BuildNumberingPage(extra, numberTexts);
    // Kept as a member because the constructor hands its address to the numbering, and the option
    // methods read and set its check box.
    numbers = numbering.Pilots;
    btnCreateGroupNumber = numbering.btnCreateGroupNumber;
    btnResetGroupNumber = numbering.btnResetGroupNumber;
    pcGroupPages->addTab(extra, Texts().GetText(TextId(2995)));

    // Participant list: the drivers without a qualifying place.
    auto *participants = Named(new QWidget(pcGroupPages), "tsParticipantList", TextId(2944));
    lpParticipants = NewCandidatePage(participants);
    (new QVBoxLayout(participants))->addWidget(lpParticipants);
    pcGroupPages->addTab(participants, Texts().GetText(TextId(2944)));

    // Error messages.
    auto *messages = Named(new QWidget(pcGroupPages), "tsErrorMessages", TextId(2953));
    lpMessages = NewConflictPage(messages);
    (new QVBoxLayout(messages))->addWidget(lpMessages);
    pcGroupPages->addTab(messages, Texts().GetText(TextId(2953)));

    layout->addWidget(outer);
}

void TRaceWizardGroupsPage::WireEvents() {
    // The page is the context object of the connections made here, so Qt drops them when the page
    // widget is destroyed.
    QWidget *page = m_page.data();
    // Fires on changes made by code as well as by the operator; ChooseSection relies on that.
    QObject::connect(cbSectionSelection2, &QComboBox::currentIndexChanged, page, [this] { OnGroupSectionChanged(); });
    QObject::connect(btnCreateClassification, &QPushButton::clicked, page, [this] { CreateClassification(); });
    QObject::connect(btnClearClassification, &QPushButton::clicked, page, [this] { ClearClassification(); });
    QObject::connect(btnAddGroup, &QPushButton::clicked, page, [this] { AddGroup(); });
    QObject::connect(btnRemoveGroup, &QPushButton::clicked, page, [this] { RemoveGroup(); });
    m_numbering->ConnectButtons(page);

    // Choosing another radio button toggles two of them, the old one off and the new one on.
    // Reacting only to the checked one saves the configuration once per choice.
    for (QRadioButton *button :
         {seeding.rbStrengthClass, seeding.rbPreviousYearTable, seeding.rbChampionshipPoints, seeding.rbRandomize})
        QObject::connect(button, &QRadioButton::toggled, page, [this](bool checked) {
            if (checked)
                StoreOptions();
        });
    for (QCheckBox *box : {seeding.cbMechanic, seeding.cbFrequency, seeding.cbBestPilotLastGroup,
                           seeding.cbMixedArrangement, numbers.cbConsecutivelyNr})
        QObject::connect(box, &QCheckBox::toggled, page, [this] { StoreOptions(); });

    QObject::connect(m_conflictGrid.get(), &TConflictGrid::ConflictFocused, page,
                     [this](TQOR_ErrorMsg *conflict) { MarkConflict(conflict); });
}

// ---- Options -------------------------------------------------------------------------

void TRaceWizardGroupsPage::LoadOptions() {
    // Setting the controls emits toggled, which ends in StoreOptions. Without this flag the first
    // changed box would save the others, not yet loaded, over the stored settings.
    m_loading = true;
    if (TCore_RaceConfig *config = RaceConfig()) {
        const TRace_ArrangementSettings &settings = config->RaceWizard;
        seeding.Load(settings, true);
        numbers.cbConsecutivelyNr->setChecked(settings.ConsecutivelyPilotNr);
    }
    // The offset is not among the settings stored by this page, so it starts at 0 with each load.
    numbers.sedtOffset->setValue(0);
    // Called directly because setChecked emits nothing when the box already has that state, and
    // then StoreOptions would not run.
    numbers.EnableOffset();
    m_loading = false;
}

void TRaceWizardGroupsPage::StoreOptions() {
    // Comes before the early return, so the offset box is updated even while loading or without a
    // configuration.
    numbers.EnableOffset();
    TCore_RaceConfig *config = RaceConfig();
    if (m_loading || !config)
        return;
    TRace_ArrangementSettings &settings = config->RaceWizard;
    seeding.Store(settings, true);
    settings.ConsecutivelyPilotNr = numbers.cbConsecutivelyNr->isChecked();
    config->Save();
}

// ---- Sections ------------------------------------------------------------------------

TRace_GroupManager *TRaceWizardGroupsPage::QualyManager() const {
    // Null means no section is chosen; the operations on this page take it as nothing to do.
    return m_section ? m_section->GetGroupManager(TGroupType::gtQualy) : nullptr;
}

void TRaceWizardGroupsPage::FillGroupsPage() {
    // Cleared first, so that without a race manager no section of an earlier visit stays current.
    m_section = nullptr;
    if (TCore_RaceManager *race = m_shared.Context.RaceManager) {
        m_section = FillQualySectionBox(cbSectionSelection2, race->GetSectionManager(), MasterData());
    } else {
        // Keeps clear() from emitting currentIndexChanged and entering OnGroupSectionChanged; the
        // Refresh below does the work once.
        const QSignalBlocker block(cbSectionSelection2);
        cbSectionSelection2->clear();
    }
    Refresh();
}

void TRaceWizardGroupsPage::OnGroupSectionChanged() {
    // An entry without data gives 0, which is treated as no section.
    const uint32_t key = cbSectionSelection2->currentData().toUInt();
    TCore_RaceManager *race = m_shared.Context.RaceManager;
    TQOR_Section *section = race && key != 0 ? race->GetSectionManager().FindByKey(key) : nullptr;
    // An unknown key leaves the former section current and the page as it is.
    if (!section)
        return;
    m_section = section;
    Refresh();
}

bool TRaceWizardGroupsPage::ChooseSection(uint32_t sectionKey) {
    const int index = cbSectionSelection2->findData(QVariant::fromValue(int(sectionKey)));
    if (index < 0)
        return false;
    // setCurrentIndex emits no signal when the index stays the same, so the handler is called by
    // hand in that case.
    if (index == cbSectionSelection2->currentIndex())
        OnGroupSectionChanged();
    else
        cbSectionSelection2->setCurrentIndex(index);
    // The handler keeps the old section when the section manager does not know the key, so being
    // listed is not enough and the result is checked.
    return m_section && m_section->GetKey() == sectionKey;
}

void TRaceWizardGroupsPage::Refresh() {
    m_tree->Fill(m_section);
    SetNumberingButtons();
    m_tree->ResetDragState();
    // The filled tree has new nodes, so the button waits for the tree to report a group through
    // its hook again.
    btnRemoveGroup->setEnabled(false);
    // Runs ahead of ApplyGroupDefaults, which shows the size of the list collected here.
    FillUnplacedGrid();
    ApplyGroupDefaults();
    FillConflictGrid();
    SetClassificationButtons();
}

// A missing section, rule or scheme gives false, so such a section counts as not run by its
// scheme.
bool TRaceWizardGroupsPage::SchemeRunsGroups() const {
    const TQOR_Rule *rule = m_section ? m_section->GetRule() : nullptr;
    const TQOR_H_Scheme *scheme = rule ? rule->GetQualifyingScheme() : nullptr;
    return scheme && scheme->GetPhaseRun() != 0;
}

void TRaceWizardGroupsPage::SetNumberingButtons() {
    const TRace_GroupManager *manager = QualyManager();
    EnableNumberingButtons(numbers, btnCreateGroupNumber, btnResetGroupNumber, manager, manager != nullptr);
}

void TRaceWizardGroupsPage::SetClassificationButtons() {
    const TRace_GroupManager *manager = QualyManager();
    // When the scheme runs the groups, the five controls are locked even if groups exist.
    // btnRemoveGroup is left out because the tree's hook and the group operations steer it.
    if (!manager || SchemeRunsGroups()) {
        // The casts give the list one element type; the loop could not deduce it from a mix of
        // button and spin box pointers.
        for (QWidget *control : {static_cast<QWidget *>(btnCreateClassification),
                                 static_cast<QWidget *>(btnClearClassification),
                                 static_cast<QWidget *>(sedtDriverPerGroup), static_cast<QWidget *>(sedtGroupCount),
                                 static_cast<QWidget *>(btnAddGroup)})
            control->setEnabled(false);
        return;
    }
    // Create and Clear exclude each other: existing groups have to be cleared before new ones can
    // be built.
    const bool hasGroups = manager->GetGroupCount() > 0;
    btnCreateClassification->setEnabled(!hasGroups);
    btnClearClassification->setEnabled(hasGroups);
    sedtDriverPerGroup->setEnabled(true);
    sedtGroupCount->setEnabled(true);
    btnAddGroup->setEnabled(true);
}

// Brings the group count up to date and then locks or frees the spin boxes and Add group. Create
// and Clear keep the state that Refresh or the last group operation gave them.
void TRaceWizardGroupsPage::PageChanged() {
    if (m_coupling)
        m_coupling->DriversPerGroupChanged();
    const bool editable = QualyManager() && !SchemeRunsGroups();
    sedtDriverPerGroup->setEnabled(editable);
    sedtGroupCount->setEnabled(editable);
    btnAddGroup->setEnabled(editable);
}

void TRaceWizardGroupsPage::SaveLayouts() {
    // The grids keep their layouts themselves when the form closes; the
    // filter must not be part of what the next wizard shows.
    if (m_page && lpParticipants)
        lpParticipants->ClearFilter();
}

// ---- Defaults and grids --------------------------------------------------------------

int TRaceWizardGroupsPage::ParticipantCount() const {
    // Counts all participants, placed or not. With 24 registered and 10 of them in groups this
    // gives 24, while the information box shows 14.
    return m_section ? m_section->GetParticipantManager().GetCount() : 0;
}

void TRaceWizardGroupsPage::ApplyGroupDefaults() {
    const TQOR_Rule *rule = m_section ? m_section->GetRule() : nullptr;
    const TQOR_H_Scheme *scheme = rule ? rule->GetQualifyingScheme() : nullptr;
    // A scheme with a maximum of 12 passes 12 on. With no scheme, or a maximum of 0, the value
    // already in the spin box is used, which is 10 on a fresh page.
    if (m_coupling)
        m_coupling->Reset(scheme && scheme->GetMaxDrivers() > 0 ? int(scheme->GetMaxDrivers())
                                                                 : sedtDriverPerGroup->value());
    ShowDriversToPlace();
}

void TRaceWizardGroupsPage::ShowDriversToPlace() {
    // The box counts the drivers the groups still have to take, as the
    // unplaced grid lists them; the group count is worked out from all.
    if (m_page)
        lParticipants->setText(QString::number(m_unplaced.size()));
}

void TRaceWizardGroupsPage::FillUnplacedGrid() {
    m_unplaced.clear();
    if (m_section) {
        const TRace_ParticipantManager &participants = m_section->GetParticipantManager();
        for (int i = 0; i < participants.GetCount(); ++i) {
            TQOR_UserAdds *registration = participants.GetParticipant(i);
            // A qualifying position of 0 marks a driver without a place. The list keeps the order
            // of the participant manager and holds plain pointers, so it is collected anew
            // whenever places change.
            if (registration && registration->GetPosition(TGroupType::gtQualy) == 0)
                m_unplaced.push_back(registration);
        }
    }
    if (m_candidateGrid)
        m_candidateGrid->SetCandidates(m_unplaced);
    ShowDriversToPlace();
}

void TRaceWizardGroupsPage::FillConflictGrid() {
    FillConflictList(m_conflictGrid.get(), m_conflicts, QualyManager());
}

void TRaceWizardGroupsPage::MarkConflict(const TQOR_ErrorMsg *conflict) {
    if (m_tree)
        m_tree->MarkConflict(conflict);
}

// ---- Boxes ---------------------------------------------------------------------------

int TRaceWizardGroupsPage::CurrentYear() const {
    return m_currentYear != 0 ? m_currentYear : QDate::currentDate().year();
}

void TRaceWizardGroupsPage::ShowWarning(const QString &text) {
    // Without a form there is nowhere to show the box, and the warning is dropped silently.
    if (m_shared.Form)
        ShowMessageBoxOnForm(*m_shared.Form, text, mkWarning, mbOk);
}

bool TRaceWizardGroupsPage::Confirm(const QString &text) {
    // Without a form the answer is no, so ClearClassification and RemoveGroup then change nothing.
    return m_shared.Form &&
           ShowMessageBoxOnForm(*m_shared.Form, text, mkConfirmation, TMsgDlgButtons(mbYes | mbNo)) == mrYes;
}

// ---- Grouping ------------------------------------------------------------------------

void TRaceWizardGroupsPage::CreateClassification() {
    TRace_GroupManager *manager = QualyManager();
    if (!manager)
        return;
    const int drivers = sedtDriverPerGroup->value();
    const int groups = sedtGroupCount->value();
    // Written before the capacity check, so the manager keeps the new seeding choice and sizes
    // even when the attempt is refused below.
    seeding.WriteArrangement(manager->Arrangement(), drivers, groups);
    // A year of 0, meaning none was set, is passed on as it stands; the warning below uses
    // CurrentYear(), which puts the clock's year in its place.
    manager->SetCurrentYear(uint16_t(m_currentYear));
    const int participants = ParticipantCount();
    // Example: 2 groups of 10 give 20 places and are refused for 24 participants, while 3 groups
    // give 30 and go ahead. Spare places are fine.
    if (drivers * groups < participants) {
        ShowWarning(TooFewPlacesText(Texts(), participants, groups, drivers));
        return;
    }

    bool built = false;
    {
        // Lives only in this block, so the busy cursor is gone before a warning box can open.
        TBusyCursor busy;
        built = manager->BuildGroups(m_section->GetKey(), nullptr, false, TGroupType::gtQualy);
    }
    if (!built) {
        ShowWarning(GroupsNotBuiltText(Texts(), manager->Arrangement().GetArrangementMode(), CurrentYear(),
                                       m_section->GetName()));
        return;
    }
    for (int g = 0; g < manager->GetGroupCount(); ++g) {
        TQOR_Group *group = manager->GetGroup(g);
        group->SetSection(m_section);
        // A track that the group already has is kept; only a group without one takes the
        // section's.
        if (!group->GetTrack())
            group->SetTrack(m_section->GetTrack());
    }
    Refresh();
    btnCreateClassification->setEnabled(false);
    btnClearClassification->setEnabled(true);
}

void TRaceWizardGroupsPage::ClearClassification() {
    TRace_GroupManager *manager = QualyManager();
    // The question comes last, so the operator is asked only when there are built groups to clear.
    if (!manager || !manager->IsBuilt() || !Confirm(Texts().GetText(TextId(2540))))
        return;
    // If ClearGroups reports failure, the manager is emptied directly, so the page does not go on
    // with the old groups.
    if (!manager->ClearGroups(m_section->GetKey(), false))
        manager->Clear();
    Refresh();
    // With the groups gone, Create is offered again unless the scheme runs the groups itself.
    btnCreateClassification->setEnabled(!SchemeRunsGroups());
    btnClearClassification->setEnabled(false);
}

void TRaceWizardGroupsPage::AddGroup() {
    TRace_GroupManager *manager = QualyManager();
    if (!manager || !manager->AddGroup(TGroupType::gtQualy, m_section->GetKey(), false))
        return;
    // The group just added is the last one of the manager. It gets its section and track before
    // its node is made, and only this node is added, so the rest of the tree is not rebuilt.
    if (TQOR_Group *group = manager->GetLastGroup()) {
        group->SetSection(m_section);
        if (!group->GetTrack())
            group->SetTrack(m_section->GetTrack());
        AddGroupNode(tvGroupTree, group, Texts());
    }
    SetNumberingButtons();
    btnCreateClassification->setEnabled(false);
    btnClearClassification->setEnabled(true);
}

void TRaceWizardGroupsPage::RemoveGroup() {
    TRace_GroupManager *manager = QualyManager();
    TQOR_Group *group = m_tree->GroupToRemove();
    // The tree's choice counts only if the group belongs to the current section's qualifying
    // manager.
    if (!manager || !group || manager->Groups().IndexOf(group) < 0)
        return;
    if (!Confirm(RemoveGroupQuestion(Texts(), *group)))
        return;
    // Goes backwards so that the indexes still to visit stay right if a removal shortens the list:
    // going forwards with 3 members, removing index 0 would move the second driver there and the
    // loop would pass him by. Places without a driver give null and are skipped.
    for (int i = group->GetParticipantCount() - 1; i >= 0; --i) {
        if (TQOR_UserAdds *member = group->GetParticipant(i))
            group->RemoveParticipant(member, false);
    }
    manager->RemoveGroup(group, m_section->GetKey(), false);
    // The tree anew: the group's node goes, the others show their new
    // numbers.
    m_tree->Fill(m_section);
    SetNumberingButtons();
    // Follows the removal, so that former members whose qualifying position is now 0 appear among
    // the drivers to place.
    FillUnplacedGrid();
    FillConflictGrid();
    btnRemoveGroup->setEnabled(false);
    // After the last group the buttons return to the state before any grouping; while groups
    // remain, they keep their state.
    if (manager->GetGroupCount() == 0) {
        btnCreateClassification->setEnabled(!SchemeRunsGroups());
        btnClearClassification->setEnabled(false);
    }
}
