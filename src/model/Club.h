#pragma once
// Clubs, teams and countries of the master data with their lists, and the
// country groups of the loaded event (not stored).
//
// A club is known by its initial (short name) throughout the program; a team
// by its name; a country by its name, with the one-, two- and three-letter
// codes by which a person's country text is resolved and shown.
//
// Merging an imported entity follows the import rule for texts: an empty
// imported text keeps the stored one, "-" clears it, any other text
// replaces it.

#include "model/ContactEntity.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TQOR_UserAdds;

// Takes an imported text by the import rule; true when the stored text
// changed (letter case counting).
bool MergeImportedText(QString &stored, const QString &imported);

// The contact texts with the flag for the online registration portal
// (zovov) that clubs and teams share, and the flag's import text.
class TPortalContactEntity : public TContactEntity {
public:
    using TContactEntity::TContactEntity;

    // Also empties the flag's import text.
    void Clear() override;

    bool GetZovov() const { return m_zovov; }
    void SetZovov(bool zovov) { m_zovov = zovov; }
    // Import only: "-" clears the flag on merging.
    const QString &GetZovovImport() const { return m_zovovImport; }
    void SetZovovImport(const QString &text) { m_zovovImport = text; }

protected:
    // The import's flag text "-" clears the flag, any other text that is not
    // empty takes the import's flag, an empty text keeps it.
    void MergeZovovFrom(const TPortalContactEntity &imported);

    bool m_zovov{};
    QString m_zovovImport;
};

// One row of table `clubs`. The club's location is its place (`clubort`).
class TQOR_Club : public TPortalContactEntity {
public:
    explicit TQOR_Club(TNexus_ServerEngine &engine) : TPortalContactEntity(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    void Reset() override { Clear(); }

    // True for an empty filter, else when the upper-cased filter occurs in
    // the upper-cased initial, name, address, place, country, phone, e-mail
    // or web address (the contact person is not searched).
    bool MatchesFilter(const QString &filter) const;
    // Takes the import's sync_key and its nine texts by the import rule;
    // true when a text changed. The zovov import text "-" clears the flag,
    // any other text that is not empty takes the import's flag; neither
    // counts as a change.
    bool MergeFrom(const TQOR_Club &imported);

    const QString &GetClubInitial() const { return m_initial; }
    const QString &GetClubName() const { return m_name; }

protected:
    // "Inserted Club \"<initial>\" [Key: <key>]", likewise Updated, Deleted.
    QString AuditText(TRowOperation operation) const override;
};

// The clubs of the master data, sorted by initial ignoring letter case.
class TQOR_ClubList : public TBaseListOf<TQOR_Club> {
public:
    using TBaseListOf<TQOR_Club>::TBaseListOf;

    // By initial, both mapped to upper case (a name that begins another
    // comes first); equal initials keep their order.
    void Sort() override;
    // Appends every row of `clubs` in table order, then sorts. The list is
    // not emptied first.
    void Load();
    // The first club whose initial, blanks at both ends removed, is the
    // given club's exactly (letter case counting); none for an empty
    // initial.
    TQOR_Club *FindByInitial(const TQOR_Club &club) const;
};

// One row of table `team`.
class TQOR_Team : public TPortalContactEntity {
public:
    explicit TQOR_Team(TNexus_ServerEngine &engine) : TPortalContactEntity(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    // A team keeps its stored fields.
    void Reset() override {}

    // True for an empty filter, else when the upper-cased filter occurs in
    // the upper-cased name, address, location, country, contact, phone,
    // e-mail, web or comment (the initial is not searched).
    bool MatchesFilter(const QString &filter) const;
    // Takes the import's sync_key, its number when not 0, and its name,
    // address, location, country, contact, phone, e-mail, web and comment by
    // the import rule; never the initial. The zovov flag as for clubs.
    void MergeFrom(const TQOR_Team &imported);

    uint32_t GetNumber() const { return m_number; }
    void SetNumber(uint32_t number) { m_number = number; }
    const QString &GetComment() const { return m_comment; }
    void SetComment(const QString &text) { m_comment = text; }

protected:
    // "Inserted Team \"<initial>\" [Key: <key>]", likewise Updated, Deleted.
    QString AuditText(TRowOperation operation) const override;

private:
    uint32_t m_number{};
    QString m_comment;
};

// The teams of the master data, sorted by name ignoring letter case.
class TQOR_TeamList : public TBaseListOf<TQOR_Team> {
public:
    using TBaseListOf<TQOR_Team>::TBaseListOf;

    void Sort() override;
    // Appends every row of `team` in table order, then sorts.
    void Load();
    // The first team whose name equals the given team's name, both with the
    // blanks at both ends removed and folded by UpperCaseUmlauts (a to z,
    // ä, ö, ü; "ß" and other letters stay); none for an empty name.
    TQOR_Team *FindByName(const TQOR_Team &team) const;
};

// One row of table `country_code`: code0 is compared with one-character
// texts, code1 with two-character and code2 with three-character texts.
class TQOR_Country : public TBaseObject {
public:
    explicit TQOR_Country(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    void Reset() override { Clear(); }

    // True for an empty filter, else when the upper-cased filter occurs in
    // the upper-cased name, code0, code1 or code2.
    bool MatchesFilter(const QString &filter) const;
    // Takes name and the three codes by the import rule.
    void MergeFrom(const TQOR_Country &imported);

    const QString &GetCode0() const { return m_code0; }
    void SetCode0(const QString &text) { m_code0 = text; }
    const QString &GetCode1() const { return m_code1; }
    void SetCode1(const QString &text) { m_code1 = text; }
    const QString &GetCode2() const { return m_code2; }
    void SetCode2(const QString &text) { m_code2 = text; }
    const QString &GetName() const { return m_name; }
    void SetName(const QString &text) { m_name = text; }

protected:
    // "Inserted Country \"<name>\" [Key: <key>]", likewise Updated, Deleted.
    QString AuditText(TRowOperation operation) const override;

private:
    QString m_code0;
    QString m_code1;
    QString m_code2;
    QString m_name;
};

// How a person's country is shown ([Display] Country of the settings).
namespace CountryDisplay {
constexpr uint8_t kCode1 = 1; // the two-letter code
constexpr uint8_t kCode2 = 2; // the three-letter code
} // namespace CountryDisplay

// The countries of the master data, in table order.
class TQOR_CountryList : public TBaseListOf<TQOR_Country> {
public:
    using TBaseListOf<TQOR_Country>::TBaseListOf;

    // Appends every row of `country_code` in table order.
    void Load();
    // The first country whose name equals the given one's as for teams;
    // none for an empty name.
    TQOR_Country *FindByName(const TQOR_Country &country) const;
    // The text to show for a person's country: the first country whose
    // name matches the text (blanks at both ends removed, both upper-cased)
    // gives its code1 (display 1) or code2 (display 2); any other display
    // value, a country without that code, an empty text or no matching
    // country give the text itself.
    QString GetCountryDisplayName(const QString &text, uint8_t display) const;
    // The country name for a name or code: the text (blanks at both ends
    // removed, upper-cased) is compared by its length with code0 (1),
    // code1 (2), code2 (3) or the name (any other length) of every country,
    // upper-cased; the first match gives its name. No match and an empty
    // text give the text itself.
    QString ResolveCountryName(const QString &text) const;

private:
    const TQOR_Country *FindByNameOrCode(const QString &text) const;
};

// One country group of the loaded event: a name and the registrations of
// that country, which the group does not own.
class TCountry {
public:
    explicit TCountry(const QString &name) : m_name(name) {}

    const QString &GetName() const { return m_name; }
    // Chosen for output; true at creation.
    bool GetInclude() const { return m_include; }
    void SetInclude(bool include) { m_include = include; }
    int Add(TQOR_UserAdds *registration);
    int GetCount() const { return static_cast<int>(m_registrations.size()); }
    // The registration at the index; none past either end.
    TQOR_UserAdds *GetItem(int index) const;

    // Sorts the registrations by the display name of each one's person
    // (names compared by their upper case); equal names keep their order,
    // and a missing registration stays where it is against its neighbours.
    void SortRegistrations(const std::function<QString(const TQOR_UserAdds &)> &displayName);

private:
    QString m_name;
    bool m_include = true;
    QList<TQOR_UserAdds *> m_registrations;
};

// The country groups of the loaded event; owns the groups.
class TCountryList {
public:
    TCountryList() = default;
    TCountryList(const TCountryList &) = delete;
    TCountryList &operator=(const TCountryList &) = delete;

    void Clear() { m_groups.clear(); }
    // Appends a new group of that name and gives its index.
    int AddCountry(const QString &name);
    int GetCount() const { return static_cast<int>(m_groups.size()); }
    // The group at the index; none past either end.
    TCountry *GetItem(int index) const;
    // The first group whose name equals the name, both upper-cased; none.
    TCountry *FindCountry(const QString &name) const;
    // The number of groups chosen for output.
    int CountIncluded() const;
    // The groups by name ignoring letter case, then within every group its
    // registrations by their persons' display names; equal names keep their
    // order.
    void Sort(const std::function<QString(const TQOR_UserAdds &)> &displayName);

private:
    std::vector<std::unique_ptr<TCountry>> m_groups;
};
