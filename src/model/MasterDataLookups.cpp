// The master data's look-ups by key, name and sync key.

#include "model/MasterData.h"

#include "common/Routines.h"

#include <cstdint>
#include <memory>

namespace {

// The key of the first item of the list for which the predicate holds; 0
// when none does.
template <class List, class Predicate>
uint32_t FirstKey(const List &list, Predicate predicate)
{
    // The list's order settles duplicates: when items at index 2 and 5 both match, the key of the
    // one at 2 is given.
    for (int i = 0; i < list.Count(); ++i) {
        if (predicate(*list.Item(i)))
            return list.Item(i)->GetKey();
    }
    // Callers read 0 as "not found", so a matching item whose own key is 0 looks the same to them
    // as no match.
    return 0;
}

bool IsBlank(const QString &text)
{
    return TrimTextView(text).isEmpty();
}

template <class List, class Name>
uint32_t KeyByName(const List &list, const QString &name, Name nameOf)
{
    // A blank name finds nothing, even when the list holds an item without a name.
    if (IsBlank(name))
        return 0;
    return FirstKey(list, [&](const auto &item) { return NamesEqual(nameOf(item), name); });
}

template <class List>
uint32_t KeyBySyncKey(const List &list, int32_t syncKey)
{
    // FindMatchingUser takes a sync key of 0 as "not synced". Many items can share it, so
    // searching for it would give an arbitrary unsynced item.
    if (syncKey == 0)
        return 0;
    return FirstKey(list, [syncKey](const auto &item) { return item.GetSyncKey() == syncKey; });
}

// The key of the first item with the sync key among the items each item of
// the list holds (inner(item) gives their list).
template <class List, class Inner>
uint32_t KeyBySyncKeyWithin(const List &list, int32_t syncKey, Inner inner)
{
    // KeyBySyncKey makes the same test, but leaving here spares the walk over the outer list.
    if (syncKey == 0)
        return 0;
    for (int i = 0; i < list.Count(); ++i) {
        // The key given belongs to the inner item, not to the outer one holding it. A result of 0
        // lets the search go on with the next outer item.
        if (const uint32_t key = KeyBySyncKey(inner(*list.Item(i)), syncKey))
            return key;
    }
    return 0;
}

// The key of the entity of that name in the list; when none has it and
// create is set, a new entity named by setName is stored, added (the list
// sorts) and its key given.
template <class Entity, class List, class Name, class SetName>
uint32_t FindOrCreateByName(List &list, const QString &name, bool create, Name nameOf, SetName setName)
{
    // The search comes before the create test, so an existing entity is given whatever create
    // says, and a repeated name does not make a second one.
    if (const uint32_t key = KeyByName(list, name, nameOf))
        return key;
    // KeyByName also gives 0 for a blank name, so blankness is tested again here; otherwise an
    // empty text would create a nameless entity.
    if (!create || IsBlank(name))
        return 0;
    // The new entity works on the same engine as the list it will join.
    auto entity = std::make_unique<Entity>(list.GetEngine());
    setName(*entity, name);
    // The name must be set before this, so that it is stored with the entity. The key is kept in a
    // local because the next step moves the entity away.
    const uint32_t key = entity->Insert();
    list.Add(std::move(entity), true);
    return key;
}

// The text the item of that key gives; empty for key 0 or no such item.
template <class List, class Text>
QString TextByKey(const List &list, uint32_t key, Text textOf)
{
    const auto *item = list.FindByKey(key);
    // The explicit QString gives both branches the same type and hands the caller a text of its
    // own, whatever type textOf returns.
    return item ? QString(textOf(*item)) : QString();
}

} // namespace

QString TCore_MasterData::GetSectionDisplayName(uint32_t key) const
{
    // The display form depends on the current settings, so the same key can give another text
    // after they change.
    return TextByKey(m_sections, key, [this](const TQOR_Section &section) {
        return section.GetDisplayName(m_settings.displaySection, m_settings.codePrefix, m_settings.codeSuffix);
    });
}

QString TCore_MasterData::GetSectionCode(uint32_t key) const
{
    return TextByKey(m_sections, key, [](const TQOR_Section &section) { return section.GetCode(); });
}

// Codes of all sections are tried before any name. If one section has the code "A" and an earlier
// one the name "A", the text "A" finds the one with the code.
uint32_t TCore_MasterData::FindSectionByCodeOrName(const QString &text) const
{
    if (const uint32_t key = KeyByName(m_sections, text, [](const TQOR_Section &section) { return section.GetCode(); }))
        return key;
    return KeyByName(m_sections, text, [](const TQOR_Section &section) { return section.GetName(); });
}

uint32_t TCore_MasterData::FindSectionBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_sections, syncKey);
}

QString TCore_MasterData::GetEventName(uint32_t key) const
{
    return TextByKey(m_events, key, [](const TQOR_Event &event) { return event.GetEventName(); });
}

QString TCore_MasterData::GetHostName(uint32_t key) const
{
    return TextByKey(m_hosts, key, [](const TQOR_Host &host) { return host.GetName(); });
}

QString TCore_MasterData::GetTransponderSetName(uint32_t key) const
{
    return TextByKey(m_transponderSets, key, [](const TQOR_TransponderSet &set) { return set.GetSetName(); });
}

QString TCore_MasterData::GetRuleName(uint32_t key) const
{
    return TextByKey(m_rules, key, [](const TQOR_Rule &rule) { return rule.GetRuleName(); });
}

QString TCore_MasterData::GetBlockName(uint32_t key) const
{
    return TextByKey(m_blocks, key, [](const TQOR_Block &block) { return block.GetName(); });
}

uint32_t TCore_MasterData::FindRuleByName(const QString &name) const
{
    return KeyByName(m_rules, name, [](const TQOR_Rule &rule) { return rule.GetRuleName(); });
}

uint32_t TCore_MasterData::FindHostByName(const QString &name) const
{
    return KeyByName(m_hosts, name, [](const TQOR_Host &host) { return host.GetName(); });
}

uint32_t TCore_MasterData::FindTrackByName(const QString &name) const
{
    // Tracks are listed per host, so the search runs host by host. When two hosts have a track of
    // the same name, the one of the earlier host is given.
    for (int i = 0; i < m_hosts.Count(); ++i) {
        const TQOR_Host &host = *m_hosts.Item(i);
        for (int t = 0; t < host.GetTrackCount(); ++t) {
            const TQOR_Track &track = *host.GetTrack(t);
            // The blank test has the same effect as the one in KeyByName: a blank name matches no
            // track and the result is 0.
            if (!TrimTextView(name).isEmpty() && NamesEqual(track.GetTrackName(), name))
                return track.GetKey();
        }
    }
    return 0;
}

uint32_t TCore_MasterData::FindPointsSchemeByName(const QString &name) const
{
    return KeyByName(m_pSchemes, name, [](const TQOR_P_Scheme &scheme) { return scheme.GetPointName(); });
}

uint32_t TCore_MasterData::FindTransponderSetByName(const QString &name) const
{
    return KeyByName(m_transponderSets, name, [](const TQOR_TransponderSet &set) { return set.GetSetName(); });
}

uint32_t TCore_MasterData::FindSerieByName(const QString &name) const
{
    for (int i = 0; i < m_transponderSets.Count(); ++i) {
        // Each set has its own list of series, and the first set with a match decides. A blank
        // name gives 0 for each set and so 0 in the end.
        const uint32_t key = KeyByName(m_transponderSets.Item(i)->Series(), name,
                                       [](const TQOR_TransponderSerie &serie) { return serie.GetName(); });
        if (key != 0)
            return key;
    }
    return 0;
}

uint32_t TCore_MasterData::FindBlockBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_blocks, syncKey);
}

uint32_t TCore_MasterData::FindRuleBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_rules, syncKey);
}

uint32_t TCore_MasterData::FindHostBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_hosts, syncKey);
}

uint32_t TCore_MasterData::FindPointsSchemeBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_pSchemes, syncKey);
}

uint32_t TCore_MasterData::FindTransponderSetBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_transponderSets, syncKey);
}

uint32_t TCore_MasterData::FindTrackBySyncKey(int32_t syncKey) const
{
    // The declared return type passes on a reference to the host's own list. With a plain deduced
    // type the lambda would return by value, which means copying the list for each host.
    return KeyBySyncKeyWithin(m_hosts, syncKey, [](const TQOR_Host &host) -> const auto & { return host.Tracks(); });
}

uint32_t TCore_MasterData::FindSerieBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKeyWithin(m_transponderSets, syncKey,
                              [](const TQOR_TransponderSet &set) -> const auto & { return set.Series(); });
}

// Registrations are held by their persons, so all persons are walked. The result is the key of the
// registration, not of its person, and suits GetUserNameOfPilot.
uint32_t TCore_MasterData::FindPilotBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKeyWithin(Persons(), syncKey, [](const TQOR_User &person) -> const auto & { return person.Pilots(); });
}

uint32_t TCore_MasterData::FindChampionshipEventBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKeyWithin(m_championships, syncKey,
                              [](const TQOR_Championship &championship) -> const auto & { return championship.Events(); });
}

uint32_t TCore_MasterData::FindClubBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_clubs, syncKey);
}

uint32_t TCore_MasterData::FindUserBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(Persons(), syncKey);
}

uint32_t TCore_MasterData::FindTeamBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_teams, syncKey);
}

uint32_t TCore_MasterData::FindFrequencyBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_frequencies, syncKey);
}

uint32_t TCore_MasterData::FindChampionshipBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_championships, syncKey);
}

// ---- Names and objects --------------------------------------------------------

QString TCore_MasterData::GetClubName(uint32_t key) const
{
    // The text given is the club's initial, the same one FindOrCreateClub searches by, not its
    // full name.
    return TextByKey(m_clubs, key, [](const TQOR_Club &club) { return club.GetClubInitial(); });
}

QString TCore_MasterData::GetUserName(uint32_t key) const
{
    return TextByKey(Persons(), key, [](const TQOR_User &person) { return person.GetDisplayName(); });
}

QString TCore_MasterData::GetTeamName(uint32_t key) const
{
    return TextByKey(m_teams, key, [](const TQOR_Team &team) { return team.GetName(); });
}

TQOR_User *TCore_MasterData::FindUserByOnlineId(uint32_t onlineId) const
{
    // Persons without an online id have 0 there, so a search for 0 would give the first of them as
    // a match.
    if (onlineId == 0)
        return nullptr;
    return Persons().FindFirst([onlineId](const TQOR_User &person) { return person.GetZovovId() == onlineId; });
}

QString TCore_MasterData::GetPilotName(const TQOR_UserAdds *registration)
{
    // Both a null registration and one without a user give an empty name.
    return registration && registration->GetUser() ? registration->GetUser()->GetDisplayName() : QString();
}

QString TCore_MasterData::GetUserNameOfPilot(uint32_t registrationKey, bool loadWhenMissing)
{
    if (registrationKey == 0)
        return {};
    // Listed persons are searched first, so LoadUserOfPilot is called only for a registration that
    // none of them holds.
    const TQOR_UserList &persons = Persons();
    for (int i = 0; i < persons.Count(); ++i) {
        if (persons.Item(i)->FindPilotByKey(registrationKey))
            return persons.Item(i)->GetDisplayName();
    }
    // With loadWhenMissing off the answer comes from the listed persons alone, and an empty text
    // means that none of them has the registration.
    if (!loadWhenMissing)
        return {};
    const TQOR_User *loaded = LoadUserOfPilot(registrationKey);
    return loaded ? loaded->GetDisplayName() : QString();
}

QString TCore_MasterData::GetCountryDisplayName(const QString &countryName) const
{
    return m_countries.GetCountryDisplayName(countryName, m_settings.displayCountry);
}

TQOR_Frequency *TCore_MasterData::FindFrequencyByValue(uint32_t value, bool addUnknown)
{
    // With addUnknown set the call can extend the frequency list, so pure queries such as the lock
    // test pass false. The result may be null and has to be checked.
    return addUnknown ? m_frequencies.FindOrAddByValue(value) : m_frequencies.FindByValue(value);
}

// ---- Find or create ---------------------------------------------------------

uint32_t TCore_MasterData::FindOrCreateClub(const QString &initial, bool create)
{
    // A club made from a single text (a person's club column) takes it as
    // its name too: lists and reports print the name.
    return FindOrCreateByName<TQOR_Club>(
        m_clubs, initial, create, [](const TQOR_Club &club) { return club.GetClubInitial(); },
        [](TQOR_Club &club, const QString &text) {
            // The search above compares the initial, so this is the text by which a later call
            // finds the club again.
            club.SetInitial(text);
            club.SetName(text);
        });
}

uint32_t TCore_MasterData::FindOrCreateTeam(const QString &name, bool create)
{
    return FindOrCreateByName<TQOR_Team>(
        m_teams, name, create, [](const TQOR_Team &team) { return team.GetName(); },
        [](TQOR_Team &team, const QString &text) { team.SetName(text); });
}

uint32_t TCore_MasterData::FindOrCreateBlock(const QString &name, bool create)
{
    return FindOrCreateByName<TQOR_Block>(
        m_blocks, name, create, [](const TQOR_Block &block) { return block.GetName(); },
        [](TQOR_Block &block, const QString &text) { block.SetName(text); });
}

uint32_t TCore_MasterData::FindOrCreateUserByName(const QString &text, bool create)
{
    const QString &delimiter = m_settings.linkDelimiter;
    // Searching for an empty delimiter would succeed at position 0, so it is treated as not found.
    // Only the first delimiter splits: with ",", "A,B,C" becomes "A" and "B,C".
    const qsizetype at = delimiter.isEmpty() ? -1 : text.indexOf(delimiter);
    // Without a delimiter the text cannot be split into two names, so nobody is found or created,
    // even with create set.
    if (at < 0)
        return 0;
    // The whole delimiter separates the names, also one of several
    // characters.
    const QString lastName = text.left(at);
    // With the delimiter " - " and the text "Doe - John", at is 3 and the first name starts at 3 +
    // 3 = 6, giving "John".
    const QString firstName = text.mid(at + delimiter.size());
    // Both parts are needed: "Doe," or ",John" gives 0 rather than a person with half a name.
    if (IsBlank(lastName) || IsBlank(firstName))
        return 0;
    // Only the two names count here; the unique key settings that FindUser applies are not
    // consulted.
    const TQOR_User *found = Persons().FindFirst([&](const TQOR_User &person) {
        return NamesEqual(person.GetLastName(), lastName) && NamesEqual(person.GetFirstName(), firstName);
    });
    if (found)
        return found->GetKey();
    if (!create)
        return 0;
    auto person = std::make_unique<TQOR_User>(Persons().GetEngine());
    person->SetLastName(lastName);
    person->SetFirstName(firstName);
    // A person made here has no stored registrations yet, so there is nothing left to load for it.
    person->SetPilotsLoaded(true);
    // Stored first: a person that cannot be stored is not listed either.
    const uint32_t key = person->Insert();
    Persons().InsertSorted(std::move(person));
    return key;
}

// ---- Matching persons -----------------------------------------------------------

TQOR_User *TCore_MasterData::FindUser(const QString &lastName, const QString &firstName, const QString &country,
                                      const QString &licCode, const QString &licAddOn) const
{
    // The names must agree in any case. Country, licence code and add-on are compared only when
    // their setting is on, and an argument whose setting is off is ignored.
    return Persons().FindFirst([&](const TQOR_User &person) {
        return NamesEqual(person.GetLastName(), lastName) && NamesEqual(person.GetFirstName(), firstName)
               && (!m_settings.uniqueUserCountry || NamesEqual(person.GetCountry(), country))
               && (!m_settings.uniqueUserLicence || NamesEqual(person.GetLicCode(), licCode))
               && (!m_settings.uniqueUserLicenceAddOn || NamesEqual(person.GetLicAddOn(), licAddOn));
    });
}

// Compares the licence fields that the settings make part of the unique key. The source chooses
// whether the person's own licence or those of the registrations are compared, and a field whose
// setting is off counts as equal.
bool TCore_MasterData::LicenceMatches(const TQOR_User &person, const TQOR_User &imported, uint8_t licenceSource) const
{
    const bool byCode = m_settings.uniqueUserLicence;
    const bool byAddOn = m_settings.uniqueUserLicenceAddOn;
    switch (licenceSource) {
    case LicenceSource::kPerson:
        return (!byCode || NamesEqual(person.GetLicCode(), imported.GetLicCode()))
               && (!byAddOn || NamesEqual(person.GetLicAddOn(), imported.GetLicAddOn()));
    case LicenceSource::kRegistrations: {
        // A person without registrations has no licence that could contradict the import, so it
        // matches; the loop below would end in false for it.
        if ((!byCode && !byAddOn) || person.GetPilotCount() == 0)
            return true;
        for (int i = 0; i < person.GetPilotCount(); ++i) {
            const TQOR_UserAdds &registration = *person.GetPilot(i);
            // Code and add-on must agree on the same registration. If one registration has the
            // right code and another the right add-on, that is no match.
            if ((!byCode || NamesEqual(registration.GetLicCode(), imported.RegistrationLicCode))
                && (!byAddOn || NamesEqual(registration.GetLicAddOn(), imported.RegistrationLicAddOn)))
                return true;
        }
        return false;
    }
    // Any other source leaves the licence out of the decision.
    default:
        return true;
    }
}

TQOR_User *TCore_MasterData::FindMatchingUser(const TQOR_User &imported, bool onlyUnsynced, uint8_t strict,
                                              uint8_t licenceSource) const
{
    // An equal online id decides at once, before names, unique keys and onlyUnsynced are looked
    // at, so the person given may already have a sync key. An import without an online id gets
    // null here and goes on to the names.
    if (TQOR_User *online = FindUserByOnlineId(imported.GetZovovId()))
        return online;
    const TQOR_UserList &persons = Persons();
    // The walk runs from the end, so among several persons who fit, the last in the list is given,
    // while FindUser leaves the choice to FindFirst.
    for (int i = persons.Count() - 1; i >= 0; --i) {
        TQOR_User &person = *persons.Item(i);
        if (onlyUnsynced && person.GetSyncKey() != 0)
            continue;
        if (!NamesEqual(person.GetLastName(), imported.GetLastName())
            || !NamesEqual(person.GetFirstName(), imported.GetFirstName()))
            continue;
        // Only strict 1 applies the unique key checks; with any other value equal names are
        // enough. A person failing the checks does not end the search, as a namesake further on
        // may pass.
        if (strict != 1 || PassesUniqueKeyChecks(person, imported, licenceSource))
            return &person;
    }
    return nullptr;
}

bool TCore_MasterData::PassesUniqueKeyChecks(const TQOR_User &person, const TQOR_User &imported,
                                             uint8_t licenceSource) const
{
    // The country is taken from the persons themselves, whichever licence source is chosen.
    if (m_settings.uniqueUserCountry && !NamesEqual(person.GetCountry(), imported.GetCountry()))
        return false;
    return LicenceMatches(person, imported, licenceSource);
}
