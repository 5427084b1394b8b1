#pragma once
// A person of the master data (one row of table `users`): a driver,
// mechanic or official with name, address, birthday, club and association,
// the fields of a racing licence, a picture and a voice key. The person
// takes part in sections through registrations, which it owns.
//
// The list of persons the master data keeps holds the visible persons in
// the order of their display names; hidden persons stay in the database and
// are loaded on demand.
//
// How names are shown, the association of a new person and the import
// switches come from the installed person settings (PersonSettings.h); the
// person's club from the master data through the race services.
//
// Main thread only.

#include "database/BaseObject.h"
#include "model/Picture.h"
#include "model/UserAdds.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TQOR_BlockList;

class TQOR_User : public TBaseObject, public TPictureOwner<TQOR_User> {
public:
    explicit TQOR_User(TNexus_ServerEngine &engine);
    // Frees the registrations.
    ~TQOR_User() override;

    static const TColumnMap &Columns();

    // Every own field to its default (the association of the settings,
    // validity 365, no birthday, every text empty); the registrations stay.
    void Clear() override;
    void Reset() override { Clear(); }

    // Loads the row of that key; false when there is none (the key stays
    // set). The stored picture name is taken as it is.
    bool LoadByKey(uint32_t key);

    // "<last> <first>", or "<first> <last>" with [Display] Name 2.
    QString GetDisplayName() const;
    // True for an empty filter, else when the filter occurs in the last or
    // first name, street, postal code, place, country, phone or e-mail, all
    // upper-cased.
    bool MatchesFilter(const QString &filter) const;
    // The import merge: takes from an imported copy of the person what the
    // merge rules let it take. True when a value changed; the caller then
    // stores the person.
    bool MergeFrom(const TQOR_User &imported);
    // Gives the stored row and the person the new key; the registrations'
    // rows keep pointing at the old one. Writes a warning to the message
    // log. Database errors reach the caller.
    bool ReplaceKey(uint32_t newKey);
    // The name of the person's association; empty when there is none.
    QString GetBlockName(const TQOR_BlockList &blocks) const;

    // ---- Registrations ----
    // Loads the person's registrations once (nothing when they were loaded
    // or handed over already); each gets the person and its club.
    void LoadPilots();
    bool PilotsLoaded() const { return m_pilotsLoaded; }
    void SetPilotsLoaded(bool loaded) { m_pilotsLoaded = loaded; }
    // Makes the person the registration's user, binds its club and appends
    // it; the person owns it from now on. Gives its index.
    int AddPilot(std::unique_ptr<TQOR_UserAdds> registration);
    // Takes the registration out of the person's list without freeing it.
    void RemovePilot(TQOR_UserAdds *registration) { m_registrations.Remove(registration); }
    int GetPilotCount() const { return m_registrations.Count(); }
    // The registration at the index; none past either end.
    TQOR_UserAdds *GetPilot(int index) const { return m_registrations.GetItem(index); }
    TQOR_UserAdds *FindPilotByKey(uint32_t key) const { return m_registrations.FindByKey(key); }
    TQOR_UserAdds *FindPilotOfSection(uint32_t sectionKey) const { return m_registrations.FindBySection(sectionKey); }
    uint32_t GetPilotKeyOfSection(uint32_t sectionKey) const;
    bool HasSection(uint32_t sectionKey) const { return FindPilotOfSection(sectionKey) != nullptr; }
    // Marks every registration of one of the sections (the others keep
    // their mark); the person's mark tells whether any matched.
    bool MarkPilotsOfSections(const QList<uint32_t> &sectionKeys);
    // The person has a registration for A that is in use and one for B
    // that is in use.
    bool DrivesBothSections(uint32_t sectionA, uint32_t sectionB) const;
    void ClearPilotsInUse();
    // Gives every registration the person's club (none when not found).
    void BindClubToPilots();
    const TQOR_UserAddsList &Pilots() const { return m_registrations; }

    // The person's node in the administration's tree; not owned.
    void *GetTreeNode() const { return m_treeNode; }
    void SetTreeNode(void *node) { m_treeNode = node; }

    // ---- Stored fields ----
    uint32_t GetZovovId() const { return m_zovovId; }
    void SetZovovId(uint32_t id) { m_zovovId = id; }
    const QString &GetLastName() const { return m_lastName; }
    void SetLastName(const QString &text) { m_lastName = text; }
    const QString &GetFirstName() const { return m_firstName; }
    void SetFirstName(const QString &text) { m_firstName = text; }
    const QString &GetStreet() const { return m_street; }
    void SetStreet(const QString &text) { m_street = text; }
    const QString &GetZipCode() const { return m_zipCode; }
    void SetZipCode(const QString &text) { m_zipCode = text; }
    const QString &GetLocation() const { return m_location; }
    void SetLocation(const QString &text) { m_location = text; }
    const QString &GetCountry() const { return m_country; }
    void SetCountry(const QString &text) { m_country = text; }
    const QString &GetPhone() const { return m_phone; }
    void SetPhone(const QString &text) { m_phone = text; }
    const QString &GetEmail() const { return m_email; }
    void SetEmail(const QString &text) { m_email = text; }
    // An invalid date-time or 1899-12-30 is no birthday.
    const QDateTime &GetBirthday() const { return m_birthday; }
    void SetBirthday(const QDateTime &date) { m_birthday = date; }
    uint32_t GetBlockNr() const { return m_blockNr; }
    void SetBlockNr(uint32_t key) { m_blockNr = key; }
    uint32_t GetClubId() const { return m_clubId; }
    void SetClubId(uint32_t key) { m_clubId = key; }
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
    const QDateTime &GetIssueDate() const { return m_issueDate; }
    void SetIssueDate(const QDateTime &date) { m_issueDate = date; }
    uint16_t GetValidity() const { return m_validity; }
    void SetValidity(uint16_t days) { m_validity = days; }
    const QString &GetExhibitor() const { return m_exhibitor; }
    void SetExhibitor(const QString &text) { m_exhibitor = text; }
    uint32_t GetVoiceKey() const { return m_voiceKey; }
    void SetVoiceKey(uint32_t key) { m_voiceKey = key; }

    // ---- Import only (never stored) ----
    // "-" clears the stored value in the merge.
    QString BirthdayImportText;
    QString BlockImportText;
    QString ClubImportText;
    QString IsLicencedImportText;
    // The licence code and add-on the import gives for the person's
    // registration (matching imported persons).
    QString RegistrationLicCode;
    QString RegistrationLicAddOn;

protected:
    // "Inserted User \"<last> <first>\" [Key: <key>]", likewise Updated and
    // Deleted.
    QString AuditText(TRowOperation operation) const override;

private:
    uint32_t m_zovovId{};
    QString m_lastName;
    QString m_firstName;
    QString m_street;
    QString m_zipCode;
    QString m_location;
    QString m_country;
    QString m_phone;
    QString m_email;
    QDateTime m_birthday;
    uint32_t m_blockNr{};
    uint32_t m_clubId{};
    bool m_isLicenced{};
    QString m_licCode;
    QString m_licAddOn;
    QString m_licCountryCode;
    QString m_licLicenser;
    QDateTime m_issueDate;
    uint16_t m_validity{};
    QString m_exhibitor;
    uint32_t m_voiceKey{};

    TQOR_UserAddsList m_registrations;
    void *m_treeNode = nullptr;
    bool m_pilotsLoaded = false;
};

// The persons of the master data, by display name; owns them.
class TQOR_UserList : public TBaseListOf<TQOR_User> {
public:
    using TBaseListOf::TBaseListOf;

    // By display name, both upper-cased (a name that begins another comes
    // first); equal names keep their order.
    void Sort() override;

    // Empties the list and loads the visible or the hidden persons in the
    // order of the display-name setting (last, first name or first, last
    // name), each with its registrations when asked; then sorts when asked
    // and a person came back. Database errors reach the caller.
    void Load(bool visible, bool withRegistrations, bool sort);
    // Appends the hidden persons by last and first name (the list is not
    // emptied, nothing sorted, no registrations) and reports the progress
    // after every tenth person: the number loaded so far and the number of
    // hidden persons.
    using TProgress = std::function<void(int loaded, int total)>;
    void LoadHidden(const TProgress &progress = {});
    // Frees every hidden person.
    void RemoveHidden();

    // Places the person by display name (compared as Sort compares) and
    // gives its index; a name equal to one listed goes behind it. A list
    // out of order (the display-name setting changed since it was sorted)
    // still takes the person, at a place between a lower and a higher name
    // or at an end.
    int InsertSorted(std::unique_ptr<TQOR_User> person);

    // The first registration with that key, person by person.
    TQOR_UserAdds *FindUserAddsByKey(uint32_t key) const;
    // The first registration, person by person, that carries the
    // transponder (TQOR_UserAdds::HasTransponder).
    TQOR_UserAdds *FindUserAddsByTransponder(const QString &number, uint16_t carNumber) const;
    // The registration of the same section of the first person whose key is
    // the registration's user_id.
    TQOR_UserAdds *FindMatchingUserAdds(const TQOR_UserAdds &registration) const;
    int GetUserAddsCount() const;
    // sync_key 0 on every registration, in memory and in table user_adds.
    void ClearUserAddsSyncKeys();

private:
    // Each person appended from `first` on takes its stored picture name
    // cleaned (now that its whole row is read) and, when asked, its
    // registrations.
    void FinishLoaded(int first, bool withRegistrations);
};
