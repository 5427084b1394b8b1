#pragma once
// The participant list of a section: every registration of the section in
// the loaded event (or only the drivers of one country), in the race
// configuration's participant sort order, with transponders and
// frequencies, written through the participants template the caller passes.
//
// The columns the participant list and the group list (GroupList.h) share
// are TReport_ListColumns: the row number, the driver columns of the ranking
// tables, the five transponder slots and the frequencies; the group list
// adds the section code and the blank columns.
//
// A page object lives for one page. Main thread only.

#include "reports/RankingTable.h"
#include "reports/ReportBase.h"

#include <QString>

#include <array>
#include <cstdint>

class TQOR_Section;
class TQOR_UserAdds;
class TReport_ConfigItem;
class TReport_Configuration;

// The columns of the participant and group lists. Each reference is the
// template's column of that name, none when the template lacks it (then it
// is not written). Every column found gets a value in every row.
struct TReport_ListColumns {
    // "Nr": the row number (participant list) or the start position (group
    // list), followed by ".".
    TReport_ConfigItem *Nr = nullptr;
    // Licence, pilot number, name, country, club, sponsor, comment, team,
    // age group and car data, as in the ranking tables. Its Section column
    // stays unused: the group list writes its own section code.
    TReport_DriverColumns Driver;
    // "TX1" to "TX4" and "TempTX" (the temporary transponder).
    std::array<TReport_ConfigItem *, 5> Transponders{};
    TReport_ConfigItem *Freq = nullptr;
    // "ResFreq1" to "ResFreq3": the other frequencies.
    std::array<TReport_ConfigItem *, 3> ResFreq{};
    // Group list only: "Section", "TextField1" to "TextField5", "Conflicts"
    // and "FreqHistory" (the last seven always empty).
    TReport_ConfigItem *Section = nullptr;
    std::array<TReport_ConfigItem *, 7> Blank{};

    // Finds the columns of the configuration; the group-list columns only
    // for the group list.
    void Find(TReport_Configuration *config, bool groupList);
    // Every column of the driver. With transponderPairs each transponder
    // cell is the slot's number, "/" and its car number even for an empty
    // slot (the country group lists); otherwise an empty slot gives an
    // empty cell. Section stays as it is.
    void Fill(const TReport_Base &page, const TQOR_UserAdds &registration, bool transponderPairs) const;
    // The row number "<number>." alone, every other column empty.
    void Clear() const;
    void SetNumber(int number) const;
};

// The participant sort orders of the race configuration ([Participant]
// SortOrder).
namespace ParticipantSortOrder {
constexpr int kName = 1;
constexpr int kCountry = 2;
constexpr int kClub = 3;
constexpr int kFrequency = 4;
constexpr int kPilotNumber = 5;
} // namespace ParticipantSortOrder

class TReport_Participant final : public TReport_Base {
public:
    explicit TReport_Participant(const TReport_Environment &env);
    ~TReport_Participant() override;

    // Sorts the section's participants (the order stays) and builds a row
    // for each. False without a template or when the header fails.
    bool Build(TReport_Configuration *configuration, TQOR_Section &section);
    // The same, with rows only for the drivers of the country (its name).
    bool BuildCountry(TReport_Configuration *configuration, TQOR_Section &section, const QString &country);
    // The section's block: info line, header row and rows in one frame.
    QString GetBlock() const;

    // Puts the section's participants in the sort order: by display name,
    // country code, club name (each without regard to case), active
    // frequency or pilot number; equal ones keep their order. False, with
    // the order unchanged, for any other sort order.
    static bool SortParticipants(TQOR_Section &section, int sortOrder);

private:
    bool BuildList(TReport_Configuration *configuration, TQOR_Section &section, const QString *country);

    TReport_ListColumns m_columns;
};

// Whether the registration's person belongs to the country of a country
// list: his address country resolved to its name in the master countries,
// compared with the name without regard to case. A person without country
// belongs to the empty name and to the name of text 12500 ("No country", in
// the program's or the report language), under which the country lists
// group him; a registration without person counts as one without country.
bool IsOfCountry(const TReport_Base &page, const TQOR_UserAdds &registration, const QString &country);
