/*
 * Maps a person to a row of `users`, merges imported persons into stored ones, and manages each
 * person's registrations and the list of persons. Registrations are read once per person by
 * LoadPilots and point back to the person and the club; the searches, marks and counts then work
 * only on what is in memory. Visible persons replace the content of the list, while hidden ones
 * are appended to it and can be taken out again. Sorting and sorted insertion both use the display
 * name, whose word order comes from PersonSettings, so a change of that setting calls for a new
 * Sort.
 */
#include "model/User.h"

#include "common/NameOrder.h"
#include "common/Routines.h"
#include "model/Block.h"
#include "model/ImportMerge.h"
#include "model/PersonSettings.h"
#include "model/RaceServices.h"

#include <algorithm>
#include <initializer_list>


namespace {

// Persons load in groups; the progress of the hidden ones is reported after
// each group.
constexpr int kProgressStep = 10;

// Neither an invalid date nor day 0 (1899-12-30) is a date.
bool IsZeroDate(const QDateTime &date)
{
    return !date.isValid() || DateTimeToDayNumber(date) == 0.0;
}

bool EqualIgnoringCase(const QString &a, const QString &b)
{
    return UpperCaseUnicode(a) == UpperCaseUnicode(b);
}

} // namespace

// ---- TQOR_User ----------------------------------------------------------------------

TQOR_User::TQOR_User(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()), m_registrations(engine)
{
    // Called here because a virtual call from the base constructor does not reach this class's
    // Clear, and because the members it sets exist only now.
    Clear();
}

TQOR_User::~TQOR_User() = default;

const TColumnMap &TQOR_User::Columns()
{
    using namespace ColumnMap;
    using U = TQOR_User;
    // The lambda runs once, on the first call. It builds a vector because the visible column and
    // the picture columns cannot be written as plain Column entries of this class.
    static const TColumnMap map(QStringLiteral("users"), [] {
        std::vector<TColumn> columns{
            Column("zovov_id", &U::m_zovovId),
            Column("last_name", &U::m_lastName),
            Column("first_name", &U::m_firstName),
            Column("address_street_nr", &U::m_street),
            Column("address_zip_code", &U::m_zipCode),
            Column("address_location", &U::m_location),
            Column("address_country", &U::m_country),
            Column("phone", &U::m_phone),
            Column("email", &U::m_email),
            Column("birthday", &U::m_birthday),
            Column("block_nr", &U::m_blockNr, 1u),
            Column("club_id", &U::m_clubId),
            Column("is_licenced", &U::m_isLicenced),
            Column("lic_code", &U::m_licCode),
            Column("lic_add_on", &U::m_licAddOn),
            Column("lic_country_code", &U::m_licCountryCode),
            Column("lic_licenser", &U::m_licLicenser),
            Column("issue_date", &U::m_issueDate),
            Column("validity", &U::m_validity, uint16_t(365)),
            Column("exhibitor", &U::m_exhibitor),
        };
        // The base keeps the visible flag; the column stores it.
        TColumn visible;
        visible.name = QStringLiteral("visible");
        visible.kind = TColumnKind::Boolean;
        visible.setDefault = [](TBaseObject &entity) { entity.SetVisible(true); };
        visible.bind = [](const TBaseObject &entity, TSqliteStatement &statement, int parameter) {
            statement.BindBool(parameter, entity.GetVisible());
        };
        visible.read = [](TBaseObject &entity, const TNexusQuery &query, int field) {
            // A NULL in the row counts as visible, so a person is hidden only by a stored false.
            entity.SetVisible(query.FieldIsNull(field) || query.FieldBool(field));
        };
        visible.copy = [](TBaseObject &to, const TBaseObject &from) { to.SetVisible(from.GetVisible()); };
        visible.fits = &ColumnMap::Detail::Fits<U>;
        columns.push_back(visible);
        for (TColumn &column : TQOR_Picture::Columns<U>(&U::m_picture))
            columns.push_back(std::move(column));
        columns.push_back(Column("voice_key", &U::m_voiceKey));
        return columns;
    }());
    return map;
}

namespace {
const TRegisterEntity<TQOR_User> userRegistration;
} // namespace

void TQOR_User::Clear()
{
    TBaseObject::Clear();
    // Must follow the base's Clear: the column default of block_nr is 1, and the association from
    // the settings takes its place. The texts below are no columns, so they are emptied by hand; a
    // leftover one would steer the next MergeFrom.
    m_blockNr = PersonSettings().defaultAssociation;
    BirthdayImportText.clear();
    BlockImportText.clear();
    ClubImportText.clear();
    IsLicencedImportText.clear();
    RegistrationLicCode.clear();
    RegistrationLicAddOn.clear();
}

bool TQOR_User::LoadByKey(uint32_t key)
{
    SetKey(key);
    return LoadFirst(QStringLiteral("\"key\" = ?1"), {key});
}

QString TQOR_User::GetDisplayName() const
{
    // An empty name part still leaves the space, so a person with only the last name "Smith" is
    // shown and sorted as "Smith " when the last name comes first.
    if (PersonSettings().FirstNameFirst())
        return m_firstName + u' ' + m_lastName;
    return m_lastName + u' ' + m_firstName;
}

bool TQOR_User::MatchesFilter(const QString &filter) const
{
    if (filter.isEmpty())
        return true;
    // Each field is tested on its own. With last name "Smith" and first name "Ann", the filter
    // "smi" matches through the last name, but "smith ann" does not match through the two names
    // together.
    const std::initializer_list<const QString *> texts = {&m_lastName, &m_firstName, &m_street, &m_zipCode,
                                                          &m_location, &m_country, &m_phone, &m_email};
    // Upper-casing keeps a text's length: a filter longer than every field
    // (a pasted page) matches none, and is not upper-cased for each of
    // 10,000 persons.
    qsizetype longest = 0;
    for (const QString *text : texts)
        longest = std::max(longest, text->size());
    if (filter.size() > longest)
        return false;
    const QString wanted = UpperCaseUnicode(filter);
    for (const QString *text : texts) {
        if (UpperCaseUnicode(*text).contains(wanted))
            return true;
    }
    return false;
}

bool TQOR_User::MergeFrom(const TQOR_User &imported)
{
    const TQOR_PersonSettings &settings = PersonSettings();
    // Taken over without a condition, even when the imported value is 0.
    SetSyncKey(imported.GetSyncKey());
    // A source without online ids (an XML person list) must not clear the
    // stored one.
    if (imported.m_zovovId != 0)
        m_zovovId = imported.m_zovovId;
    // Starts after sync_key and zovov_id, so a merge that alters only these two returns false. The
    // lines below use |= because its right side always runs; with || the first change would stop
    // the merging of the remaining fields.
    bool changed = false;

    // Names differ as soon as a letter's case differs, so "smith" can be corrected to "Smith". For
    // the other texts a difference in case alone is no difference.
    const auto differExactly = [](const QString &a, const QString &b) { return a != b; };
    const auto differIgnoringCase = [](const QString &a, const QString &b) { return !EqualIgnoringCase(a, b); };
    changed |= ImportMerge::Text(m_lastName, imported.m_lastName, differExactly);
    changed |= ImportMerge::Text(m_firstName, imported.m_firstName, differExactly);
    for (QString TQOR_User::*text : {&TQOR_User::m_street, &TQOR_User::m_zipCode, &TQOR_User::m_location,
                                     &TQOR_User::m_phone, &TQOR_User::m_email, &TQOR_User::m_licCode,
                                     &TQOR_User::m_licAddOn, &TQOR_User::m_licCountryCode,
                                     &TQOR_User::m_licLicenser})
        changed |= ImportMerge::Text(this->*text, imported.*text, differIgnoringCase);
    // Worked out before the merge, which may change m_country. An empty country may be filled at
    // any time, a stored one is replaced only when syncUserCountry is on.
    const bool mayReplaceCountry = m_country.isEmpty() || settings.syncUserCountry;
    changed |= ImportMerge::Text(m_country, imported.m_country, [&](const QString &a, const QString &b) {
        return mayReplaceCountry && !EqualIgnoringCase(a, b);
    });

    changed |= ImportMerge::Key(m_blockNr, imported.m_blockNr, imported.BlockImportText, settings.syncUserBlock);
    changed |= ImportMerge::Key(m_clubId, imported.m_clubId, imported.ClubImportText, settings.syncUserClub);

    changed |= ImportMerge::Flag(m_isLicenced, imported.m_isLicenced, imported.IsLicencedImportText);

    // Three cases: the clearing text removes the stored birthday, an invalid or zero date keeps
    // it, and a real date replaces it. Dates are not compared with the stored ones, so any real
    // date counts as a change; the issue date below follows the same rule but has no clearing
    // text.
    if (imported.BirthdayImportText == ImportMerge::Clears()) {
        m_birthday = QDateTime();
        changed = true;
    } else if (!IsZeroDate(imported.m_birthday)) {
        m_birthday = imported.m_birthday;
        changed = true;
    }
    // 0 means not given: with 365 stored, an imported 0 keeps 365 and an imported 730 replaces it.
    if (imported.m_validity != 0 && imported.m_validity != m_validity) {
        m_validity = imported.m_validity;
        changed = true;
    }
    if (!imported.m_exhibitor.isEmpty() && !EqualIgnoringCase(imported.m_exhibitor, m_exhibitor)) {
        m_exhibitor = imported.m_exhibitor;
        changed = true;
    }
    if (!IsZeroDate(imported.m_issueDate)) {
        m_issueDate = imported.m_issueDate;
        changed = true;
    }
    changed |= m_picture.MergeFrom(imported.m_picture, ImagesFolder());
    return changed;
}

bool TQOR_User::ReplaceKey(uint32_t newKey)
{
    const uint32_t oldKey = GetKey();
    {
        // Changes the `users` row alone; registrations that hold the person's key are not touched
        // here.
        TQueryGuard query(GetEngine());
        query->SetSQL(QStringLiteral("UPDATE \"users\" SET \"key\" = ?1 WHERE \"key\" = ?2"));
        query->Params().BindInt(1, newKey);
        query->Params().BindInt(2, oldKey);
        query->ExecSQL();
    }
    // Follows the update so that an exception from the database leaves the object with its old
    // key.
    SetKey(newKey);
    // The arg call with several texts fills all places in one pass, so a name that itself contains
    // "%3" is not taken for a placeholder.
    WriteEventLog(QStringLiteral("Replacing Key of existing User \"%1 %2\" [Key: %3 -> %4]")
                      .arg(m_lastName, m_firstName, QString::number(oldKey), QString::number(newKey)),
                  EventLogType::kWarning, EventLogSource::kDataManager);
    return true;
}

QString TQOR_User::GetBlockName(const TQOR_BlockList &blocks) const
{
    return blocks.GetInitialByKey(m_blockNr);
}

QString TQOR_User::AuditText(TRowOperation operation) const
{
    return AuditLine(operation, QStringLiteral("User \"%1 %2\" [Key: %3]")
                                    .arg(m_lastName, m_firstName, QString::number(GetKey())));
}

// ---- Registrations ------------------------------------------------------------------

void TQOR_User::LoadPilots()
{
    // A flag rather than the count decides, so that a person without registrations is not queried
    // again. Without it a second call would append the same rows once more.
    if (m_pilotsLoaded)
        return;
    // Registrations that AddPilot put in earlier already have their person and club, so only those
    // from this index on are bound.
    const int first = m_registrations.Count();
    m_registrations.Load(GetKey());
    TQOR_Club *club = RaceServices().FindClub(m_clubId);
    for (int i = first; i < m_registrations.Count(); ++i) {
        m_registrations.Item(i)->SetUser(this);
        m_registrations.Item(i)->SetClub(club);
    }
    m_pilotsLoaded = true;
}

int TQOR_User::AddPilot(std::unique_ptr<TQOR_UserAdds> registration)
{
    // The registration must not be null. It keeps a plain pointer to this person, who therefore
    // has to outlive it at the same address; release hands the ownership to the registrations.
    registration->SetUser(this);
    registration->SetClub(RaceServices().FindClub(m_clubId));
    return m_registrations.Add(registration.release());
}

uint32_t TQOR_User::GetPilotKeyOfSection(uint32_t sectionKey) const
{
    const TQOR_UserAdds *registration = FindPilotOfSection(sectionKey);
    // 0 means no registration in the section, or one that has no key yet.
    return registration ? registration->GetKey() : 0;
}

bool TQOR_User::MarkPilotsOfSections(const QList<uint32_t> &sectionKeys)
{
    bool any = false;
    for (int i = 0; i < m_registrations.Count(); ++i) {
        TQOR_UserAdds *registration = m_registrations.Item(i);
        if (sectionKeys.contains(registration->GetSectionId())) {
            // Marks are only set here, never taken away, so registrations outside the sections
            // keep an earlier mark. With sections 3 and 5 and registrations in 5 and 8, the one in
            // 5 is marked and the result is true.
            registration->SetMark(true);
            any = true;
        }
    }
    // The person's own mark is overwritten in both directions; an empty section list clears it.
    SetMark(any);
    return any;
}

bool TQOR_User::DrivesBothSections(uint32_t sectionA, uint32_t sectionB) const
{
    const TQOR_UserAdds *first = FindPilotOfSection(sectionA);
    const TQOR_UserAdds *second = FindPilotOfSection(sectionB);
    // Being registered is not enough, both registrations must also be in use. The same section
    // given twice needs just one such registration.
    return first && first->GetInUse() && second && second->GetInUse();
}

void TQOR_User::ClearPilotsInUse()
{
    for (int i = 0; i < m_registrations.Count(); ++i)
        m_registrations.Item(i)->SetInUse(false);
}

void TQOR_User::BindClubToPilots()
{
    // Registrations hold a club pointer, not the key, so they go on pointing to the former club
    // after m_clubId changes until this has run.
    TQOR_Club *club = RaceServices().FindClub(m_clubId);
    for (int i = 0; i < m_registrations.Count(); ++i)
        m_registrations.Item(i)->SetClub(club);
}

// ---- TQOR_UserList ------------------------------------------------------------------

void TQOR_UserList::Sort()
{
    SortByTextIgnoringCase([](const TQOR_User &person) { return person.GetDisplayName(); });
}

// The first index is where the newly read persons begin; those before it are left alone.
void TQOR_UserList::FinishLoaded(int first, bool withRegistrations)
{
    for (int i = first; i < Count(); ++i) {
        TQOR_User *person = Item(i);
        // Reading a row fills m_picture directly through its columns, so the file name is passed
        // through the setter once here.
        person->SetPictureFile(person->GetPictureFile());
        if (withRegistrations)
            person->LoadPilots();
    }
}

void TQOR_UserList::Load(bool visible, bool withRegistrations, bool sort)
{
    // Frees the persons held so far; pointers to them and to their registrations are invalid
    // afterwards. It is also why FinishLoaded may start at 0.
    ClearAndFree();
    const QString order = PersonSettings().FirstNameFirst() ? QStringLiteral("\"first_name\", \"last_name\"")
                                                            : QStringLiteral("\"last_name\", \"first_name\"");
    // The order given to the database is what remains when sort is false. Sort then arranges by
    // display name ignoring case, which can differ from the database's order.
    const int loaded = LoadWhere(QStringLiteral("\"visible\" = ?1"), {visible}, order);
    FinishLoaded(0, withRegistrations);
    if (sort && loaded > 0)
        Sort();
}

void TQOR_UserList::LoadHidden(const TProgress &progress)
{
    int total = 0;
    {
        // Counts in advance so that progress has a total; the block ends the use of this query
        // before the persons are read.
        TQueryGuard query(GetEngine());
        query->SetSQL(QStringLiteral("SELECT COUNT(*) FROM \"users\" WHERE \"visible\" = ?1"));
        query->Params().BindBool(1, false);
        query->Open();
        total = query->Eof() ? 0 : static_cast<int>(query->FieldInt(0));
    }
    const int first = Count();
    int loaded = 0;
    ForEachLoaded<TQOR_User>(GetEngine(), QStringLiteral("\"visible\" = ?1"), {false},
                             QStringLiteral("\"last_name\", \"first_name\""), [&](std::unique_ptr<TQOR_User> person) {
                                 Add(std::move(person));
                                 ++loaded;
                                 // Reports full groups only: 25 hidden persons give calls at 10
                                 // and 20 but none at 25, so a caller cannot wait for loaded to
                                 // reach the total.
                                 if (progress && loaded % kProgressStep == 0)
                                     progress(loaded, total);
                             });
    // Hidden persons come without registrations and stay behind the earlier ones, by last name;
    // the list as a whole is not sorted again.
    FinishLoaded(first, false);
}

void TQOR_UserList::RemoveHidden()
{
    // Runs backwards because DeleteAt moves the following persons down by one, and a forward loop
    // would skip the next one.
    for (int i = Count() - 1; i >= 0; --i) {
        if (!Item(i)->GetVisible())
            DeleteAt(i);
    }
}

int TQOR_UserList::InsertSorted(std::unique_ptr<TQOR_User> person)
{
    // The comparison of Sort, so that a list stays in the order Sort gives.
    const QString wanted = person->GetDisplayName();
    // True when the new person belongs strictly in front of the item, so a person with an equal
    // name goes behind those already there. The list must be in the order of Sort for the steps
    // below to hold.
    const auto before = [&wanted](const TQOR_User &item) { return NameOrder::Less(wanted, item.GetDisplayName()); };
    // With no or one person present the position is left to the sorting Add and then looked up.
    if (Count() < 2) {
        TQOR_User *added = Add(std::move(person), true);
        return IndexOf(added);
    }
    if (before(*Item(0))) {
        Insert(0, person.release());
        return 0;
    }
    if (!before(*Item(Count() - 1)))
        return Add(std::move(person));
    for (int i = 0; i + 1 < Count(); ++i) {
        // Looks for the gap between a name at or below the new one and a name above it. For
        // "Davis" in Adams, Clark, Evans the test fails at 0 and holds at 1, so the person is
        // inserted at 2.
        if (!before(*Item(i)) && before(*Item(i + 1))) {
            Insert(i + 1, person.release());
            return i + 1;
        }
    }
    // Not reached: between a first name at or below and a last name above
    // there is always a step from one to the other. Kept so that the
    // person is listed whatever the names hold.
    return Add(std::move(person));
}

TQOR_UserAdds *TQOR_UserList::FindUserAddsByKey(uint32_t key) const
{
    // Only loaded registrations can be found; persons read by LoadHidden have none until
    // LoadPilots runs for them.
    for (int i = 0; i < Count(); ++i) {
        if (TQOR_UserAdds *registration = Item(i)->FindPilotByKey(key))
            return registration;
    }
    return nullptr;
}

TQOR_UserAdds *TQOR_UserList::FindUserAddsByTransponder(const QString &number, uint16_t carNumber) const
{
    for (int i = 0; i < Count(); ++i) {
        const TQOR_User *person = Item(i);
        for (int j = 0; j < person->GetPilotCount(); ++j) {
            // If several registrations fit, the first person in list order wins, so the result can
            // depend on the sorting.
            if (person->GetPilot(j)->HasTransponder(number, carNumber))
                return person->GetPilot(j);
        }
    }
    return nullptr;
}

TQOR_UserAdds *TQOR_UserList::FindMatchingUserAdds(const TQOR_UserAdds &registration) const
{
    // Matches by person and section and ignores the registration's own key, so another record of
    // the same entry finds its counterpart in the list.
    const TQOR_User *person = FindByKey(registration.GetUserId());
    return person ? person->FindPilotOfSection(registration.GetSectionId()) : nullptr;
}

int TQOR_UserList::GetUserAddsCount() const
{
    int count = 0;
    for (int i = 0; i < Count(); ++i)
        count += Item(i)->GetPilotCount();
    return count;
}

void TQOR_UserList::ClearUserAddsSyncKeys()
{
    for (int i = 0; i < Count(); ++i) {
        const TQOR_User *person = Item(i);
        for (int j = 0; j < person->GetPilotCount(); ++j)
            person->GetPilot(j)->SetSyncKey(0);
    }
    // The loop reaches only loaded registrations, while this statement has no condition and also
    // resets rows of persons who are not in the list.
    TQueryGuard query(GetEngine());
    query->SetSQL(QStringLiteral("UPDATE \"user_adds\" SET \"sync_key\" = 0"));
    query->ExecSQL();
}
