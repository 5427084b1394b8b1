#pragma once
// A person's registration in one section (car class): one row of table
// `user_adds`, "Pilot" in the audit texts. It carries what belongs to the
// person in that section (pilot number, mechanic, team, licence fields,
// radio frequencies, transponders with their car numbers, car data, skills)
// and, while an event is loaded, the race state the race engine hangs on it:
// its positions in its groups, the keys of its pilot rows, the transponder
// it drives with now, its track and the combination with the person's other
// registrations.
//
// Transponder numbers are kept without blanks at both ends, and "0" stands
// for no transponder: it is kept, written and read as an empty text.
//
// A reduced copy (made by the sections for their participant lists) is a
// registration without heat lists; the flag is given at construction.
//
// Main thread only.

#include "database/BaseObject.h"
#include "model/CommonTypes.h"
#include "model/FrequencyFormat.h"
#include "model/Heat.h"
#include "model/Picture.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class ITextSource;
class TQOR_Club;
class TQOR_FinalHeatList;
class TQOR_Heat;
class TQOR_HeatList;
class TQOR_LiveResult;
class TQOR_Participant;
class TQOR_ReportData;
class TQOR_Track;
class TQOR_User;

// Which frequency slot is in use: 1 to 4 one of the four frequencies, 5 none
// (the spectrum frequency).
namespace ActiveFrequency {
constexpr uint8_t kNone = 5;
} // namespace ActiveFrequency

// Transponder slots as GetTransponderText counts them: 0 to 3 the four
// transponders, 4 the temporary one.
namespace TransponderSlot {
constexpr int kTemporary = 4;
} // namespace TransponderSlot

// Report data as GetReportData counts them: 0 to 3 the figures of practice,
// training, qualifying and the finals.
namespace ReportDataSlot {
constexpr int kFinal = 3;
} // namespace ReportDataSlot

// The final level and letter the pilot rows of the race types other than
// the final are kept under.
namespace NonFinalPilotRow {
constexpr uint32_t kLevel = 0;
constexpr uint8_t kLetter = static_cast<uint8_t>(TFinalChar::fcNone);
} // namespace NonFinalPilotRow

class TQOR_UserAdds : public TBaseObject, public TPictureOwner<TQOR_UserAdds> {
public:
    // A full registration; with reducedCopy a copy without heat lists.
    explicit TQOR_UserAdds(TNexus_ServerEngine &engine, bool reducedCopy = false);
    // A racing registration first hands the result of the heat the running
    // group drives now over (see HandRunningResultsOver).
    ~TQOR_UserAdds() override;

    static const TColumnMap &Columns();

    // Every stored field to its default (active_frequency 5, skill 200,
    // everything else 0, false or empty) and the race state emptied: no
    // current heat, person, club or track, positions 0, no pilot-row keys,
    // not racing, no current transponder, combination key 0 with the
    // combination flag set. The heats and the participation record stay:
    // the registration owns them, and dropping them here would leave them
    // to no one (see Reset and SetParticipant).
    void Clear() override;
    // Drops the race state only: no current heat, not in use, not racing,
    // positions 0, no pilot-row keys, the race engine's values cleared, and
    // every heat freed with its result.
    void Reset() override;

    bool IsReducedCopy() const { return m_reducedCopy; }

    // ---- Stored fields ----
    uint32_t GetUserId() const { return m_userId; }
    void SetUserId(uint32_t key) { m_userId = key; }
    uint32_t GetMechId() const { return m_mechId; }
    void SetMechId(uint32_t key) { m_mechId = key; }
    uint32_t GetTeamId() const { return m_teamId; }
    void SetTeamId(uint32_t key) { m_teamId = key; }
    uint32_t GetSectionId() const { return m_sectionId; }
    void SetSectionId(uint32_t key) { m_sectionId = key; }
    // The registration's own licence fields (which of these or the
    // person's count depends on the licence mode).
    bool GetIsLicenced() const { return m_isLicenced; }
    void SetIsLicenced(bool licenced) { m_isLicenced = licenced; }
    const QString &GetLicCode() const { return m_licCode; }
    void SetLicCode(const QString &text) { m_licCode = text; }
    const QString &GetLicAddOn() const { return m_licAddOn; }
    void SetLicAddOn(const QString &text) { m_licAddOn = text; }
    const QString &GetLicCountryCode() const { return m_licCountryCode; }
    void SetLicCountryCode(const QString &text) { m_licCountryCode = text; }
    const QString &GetLicLicenser() const { return m_licLicenser; }
    void SetLicLicenser(const QString &text) { m_licLicenser = text; }
    uint32_t GetPilotNr() const { return m_pilotNr; }
    void SetPilotNr(uint32_t number) { m_pilotNr = number; }

    // Frequency 1 to 4 in kHz; 0 for none and for any other slot.
    uint32_t GetFrequency(int slot) const;
    // Sets frequency 1 to 4; any other slot changes nothing.
    void SetFrequency(int slot, uint32_t value);
    bool GetSynthesizer() const { return m_synthesizer; }
    void SetSynthesizer(bool synthesizer) { m_synthesizer = synthesizer; }
    uint8_t GetActiveFrequency() const { return m_activeFrequency; }
    void SetActiveFrequency(uint8_t slot) { m_activeFrequency = slot; }
    uint8_t GetOnlineFrequency() const { return m_onlineFrequency; }
    void SetOnlineFrequency(uint8_t slot) { m_onlineFrequency = slot; }

    // The transponder numbers: without blanks at both ends, "0" as empty.
    QString GetTransponder1() const { return CleanTransponder(m_transponder1); }
    QString GetTransponder2() const { return CleanTransponder(m_transponder2); }
    QString GetTransponder3() const { return CleanTransponder(m_transponder3); }
    QString GetTransponder4() const { return CleanTransponder(m_transponder4); }
    QString GetTempTransponder() const { return CleanTransponder(m_tempTransponder); }
    void SetTransponder1(const QString &number) { m_transponder1 = CleanTransponder(number); }
    void SetTransponder2(const QString &number) { m_transponder2 = CleanTransponder(number); }
    void SetTransponder3(const QString &number) { m_transponder3 = CleanTransponder(number); }
    void SetTransponder4(const QString &number) { m_transponder4 = CleanTransponder(number); }
    void SetTempTransponder(const QString &number) { m_tempTransponder = CleanTransponder(number); }
    // The car number sent with transponder 1 to 4; 0 for any other slot.
    uint16_t GetCarId(int slot) const;
    // Sets the car number of transponder 1 to 4; any other slot changes
    // nothing.
    void SetCarId(int slot, uint16_t carNumber);
    uint16_t GetTempCarId() const { return m_tempCarId; }
    void SetTempCarId(uint16_t carNumber) { m_tempCarId = carNumber; }
    uint8_t GetOnlineTransponder() const { return m_onlineTransponder; }
    void SetOnlineTransponder(uint8_t slot) { m_onlineTransponder = slot; }

    // The car's data. The engine text is GetCarEngine: GetEngine is the
    // database engine of every entity.
    const QString &GetModel() const { return m_model; }
    void SetModel(const QString &text) { m_model = text; }
    const QString &GetCarEngine() const { return m_engine; }
    void SetCarEngine(const QString &text) { m_engine = text; }
    const QString &GetBody() const { return m_body; }
    void SetBody(const QString &text) { m_body = text; }
    const QString &GetTyres() const { return m_tyres; }
    void SetTyres(const QString &text) { m_tyres = text; }
    const QString &GetRadio() const { return m_radio; }
    void SetRadio(const QString &text) { m_radio = text; }
    const QString &GetBattery() const { return m_battery; }
    void SetBattery(const QString &text) { m_battery = text; }
    const QString &GetAddon() const { return m_addon; }
    void SetAddon(const QString &text) { m_addon = text; }
    const QString &GetSponsor() const { return m_sponsor; }
    void SetSponsor(const QString &text) { m_sponsor = text; }

    // 0 none, 1 junior, 2 youth, 3 senior.
    uint8_t GetAgeGroup() const { return m_ageGroup; }
    void SetAgeGroup(uint8_t group) { m_ageGroup = group; }
    // 0 none, 1 to 6 for A to F.
    uint8_t GetLevel() const { return m_level; }
    void SetLevel(uint8_t level) { m_level = level; }
    const QString &GetPersonalGoal1() const { return m_personalGoal1; }
    void SetPersonalGoal1(const QString &text) { m_personalGoal1 = text; }
    const QString &GetPersonalGoal2() const { return m_personalGoal2; }
    void SetPersonalGoal2(const QString &text) { m_personalGoal2 = text; }
    uint32_t GetSkill() const { return m_skill; }
    void SetSkill(uint32_t skill) { m_skill = skill; }
    uint32_t GetSkill1() const { return m_skill1; }
    void SetSkill1(uint32_t skill) { m_skill1 = skill; }
    uint32_t GetSkill2() const { return m_skill2; }
    void SetSkill2(uint32_t skill) { m_skill2 = skill; }
    // The pilot has been at the registration office.
    bool GetRegistered() const { return m_registered; }
    void SetRegistered(bool registered) { m_registered = registered; }
    bool GetOpenComplain() const { return m_openComplain; }
    void SetOpenComplain(bool open) { m_openComplain = open; }
    const QString &GetComment() const { return m_comment; }
    void SetComment(const QString &text) { m_comment = text; }

    // ---- Import ----
    // Import-only texts (never stored): "-" clears the stored value in the
    // merge; for the flags an empty text leaves the stored flag alone.
    QString MechImportText;
    QString TeamImportText;
    QString IsLicencedImportText;
    QString PilotNrImportText;
    std::array<QString, 4> FrequencyImportTexts;
    QString SynthesizerImportText;
    QString SkillImportText;
    QString RegisteredImportText;
    QString OpenComplainImportText;
    // Takes from an imported copy of the registration what the merge rules
    // let it take; with takeSyncKey also its sync_key (and its section when
    // it names one), else sync_key 0. True when a value changed; the caller
    // then stores the registration.
    bool MergeFrom(const TQOR_UserAdds &imported, bool takeSyncKey);

    // True for an empty filter, else when the filter occurs in the
    // upper-cased last or first name of the registration's person (never
    // without a person).
    bool MatchesFilter(const QString &filter) const;

    // ---- Licence ----
    // The licence values that count by the race configuration's licence
    // mode: 1 the person's, 2 the registration's, 3 the registration's when
    // its section requires a licence and else the person's. False or empty
    // for any other mode, a section not found or a value of a person the
    // registration does not have.
    bool IsLicenced() const;
    QString GetLicenceCode() const;
    QString GetLicenceAddOn() const;
    QString GetLicenceCountryCode() const;
    QString GetLicenser() const;

    // The age group's text: junior, youth or senior; empty for none.
    QString GetAgeGroupText(const ITextSource &texts) const;

    // The owning person and the person's club; none until bound.
    TQOR_User *GetUser() const { return m_user; }
    void SetUser(TQOR_User *user) { m_user = user; }
    TQOR_Club *GetClub() const { return m_club; }
    void SetClub(TQOR_Club *club) { m_club = club; }

    // ---- Frequencies ----
    // The value of frequency 1 to 4 for active_frequency 1 to 4; else 0.
    uint32_t GetActiveFrequencyKey() const;
    // The active frequency as text: its five-digit form (FrequencyValueToText)
    // with " (S)" behind for a synthesizer set, shown by the display setting
    // installed now (PersonSettings().displayFrequency, [Display] Frequency)
    // with the channel of the master frequency of that text
    // (RaceServices().FindFrequencyByName of the text without the suffix;
    // channel 0 when none): 1 the text; 2 the text, two blanks and
    // "[Channel <n>]"; 3 "Channel <n>"; 4 "Channel <n>" for a channel, else
    // the text; any other setting as 1. Text 12450 of the language when no
    // frequency is active (5); empty for any other selector.
    QString GetFrequencyText(const ITextSource &texts) const;
    // The n-th (1 to 3) of the frequencies not active, in slot order, as
    // GetFrequencyText writes it; with no frequency active the frequencies
    // 1, 2, 3. Empty for an n outside 1 to 3 or an active selector outside
    // 1 to 5.
    QString GetAlternativeFrequencyText(int n, const ITextSource &texts) const;

    // ---- Transponders ----
    // The slot's number (0 to 3 the transponders, 4 the temporary one), "/"
    // and its car number; empty when the slot holds no number or there is
    // no such slot.
    QString GetTransponderText(int slot) const;
    // Whether the registration carries the number. With car number 0 any
    // of the five slots with that number counts; otherwise the first slot
    // (1, 2, 3, 4, temporary) with the number decides by its car number. An
    // empty number is no transponder and is never carried.
    bool HasTransponder(const QString &number, uint16_t carNumber) const;
    // Whether one of the five slots holds the number with that car number.
    bool CarriesWithCarNumber(const QString &number, uint16_t carNumber) const;
    // Whether the text occurs inside one of the five numbers; never for an
    // empty text.
    bool HasTransponderContaining(const QString &text) const;
    // Gives the pilot the transponder and stores the registration. A number
    // of the loaded event's club set (with club transponders off) becomes
    // the temporary transponder; any other becomes transponder 1, the others
    // moving down one slot with their car numbers and the fourth dropped. A
    // number the pilot has in a slot already only moves up to slot 1, so
    // that no transponder is dropped for it. False, with nothing changed,
    // for an empty number, and false with the slots as they were when the
    // registration could not be stored (a database error is passed on, the
    // slots likewise put back).
    bool AssignTransponder(const QString &number, uint16_t carNumber);
    // Empties the first slot (1, 2, 3, 4, temporary) that holds the number,
    // gives its car number and stores the registration. False, with nothing
    // changed, when no slot holds it (an empty number is held by none) or
    // the registration could not be stored.
    bool RemoveTransponder(const QString &number, uint16_t &carNumber);

    // The transponder the pilot drives with now, as the passings name it.
    const QString &GetCurrentTransponder() const { return m_currentTransponder; }
    // Takes the number as the current transponder; the current-transponder
    // flag is set while it is not empty.
    void SetCurrentTransponder(const QString &number);
    bool IsCurrentTransponderSet() const { return m_currentTransponderSet; }
    uint16_t GetCurrentCarNumber() const { return m_currentCarNumber; }
    void SetCurrentCarNumber(uint16_t carNumber) { m_currentCarNumber = carNumber; }
    // "<current transponder>/<current car number>".
    QString GetCurrentTransponderText() const;

    // ---- Race state ----
    // The heat the pilot drives now; none when not selected.
    TQOR_Heat *GetCurrentHeat() const { return m_currentHeat; }

    // The position in the group of the race type: practice, training,
    // final, and one position that online and qualifying share. The race
    // type counts without its highest bit; other race types read 0 and
    // write nothing.
    uint8_t GetGroupPosition(TGroupType raceType) const;
    uint8_t GetPosition(TGroupType raceType) const { return GetGroupPosition(raceType); }
    void SetGroupPosition(uint8_t position, TGroupType raceType);

    // The keys of the pilot's rows in table pilot, one per race type and,
    // for finals, per final level and letter. A key of 0 removes the entry.
    // Race types other than online, practice, training, qualifying and
    // final have no entry: setting changes nothing, getting gives 0.
    void SetPilotKey(uint32_t key, TGroupType raceType);
    void SetPilotKeyFor(uint32_t key, uint32_t finalLevel, TGroupType raceType, uint8_t letterIndex);
    void SetPilotKeyFull(uint32_t key, uint32_t finalLevel, TGroupType raceType, uint8_t letterIndex);
    uint32_t GetPilotKey(TGroupType raceType) const;
    uint32_t GetPilotKeyFor(uint32_t finalLevel, uint8_t letterIndex, TGroupType raceType) const;
    uint32_t GetPilotKeyFull(uint32_t finalLevel, uint8_t letterIndex, TGroupType raceType) const;
    // How many pilot-row keys the registration holds.
    int GetPilotKeyCount() const { return static_cast<int>(m_pilotKeys.size()); }

    // Set by the race engine while the pilot is placed in a running group.
    bool IsRacing() const { return m_racing; }
    void SetRacing(bool racing) { m_racing = racing; }

    // Values the race engine and the race dialogs keep on the registration
    // while they work with it: a group key, the mark of a pilot already
    // listed from a higher final, and the mark of a placeholder made for a
    // transponder that no registration carries.
    uint32_t GetScratchGroupKey() const { return m_scratchGroupKey; }
    void SetScratchGroupKey(uint32_t key) { m_scratchGroupKey = key; }
    bool GetListedAbove() const { return m_listedAbove; }
    void SetListedAbove(bool listed) { m_listedAbove = listed; }
    bool GetPlaceholder() const { return m_placeholder; }
    void SetPlaceholder(bool placeholder) { m_placeholder = placeholder; }

    // The track the pilot's heats run on; setting it gives it to the heat
    // lists, their heats and the heats' results too.
    TQOR_Track *GetTrack() const { return m_track; }
    void SetTrack(TQOR_Track *track);

    // ---- Participation record ----
    // Frees the record held, takes the new one (none allowed) and marks it
    // as attached to a registration; gives the record.
    TQOR_Participant *SetParticipant(std::unique_ptr<TQOR_Participant> participant);
    TQOR_Participant *GetParticipant() const { return m_participant.get(); }

    // ---- Report data ----
    // The four result figures the race engine fills; index 0 to 3, none
    // outside.
    static constexpr int kReportDataCount = 4;
    TQOR_ReportData *GetReportData(int index) const;

    // ---- Heats ----
    // The heats are driver heats: each with a live result and the
    // registration's track. A reduced copy has no heats: its look-ups give
    // none or 0 and the other operations change nothing.
    //
    // Practice, training and qualifying: add heats numbered count + 1 until
    // the list holds n.
    void EnsurePracticeHeats(int n);
    void EnsureTrainingHeats(int n);
    void EnsureQualyHeats(int n);
    int GetPracticeHeatCount() const;
    int GetTrainingHeatCount() const;
    int GetQualyHeatCount() const;
    // The heat at the index (from 0); none outside the list.
    TQOR_Heat *GetPracticeHeat(int index) const;
    TQOR_Heat *GetTrainingHeat(int index) const;
    TQOR_Heat *GetQualyHeat(int index) const;
    // The heat lists themselves; none for a reduced copy.
    TQOR_HeatList *GetPracticeHeats() const { return m_practiceHeats.get(); }
    TQOR_HeatList *GetTrainingHeats() const { return m_trainingHeats.get(); }
    TQOR_HeatList *GetQualyHeats() const { return m_qualyHeats.get(); }
    TQOR_FinalHeatList *GetFinalHeats() const { return m_finalHeats.get(); }
    TQOR_FinalHeatList *GetFinalRaceHeats() const { return m_finalRaceHeats.get(); }
    // The heat list of practice, training or qualifying; none for any other
    // race type and for a reduced copy.
    TQOR_HeatList *GetPhaseHeats(TGroupType phase) const;
    // The driver's heat order of practice, training or qualifying: the heats
    // of that heat list, in the order the classification tables last left
    // them (best first). It follows the heat list: once heats were added to
    // the list or freed, it starts again in the list's order. Empty for any
    // other race type and for a reduced copy.
    TQOR_HeatEntryList &GetHeatOrder(TGroupType phase);
    // Current heat := heat number `number` (from 1) of the list, or none
    // when the list holds fewer heats (or for 0).
    void SelectPracticeHeat(uint32_t number);
    void SelectTrainingHeat(uint32_t number);
    void SelectQualyHeat(uint32_t number);
    // At least one qualifying heat, the first selected.
    void PrepareQualyHeat();

    // Adds the heats of a final group: with warm-up a warm-up heat number 1,
    // then race heats 1 to count; every heat to the final heats, the race
    // heats also to the final race heats (which do not own them). Heats the
    // group already has stay as they are and are not added again.
    void CreateFinalHeats(uint32_t groupKey, int32_t finalLevel, bool withWarmUp, int count);
    // What the final heats and final race heats hold now: the heats
    // created after it are taken out again by TakeBackFinalHeats (a driver
    // placed into a final and taken back out).
    struct TFinalHeatsMark {
        std::vector<int> heats;
        std::vector<int> raceHeats;
    };
    TFinalHeatsMark MarkFinalHeats() const;
    // Frees the final heats created after the mark; a current heat among
    // them is current no more.
    void TakeBackFinalHeats(const TFinalHeatsMark &mark);
    // The group's heat at the index of its final heat list; none outside.
    TQOR_Heat *GetFinalHeat(uint32_t groupKey, int index) const;
    // The group's final heat of the number and kind (HeatKind); none.
    TQOR_Heat *GetFinalHeatByKind(uint32_t groupKey, uint32_t number, int kind) const;
    // Current heat := the group's final heat with the number and warm-up
    // flag of the given heat (none for no heat), or by number and kind.
    void SelectFinalHeat(uint32_t groupKey, const TQOR_Heat *heat);
    void SelectFinalHeatByKind(uint32_t groupKey, uint32_t number, int kind);
    void SetCurrentHeat(TQOR_Heat *heat) { m_currentHeat = heat; }

    // The current heat's live result; none without a current heat.
    TQOR_LiveResult *GetCurrentResult() const;
    // Gives the current heat the result (the heat owns it from now on);
    // false, the result freed, without a current heat.
    bool SetCurrentResult(std::unique_ptr<TQOR_LiveResult> result);

    // The registration's own heat that matches the heat the group of the
    // race type drives now (online counting as qualifying; finals by group,
    // number and warm-up flag); none when there is none.
    TQOR_Heat *FindHeatMatching(TGroupType groupRaceType, uint32_t groupKey, const TQOR_Heat &groupHeat) const;
    // The matching heat (see FindHeatMatching) stops owning its result and
    // hands it to the caller; none when there is no such heat or it does
    // not own its result.
    std::unique_ptr<TQOR_LiveResult> ReleaseHeatResult(TGroupType groupRaceType, uint32_t groupKey,
                                                       const TQOR_Heat &groupHeat);
    // While racing (never for a reduced copy): for every race type with a
    // running group, the heat matching that group's current heat hands its
    // result to the race engine (RaceServices().KeepRunningResult), which
    // keeps it for the running group.
    void HandRunningResultsOver();

    // Registrations of one person that are raced combined share the key.
    uint32_t GetCombinationKey() const { return m_combinationKey; }
    void SetCombinationKey(uint32_t key) { m_combinationKey = key; }
    bool GetCombinationFlag() const { return m_combinationFlag; }
    void SetCombinationFlag(bool flag) { m_combinationFlag = flag; }
    // Among the other registrations of the same person (another key) that
    // are in use and share the combination key: the first whose combination
    // flag is set, the first at all, whether one is of that section. None or
    // false for a reduced copy and for a registration without person.
    TQOR_UserAdds *FindCombinedRegistration() const;
    TQOR_UserAdds *FindCombinationPartner() const;
    bool HasCombinationInSection(uint32_t sectionKey) const;

protected:
    // "Inserted Pilot [Key: k] [User: \"<last> <first>\" / Key: u] [Section
    // Key: s]", without a person "... [User Key: u] ..."; likewise Updated
    // and Deleted.
    QString AuditText(TRowOperation operation) const override;

private:
    // The licence value of the person or the registration, as the licence
    // mode says; `none` when neither counts.
    template <class Value, class OfPerson>
    Value LicenceValue(OfPerson ofPerson, const Value &own) const;
    // The first other registration of the person, in use, with the same
    // combination key, for which `also` holds.
    TQOR_UserAdds *FindCombined(const std::function<bool(const TQOR_UserAdds &)> &also) const;
    // The five transponder slots in the order 1, 2, 3, 4, temporary: the
    // number and the car number of each.
    using TSlotMembers = std::pair<QString TQOR_UserAdds::*, uint16_t TQOR_UserAdds::*>;
    static const std::array<TSlotMembers, 5> &TransponderSlots();
    // The five transponder slots as they are, and put back.
    std::array<std::pair<QString, uint16_t>, 5> SlotValues() const;
    void RestoreSlotValues(const std::array<std::pair<QString, uint16_t>, 5> &values);
    // Stores the registration; when that fails (false or an error) the
    // slots are put back as they were before.
    bool StoreSlotsOrRestore(const std::array<std::pair<QString, uint16_t>, 5> &before);
    // The text without blanks at both ends; "0" gives an empty text.
    static QString CleanTransponder(const QString &number);
    static uint32_t TQOR_UserAdds::*FrequencyMember(int slot);
    static uint16_t TQOR_UserAdds::*CarIdMember(int slot);
    // The frequency text of slot 1 to 4 with the synthesizer suffix, shown
    // by the display setting (see GetFrequencyText).
    QString SlotFrequencyText(int slot, uint8_t display, const ITextSource &texts) const;
    // The index of the race type's position; -1 for none.
    static int PositionIndex(TGroupType raceType);
    // The map key of a pilot row; empty for race types without one.
    static QString PilotRowKey(uint32_t finalLevel, uint8_t letterIndex, TGroupType raceType);
    void ClearRaceState();
    // Frees the heats of every heat list (a reduced copy has none).
    void FreeHeats();
    // Adds heats to the list until it holds n.
    void EnsureHeats(TQOR_HeatList *list, int n);
    static TQOR_Heat *HeatAt(const TQOR_HeatList *list, int index);
    void SelectHeat(const TQOR_HeatList *list, uint32_t number);

    const bool m_reducedCopy;

    uint32_t m_userId{};
    uint32_t m_mechId{};
    uint32_t m_teamId{};
    uint32_t m_sectionId{};
    bool m_isLicenced{};
    QString m_licCode;
    QString m_licAddOn;
    QString m_licCountryCode;
    QString m_licLicenser;
    uint32_t m_pilotNr{};
    uint32_t m_frequency1{};
    uint32_t m_frequency2{};
    uint32_t m_frequency3{};
    uint32_t m_frequency4{};
    bool m_synthesizer{};
    uint8_t m_activeFrequency{};
    uint8_t m_onlineFrequency{};
    QString m_transponder1;
    uint16_t m_carId1{};
    QString m_transponder2;
    uint16_t m_carId2{};
    QString m_transponder3;
    uint16_t m_carId3{};
    QString m_transponder4;
    uint16_t m_carId4{};
    QString m_tempTransponder;
    uint16_t m_tempCarId{};
    uint8_t m_onlineTransponder{};
    QString m_model;
    QString m_engine;
    QString m_body;
    QString m_tyres;
    QString m_radio;
    QString m_battery;
    QString m_addon;
    QString m_sponsor;
    uint8_t m_ageGroup{};
    uint8_t m_level{};
    QString m_personalGoal1;
    QString m_personalGoal2;
    uint32_t m_skill{};
    uint32_t m_skill1{};
    uint32_t m_skill2{};
    bool m_registered{};
    bool m_openComplain{};
    QString m_comment;

    // Not stored.
    QString m_currentTransponder;
    uint16_t m_currentCarNumber{};
    bool m_currentTransponderSet{};
    TQOR_User *m_user = nullptr;
    TQOR_Club *m_club = nullptr;

    // Race state, not stored.
    TQOR_Heat *m_currentHeat = nullptr;
    std::array<uint8_t, 4> m_positions{};
    bool m_racing{};
    std::map<QString, uint32_t> m_pilotKeys;
    TQOR_Track *m_track = nullptr;
    std::unique_ptr<TQOR_Participant> m_participant;
    mutable std::array<std::unique_ptr<TQOR_ReportData>, kReportDataCount> m_reportData;
    // The heat lists own their heats; the final race heats only refer to
    // the final heats' race heats. None for a reduced copy.
    std::unique_ptr<TQOR_HeatList> m_practiceHeats;
    std::unique_ptr<TQOR_HeatList> m_trainingHeats;
    std::unique_ptr<TQOR_HeatList> m_qualyHeats;
    std::unique_ptr<TQOR_FinalHeatList> m_finalHeats;
    // The heat orders of practice, training and qualifying, and the empty
    // order handed out for anything else.
    std::array<TQOR_HeatEntryList, 3> m_heatOrders;
    TQOR_HeatEntryList m_noHeatOrder;
    std::unique_ptr<TQOR_FinalHeatList> m_finalRaceHeats;
    uint32_t m_combinationKey{};
    bool m_combinationFlag = true;
    uint32_t m_scratchGroupKey{};
    bool m_listedAbove{};
    bool m_placeholder{};
};

// The registration's participation carries the punishment that excludes it
// from the whole event (kind 6); false without participation.
bool IsExcludedFromEvent(const TQOR_UserAdds &registration);

// Registrations. A person's list and the master data's buffer own their
// registrations; the lists that only gather registrations owned elsewhere
// (a section's pilots, a group's drivers) do not: they never free one.
class TQOR_UserAddsList : public TBaseListOf<TQOR_UserAdds> {
public:
    explicit TQOR_UserAddsList(TNexus_ServerEngine &engine, bool ownsRegistrations = true);
    ~TQOR_UserAddsList() override;

    bool OwnsRegistrations() const { return m_owns; }

    // By user_id ascending, by passes of neighbour swaps; equal keys keep
    // their order.
    void Sort() override;
    // Frees the registrations when the list owns them; empties it always.
    void ClearAndFree() override;

    // Appends the registrations of the person (every registration for key
    // 0, then sorted); the list is not emptied first. Only a list that owns
    // its registrations loads (else std::logic_error). Database errors
    // reach the caller; the registrations read before stay in the list.
    void Load(uint32_t personKey);

    using TBaseListOf::Add;
    using TBaseList::Insert;
    using TBaseList::Remove;
    // Appends the registration (an owning list owns it from now on).
    int Add(TQOR_UserAdds *registration) { return TBaseList::Add(registration); }
    void Insert(int index, TQOR_UserAdds *registration) { TBaseList::Insert(index, registration); }
    // Takes the registration at the index out of the list without freeing
    // it; nothing past either end.
    void Delete(int index);
    // Takes the registration out of the list without freeing it; nothing
    // for one not listed.
    void Remove(TQOR_UserAdds *registration) { Delete(IndexOf(registration)); }
    // Takes the first registration with the key out of the list and frees
    // it when the list owns it; false when none has the key.
    bool FreeByKey(uint32_t key);
    // The registration a passing of the transponder belongs to: the only
    // one carrying the number, or among several the first whose slot with
    // the number has the car number. The found registration takes the
    // number as its current transponder (and the car number); a pilot who
    // drove with another transponder until now raises a warning. None for
    // an empty number or when no registration fits.
    TQOR_UserAdds *FindByTransponder(const QString &number, uint16_t carNumber);
    // The registration at the index; none past either end.
    TQOR_UserAdds *GetItem(int index) const { return Get(index); }
    // The first registration of the section, or none.
    TQOR_UserAdds *FindBySection(uint32_t sectionKey) const;

private:
    // Freeing goes through FreeByKey, which knows whether the list owns.
    using TBaseListOf::DeleteAt;
    using TBaseListOf::DeleteItem;
    using TBaseListOf::DeleteByKey;
    using TBaseListOf::RemoveByKey;

    const bool m_owns;
};
