// The section's phase work: the group and final managers, participant
// manager and classification lists it owns, and the heats of its groups.
// The section's own row, its track and its texts are in model/Section.cpp.

#include "model/Section.h"

#include "model/Frequency.h"
#include "model/Group.h"
#include "model/Ranking.h"
#include "model/Record.h"
#include "model/Rule.h"
#include "model/Track.h"
#include "model/UserAdds.h"
#include "model/phases/SectionManagers.h"

// The managers that take this receive a section still under construction. Clear() in the body
// wires them together, which has to wait until the lists and managers all exist.
TQOR_Section::TQOR_Section(TNexus_ServerEngine &engine)
    : TBaseObject(engine, Columns()), m_practiceClassification(std::make_unique<TQOR_UserAddsList>(engine, false)),
      m_trainingClassification(std::make_unique<TQOR_UserAddsList>(engine, false)),
      m_qualyClassification(std::make_unique<TQOR_UserAddsList>(engine, false)),
      m_finalClassification(std::make_unique<TQOR_UserAddsList>(engine, false)),
      m_rankings(std::make_unique<TQOR_RankingList>(engine)), m_records(std::make_unique<TQOR_RecordList>(engine)),
      m_sectionData(std::make_unique<TQOR_SectionData>(engine)),
      m_participants(std::make_unique<TRace_ParticipantManager>(engine)),
      m_onlineManager(std::make_unique<TRace_OnlineManager>(engine, this)),
      m_practiceManager(std::make_unique<TRace_GroupManager>(engine, this, TGroupType::gtPractice)),
      m_trainingManager(std::make_unique<TRace_GroupManager>(engine, this, TGroupType::gtTraining)),
      m_qualyManager(std::make_unique<TRace_GroupManager>(engine, this, TGroupType::gtQualy)),
      m_finalManager(std::make_unique<TRace_FinalManager>(engine, this)),
      m_frequencyHistory(std::make_unique<TQOR_FrequencyHistoryList>(engine))
{
    Clear();
}

// The copies are freed by hand so that the final classification is emptied while they still exist,
// whatever order the members are destroyed in.
TQOR_Section::~TQOR_Section()
{
    FreeTemporaryPilots();
}

// Puts the plain fields back to their defaults and renews the wiring between managers and lists.
// It does not itself empty the lists or groups; that is the work of Reset().
void TQOR_Section::Clear()
{
    TBaseObject::Clear();
    m_storedSortIndex = 10;
    m_trackKey = 0;
    m_raceType = TGroupType::gtAll;
    // Each phase draws on the classification of the one before: training on practice, qualifying
    // on training, finals on qualifying. Practice has none before it and gets no list here. The
    // managers receive plain pointers while the section keeps ownership, so replacing a list
    // object would need this wiring again.
    m_trainingManager->SetRankingList(m_practiceClassification.get());
    m_qualyManager->SetRankingList(m_trainingClassification.get());
    m_finalManager->SetQualifiedList(m_qualyClassification.get());
    for (TRace_GroupManager *manager : {m_practiceManager.get(), m_trainingManager.get(), m_qualyManager.get()})
        manager->SetParticipants(m_participants.get());
}

// Empties what the section holds of an event. The lists are cleared in place and not replaced, so
// the wiring made by Clear() stays valid; rule, track and selected race type are not touched.
void TQOR_Section::Reset()
{
    m_practiceClassification->Clear();
    m_trainingClassification->Clear();
    m_qualyClassification->Clear();
    // The final classification's placeholder copies are the section's own: emptying
    // the list without freeing them would lose them.
    FreeTemporaryPilots();
    m_participants->Clear();
    m_practiceManager->Clear();
    m_trainingManager->Clear();
    m_qualyManager->Clear();
    m_finalManager->Clear(false);
    m_rankings->Clear();
    m_frequencyHistory->ClearAndFree();
    m_sectionData->Clear();
}

uint32_t TQOR_Section::Insert()
{
    const uint32_t key = TBaseObject::Insert();
    // The key exists only once the base class has inserted the row, so the final manager cannot be
    // told earlier.
    m_finalManager->SetSectionKey(key);
    return key;
}

void TQOR_Section::SetRule(TQOR_Rule *rule)
{
    m_rule = rule;
    // Unbinding keeps the stored rule key, but the managers and the record
    // list let go of the rule too: it may be freed next.
    if (rule)
        m_ruleId = rule->GetKey();
    for (TRace_GroupManager *manager : {m_practiceManager.get(), m_trainingManager.get(), m_qualyManager.get()})
        manager->SetSection(rule);
    m_finalManager->SetSection(rule);
    // Passes the key on here too, for a section whose key did not come from Insert().
    m_finalManager->SetSectionKey(GetKey());
    m_records->SetRule(rule);
}

void TQOR_Section::SetTrack(TQOR_Track *track)
{
    m_track = track;
    if (!track)
        return;
    // The track key is held both in the section and in its event data; setting the two together
    // keeps them in agreement.
    m_trackKey = track->GetKey();
    m_sectionData->SetTrackId(track->GetKey());
    m_records->SetTrack(track);
    for (TRace_GroupManager *manager : {m_practiceManager.get(), m_trainingManager.get(), m_qualyManager.get()})
        manager->SetTrack(track);
    m_finalManager->SetTrack(track);
}

// The race type is stored even when no manager belongs to it: for gtOnline the result is null, yet
// GetCurrentGroup() then asks the online manager. A manager that is found loses its current group,
// so a group chosen in an earlier visit to the phase does not carry over.
TRace_PhaseManager *TQOR_Section::SelectRaceType(TGroupType raceType)
{
    m_raceType = raceType;
    TRace_PhaseManager *manager = GetGroupManager(raceType);
    if (!manager && raceType == TGroupType::gtFinal)
        manager = m_finalManager.get();
    if (manager)
        manager->SetCurrentGroup(nullptr);
    return manager;
}

// Null for finals, online and the remaining types. Callers that accept finals must ask
// m_finalManager themselves, as SelectRaceType(), GetCurrentGroup() and HasGroups() do.
TRace_GroupManager *TQOR_Section::GetGroupManager(TGroupType raceType) const
{
    switch (raceType) {
    case TGroupType::gtPractice: return m_practiceManager.get();
    case TGroupType::gtTraining: return m_trainingManager.get();
    case TGroupType::gtQualy: return m_qualyManager.get();
    default: return nullptr;
    }
}

// Follows the race type last stored. After Clear() that is gtAll, which has no manager, so the
// answer is null until a phase is selected.
TQOR_Group *TQOR_Section::GetCurrentGroup() const
{
    if (m_raceType == TGroupType::gtOnline)
        return m_onlineManager->GetGroup();
    if (m_raceType == TGroupType::gtFinal)
        return m_finalManager->GetCurrentGroup();
    const TRace_GroupManager *manager = GetGroupManager(m_raceType);
    return manager ? manager->GetCurrentGroup() : nullptr;
}

// False for gtOnline even while the online manager has a group, because only the group managers
// and the final manager are counted.
bool TQOR_Section::HasGroups(TGroupType raceType) const
{
    if (raceType == TGroupType::gtFinal)
        return m_finalManager->GetGroupCount() > 0;
    const TRace_GroupManager *manager = GetGroupManager(raceType);
    return manager && manager->GetGroupCount() > 0;
}

// The list that a phase itself fills, not the one it starts from: gtQualy gives the qualifying
// classification, whereas IsParticipantOfRaceType() looks for gtQualy in the training
// classification.
TQOR_UserAddsList *TQOR_Section::Classification(TGroupType phase) const
{
    switch (phase) {
    case TGroupType::gtPractice: return m_practiceClassification.get();
    case TGroupType::gtTraining: return m_trainingClassification.get();
    case TGroupType::gtQualy: return m_qualyClassification.get();
    case TGroupType::gtFinal: return m_finalClassification.get();
    default: return nullptr;
    }
}

// Membership is read from the classification of the preceding phase, matching the wiring in
// Clear(). Practice has no preceding phase, so it answers false like the types not listed.
bool TQOR_Section::IsParticipantOfRaceType(const TQOR_UserAdds *registration, TGroupType raceType) const
{
    switch (raceType) {
    case TGroupType::gtTraining: return m_practiceClassification->IndexOf(registration) >= 0;
    case TGroupType::gtQualy: return m_trainingClassification->IndexOf(registration) >= 0;
    case TGroupType::gtFinal: return m_qualyClassification->IndexOf(registration) >= 0;
    default: return false;
    }
}

// Takes ownership of the copy, which must not be null. The returned reference survives further
// additions, since the vector moves only the pointers, and ends with FreeTemporaryPilots().
// Entering the copy in the final classification is left to the caller.
TQOR_UserAdds &TQOR_Section::AddTemporaryPilot(std::unique_ptr<TQOR_UserAdds> copy)
{
    m_temporaryPilots.push_back(std::move(copy));
    return *m_temporaryPilots.back();
}

void TQOR_Section::FreeTemporaryPilots()
{
    // The list is emptied before the copies go, so that it never points at
    // a freed one; the registrations it lists are not read here.
    m_finalClassification->Clear();
    m_temporaryPilots.clear();
}

// Gives each training group the heat count of the rule's scheme. With no rule or no scheme the
// groups keep the count they have.
void TQOR_Section::CreateTrainingHeats() const
{
    const TQOR_T_Scheme *scheme = m_rule ? m_rule->GetTrainingScheme() : nullptr;
    if (!scheme)
        return;
    for (int i = 0; i < m_trainingManager->GetGroupCount(); ++i)
        m_trainingManager->GetGroup(i)->SetTrainingHeatCount(static_cast<int>(scheme->GetHeatCount()));
}

void TQOR_Section::CreateQualyHeats() const
{
    const TQOR_H_Scheme *scheme = m_rule ? m_rule->GetQualifyingScheme() : nullptr;
    if (!scheme || !RunsRaceType(TGroupType::gtQualy))
        return;
    for (int i = 0; i < m_qualyManager->GetGroupCount(); ++i)
        m_qualyManager->GetGroup(i)->SetQualyHeatCount(static_cast<int>(scheme->GetHeatCount()));
}

// Finals have no common count to hand out here; each group is worked out on its own by
// CreateFinalHeatsOfGroup().
void TQOR_Section::CreateFinalHeats() const
{
    if (!RunsRaceType(TGroupType::gtFinal))
        return;
    for (int i = 0; i < m_finalManager->GetGroupCount(); ++i)
        CreateFinalHeatsOfGroup(*m_finalManager->GetGroup(i));
}

// A qualified registration without a final group may still carry a position from a group it was in
// before; 0 takes that away.
void TQOR_Section::ResetUngroupedFinalPositions() const
{
    for (int i = 0; i < m_qualyClassification->Count(); ++i) {
        TQOR_UserAdds *registration = m_qualyClassification->GetItem(i);
        if (!m_finalManager->ContainsParticipant(registration))
            registration->SetGroupPosition(0, TGroupType::gtFinal);
    }
}

// Counts people, not group places: with four participants in training, three of them also in
// qualifying, and a fifth only in a parent's group, the result is 5. The section's own practice
// groups do not count. The parent check goes through IsParticipantInGroups(), which also looks at
// the parent's parent.
int TQOR_Section::CountGroupedParticipants() const
{
    const TQOR_Section *parent = m_sectionData->GetParentId() != 0 ? FindRaceParent() : nullptr;
    int count = 0;
    for (int i = 0; i < m_participants->GetCount(); ++i) {
        const TQOR_UserAdds *registration = m_participants->GetParticipant(i);
        if (m_trainingManager->ContainsParticipant(registration) || m_qualyManager->ContainsParticipant(registration)
            || m_finalManager->ContainsParticipant(registration)
            || (parent && IsParticipantInGroups(registration, parent)))
            ++count;
    }
    return count;
}

// Pilot number 0 means not numbered. An empty section answers false, so true also tells the caller
// that there is somebody to race.
bool TQOR_Section::AllPilotNumbersSet() const
{
    if (m_participants->GetCount() == 0)
        return false;
    for (int i = 0; i < m_participants->GetCount(); ++i) {
        if (m_participants->GetParticipant(i)->GetPilotNr() == 0)
            return false;
    }
    return true;
}

// Numbers follow the order of the participant list and overwrite earlier ones: three participants
// get 1, 2 and 3. Counting from i + 1 keeps 0 free as the mark for no number.
void TQOR_Section::NumberParticipants() const
{
    for (int i = 0; i < m_participants->GetCount(); ++i) {
        TQOR_UserAdds *registration = m_participants->GetParticipant(i);
        registration->SetPilotNr(static_cast<uint32_t>(i + 1));
        registration->Update();
    }
}

void TQOR_Section::ClearParticipantNumbers() const
{
    for (int i = 0; i < m_participants->GetCount(); ++i) {
        TQOR_UserAdds *registration = m_participants->GetParticipant(i);
        registration->SetPilotNr(0);
        registration->Update();
    }
}
