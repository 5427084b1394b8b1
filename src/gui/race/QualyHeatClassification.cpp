#include "gui/race/QualyHeatClassification.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/ListPage.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/GroupTree.h"
#include "gui/race/QualyGrouping.h"
#include "model/ConflictMsg.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/LinkUp.h"
#include "model/LiveResult.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Pilot.h"
#include "model/RaceServices.h"
#include "model/RaceTypes.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "model/phases/PilotRecords.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"
#include "race/TableManager.h"
#include "race/EventLoader.h"
#include "gui/reports/RaceOverview.h"

#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace {

constexpr int kSenderId = 6;
constexpr int kQualyHeatCaptionText = 16444;
constexpr int kQualyHeatHelpIndex = 6;
constexpr int kQualyHeatDefaultWidth = 991;
constexpr int kQualyHeatDefaultHeight = 593;
constexpr int kDefaultTreeWidth = 260;
constexpr int kGroupsNotBuilt = 17871;
constexpr int kGroupsNotStored = 17872;
const QString kSuffix = QStringLiteral("Q");

QString ReasonOf(const std::exception &error) {
    return QString::fromLocal8Bit(error.what());
}

} // namespace

// ---- The form ------------------------------------------------------------------------

TGUI_QualyHeatClassificationDlg::TGUI_QualyHeatClassificationDlg(const TDialogEnvironment &env)
    : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("TGUI_QualyHeatClassificationDlg"));
    auto *outer = Named(new QGroupBox(this), "gbOuter", TextId(2536));
    auto *outerLayout = new QVBoxLayout(outer);

    cbSectionSelection = Named(new QComboBox(outer), "cbSectionSelection");
    outerLayout->addWidget(cbSectionSelection);

    splitter = Named(new QSplitter(Qt::Horizontal, outer), "splitter");
    pnlTree = Named(new QGroupBox(splitter), "pnlTree", TextId(2503));
    auto *treeLayout = new QVBoxLayout(pnlTree);
    tvGroupTree = Named(new TGUI_GroupTreeView(pnlTree), "tvGroupTree");
    treeLayout->addWidget(tvGroupTree);
    pcPages = Named(new QTabWidget(splitter), "pcPages");
    splitter->addWidget(pnlTree);
    splitter->addWidget(pcPages);
    splitter->setStretchFactor(1, 1);
    outerLayout->addWidget(splitter, 1);

    // Group data.
    tsGroupData = Named(new QWidget(pcPages), "tsGroupData", TextId(2504));
    auto *groupData = new QGridLayout(tsGroupData);
    auto *reseeding = Named(new QGroupBox(tsGroupData), "gbReseeding", TextId(2546));
    btnReseeding = Named(new QPushButton(reseeding), "btnReseeding", TextId(2541));
    (new QVBoxLayout(reseeding))->addWidget(btnReseeding);

    auto *create = Named(new QGroupBox(tsGroupData), "gbCreate", TextId(2508));
    auto *createLayout = new QGridLayout(create);
    lDriverPerGroup = Named(new QLabel(create), "lDriverPerGroup", TextId(2505));
    sedtDriverPerGroup = Named(new QSpinBox(create), "sedtDriverPerGroup");
    sedtDriverPerGroup->setRange(1, 30);
    sedtDriverPerGroup->setValue(10);
    lGroupCount = Named(new QLabel(create), "lGroupCount", TextId(2506));
    sedtGroupCount = Named(new QSpinBox(create), "sedtGroupCount");
    sedtGroupCount->setRange(1, 20);
    sedtGroupCount->setValue(1);
    btnCreateClassification = Named(new QPushButton(create), "btnCreateClassification", TextId(2538));
    btnClearClassification = Named(new QPushButton(create), "btnClearClassification", TextId(2539));
    createLayout->addWidget(lDriverPerGroup, 0, 0);
    createLayout->addWidget(sedtDriverPerGroup, 0, 1);
    createLayout->addWidget(lGroupCount, 1, 0);
    createLayout->addWidget(sedtGroupCount, 1, 1);
    createLayout->addWidget(btnCreateClassification, 2, 0);
    createLayout->addWidget(btnClearClassification, 2, 1);

    auto *single = Named(new QGroupBox(tsGroupData), "gbSingleGroups", TextId(2510));
    auto *singleLayout = new QHBoxLayout(single);
    btnAddGroup = Named(new QPushButton(single), "btnAddGroup", TextId(2509));
    btnRemoveGroup = Named(new QPushButton(single), "btnRemoveGroup", TextId(2511));
    btnRemoveGroup->setEnabled(false);
    singleLayout->addWidget(btnAddGroup);
    singleLayout->addWidget(btnRemoveGroup);

    seeding = BuildSeedingControls(tsGroupData, true);

    const TGroupCounterControls counters = BuildGroupCounterControls(tsGroupData, "gbCounters");
    lParticipants = counters.lParticipants;
    lErrorMessages = counters.lErrorMessages;
    iError = counters.iError;

    groupData->addWidget(reseeding, 0, 0);
    groupData->addWidget(create, 1, 0);
    groupData->addWidget(single, 2, 0);
    groupData->addWidget(counters.gbCounters, 3, 0);
    groupData->addWidget(seeding.gbArrangement, 0, 1, 2, 1);
    groupData->addWidget(seeding.gbOptions, 2, 1, 2, 1);
    groupData->setRowStretch(4, 1);
    pcPages->addTab(tsGroupData, QString());

    // Additional functions.
    tsFunctions = Named(new QWidget(pcPages), "tsFunctions", TextId(2534));
    const TNumberingControls numbering = BuildNumberingPage(tsFunctions, TNumberingPageTexts{});
    numbers = numbering.Pilots;
    btnCreateGroupNumber = numbering.btnCreateGroupNumber;
    btnResetGroupNumber = numbering.btnResetGroupNumber;
    pcPages->addTab(tsFunctions, QString());

    // Participant list.
    tsParticipants = Named(new QWidget(pcPages), "tsParticipants", TextId(2513));
    lpParticipants = NewCandidatePage(tsParticipants);
    (new QVBoxLayout(tsParticipants))->addWidget(lpParticipants);
    pcPages->addTab(tsParticipants, QString());

    // Error messages.
    tsMessages = Named(new QWidget(pcPages), "tsMessages", TextId(2524));
    lpMessages = NewConflictPage(tsMessages);
    (new QVBoxLayout(tsMessages))->addWidget(lpMessages);
    pcPages->addTab(tsMessages, QString());

    btnClose = Named(new QPushButton(this), "btnClose", TextId(107));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);

    auto *column = new QVBoxLayout(this);
    column->addWidget(outer, 1);
    column->addLayout(buttons);

    resize(kQualyHeatDefaultWidth, kQualyHeatDefaultHeight);
    SetPlacement(DialogIds::QualyHeatClassification, kQualyHeatDefaultWidth, kQualyHeatDefaultHeight);
    SetCaptionKey(TextId(kQualyHeatCaptionText), kQualyHeatHelpIndex);
    FormCreate();
}

// ---- The controller ------------------------------------------------------------------

TFlow_QualyHeatClassification::TFlow_QualyHeatClassification(const TDialogEnvironment &env,
                                                             const TRaceDialogContext &context)
    : TFlow_EventHandle(env), m_context(context) {
    SetDialogGroup(DialogGroups::RaceOperation);
    SetDialogId(DialogIds::QualyHeatClassification);
    if (!m_context.MasterData)
        m_context.MasterData = env.MasterData;
    if (!m_context.RaceConfig && m_context.RaceManager)
        m_context.RaceConfig = &m_context.RaceManager->RaceConfig();

    m_form.reset(new TGUI_QualyHeatClassificationDlg(env));
    AttachForm(*m_form.get());
    TGUI_QualyHeatClassificationDlg *form = m_form.get();

    TClassificationGridSource source;
    source.Texts = form;
    source.MasterData = m_context.MasterData;
    source.Section = [this]() -> const TQOR_Section * { return m_section; };
    m_candidateGrid = std::make_unique<TCandidateGrid>(form->lpParticipants, env, source, TCandidateGridOptions{kSuffix, 2519, {}});
    m_conflictGrid = std::make_unique<TConflictGrid>(form->lpMessages, env, source, form->lErrorMessages, form->iError,
                                                     TConflictGridOptions{kSuffix});
    m_coupling = new TGroupSizeCoupling(form->sedtDriverPerGroup, form->sedtGroupCount,
                                        [this] { return SizeCount(); }, form);

    TGroupTreeHooks hooks;
    hooks.MembersChanged = [this] {
        BuildCandidateList();
        FillConflictGrid();
    };
    hooks.ConflictsChanged = [this] { FillConflictGrid(); };
    hooks.RemoveGroupEnabled = [this](bool on) {
        if (m_form)
            m_form->btnRemoveGroup->setEnabled(on);
    };
    hooks.Broadcast = [this](int kind, int64_t object) { Broadcast(uint8_t(kind), int32_t(object)); };
    hooks.ShowFailure = [this](const QString &why) { ShowWarning(why); };
    if (env.Engine) {
        m_tree = std::make_unique<TFlow_GroupTree>(
            env, m_context, form->tvGroupTree, *form,
            std::make_unique<TQualyGroupTreePolicy>(*env.Engine, m_context.RaceManager), hooks);
        m_tree->AttachCandidateGrid(form->lpParticipants->Grid(), [this](const QModelIndex &index) {
            const TListModel<TQOR_UserAdds> *model = m_candidateGrid ? m_candidateGrid->Model() : nullptr;
            return model ? model->RowAt(index.row()) : nullptr;
        });
    }

    TQualyNumbering::TSetup numbering;
    numbering.Pilots = &form->numbers;
    numbering.CreateGroupNumber = form->btnCreateGroupNumber;
    numbering.ResetGroupNumber = form->btnResetGroupNumber;
    numbering.Texts = form;
    numbering.Manager = [this] { return QualyManager(); };
    numbering.Confirm = [this](const QString &question) { return Confirm(question); };
    numbering.Tree = [this] { return m_tree.get(); };
    numbering.MasterData = m_context.MasterData;
    numbering.Engine = env.Engine;
    numbering.StoreGroupNumbers = true;
    numbering.SetButtons = [this] { SetPilotNumberButtons(); };
    numbering.PilotNumbersChanged = [this] {
        if (m_candidateGrid)
            m_candidateGrid->Repaint();
        Broadcast(2, 0);
    };
    numbering.GroupNumbersChanged = [this] {
        RebuildOverview();
        Broadcast(2, 0);
    };
    m_numbering = std::make_unique<TQualyNumbering>(std::move(numbering));

    if (m_context.RaceConfig) {
        const int width = m_context.RaceConfig->QualyTreeWidth > 0 ? m_context.RaceConfig->QualyTreeWidth
                                                                   : kDefaultTreeWidth;
        form->splitter->setSizes({width, std::max(kQualyHeatDefaultWidth - width, 100)});
    }
    WireEvents();
}

TFlow_QualyHeatClassification::~TFlow_QualyHeatClassification() {
    if (m_form && !m_closed)
        FormClosing();
    m_numbering.reset();
    m_tree.reset();
    m_candidates.clear();
    if (m_form)
        m_form->lpParticipants->ClearFilter();
    m_candidateGrid->SetCandidates({});
    m_conflictGrid->SetConflicts(nullptr);
    m_candidateGrid.reset();
    m_conflictGrid.reset();
    m_conflicts.reset();
    m_form.reset();
}

void TFlow_QualyHeatClassification::WireEvents() {
    TGUI_QualyHeatClassificationDlg *form = m_form.get();
    QObject::connect(form->cbSectionSelection, &QComboBox::currentIndexChanged, form, [this] { SectionChange(); });
    QObject::connect(form->btnCreateClassification, &QPushButton::clicked, form, [this] { CreateClassification(); });
    QObject::connect(form->btnClearClassification, &QPushButton::clicked, form, [this] { ClearClassification(); });
    QObject::connect(form->btnReseeding, &QPushButton::clicked, form, [this] { Reseed(); });
    QObject::connect(form->btnAddGroup, &QPushButton::clicked, form, [this] { AddGroup(); });
    QObject::connect(form->btnRemoveGroup, &QPushButton::clicked, form, [this] { RemoveGroup(); });
    m_numbering->ConnectButtons(form);
    QObject::connect(form->btnClose, &QPushButton::clicked, form, [form] { form->CloseForm(); });

    const TSeedingControls &seeding = form->seeding;
    for (int code = 0; code < SeedingCode::kCount; ++code)
        QObject::connect(seeding.RadioOfCode(code), &QRadioButton::clicked, form, [this] { StoreOptions(); });
    for (QCheckBox *box : {seeding.cbMechanic, seeding.cbFrequency, seeding.cbBestPilotLastGroup,
                           seeding.cbMixedArrangement, form->numbers.cbConsecutivelyNr})
        QObject::connect(box, &QCheckBox::toggled, form, [this] { StoreOptions(); });
    QObject::connect(seeding.cbIncAllPilots, &QCheckBox::toggled, form, [this] {
        if (!m_handlersEnabled)
            return;
        BuildCandidateList();
        ResetGroupSize();
    });

    if (m_conflictGrid) {
        QObject::connect(m_conflictGrid.get(), &TConflictGrid::ConflictFocused, form, [this](TQOR_ErrorMsg *conflict) {
            if (m_tree)
                m_tree->MarkConflict(conflict);
        });
    }
    form->SetCloseQuery([this] {
        FormClosing();
        return true;
    });
}

void TFlow_QualyHeatClassification::Show() {
    m_shown = true;
    if (m_tree)
        m_tree->SetShowFrequency(true);
    m_form->SetCaptionKey(TextId(kQualyHeatCaptionText), kQualyHeatHelpIndex);
    SelectFirstSection();
    LoadOptions();
    ApplyModeDefaults();
    m_form->pcPages->setCurrentIndex(0);
    m_form->lpParticipants->ClearFilter();
    m_form->ShowForm();
}

void TFlow_QualyHeatClassification::BringToFront() {
    if (m_form)
        m_form->ShowForm();
}

void TFlow_QualyHeatClassification::FormClosing() {
    if (m_closed || !m_form)
        return;
    m_closed = true;
    if (m_context.RaceConfig) {
        const QList<int> sizes = m_form->splitter->sizes();
        if (!sizes.isEmpty() && sizes.front() > 0)
            m_context.RaceConfig->QualyTreeWidth = sizes.front();
    }
}

void TFlow_QualyHeatClassification::OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) {
    if (!m_section || senderId == kSenderId || !m_form)
        return;
    if (senderId == 14 && kind == 3) {
        SelectFirstSection();
        return;
    }
    if (kind == 4 && uint32_t(object) == m_section->GetKey()) {
        BuildCandidateList();
        if (m_tree) {
            m_tree->ResetDragState();
            m_tree->Fill(m_section);
        }
        SetPilotNumberButtons();
    }
}

void TFlow_QualyHeatClassification::Broadcast(uint8_t kind, int32_t object) {
    if (EventBus())
        EventBus()->Broadcast(kSenderId, kind, object);
}

// ---- Sections ------------------------------------------------------------------------

TRace_GroupManager *TFlow_QualyHeatClassification::QualyManager() const {
    return m_section ? m_section->GetGroupManager(TGroupType::gtQualy) : nullptr;
}

TQOR_Section *TFlow_QualyHeatClassification::ParentOf(const TQOR_Section &section) const {
    const uint32_t parentKey = section.GetSectionData().GetParentId();
    if (parentKey == 0 || !m_context.RaceManager)
        return nullptr;
    return m_context.RaceManager->GetSectionManager().FindByKey(parentKey);
}

bool TFlow_QualyHeatClassification::IsDerived(const TQOR_Section &section) const {
    const TQOR_SectionData &data = section.GetSectionData();
    return data.GetParentId() != 0 && (data.GetAuxiliary() == 1 || data.GetAuxiliary() == 2);
}

void TFlow_QualyHeatClassification::SelectFirstSection() {
    m_section = nullptr;
    m_handlersEnabled = false;
    if (m_context.RaceManager)
        m_section = FillQualySectionBox(m_form->cbSectionSelection, m_context.RaceManager->GetSectionManager(),
                                        m_context.MasterData);
    Refresh(false);
    m_handlersEnabled = true;
}

void TFlow_QualyHeatClassification::SectionChange() {
    if (!m_handlersEnabled)
        return;
    const uint32_t key = m_form->cbSectionSelection->currentData().toUInt();
    if (key != 0)
        ChooseSection(key);
}

bool TFlow_QualyHeatClassification::ChooseSection(uint32_t sectionKey) {
    TQOR_Section *section =
        m_context.RaceManager ? m_context.RaceManager->GetSectionManager().FindByKey(sectionKey) : nullptr;
    if (!section)
        return false;
    const bool wasEnabled = m_handlersEnabled;
    m_handlersEnabled = false;
    m_section = section;
    {
        const QSignalBlocker block(m_form->cbSectionSelection);
        const int index = m_form->cbSectionSelection->findData(QVariant::fromValue(int(sectionKey)));
        if (index >= 0)
            m_form->cbSectionSelection->setCurrentIndex(index);
    }
    Refresh(true);
    m_handlersEnabled = wasEnabled;
    return true;
}

void TFlow_QualyHeatClassification::Refresh(bool applyModeDefaults) {
    TGUI_QualyHeatClassificationDlg *form = m_form.get();
    // The box belongs to the section chosen now: cleared before the
    // candidates are read, so that the list matches it.
    {
        const QSignalBlocker block(form->seeding.cbIncAllPilots);
        form->seeding.cbIncAllPilots->setChecked(false);
    }
    form->seeding.cbIncAllPilots->setVisible(m_section && IsDerived(*m_section));

    if (m_tree)
        m_tree->Fill(m_section);
    SetPilotNumberButtons();
    if (m_tree)
        m_tree->ResetDragState();
    form->btnRemoveGroup->setEnabled(false);
    BuildCandidateList();
    ResetGroupSize();
    if (applyModeDefaults)
        ApplyModeDefaults();
    FillConflictGrid();
    SetClassificationButtons();
}

void TFlow_QualyHeatClassification::SetPilotNumberButtons() {
    TGUI_QualyHeatClassificationDlg *form = m_form.get();
    EnableNumberingButtons(form->numbers, form->btnCreateGroupNumber, form->btnResetGroupNumber, QualyManager(),
                           m_section != nullptr);
}

void TFlow_QualyHeatClassification::SetClassificationButtons() {
    TGUI_QualyHeatClassificationDlg *form = m_form.get();
    const TRace_GroupManager *manager = QualyManager();
    const TQOR_Rule *rule = m_section ? m_section->GetRule() : nullptr;
    const TQOR_H_Scheme *scheme = rule ? rule->GetQualifyingScheme() : nullptr;
    if (!manager || (scheme && scheme->GetPhaseRun() != 0)) {
        for (QWidget *control : {static_cast<QWidget *>(form->btnCreateClassification),
                                 static_cast<QWidget *>(form->btnClearClassification),
                                 static_cast<QWidget *>(form->sedtDriverPerGroup),
                                 static_cast<QWidget *>(form->sedtGroupCount),
                                 static_cast<QWidget *>(form->btnAddGroup)})
            control->setEnabled(false);
        return;
    }
    form->btnCreateClassification->setEnabled(manager->GetGroupCount() == 0);
    form->sedtDriverPerGroup->setEnabled(true);
    form->sedtGroupCount->setEnabled(true);
    form->btnAddGroup->setEnabled(true);
    form->btnClearClassification->setEnabled(CanClearClassification());
}

bool TFlow_QualyHeatClassification::CanClearClassification() const {
    const TRace_GroupManager *manager = QualyManager();
    if (!manager || m_form->btnCreateClassification->isEnabled())
        return false;
    return !manager->AnyHeatRun(TGroupType::gtQualy);
}

// ---- Options -------------------------------------------------------------------------

void TFlow_QualyHeatClassification::LoadOptions() {
    const bool wasEnabled = m_handlersEnabled;
    m_handlersEnabled = false;
    TGUI_QualyHeatClassificationDlg *form = m_form.get();
    if (m_context.RaceConfig) {
        const TRace_ArrangementSettings &settings = m_context.RaceConfig->QualyArrangement;
        form->seeding.Load(settings);
        form->numbers.cbConsecutivelyNr->setChecked(settings.ConsecutivelyPilotNr);
    }
    form->numbers.sedtOffset->setValue(0);
    form->numbers.EnableOffset();
    m_handlersEnabled = wasEnabled;
}

void TFlow_QualyHeatClassification::StoreOptions() {
    TGUI_QualyHeatClassificationDlg *form = m_form.get();
    form->numbers.EnableOffset();
    if (!m_handlersEnabled || !m_context.RaceConfig)
        return;
    TRace_ArrangementSettings &settings = m_context.RaceConfig->QualyArrangement;
    form->seeding.Store(settings);
    settings.ConsecutivelyPilotNr = form->numbers.cbConsecutivelyNr->isChecked();
    m_context.RaceConfig->Save();
}

void TFlow_QualyHeatClassification::ApplyModeDefaults() {
    if (!m_section)
        return;
    const bool wasEnabled = m_handlersEnabled;
    m_handlersEnabled = false;
    m_form->seeding.ApplyModeDefaults(TSeedingFacts::FromSection(*m_section));
    m_handlersEnabled = wasEnabled;
}

// ---- Candidates and sizes ------------------------------------------------------------

void TFlow_QualyHeatClassification::BuildCandidateList() {
    m_candidates.clear();
    const auto unplaced = [](const TQOR_UserAdds *registration) {
        return registration && registration->GetPosition(TGroupType::gtQualy) == 0;
    };
    if (m_section && IsDerived(*m_section)) {
        TQOR_Section *parent = ParentOf(*m_section);
        if (parent && m_context.RaceManager) {
            m_context.RaceManager->TableManager().BuildTrainingTable(parent);
            const TQOR_UserAddsList &ranking = parent->TrainingClassification();
            const bool includeAll = m_form->seeding.cbIncAllPilots->isChecked();
            if (!includeAll) {
                const TQOR_Rule *rule = parent->GetRule();
                const int top = rule ? int(rule->GetTopPilotCount()) : 0;
                const int plus = rule ? int(rule->GetPlusPilotCount()) : 0;
                int first = 0;
                int last = top - 1;
                if (m_section->GetSectionData().GetAuxiliary() != 1) {
                    first = top;
                    last = plus != 0 ? plus - 1 : ranking.Count() - 1;
                }
                for (int i = first; i <= last && i < ranking.Count(); ++i) {
                    TQOR_UserAdds *registration = ranking.Get(i);
                    if (unplaced(registration))
                        m_candidates.push_back(registration);
                }
            } else {
                std::set<const TQOR_UserAdds *> listed;
                for (int i = 0; i < ranking.Count(); ++i) {
                    TQOR_UserAdds *registration = ranking.Get(i);
                    if (registration && listed.insert(registration).second && unplaced(registration))
                        m_candidates.push_back(registration);
                }
                const TRace_ParticipantManager &participants = parent->GetParticipantManager();
                for (int i = 0; i < participants.GetCount(); ++i) {
                    TQOR_UserAdds *registration = participants.GetParticipant(i);
                    if (registration && listed.insert(registration).second && unplaced(registration))
                        m_candidates.push_back(registration);
                }
            }
        }
    } else if (m_section) {
        const TRace_ParticipantManager &participants = m_section->GetParticipantManager();
        for (int i = 0; i < participants.GetCount(); ++i) {
            TQOR_UserAdds *registration = participants.GetParticipant(i);
            if (unplaced(registration))
                m_candidates.push_back(registration);
        }
    }
    if (m_candidateGrid)
        m_candidateGrid->SetCandidates(m_candidates);
    m_form->lParticipants->setText(QString::number(int(m_candidates.size())));
}

int TFlow_QualyHeatClassification::SizeCount() const {
    if (!m_section)
        return 0;
    if (IsDerived(*m_section))
        return int(m_candidates.size());
    return m_section->GetParticipantManager().GetCount();
}

void TFlow_QualyHeatClassification::ResetGroupSize() {
    const TQOR_Rule *rule = m_section ? m_section->GetRule() : nullptr;
    const TQOR_H_Scheme *scheme = rule ? rule->GetQualifyingScheme() : nullptr;
    if (m_coupling)
        m_coupling->Reset(scheme ? int(scheme->GetMaxDrivers()) : m_form->sedtDriverPerGroup->value());
    const TRace_GroupManager *manager = QualyManager();
    m_form->btnReseeding->setEnabled(manager && manager->AnyHeatRun(TGroupType::gtQualy));
}

void TFlow_QualyHeatClassification::DriversPerGroupChange() {
    if (m_coupling)
        m_coupling->DriversPerGroupChanged();
}

void TFlow_QualyHeatClassification::GroupCountChange() {
    if (m_coupling)
        m_coupling->GroupCountChanged();
}

void TFlow_QualyHeatClassification::FillConflictGrid() {
    FillConflictList(m_conflictGrid.get(), m_conflicts, QualyManager());
}

// ---- Boxes ---------------------------------------------------------------------------

int TFlow_QualyHeatClassification::CurrentYear() const {
    return m_currentYear != 0 ? m_currentYear : QDate::currentDate().year();
}

void TFlow_QualyHeatClassification::ShowWarning(const QString &text) {
    if (m_form)
        ShowMessageBoxOnForm(*m_form.get(), text, mkWarning, mbOk);
}

bool TFlow_QualyHeatClassification::Confirm(const QString &text) {
    return m_form && ShowMessageBoxOnForm(*m_form.get(), text, mkConfirmation, TMsgDlgButtons(mbOk | mbCancel)) == mrOk;
}

// ---- Whole or nothing ----------------------------------------------------------------

bool TFlow_QualyHeatClassification::RunWhole(const std::function<bool(QString &why)> &change) {
    TNexus_ServerEngine *engine = Environment().Engine;
    if (!engine || !m_section)
        return false;
    // What the registrations remember of their qualifying seat, to be put
    // back when the stored rows are read again.
    std::map<TQOR_UserAdds *, uint32_t> pilotKeys;
    const auto remember = [&](TQOR_UserAdds *registration) {
        if (registration)
            pilotKeys.emplace(registration, registration->GetPilotKey(TGroupType::gtQualy));
    };
    for (TQOR_UserAdds *candidate : m_candidates)
        remember(candidate);
    const TRace_ParticipantManager &participants = m_section->GetParticipantManager();
    for (int i = 0; i < participants.GetCount(); ++i)
        remember(participants.GetParticipant(i));
    if (const TRace_GroupManager *manager = QualyManager()) {
        for (int g = 0; g < manager->GetGroupCount(); ++g) {
            const TQOR_Group *group = manager->GetGroup(g);
            for (int i = 0; i < group->GetParticipantCount(); ++i)
                remember(group->GetParticipant(i));
        }
    }

    QString why;
    bool done = false;
    try {
        TSqliteTransaction transaction(engine->GetDatabase());
        if (change(why)) {
            transaction.Commit();
            done = true;
        } else {
            transaction.Rollback();
        }
    } catch (const std::exception &failure) {
        why = ReasonOf(failure);
    }
    if (done)
        return true;

    for (const auto &[registration, key] : pilotKeys)
        registration->SetPilotKey(key, TGroupType::gtQualy);
    QString reloadFailure;
    try {
        ReloadQualyGroups();
    } catch (const std::exception &failure) {
        reloadFailure = ReasonOf(failure);
    }
    Refresh(false);
    Broadcast(10, int32_t(m_section->GetKey()));
    if (why.isEmpty())
        why = reloadFailure;
    ShowWarning(FillPlaceholders(m_form->GetText(TextId(kGroupsNotStored)), {why}));
    return false;
}

void TFlow_QualyHeatClassification::ReloadQualyGroups() {
    TRace_GroupManager *manager = QualyManager();
    TNexus_ServerEngine *engine = Environment().Engine;
    if (!manager || !engine)
        return;
    const uint32_t sectionKey = m_section->GetKey();

    // Every registration that may sit in one of the groups.
    std::map<uint32_t, TQOR_UserAdds *> known;
    const auto know = [&](TQOR_UserAdds *registration) {
        if (registration)
            known.emplace(registration->GetKey(), registration);
    };
    for (int g = 0; g < manager->GetGroupCount(); ++g) {
        const TQOR_Group *group = manager->GetGroup(g);
        for (int i = 0; i < group->GetParticipantCount(); ++i)
            know(group->GetParticipant(i));
    }
    for (TQOR_UserAdds *candidate : m_candidates)
        know(candidate);
    const TRace_ParticipantManager &participants = m_section->GetParticipantManager();
    for (int i = 0; i < participants.GetCount(); ++i)
        know(participants.GetParticipant(i));
    if (const TQOR_Section *parent = ParentOf(*m_section)) {
        const TRace_ParticipantManager &parentParticipants = parent->GetParticipantManager();
        for (int i = 0; i < parentParticipants.GetCount(); ++i)
            know(parentParticipants.GetParticipant(i));
    }

    // The groups in memory go (nothing stored), then come back as stored.
    if (!manager->ClearGroups(sectionKey, false))
        manager->Clear();
    const TQOR_Event *event = RaceServices().GetLoadedEvent();
    if (!event)
        return;
    const uint8_t storedType = uint8_t(PilotRowGroupType(TGroupType::gtQualy));
    TQOR_LinkUpList linkUps(*engine);
    linkUps.LoadByEvent(event->GetKey(), TGroupType::gtQualy);
    for (int i = 0; i < linkUps.Count(); ++i) {
        const TQOR_LinkUp &linkUp = *linkUps.Item(i);
        if (linkUp.GetSectionId() != sectionKey)
            continue;
        auto loaded = std::make_unique<TQOR_Group>(*engine);
        if (!loaded->LoadByKey(linkUp.GetGroupId()))
            throw std::runtime_error("a qualifying group could not be read");
        TQOR_Group &group = *manager->AddLoadedGroup(std::move(loaded));
        group.SetSection(m_section);
        group.SetTrack(m_section->GetTrack());
        TQOR_PilotList pilots(*engine);
        pilots.LoadByGroup(group.GetKey(), storedType);
        for (int p = 0; p < pilots.Count(); ++p) {
            const TQOR_Pilot &pilot = *pilots.Item(p);
            const auto found = known.find(pilot.GetPilotId());
            if (found == known.end())
                continue;
            found->second->SetPilotKey(pilot.GetKey(), TGroupType::gtQualy);
            if (!group.ContainsParticipant(found->second))
                group.AppendParticipant(found->second, true);
        }
    }

    m_section->CreateQualyHeats();
    for (int g = 0; g < manager->GetGroupCount(); ++g) {
        TQOR_Group &group = *manager->GetGroup(g);
        TRace_EventLoader::AttachStoredQualyHeats(*engine, group, group.GetQualyHeats().Count());
    }
}

// ---- Operations ----------------------------------------------------------------------

void TFlow_QualyHeatClassification::WriteArrangement() {
    TRace_GroupManager *manager = QualyManager();
    if (!manager)
        return;
    m_form->seeding.WriteArrangement(manager->Arrangement(), m_form->sedtDriverPerGroup->value(),
                                     m_form->sedtGroupCount->value());
    manager->SetCurrentYear(uint16_t(m_currentYear));
}

void TFlow_QualyHeatClassification::AfterGroupsChanged() {
    if (m_tree) {
        m_tree->Fill(m_section);
        m_tree->ResetDragState();
    }
    SetPilotNumberButtons();
    BuildCandidateList();
    ResetGroupSize();
    FillConflictGrid();
    RebuildOverview();
}

void TFlow_QualyHeatClassification::RebuildOverview() {
    if (m_context.Overview)
        m_context.Overview->Rebuild();
}

void TFlow_QualyHeatClassification::CreateClassification() {
    TRace_GroupManager *manager = QualyManager();
    if (!manager)
        return;
    WriteArrangement();
    const int participants = SizeCount();
    const int drivers = m_form->sedtDriverPerGroup->value();
    const int groups = m_form->sedtGroupCount->value();
    if (drivers * groups < participants) {
        ShowWarning(TooFewPlacesText(*m_form.get(), participants, groups, drivers));
        return;
    }

    TBusyCursor busy;
    const uint8_t mode = manager->Arrangement().GetArrangementMode();
    const TRace_GroupManager *source =
        m_section->GetGroupManager(mode == 0 ? TGroupType::gtPractice : TGroupType::gtTraining);
    const bool derived = IsDerived(*m_section);
    TRace_ParticipantManager &sectionParticipants = m_section->GetParticipantManager();
    // The derived section's drivers take part for the seeding only; what
    // the participant manager writes into them is put back afterwards.
    struct TCombination {
        TQOR_UserAdds *registration;
        uint32_t key;
        bool flag;
    };
    std::vector<TCombination> combinations;
    if (derived) {
        for (TQOR_UserAdds *candidate : m_candidates) {
            combinations.push_back({candidate, candidate->GetCombinationKey(), candidate->GetCombinationFlag()});
            sectionParticipants.AddParticipant(candidate, m_section->GetKey());
        }
    }

    bool built = false;
    const uint32_t sectionKey = m_section->GetKey();
    const bool stored = RunWhole([&](QString &) {
        built = manager->BuildGroups(sectionKey, source, true, TGroupType::gtQualy);
        if (!built)
            return true;
        m_section->CreateQualyHeats();
        for (int g = 0; g < manager->GetGroupCount(); ++g) {
            TQOR_Group &group = *manager->GetGroup(g);
            TQOR_HeatList &heats = group.GetQualyHeats();
            for (int h = 0; h < heats.Count(); ++h) {
                TQOR_Heat *heat = heats.Get(h);
                heat->SetGroupKey(group.GetKey());
                if (heat->Insert() == 0)
                    throw std::runtime_error("a heat of a qualifying group could not be stored");
            }
        }
        return true;
    });

    if (derived) {
        sectionParticipants.Release();
        for (const TCombination &combination : combinations) {
            combination.registration->SetCombinationKey(combination.key);
            combination.registration->SetCombinationFlag(combination.flag);
        }
        if (!stored)
            BuildCandidateList();
    }
    if (!stored)
        return;
    if (!built) {
        ShowWarning(GroupsNotBuiltText(*m_form.get(), mode, CurrentYear(), m_section->GetName()));
        return;
    }
    AfterGroupsChanged();
    m_form->btnCreateClassification->setEnabled(false);
    m_form->btnClearClassification->setEnabled(true);
    Broadcast(10, int32_t(sectionKey));
}

void TFlow_QualyHeatClassification::Reseed() {
    TRace_GroupManager *manager = QualyManager();
    if (!manager || !Confirm(m_form->GetText(TextId(2542))))
        return;
    WriteArrangement();
    TBusyCursor busy;
    bool reseeded = false;
    const uint32_t sectionKey = m_section->GetKey();
    if (!RunWhole([&](QString &why) {
            reseeded = manager->ReseedByRanking(sectionKey, TGroupType::gtQualy);
            if (!reseeded)
                why = m_form->GetText(TextId(kGroupsNotBuilt));
            return reseeded;
        }))
        return;
    AfterGroupsChanged();
    m_form->btnCreateClassification->setEnabled(false);
    m_form->btnClearClassification->setEnabled(true);
}

void TFlow_QualyHeatClassification::ClearClassification() {
    TRace_GroupManager *manager = QualyManager();
    if (!manager || !manager->IsBuilt() || !Confirm(m_form->GetText(TextId(2540))))
        return;
    const uint32_t sectionKey = m_section->GetKey();
    if (!RunWhole([&](QString &why) {
            if (manager->ClearGroups(sectionKey, true))
                return true;
            why = m_form->GetText(TextId(kGroupsNotBuilt));
            return false;
        }))
        return;
    AfterGroupsChanged();
    m_form->btnCreateClassification->setEnabled(true);
    m_form->btnClearClassification->setEnabled(false);
    Broadcast(10, int32_t(sectionKey));
}

void TFlow_QualyHeatClassification::AddGroup() {
    TRace_GroupManager *manager = QualyManager();
    if (!manager)
        return;
    const uint32_t sectionKey = m_section->GetKey();
    if (!RunWhole([&](QString &why) {
            if (manager->AddGroup(TGroupType::gtQualy, sectionKey, true))
                return true;
            why = m_form->GetText(TextId(kGroupsNotBuilt));
            return false;
        }))
        return;
    if (TQOR_Group *group = manager->GetLastGroup()) {
        group->SetSection(m_section);
        if (!group->GetTrack())
            group->SetTrack(m_section->GetTrack());
        if (m_tree)
            AddGroupNode(m_tree->Tree(), group, *m_form.get());
    }
    SetPilotNumberButtons();
    RebuildOverview();
    m_form->btnCreateClassification->setEnabled(false);
    m_form->btnClearClassification->setEnabled(CanClearClassification());
    Broadcast(10, int32_t(sectionKey));
}

void TFlow_QualyHeatClassification::RemoveGroup() {
    TRace_GroupManager *manager = QualyManager();
    TQOR_Group *group = m_tree ? m_tree->GroupToRemove() : nullptr;
    if (!manager || !group || manager->Groups().IndexOf(group) < 0)
        return;
    if (!Confirm(RemoveGroupQuestion(*m_form.get(), *group)))
        return;
    const uint32_t sectionKey = m_section->GetKey();
    if (!RunWhole([&](QString &why) {
            for (int i = group->GetParticipantCount() - 1; i >= 0; --i) {
                TQOR_UserAdds *member = group->GetParticipant(i);
                if (member && UnlinkPilotFromGroup(*member, *group))
                    group->RemoveParticipant(member, true);
            }
            if (manager->RemoveGroup(group, sectionKey, true))
                return true;
            why = m_form->GetText(TextId(kGroupsNotBuilt));
            return false;
        }))
        return;
    AfterGroupsChanged();
    m_form->btnRemoveGroup->setEnabled(false);
    if (manager->GetGroupCount() == 0) {
        m_form->btnCreateClassification->setEnabled(true);
        m_form->btnClearClassification->setEnabled(false);
    }
    Broadcast(10, int32_t(sectionKey));
}
