/*
 * Hands the transponder, the stored laps and the live result of a placeholder in a group over to a
 * real driver. Execute lists the drivers of the group who have no transponder yet and runs the
 * dialog; the choice is held in m_selected and Confirm passes it to Assign. AddDriver first brings
 * a further registration into the section and group through JoinSectionAndGroup and then takes the
 * same way. Database work is done in a transaction, with the changed objects put back on failure,
 * and the live objects follow after the commit. m_done blocks late clicks and timer ticks once the
 * dialog is finished.
 */
#include "gui/race/AssignTx.h"

#include "common/Containers.h"
#include "core/ListPage.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/FormControls.h"
#include "gui/admin/Choosers.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/Participant.h"
#include "model/RaceTypes.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/ParticipantManager.h"
#include "model/phases/PilotRecords.h"
#include "model/phases/SectionManagers.h"
#include "platform/SystemMessages.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr int AssignTxCaptionText = 16498;
constexpr int AssignTxHelpIndex = 60;
constexpr int TextAddDriver = 17750;
constexpr int TextAssignFailed = 17751;
constexpr int TextNoDriverHeat = 17752;
constexpr int TextAddDriverFailed = 17753;
constexpr int AssignTxClientWidth = 720;
constexpr int AssignTxClientHeight = 360;
// How often the open dialog looks whether the race has started.
constexpr int RaceStateCheckMs = 100;
// The letter passed for pilot rows that are created outside a final.
constexpr uint8_t kNoLetter = 26;

const QString kGoneTitle = QStringLiteral("RaceManager");
const QString kGoneText = QStringLiteral(
    "Unfortunately the transponder assignment has failed, because the selected dummy pilot doesn't exists "
    "anymore (has been removed with the start of the race).");
constexpr int kGoneLifetimeMs = 8000;

// The key of the driver's pilot row the laps of the group are stored under.
uint32_t PilotKeyOf(const TQOR_UserAdds &driver, const TQOR_Group &group)
{
    // In finals the key depends on level and letter as well as race type, so a driver can have a
    // separate pilot row for each final. The other race types have one key each.
    if (group.GetRaceType() == TGroupType::gtFinal)
        return driver.GetPilotKeyFull(group.GetFinalLevel(), group.GetLetterIndex(), TGroupType::gtFinal);
    return driver.GetPilotKey(group.GetRaceType());
}

// The counterpart of PilotKeyOf; both must choose the same slot, or a key written here would not
// be found again. Mind the argument order: the setter takes the letter last, the getter takes it
// before the race type.
void RememberPilotKey(TQOR_UserAdds &driver, const TQOR_Group &group, uint32_t key)
{
    if (group.GetRaceType() == TGroupType::gtFinal)
        driver.SetPilotKeyFull(key, group.GetFinalLevel(), TGroupType::gtFinal, group.GetLetterIndex());
    else
        driver.SetPilotKey(key, group.GetRaceType());
}

// A registration's five transponder slots, to put them back when storing
// failed.
struct TTransponderSlots {
    // Index 0 to 3 stands for slot 1 to 4, hence the slot - 1 below. The temporary transponder is
    // the fifth slot.
    std::array<QString, 4> numbers;
    std::array<uint16_t, 4> carIds{};
    QString temporary;
    uint16_t temporaryCarId = 0;

    // Saves all five slots, because AssignTransponder decides for itself which one it fills and
    // the caller does not learn which.
    static TTransponderSlots Of(const TQOR_UserAdds &registration)
    {
        TTransponderSlots saved;
        saved.numbers = {registration.GetTransponder1(), registration.GetTransponder2(),
                         registration.GetTransponder3(), registration.GetTransponder4()};
        for (int slot = 1; slot <= 4; ++slot)
            saved.carIds[size_t(slot - 1)] = registration.GetCarId(slot);
        saved.temporary = registration.GetTempTransponder();
        saved.temporaryCarId = registration.GetTempCarId();
        return saved;
    }
    void RestoreTo(TQOR_UserAdds &registration) const
    {
        registration.SetTransponder1(numbers[0]);
        registration.SetTransponder2(numbers[1]);
        registration.SetTransponder3(numbers[2]);
        registration.SetTransponder4(numbers[3]);
        for (int slot = 1; slot <= 4; ++slot)
            registration.SetCarId(slot, carIds[size_t(slot - 1)]);
        registration.SetTempTransponder(temporary);
        registration.SetTempCarId(temporaryCarId);
    }
};

// The pilot-row keys a registration remembers for the race types without
// level and letter, to put them back when storing failed.
constexpr std::array<TGroupType, 4> kPhaseTypes = {TGroupType::gtOnline, TGroupType::gtPractice,
                                                   TGroupType::gtTraining, TGroupType::gtQualy};
// The keys come back in the order of kPhaseTypes, and RestorePilotKeys relies on the same order.
// Keys for finals are not covered, which is enough for joining, as AddDriver turns finals away.
std::array<uint32_t, 4> PilotKeysOf(const TQOR_UserAdds &registration)
{
    std::array<uint32_t, 4> keys{};
    for (size_t i = 0; i < kPhaseTypes.size(); ++i)
        keys[i] = registration.GetPilotKey(kPhaseTypes[i]);
    return keys;
}
void RestorePilotKeys(TQOR_UserAdds &registration, const std::array<uint32_t, 4> &keys)
{
    for (size_t i = 0; i < kPhaseTypes.size(); ++i)
        registration.SetPilotKey(keys[i], kPhaseTypes[i]);
}

// The positions of the group's drivers now.
QHash<const TQOR_UserAdds *, uint8_t> PositionsOf(const TQOR_Group &group)
{
    // Keyed by the driver's address, so the table is meant for comparison within one operation,
    // while the drivers exist. Empty seats are left out.
    QHash<const TQOR_UserAdds *, uint8_t> positions;
    for (int i = 0; i < group.GetParticipantCount(); ++i)
        if (const TQOR_UserAdds *driver = group.GetParticipant(i))
            positions.insert(driver, group.GetGridNumber(*driver));
    return positions;
}

// Stores the seat of every real driver of the group whose position differs
// from before (placeholders have no stored seat). Throws when one cannot be
// stored, so that the caller's transaction is rolled back.
void StoreMovedSeats(TQOR_Group &group, const QHash<const TQOR_UserAdds *, uint8_t> &before)
{
    // Race types outside the phases return at once, as they have no seat to store here.
    const TGroupType raceType = group.GetRaceType();
    if (!IsPhaseRaceType(raceType))
        return;
    for (int i = 0; i < group.GetParticipantCount(); ++i) {
        TQOR_UserAdds *driver = group.GetParticipant(i);
        if (!driver || driver->GetPlaceholder())
            continue;
        // A driver missing from the earlier table, such as one just added, counts as moved and is
        // stored. If a removal shifts places 3 and 4 to 2 and 3, those two are written and place 1
        // is skipped.
        const auto was = before.constFind(driver);
        if (was != before.constEnd() && *was == group.GetGridNumber(*driver))
            continue;
        if (!SavePilotGroupLink(group, *driver, raceType))
            throw std::runtime_error("The new places in the group could not be stored.");
    }
}

} // namespace

// ---- TGUI_AssignTxDlg -------------------------------------------------------

TGUI_AssignTxDlg::TGUI_AssignTxDlg(const TDialogEnvironment &env, QWidget *owner) : TGUI_BaseFormDlg(env, owner)
{
    setObjectName(QStringLiteral("TGUI_AssignTxDlg"));
    lpDrivers = new TListPage(this, "cxDriverTable");
    cxDriverTable = lpDrivers->Grid();

    btnAddDriver = Named(new QPushButton(this), "btnAddDriver", TextId(TextAddDriver));
    btnOk = Named(new QPushButton(this), "btnOk", TextId(101));
    // Nothing is chosen at the start; FocusedRowChanged enables the button once a row is.
    btnOk->setEnabled(false);
    btnOk->setDefault(true);
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnAddDriver);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto *column = new QVBoxLayout(this);
    column->addWidget(lpDrivers, 1);
    column->addLayout(buttons);

    resize(AssignTxClientWidth, AssignTxClientHeight);
    SetFormStyle(fsStayOnTop);
    SetBorder(bsSingle);
    SetHelpIndex(AssignTxHelpIndex);
    FormCreate();
}

// ---- TFlow_AssignTx ---------------------------------------------------------

TFlow_AssignTx::TFlow_AssignTx(const TDialogEnvironment &env, QWidget *owner, TCore_RaceManager &race)
    : m_env(env), m_race(race), m_form(new TGUI_AssignTxDlg(env, owner))
{
    TGUI_AssignTxDlg *form = m_form.get();
    // Slots count from 0 here, so the four columns use text ids 222 to 225. GetCarId elsewhere in
    // this code counts from 1.
    const auto transponder = [](int slot) {
        return TListColumn<TQOR_UserAdds>(TextId(222 + slot), 110, [slot](const TQOR_UserAdds &driver) {
            return driver.GetTransponderText(slot);
        });
    };
    m_model = form->lpDrivers->SetColumns<TQOR_UserAdds>(
        env, QStringLiteral("AssignTransponder.ini"),
        {
            {TextId(12332), 60,
             [this](const TQOR_UserAdds &driver) {
                 // m_group is tested because the columns are set up and sorted in the constructor,
                 // before Execute supplies a group.
                 return m_group ? QString::number(m_group->GetGridNumber(driver)) : QString();
             },
             [this](const TQOR_UserAdds &driver) {
                 return m_group ? int(m_group->GetGridNumber(driver)) : 0;
             }},
            {TextId(12333), 180,
             [](const TQOR_UserAdds &driver) {
                 return driver.GetUser() ? driver.GetUser()->GetDisplayName() : QString();
             }},
            transponder(0),
            transponder(1),
            transponder(2),
            transponder(3),
        });
    m_model->SetFilter([](const TQOR_UserAdds &driver, const QString &text) { return driver.MatchesFilter(text); });
    form->cxDriverTable->setSortingEnabled(true);
    form->cxDriverTable->sortByColumn(0, Qt::AscendingOrder);

    // The form is the context object of these connections, so they end with the form, and the
    // destructor can find and cut them by that receiver.
    QObject::connect(form->lpDrivers, &TListPage::FilterChanged, form, [this] { FilterChanged(); });
    // The highlighted row is the choice, not the current row: a Ctrl+click
    // that takes the row out leaves the current row on it.
    QObject::connect(form->lpDrivers, &TListPage::HighlightChanged, form,
                     [this] { FocusedRowChanged(m_form->lpDrivers->HighlightedRow()); });
    QObject::connect(form->lpDrivers, &TListPage::RowActivated, form, [this](int row) {
        // Confirm works on m_selected and not on a row, so the activated row has to be made the
        // choice first.
        FocusedRowChanged(row);
        Confirm();
    });
    QObject::connect(form->btnOk, &QPushButton::clicked, form, [this] { Confirm(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [this] { Cancel(); });
    QObject::connect(form->btnAddDriver, &QPushButton::clicked, form, [this] { AddDriver(); });
    // The close box (and Escape in an empty filter box) assigns nothing.
    form->SetCloseQuery([this] {
        // Setting m_done makes a timer tick or a Confirm that still arrives do nothing.
        m_selected = nullptr;
        m_done = true;
        return true;
    });
}

// The connected functions hold a pointer to this flow, so they must be cut before its members go;
// otherwise a signal sent while the form is torn down would reach a destroyed object. The loop
// cuts just the links from children to the form and leaves those between the children alone.
TFlow_AssignTx::~TFlow_AssignTx()
{
    if (TGUI_AssignTxDlg *form = m_form.get()) {
        form->SetCloseQuery({});
        QObject::disconnect(form, nullptr, nullptr, nullptr);
        for (QObject *child : form->findChildren<QObject *>())
            QObject::disconnect(child, nullptr, form, nullptr);
    }
}

// Runs the dialog until it closes and returns true when a transponder was handed over. The fields
// are reset on each call, so one flow can be run again. The group and the placeholder stay the
// caller's and are used for as long as the dialog is open.
bool TFlow_AssignTx::Execute(uint32_t sectionKey, TQOR_Group *group, TQOR_UserAdds *placeholder)
{
    TGUI_AssignTxDlg *form = m_form.get();
    if (!form || !group || !placeholder)
        return false;
    m_group = group;
    m_placeholder = placeholder;
    m_sectionKey = sectionKey;
    m_selected = nullptr;
    m_done = false;
    m_assigned = false;
    m_stateAtOpen = m_race.GetRaceState();

    const TGroupType raceType = group->GetRaceType();
    // Shows the placeholder's place and the number and car number of its slot 1, the same pair
    // that Assign gives to the driver.
    form->SetCaptionFormat3(TextId(AssignTxCaptionText), QString::number(group->GetGridNumber(*placeholder)),
                            placeholder->GetTransponder1(), QString::number(placeholder->GetCarId(1)),
                            AssignTxHelpIndex);
    // Drivers cannot be added to a final; AddDriver tests this again itself.
    form->btnAddDriver->setVisible(raceType != TGroupType::gtFinal);
    form->btnOk->setEnabled(false);
    // The filter is cleared before the list is filled, because CollectCandidates ends by dropping
    // whatever choice a filter change has left.
    form->lpDrivers->ClearFilter();
    CollectCandidates();
    form->lpDrivers->edtTools->setFocus();

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, form, [this] { CheckRaceState(); });
    watch.start(RaceStateCheckMs);
    // Blocks in a nested event loop in which timers and race events go on running. The group can
    // therefore change under the open dialog, which is why Assign checks everything again.
    form->exec();
    watch.stop();
    m_done = true;
    return m_assigned;
}

void TFlow_AssignTx::CollectCandidates()
{
    m_candidates.clear();
    if (m_group) {
        for (int i = 0; i < m_group->GetParticipantCount(); ++i) {
            TQOR_UserAdds *driver = m_group->GetParticipant(i);
            // Left out are empty seats, this placeholder, other placeholders and drivers who
            // already have a current transponder.
            if (driver && driver != m_placeholder && !driver->GetPlaceholder() && !driver->IsCurrentTransponderSet())
                m_candidates.append(driver);
        }
        const TQOR_Group &group = *m_group;
        // Ordered by place in the group; equal places keep the order they have in the group.
        std::stable_sort(m_candidates.begin(), m_candidates.end(), [&group](const auto *a, const auto *b) {
            return group.GetGridNumber(*a) < group.GetGridNumber(*b);
        });
    }
    m_model->SetRows(std::vector<TQOR_UserAdds *>(m_candidates.begin(), m_candidates.end()));
    // Nothing is chosen at opening, not even a single candidate: only the
    // filter picks the one row left.
    m_selected = nullptr;
    if (TGUI_AssignTxDlg *form = m_form.get())
        form->btnOk->setEnabled(false);
}

QList<TQOR_UserAdds *> TFlow_AssignTx::FilteredCandidates() const
{
    // The list is a copy, but the drivers in it are the same objects the group holds.
    const std::vector<TQOR_UserAdds *> &shown = m_model->ShownRows();
    return QList<TQOR_UserAdds *>(shown.begin(), shown.end());
}

void TFlow_AssignTx::FilterChanged()
{
    // The page has filtered the rows and selected the one row left.
    if (TGUI_AssignTxDlg *form = m_form.get())
        FocusedRowChanged(form->lpDrivers->HighlightedRow());
}

// Choice and OK button change together here, so the button is enabled exactly when there is a
// driver to confirm. A row without a driver clears both.
void TFlow_AssignTx::FocusedRowChanged(int row)
{
    m_selected = m_model->RowAt(row);
    if (TGUI_AssignTxDlg *form = m_form.get())
        form->btnOk->setEnabled(m_selected != nullptr);
}

// Without a choice, or once the dialog is done, this does nothing. Success and a vanished
// placeholder close the dialog; a failure shows its reason and leaves dialog and choice as they
// are for another try.
void TFlow_AssignTx::Confirm()
{
    TGUI_AssignTxDlg *form = m_form.get();
    if (!form || !m_selected || m_done)
        return;
    QString error;
    TOutcome outcome;
    {
        // The inner block ends the busy cursor before a message box can appear.
        TBusyCursor busy;
        outcome = Assign(error);
    }
    switch (outcome) {
    case TOutcome::Assigned:
        m_assigned = true;
        Finish();
        break;
    case TOutcome::PlaceholderGone:
        // The race started and took the placeholder away: nothing to hand
        // over, and nothing for the caller to refresh.
        m_race.PostTimedText(smWarning, kGoneTitle, kGoneText, kGoneLifetimeMs);
        m_selected = nullptr;
        Finish();
        break;
    case TOutcome::Failed:
        ShowMessageBoxOnForm(*form, FormatCaption(form->GetText(TextId(TextAssignFailed)), {QStringLiteral("\n") + error}),
                             mkError, mbOk);
        break;
    }
}

void TFlow_AssignTx::Cancel()
{
    m_selected = nullptr;
    Finish();
}

void TFlow_AssignTx::Finish()
{
    // Set before the dialog closes, so nothing that arrives during closing starts another
    // assignment. Execute returns m_assigned, not the dialog's result code.
    m_done = true;
    if (TGUI_AssignTxDlg *form = m_form.get(); form && form->isVisible())
    {
        if (m_assigned)
            form->accept();
        else
            form->reject();
    }
}

void TFlow_AssignTx::CheckRaceState()
{
    if (m_done)
        return;
    // Closes the dialog just for the change from prepared to started: opened in rsPrepared, it is
    // rejected at the first tick that sees rsStarted. If it was opened in another state it stays
    // open, and PlaceholderPresent decides when the user confirms.
    if (m_stateAtOpen == TRaceState::rsPrepared && m_race.GetRaceState() == TRaceState::rsStarted) {
        m_selected = nullptr;
        Finish();
    }
}

bool TFlow_AssignTx::PlaceholderPresent() const
{
    // Membership comes first, before anything is read from the placeholder itself. At the end a
    // live result is required too, since that is what gets handed over.
    if (!m_group || !m_placeholder || !m_group->ContainsParticipant(m_placeholder))
        return false;
    // The free race's made-up drivers are its online manager's and carry no
    // placeholder mark; they leave the group when a race starts.
    const bool placeholder =
        m_placeholder->GetPlaceholder() || m_group->GetRaceType() == TGroupType::gtOnline;
    return placeholder && m_placeholder->GetCurrentResult() != nullptr;
}

// Works in three stages: checks that change nothing, a transaction that can be undone, and the
// handover of the live result after the commit. When it returns Failed, error holds the text for
// the user and the group, the keys and the transponder slots are as before.
TFlow_AssignTx::TOutcome TFlow_AssignTx::Assign(QString &error)
{
    if (!PlaceholderPresent())
        return TOutcome::PlaceholderGone;
    TQOR_Group &group = *m_group;
    TQOR_UserAdds &placeholder = *m_placeholder;
    TQOR_UserAdds &driver = *m_selected;
    TGUI_AssignTxDlg *form = m_form.get();
    const TGroupType raceType = group.GetRaceType();

    TQOR_Heat *placeholderHeat = placeholder.GetCurrentHeat();
    // The heat must own the result, because ownership is moved to the driver further down; a
    // result held by someone else could not be released.
    auto *result = dynamic_cast<TCore_RaceResults *>(placeholder.GetCurrentResult());
    if (!result || !placeholderHeat->GetOwnsResult()) {
        error = QStringLiteral("The result of the unknown transponder cannot be handed over.");
        return TOutcome::Failed;
    }
    // The driver may have left the group while the dialog was open.
    if (!group.ContainsParticipant(&driver)) {
        error = QStringLiteral("The driver is no longer in this group.");
        return TOutcome::Failed;
    }
    // The live result goes into the driver's current heat, so without one there is no place for
    // it.
    if (!driver.GetCurrentHeat()) {
        error = form ? form->GetText(TextId(TextNoDriverHeat)) : QString();
        return TOutcome::Failed;
    }

    // Number, car number, index and keys are read before anything changes; the later steps and the
    // way back both need the old values.
    const QString number = placeholder.GetTransponder1();
    const uint16_t carNumber = placeholder.GetCarId(1);
    const int placeholderIndex = [&] {
        for (int i = 0; i < group.GetParticipantCount(); ++i)
            if (group.GetParticipant(i) == &placeholder)
                return i;
        return -1;
    }();
    const uint32_t fromKey = PilotKeyOf(placeholder, group);
    // rememberedKey keeps the value for the way back, while toKey may change in the search below.
    const uint32_t rememberedKey = PilotKeyOf(driver, group);
    uint32_t toKey = rememberedKey;
    const TQOR_Heat *groupHeat = group.GetCurrentHeat();
    TNexus_ServerEngine &engine = m_race.Engine();

    // Everything stored goes in one transaction. The group and the driver's
    // transponders change inside it and are put back when it fails; the
    // live result changes hands only once it is committed.
    const TTransponderSlots slotsBefore = TTransponderSlots::Of(driver);
    const auto positionsBefore = PositionsOf(group);
    bool removed = false;
    try {
        // If the block is left without Commit, the stored changes are rolled back.
        TSqliteTransaction transaction(engine.GetDatabase());
        // The key is sought in steps, each taken while it is still 0: the remembered key, the
        // registration key in the free race, a stored pilot row, and last a new row. A qualifying
        // driver with no remembered key but a stored row 57 gets 57, and no row is created.
        if (toKey == 0 && raceType == TGroupType::gtOnline)
            toKey = driver.GetKey(); // the free race counts its drivers under their registration key
        if (toKey == 0)
            toKey = FindPilotRecordKey(engine, driver.GetKey(), raceType, group.GetKey());
        if (toKey == 0)
            toKey = CreatePilotRecordForGroup(group, driver, raceType);
        if (toKey == 0)
            throw std::runtime_error("The driver has no pilot row for this group.");
        // Only the laps of the heat that runs: the placeholder's key may hold
        // laps of other heats that are not this driver's.
        if (raceType == TGroupType::gtOnline)
            ReassignGroupLaps(engine, fromKey, toKey, group.GetKey());
        else if (groupHeat)
            ReassignHeatLaps(engine, fromKey, toKey, group.GetKey(), groupHeat->GetHeatNumber(),
                             groupHeat->IsWarmUp());
        // A refusal throws like a failed store, so the laps moved just above go back as well.
        if (!driver.AssignTransponder(number, carNumber))
            throw std::runtime_error("The unknown transponder has no number.");
        group.RemoveParticipant(&placeholder, false);
        // Tells the handler below whether the placeholder has to be put back. The seats are stored
        // after the removal, because that is what can shift the places.
        removed = true;
        StoreMovedSeats(group, positionsBefore);
        transaction.Commit();
    } catch (const std::exception &failure) {
        // The transaction object is already destroyed when this handler runs, so the database is
        // rolled back first and the objects in memory follow.
        slotsBefore.RestoreTo(driver);
        RememberPilotKey(driver, group, rememberedKey);
        if (removed) {
            // The placeholder returns to its old index and gets its key back; the places are
            // counted anew last, when the group is complete again.
            group.InsertParticipantAt(placeholderIndex, &placeholder);
            RememberPilotKey(placeholder, group, fromKey);
            group.RenumberPositions();
        }
        error = LocalFailureText(failure);
        return TOutcome::Failed;
    }

    // Committed: the driver takes the placeholder's live result over (its
    // own result of this heat is freed) and drives with its transponder.
    RememberPilotKey(driver, group, toKey);
    // Ownership goes from the placeholder's heat to a local pointer and then to the driver, so the
    // result has one owner at each moment. The plain pointer result goes on referring to the same
    // object and is used below.
    std::unique_ptr<TQOR_LiveResult> taken = placeholderHeat->ReleaseLiveResult();
    placeholderHeat->SetLiveResult(nullptr);
    driver.SetCurrentResult(std::move(taken));
    driver.SetCurrentTransponder(number);
    driver.SetCurrentCarNumber(carNumber);
    // The result's car number is the driver's place in the group, read after the placeholder has
    // left, and not the car number of the transponder.
    result->SetCarNumber(group.GetGridNumber(driver));
    result->SetPilotNumber(driver.GetPilotNr());
    if (result->GetPilotId() == fromKey)
        result->SetPilotId(toKey);
    // Brings the laps in memory in line with the stored ones. Just the laps under the
    // placeholder's key change: with fromKey 40 and toKey 57 a lap of pilot 40 becomes 57, and a
    // lap of pilot 12 stays.
    TQOR_LapList &laps = result->GetLapList();
    for (int i = 0; i < laps.Count(); ++i)
        if (TQOR_Lap *lap = laps.GetItem(i); lap && lap->GetPilotId() == fromKey)
            lap->SetPilotId(toKey);
    // The race engine that made the placeholder still owns it; it is no
    // placeholder of any group now.
    placeholder.SetPlaceholder(false);
    return TOutcome::Assigned;
}

// Lets the user choose a person, finds that person's registration for this section, brings it into
// section and group where needed, and then confirms it like a chosen row.
void TFlow_AssignTx::AddDriver()
{
    TGUI_AssignTxDlg *form = m_form.get();
    if (!form || !m_group || m_done || m_group->GetRaceType() == TGroupType::gtFinal)
        return;
    TQOR_Section *section = m_race.GetSectionManager().FindByKey(m_sectionKey);
    if (!section)
        return;

    // Who is placed already is not offered: in the free race the drivers of
    // its group, otherwise every participant in a group of the section.
    TLongList placed;
    if (m_group->GetRaceType() == TGroupType::gtOnline) {
        for (int i = 0; i < m_group->GetParticipantCount(); ++i)
            if (const TQOR_UserAdds *driver = m_group->GetParticipant(i))
                placed.Add(int32_t(driver->GetKey()));
    } else {
        const TRace_ParticipantManager &participants = section->GetParticipantManager();
        for (int i = 0; i < participants.GetCount(); ++i)
            if (const TQOR_UserAdds *participant = participants.GetParticipant(i);
                participant && IsParticipantInGroups(participant, section))
                placed.Add(int32_t(participant->GetKey()));
    }

    TQOR_UserAdds *registration = nullptr;
    {
        // The block ends the chooser before the assignment starts. placed is handed over by
        // address and therefore lives outside the block.
        TFlow_ChooseUser chooser(m_env, form);
        if (!chooser.ExecuteForSectionExcept(int32_t(m_sectionKey), &placed))
            return;
        if (const TQOR_User *person = chooser.Selected())
            registration = person->FindPilotOfSection(m_sectionKey);
    }
    // m_done is tested again because the race check keeps running while the chooser is open and
    // may have finished this dialog meanwhile.
    if (!registration || m_done)
        return;
    if (!m_group->ContainsParticipant(registration) && !JoinSectionAndGroup(*registration))
        return;
    // The join is committed by now and stays in place even if the assignment that follows fails.
    m_selected = registration;
    Confirm();
}

// Adds the registration to the group, and to the section if it is not yet a participant there.
// Returns true once all is stored and the heats are selected; on failure it undoes its changes,
// shows the reason and returns false, so AddDriver stops before assigning.
bool TFlow_AssignTx::JoinSectionAndGroup(TQOR_UserAdds &registration)
{
    TGUI_AssignTxDlg *form = m_form.get();
    TQOR_Section *section = m_race.GetSectionManager().FindByKey(m_sectionKey);
    if (!form || !section || !m_group)
        return false;
    TQOR_Group &group = *m_group;
    const TGroupType raceType = group.GetRaceType();
    const bool online = raceType == TGroupType::gtOnline;
    const bool joinsSection = !section->GetParticipantManager().Contains(&registration);
    TNexus_ServerEngine &engine = m_race.Engine();

    // Creating pilot rows can change the keys the registration remembers, so they are saved before
    // the transaction begins.
    const auto keysBefore = PilotKeysOf(registration);
    const auto positionsBefore = PositionsOf(group);
    std::unique_ptr<TQOR_Participant> record;
    bool added = false;
    try {
        TSqliteTransaction transaction(engine.GetDatabase());
        if (joinsSection) {
            // The record stays in this local pointer until the commit. After a failure it is
            // simply freed, and the registration has never seen it.
            record = std::make_unique<TQOR_Participant>(engine);
            record->SetEventId(m_race.GetCurrentEvent().GetKey());
            record->SetSectionId(m_sectionKey);
            record->SetPilotId(registration.GetKey());
            record->SetCombiKey(registration.GetCombinationKey());
            record->SetCombiItem(registration.GetCombinationFlag());
            if (record->Insert() == 0)
                throw std::runtime_error("The participant could not be stored.");
            // The free race needs one row. In any other race type the newcomer gets rows for
            // practice, training and qualifying together, whichever of them is running.
            const std::vector<TGroupType> types =
                online ? std::vector<TGroupType>{TGroupType::gtOnline}
                       : std::vector<TGroupType>{TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy};
            for (TGroupType type : types)
                if (CreatePilotRecord(registration, 0, kNoLetter, type) == 0)
                    throw std::runtime_error("The pilot rows could not be stored.");
        }
        // Comes after the pilot rows, so that PilotKeyOf can find the key of a new one.
        added = group.AddParticipant(-1, &registration, false, PilotKeyOf(registration, group));
        if (!added)
            throw std::runtime_error("The group takes no further driver.");
        // The newcomer's own seat is stored here, and the seats of drivers who moved because of it
        // follow.
        if (IsPhaseRaceType(raceType) && !SavePilotGroupLink(group, registration, raceType))
            throw std::runtime_error("The driver's place in the group could not be stored.");
        StoreMovedSeats(group, positionsBefore);
        transaction.Commit();
    } catch (const std::exception &failure) {
        // Taken out only if it was added. The group is restored first, then the remembered keys.
        if (added)
            group.RemoveParticipant(&registration, false);
        RestorePilotKeys(registration, keysBefore);
        ShowMessageBoxOnForm(*form, FormatCaption(form->GetText(TextId(TextAddDriverFailed)),
                                                  {QStringLiteral("\n") + LocalFailureText(failure)}),
                             mkError, mbOk);
        return false;
    }

    // Committed: the registration is a participant of the section, in use,
    // with the heats of the group's phase and the group's heat selected.
    if (joinsSection) {
        // None of this could be rolled back with the database, so it waits for the commit.
        registration.SetInUse(true);
        if (TQOR_User *person = registration.GetUser())
            person->SetInUse(true);
        registration.SetParticipant(std::move(record));
        AddParticipantToSection(*section, &registration);
    }
    // Without a current heat in the group the driver starts with heat 1.
    const uint32_t heatNumber = group.GetCurrentHeat() ? group.GetCurrentHeat()->GetHeatNumber() : 1;
    // Each case makes sure the heats exist before one is selected. This gives the registration the
    // current heat that Assign insists on. The free race uses the qualifying heats.
    switch (raceType) {
    case TGroupType::gtPractice:
        section->EnsurePracticeHeats(registration);
        registration.SelectPracticeHeat(heatNumber);
        break;
    case TGroupType::gtTraining:
        section->EnsureTrainingHeats(registration);
        registration.SelectTrainingHeat(heatNumber);
        break;
    case TGroupType::gtOnline:
    case TGroupType::gtQualy:
        section->EnsureQualyHeats(registration);
        registration.SelectQualyHeat(heatNumber);
        break;
    default: break;
    }
    return true;
}
