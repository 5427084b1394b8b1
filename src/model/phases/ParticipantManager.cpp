/*
 * Keeps each section's list of racing registrations in step with the stored participant rows and
 * with the list of a parent section that combines several sections. Loading and joining both go
 * through AddParticipant, which admits one registration per person and writes the combination key
 * and flag. The free functions pass a change from a member section up to its parent, or rebuild
 * the parent from its members. A registration has one key and one flag however many lists name it,
 * so the last call that wrote them decides. The rest manages in-use marks and turns a
 * participation record and its heats into text.
 */
#include "model/phases/ParticipantManager.h"

#include "common/NameOrder.h"
#include "common/NeighbourSort.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "database/ServerEngine.h"
#include "model/Club.h"
#include "model/CountryGrouping.h"
#include "model/Event.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/MasterData.h"
#include "model/Participant.h"
#include "model/RaceServices.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"

#include <utility>
#include <vector>

namespace {

const QString kNoText = QStringLiteral("<!>");

// Zero stands for no loaded event; LoadParticipants stops on it before any query runs.
uint32_t LoadedEventKey()
{
    const TQOR_Event *event = RaceServices().GetLoadedEvent();
    return event ? event->GetKey() : 0;
}

// The parent of a linked section, as the race engine holds it; none.
TQOR_Section *LoadedParent(const TQOR_Section &section)
{
    // Parent id 0 means not linked, so no lookup is made. A parent that is named but not held also
    // gives null, which callers have to test.
    const uint32_t parentKey = section.GetSectionData().GetParentId();
    return parentKey != 0 ? RaceServices().FindSection(parentKey) : nullptr;
}

} // namespace

// ---- The participant list ------------------------------------------------------------

void TRace_ParticipantManager::Clear()
{
    // The resets come first because emptying the list drops the pointers needed to reach the
    // registrations.
    for (int i = 0; i < m_participants.Count(); ++i)
        m_participants.GetItem(i)->Reset();
    m_participants.Clear();
}

int TRace_ParticipantManager::AddParticipant(TQOR_UserAdds *registration, uint32_t combinationKey)
{
    if (!registration)
        return -1;
    // A registration without person is nobody's second registration.
    const uint32_t person = registration->GetUserId();
    // The match is by person id, so a listed registration also matches itself: adding it again
    // would return -1 and switch its flag off. LoadParticipants and AddParticipantToSection
    // therefore ask Contains first.
    const bool samePerson = person != 0 && m_participants.FindFirst([&](const TQOR_UserAdds &participant) {
                                               return participant.GetUserId() == person;
                                           }) != nullptr;
    // Key and flag are written even on refusal. With registrations A and B of person 7 and A
    // listed, adding B under key 5 gives B key 5 and flag false, and returns -1.
    registration->SetCombinationKey(combinationKey);
    registration->SetCombinationFlag(!samePerson);
    return samePerson ? -1 : m_participants.Add(registration);
}

void TRace_ParticipantManager::LoadParticipants(uint32_t sectionKey)
{
    const uint32_t eventKey = LoadedEventKey();
    if (eventKey == 0 || sectionKey == 0)
        return;
    // The rows a registration takes over are let go by the list; the others
    // go with it.
    TQOR_ParticipantList rows(m_participants.GetEngine());
    rows.LoadByEventSection(eventKey, sectionKey);
    for (int i = 0; i < rows.Count(); ++i) {
        TQOR_Participant *row = rows.Item(i);
        TQOR_UserAdds *registration = RaceServices().FindRegistration(row->GetPilotId());
        // A listed registration keeps the record and flag it has. A second registration of a
        // listed person does pass this test: AddParticipant refuses it a place in the list, yet it
        // still receives its row.
        if (!registration || Contains(registration))
            continue;
        TakeParticipantRow(*registration, std::unique_ptr<TQOR_Participant>(row), sectionKey);
    }
}

void TRace_ParticipantManager::TakeParticipantRow(TQOR_UserAdds &registration, std::unique_ptr<TQOR_Participant> row,
                                                  uint32_t sectionKey)
{
    // This has to run before the stored values are set, since it writes its own. For section 5 and
    // a row with combi key 12 and combi item false, the registration first gets 5, and true if it
    // was added, then 12 and false.
    AddParticipant(&registration, sectionKey);
    registration.SetCombinationKey(row->GetCombiKey());
    registration.SetCombinationFlag(row->IsCombiItem());
    // The row is moved from here on, so its key and flag are read above.
    registration.SetParticipant(std::move(row));
    registration.SetInUse(true);
    if (TQOR_User *person = registration.GetUser())
        person->SetInUse(true);
}

void TRace_ParticipantManager::MoveParticipant(int from, int to)
{
    const int count = m_participants.Count();
    // The target must be an existing index: with three entries, moving to 2 puts the entry last
    // and moving to 3 does nothing.
    if (from < 0 || from >= count || to < 0 || to >= count)
        return;
    m_participants.Move(from, to);
}

void TRace_ParticipantManager::RemoveParticipant(TQOR_UserAdds *registration, uint32_t sectionKey, bool deleteRow)
{
    if (!registration)
        return;
    if (deleteRow) {
        TQueryGuard query(m_participants.GetEngine());
        // All three keys are needed to pick the row; the registration's rows for other sections
        // and events stay.
        query->SetSQL(QStringLiteral("DELETE FROM \"participant\" WHERE \"event_id\" = ?1 AND \"section_id\" = ?2"
                                     " AND \"pilot_id\" = ?3"));
        query->Params().BindInt(1, LoadedEventKey()).BindInt(2, sectionKey).BindInt(3, registration->GetKey());
        query->ExecSQL();
    }
    // An unlisted registration keeps its key and flag, which may come from another section's list.
    const int index = IndexOf(registration);
    if (index < 0)
        return;
    m_participants.Delete(index);
    registration->SetCombinationKey(0);
    registration->SetCombinationFlag(false);
}

void TRace_ParticipantManager::RemoveAt(int index, uint32_t sectionKey, bool deleteRow)
{
    if (TQOR_UserAdds *registration = GetParticipant(index))
        RemoveParticipant(registration, sectionKey, deleteRow);
}

void TRace_ParticipantManager::SortByName()
{
    // By the order of names people read (the locale's collation).
    std::vector<std::pair<QString, TQOR_UserAdds *>> order;
    for (int i = 0; i < m_participants.Count(); ++i) {
        TQOR_UserAdds *registration = m_participants.GetItem(i);
        const TQOR_User *person = registration->GetUser();
        order.emplace_back(person ? person->GetDisplayName() : QString(), registration);
    }
    // The test asks whether a neighbouring pair is out of order. For "Berg" before "Adam" it is
    // true and they swap; for equal names it is false, which keeps their order.
    NeighbourSwapSort(order,
                      [](const auto &earlier, const auto &later) { return NameOrder::Less(later.first, earlier.first); });
    // Refills the list directly. This class's Clear would reset the registrations, and
    // AddParticipant would rewrite their keys and flags.
    m_participants.Clear();
    for (const auto &entry : order)
        m_participants.Add(entry.second);
}

std::unique_ptr<TCountryList> TRace_ParticipantManager::GetCountries(const TQOR_CountryList &masterCountries,
                                                                     const ITextSource &texts) const
{
    auto countries = std::make_unique<TCountryList>();
    GroupByCountry(m_participants, *countries, masterCountries, texts);
    return countries;
}

// ---- Linked sections ------------------------------------------------------------

bool AddParticipantToSection(TQOR_Section &section, TQOR_UserAdds *registration, const TParticipantsChanged &changed)
{
    TRace_ParticipantManager &participants = section.GetParticipantManager();
    if (!registration || participants.Contains(registration))
        return false;
    participants.AddParticipant(registration, section.GetKey());
    // Runs before the parent is updated, so a callback that looks at the parent still finds its
    // earlier list.
    if (changed)
        changed(section);
    const TQOR_SectionData &data = section.GetSectionData();
    if (data.GetAuxiliary() == SectionKind::kLinked3 || data.GetAuxiliary() == SectionKind::kLinked4) {
        // Joining the parent overwrites what the section just wrote: in section 4 with parent 9
        // the key goes from 4 to 9. The flag then tells whether the parent accepted the
        // registration, not the section.
        if (TQOR_Section *parent = LoadedParent(section))
            parent->GetParticipantManager().AddParticipant(registration, parent->GetKey());
    }
    return true;
}

void RemoveFromLinkedSection(const TQOR_Section &section, TQOR_UserAdds *registration)
{
    TQOR_Section *parent = LoadedParent(section);
    // A cleared flag means the registration does not count in the parent, so there is no place to
    // give up.
    if (!parent || !registration || !registration->GetCombinationFlag())
        return;
    // Looked up first: leaving the parent clears the combination key.
    TQOR_UserAdds *partner = registration->FindCombinationPartner();
    TRace_ParticipantManager &participants = parent->GetParticipantManager();
    participants.RemoveParticipant(registration, parent->GetKey(), false);
    if (!partner)
        return;
    // Possible only after the removal above: while the first registration is listed,
    // AddParticipant refuses another of the same person.
    participants.AddParticipant(partner, parent->GetKey());
    if (TQOR_Participant *record = partner->GetParticipant()) {
        record->SetCombiItem(true);
        // The lists have already changed by now; an error from this store does not undo them.
        record->Update();
    }
}

void CopyLinkedSectionParticipants(TQOR_Section &section)
{
    const TQOR_Rule *rule = section.GetRule();
    const int typeIndex = rule ? rule->GetTypeIndex() : -1;
    if ((typeIndex != 2 && typeIndex != 3) || section.GetKey() == 0)
        return;
    TRace_ParticipantManager &participants = section.GetParticipantManager();
    // Release rather than Clear, because the member sections still list these registrations and a
    // reset would take their race state.
    participants.Release();
    for (TQOR_Section *member : RaceServices().GetLoadedSections()) {
        if (!member || member == &section || member->GetSectionData().GetParentId() != section.GetKey())
            continue;
        const TRace_ParticipantManager &memberParticipants = member->GetParticipantManager();
        for (int i = 0; i < memberParticipants.GetCount(); ++i) {
            TQOR_UserAdds *registration = memberParticipants.GetParticipant(i);
            // The flag is read before AddParticipant rewrites it. If A in the first member and B
            // in the second are flagged and share a person, A is added and B is refused with its
            // flag cleared, so the next run passes B by.
            if (registration->GetCombinationFlag())
                participants.AddParticipant(registration, section.GetKey());
        }
    }
}

void CopyAllLinkedSectionParticipants()
{
    for (TQOR_Section *section : RaceServices().GetLoadedSections()) {
        if (section)
            CopyLinkedSectionParticipants(*section);
    }
}

// ---- In-use marks ----------------------------------------------------------------

void ResetSectionsInMemory(TCore_MasterData &masterData)
{
    const TQOR_UserList &persons = masterData.Users();
    for (int i = 0; i < persons.Count(); ++i) {
        TQOR_User *person = persons.Item(i);
        person->SetInUse(false);
        person->ClearPilotsInUse();
    }
    const TQOR_SectionList &sections = masterData.Sections();
    for (int i = 0; i < sections.Count(); ++i) {
        TQOR_Section *section = sections.Item(i);
        section->SetInUse(false);
        // Rule and track are optional, and one shared by several sections is simply cleared again.
        if (TQOR_Rule *rule = section->GetRule())
            rule->SetInUse(false);
        if (TQOR_Track *track = section->GetTrack())
            track->SetInUse(false);
    }
}

void UpdateUserVisibility(TQOR_UserAdds *registration)
{
    if (!registration)
        return;
    // Cleared before the search below, which would otherwise find this registration still in use
    // and keep its person marked.
    registration->SetInUse(false);
    TQOR_User *person = registration->GetUser();
    if (!person)
        return;
    const TQOR_UserAddsList &registrations = person->Pilots();
    if (!registrations.FindFirst([](const TQOR_UserAdds &other) { return other.GetInUse(); }))
        person->SetInUse(false);
}

// ---- Punishment texts ----------------------------------------------------------------

QString GetParticipantStateText(const TQOR_UserAdds *registration, uint8_t kind, const ITextSource &texts)
{
    // AddParticipant attaches no record; TakeParticipantRow does. A registration that was only
    // added may therefore end here.
    const TQOR_Participant *record = registration ? registration->GetParticipant() : nullptr;
    if (!record)
        return kNoText;
    switch (record->GetPunishedRaceType(kind)) {
    case TGroupType::gtPractice:
        return texts.GetText(TextId(16027));
    case TGroupType::gtTraining:
        return texts.GetText(TextId(10341));
    case TGroupType::gtQualy:
        return texts.GetText(TextId(10342));
    case TGroupType::gtFinal:
        return texts.GetText(TextId(10343));
    default:
        return kNoText;
    }
}

namespace {

// Used for both steps of GetParticipantMarkText: the record's phase and the heat's result must be
// asked for the same kind.
constexpr uint8_t kExclusion = 6;

// The punishment text of the first heat of the list whose result carries the
// exclusion; none when no heat does.
const TQOR_Result *FirstExcludedResult(const TQOR_HeatList *heats)
{
    if (!heats)
        return nullptr;
    const TQOR_Heat *heat = heats->FindFirst([](const TQOR_Heat &candidate) {
        // Heats without a live result are passed over before the punishment is asked for.
        return candidate.GetLiveResult() && candidate.GetLiveResult()->HasPunishment(kExclusion);
    });
    return heat ? heat->GetLiveResult() : nullptr;
}

} // namespace

QString GetParticipantMarkText(const TQOR_UserAdds *registration)
{
    const TQOR_Participant *record = registration ? registration->GetParticipant() : nullptr;
    if (!record)
        return kNoText;
    // Stays null when the record names a phase but no heat there carries the exclusion; the
    // placeholder is returned then.
    const TQOR_Result *result = nullptr;
    switch (record->GetPunishedRaceType(kExclusion)) {
    case TGroupType::gtPractice:
        result = FirstExcludedResult(registration->GetPracticeHeats());
        break;
    case TGroupType::gtTraining:
        result = FirstExcludedResult(registration->GetTrainingHeats());
        break;
    case TGroupType::gtQualy:
        result = FirstExcludedResult(registration->GetQualyHeats());
        break;
    case TGroupType::gtFinal:
        if (const TQOR_FinalHeatList *groups = registration->GetFinalHeats()) {
            // Finals are a list of heat lists. The search stops at the first hit: if the second of
            // three groups has it, the third is not looked at.
            for (int i = 0; i < groups->Count() && !result; ++i)
                result = FirstExcludedResult(groups->Get(i));
        }
        break;
    default:
        break;
    }
    return result ? result->GetPunishText() : kNoText;
}
