/*
 * Maps clubs, teams and countries to their database tables, fills their lists from there and
 * answers look-ups and filter searches on them. An imported record reaches a stored one in two
 * steps: a list look-up finds the partner by trimmed initial or name, then MergeFrom takes over
 * the imported values text by text through MergeImportedText. Look-ups return the first hit in
 * list order and give up on a blank search text, so records without a name never match each other.
 * The country list also turns names into codes and codes into names. The country groups at the end
 * are held in memory only and arrange driver registrations by country for display.
 */
#include "model/Club.h"

#include "common/NameOrder.h"
#include "common/NeighbourSort.h"
#include "common/Routines.h"
#include "model/ImportMerge.h"

#include <initializer_list>

namespace {

// True for an empty filter, else when its upper case occurs in the upper
// case of one of the texts.
bool FilterMatchesAny(const QString &filter, std::initializer_list<const QString *> texts)
{
    if (filter.isEmpty())
        return true;
    const QString wanted = UpperCaseUnicode(filter);
    // The texts come as pointers, so a row is searched without copying its strings.
    for (const QString *text : texts) {
        if (UpperCaseUnicode(*text).contains(wanted))
            return true;
    }
    return false;
}

// The form in which look-ups by name compare: blanks at both ends removed,
// a to z and the umlauts upper-cased.
QString NameKey(const QString &name)
{
    return UpperCaseUmlauts(TrimText(name));
}

} // namespace

// Returns whether the merge changed the stored text. The difference test passed on is exact: "Abc"
// and "ABC" count as different, although the look-ups by name treat them as equal.
bool MergeImportedText(QString &stored, const QString &imported)
{
    // A "-" for a text that is already empty changes nothing.
    if (imported == ImportMerge::Clears() && stored.isEmpty())
        return false;
    return ImportMerge::Text(stored, imported, [](const QString &a, const QString &b) { return a != b; });
}

// ---- TQOR_Club --------------------------------------------------------------------

const TColumnMap &TQOR_Club::Columns()
{
    using namespace ColumnMap;
    using C = TQOR_Club;
    // Built once, on the first call; later calls return the same map, so references to it stay
    // valid.
    static const TColumnMap map(QStringLiteral("clubs"), {
        Column("clubinitial", &C::m_initial),
        Column("clubname", &C::m_name),
        Column("clubadresse", &C::m_address),
        Column("clubort", &C::m_location),
        Column("clubcountry", &C::m_country),
        Column("clubkontakt", &C::m_contact),
        Column("clubphone", &C::m_phone),
        Column("clubemail", &C::m_email),
        Column("clubweb", &C::m_web),
        Column("zovov", &C::m_zovov),
    });
    return map;
}

namespace {
// Nothing here reads these three objects: constructing them during static initialisation is their
// whole use, so they must not be removed as unused.
const TRegisterEntity<TQOR_Club> clubRegistration;
const TRegisterEntity<TQOR_Team> teamRegistration;
const TRegisterEntity<TQOR_Country> countryRegistration;
} // namespace

// ---- TPortalContactEntity -------------------------------------------------------

void TPortalContactEntity::Clear()
{
    // m_zovovImport is in no column map and is emptied here by hand. Otherwise a reused object
    // would carry the text of the previous record into MergeZovovFrom.
    TContactEntity::Clear();
    m_zovovImport.clear();
}

// Both the flag and the import text come from the imported record; the import text of this one
// plays no part.
void TPortalContactEntity::MergeZovovFrom(const TPortalContactEntity &imported)
{
    ImportMerge::Flag(m_zovov, imported.m_zovov, imported.m_zovovImport);
}

bool TQOR_Club::MatchesFilter(const QString &filter) const
{
    return FilterMatchesAny(filter, {&m_initial, &m_name, &m_address, &m_location, &m_country, &m_phone, &m_email,
                                     &m_web});
}

// The sync key is always taken over. The return value speaks for the contact texts only: a new
// sync key or a different zovov flag alone still gives false.
bool TQOR_Club::MergeFrom(const TQOR_Club &imported)
{
    SetSyncKey(imported.GetSyncKey());
    bool changed = false;
    // The merge stands to the left of the "or" on purpose. The other way round, the first changed
    // text would short-circuit the rest, and the texts after it would never be merged.
    for (QString TContactEntity::*text : ContactTexts())
        changed = MergeImportedText(this->*text, imported.*text) || changed;
    MergeZovovFrom(imported);
    return changed;
}

QString TQOR_Club::AuditText(TRowOperation operation) const
{
    // Both values go in with one arg call, so an initial that contains "%2" is written as it is
    // and not replaced by the key.
    return AuditLine(operation, QStringLiteral("Club \"%1\" [Key: %2]").arg(m_initial, QString::number(GetKey())));
}

// ---- TQOR_ClubList ------------------------------------------------------------------

void TQOR_ClubList::Sort()
{
    // The callback answers whether the two neighbours must swap, hence the reversed arguments.
    // Equal initials give false and keep their order.
    NeighbourSortBy([](const TQOR_Club &earlier, const TQOR_Club &later) {
        return NameOrder::Less(later.GetInitial(), earlier.GetInitial());
    });
}

void TQOR_ClubList::Load()
{
    LoadWhere();
    Sort();
}

// Blanks at the ends are ignored but letter case is not: "ABC " finds "ABC", not "abc". Team and
// country names are compared more loosely, through NameKey.
TQOR_Club *TQOR_ClubList::FindByInitial(const TQOR_Club &club) const
{
    const QString wanted = TrimText(club.GetInitial());
    if (wanted.isEmpty())
        return nullptr;
    return FindFirst([&wanted](const TQOR_Club &item) { return TrimText(item.GetInitial()) == wanted; });
}

// ---- TQOR_Team ----------------------------------------------------------------------

const TColumnMap &TQOR_Team::Columns()
{
    using namespace ColumnMap;
    using T = TQOR_Team;
    static const TColumnMap map(QStringLiteral("team"), {
        Column("number", &T::m_number),
        Column("initial", &T::m_initial),
        Column("name", &T::m_name),
        Column("address", &T::m_address),
        Column("location", &T::m_location),
        Column("country", &T::m_country),
        Column("contact", &T::m_contact),
        Column("phone", &T::m_phone),
        Column("email", &T::m_email),
        Column("web", &T::m_web),
        Column("comment", &T::m_comment),
        Column("zovov", &T::m_zovov),
    });
    return map;
}

bool TQOR_Team::MatchesFilter(const QString &filter) const
{
    return FilterMatchesAny(filter, {&m_name, &m_address, &m_location, &m_country, &m_contact, &m_phone, &m_email,
                                     &m_web, &m_comment});
}

void TQOR_Team::MergeFrom(const TQOR_Team &imported)
{
    SetSyncKey(imported.GetSyncKey());
    MergeZovovFrom(imported);
    // Number 0 means that the import brings none; the stored number then stays.
    if (imported.m_number != 0)
        m_number = imported.m_number;
    for (QString TContactEntity::*text : ContactTexts()) {
        // The initial is left as stored, even when the import has another one. The test compares
        // member pointers, not the texts.
        if (text != &TQOR_Team::m_initial)
            MergeImportedText(this->*text, imported.*text);
    }
    MergeImportedText(m_comment, imported.m_comment);
}

QString TQOR_Team::AuditText(TRowOperation operation) const
{
    return AuditLine(operation, QStringLiteral("Team \"%1\" [Key: %2]").arg(m_initial, QString::number(GetKey())));
}

// ---- TQOR_TeamList ------------------------------------------------------------------

void TQOR_TeamList::Sort()
{
    NeighbourSortBy([](const TQOR_Team &earlier, const TQOR_Team &later) {
        return NameOrder::Less(later.GetName(), earlier.GetName());
    });
}

void TQOR_TeamList::Load()
{
    LoadWhere();
    Sort();
}

TQOR_Team *TQOR_TeamList::FindByName(const TQOR_Team &team) const
{
    const QString wanted = NameKey(team.GetName());
    if (wanted.isEmpty())
        return nullptr;
    return FindFirst([&wanted](const TQOR_Team &item) { return NameKey(item.GetName()) == wanted; });
}

// ---- TQOR_Country -------------------------------------------------------------------

const TColumnMap &TQOR_Country::Columns()
{
    using namespace ColumnMap;
    using C = TQOR_Country;
    static const TColumnMap map(QStringLiteral("country_code"), {
        Column("code0", &C::m_code0),
        Column("code1", &C::m_code1),
        Column("code2", &C::m_code2),
        Column("name", &C::m_name),
    });
    return map;
}

bool TQOR_Country::MatchesFilter(const QString &filter) const
{
    return FilterMatchesAny(filter, {&m_name, &m_code0, &m_code1, &m_code2});
}

void TQOR_Country::MergeFrom(const TQOR_Country &imported)
{
    for (QString TQOR_Country::*text : {&TQOR_Country::m_name, &TQOR_Country::m_code0, &TQOR_Country::m_code1,
                                        &TQOR_Country::m_code2})
        MergeImportedText(this->*text, imported.*text);
}

QString TQOR_Country::AuditText(TRowOperation operation) const
{
    return AuditLine(operation, QStringLiteral("Country \"%1\" [Key: %2]").arg(m_name, QString::number(GetKey())));
}

// ---- TQOR_CountryList ---------------------------------------------------------------

void TQOR_CountryList::Load()
{
    // Not sorted, unlike clubs and teams: the countries stay in the order in which they were
    // loaded.
    LoadWhere();
}

TQOR_Country *TQOR_CountryList::FindByName(const TQOR_Country &country) const
{
    const QString wanted = NameKey(country.GetName());
    if (wanted.isEmpty())
        return nullptr;
    return FindFirst([&wanted](const TQOR_Country &item) { return NameKey(item.GetName()) == wanted; });
}

// Turns a country name into the code chosen by display. The text comes back exactly as given,
// blanks included, when it is blank, names no known country, the display value asks for neither
// code, or that code is empty. For a country "Austria" with code1 "AT", " austria" gives "AT" with
// kCode1.
QString TQOR_CountryList::GetCountryDisplayName(const QString &text, uint8_t display) const
{
    const QString wanted = UpperCaseUnicode(TrimText(text));
    if (wanted.isEmpty())
        return text;
    const TQOR_Country *country = FindFirst(
        [&wanted](const TQOR_Country &item) { return UpperCaseUnicode(TrimText(item.GetName())) == wanted; });
    if (!country)
        return text;
    const QString code = display == CountryDisplay::kCode1   ? country->GetCode1()
                         : display == CountryDisplay::kCode2 ? country->GetCode2()
                                                             : QString();
    return code.isEmpty() ? text : code;
}

const TQOR_Country *TQOR_CountryList::FindByNameOrCode(const QString &text) const
{
    const QString wanted = UpperCaseUnicode(TrimText(text));
    if (wanted.isEmpty())
        return nullptr;
    // The length of the text says what it is: a code of one, two or three
    // letters, else a name.
    const auto compared = [length = wanted.size()](const TQOR_Country &item) -> QString {
        // One to three characters are compared with the code of that length only, never with
        // names. With code1 "AT" and code2 "AUT", "at" and "aut" both find the country.
        switch (length) {
        case 1: return item.GetCode0();
        case 2: return item.GetCode1();
        case 3: return item.GetCode2();
        default: return TrimText(item.GetName());
        }
    };
    return FindFirst([&](const TQOR_Country &item) { return UpperCaseUnicode(compared(item)) == wanted; });
}

QString TQOR_CountryList::ResolveCountryName(const QString &text) const
{
    const TQOR_Country *country = FindByNameOrCode(text);
    // An unknown text is passed through, so the caller keeps what was entered.
    return country ? country->GetName() : text;
}

// ---- TCountry, TCountryList ---------------------------------------------------------

int TCountry::Add(TQOR_UserAdds *registration)
{
    m_registrations.append(registration);
    return static_cast<int>(m_registrations.size()) - 1;
}

TQOR_UserAdds *TCountry::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? m_registrations.at(index) : nullptr;
}

void TCountry::SortRegistrations(const std::function<QString(const TQOR_UserAdds &)> &displayName)
{
    NeighbourSwapSort(m_registrations, [&displayName](const TQOR_UserAdds *earlier, const TQOR_UserAdds *later) {
        // A pair with a null entry is never swapped, so null entries keep their place and
        // displayName is never given one.
        if (!earlier || !later)
            return false;
        // displayName runs twice for each pair compared, so it should be cheap and keep giving the
        // same name during the sort.
        return NameOrder::Less(displayName(*later), displayName(*earlier));
    });
}

// Adds a group even when the name is already there; call FindCountry first to avoid a second one.
// The groups are held by unique_ptr, so a TCountry pointer survives later additions and Sort,
// while an index does not survive Sort.
int TCountryList::AddCountry(const QString &name)
{
    m_groups.push_back(std::make_unique<TCountry>(name));
    return GetCount() - 1;
}

TCountry *TCountryList::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? m_groups[static_cast<size_t>(index)].get() : nullptr;
}

// Letter case is ignored but blanks count, and an empty name is looked up like any other.
TCountry *TCountryList::FindCountry(const QString &name) const
{
    const QString wanted = UpperCaseUnicode(name);
    for (const auto &group : m_groups) {
        if (UpperCaseUnicode(group->GetName()) == wanted)
            return group.get();
    }
    return nullptr;
}

int TCountryList::CountIncluded() const
{
    int count = 0;
    for (const auto &group : m_groups)
        count += group->GetInclude() ? 1 : 0;
    return count;
}

void TCountryList::Sort(const std::function<QString(const TQOR_UserAdds &)> &displayName)
{
    // The swaps move only the owning pointers; the groups themselves stay where they are in
    // memory.
    NeighbourSwapSort(m_groups, [](const std::unique_ptr<TCountry> &earlier, const std::unique_ptr<TCountry> &later) {
        return NameOrder::Less(later->GetName(), earlier->GetName());
    });
    for (const auto &group : m_groups)
        group->SortRegistrations(displayName);
}
