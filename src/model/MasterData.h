#pragma once
// The master data kept in memory for the whole run: every master-data list
// of the database (events, the six scheme kinds and the points schemes,
// rules, persons with their registrations, sections, clubs, countries,
// teams, blocks, frequencies, transponder sets, hosts with their tracks,
// frequency locks and championships). The holder owns the lists, the lists
// own their entities; the persons own their registrations, which the
// sections only list. Everything else reads master data through it: names
// by key, keys by name and sync key, find-or-create by name, the matching
// of imported persons and the registrations of one section.
//
// Main thread only.

#include "model/Block.h"
#include "model/Championship.h"
#include "model/Club.h"
#include "model/Event.h"
#include "model/FinalScheme.h"
#include "model/Frequency.h"
#include "model/Host.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Transponder.h"
#include "model/User.h"
#include "model/UserAdds.h"

#include <QString>

#include <cstdint>
#include <memory>

class TCore_Parameter;

// The values of the settings file the master data works with. The core
// takes them from the file (MasterDataSettingsFrom) and sets them on the
// master data; until then the file's defaults answer.
struct TCore_MasterDataSettings {
    // [Import] Link Delimiter: separates last and first name in a person's
    // name text.
    QString linkDelimiter = QStringLiteral(",");
    // [Display] Country: the country code shown (CountryDisplay).
    uint8_t displayCountry = CountryDisplay::kCode1;
    // [UniqueKey_User]: what must agree besides the names for an imported
    // person to be a stored one.
    bool uniqueUserCountry = false;
    bool uniqueUserLicence = false;
    bool uniqueUserLicenceAddOn = false;
    // [Display] Section with CodePrefix and CodeSuffix: how a section's
    // name shows (TQOR_Section::GetDisplayName).
    uint8_t displaySection = 4;
    QString codePrefix = QStringLiteral("[");
    QString codeSuffix = QStringLiteral("]");
};

TCore_MasterDataSettings MasterDataSettingsFrom(const TCore_Parameter &parameter);

// Where an imported person's licence is compared (FindMatchingUser).
namespace LicenceSource {
constexpr uint8_t kPerson = 0;        // the person's own licence fields
constexpr uint8_t kRegistrations = 1; // the licence fields of its registrations
} // namespace LicenceSource

class TCore_MasterData : private ITrackSchemes {
public:
    explicit TCore_MasterData(TNexus_ServerEngine &engine);
    // Frees every entity (Clear), then the lists.
    ~TCore_MasterData() override;
    TCore_MasterData(const TCore_MasterData &) = delete;
    TCore_MasterData &operator=(const TCore_MasterData &) = delete;

    const TCore_MasterDataSettings &Settings() const { return m_settings; }
    void SetSettings(const TCore_MasterDataSettings &settings) { m_settings = settings; }

    // ---- Loading ----------------------------------------------------------------
    // Fills every list from the open database, in an order in which later
    // steps find what they refer to: the schemes (a track finds its scheme
    // while the hosts load), the rules (each tied to its five schemes, the
    // missing ones stored), teams, blocks, countries, frequencies, the
    // transponder sets, the hosts with their tracks, the events (tied to
    // their hosts), the clubs, the persons with all registrations (bound to
    // the person's club), the sections (each bound to its rule), the
    // frequency locks and the championships (bare:
    // their events and standings load on first use).
    // The lists are not emptied first: a reload calls Clear before.
    // Database errors reach the caller.
    //
    // With persons Later, the persons and their registrations (by far the
    // most rows of a club's season) are put off: they load on the first use
    // of anything that reads them, or when LoadPendingPersons is called, so
    // that the program's window can show before them.
    enum class TPersons { Now, Later };
    void LoadAll(TPersons persons = TPersons::Now);
    // Loads the persons and their registrations that LoadAll put off;
    // nothing when none are pending. Database errors reach the caller, and
    // the persons stay pending then: the next use tries again.
    void LoadPendingPersons() const;
    bool PersonsPending() const { return m_personsPending; }
    // Frees every entity of every list; the lists stay. What points at
    // entities of another list goes before them: the sections (whose
    // classifications list the persons' registrations) before the persons,
    // rules and hosts; events before hosts; registrations before clubs;
    // tracks before their schemes.
    void Clear();
    // Clears the mark of every item of every list (the registrations the
    // persons hold keep theirs).
    void ClearMarks();
    // Loads the visible persons (the list is emptied first) sorted by
    // display name; unless personsOnly, also every registration, each handed
    // to its person and bound to the person's club. A person ends up with
    // its registrations in the reverse of their table order; registrations
    // of hidden or missing persons are freed. Every person counts as having
    // its registrations loaded.
    void LoadUsers(bool personsOnly);
    // Every row of `user_adds` into the registration buffer, by user_id.
    void LoadAllRegistrations();
    // Gives every registration of every person the club of its person
    // (none when the club is not listed).
    void BindClubsToPilots();
    // Attaches to the track the track scheme of its key, when there is one.
    void BindTrackScheme(TQOR_Track *track);

    // A new list that does not own its registrations (the persons keep
    // them): for every person in list order its first registration of the
    // section. With createMissing a person without one is given a new,
    // unsaved registration of the section (bound to the person's club) that
    // goes into the list as well. Empty for section key 0.
    std::unique_ptr<TQOR_UserAddsList> GetPilotsOfSection(uint32_t sectionKey, bool createMissing);

    // ---- Lists -------------------------------------------------------------------
    TQOR_EventList &Events() { return m_events; }
    const TQOR_EventList &Events() const { return m_events; }

    TQOR_CH_SchemeList &ChampionshipSchemes() { return m_chSchemes; }
    TQOR_F_SchemeList &FinalSchemes() { return m_fSchemes; }
    TQOR_G_SchemeList &TrackSchemes() { return m_gSchemes; }
    TQOR_H_SchemeList &HeatSchemes() { return m_hSchemes; }
    TQOR_T_SchemeList &TrainingSchemes() { return m_tSchemes; }
    TQOR_E_SchemeList &PracticeSchemes() { return m_eSchemes; }
    TQOR_P_SchemeList &PointsSchemes() { return m_pSchemes; }
    const TQOR_P_SchemeList &PointsSchemes() const { return m_pSchemes; }
    // The rules, each tied to its five schemes.
    TQOR_RuleList &Rules() { return m_rules; }
    const TQOR_RuleList &Rules() const { return m_rules; }
    // The visible persons by display name, each with its registrations.
    TQOR_UserList &Users() { return Persons(); }
    const TQOR_UserList &Users() const { return Persons(); }
    // Empty but while LoadUsers hands the registrations over.
    const TQOR_UserAddsList &RegistrationBuffer() const { return m_registrationBuffer; }
    // The sections that are not virtual, each bound to its rule.
    TQOR_SectionList &Sections() { return m_sections; }
    const TQOR_SectionList &Sections() const { return m_sections; }
    TQOR_ClubList &Clubs() { return m_clubs; }
    const TQOR_ClubList &Clubs() const { return m_clubs; }
    TQOR_CountryList &Countries() { return m_countries; }
    const TQOR_CountryList &Countries() const { return m_countries; }
    TQOR_TeamList &Teams() { return m_teams; }
    const TQOR_TeamList &Teams() const { return m_teams; }
    TQOR_BlockList &Blocks() { return m_blocks; }
    const TQOR_BlockList &Blocks() const { return m_blocks; }
    TQOR_FrequencyList &Frequencies() { return m_frequencies; }
    const TQOR_FrequencyList &Frequencies() const { return m_frequencies; }
    TQOR_TransponderSetList &TransponderSets() { return m_transponderSets; }
    const TQOR_TransponderSetList &TransponderSets() const { return m_transponderSets; }
    TQOR_HostList &Hosts() { return m_hosts; }
    const TQOR_HostList &Hosts() const { return m_hosts; }
    TQOR_FrequencyLockList &FrequencyLocks() { return m_frequencyLocks; }
    const TQOR_FrequencyLockList &FrequencyLocks() const { return m_frequencyLocks; }
    TQOR_ChampionshipList &Championships() { return m_championships; }
    const TQOR_ChampionshipList &Championships() const { return m_championships; }

    // ---- Look-ups -------------------------------------------------------------
    // Texts compare by name equality (NamesEqual): without blanks at both
    // ends, letter case ignored unit by unit. Every look-up gives an empty
    // text, 0 or none for key, sync key or text 0 or empty, or when nothing
    // matches; the first match in list order wins.

    // The section's name as [Display] Section shows it.
    QString GetSectionDisplayName(uint32_t key) const;
    QString GetSectionCode(uint32_t key) const;
    QString GetEventName(uint32_t key) const;
    QString GetHostName(uint32_t key) const;
    QString GetTransponderSetName(uint32_t key) const;
    QString GetRuleName(uint32_t key) const;
    // The club's initial.
    QString GetClubName(uint32_t key) const;
    // The person's display name.
    QString GetUserName(uint32_t key) const;
    QString GetTeamName(uint32_t key) const;
    QString GetBlockName(uint32_t key) const;

    TQOR_User *FindUserObject(uint32_t key) const { return Persons().FindByKey(key); }
    // The first person with that account on the online registration
    // portal; none for 0 (no account).
    TQOR_User *FindUserByOnlineId(uint32_t onlineId) const;
    // The track of that key, organiser by organiser; none for 0.
    TQOR_Track *FindTrack(uint32_t key) const { return m_hosts.FindTrack(key); }
    // The display name of the loaded person holding the registration of
    // that key; when none holds it and loadWhenMissing is set, of the person
    // LoadUserOfPilot brings in.
    QString GetUserNameOfPilot(uint32_t registrationKey, bool loadWhenMissing);
    // The display name of the registration's person; empty without one.
    static QString GetPilotName(const TQOR_UserAdds *registration);
    // Brings the person holding the stored registration of that key into
    // the person list (with its registrations, bound to its club) and makes
    // it visible in the database; a person already listed is given as it
    // is. None when the registration, its person key or the person's row
    // is missing. Database errors reach the caller.
    TQOR_User *LoadUserOfPilot(uint32_t registrationKey);
    // The country as [Display] Country wants it shown: code1 or code2 of the
    // country of that name, else the text itself.
    QString GetCountryDisplayName(const QString &countryName) const;

    // First every section's code, then, when no code matched, every
    // section's name.
    uint32_t FindSectionByCodeOrName(const QString &text) const;
    uint32_t FindRuleByName(const QString &name) const;
    uint32_t FindHostByName(const QString &name) const;
    // Host by host, track by track.
    uint32_t FindTrackByName(const QString &name) const;
    uint32_t FindPointsSchemeByName(const QString &name) const;
    uint32_t FindTransponderSetByName(const QString &name) const;
    // Set by set: the first set with a series of that name gives its key.
    uint32_t FindSerieByName(const QString &name) const;

    uint32_t FindClubBySyncKey(int32_t syncKey) const;
    uint32_t FindUserBySyncKey(int32_t syncKey) const;
    uint32_t FindSectionBySyncKey(int32_t syncKey) const;
    uint32_t FindTeamBySyncKey(int32_t syncKey) const;
    uint32_t FindBlockBySyncKey(int32_t syncKey) const;
    uint32_t FindRuleBySyncKey(int32_t syncKey) const;
    uint32_t FindHostBySyncKey(int32_t syncKey) const;
    uint32_t FindPointsSchemeBySyncKey(int32_t syncKey) const;
    uint32_t FindFrequencyBySyncKey(int32_t syncKey) const;
    uint32_t FindTransponderSetBySyncKey(int32_t syncKey) const;
    uint32_t FindChampionshipBySyncKey(int32_t syncKey) const;
    // Inside the owned items: the registrations of every person, the tracks
    // of every host, the series of every transponder set, the loaded events
    // of every championship.
    uint32_t FindPilotBySyncKey(int32_t syncKey) const;
    uint32_t FindTrackBySyncKey(int32_t syncKey) const;
    uint32_t FindSerieBySyncKey(int32_t syncKey) const;
    uint32_t FindChampionshipEventBySyncKey(int32_t syncKey) const;

    // The first master frequency of that value in kHz. With addUnknown, a
    // value of 456 or more that is not listed gets a new, unsaved frequency
    // with the image frequencies value + 455 and value - 455, which stays
    // in the list until the next reload. None otherwise.
    TQOR_Frequency *FindFrequencyByValue(uint32_t value, bool addUnknown);

    // ---- Find or create -----------------------------------------------------
    // The key of the entity of that name; when none has it and create is
    // set, a new entity of exactly that text is stored, listed and its key
    // given. 0 for an empty name and when nothing matches without create.
    // Database errors reach the caller.

    // By the club's initial; a new club has only the initial set.
    uint32_t FindOrCreateClub(const QString &initial, bool create);
    // "<last><delimiter><first>" with the link delimiter: both parts must
    // be there and not empty, else 0 and nothing is created. A new person
    // is placed by display name.
    uint32_t FindOrCreateUserByName(const QString &text, bool create);
    uint32_t FindOrCreateTeam(const QString &name, bool create);
    uint32_t FindOrCreateBlock(const QString &name, bool create);

    // ---- Matching persons ---------------------------------------------------
    // The first person in list order with these names for which every
    // [UniqueKey_User] check that is switched on holds as well: country,
    // licence code, licence add-on.
    TQOR_User *FindUser(const QString &lastName, const QString &firstName, const QString &country,
                        const QString &licCode, const QString &licAddOn) const;
    // The stored person an imported one is: the one with the imported
    // person's online account when there is one; else, walking from the
    // last person to the first (with onlyUnsynced skipping persons with a
    // sync key), the first with the same names and, with strict 1, the
    // switched-on [UniqueKey_User] checks: the country, then the licence as
    // the licence source says (LicenceSource; any other source checks no
    // licence). By registrations, one registration of the person must
    // carry the licence the import gives for the registration; a person
    // without registrations passes.
    TQOR_User *FindMatchingUser(const TQOR_User &imported, bool onlyUnsynced, uint8_t strict,
                                uint8_t licenceSource) const;
    // Whether a stored person of the same names passes the switched-on
    // [UniqueKey_User] checks against the imported one: the country, then
    // the licence as the licence source says (FindMatchingUser's strict
    // test of one candidate).
    bool PassesUniqueKeyChecks(const TQOR_User &person, const TQOR_User &imported, uint8_t licenceSource) const;

private:
    // Championship, final, track, qualifying, training and practice schemes,
    // then the points schemes with their items.
    void LoadSchemes()
    {
        m_chSchemes.Load();
        m_fSchemes.Load();
        m_gSchemes.Load();
        m_hSchemes.Load();
        m_tSchemes.Load();
        m_eSchemes.Load();
        m_pSchemes.Load();
    }
    // Hands the buffered registrations to their persons, frees the rest.
    void HandRegistrationsOver();
    // The person list, loaded first when its loading was put off. Every
    // reader of the persons goes through it.
    TQOR_UserList &Persons() const
    {
        LoadPendingPersons();
        return m_users;
    }
    // Gives the person's registrations the person's club from the club list.
    void BindClubOf(TQOR_User &person) const;
    // The person's licence (or one of its registrations') passes the
    // switched-on licence checks against the imported person.
    bool LicenceMatches(const TQOR_User &person, const TQOR_User &imported, uint8_t licenceSource) const;

    // The tracks' view of the track schemes.
    TQOR_G_Scheme *FindTrackScheme(uint32_t trackKey) override { return m_gSchemes.FindByTrack(trackKey); }
    TQOR_G_Scheme *CreateOnlineTrackScheme(uint32_t trackKey) override;

    TCore_MasterDataSettings m_settings;

    TQOR_EventList m_events;
    TQOR_CH_SchemeList m_chSchemes;
    TQOR_F_SchemeList m_fSchemes;
    TQOR_G_SchemeList m_gSchemes;
    TQOR_H_SchemeList m_hSchemes;
    TQOR_T_SchemeList m_tSchemes;
    TQOR_E_SchemeList m_eSchemes;
    TQOR_P_SchemeList m_pSchemes;
    TQOR_RuleList m_rules;
    // Read through Persons(); mutable so that a const look-up can load
    // persons put off by LoadAll.
    mutable TQOR_UserList m_users;
    mutable bool m_personsPending = false;
    TQOR_UserAddsList m_registrationBuffer;
    TQOR_SectionList m_sections;
    TQOR_ClubList m_clubs;
    TQOR_CountryList m_countries;
    TQOR_TeamList m_teams;
    TQOR_BlockList m_blocks;
    TQOR_FrequencyList m_frequencies;
    TQOR_TransponderSetList m_transponderSets;
    TQOR_HostList m_hosts;
    TQOR_FrequencyLockList m_frequencyLocks;
    TQOR_ChampionshipList m_championships;
};
