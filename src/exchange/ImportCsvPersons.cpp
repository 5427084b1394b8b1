// The person and registration rows of a CSV or Excel import: persons,
// section entries, persons with entries, participant lists and the members
// of an association package.
//
// A column's value comes through the grid's pairing; an unpaired column or
// a cell that does not convert gives the column's default. Where the merge
// of persons and entries looks at the text as written ("-" clears the
// stored value, an empty cell keeps it), the cell's text is kept beside the
// value in the entity's import texts.
//
// Names that stand for other rows (sections, clubs, associations, teams,
// persons) are looked up through tables built once per run, so a long file
// never walks the master lists row by row.

#include "exchange/ImportCsv.h"

#include "common/Clock.h"
#include "common/Routines.h"
#include "database/ServerEngine.h"
#include "exchange/DataImport.h"
#include "exchange/GridData.h"
#include "exchange/ImportFill.h"
#include "model/Club.h"
#include "model/Event.h"
#include "model/MasterData.h"
#include "model/Parameter.h"
#include "model/Participant.h"
#include "model/phases/ParticipantManager.h"
#include "model/phases/PilotRecords.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include <QDate>
#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

const char kClubReset[] = "Resetting Club SyncKeys...";
const char kImportingZov[] = "Importing ZOV Data...";

// The wording constants are plain char arrays, so each use turns them into a QString here.
// fromLatin1 maps one byte to one character, so a literal passed in must stay within Latin-1;
// UTF-8 text would come out garbled.
QString Latin(const char *text)
{
    return QString::fromLatin1(text);
}

// The values of one grid row, read through the pairing.
class TRow {
public:
    explicit TRow(TGridRecord &record) : m_record(record) {}
    // Takes the fields that reading added to the record off again. As a destructor it runs on
    // every way out of the row's scope, including an early return, a continue or an exception from
    // a merge, so the grid's columns stay those of the file.
    ~TRow() { m_record.RemoveAddedFields(); }
    TRow(const TRow &) = delete;
    TRow &operator=(const TRow &) = delete;

    // The field that GetValue answers is converted at once and no pointer to it is kept, because
    // fields added for this row go away with the TRow.
    QString Text(const QString &field, const QString &fallback = {})
    {
        return m_record.GetValue(field, fallback)->AsString();
    }
    // The cell as written; empty for an unpaired column.
    QString Raw(const QString &field) { return m_record.GetValue(field, QString())->AsString(); }
    int32_t Integer(const QString &field, int32_t fallback = 0)
    {
        return m_record.GetValue(field, fallback)->AsInteger();
    }
    uint32_t Cardinal(const QString &field) { return m_record.GetValue(field, 0u)->AsCardinal(); }
    bool Flag(const QString &field, bool fallback)
    {
        // The fallback is passed as text, so the default and a real cell go through the same
        // AsBoolean conversion. An unpaired "synthesizer" column, for example, is read as the text
        // "False".
        return m_record.GetValue(field, fallback ? QStringLiteral("True") : QStringLiteral("False"))->AsBoolean();
    }
    // An invalid QVariant as fallback means that there is no default date: the row supplies one or
    // none is given.
    QDateTime Date(const QString &field) { return m_record.GetValue(field, QVariant())->AsDate(); }
    uint32_t Frequency(const QString &field) { return m_record.GetValue(field, 0u)->AsFrequency(); }

private:
    TGridRecord &m_record;
};

// Look-ups by name for one run, built on first use. Clubs, associations
// and teams are found or created (the master data's own look-up, once per
// distinct text); sections by code, else by name; persons by their two
// names, the first in list order winning.
class TNameLookups {
public:
    // Keeps a reference, so the master data must outlive the look-ups. Each run makes its own
    // object; the tables inside are snapshots that do not follow later changes made elsewhere.
    explicit TNameLookups(TCore_MasterData &data) : m_data(data) {}

    // Answers the key of an existing section, or 0 for a blank or unknown text. Unlike clubs,
    // blocks and teams, a section is not created from a file's text, so callers must handle 0.
    uint32_t Section(const QString &text)
    {
        // The flag, not an empty table, tells whether the list was walked. With no sections at all
        // the tables stay empty, and testing them instead would repeat the walk for each row.
        if (!m_sectionsBuilt) {
            const TQOR_SectionList &sections = m_data.Sections();
            for (int i = 0; i < sections.Count(); ++i) {
                const TQOR_Section &section = *sections.Item(i);
                const QString code = ImportFill::NameLookupKey(section.GetCode());
                const QString name = ImportFill::NameLookupKey(section.GetName());
                // The first section in list order keeps a code or name that occurs twice. Blank
                // ones are left out, so they cannot match anything.
                if (!code.isEmpty() && !m_sectionCodes.contains(code))
                    m_sectionCodes.insert(code, section.GetKey());
                if (!name.isEmpty() && !m_sectionNames.contains(name))
                    m_sectionNames.insert(name, section.GetKey());
            }
            m_sectionsBuilt = true;
        }
        const QString key = ImportFill::NameLookupKey(text);
        if (key.isEmpty())
            return 0;
        // Codes win over names: if "A" is the code of section 5 and the name of section 3, the
        // answer is 5. A key of 0 counts as not found, which is why it can serve as the default of
        // value().
        if (const uint32_t found = m_sectionCodes.value(key, 0))
            return found;
        return m_sectionNames.value(key, 0);
    }

    // The cache key is the text exactly as written, so "Club A" and "club a" are two entries and
    // each asks the master data once.
    uint32_t Club(const QString &text) { return Cached(m_clubs, text, &TCore_MasterData::FindOrCreateClub); }
    uint32_t Block(const QString &text) { return Cached(m_blocks, text, &TCore_MasterData::FindOrCreateBlock); }
    uint32_t Team(const QString &text) { return Cached(m_teams, text, &TCore_MasterData::FindOrCreateTeam); }

    // The country as [Display] Country shows it.
    QString Country(const QString &text)
    {
        const auto it = m_countries.constFind(text);
        if (it != m_countries.constEnd())
            return it.value();
        const QString shown = m_data.GetCountryDisplayName(text);
        m_countries.insert(text, shown);
        return shown;
    }

    // "<last><delimiter><first>": the person of these names; with create a
    // new one when both parts are there and nobody has them.
    uint32_t Person(const QString &text, bool create)
    {
        const QString &delimiter = m_data.Settings().linkDelimiter;
        // The first delimiter splits the text: with ", " the text "Meyer, Jan, jr" gives the last
        // name "Meyer" and the first name "Jan, jr". An empty delimiter has to be caught here,
        // because indexOf finds an empty text at position 0.
        const qsizetype at = delimiter.isEmpty() ? -1 : text.indexOf(delimiter);
        if (at < 0)
            return 0;
        const QString last = text.left(at);
        const QString first = text.mid(at + delimiter.size());
        // Both parts are required, even with create set. This also covers a text that is nothing
        // but the delimiter, which ImportUserAdds uses as the fallback of an unpaired user_id.
        if (TrimText(last).isEmpty() || TrimText(first).isEmpty())
            return 0;
        // The walk over all persons waits until a text with two usable names comes up, so a file
        // without such texts does not pay for it.
        if (!m_personsBuilt) {
            const TQOR_UserList &persons = m_data.Users();
            for (int i = 0; i < persons.Count(); ++i) {
                const TQOR_User &person = *persons.Item(i);
                const QString key = PersonKey(person.GetLastName(), person.GetFirstName());
                if (!m_persons.contains(key))
                    m_persons.insert(key, person.GetKey());
            }
            m_personsBuilt = true;
        }
        const QString key = PersonKey(last, first);
        if (const uint32_t found = m_persons.value(key, 0))
            return found;
        if (!create)
            return 0;
        // The new person goes into the table at once, so the next row with the same names finds it
        // instead of creating a second one. A failed creation (0) is not stored, and a later row
        // tries again.
        const uint32_t made = m_data.FindOrCreateUserByName(text, true);
        if (made != 0)
            m_persons.insert(key, made);
        return made;
    }

    // After a merge stored or renamed persons behind the table's back.
    void ForgetPersons()
    {
        m_persons.clear();
        m_personsBuilt = false;
    }

    // The person FindUser would answer, through a table built once.
    TQOR_User *ListedPerson(const QString &last, const QString &first, const QString &country, const QString &licCode,
                            const QString &licAddOn)
    {
        return m_listed.Find(last, first, country, licCode, licAddOn);
    }

private:
    static QString PersonKey(const QString &last, const QString &first)
    {
        // The line break keeps the two names apart in the joined key. Without it "Ab" + "c" and
        // "A" + "bc" would be the same person.
        return ImportFill::NameLookupKey(last) + u'\n' + ImportFill::NameLookupKey(first);
    }

    // Shared by clubs, blocks and teams; the member pointer says which master data look-up to call
    // on a miss. The true passed to it asks for creation when the text is unknown.
    uint32_t Cached(QHash<QString, uint32_t> &cache, const QString &text,
                    uint32_t (TCore_MasterData::*findOrCreate)(const QString &, bool))
    {
        // A blank cell means no club, block or team. Leaving here keeps it from reaching the
        // creating look-up.
        if (TrimText(text).isEmpty())
            return 0;
        const auto it = cache.constFind(text);
        if (it != cache.constEnd())
            return it.value();
        const uint32_t key = (m_data.*findOrCreate)(text, true);
        // A result of 0 is cached as well, so a text that gave no key is not tried again in this
        // run.
        cache.insert(text, key);
        return key;
    }

    TCore_MasterData &m_data;
    bool m_sectionsBuilt = false;
    QHash<QString, uint32_t> m_sectionCodes;
    QHash<QString, uint32_t> m_sectionNames;
    QHash<QString, uint32_t> m_clubs;
    QHash<QString, uint32_t> m_blocks;
    QHash<QString, uint32_t> m_teams;
    QHash<QString, QString> m_countries;
    bool m_personsBuilt = false;
    QHash<QString, uint32_t> m_persons;
    // Kept apart from m_persons, because this table matches on five values (names, country,
    // licence code and add-on) and answers the person object, while m_persons matches on the two
    // names and answers a key.
    ImportFill::TListedPersons<TCore_MasterData, TQOR_User> m_listed{m_data};
};

// The person columns of a row. The licence columns are taken when the
// licence is kept on the person; code and add-on always, as the person's
// matching keys.
void FillPerson(TQOR_User &person, TRow &row, TNameLookups &names, const TCore_Parameter *parameter,
                bool withLicence)
{
    // The field names here carry no prefix, so this fill serves the data kinds whose match list
    // names person columns plainly. Association rows use "users:" names and are filled in their
    // own routine.
    person.SetZovovId(row.Cardinal(Latin("zovov_id")));
    person.SetLastName(row.Text(Latin("last_name")));
    person.SetFirstName(row.Text(Latin("first_name")));
    // Must happen before the person is handed to the merge, so that the merge sees the name in the
    // form it is stored in. Only the last name is changed, and without a parameter object it stays
    // as written.
    if (parameter && parameter->ImportToUpperCase)
        person.SetLastName(UpperCaseUnicode(person.GetLastName()));
    person.SetStreet(row.Text(Latin("address_street_nr")));
    person.SetZipCode(row.Text(Latin("address_zip_code")));
    person.SetLocation(row.Text(Latin("address_location")));
    // The country is brought to its display form here, and ImportParticipantList does the same
    // before it looks persons up. The two must stay alike, or the second pass would compare
    // different spellings.
    person.SetCountry(names.Country(row.Text(Latin("address_country"))));
    person.SetPhone(row.Text(Latin("phone")));
    person.SetEmail(row.Text(Latin("email")));
    person.SetExhibitor(row.Text(Latin("exhibitor")));

    person.BirthdayImportText = row.Raw(Latin("birthday"));
    person.SetBirthday(row.Date(Latin("birthday")));
    person.BlockImportText = row.Raw(Latin("block_nr"));
    // The person stores keys, not names, so block and club are resolved (and created if need be)
    // before the merge sees the person.
    person.SetBlockNr(names.Block(person.BlockImportText));
    person.ClubImportText = row.Raw(Latin("club_id"));
    person.SetClubId(names.Club(person.ClubImportText));

    person.SetLicCode(row.Text(Latin("lic_code")));
    person.SetLicAddOn(row.Text(Latin("lic_add_on")));
    // When the licence belongs to the section entry, these columns are skipped here and
    // FillRegistration takes them instead. RunUserDataRows passes opposite values to the two, so a
    // row's licence details land in one place.
    if (withLicence) {
        person.IsLicencedImportText = row.Raw(Latin("is_licenced"));
        person.SetIsLicenced(row.Flag(Latin("is_licenced"), false));
        person.SetLicCountryCode(row.Text(Latin("lic_country_code")));
        person.SetLicLicenser(row.Text(Latin("lic_licenser")));
    }
    person.SetIssueDate(row.Date(Latin("issue_date")));
    // The cell is read as 32 bits and narrowed through InRange, since a plain cast would turn
    // 65537 into 1.
    person.SetValidity(ImportFill::InRange<uint16_t>(row.Integer(Latin("validity"))));
    person.SetVisible(true);
    person.SetPilotsLoaded(true);
}

// The section-entry columns of a row (without the person and the section).
void FillRegistration(TQOR_UserAdds &registration, TRow &row, TNameLookups &names, bool withLicence)
{
    registration.MechImportText = row.Raw(Latin("mech_id"));
    // The mechanic is looked up without creating: an unknown name gives 0 and no new person,
    // whereas the user_id of a section entry may create one.
    registration.SetMechId(names.Person(registration.MechImportText, false));
    registration.TeamImportText = row.Raw(Latin("team_id"));
    registration.SetTeamId(names.Team(registration.TeamImportText));
    if (withLicence) {
        registration.IsLicencedImportText = row.Raw(Latin("is_licenced"));
        registration.SetIsLicenced(row.Flag(Latin("is_licenced"), false));
        registration.SetLicCode(row.Text(Latin("lic_code")));
        registration.SetLicAddOn(row.Text(Latin("lic_add_on")));
        registration.SetLicCountryCode(row.Text(Latin("lic_country_code")));
        registration.SetLicLicenser(row.Text(Latin("lic_licenser")));
    }
    // An empty cell, "-" and "0" all give the number 0 below. The kept text is what lets the merge
    // tell them apart.
    registration.PilotNrImportText = row.Raw(Latin("pilot_nr"));
    // Negative numbers become 0 before the cast to unsigned; -5 would otherwise turn into
    // 4294967291.
    registration.SetPilotNr(uint32_t(std::max<int32_t>(0, row.Integer(Latin("pilot_nr")))));
    for (int slot = 1; slot <= 4; ++slot) {
        const QString field = QStringLiteral("frequency_%1").arg(slot);
        // Slots count from 1 and the array from 0: "frequency_1" goes into element 0,
        // "frequency_4" into element 3.
        registration.FrequencyImportTexts[size_t(slot - 1)] = row.Raw(field);
        registration.SetFrequency(slot, row.Frequency(field));
    }
    registration.SynthesizerImportText = row.Raw(Latin("synthesizer"));
    registration.SetSynthesizer(row.Flag(Latin("synthesizer"), false));
    // 0 when the file names no slot: the merge then keeps a stored choice
    // and gives a new registration none.
    registration.SetActiveFrequency(ImportFill::InRange<uint8_t>(row.Integer(Latin("active_frequency"), 0)));
    // Blanks around a transponder id in the file are cut off, so they do not become part of the
    // stored id.
    registration.SetTransponder1(row.Text(Latin("transponder_id1")).trimmed());
    registration.SetTransponder2(row.Text(Latin("transponder_id2")).trimmed());
    registration.SetTransponder3(row.Text(Latin("transponder_id3")).trimmed());
    registration.SetTransponder4(row.Text(Latin("transponder_id4")).trimmed());
    registration.SetTempTransponder(row.Text(Latin("temp_transponder")).trimmed());
    for (int slot = 1; slot <= 4; ++slot)
        registration.SetCarId(slot, ImportFill::InRange<uint16_t>(row.Integer(QStringLiteral("car_id%1").arg(slot))));
    registration.SetTempCarId(ImportFill::InRange<uint16_t>(row.Integer(Latin("temp_car_id"))));
    registration.SetModel(row.Text(Latin("model")));
    registration.SetCarEngine(row.Text(Latin("engine")));
    registration.SetBody(row.Text(Latin("body")));
    registration.SetTyres(row.Text(Latin("tyres")));
    registration.SetRadio(row.Text(Latin("radio")));
    registration.SetBattery(row.Text(Latin("battery")));
    registration.SetAddon(row.Text(Latin("addon")));
    registration.SetSponsor(row.Text(Latin("sponsor")));
    registration.SetPersonalGoal1(row.Text(Latin("personal_goal1")));
    registration.SetPersonalGoal2(row.Text(Latin("personal_goal2")));
    registration.SetComment(row.Text(Latin("comment")));
    registration.SetAgeGroup(ImportFill::InRange<uint8_t>(row.Integer(Latin("agegroup"))));
    registration.SetLevel(ImportFill::InRange<uint8_t>(row.Integer(Latin("level"))));
    registration.SkillImportText = row.Raw(Latin("skill"));
    registration.SetSkill(uint32_t(std::max<int32_t>(0, row.Integer(Latin("skill")))));
    registration.RegisteredImportText = row.Raw(Latin("registered"));
    registration.SetRegistered(row.Flag(Latin("registered"), false));
}

// The age group of an association member by the birth year the add-on
// gives: 1 under 15, 2 under 19, 3 from 40 on, else 0 (and 0 without a year).
uint8_t AgeGroupOfBirthYear(int year, int currentYear)
{
    if (year < 1)
        return 0;
    // The age is the difference of calendar years, without day and month. With 2024 as the current
    // year, 2010 and later give 1, 2006 to 2009 give 2, 1985 to 2005 give 0, and 1984 and earlier
    // give 3. The youngest group is tested first, because its years would pass the next test too.
    if (year > currentYear - 15)
        return 1;
    if (year > currentYear - 19)
        return 2;
    if (year < currentYear - 39)
        return 3;
    return 0;
}

void ClearRegistrationSyncKeys(TCore_MasterData &data)
{
    // Entries hang on their persons, so their sync keys are cleared through the person list.
    data.Users().ClearUserAddsSyncKeys();
}

// The import log's line for a row refused for want of a name (%1 the data
// row, from 1).
const char kNoNameLine[] = "Sync Error : User [Row: %1] --> Neither last name nor first name";



} // namespace

// ---- Persons --------------------------------------------------------------------------

bool TImportCSVFile::HasPersonName(const QString &lastName, const QString &firstName)
{
    // One of the two names is enough: "Meyer" with a blank first name passes, two cells of spaces
    // do not. TNameLookups::Person is stricter and wants both.
    return !TrimText(lastName).isEmpty() || !TrimText(firstName).isEmpty();
}

void TImportCSVFile::RefuseNamelessRow(int row)
{
    // Counts and logs but does not end the row. A caller with its own loop must still call EndRow
    // before it goes on, or the progress would fall behind by one row.
    ++SkippedNew;
    SyncError(Latin(kNoNameLine).arg(row));
}

void TImportCSVFile::ImportUsers(TGridData &grid, int flags, bool setTotal)
{
    TCore_MasterData &data = *Services().MasterData;
    ResetTableSyncKeys(Latin(ImportFill::kUserReset), ImportFill::ClearListSyncKeys(data.Users()),
                       QStringLiteral("users"));
    TNameLookups names(data);
    TNexus_ServerEngine &engine = *Services().Engine;
    // The row function is given the record without its index, so the number is counted here. It
    // goes up before the name check, so refused rows count too and the log's number matches the
    // data row.
    int rowNumber = 0;
    RunGridRows(grid, setTotal, Latin(ImportFill::kImportingCsv), [&](TGridRecord &record) {
        ++rowNumber;
        TRow row(record);
        // A person needs a name: a row without one is never stored.
        if (!HasPersonName(row.Text(Latin("last_name")), row.Text(Latin("first_name")))) {
            RefuseNamelessRow(rowNumber);
            return;
        }
        auto person = std::make_unique<TQOR_User>(engine);
        FillPerson(*person, row, names, Services().Parameter, true);
        // Ownership goes to the merge, so the person must not be used after this line; only the
        // key is. A key of 0 means that there is no person whose age groups could be updated.
        const uint32_t key = MergeUser(std::move(person), flags, true, true, true);
        if (key != 0)
            UpdateAgeGroups(key);
    });
    // Sorting once after the last row is enough and spares a sort per row.
    data.Users().Sort();
}

// ---- Section entries ------------------------------------------------------------------

void TImportCSVFile::ImportUserAdds(TGridData &grid, int flags, bool setTotal)
{
    TCore_MasterData &data = *Services().MasterData;
    ResetTableSyncKeys(Latin(ImportFill::kUserAddsReset), [&data] { ClearRegistrationSyncKeys(data); },
                       QStringLiteral("user_adds"));
    TNameLookups names(data);
    TNexus_ServerEngine &engine = *Services().Engine;
    const QString delimiter = data.Settings().linkDelimiter;
    RunGridRows(grid, setTotal, Latin(ImportFill::kImportingCsv), [&](TGridRecord &record) {
        TRow row(record);
        auto registration = std::make_unique<TQOR_UserAdds>(engine);
        // The section first: a row without one creates no person.
        const QString sectionText = row.Text(Latin("section_id"));
        const uint32_t sectionKey = names.Section(sectionText);
        // The fallback is the bare delimiter, which holds no names and so leads to key 0 and the
        // log line for a missing person.
        const QString userText = row.Text(Latin("user_id"), delimiter);
        // With no section the person look-up is skipped altogether, since it could create a person
        // for an entry that is then left out.
        const uint32_t userKey = sectionKey != 0 ? names.Person(userText, true) : 0;
        if (sectionKey == 0) {
            LeaveOutRegistration(registration->GetKey(), sectionText);
        } else if (userKey == 0) {
            ++SkippedNew;
            SyncError(Latin(ImportFill::kUserMissingLine).arg(registration->GetKey()).arg(userText));
        } else {
            registration->SetUserId(userKey);
            registration->SetSectionId(sectionKey);
            // This data kind has no person columns to fill, so the licence columns always go to
            // the entry.
            FillRegistration(*registration, row, names, true);
            MergeUserAdds(std::move(registration), flags);
        }
    });
    // Runs after the last row, when the entries of the whole file are in place.
    data.BindClubsToPilots();
    data.Users().Sort();
}

// ---- Persons with entries -------------------------------------------------------------

void TImportCSVFile::RunUserDataRows(TGridData &grid, int flags)
{
    // Shows no status and sets no total; ImportUserData does both before calling. The loop goes by
    // index because the row number is needed for the sync key and the log.
    TCore_MasterData &data = *Services().MasterData;
    TNameLookups names(data);
    TNexus_ServerEngine &engine = *Services().Engine;
    for (int i = 0; i < grid.GetRecordCount(); ++i) {
        {
            // The inner block ends the TRow before the closing EndRow, so the added fields are
            // gone when a row is finished normally.
            TRow row(*grid.GetRecord(i));
            if (!HasPersonName(row.Text(Latin("last_name")), row.Text(Latin("first_name")))) {
                RefuseNamelessRow(i + 1);
                EndRow();
                continue;
            }
            const QString sectionText = row.Text(Latin("section_id"));
            const uint32_t sectionKey = names.Section(sectionText);
            // The section has to be known before the person is filled, as it decides whether the
            // licence is kept on the person or on the entry.
            const bool licenceOnEntry = LicenceOnRegistration(sectionKey);
            auto person = std::make_unique<TQOR_User>(engine);
            // Row 0 gets sync key 1, the same number the log uses for that row.
            person->SetSyncKey(i + 1);
            FillPerson(*person, row, names, Services().Parameter, !licenceOnEntry);
            // The licence criteria must agree with how the person was filled: if the licence went
            // to the entry, the person's own licence fields were left unfilled apart from code and
            // add-on.
            const uint32_t personKey =
                MergeUserEx(std::move(person), flags, false, true, true,
                            licenceOnEntry ? LicenceCriteria::kRegistrations : LicenceCriteria::kPerson);
            if (personKey != 0) {
                if (sectionKey == 0) {
                    // The person stays merged even though the entry is left out. No registration
                    // object exists yet at this point, hence the 0 for its key.
                    LeaveOutRegistration(0, sectionText);
                } else {
                    auto registration = std::make_unique<TQOR_UserAdds>(engine);
                    registration->SetUserId(personKey);
                    registration->SetSectionId(sectionKey);
                    FillRegistration(*registration, row, names, licenceOnEntry);
                    // Works on the filled entry, so it comes after FillRegistration, and before
                    // the merge takes the entry over.
                    PresetAgeGroup(*registration);
                    MergeUserAdds(std::move(registration), flags);
                }
                // Comes after the entry's merge so that a new entry is covered too, and also runs
                // when the row had no usable section.
                UpdateAgeGroups(personKey);
            }
        }
        EndRow();
    }
    data.BindClubsToPilots();
    data.Users().Sort();
}

void TImportCSVFile::ImportUserData(TGridData &grid, int flags, bool setTotal)
{
    TCore_MasterData &data = *Services().MasterData;
    // Both resets must come before the rows, because RunUserDataRows gives the persons new sync
    // keys that a later reset would wipe out.
    ResetTableSyncKeys(Latin(ImportFill::kUserReset), ImportFill::ClearListSyncKeys(data.Users()),
                       QStringLiteral("users"));
    ResetTableSyncKeys(Latin(ImportFill::kUserAddsReset), [&data] { ClearRegistrationSyncKeys(data); },
                       QStringLiteral("user_adds"));
    BeginGridRows(grid, setTotal, Latin(ImportFill::kImportingCsv));
    RunUserDataRows(grid, flags);
}

// ---- Participant list -----------------------------------------------------------------

void TImportCSVFile::ImportParticipantList(TGridData &grid, int flags, bool setTotal)
{
    // Every row is passed twice, once for persons and entries and once for the enrolment, and each
    // pass calls EndRow: 100 rows make a total of 200. ImportUserData gets false below so that it
    // does not put the total back to 100.
    if (setTotal)
        Total = 2 * grid.GetRecordCount();
    ImportUserData(grid, flags, false);

    EnsureEventLoaded();
    // A file with a "Key" column is the online list: its column gives each
    // participant's online id.
    const int onlineKeyIndex = grid.IndexOfField(QStringLiteral("Key"));
    const bool hasOnlineKeys = onlineKeyIndex >= 0;
    // Has to come before the enrolment loop, so that the clean-up works on the list as it was
    // before this file. Lists without online ids leave the participants alone.
    if (hasOnlineKeys)
        RemoveUnplacedOnlineParticipants();
    ShowStatus(QStringLiteral("Synchronizing Participant List..."));
    TCore_MasterData &data = *Services().MasterData;
    // A new set of look-ups, made after the first pass, so its tables are built from the persons
    // and sections as that pass left them.
    TNameLookups names(data);
    for (int i = 0; i < grid.GetRecordCount(); ++i) {
        {
            TGridRecord &record = *grid.GetRecord(i);
            TRow row(record);
            const QString lastName = row.Text(Latin("last_name"));
            const QString firstName = row.Text(Latin("first_name"));
            const QString country = names.Country(row.Text(Latin("address_country")));
            const QString licCode = row.Text(Latin("lic_code"));
            const QString licAddOn = row.Text(Latin("lic_add_on"));
            const uint32_t sectionKey = names.Section(row.Text(Latin("section_id")));
            uint32_t onlineId = 0;
            if (hasOnlineKeys) {
                // Read by column index instead of through the pairing, because "Key" is a column
                // of the file and not a destination field. A record without that cell gives the
                // online id 0.
                const TGridField *cell = record.GetField(onlineKeyIndex);
                onlineId = cell ? cell->AsCardinal() : 0;
            }
            TQOR_User *person = names.ListedPerson(lastName, firstName, country, licCode, licAddOn);
            TQOR_UserAdds *registration = person ? person->FindPilotOfSection(sectionKey) : nullptr;
            // A row whose person or entry was refused in the first pass finds nothing here and
            // enrols nobody; it still counts as done through EndRow.
            if (person && registration)
                EnrolParticipant(*person, *registration, sectionKey, onlineId);
        }
        EndRow();
    }
    // Waits for the end of the loop, so that linked sections are copied from complete participant
    // lists.
    CopyAllLinkedSectionParticipants();
}

// ---- Association members --------------------------------------------------------------

void TImportCSVFile::ImportAssociationMembers(TGridData &grid, int flags, bool setTotal)
{
    TCore_MasterData &data = *Services().MasterData;
    ResetTableSyncKeys(Latin(kClubReset), ImportFill::ClearListSyncKeys(data.Clubs()), QStringLiteral("clubs"));
    ResetTableSyncKeys(Latin(ImportFill::kUserReset), ImportFill::ClearListSyncKeys(data.Users()),
                       QStringLiteral("users"));
    BeginGridRows(grid, setTotal, Latin(kImportingZov));
    TNameLookups names(data);
    TNexus_ServerEngine &engine = *Services().Engine;
    const TCore_Parameter *parameter = Services().Parameter;
    // Taken once, so all rows are judged by the same year even if the import runs past midnight on
    // New Year's Eve.
    const int currentYear = WallClockNow().date().year();
    for (int i = 0; i < grid.GetRecordCount(); ++i) {
        {
            TRow row(*grid.GetRecord(i));
            if (!HasPersonName(row.Text(Latin("users:last_name")), row.Text(Latin("users:first_name")))) {
                RefuseNamelessRow(i + 1);
                EndRow();
                continue;
            }
            // The club is merged first because the person needs its key.
            auto club = std::make_unique<TQOR_Club>(engine);
            club->SetInitial(row.Text(Latin("clubs:clubinitial")));
            club->SetName(row.Text(Latin("clubs:clubname")));
            club->SetAddress(row.Text(Latin("clubs:clubadresse")));
            club->SetLocation(row.Text(Latin("clubs:clubort")));
            club->SetCountry(row.Text(Latin("clubs:clubcountry"), QStringLiteral("Deutschland")));
            club->SetContact(row.Text(Latin("clubs:clubkontakt")));
            club->SetPhone(row.Text(Latin("clubs:clubphone")));
            club->SetEmail(row.Text(Latin("clubs:clubemail")));
            club->SetWeb(row.Text(Latin("clubs:clubweb")));
            const uint32_t clubKey = MergeClub(std::move(club), flags);
            // Without a club key the person is not imported either, but the row still reaches
            // EndRow.
            if (clubKey != 0) {
                const QString addOn = row.Text(Latin("users:lic_add_on"), QStringLiteral("0"));
                bool isYear = false;
                // The add-on doubles as the birth year: "1987" gives 1987, while "A12" is no
                // number and gives 0. Trimming serves the conversion alone; addOn itself keeps the
                // text as written for the licence.
                int year = addOn.trimmed().toInt(&isYear);
                if (!isYear)
                    year = 0;
                const QString licencedText = row.Raw(Latin("users:is_licenced"));
                // The default here is true, unlike in FillPerson: an association list without that
                // column counts its members as licensed. The text above stays empty in that case.
                const bool licenced = row.Flag(Latin("users:is_licenced"), true);
                // The licence values are held in locals because they are needed again for the
                // entries, after the person has been moved into the merge.
                const QString licCode = row.Text(Latin("users:lic_code"));
                const QString licCountry = row.Text(Latin("users:lic_country_code"), QStringLiteral("DE"));
                const QString licenser = row.Text(Latin("users:lic_licenser"));

                auto person = std::make_unique<TQOR_User>(engine);
                person->SetSyncKey(i + 1);
                person->SetLastName(row.Text(Latin("users:last_name")));
                if (parameter && parameter->ImportToUpperCase)
                    person->SetLastName(UpperCaseUnicode(person->GetLastName()));
                person->SetFirstName(row.Text(Latin("users:first_name")));
                person->SetStreet(row.Text(Latin("users:address_street_nr")));
                person->SetZipCode(row.Text(Latin("users:address_zip_code")));
                person->SetLocation(row.Text(Latin("users:address_location")));
                person->SetCountry(row.Text(Latin("users:address_country"), QStringLiteral("DE")));
                person->SetPhone(row.Text(Latin("users:phone")));
                person->SetEmail(row.Text(Latin("users:email")));
                // Only the year is known, so 1987 becomes 1 January 1987. Without a year the date
                // is 30 December 1899, day zero of OLE dates.
                person->SetBirthday(year > 0 ? QDateTime(QDate(year, 1, 1), QTime(0, 0))
                                             : QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
                // Without a block column the member goes to the block "ZOV", which is created if
                // the master data lacks it.
                person->SetBlockNr(names.Block(row.Text(Latin("users:block_nr"), QStringLiteral("ZOV"))));
                person->SetClubId(clubKey);
                person->IsLicencedImportText = licencedText;
                person->SetIsLicenced(licenced);
                person->SetLicCode(licCode);
                person->SetLicAddOn(addOn);
                person->SetLicCountryCode(licCountry);
                person->SetLicLicenser(licenser);
                person->SetVisible(false);
                person->SetPilotsLoaded(true);
                const uint32_t personKey = MergeUser(std::move(person), flags, true, false, true);
                // The object is fetched again by key, as the person handed to the merge is no
                // longer ours and the merge may have worked on a stored one. The pointer is
                // borrowed from the master data.
                TQOR_User *merged = personKey != 0 ? data.FindUserObject(personKey) : nullptr;
                if (merged) {
                    // A hidden person comes without its entries.
                    merged->LoadPilots();
                    const uint8_t ageGroup = AgeGroupOfBirthYear(year, currentYear);
                    for (int j = 0; j < merged->GetPilotCount(); ++j) {
                        TQOR_UserAdds &registration = *merged->GetPilot(j);
                        bool changed = false;
                        // The entry is written only when something differs, so importing an
                        // unchanged list causes no database updates for entries.
                        if (registration.GetAgeGroup() != ageGroup) {
                            registration.SetAgeGroup(ageGroup);
                            changed = true;
                        }
                        const TQOR_Section *section = data.Sections().FindByKey(registration.GetSectionId());
                        // Sections that require no licence keep their entries' licence details,
                        // and so does an entry whose section is not in the list.
                        if (section && section->GetLicRequired()) {
                            // The five licence values are treated as one set: a difference in one
                            // of them rewrites all five.
                            if (registration.GetIsLicenced() != licenced || registration.GetLicCode() != licCode
                                || registration.GetLicAddOn() != addOn
                                || registration.GetLicCountryCode() != licCountry
                                || registration.GetLicLicenser() != licenser) {
                                registration.SetIsLicenced(licenced);
                                registration.SetLicCode(licCode);
                                registration.SetLicAddOn(addOn);
                                registration.SetLicCountryCode(licCountry);
                                registration.SetLicLicenser(licenser);
                                changed = true;
                            }
                        }
                        if (changed)
                            registration.Update();
                    }
                }
            }
        }
        EndRow();
    }
    data.BindClubsToPilots();
    data.Users().Sort();
}
