/*
 * Rebuilds a stored event in memory: LoadEvent opens one transaction, and Load resets the race
 * manager and then reads sections, participants, qualifying groups and heats, and final groups and
 * heats, in that order, because later steps look up objects that earlier ones created. Rows that
 * refer to missing data are repaired, removed or skipped on the way, and those writes belong to
 * the same transaction. After the commit FinishLoading announces the event; a refusal or an
 * exception resets the race manager and takes restored persons out of the user list again.
 * Participants and groups are attached through the section manager's active section.
 */
#include "race/EventLoader.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Event.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/LinkUp.h"
#include "model/LiveResult.h"
#include "model/MasterData.h"
#include "model/Participant.h"
#include "model/Pilot.h"
#include "model/RaceServices.h"
#include "model/RaceTypes.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "platform/EventBus.h"
#include "platform/LogFile.h"
#include "platform/SystemMessages.h"
#include "race/RaceManager.h"
#include "race/RaceOutput.h"

#include <QScopedValueRollback>

#include <exception>
#include <utility>

namespace {

const QString kEventLoader = QStringLiteral("Event Loader");

// Bus pair of a loaded event.
constexpr int32_t kBusSenderLoader = 7;
constexpr uint8_t kBusEventLoaded = 6;

// Activating the event for the race engine: the race manager's current
// event takes a copy, the transponder set goes where the program wants it.
class TLoaderActivation final : public IQOR_EventActivation {
public:
    TLoaderActivation(TCore_RaceManager &raceManager, const std::function<void(TQOR_TransponderSet *)> &setTxSet)
        : m_raceManager(raceManager), m_setTxSet(setTxSet) {}
    void SetActiveTransponderSet(TQOR_TransponderSet *set) override
    {
        if (m_setTxSet)
            m_setTxSet(set);
    }
    TQOR_Event &CurrentEvent() override { return m_raceManager.GetCurrentEvent(); }

private:
    TCore_RaceManager &m_raceManager;
    // Held by reference, so an activation must not outlive the function it was given;
    // ActivateEventForRace keeps its use within one call.
    const std::function<void(TQOR_TransponderSet *)> &m_setTxSet;
};

// The first result of the list for which the predicate holds, taken out of
// the list; none when none does.
template <class Predicate>
std::unique_ptr<TQOR_Result> TakeResult(TQOR_ResultList &results, Predicate predicate)
{
    for (int i = 0; i < results.Count(); ++i) {
        TQOR_Result *result = results.Item(i);
        if (predicate(*result)) {
            // Remove only takes the pointer out of the list, so from here the returned unique_ptr
            // owns the result. Because a match leaves the list, a later search with the same
            // predicate cannot find the same row again.
            results.Remove(i);
            return std::unique_ptr<TQOR_Result>(result);
        }
    }
    return nullptr;
}

// The driver's heat takes the stored result over; the row object goes.
void HandOver(TQOR_Heat &heat, std::unique_ptr<TQOR_Result> result)
{
    // A heat without a live result drops the stored one: the row object is freed on return either
    // way, and only Assign carries its values over.
    if (!result)
        return;
    if (TQOR_LiveResult *live = heat.GetLiveResult())
        live->Assign(*result);
}

} // namespace

void ActivateEventForRace(TQOR_Event &event, const TQOR_TransponderSetList &sets, TCore_RaceManager &raceManager,
                          const std::function<void(TQOR_TransponderSet *set)> &setActiveTransponderSet)
{
    TLoaderActivation activation(raceManager, setActiveTransponderSet);
    event.Activate(sets, activation);
}

TRace_EventLoader::TRace_EventLoader(TRace_EventLoaderServices services) : m_services(std::move(services)) {}

TRace_EventLoader::~TRace_EventLoader() = default;

TNexus_ServerEngine &TRace_EventLoader::Engine() const
{
    return m_services.RaceManager->Engine();
}

bool TRace_EventLoader::LoadEventByKey(uint32_t eventKey)
{
    if (!m_services.MasterData)
        return false;
    TQOR_Event *event = m_services.MasterData->Events().FindByKey(eventKey);
    if (!event) {
        m_lastError = QStringLiteral("No event has the key %1").arg(eventKey);
        return false;
    }
    return LoadEvent(*event);
}

bool TRace_EventLoader::LoadEvent(TQOR_Event &event)
{
    // A nested call, for example from a callback that runs during a load, is refused here before
    // m_lastError, m_restoredPersons and m_event are touched, so the outer load keeps its state.
    if (!m_services.RaceManager || !m_services.MasterData || m_loading)
        return false;
    QScopedValueRollback<bool> loading(m_loading, true);
    m_lastError.clear();
    m_restoredPersons.clear();
    m_event = &event;
    const QString eventName = event.GetEventName();
    const uint32_t eventKey = event.GetKey();
    event.WriteEventLog(QStringLiteral("Loading Event \"%1\" [Key: %2]").arg(eventName).arg(eventKey),
                        EventLogType::kInformation, EventLogSource::kEventLoader);

    bool refused = false;
    try {
        // Leaving this block without Commit, by a refusal or an exception, rolls back the repairs
        // written since: deleted participant rows, locked pilot rows, restored persons and
        // inserted participants.
        TSqliteTransaction transaction(Engine().GetDatabase());
        refused = !Load(event);
        if (!refused) {
            transaction.Commit();
            // The event is announced only once its repairs are stored.
            FinishLoading();
        }
    } catch (const std::exception &error) {
        m_lastError = QString::fromUtf8(error.what());
    } catch (...) {
        m_lastError = QStringLiteral("unknown error");
    }
    m_event = nullptr;
    // A refusal sets its text only further down, so both conditions are needed. On success the
    // restored persons stay in the user list and only the record of them is cleared.
    if (m_lastError.isEmpty() && !refused) {
        m_restoredPersons.clear();
        return true;
    }

    // The repairs are rolled back by now: nothing of the half-done load may
    // stay in memory either.
    m_services.RaceManager->Reset();
    DropRestoredPersons();
    // A refusal goes to the system log only, because Load has already posted its own message to
    // the user; other failures are both logged and posted.
    if (refused) {
        m_lastError = QStringLiteral("The rules of the sections cannot be raced");
        WriteSystemLog(QStringLiteral("Event \"%1\" [Key: %2] not loaded: %3").arg(eventName).arg(eventKey).arg(m_lastError),
                       true);
        return false;
    }
    WriteSystemLog(QStringLiteral("Event \"%1\" [Key: %2] not loaded: %3").arg(eventName).arg(eventKey).arg(m_lastError),
                   true);
    Notify(smError, kEventLoader,
           FillPlaceholders(RaceGuiText(TextId(11026), QStringLiteral("The event \"%s\" could not be loaded, nothing of the load was kept:\r\n%s")),
                            {eventName, m_lastError}));
    return false;
}

// Gives false only when the rules cannot be raced; exceptions from the steps below pass through
// and are caught by LoadEvent.
bool TRace_EventLoader::Load(TQOR_Event &event)
{
    TCore_RaceManager &raceManager = *m_services.RaceManager;
    TCore_MasterData &masterData = *m_services.MasterData;
    const uint32_t eventKey = event.GetKey();

    raceManager.Reset();
    ResetSectionsInMemory(masterData);
    if (!m_services.ProgramFolder.isEmpty())
        event.MoveOldReportFolder(m_services.ProgramFolder);
    ActivateEventForRace(event, masterData.TransponderSets(), raceManager, m_services.SetActiveTransponderSet);

    LoadSections(eventKey);
    LoadParticipants(eventKey);

    // The check stands between participants and groups, so that a refused event never reads
    // groups, heats or results. False is passed up to LoadEvent, which leaves the transaction
    // uncommitted, so participant repairs made so far are undone too.
    if (!CheckRules()) {
        raceManager.Reset();
        NotifyTextId(smError, SystemMessageTitles::kRaceManager, TextId(11025));
        return false;
    }

    LoadQualyGroups(eventKey);
    LoadQualyHeats();
    LoadFinalGroups(eventKey);
    LoadFinalHeats();
    return true;
}

bool TRace_EventLoader::CheckRules()
{
    return m_services.RaceManager->GetSectionManager().ValidateRules(m_services.MasterData->PointsSchemes());
}

// ---- Sections ---------------------------------------------------------------------

void TRace_EventLoader::LoadSections(uint32_t eventKey)
{
    TRace_SectionManager &sections = m_services.RaceManager->GetSectionManager();
    TQOR_SectionDataList rows(Engine());
    rows.LoadByEvent(eventKey);
    for (int i = 0; i < rows.Count(); ++i) {
        const TQOR_SectionData &row = *rows.Item(i);
        // Ownership depends on the kind: a top or plus section is a new object that this loop must
        // delete or hand over, while the others belong to the master data and must not be deleted.
        // Hence the test of derived before each delete below.
        TQOR_Section *section = ResolveSection(row);
        if (!section) {
            Notify(smError, kEventLoader,
                   FillPlaceholders(RaceGuiText(TextId(11028), QStringLiteral("The section [Key: %d] of the event was not found; it is not loaded.")),
                                    {row.GetSectionId()}));
            continue;
        }
        const bool derived = row.GetAuxiliary() == SectionKind::kTop || row.GetAuxiliary() == SectionKind::kPlus;
        if (!section->GetRule()) {
            Notify(smError, kEventLoader,
                   FillPlaceholders(RaceGuiText(TextId(11027), QStringLiteral("The section \"%s\" has no rule; it is not loaded.")),
                                    {section->GetName()}));
            if (derived)
                delete section;
            continue;
        }
        // A second row for a master section resolves to the same object, which Contains finds. A
        // second row for a derived section gives a new object with the same key, so that case
        // needs the look-up by key. This loop posts no message of its own for a section skipped
        // here.
        if (!section->ValidateRuleConfiguration(m_services.MasterData->PointsSchemes(), true)
            || sections.Contains(section) || (derived && sections.FindByKey(section->GetKey()))) {
            if (derived)
                delete section;
            continue;
        }
        section->SetInUse(true);
        section->GetRule()->SetInUse(true);
        section->LoadEventData(eventKey, section->GetKey());
        if (derived) {
            // The derived section sorts right behind its parent, whatever
            // its stored row says.
            const TQOR_Section *parent = m_services.MasterData->Sections().FindByKey(row.GetParentId());
            // CreateDerivedSection has set the same index, but LoadEventData ran since then and
            // may have replaced it. The parent is not null here, because ResolveSection gives no
            // derived section without one.
            section->GetSectionData().SetSortIndex(parent->GetSortIndex()
                                                   + (row.GetAuxiliary() == SectionKind::kTop ? 1 : 2));
            sections.AddOwnedSection(std::unique_ptr<TQOR_Section>(section));
        } else {
            sections.AddSection(section);
        }
    }
}

// An ordinary section needs only its own key. The other kinds need a parent in the master data
// first, even the linked ones, which are then found by their own key rather than the parent's. An
// unknown kind gives null, which LoadSections reports as a section not found.
TQOR_Section *TRace_EventLoader::ResolveSection(const TQOR_SectionData &row)
{
    const TQOR_SectionList &master = m_services.MasterData->Sections();
    if (row.GetAuxiliary() == SectionKind::kOrdinary)
        return master.FindByKey(row.GetSectionId());
    const TQOR_Section *parent = master.FindByKey(row.GetParentId());
    if (!parent)
        return nullptr;
    switch (row.GetAuxiliary()) {
    case SectionKind::kTop:
    case SectionKind::kPlus: return CreateDerivedSection(*parent, row);
    case SectionKind::kLinked3:
    case SectionKind::kLinked4: return master.FindByKey(row.GetSectionId());
    default: return nullptr;
    }
}

// Composes a virtual section from the parent's name and the rule that the parent's rule names for
// top or plus: a parent "Buggy" gives "Buggy [ Top ]". A parent at sort index 10 places top at 11
// and plus at 12. The rule stays unset when the parent has none, and LoadSections then refuses the
// section. The caller owns the result.
TQOR_Section *TRace_EventLoader::CreateDerivedSection(const TQOR_Section &parent, const TQOR_SectionData &row)
{
    const bool top = row.GetAuxiliary() == SectionKind::kTop;
    auto section = std::make_unique<TQOR_Section>(Engine());
    section->SetKey(row.GetSectionId());
    section->SetVirtual(true);
    section->SetName(QStringLiteral("%1 [ %2 ]").arg(parent.GetName(), top ? QStringLiteral("Top")
                                                                            : QStringLiteral("Plus")));
    section->SetCode(top ? QStringLiteral("TOP") : QStringLiteral("PLUS"));
    section->SetList(&m_services.MasterData->Sections());
    section->GetSectionData().SetSortIndex(parent.GetSortIndex() + (top ? 1 : 2));
    if (const TQOR_Rule *parentRule = parent.GetRule()) {
        const uint32_t ruleKey = top ? parentRule->GetTopRuleId() : parentRule->GetPlusRuleId();
        section->SetRule(m_services.MasterData->Rules().FindByKey(ruleKey));
    }
    return section.release();
}

// ---- Participants -----------------------------------------------------------------

TQOR_UserAdds *TRace_EventLoader::FindRegistration(uint32_t key) const
{
    return m_services.MasterData->Users().FindUserAddsByKey(key);
}

// Goes through the rows in key order, so of two rows for one registration in a section the one
// with the lower key is kept and the other only stays out of memory. Rows of sections that were
// not loaded are passed over without a change to the database.
void TRace_EventLoader::LoadParticipants(uint32_t eventKey)
{
    TRace_SectionManager &sections = m_services.RaceManager->GetSectionManager();
    TQOR_ParticipantList rows(Engine());
    rows.LoadWhere(QStringLiteral("\"event_id\" = ?1"), {eventKey}, QStringLiteral("\"key\", \"section_id\""));
    // Rows a registration takes over leave the list; the others go with it.
    for (int i = 0; i < rows.Count();) {
        TQOR_Participant *row = rows.Item(i);
        TQOR_UserAdds *registration = FindRegistration(row->GetPilotId());
        if (!sections.ActivateSection(row->GetSectionId())) {
            ++i;
            continue;
        }
        TQOR_Section &section = *sections.GetActiveSection();
        // Tried only after the section is known to be loaded, so that rows of skipped sections
        // restore no person.
        if (!registration)
            registration = RestoreRegistration(row->GetPilotId());
        if (!registration) {
            row->WriteEventLog(QStringLiteral("PilotKey not found [Event Key: %1 / Section Key: %2 / Pilot Key: %3]"
                                              " -> Removing Participant from Event")
                                   .arg(eventKey)
                                   .arg(row->GetSectionId())
                                   .arg(row->GetPilotId()),
                               EventLogType::kError, EventLogSource::kEventLoader);
            row->Delete();
            ++i;
            continue;
        }
        TRace_ParticipantManager &participants = section.GetParticipantManager();
        if (participants.Contains(registration)) {
            ++i;
            continue;
        }
        // The next row moves into this place, so the index stays. Remove comes before the
        // unique_ptr is made, which keeps the row from having two owners.
        rows.Remove(i);
        participants.TakeParticipantRow(*registration, std::unique_ptr<TQOR_Participant>(row), section.GetKey());
    }
    // Runs once all rows are placed, so that the copying sees the participants of every section,
    // whatever the order of the sections.
    for (int s = 0; s < sections.GetSectionCount(); ++s)
        CopyLinkedSectionParticipants(*sections.GetSection(s));
}

// Brings back the person behind a registration that the user list does not offer. Reads the
// person's key from user_adds, finds or loads that person, makes the row visible and looks the
// registration up among the person's pilots. Null, for instance when the registration row is
// missing or names no person, makes LoadParticipants delete the participant row.
TQOR_UserAdds *TRace_EventLoader::RestoreRegistration(uint32_t registrationKey)
{
    uint32_t personKey = 0;
    {
        TQueryGuard query(Engine());
        query->SetSQL(QStringLiteral("SELECT \"user_id\" FROM \"user_adds\" WHERE \"key\" = ?1"));
        query->Params().BindInt(1, registrationKey);
        query->Open();
        if (!query->Eof())
            personKey = static_cast<uint32_t>(query->FieldInt(0));
    }
    if (personKey == 0)
        return nullptr;

    TQOR_UserList &persons = m_services.MasterData->Users();
    // A person listed already (hidden, or listed without this registration)
    // is not read a second time: two objects of one row would take changes
    // apart.
    TQOR_User *person = persons.FindByKey(personKey);
    if (person) {
        person->LoadPilots();
    } else {
        auto loaded = std::make_unique<TQOR_User>(Engine());
        if (!loaded->LoadByKey(personKey)) {
            // The person's row is gone: a person "?" takes its place under
            // the old key, so that the registration has its person again.
            loaded->Clear();
            loaded->SetKey(0);
            loaded->SetLastName(QStringLiteral("?"));
            loaded->SetFirstName(QStringLiteral("?"));
            // The placeholder is stored first and then moved to the old key, which the user_adds
            // row still refers to. A failure of either step throws and so undoes the whole load.
            if (loaded->Insert() == 0 || !loaded->ReplaceKey(personKey))
                throw std::runtime_error("the person of a participant could not be restored");
        }
        loaded->LoadPilots();
        loaded->BindClubToPilots();
        person = loaded.get();
        persons.InsertSorted(std::move(loaded));
        // Only persons added to the list here are recorded; one that was listed before must
        // survive a failed load.
        m_restoredPersons.push_back(person);
    }

    TQueryGuard query(Engine());
    query->SetSQL(QStringLiteral("UPDATE \"users\" SET \"visible\" = ?1 WHERE \"key\" = ?2"));
    query->Params().BindBool(1, true);
    query->Params().BindInt(2, personKey);
    query->ExecSQL();
    return person->FindPilotByKey(registrationKey);
}

// Undoes the in-memory half of RestoreRegistration, as the rollback only reaches the database.
// LoadEvent calls it after resetting the race manager, because the sections loaded so far may have
// taken in registrations of these persons.
void TRace_EventLoader::DropRestoredPersons()
{
    TQOR_UserList &persons = m_services.MasterData->Users();
    for (TQOR_User *person : m_restoredPersons)
        persons.DeleteItem(person);
    m_restoredPersons.clear();
}

// Repairs a group whose driver has no participant row: adds the registration to the active section
// and stores a new row. Relies on LoadGroups having activated the section that sectionKey names. A
// registration already in use is left alone, even if the section does not contain it.
void TRace_EventLoader::EnsureParticipant(TQOR_UserAdds &registration, uint32_t sectionKey)
{
    TQOR_Section *section = m_services.RaceManager->GetSectionManager().GetActiveSection();
    if (!section || registration.GetInUse() || section->GetParticipantManager().Contains(&registration))
        return;
    section->GetParticipantManager().AddParticipant(&registration, sectionKey);
    registration.SetInUse(true);
    if (TQOR_User *person = registration.GetUser())
        person->SetInUse(true);
    auto row = std::make_unique<TQOR_Participant>(Engine());
    row->SetEventId(m_event->GetKey());
    row->SetSectionId(sectionKey);
    row->SetPilotId(registration.GetKey());
    row->SetCombiKey(registration.GetCombinationKey());
    row->SetCombiItem(registration.GetCombinationFlag());
    // An unstored row must not be attached, so the exception comes before SetParticipant, and
    // LoadEvent rolls the load back.
    if (row->Insert() == 0)
        throw std::runtime_error("a participant row could not be stored");
    registration.SetParticipant(std::move(row));
    registration.WriteEventLog(QStringLiteral("Inserted new Participant to Event [Event Key: %1 / Section Key: %2 / Pilot Key: %3]")
                                   .arg(m_event->GetKey())
                                   .arg(sectionKey)
                                   .arg(registration.GetKey()),
                               EventLogType::kInformation, EventLogSource::kEventLoader);
}

// ---- Groups -----------------------------------------------------------------------

void TRace_EventLoader::LoadGroups(uint32_t eventKey, TGroupType raceType, const char *readError,
                                   const TAddLoadedGroup &add, const TSetPilotKey &setPilotKey)
{
    // Shared by qualifying and final groups: add puts the loaded group into the manager of its
    // phase and takes ownership, setPilotKey records which pilot row a driver has there. The
    // phases differ in those two steps, the race type and the error text.
    TRace_SectionManager &sections = m_services.RaceManager->GetSectionManager();
    const uint8_t storedType = static_cast<uint8_t>(PilotRowGroupType(raceType));
    TQOR_LinkUpList linkUps(Engine());
    linkUps.LoadByEvent(eventKey, raceType);
    for (int i = 0; i < linkUps.Count(); ++i) {
        const TQOR_LinkUp &linkUp = *linkUps.Item(i);
        if (!sections.ActivateSection(linkUp.GetSectionId()))
            continue;
        TQOR_Section &section = *sections.GetActiveSection();
        auto loaded = std::make_unique<TQOR_Group>(Engine());
        if (!loaded->LoadByKey(linkUp.GetGroupId()))
            throw std::runtime_error(readError);
        TQOR_Group &group = add(section, std::move(loaded));
        TQOR_PilotList pilots(Engine());
        pilots.LoadByGroup(group.GetKey(), storedType);
        for (int p = 0; p < pilots.Count(); ++p) {
            const TQOR_Pilot &pilot = *pilots.Item(p);
            TQOR_UserAdds *registration = FindRegistration(pilot.GetPilotId());
            if (!registration)
                continue;
            EnsureParticipant(*registration, section.GetKey());
            setPilotKey(*registration, pilot.GetKey(), group);
            if (!group.ContainsParticipant(registration))
                group.AppendParticipant(registration, true);
        }
    }
}

void TRace_EventLoader::LoadQualyGroups(uint32_t eventKey)
{
    LoadGroups(
        eventKey, TGroupType::gtQualy, "a qualifying group could not be read",
        [](TQOR_Section &section, std::unique_ptr<TQOR_Group> loaded) -> TQOR_Group & {
            return *section.GetGroupManager(TGroupType::gtQualy)->AddLoadedGroup(std::move(loaded));
        },
        [](TQOR_UserAdds &registration, uint32_t pilotKey, const TQOR_Group &) {
            registration.SetPilotKey(pilotKey, TGroupType::gtQualy);
        });

    const uint8_t storedType = static_cast<uint8_t>(PilotRowGroupType(TGroupType::gtQualy));

    // Seeded drivers without a group: a row of a registration that is gone
    // goes, a second row of a driver who has one is locked.
    TQOR_PilotList seeded(Engine());
    // A row whose locked column is null counts as unlocked. Group rows are already read, so a
    // driver's existing pilot key wins over a seeded row; among seeded rows the lowest key wins.
    // Rows 12 and 15 of one driver without a group leave 12 as the pilot key and lock 15, which
    // this query then no longer selects on the next load.
    seeded.LoadWhere(QStringLiteral("\"group_id\" = 0 AND \"group_type\" = ?1 AND COALESCE(\"locked\", 0) = 0"),
                     {storedType}, QStringLiteral("\"key\""));
    for (int p = 0; p < seeded.Count(); ++p) {
        TQOR_Pilot &pilot = *seeded.Item(p);
        TQOR_UserAdds *registration = FindRegistration(pilot.GetPilotId());
        if (!registration) {
            pilot.Delete();
        } else if (registration->GetPilotKey(TGroupType::gtQualy) != 0) {
            pilot.SetLocked(true);
            if (!pilot.Update())
                throw std::runtime_error("a seeded pilot row could not be locked");
        } else {
            registration->SetPilotKey(pilot.GetKey(), TGroupType::gtQualy);
        }
    }
}

void TRace_EventLoader::LoadFinalGroups(uint32_t eventKey)
{
    LoadGroups(
        eventKey, TGroupType::gtFinal, "a final group could not be read",
        [](TQOR_Section &section, std::unique_ptr<TQOR_Group> loaded) -> TQOR_Group & {
            return *section.GetFinalManager().AddGroup(std::move(loaded));
        },
        [](TQOR_UserAdds &registration, uint32_t pilotKey, const TQOR_Group &group) {
            // A driver can stand in several finals, so the key is stored by final level and group
            // letter; LoadFinalHeats asks for it with the same pair.
            registration.SetPilotKeyFull(pilotKey, group.GetFinalLevel(), TGroupType::gtFinal,
                                         group.GetLetterIndex());
        });
    // Sorted once after all groups are in, and before LoadFinalHeats creates heats for them.
    m_services.RaceManager->GetSectionManager().SortAllFinals();
}

// ---- Heats and results ------------------------------------------------------------

void TRace_EventLoader::LoadQualyHeats()
{
    // The heat objects must exist first, since AttachStoredQualyHeats only fills existing ones and
    // creates none.
    const TRace_SectionManager &sections = m_services.RaceManager->GetSectionManager();
    for (int s = 0; s < sections.GetSectionCount(); ++s)
        sections.GetSection(s)->CreateQualyHeats();
    for (int s = 0; s < sections.GetSectionCount(); ++s) {
        const TQOR_Section &section = *sections.GetSection(s);
        if (!section.RunsRaceType(TGroupType::gtQualy))
            continue;
        const TQOR_H_Scheme *scheme = section.GetRule() ? section.GetRule()->GetQualifyingScheme() : nullptr;
        const int heatCount = scheme ? static_cast<int>(scheme->GetHeatCount()) : 0;
        TRace_GroupManager &groups = *section.GetGroupManager(TGroupType::gtQualy);
        // Without a qualifying scheme the count is 0: no heat rows are read, but stored results
        // are still handed to the heats the drivers have.
        for (int g = 0; g < groups.GetGroupCount(); ++g)
            AttachStoredQualyHeats(Engine(), *groups.GetGroup(g), heatCount);
    }
}

// Reads the heat rows into the group's heats, applies them to each driver's heats and then moves
// the stored results to the drivers. Heats are indexed from 0 in memory and numbered from 1 in the
// tables, so index 2 takes the heat row and the results with number 3.
void TRace_EventLoader::AttachStoredQualyHeats(TNexus_ServerEngine &engine, TQOR_Group &group, int heatCount)
{
    for (int h = 0; h < heatCount; ++h) {
        if (TQOR_Heat *heat = group.GetQualyHeats().Get(h); heat && heat->GetHeatData())
            heat->GetHeatData()->LoadByHeat(group.GetKey(), static_cast<uint32_t>(h + 1), false);
    }
    TQOR_ResultList results(engine);
    results.LoadByFilter(QStringLiteral("\"group_id\" = ?1"), {group.GetKey()});
    for (int p = 0; p < group.GetParticipantCount(); ++p) {
        TQOR_UserAdds &registration = *group.GetParticipant(p);
        const uint32_t pilotKey = registration.GetPilotKey(TGroupType::gtQualy);
        for (int h = 0; h < registration.GetQualyHeatCount(); ++h) {
            TQOR_Heat *heat = registration.GetQualyHeat(h);
            const TQOR_Heat *groupHeat = group.GetQualyHeats().Get(h);
            if (!heat)
                continue;
            if (groupHeat && groupHeat->GetHeatData())
                heat->ApplyHeatData(*groupHeat->GetHeatData());
            const uint32_t number = static_cast<uint32_t>(h + 1);
            HandOver(*heat, TakeResult(results, [&](const TQOR_Result &result) {
                         return result.GetPilotId() == pilotKey && result.GetHeatNumber() == number;
                     }));
        }
    }
    // Results no driver heat took are freed with the list.
}

void TRace_EventLoader::LoadFinalHeats()
{
    const TRace_SectionManager &sections = m_services.RaceManager->GetSectionManager();
    for (int s = 0; s < sections.GetSectionCount(); ++s)
        sections.GetSection(s)->CreateFinalHeats();
    for (int s = 0; s < sections.GetSectionCount(); ++s) {
        const TQOR_Section &section = *sections.GetSection(s);
        if (!section.RunsRaceType(TGroupType::gtFinal))
            continue;
        TRace_FinalManager &finals = section.GetFinalManager();
        for (int g = 0; g < finals.GetGroupCount(); ++g) {
            TQOR_Group &group = *finals.GetGroup(g);
            for (int h = 0; h < group.GetFinalHeatCount(); ++h)
                group.GetFinalHeats().Item(h)->LoadHeatData(group.GetKey());
        }
        for (int g = 0; g < finals.GetGroupCount(); ++g) {
            TQOR_Group &group = *finals.GetGroup(g);
            TQOR_ResultList results(Engine());
            results.LoadByFilter(QStringLiteral("\"group_id\" = ?1"), {group.GetKey()});
            for (int p = 0; p < group.GetParticipantCount(); ++p) {
                TQOR_UserAdds &registration = *group.GetParticipant(p);
                const uint32_t pilotKey =
                    registration.GetPilotKeyFull(group.GetFinalLevel(), group.GetLetterIndex(), TGroupType::gtFinal);
                for (int h = 0; h < group.GetFinalHeatCount(); ++h) {
                    TQOR_Heat *heat = registration.GetFinalHeat(group.GetKey(), h);
                    const TQOR_Heat *groupHeat = group.GetFinalHeats().Item(h);
                    if (!heat)
                        continue;
                    if (groupHeat->GetHeatData())
                        heat->ApplyHeatData(*groupHeat->GetHeatData());
                    const bool warmUp = heat->IsWarmUp();
                    const uint32_t number = heat->GetHeatNumber();
                    // The number alone is not enough: a warm-up and a race heat of the same driver
                    // may both be number 1, and the training flag tells their results apart.
                    HandOver(*heat, TakeResult(results, [&](const TQOR_Result &result) {
                                 return result.GetPilotId() == pilotKey && result.IsTraining() == warmUp
                                        && result.GetHeatNumber() == number;
                             }));
                }
            }
        }
    }
}

// ---- Finishing --------------------------------------------------------------------

void TRace_EventLoader::FinishLoading()
{
    // Needs m_event, which LoadEvent clears only afterwards. EventOpened comes before the
    // broadcast, so bus listeners hear of the event after the program's own handler has run.
    TCore_RaceManager &raceManager = *m_services.RaceManager;
    raceManager.SetTimeScheduleEnabled(true);
    if (m_services.EventOpened)
        m_services.EventOpened();
    if (m_services.Platform) {
        if (TCore_EventHandle *bus = m_services.Platform().EventBus)
            bus->Broadcast(kBusSenderLoader, kBusEventLoaded, 0);
    }
    raceManager.Dispatcher().PostEventData(m_event->GetForeignKey());
    if (m_services.BuildWebStartPages)
        m_services.BuildWebStartPages();
}

// ---- Reports ----------------------------------------------------------------------

void TRace_EventLoader::Notify(int kind, const QString &title, const QString &text) const
{
    // The platform's message service comes first and that of the race services is the fallback;
    // with neither the message is dropped.
    ICore_SystemMessages *messages = m_services.Platform ? m_services.Platform().SystemMessages : nullptr;
    if (!messages)
        messages = RaceServices().SystemMessages();
    if (messages)
        messages->PostText(kind, title, text);
}

void TRace_EventLoader::NotifyTextId(int kind, const QString &title, int textId) const
{
    ICore_SystemMessages *messages = m_services.Platform ? m_services.Platform().SystemMessages : nullptr;
    if (!messages)
        messages = RaceServices().SystemMessages();
    if (messages)
        messages->PostTextId(kind, title, textId);
}

void TRace_EventLoader::WriteSystemLog(const QString &line, bool error) const
{
    // Unlike the notices, a log line has no fallback and is lost without a platform or a log
    // manager.
    if (!m_services.Platform)
        return;
    if (TCore_LogManager *logs = m_services.Platform().LogManager)
        logs->WriteLog(TCore_LogManager::SystemLogId, line, error ? lkError : lkInfo);
}
