/*
 * Moves registrations between a section's participant tree and the grid of its candidates.
 * Choosing a section sets m_section, refills the tree and reads the candidates anew; buttons,
 * double clicks and drops then end in AddCandidate or RemoveFromSection, which change the
 * section's participant manager at once. The grid is filled from m_candidates, m_made lists the
 * registrations created for that list, and m_chosen with m_chosenNode is the last pick. Whatever
 * frees a registration or rebuilds the tree has to drop the pointers into it as well.
 */
#include "gui/race/RaceWizardParticipants.h"

#include "common/TextSource.h"
#include "core/BaseForm.h"
#include "core/FormSetup.h"
#include "core/GridLayout.h"
#include "core/ListPage.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/RaceTreeWidgets.h"
#include "model/MasterData.h"
#include "model/RaceTypes.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "platform/EventBus.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/RaceTrees.h"
#include "race/SectionManager.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace {

// What the page announces and hears on the event bus.
constexpr uint8_t KindParticipantsChanged = 4;
// Heard in OnBusEvent; such a message counts only when its object is the key of the section shown.
constexpr int32_t PersonsSender = 12;
constexpr uint8_t KindPersonRegistrations = 1;
// The import dialog: a run finished; a participant list came in.
constexpr int32_t ImportDialogSender = 8;
// Either of these two kinds reloads the candidates whatever object the message names.
constexpr uint8_t KindImported = 0;
constexpr uint8_t KindParticipantListImported = 4;
// Shown when a registration made here could not be stored.
constexpr int TextStoreFailed = 2223;

// The phases whose groups a leaving participant is taken out of.
const TGroupType GroupPhases[] = {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy};

// Without a registration or a person the name is empty, so a tree row then reads "Nr. 3 - " with
// nothing behind it.
QString PersonName(const TQOR_UserAdds *registration)
{
    const TQOR_User *person = registration ? registration->GetUser() : nullptr;
    return person ? person->GetDisplayName() : QString();
}

} // namespace

TRaceWizardParticipantsPage::TRaceWizardParticipantsPage(TRaceWizardShared &shared, QWidget *page)
    : m_shared(shared), m_page(page)
{
    BuildControls(page);
    // The grid is built on lpUsers, so the controls have to exist first. The state callback reads
    // m_section whenever it is called, so a change of section needs no new callback.
    m_grid = new TParticipantCandidateGrid(
        lpUsers, m_shared.Env, MasterData(), LayoutFileName(),
        [this](const TQOR_UserAdds &registration) { return GetRegistrationState(registration); },
        TParticipantCandidateGrid::TColumnSet::RaceWizard);
    // The running number shows until a saved layout says otherwise.
    if (m_shared.Env.ProgramFolder.isEmpty() ||
        !QFile::exists(GridLayoutFileName(m_shared.Env.ProgramFolder, LayoutFileName())))
        cxUserTable->setColumnHidden(TParticipantCandidateGrid::ColNumber, false);
    SetParticipantTreeImages(tvParticipantTree, m_shared.Context.Images);
    // Set before Wire connects the box, so showing the configured value does not run
    // SetVirtualPilots and write it back.
    cbVirtualPilot->setChecked(VirtualUser());
    if (m_shared.Env.FormSetup)
        m_shared.Env.FormSetup->ApplyLanguage(page);
    Wire();
}

TRaceWizardParticipantsPage::~TRaceWizardParticipantsPage()
{
    // The grid lets go of the registrations before they are freed.
    FreeCandidates();
}

// Only creates and arranges the controls; signals are connected in Wire, once the grid exists too.
void TRaceWizardParticipantsPage::BuildControls(QWidget *page)
{
    // Left: the section box and the participant tree.
    const TParticipantSideControls side = BuildParticipantSide(page, "cbSectionSelection1", "tvParticipantTree");
    gbSection = side.gbSection;
    cbSectionSelection1 = side.sectionBox;
    gbParticipants = side.gbParticipants;
    tvParticipantTree = side.tree;
    QVBoxLayout *left = side.column;

    // Between them two button panels, the upper one half the height.
    const TParticipantButtons buttons =
        BuildParticipantButtons(page, {"btnAddPilot", "btnRemovePilot", "btnAddPilots", "btnRemovePilots"},
                                {TextId(2973), TextId(2974), TextId(2975), TextId(2976)});
    btnAddPilot = buttons.add;
    btnRemovePilot = buttons.remove;
    btnAddPilots = buttons.addAll;
    btnRemovePilots = buttons.removeAll;
    auto *upper = new QVBoxLayout;
    upper->addStretch(1);
    upper->addWidget(btnAddPilot);
    upper->addWidget(btnRemovePilot);
    auto *lower = new QVBoxLayout;
    lower->addWidget(btnAddPilots);
    lower->addWidget(btnRemovePilots);
    lower->addStretch(1);
    auto *middle = new QVBoxLayout;
    // Both panels get the same stretch. The upper one has its spare room on top and the lower one
    // at the bottom, so the four buttons gather around the 16 pixel gap in the middle.
    middle->addLayout(upper, 1);
    middle->addSpacing(16);
    middle->addLayout(lower, 1);

    // Right: the candidates, below them the switch of further drivers.
    gbCandidates = Named(new QGroupBox(page), "gbCandidates", TextId(2204));
    lpUsers = new TListPage(gbCandidates, "cxUserTable");
    edtUser = lpUsers->edtTools;
    edtUser->setObjectName(QStringLiteral("edtUser"));
    cxUserTable = lpUsers->Grid();
    // The search sign is a sign only.
    lpUsers->actSearch->setEnabled(false);
    cbVirtualPilot = Named(new QCheckBox(gbCandidates), "cbVirtualPilot", TextId(2978));
    btnActivatePilot = Named(new QPushButton(gbCandidates), "btnActivatePilot", TextId(2979));
    // In a dialog an auto-default button can take the Enter key, which here is meant for the
    // candidate grid.
    btnActivatePilot->setAutoDefault(false);
    auto *tools = new QHBoxLayout;
    tools->addWidget(cbVirtualPilot);
    tools->addStretch(1);
    tools->addWidget(btnActivatePilot);
    auto *candidateBox = new QVBoxLayout(gbCandidates);
    candidateBox->addWidget(lpUsers, 1);
    candidateBox->addLayout(tools);

    auto *body = new QHBoxLayout;
    // The stretches share the width left beside the buttons 2 to 3: of 1000 pixels the tree side
    // gets about 400 and the candidates about 600.
    body->addLayout(left, 2);
    body->addLayout(middle);
    body->addWidget(gbCandidates, 3);

    // A widget can have only one layout, so an existing one has to be extended rather than
    // replaced. A box layout takes the body directly, and a bare page gets a layout of its own.
    if (auto *box = qobject_cast<QBoxLayout *>(page->layout())) {
        box->addLayout(body, 1);
    } else if (!page->layout()) {
        auto *own = new QVBoxLayout(page);
        own->addLayout(body, 1);
    } else {
        // Some other layout: the controls fill the page through a widget.
        auto *holder = new QWidget(page);
        holder->setLayout(body);
        page->layout()->addWidget(holder);
    }
}

void TRaceWizardParticipantsPage::Wire()
{
    // The signal also comes when code fills the box. m_filling holds it back then, and
    // FillParticipantsPage calls the handler itself once the box is complete.
    connect(cbSectionSelection1, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        if (!m_filling)
            OnParticipantSectionChanged();
    });
    connect(btnAddPilot, &QPushButton::clicked, this, [this] { AddChosen(); });
    connect(btnRemovePilot, &QPushButton::clicked, this, [this] { RemoveChosen(); });
    connect(btnAddPilots, &QPushButton::clicked, this, [this] { AddAllCandidates(); });
    connect(btnRemovePilots, &QPushButton::clicked, this, [this] { RemoveAllParticipants(); });
    // toggled fires for setChecked as well as for a click; without the guard, showing the
    // configuration's value would write it back and reload the candidates.
    connect(cbVirtualPilot, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling)
            SetVirtualPilots(on);
    });
    // The data administration has no function in this program: the button
    // does nothing.

    connect(lpUsers, &TListPage::FilterChanged, this, [this](const QString &) {
        // The rows were filtered and the one row left highlighted: the
        // buttons follow it; without one both are off.
        SetButton(btnRemovePilot, false);
        // Null means only that no row was made current. CandidateFocused still asks the grid what
        // is highlighted and sets the Add button by that.
        CandidateFocused(nullptr);
    });
    connect(m_grid.data(), &TParticipantCandidateGrid::CurrentCandidateChanged, this,
            [this](TQOR_UserAdds *candidate) { CandidateFocused(candidate); });
    HighlightedRows::Watch(m_grid->Grid(), this, [this] { CandidateFocused(nullptr); });
    // Enter and a double click add as "< Add" does: every highlighted
    // candidate, not only the first of them.
    connect(m_grid.data(), &TParticipantCandidateGrid::CandidateActivated, this, [this](TQOR_UserAdds *candidate) {
        CandidateFocused(candidate);
        AddChosen();
    });

    // The cast is unchecked: BuildParticipantSide has to go on creating a TParticipantTreeWidget.
    auto *tree = static_cast<TParticipantTreeWidget *>(tvParticipantTree.data());
    // Both signals are needed. A click on the node that is already current changes no current
    // item, yet it has to switch Remove on again after the user has been in the grid.
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node, int) { ParticipantNodeClicked(node); });
    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *node) { ParticipantNodeClicked(node); });
    ConnectParticipantDrops(*tree, *m_grid, *this);
}

// ---- Services -------------------------------------------------------------------

TCore_MasterData *TRaceWizardParticipantsPage::MasterData() const
{
    // The race dialog's master data goes before the environment's. The result may be null, which
    // callers check.
    return m_shared.Context.MasterData ? m_shared.Context.MasterData : m_shared.Env.MasterData;
}

TCore_RaceConfig *TRaceWizardParticipantsPage::RaceConfig() const
{
    // The context's own configuration goes first, then the race manager's. With neither the result
    // is null and VirtualUser answers false.
    if (m_shared.Context.RaceConfig)
        return m_shared.Context.RaceConfig;
    return m_shared.Context.RaceManager ? &m_shared.Context.RaceManager->RaceConfig() : nullptr;
}

bool TRaceWizardParticipantsPage::VirtualUser() const
{
    const TCore_RaceConfig *config = RaceConfig();
    return config && config->VirtualUser;
}

TQOR_Section *TRaceWizardParticipantsPage::SectionOfKey(uint32_t key) const
{
    // Key 0 stands for no section here and is not looked up, so a combo box item without a key or
    // a section without a parent gives null.
    if (key == 0 || !m_shared.Context.RaceManager)
        return nullptr;
    return m_shared.Context.RaceManager->GetSectionManager().FindByKey(key);
}

void TRaceWizardParticipantsPage::Publish(uint32_t sectionKey)
{
    // OnBusEvent drops messages under the wizard's own sender id, so a publisher here has to bring
    // this page's lists up to date itself.
    if (TCore_EventHandle *bus = m_shared.Env.EventBus; bus && sectionKey != 0)
        bus->Broadcast(RaceWizardSenderId, KindParticipantsChanged, int32_t(sectionKey));
}

void TRaceWizardParticipantsPage::ShowFailure(const QString &reason)
{
    if (!m_shared.Form)
        return;
    ShowMessageBoxOnForm(*m_shared.Form, FormatCaption(m_shared.Form->GetText(TextId(TextStoreFailed)), {reason}),
                         mkError, mbOk);
}

void TRaceWizardParticipantsPage::SetButton(QPushButton *button, bool enabled)
{
    if (button)
        button->setEnabled(enabled);
}

// Writes the same file whose existence the constructor tests. Once it is there, the constructor no
// longer forces the running number column to show.
void TRaceWizardParticipantsPage::SaveLayouts()
{
    if (cxUserTable && !m_shared.Env.ProgramFolder.isEmpty())
        SaveGridLayout(cxUserTable, GridLayoutFileName(m_shared.Env.ProgramFolder, LayoutFileName()));
}

// ---- Sections ---------------------------------------------------------------------

void TRaceWizardParticipantsPage::FillParticipantsPage()
{
    if (!cbSectionSelection1)
        return;
    // Covers both the section box and the check box below, whose signals would otherwise run their
    // handlers halfway through the filling.
    m_filling = true;
    if (m_shared.Context.RaceManager) {
        const TCore_MasterData *masterData = MasterData();
        FillSectionComboBox(cbSectionSelection1, m_shared.Context.RaceManager->GetSectionManager(),
                            SectionBoxPhase::kAll, true, true,
                            masterData ? masterData->Settings() : TCore_MasterDataSettings());
    } else {
        cbSectionSelection1->clear();
    }
    // The box of further drivers follows the configuration, which other
    // dialogs may have changed.
    cbVirtualPilot->setChecked(VirtualUser());
    m_filling = false;
    // Called by hand because the box's signals were held back. It also refreshes tree and
    // candidates when the same section is selected as before.
    OnParticipantSectionChanged();
}

void TRaceWizardParticipantsPage::OnParticipantSectionChanged()
{
    // An empty box has index -1 and gives no section; the tree and the grid are then emptied by
    // the same calls that would fill them.
    m_section = cbSectionSelection1 && cbSectionSelection1->currentIndex() >= 0
                    ? SectionOfKey(cbSectionSelection1->currentData().toUInt())
                    : nullptr;
    // Dropped before LoadCandidates, which may free the registration it points to.
    m_chosen = nullptr;
    m_chosenNode = nullptr;
    FillParticipantTree();
    LoadCandidates(m_section);
    ShowLimit();
}

void TRaceWizardParticipantsPage::ShowLimit()
{
    // Without a section the spin keeps what it shows.
    if (m_section && m_shared.ShowParticipantLimit)
        m_shared.ShowParticipantLimit(m_section);
}

void TRaceWizardParticipantsPage::FillParticipantTree()
{
    // Refilling deletes the old nodes, so the pointer must not outlive this call.
    m_chosenNode = nullptr;
    if (!tvParticipantTree)
        return;
    // The leading :: reaches the free function; inside the class the plain name would find this
    // method.
    if (m_section && m_shared.Context.RaceManager && m_shared.Form)
        ::FillParticipantTree(tvParticipantTree, m_shared.Context.RaceManager->GetSectionManager(), m_section,
                              *m_shared.Form);
    else
        tvParticipantTree->clear();
    SetButton(btnRemovePilot, false);
}

// ---- Candidates ---------------------------------------------------------------------

int TRaceWizardParticipantsPage::GetRegistrationState(const TQOR_UserAdds &registration) const
{
    return CandidateStateIn(m_section, registration);
}

// The order matters: the grid holds plain pointers and is emptied first, then the registrations
// made for the list are released, then the list itself is cleared. Candidates that are not in
// m_made are only dropped from the list, not freed.
void TRaceWizardParticipantsPage::FreeCandidates()
{
    if (m_grid)
        m_grid->SetCandidates({});
    // The chosen one goes when he is freed (never stored).
    if (m_chosen && m_chosen->GetKey() == 0 && std::find(m_made.begin(), m_made.end(), m_chosen) != m_made.end())
        m_chosen = nullptr;
    FreeUnstoredRegistrations(m_made);
    m_candidates.clear();
}

void TRaceWizardParticipantsPage::LoadCandidates(TQOR_Section *section)
{
    FreeCandidates();
    // Without master data or a section nothing is read, and the lists stay empty as FreeCandidates
    // left them.
    TCore_MasterData *masterData = MasterData();
    if (masterData && section)
        ReadSectionCandidates(*masterData, *section, VirtualUser(), m_candidates, m_made);
    // A chosen candidate may have gone with the list.
    if (m_chosen && !(m_section && m_section->GetParticipantManager().Contains(m_chosen)) &&
        std::find(m_candidates.begin(), m_candidates.end(), m_chosen) == m_candidates.end())
        m_chosen = nullptr;
    FillCandidateGrid();
}

void TRaceWizardParticipantsPage::FillCandidateGrid()
{
    // m_candidates is the source, so a caller changes that list first and calls this afterwards.
    // Both buttons go off until something is highlighted or clicked again.
    if (m_grid)
        m_grid->SetCandidates(m_section ? m_candidates : std::vector<TQOR_UserAdds *>());
    SetButton(btnAddPilot, false);
    SetButton(btnRemovePilot, false);
}

// Used once a registration has become a participant. It has to leave m_made too, because the
// section now refers to it and the next FreeCandidates must not release it.
void TRaceWizardParticipantsPage::ForgetCandidate(TQOR_UserAdds *registration)
{
    m_candidates.erase(std::remove(m_candidates.begin(), m_candidates.end(), registration), m_candidates.end());
    m_made.erase(std::remove(m_made.begin(), m_made.end(), registration), m_made.end());
}

// ---- Choosing -------------------------------------------------------------------------

void TRaceWizardParticipantsPage::CandidateFocused(TQOR_UserAdds *candidate)
{
    // A row made current: the grid is where the user works now. What Add
    // takes is what is highlighted there, never the current row instead.
    if (candidate)
        SetButton(btnRemovePilot, false);
    // m_chosen follows only a single highlighted row; with none or several it keeps its former
    // value. That does no harm to adding, since AddChosen reads the highlighted rows again.
    const std::vector<TQOR_UserAdds *> chosen =
        m_grid ? m_grid->SelectedCandidates() : std::vector<TQOR_UserAdds *>();
    if (chosen.size() == 1)
        m_chosen = chosen.front();
    if (!chosen.empty())
        SetButton(btnRemovePilot, false);
    // One candidate who can be added is enough. With three rows highlighted, two of them already
    // participants, the button is on, and AddCandidate turns the two away.
    SetButton(btnAddPilot, std::any_of(chosen.begin(), chosen.end(), [this](TQOR_UserAdds *registration) {
        return GetRegistrationState(*registration) != CandidateState::kParticipant;
    }));
}

void TRaceWizardParticipantsPage::ParticipantNodeClicked(QTreeWidgetItem *node)
{
    // A node without a parent is the root with the section's name and count, so a click on it
    // chooses nobody.
    TQOR_UserAdds *participant = node && node->parent() ? NodeObject<TQOR_UserAdds>(node) : nullptr;
    if (!participant) {
        m_chosenNode = nullptr;
        SetButton(btnRemovePilot, false);
        return;
    }
    // Node and registration are set together; RemoveChosen acts only while the two still agree.
    m_chosen = participant;
    m_chosenNode = node;
    SetButton(btnAddPilot, false);
    SetButton(btnRemovePilot, true);
}

QTreeWidgetItem *TRaceWizardParticipantsPage::ParticipantNode(const TQOR_UserAdds *registration) const
{
    return ParticipantNodeOf(tvParticipantTree, registration);
}

// ---- Adding -----------------------------------------------------------------------------

bool TRaceWizardParticipantsPage::StoreRegistrations(const std::vector<TQOR_UserAdds *> &registrations,
                                                     QString &failure)
{
    // Nothing to store counts as success, and front() below needs at least one element. The
    // registrations passed in must all be unstored and belong to the same database, since the
    // first one's engine supplies the transaction.
    if (registrations.empty())
        return true;
    try {
        TSqliteTransaction transaction(registrations.front()->GetEngine().GetDatabase());
        for (TQOR_UserAdds *registration : registrations) {
            // A zero key means the insert failed. The throw skips Commit, so the whole group is
            // given up and not just this one.
            if (registration->Insert() == 0)
                throw std::runtime_error("the registration was not stored");
        }
        transaction.Commit();
        return true;
    } catch (const std::exception &error) {
        // Those inserted before the failure already carry keys of rows that were not kept. If the
        // third of three fails, the first two go back to 0 as well and count as unstored at the
        // next attempt.
        for (TQOR_UserAdds *registration : registrations)
            registration->SetKey(0);
        failure = QString::fromStdString(error.what());
        return false;
    }
}

bool TRaceWizardParticipantsPage::AddCandidate(TQOR_UserAdds *registration, bool single)
{
    // With single the tree, the grid and the candidate list are updated here. Without it the
    // caller has to do that afterwards, and publish if something was stored.
    if (!m_section || !registration || GetRegistrationState(*registration) == CandidateState::kParticipant)
        return false;
    // No participant without a stored registration: one made here is stored
    // now.
    if (registration->GetKey() == 0) {
        QString failure;
        if (!StoreRegistrations({registration}, failure)) {
            ShowFailure(failure);
            return false;
        }
        // Sent before the add, because the registration is stored by now whatever the add returns.
        if (single)
            Publish(m_section->GetKey());
    }
    const bool added = AddParticipantToSection(*m_section, registration);
    if (single) {
        FillParticipantTree();
        if (added) {
            // Before FillCandidateGrid, which would otherwise show the new participant among the
            // candidates again.
            ForgetCandidate(registration);
            if (m_chosen == registration)
                m_chosen = nullptr;
            FillCandidateGrid();
        }
    }
    return added;
}

bool TRaceWizardParticipantsPage::AddChosen()
{
    // Every highlighted candidate, never the current row instead.
    const std::vector<TQOR_UserAdds *> chosen =
        m_grid ? m_grid->SelectedCandidates() : std::vector<TQOR_UserAdds *>();
    SetButton(btnAddPilot, false);
    bool added = false;
    // Works on a copy of the selection, because each successful add refills the grid. AddCandidate
    // stands before the || so that it runs for every row; the other way round, the first success
    // would skip the rest.
    for (TQOR_UserAdds *registration : chosen) {
        if (std::find(m_candidates.begin(), m_candidates.end(), registration) != m_candidates.end())
            added = AddCandidate(registration, true) || added;
    }
    return added;
}

int TRaceWizardParticipantsPage::AddAllCandidates()
{
    if (!m_section || !m_grid || m_grid->RowCount() == 0)
        return 0;
    // What the grid shows decides who is added, not the whole of m_candidates.
    const std::vector<TQOR_UserAdds *> shown = m_grid->ShownCandidates();
    TBusyCursor busy;
    // The registrations made here are stored together: all or none.
    std::vector<TQOR_UserAdds *> unsaved;
    for (TQOR_UserAdds *candidate : shown) {
        if (candidate->GetKey() == 0)
            unsaved.push_back(candidate);
    }
    // Storing comes before the first add, so a failure leaves the section as it was. Afterwards
    // each candidate has a key, and AddCandidate does not store again.
    if (QString failure; !StoreRegistrations(unsaved, failure)) {
        ShowFailure(failure);
        return 0;
    }
    // Collected first so that both lists are cleaned in one pass each at the end, instead of a
    // ForgetCandidate search for each person.
    std::unordered_set<const TQOR_UserAdds *> added;
    for (TQOR_UserAdds *candidate : shown) {
        if (AddCandidate(candidate, false))
            added.insert(candidate);
    }
    const auto leaves = [&added](const TQOR_UserAdds *registration) { return added.count(registration) != 0; };
    m_candidates.erase(std::remove_if(m_candidates.begin(), m_candidates.end(), leaves), m_candidates.end());
    m_made.erase(std::remove_if(m_made.begin(), m_made.end(), leaves), m_made.end());
    if (m_chosen && leaves(m_chosen))
        m_chosen = nullptr;
    FillCandidateGrid();
    FillParticipantTree();
    // One message for the whole run, and only if registrations were stored.
    if (!unsaved.empty())
        Publish(m_section->GetKey());
    return int(added.size());
}

// ---- Removing --------------------------------------------------------------------------

void TRaceWizardParticipantsPage::TakeOut(TQOR_UserAdds *registration)
{
    // RemoveFromSection has checked that m_section is set and contains the registration; nothing
    // here tests it again.
    const uint32_t sectionKey = m_section->GetKey();
    // A member of a combining section counted for it leaves the combining
    // section too; his registration of another member section, when he has
    // one there, takes his place.
    const TQOR_SectionData &data = m_section->GetSectionData();
    // Only these two kinds of section look for a parent; any other gets null and skips the block
    // below.
    TQOR_Section *parent = (data.GetAuxiliary() == SectionKind::kLinked3 ||
                            data.GetAuxiliary() == SectionKind::kLinked4)
                               ? SectionOfKey(data.GetParentId())
                               : nullptr;
    // The parent is touched only if it lists this very registration. If it counts the person's
    // registration of another member section, it stays as it is.
    if (parent && parent != m_section && parent->GetParticipantManager().Contains(registration)) {
        for (TGroupType phase : GroupPhases) {
            if (TRace_GroupManager *groups = parent->GetGroupManager(phase))
                groups->RemoveParticipant(registration, false);
        }
        parent->GetParticipantManager().RemoveParticipant(registration, parent->GetKey(), false);
        const uint32_t person = registration->GetUserId();
        const TRace_SectionManager &sections = m_shared.Context.RaceManager->GetSectionManager();
        // Example: sections 1 and 2 belong to parent 9, a person has registration A in 1 and B in
        // 2, and 9 lists A. Taking A out of 1 removes it from 9; the search passes over 1, finds B
        // in 2 and puts B into 9. The first match ends the search, and person 0 is not searched
        // for at all.
        for (int i = 0; person != 0 && i < sections.GetSectionCount(); ++i) {
            TQOR_Section *member = sections.GetSection(i);
            if (!member || member == m_section || member == parent ||
                member->GetSectionData().GetParentId() != parent->GetKey())
                continue;
            const TRace_ParticipantManager &memberParticipants = member->GetParticipantManager();
            TQOR_UserAdds *partner = nullptr;
            for (int p = 0; p < memberParticipants.GetCount() && !partner; ++p) {
                TQOR_UserAdds *candidate = memberParticipants.GetParticipant(p);
                // The registration just taken out must not come back through another member
                // section that lists it too.
                if (candidate != registration && candidate->GetUserId() == person)
                    partner = candidate;
            }
            if (partner) {
                parent->GetParticipantManager().AddParticipant(partner, parent->GetKey());
                break;
            }
        }
    }
    for (TGroupType phase : GroupPhases) {
        if (TRace_GroupManager *groups = m_section->GetGroupManager(phase))
            groups->RemoveParticipant(registration, false);
    }
    TRace_ParticipantManager &participants = m_section->GetParticipantManager();
    // IndexOf finds an entry here because the caller has tested Contains.
    participants.RemoveAt(participants.IndexOf(registration), sectionKey, false);
}

bool TRaceWizardParticipantsPage::RemoveFromSection(TQOR_UserAdds *registration, bool single)
{
    if (!m_section || !registration || !m_section->GetParticipantManager().Contains(registration))
        return false;
    TakeOut(registration);
    // He becomes a candidate again without a new read. He is not put into m_made, so
    // FreeCandidates only forgets the pointer and does not release him.
    if (std::find(m_candidates.begin(), m_candidates.end(), registration) == m_candidates.end())
        m_candidates.push_back(registration);
    if (m_chosen == registration)
        m_chosen = nullptr;
    if (single) {
        if (QTreeWidgetItem *node = ParticipantNode(registration)) {
            // Cleared before the node is deleted, or RemoveChosen could later read a deleted node.
            if (node == m_chosenNode)
                m_chosenNode = nullptr;
            // Nothing is chosen after a Remove, as in the participants
            // dialog (which fills its tree anew): the tree would otherwise
            // make the removed node's neighbour current and highlighted.
            tvParticipantTree->clearSelection();
            // If a node was current, this runs ParticipantNodeClicked with null, which also
            // switches Remove off.
            tvParticipantTree->setCurrentItem(nullptr);
            // Deleting an item takes it out of its tree, so RenumberTree already finds the
            // closed-up rows.
            delete node;
        }
        RenumberTree();
        FillCandidateGrid();
    }
    return true;
}

void TRaceWizardParticipantsPage::RenumberTree()
{
    if (!tvParticipantTree || tvParticipantTree->topLevelItemCount() == 0 || !m_section)
        return;
    QTreeWidgetItem *root = tvParticipantTree->topLevelItem(0);
    // Numbers follow the row order. When Nr. 3 of five is removed, the former 4 and 5 become 3 and
    // 4 and the root shows [4].
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem *node = root->child(i);
        // Both values go into one arg call, so a name that contains %1 or %2 is not taken for a
        // placeholder.
        node->setText(0, QStringLiteral("Nr. %1 - %2")
                             .arg(QString::number(i + 1), PersonName(NodeObject<TQOR_UserAdds>(node))));
    }
    root->setText(0, QStringLiteral("[%1] %2")
                         .arg(QString::number(m_section->GetParticipantManager().GetCount()), m_section->GetName()));
}

bool TRaceWizardParticipantsPage::RemoveChosen()
{
    TQOR_UserAdds *participant = m_chosen;
    SetButton(btnRemovePilot, false);
    // A click in the tree followed by one highlighted candidate leaves m_chosenNode on the
    // participant but moves m_chosen to the candidate. They differ then, and nobody is removed.
    if (!m_chosenNode || NodeObject<TQOR_UserAdds>(m_chosenNode) != participant)
        return false;
    return RemoveFromSection(participant, true);
}

int TRaceWizardParticipantsPage::RemoveAllParticipants()
{
    if (!m_section)
        return 0;
    TBusyCursor busy;
    const TRace_ParticipantManager &participants = m_section->GetParticipantManager();
    int removed = 0;
    // Runs backwards because the list shrinks underneath. Going forwards, removing index 0 would
    // move the next participant to 0 while the loop went on with 1, and every second one would
    // stay.
    for (int i = participants.GetCount() - 1; i >= 0; --i) {
        if (RemoveFromSection(participants.GetParticipant(i), false))
            ++removed;
    }
    m_chosen = nullptr;
    FillCandidateGrid();
    // The single removals left their nodes standing; this refill drops them all at once.
    FillParticipantTree();
    return removed;
}

// ---- Drag and drop -----------------------------------------------------------------------

TParticipantDrag TRaceWizardParticipantsPage::TreeDrag() const
{
    return ParticipantTreeDrag(tvParticipantTree);
}

bool TRaceWizardParticipantsPage::CanDropOnTree(const TParticipantDrag &drag) const
{
    return CanDropCandidates(m_section, m_candidates, drag);
}

bool TRaceWizardParticipantsPage::DropOnTree(const TParticipantDrag &drag)
{
    if (!CanDropOnTree(drag))
        return false;
    const std::vector<TQOR_UserAdds *> candidates = DraggedCandidates(m_candidates, drag);
    bool any = false;
    if (candidates.size() == 1) {
        // AddCandidate clears m_chosen again if the add succeeds; after a failure the dropped
        // candidate stays chosen.
        m_chosen = candidates.front();
        return AddCandidate(candidates.front(), true);
    }
    // Several rows: one add each, then the lists once.
    bool stored = false;
    // Each unstored registration is stored by itself here, so a failure costs only that person and
    // the loop goes on, unlike in AddAllCandidates. The loop runs over its own vector, which
    // ForgetCandidate does not change.
    for (TQOR_UserAdds *candidate : candidates) {
        // Read before the add, which gives the registration its key.
        const bool unsaved = candidate->GetKey() == 0;
        if (AddCandidate(candidate, false)) {
            any = true;
            stored = stored || unsaved;
            ForgetCandidate(candidate);
        }
    }
    m_chosen = nullptr;
    FillCandidateGrid();
    FillParticipantTree();
    if (stored)
        Publish(m_section->GetKey());
    return any;
}

bool TRaceWizardParticipantsPage::CanDropOnGrid(const TParticipantDrag &drag) const
{
    // Only a participant of the section shown can be dragged back to the candidates.
    return DraggedParticipantOf(m_section, drag) != nullptr;
}

bool TRaceWizardParticipantsPage::DropOnGrid(const TParticipantDrag &drag)
{
    TQOR_UserAdds *participant = DraggedParticipantOf(m_section, drag);
    if (!participant)
        return false;
    // Set as a click on the node would set them; RemoveFromSection clears both again.
    m_chosen = participant;
    m_chosenNode = ParticipantNode(participant);
    return RemoveFromSection(participant, true);
}

// ---- The switch of further drivers and the bus ---------------------------------------------

void TRaceWizardParticipantsPage::SetVirtualPilots(bool on)
{
    // Written first, because LoadCandidates reads the switch back from the configuration.
    if (TCore_RaceConfig *config = RaceConfig())
        config->SetVirtualUser(on);
    // The box differs only when the call did not come from it. m_filling then keeps setChecked
    // from calling this method a second time.
    if (cbVirtualPilot && cbVirtualPilot->isChecked() != on) {
        m_filling = true;
        cbVirtualPilot->setChecked(on);
        m_filling = false;
    }
    if (m_section)
        LoadCandidates(m_section);
}

void TRaceWizardParticipantsPage::OnBusEvent(int32_t senderId, uint8_t kind, int32_t object)
{
    // The wizard's own messages are skipped because its lists were updated when it sent them.
    if (!m_section || senderId == RaceWizardSenderId)
        return;
    // The cast undoes the one in Publish: a key of 3000000000 travels as -1294967296 and compares
    // equal again here. Only the candidates are read anew; the participant tree stays as it is.
    if ((senderId == PersonsSender && kind == KindPersonRegistrations && uint32_t(object) == m_section->GetKey()) ||
        (senderId == ImportDialogSender && (kind == KindImported || kind == KindParticipantListImported)))
        LoadCandidates(m_section);
}
