#pragma once
// Sections (car classes): one row of table `sections` each, the master
// data's list of them, and what a section is within one event (one row of
// table `section_data` in the event database: sort position, track, parent
// section, registration limit, entry fees) with the event's list of those.
//
// While an event is loaded a section is also the root of what the race
// engine keeps for it: it creates, owns and wires its participant manager,
// online manager, the group managers of practice, training and qualifying,
// its final manager (model/SectionManagers.h), its participant lists, its
// record list and its section data. Reset drops all of that for the next
// event.
//
// Linked sections: the section data's `auxiliary` says what kind of section
// it is, with `parent_id` the section it is derived from (SectionKind).
//
// Texts: system messages titled "Race Manager" for a missing organiser
// (GUI text 11023) or track (11022) while loading the event data, and
// titled "EventManager" for a rule configuration that cannot be raced
// (texts 21034 to 21042). The English texts stand in while no language is
// installed.
//
// Main thread only. Database errors reach the caller unless said otherwise.

#include "database/BaseObject.h"
#include "model/CommonTypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ITextSource;
class TCore_Parameter;
class TQOR_P_SchemeList;
class TQOR_FrequencyHistoryList;
class TQOR_RankingList;
class TQOR_RecordList;
class TQOR_Group;
class TQOR_F_Scheme;
class TQOR_PhaseScheme;
class TQOR_Rule;
class TQOR_RuleList;
class TQOR_SectionList;
class TQOR_Track;
class TQOR_UserAdds;
class TQOR_UserAddsList;
class TRace_FinalManager;
class TRace_GroupManager;
class TRace_OnlineManager;
class TRace_ParticipantManager;
class TRace_PhaseManager;

// Values of section_data.auxiliary.
namespace SectionKind {
constexpr int16_t kOrdinary = 0;
// The Top and the Plus section derived from the parent.
constexpr int16_t kTop = 1;
constexpr int16_t kPlus = 2;
// Linked sections whose qualifying and finals follow the parent's rule.
constexpr int16_t kLinked3 = 3;
constexpr int16_t kLinked4 = 4;
} // namespace SectionKind

// Values of sections.flag.
namespace SectionFlag {
constexpr uint32_t kNone = 0;
// The section the online race creates for itself.
constexpr uint32_t kOnline = 1;
} // namespace SectionFlag

// A section within one event. Stores no audit lines.
class TQOR_SectionData : public TBaseObject {
public:
    explicit TQOR_SectionData(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    // Every column 0 or false, no current track.
    void Clear() override;
    void Reset() override { Clear(); }
    // Deletes the row and forgets its key.
    bool Delete() override;

    // Reads the row of the event and section when there is one; otherwise
    // the values stay. True when either key is 0 (nothing read) and when
    // the look-up ran; false when the database failed.
    bool LoadByEventAndSection(uint32_t eventKey, uint32_t sectionKey);
    // The current track := track_id, unless that is 0.
    void UpdateCurrentTrack();
    uint32_t GetCurrentTrack() const { return m_currentTrack; }

    // The registration limit; "-" for none (0).
    QString GetMaxRegistrationsText() const;
    // "<fee> <currency>", "-" for no fee; with fees by age group
    // "J: <junior> <c> / Y: <youth> <c> / S: <senior> <c> / <fee> <c>",
    // zeros included.
    QString GetEntryFeeText(const QString &currency) const;
    // Whether the section is linked to a parent as that kind.
    bool IsAuxiliaryKind(int16_t kind) const { return m_parentId != 0 && m_auxiliary == kind; }

    uint32_t GetSortIndex() const { return m_sortIndex; }
    void SetSortIndex(uint32_t index) { m_sortIndex = index; }
    uint32_t GetEventId() const { return m_eventId; }
    void SetEventId(uint32_t key) { m_eventId = key; }
    uint32_t GetSectionId() const { return m_sectionId; }
    void SetSectionId(uint32_t key) { m_sectionId = key; }
    uint32_t GetTrackId() const { return m_trackId; }
    void SetTrackId(uint32_t key) { m_trackId = key; }
    uint32_t GetParentId() const { return m_parentId; }
    void SetParentId(uint32_t key) { m_parentId = key; }
    int16_t GetAuxiliary() const { return m_auxiliary; }
    void SetAuxiliary(int16_t kind) { m_auxiliary = kind; }
    uint16_t GetMaxRegistrations() const { return m_maxRegistrations; }
    void SetMaxRegistrations(uint16_t count) { m_maxRegistrations = count; }
    uint16_t GetEntryFee() const { return m_entryFee; }
    void SetEntryFee(uint16_t fee) { m_entryFee = fee; }
    bool GetAgeGroupEntryFee() const { return m_ageGroupEntryFee; }
    void SetAgeGroupEntryFee(bool byAgeGroup) { m_ageGroupEntryFee = byAgeGroup; }
    uint16_t GetYouthEntryFee() const { return m_youthEntryFee; }
    void SetYouthEntryFee(uint16_t fee) { m_youthEntryFee = fee; }
    uint16_t GetJuniorEntryFee() const { return m_juniorEntryFee; }
    void SetJuniorEntryFee(uint16_t fee) { m_juniorEntryFee = fee; }
    uint16_t GetSeniorEntryFee() const { return m_seniorEntryFee; }
    void SetSeniorEntryFee(uint16_t fee) { m_seniorEntryFee = fee; }

private:
    uint32_t m_sortIndex{};
    uint32_t m_eventId{};
    uint32_t m_sectionId{};
    uint32_t m_trackId{};
    uint32_t m_parentId{};
    int16_t m_auxiliary{};
    uint16_t m_maxRegistrations{};
    uint16_t m_entryFee{};
    bool m_ageGroupEntryFee{};
    uint16_t m_youthEntryFee{};
    uint16_t m_juniorEntryFee{};
    uint16_t m_seniorEntryFee{};

    // Not stored.
    uint32_t m_currentTrack{};
};

// The section data of one event in sort order; owns them.
class TQOR_SectionDataList : public TBaseListOf<TQOR_SectionData> {
public:
    using TBaseListOf::TBaseListOf;

    // Frees what the list holds, then reads the section data of the event
    // (every event for key 0) by sort index. A row that cannot be read is
    // left out and written to the message log; it never appears half
    // filled. Other database errors reach the caller.
    void LoadByEvent(uint32_t eventKey);
};

class TQOR_Section : public TBaseObject {
public:
    explicit TQOR_Section(TNexus_ServerEngine &engine);
    // The placeholder copies of the final classification are freed first.
    ~TQOR_Section() override;

    static const TColumnMap &Columns();

    // The base's Clear; name and code empty, every flag false, no voice,
    // rule or track key, kind, scale and flag 0, voice profiles 1, ages 14,
    // 18 and 40, race type all; the managers wired to the participant
    // lists and to each other.
    void Clear() override;
    // Drops what the race engine built for the last event: the participant
    // lists, the participants, the groups of every phase and the finals
    // (stored groups stay), and the section data.
    void Reset() override;
    // The new key also goes to the final manager.
    uint32_t Insert() override;

    // ---- Binding ----
    // The rule (owned by the master data; none unbinds). A rule also sets
    // rule_id and goes to the managers and the record list.
    void SetRule(TQOR_Rule *rule);
    TQOR_Rule *GetRule() const { return m_rule; }
    // The track (owned by the master data). A track also sets the track key
    // and the section data's track_id and goes to the record list and the
    // managers.
    void SetTrack(TQOR_Track *track);
    TQOR_Track *GetTrack() const { return m_track; }
    // The name of the section's track; empty without one.
    QString GetTrackName() const;
    uint32_t GetTrackKey() const { return m_trackKey; }
    // The section data take the event and the section's key, the record
    // list both keys.
    void SetEvent(uint32_t eventKey);
    // Reads the section's data in the event, then binds the track the data
    // name at the organiser of the race engine's current event and loads its
    // records. A missing organiser or track is posted as an error and binds
    // nothing.
    void LoadEventData(uint32_t eventKey, uint32_t sectionKey);
    // Takes over an imported section: sync_key, virtual and the licence,
    // transponder, birthday and EFRA flags always; the rule when it has
    // one. Unless flagsOnly, name and code when not empty, ages, kind,
    // scale, voice and voice profiles when not 0.
    void MergeFrom(const TQOR_Section &other, bool flagsOnly);

    // ---- Race types and groups ----
    // Makes the race type the current one. Practice, training, qualifying:
    // that group manager's current group is forgotten and the manager
    // given; final: the final manager's likewise; other types give none.
    TRace_PhaseManager *SelectRaceType(TGroupType raceType);
    TGroupType GetCurrentRaceType() const { return m_raceType; }
    // The group manager of practice, training or qualifying; none otherwise.
    TRace_GroupManager *GetGroupManager(TGroupType raceType) const;
    TRace_FinalManager &GetFinalManager() const { return *m_finalManager; }
    TRace_OnlineManager &GetOnlineManager() const { return *m_onlineManager; }
    TRace_ParticipantManager &GetParticipantManager() const { return *m_participants; }
    // The current group of the current race type: the free-race group
    // (online), the group manager's (practice to qualifying), the final
    // manager's (final); none otherwise.
    TQOR_Group *GetCurrentGroup() const;
    // Whether the phase of the race type (practice to final) has a group.
    bool HasGroups(TGroupType raceType) const;
    // Whether the registration itself is among the participants of the race
    // type: for training, qualifying and finals the classification list
    // that seeds it (practice, training, qualifying classification); false
    // for the other race types.
    bool IsParticipantOfRaceType(const TQOR_UserAdds *registration, TGroupType raceType) const;

    // The section's position within the event (section data); setting it
    // stores the section data when it has a key.
    uint32_t GetSortIndex() const;
    void SetSortIndex(uint32_t index);

    // The classification lists, one per phase, filled by the race engine's
    // classification tables in rank order. Each seeds the next phase: the
    // practice classification is the training groups' ranking list, the
    // training classification the qualifying groups', the qualifying
    // classification the final manager's qualified list.
    // The lists only point at registrations: the persons of the master data
    // own them and must outlive the section. The final classification may
    // also hold placeholder copies for the seats of finals not yet run;
    // those belong to the section (AddTemporaryPilot) until
    // FreeTemporaryPilots.
    TQOR_UserAddsList &PracticeClassification() const { return *m_practiceClassification; }
    TQOR_UserAddsList &TrainingClassification() const { return *m_trainingClassification; }
    TQOR_UserAddsList &QualyClassification() const { return *m_qualyClassification; }
    TQOR_UserAddsList &FinalClassification() const { return *m_finalClassification; }
    // The classification list of the phase (practice to final); none for
    // the other race types.
    TQOR_UserAddsList *Classification(TGroupType phase) const;
    // Takes a placeholder copy into the section's keeping and returns it;
    // the caller lists it in the final classification.
    TQOR_UserAdds &AddTemporaryPilot(std::unique_ptr<TQOR_UserAdds> copy);
    // Empties the final classification and frees the section's placeholder
    // copies. The registrations it listed are not touched: they may be
    // freed already when the master data go.
    void FreeTemporaryPilots();

    TQOR_RecordList &GetRecordList() const { return *m_records; }
    // The race-day points ranking of the section.
    TQOR_RankingList &GetRankingList() const { return *m_rankings; }
    // The frequency changes of the section's drivers in the event, loaded
    // with the event data once the track is bound.
    TQOR_FrequencyHistoryList &GetFrequencyHistory() const { return *m_frequencyHistory; }
    TQOR_SectionData &GetSectionData() const { return *m_sectionData; }

    // ---- Heats ----
    // The registration gets the practice, training or qualifying heats of
    // the scheme.
    void EnsurePracticeHeats(TQOR_UserAdds &registration) const;
    void EnsureTrainingHeats(TQOR_UserAdds &registration) const;
    void EnsureQualyHeats(TQOR_UserAdds &registration) const;
    // Every training (qualifying) group gets the scheme's heats; qualifying
    // only when the section runs it.
    void CreateTrainingHeats() const;
    void CreateQualyHeats() const;
    // Every final group gets its final heats, when the section runs finals.
    void CreateFinalHeats() const;
    // The final group gets its heats (and a warm-up heat) by the final
    // scheme; nothing when the scheme runs no finals.
    void CreateFinalHeatsOfGroup(TQOR_Group &group) const;
    // The registration gets the final group's heats likewise.
    void CreateFinalHeatsForPilot(const TQOR_Group &group, TQOR_UserAdds &registration) const;
    // Final position 0 for every entry of the final list in no final group.
    void ResetUngroupedFinalPositions() const;
    // The participants in a training, qualifying or final group of the
    // section, or (for a linked section) in a group of its parent.
    int CountGroupedParticipants() const;
    // At least one participant, and every participant has a pilot number.
    bool AllPilotNumbersSet() const;
    // Pilot numbers 1, 2, 3 ... in the participant order, each registration
    // stored.
    void NumberParticipants() const;
    // Pilot number 0 for every participant, each stored.
    void ClearParticipantNumbers() const;
    // Whether the first lap is left out for the race type (practice to
    // final): group start in the race type's scheme and the track scheme's
    // first-lap switch for it set.
    bool SkipsFirstLap(TGroupType raceType) const;
    // Whether the section runs qualifying (gtQualy) or finals (gtFinal)
    // itself; true for any other race type.
    bool RunsRaceType(TGroupType raceType) const;
    // Whether the rule can be raced: a rule, and training, qualifying,
    // final and championship schemes filled in consistently (the points
    // schemes named must be in pointsSchemes). With report, every check
    // that fails posts its message.
    bool ValidateRuleConfiguration(const TQOR_P_SchemeList &pointsSchemes, bool report) const;

    // ---- Texts and look-ups ----
    // True for an empty filter, else when the upper-cased filter occurs in
    // the upper-cased name, code or rule name.
    bool MatchesFilter(const QString &filter) const;
    // The name by [Display] Section (1 name, 2 code, 3 name and code, 4 code
    // and name, the code between CodePrefix and CodeSuffix); a Top or Plus
    // section shows its parent's with "Top" or "Plus". "< ! >" for another
    // mode and for a Top or Plus section whose parent the race engine does
    // not hold.
    QString GetDisplayName(uint8_t mode, const QString &codePrefix, const QString &codeSuffix) const;
    QString GetDisplayName(const TCore_Parameter &settings) const;
    // The rule's kind in the language; "< ! >" without rule.
    QString GetRuleKindText(const ITextSource &texts) const;
    // The section code shown for a pilot: "0", "P" or "0+P" under an
    // open/promo rule (the section's or its parent's), else the code of the
    // pilot's section; "-" when none applies.
    QString GetPilotSectionCode(const TQOR_UserAdds &registration) const;
    // The registrations stored for the section; 99999 when the count gives
    // no row.
    uint32_t CountRegistrations() const;

    // ---- Stored fields ----
    const QString &GetName() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }
    const QString &GetCode() const { return m_code; }
    void SetCode(const QString &code) { m_code = code; }
    uint16_t GetScale() const { return m_scale; }
    void SetScale(uint16_t scale) { m_scale = scale; }
    uint16_t GetType() const { return m_type; }
    void SetType(uint16_t type) { m_type = type; }
    uint16_t GetJuniorAge() const { return m_juniorAge; }
    void SetJuniorAge(uint16_t age) { m_juniorAge = age; }
    uint16_t GetYouthAge() const { return m_youthAge; }
    void SetYouthAge(uint16_t age) { m_youthAge = age; }
    uint16_t GetSeniorAge() const { return m_seniorAge; }
    void SetSeniorAge(uint16_t age) { m_seniorAge = age; }
    uint32_t GetVoiceKey() const { return m_voiceKey; }
    void SetVoiceKey(uint32_t key) { m_voiceKey = key; }
    bool GetIsEFRASection() const { return m_isEfra; }
    void SetIsEFRASection(bool efra) { m_isEfra = efra; }
    bool GetLicRequired() const { return m_licRequired; }
    void SetLicRequired(bool required) { m_licRequired = required; }
    bool GetZovovLicRequired() const { return m_zovovLicRequired; }
    void SetZovovLicRequired(bool required) { m_zovovLicRequired = required; }
    bool GetZovovTxRequired() const { return m_zovovTxRequired; }
    void SetZovovTxRequired(bool required) { m_zovovTxRequired = required; }
    bool GetZovovBdRequired() const { return m_zovovBdRequired; }
    void SetZovovBdRequired(bool required) { m_zovovBdRequired = required; }
    uint32_t GetRuleId() const { return m_ruleId; }
    void SetRuleId(uint32_t key) { m_ruleId = key; }
    // Voice profile of the race type (practice to final); 0 for others.
    uint32_t GetVoiceProfile(TGroupType raceType) const;
    void SetVoiceProfile(TGroupType raceType, uint32_t profile);
    uint32_t GetFlag() const { return m_flag; }
    void SetFlag(uint32_t flag) { m_flag = flag; }
    bool GetVirtual() const { return m_virtual; }
    void SetVirtual(bool isVirtual) { m_virtual = isVirtual; }

    // The master-data list the section is in (set when added to one); the
    // parent of a linked section is looked up there by RunsRaceType.
    const TQOR_SectionList *GetList() const { return m_list; }
    void SetList(const TQOR_SectionList *list) { m_list = list; }

protected:
    // "Inserted Section \"<name>\" [Key: <key>]", likewise Updated and
    // Deleted.
    QString AuditText(TRowOperation operation) const override;

private:
    // The section's parent as the race engine holds it; none without one.
    TQOR_Section *FindRaceParent() const;
    // The member of the voice profile of the race type; none for others.
    static uint32_t TQOR_Section::*VoiceProfileMember(TGroupType raceType);

    uint32_t m_storedSortIndex = 10; // written as 10, never read
    QString m_name;
    QString m_code;
    uint16_t m_scale{};
    uint16_t m_type{};
    uint16_t m_juniorAge{};
    uint16_t m_youthAge{};
    uint16_t m_seniorAge{};
    uint32_t m_voiceKey{};
    bool m_isEfra{};
    bool m_licRequired{};
    bool m_zovovLicRequired{};
    bool m_zovovTxRequired{};
    bool m_zovovBdRequired{};
    uint32_t m_ruleId{};
    uint32_t m_voiceProfileP{};
    uint32_t m_voiceProfileT{};
    uint32_t m_voiceProfileQ{};
    uint32_t m_voiceProfileF{};
    uint32_t m_flag{};
    bool m_virtual{};

    // Not stored.
    uint32_t m_trackKey{};
    TQOR_Rule *m_rule = nullptr;
    TQOR_Track *m_track = nullptr;
    const TQOR_SectionList *m_list = nullptr;
    std::unique_ptr<TQOR_UserAddsList> m_practiceClassification;
    std::unique_ptr<TQOR_UserAddsList> m_trainingClassification;
    std::unique_ptr<TQOR_UserAddsList> m_qualyClassification;
    std::unique_ptr<TQOR_UserAddsList> m_finalClassification;
    // The placeholder copies listed in the final classification.
    std::vector<std::unique_ptr<TQOR_UserAdds>> m_temporaryPilots;
    std::unique_ptr<TQOR_RankingList> m_rankings;
    std::unique_ptr<TQOR_RecordList> m_records;
    std::unique_ptr<TQOR_SectionData> m_sectionData;
    std::unique_ptr<TRace_ParticipantManager> m_participants;
    std::unique_ptr<TRace_OnlineManager> m_onlineManager;
    std::unique_ptr<TRace_GroupManager> m_practiceManager;
    std::unique_ptr<TRace_GroupManager> m_trainingManager;
    std::unique_ptr<TRace_GroupManager> m_qualyManager;
    std::unique_ptr<TRace_FinalManager> m_finalManager;
    std::unique_ptr<TQOR_FrequencyHistoryList> m_frequencyHistory;
    TGroupType m_raceType = TGroupType::gtAll;
};

// The scheme of practice, training or qualifying (TQOR_Rule::GetPhaseScheme)
// and the final scheme of the section's rule; none without a section, a rule
// or that scheme.
TQOR_PhaseScheme *PhaseSchemeOf(const TQOR_Section *section, TGroupType raceType);
TQOR_F_Scheme *FinalSchemeOf(const TQOR_Section *section);

// The sections of the master data, by sort index and name; owns them.
class TQOR_SectionList : public TBaseListOf<TQOR_Section> {
public:
    using TBaseListOf::TBaseListOf;

    // Passes of neighbour swaps: by the section data's sort index, equal
    // indexes by name, letter case ignored; equal ones keep their order.
    void Sort() override;

    // Appends every section that is not virtual, each bound to its rule in
    // the rules (none when absent), then sorts.
    void LoadAll(const TQOR_RuleList &rules);
    // Appends the section, which the list owns from now on; sorts when
    // asked.
    TQOR_Section *Add(std::unique_ptr<TQOR_Section> section, bool resort = false);

    // lic_required of the section with the key; false when there is none.
    bool IsLicenceRequired(uint32_t key) const;
    // The first section whose code equals the text, both without blanks at
    // the ends and letter case ignored.
    TQOR_Section *FindByCode(const QString &code) const;
    TQOR_Section *FindSameCode(const TQOR_Section &section) const { return FindByCode(section.GetCode()); }
    // Whether a section with another key has the code (compared as above).
    bool CodeExists(uint32_t key, const QString &code) const;
    bool CodeInUse(const QString &code) const { return CodeExists(0, code); }
    // The first section with the flag; without one, a new section "Online"
    // (name and code) with the flag is stored and added.
    TQOR_Section *GetOnlineSection(uint32_t flag);
};
