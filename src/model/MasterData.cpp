// The master data's lists: creating, loading and freeing them, the
// hand-over of the registrations to their persons and the registrations of
// one section.

#include "model/MasterData.h"

#include "database/ServerEngine.h"
#include "model/Parameter.h"

#include <unordered_map>
#include <utility>
#include <vector>

TCore_MasterDataSettings MasterDataSettingsFrom(const TCore_Parameter &parameter)
{
    TCore_MasterDataSettings settings;
    settings.linkDelimiter = parameter.LinkDelimiter;
    settings.displayCountry = parameter.DisplayCountry;
    settings.uniqueUserCountry = parameter.UniqueUserCountry;
    settings.uniqueUserLicence = parameter.UniqueUserLicence;
    settings.uniqueUserLicenceAddOn = parameter.UniqueUserLicenceAddOn;
    settings.displaySection = parameter.DisplaySection;
    settings.codePrefix = parameter.CodePrefix;
    settings.codeSuffix = parameter.CodeSuffix;
    return settings;
}

TCore_MasterData::TCore_MasterData(TNexus_ServerEngine &engine)
    : m_events(engine), m_chSchemes(engine), m_fSchemes(engine), m_gSchemes(engine), m_hSchemes(engine),
      m_tSchemes(engine), m_eSchemes(engine), m_pSchemes(engine), m_rules(engine), m_users(engine),
      m_registrationBuffer(engine), m_sections(engine), m_clubs(engine), m_countries(engine), m_teams(engine), m_blocks(engine),
      m_frequencies(engine), m_transponderSets(engine), m_hosts(engine), m_frequencyLocks(engine),
      m_championships(engine)
{
    m_hosts.SetTrackSchemes(this);
}

TCore_MasterData::~TCore_MasterData()
{
    Clear();
}

void TCore_MasterData::LoadAll(TPersons persons)
{
    LoadSchemes();
    m_rules.Load({m_eSchemes, m_tSchemes, m_hSchemes, m_fSchemes, m_chSchemes});
    m_teams.Load();
    m_blocks.LoadAll();
    m_countries.Load();
    m_frequencies.Load();
    m_transponderSets.LoadAll();
    m_hosts.LoadAll();
    m_events.LoadAll();
    for (int i = 0; i < m_events.Count(); ++i)
        m_events.Item(i)->BindHost(m_hosts);
    m_clubs.Load();
    if (persons == TPersons::Now)
        LoadUsers(false);
    else
        m_personsPending = true;
    m_sections.LoadAll(m_rules);
    m_frequencyLocks.Load();
    m_championships.Load();
}

void TCore_MasterData::LoadPendingPersons() const
{
    if (!m_personsPending)
        return;
    // Loads into the lists a const look-up reads: the persons are part of
    // the master data as if LoadAll had loaded them.
    auto &self = const_cast<TCore_MasterData &>(*this);
    try {
        self.m_personsPending = false;
        self.LoadUsers(false);
    } catch (...) {
        self.m_registrationBuffer.ClearAndFree();
        self.m_users.ClearAndFree();
        self.m_personsPending = true;
        throw;
    }
}

void TCore_MasterData::Clear()
{
    m_personsPending = false;
    // What points into another list goes before that list: the sections
    // list registrations (their classifications) and point at rules and
    // tracks, the events at hosts, the registrations at clubs, the tracks at
    // track schemes, the rules at schemes.
    m_sections.ClearAndFree();
    m_championships.ClearAndFree();
    m_frequencyLocks.ClearAndFree();
    m_events.ClearAndFree();
    m_registrationBuffer.ClearAndFree();
    m_users.ClearAndFree();
    m_hosts.ClearAndFree();
    m_transponderSets.ClearAndFree();
    m_frequencies.ClearAndFree();
    m_blocks.ClearAndFree();
    m_teams.ClearAndFree();
    m_countries.ClearAndFree();
    m_clubs.ClearAndFree();
    m_rules.ClearAndFree();
    m_pSchemes.ClearAndFree();
    m_eSchemes.ClearAndFree();
    m_tSchemes.ClearAndFree();
    m_hSchemes.ClearAndFree();
    m_gSchemes.ClearAndFree();
    m_fSchemes.ClearAndFree();
    m_chSchemes.ClearAndFree();
}

void TCore_MasterData::ClearMarks()
{
    for (TBaseList *list : std::initializer_list<TBaseList *>{
             &m_events, &m_chSchemes, &m_fSchemes, &m_gSchemes, &m_hSchemes, &m_tSchemes, &m_eSchemes, &m_pSchemes,
             &m_rules, &m_users, &m_sections, &m_clubs, &m_countries, &m_teams, &m_blocks, &m_frequencies, &m_transponderSets,
             &m_hosts, &m_frequencyLocks, &m_championships})
        list->ClearMarks();
}

void TCore_MasterData::LoadUsers(bool personsOnly)
{
    m_personsPending = false;
    m_users.Load(true, false, true);
    if (personsOnly)
        return;
    LoadAllRegistrations();
    HandRegistrationsOver();
}

void TCore_MasterData::LoadAllRegistrations()
{
    m_registrationBuffer.Load(0);
}

void TCore_MasterData::HandRegistrationsOver()
{
    // The buffer gives its registrations up at once, so that each has one
    // owner at every moment: the person it goes to, or this hand-over until
    // the end, when those of hidden and missing persons are freed.
    std::vector<std::unique_ptr<TQOR_UserAdds>> buffered;
    buffered.reserve(m_registrationBuffer.Count());
    for (int i = 0; i < m_registrationBuffer.Count(); ++i)
        buffered.emplace_back(m_registrationBuffer.Item(i));
    m_registrationBuffer.Clear();

    // Each person takes the registrations with its key from the last in the
    // buffer to the first, the first person of that key all of them.
    std::unordered_map<uint32_t, std::vector<size_t>> byPerson;
    for (size_t i = 0; i < buffered.size(); ++i)
        byPerson[buffered[i]->GetUserId()].push_back(i);
    for (int p = 0; p < m_users.Count(); ++p) {
        TQOR_User &person = *m_users.Item(p);
        const auto found = byPerson.find(person.GetKey());
        if (found != byPerson.end()) {
            for (auto index = found->second.rbegin(); index != found->second.rend(); ++index)
                person.AddPilot(std::move(buffered[*index]));
            byPerson.erase(found);
            BindClubOf(person);
        }
        person.SetPilotsLoaded(true);
    }
}

void TCore_MasterData::BindClubOf(TQOR_User &person) const
{
    TQOR_Club *club = m_clubs.FindByKey(person.GetClubId());
    for (int i = 0; i < person.GetPilotCount(); ++i)
        person.GetPilot(i)->SetClub(club);
}

void TCore_MasterData::BindClubsToPilots()
{
    TQOR_UserList &persons = Persons();
    for (int p = 0; p < persons.Count(); ++p)
        BindClubOf(*persons.Item(p));
}

void TCore_MasterData::BindTrackScheme(TQOR_Track *track)
{
    if (!track)
        return;
    if (TQOR_G_Scheme *scheme = FindTrackScheme(track->GetKey()))
        track->SetGScheme(scheme);
}

std::unique_ptr<TQOR_UserAddsList> TCore_MasterData::GetPilotsOfSection(uint32_t sectionKey, bool createMissing)
{
    TQOR_UserList &persons = Persons();
    auto pilots = std::make_unique<TQOR_UserAddsList>(persons.GetEngine(), false);
    if (sectionKey == 0)
        return pilots;
    for (int p = 0; p < persons.Count(); ++p) {
        TQOR_User &person = *persons.Item(p);
        TQOR_UserAdds *registration = person.FindPilotOfSection(sectionKey);
        if (!registration && createMissing) {
            auto created = std::make_unique<TQOR_UserAdds>(persons.GetEngine());
            created->SetUserId(person.GetKey());
            created->SetSectionId(sectionKey);
            registration = created.get();
            person.AddPilot(std::move(created));
            BindClubOf(person);
        }
        if (registration)
            pilots->Add(registration);
    }
    return pilots;
}

TQOR_User *TCore_MasterData::LoadUserOfPilot(uint32_t registrationKey)
{
    if (registrationKey == 0)
        return nullptr;
    TQueryGuard query(Persons().GetEngine());
    query->SetSQL(QStringLiteral("SELECT \"user_id\" FROM \"user_adds\" WHERE \"key\" = ?1"));
    query->Params().BindInt(1, registrationKey);
    query->Open();
    const uint32_t personKey = query->Eof() ? 0 : static_cast<uint32_t>(query->FieldInt(0));
    if (personKey == 0)
        return nullptr;
    // A person in memory already (a hidden one the administration listed)
    // is not read a second time: two objects of one row would take changes
    // apart. It gets its registrations unless it has them.
    TQOR_User *person = Persons().FindByKey(personKey);
    if (person) {
        person->LoadPilots();
    } else {
        auto loaded = std::make_unique<TQOR_User>(Persons().GetEngine());
        if (!loaded->LoadByKey(personKey))
            return nullptr;
        loaded->LoadPilots();
        person = loaded.get();
        Persons().InsertSorted(std::move(loaded));
    }
    BindClubOf(*person);

    query->SetSQL(QStringLiteral("UPDATE \"users\" SET \"visible\" = ?1 WHERE \"key\" = ?2"));
    query->Params().BindBool(1, true);
    query->Params().BindInt(2, personKey);
    query->ExecSQL();
    return person;
}

TQOR_G_Scheme *TCore_MasterData::CreateOnlineTrackScheme(uint32_t trackKey)
{
    auto scheme = std::make_unique<TQOR_G_Scheme>(m_gSchemes.GetEngine());
    scheme->SetTrackId(trackKey);
    scheme->SetOffTime(10000);
    scheme->SetCountFirstLapQT(false);
    scheme->Insert();
    TQOR_G_Scheme *created = scheme.get();
    m_gSchemes.Add(std::move(scheme));
    return created;
}
