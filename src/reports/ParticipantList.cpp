/*
 * Sorts the participants of a section in place, then renders a table row for each registration
 * that passes the country filter. The columns are pointers into the template: Find looks them up,
 * Fill and SetNumber write texts through them, and the configuration renders a row from whatever
 * they hold at that moment. That makes the template shared state, so each row has to be filled
 * completely before it is rendered. Build and BuildCountry both run BuildList, which leaves the
 * header and data rows in members. GetBlock wraps those members in HTML and is of use only after a
 * build.
 */
#include "reports/ParticipantList.h"

#include "common/NameOrder.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "model/Club.h"
#include "model/MasterData.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/ParticipantManager.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportServices.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A transponder slot as the country group lists show it: number, "/" and car
// number, also for an empty slot.
QString TransponderPair(const TQOR_UserAdds &registration, int slot)
{
    // The temporary slot has its own getters and must be taken before the array below, which holds
    // just the four fixed slots.
    if (slot == TransponderSlot::kTemporary)
        return registration.GetTempTransponder() + u'/' + QString::number(registration.GetTempCarId());
    const QString numbers[] = {registration.GetTransponder1(), registration.GetTransponder2(),
                               registration.GetTransponder3(), registration.GetTransponder4()};
    // Slots count from 0 here but car numbers are asked for from 1: slot 0 joins GetTransponder1
    // and GetCarId(1). An empty transponder with car number 3 gives "/3".
    return numbers[slot] + u'/' + QString::number(registration.GetCarId(slot + 1));
}

// What a participant is sorted by: a text (upper-cased) or a number.
struct TSortEntry {
    QString text;
    // Stays 0 for a missing registration, which therefore sorts to the front in the numeric
    // orders.
    uint32_t number = 0;
    // Not owned and possibly null; the pointer itself identifies the participant when the new
    // order is applied.
    TQOR_UserAdds *registration = nullptr;
};

} // namespace

// ---- Columns -----------------------------------------------------------------------------------

void TReport_ListColumns::Find(TReport_Configuration *config, bool groupList)
{
    // A null configuration gives null for each column, so a Find without a template also drops the
    // pointers of an earlier one.
    const auto find = [config](const QString &name) -> TReport_ConfigItem * {
        return config ? config->FindField(name) : nullptr;
    };
    Nr = find(QStringLiteral("Nr"));
    Driver.Find(config);
    // The lists write the section code by their own rule (group list) or
    // not at all (participant list).
    Driver.Section = nullptr;
    for (int slot = 0; slot < 4; ++slot)
        Transponders[size_t(slot)] = find(QStringLiteral("TX%1").arg(slot + 1));
    Transponders[TransponderSlot::kTemporary] = find(QStringLiteral("TempTX"));
    Freq = find(QStringLiteral("Freq"));
    for (int n = 0; n < 3; ++n)
        ResFreq[size_t(n)] = find(QStringLiteral("ResFreq%1").arg(n + 1));
    // Reset before the early return, so that an object used for a group list before keeps no group
    // columns when it is reused for a participant list.
    Section = nullptr;
    Blank.fill(nullptr);
    if (!groupList)
        return;
    Section = find(QStringLiteral("Section"));
    for (int n = 0; n < 5; ++n)
        Blank[size_t(n)] = find(QStringLiteral("TextField%1").arg(n + 1));
    // The five text fields took indexes 0 to 4; these two fill the rest of the seven.
    Blank[5] = find(QStringLiteral("Conflicts"));
    Blank[6] = find(QStringLiteral("FreqHistory"));
}

// The texts stay in the template until they are overwritten. A column added to this struct has to
// be written here too, or a row would repeat the value of the driver before it. Nr and Section are
// left to the caller.
void TReport_ListColumns::Fill(const TReport_Base &page, const TQOR_UserAdds &registration,
                               bool transponderPairs) const
{
    Driver.Fill(page, registration);
    // The upper bound is included because the temporary slot is the last one.
    for (int slot = 0; slot <= TransponderSlot::kTemporary; ++slot) {
        if (TReport_ConfigItem *column = Transponders[size_t(slot)])
            column->SetValueText(ReportDataText(transponderPairs ? TransponderPair(registration, slot)
                                                                 : registration.GetTransponderText(slot)));
    }
    const ITextSource &gui = page.Environment().Services.GuiTexts();
    if (Freq)
        Freq->SetValueText(ReportDataText(registration.GetFrequencyText(gui)));
    for (int n = 0; n < 3; ++n) {
        if (TReport_ConfigItem *column = ResFreq[size_t(n)])
            column->SetValueText(ReportDataText(registration.GetAlternativeFrequencyText(n + 1, gui)));
    }
    for (TReport_ConfigItem *column : Blank)
        SetColumnText(column, QString());
}

// Nr is not touched, so SetNumber may run before or after this.
void TReport_ListColumns::Clear() const
{
    Driver.Clear();
    for (TReport_ConfigItem *column : Transponders)
        SetColumnText(column, QString());
    SetColumnText(Freq, QString());
    for (TReport_ConfigItem *column : ResFreq)
        SetColumnText(column, QString());
    SetColumnText(Section, QString());
    for (TReport_ConfigItem *column : Blank)
        SetColumnText(column, QString());
}

void TReport_ListColumns::SetNumber(int number) const
{
    SetColumnText(Nr, QString::number(number) + u'.');
}

// ---- Country filter ----------------------------------------------------------------------------

bool IsOfCountry(const TReport_Base &page, const TQOR_UserAdds &registration, const QString &country)
{
    const TQOR_User *person = registration.GetUser();
    const QString code = person ? person->GetCountry() : QString();
    // A code of blanks counts as no country, and so does a missing person, whose code was set to
    // empty above.
    if (TrimText(code).isEmpty()) {
        if (TrimText(country).isEmpty())
            return true;
        const IReport_Services &services = page.Environment().Services;
        // Both languages are compared, since the caller's name may come from either text source.
        return NamesEqual(country, services.GuiTexts().GetText(TextId(12500)))
            || NamesEqual(country, services.ReportTexts().GetText(TextId(12500)));
    }
    const TCore_MasterData *masterData = page.Environment().RaceManager.GetMasterData();
    // Without master data the code stands in for the name: "XY" then matches only a country passed
    // as "XY".
    const QString name = masterData ? masterData->Countries().ResolveCountryName(code) : code;
    return NamesEqual(name, country);
}

// ---- Participant list --------------------------------------------------------------------------

TReport_Participant::TReport_Participant(const TReport_Environment &env) : TReport_Base(env) {}
TReport_Participant::~TReport_Participant() = default;

bool TReport_Participant::SortParticipants(TQOR_Section &section, int sortOrder)
{
    // Checked before anything is moved, so a refused order leaves the participants as they were.
    if (sortOrder < ParticipantSortOrder::kName || sortOrder > ParticipantSortOrder::kPilotNumber)
        return false;
    TRace_ParticipantManager &participants = section.GetParticipantManager();
    const bool byNumber =
        sortOrder == ParticipantSortOrder::kFrequency || sortOrder == ParticipantSortOrder::kPilotNumber;
    std::vector<TSortEntry> entries;
    entries.reserve(size_t(participants.GetCount()));
    for (int i = 0; i < participants.GetCount(); ++i) {
        TSortEntry entry;
        entry.registration = participants.GetParticipant(i);
        const TQOR_UserAdds *registration = entry.registration;
        const TQOR_User *person = registration ? registration->GetUser() : nullptr;
        switch (sortOrder) {
        case ParticipantSortOrder::kName:
            entry.text = person ? person->GetDisplayName() : QString();
            break;
        case ParticipantSortOrder::kCountry:
            entry.text = person ? person->GetCountry() : QString();
            break;
        case ParticipantSortOrder::kClub:
            entry.text = registration && registration->GetClub() ? registration->GetClub()->GetName() : QString();
            break;
        case ParticipantSortOrder::kFrequency:
            entry.number = registration ? registration->GetActiveFrequencyKey() : 0;
            break;
        // Only the pilot number is left here, because the range check above let no other value
        // through.
        default: entry.number = registration ? registration->GetPilotNr() : 0; break;
        }
        entries.push_back(std::move(entry));
    }
    // One key each, ties keep their order: the stable sort reaches the order
    // passes of neighbour swaps would. Texts in the order of names people
    // read (the locale's collation, letter case aside).
    if (byNumber)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const TSortEntry &a, const TSortEntry &b) { return a.number < b.number; });
    else
        std::stable_sort(entries.begin(), entries.end(),
                         [](const TSortEntry &a, const TSortEntry &b) { return NameOrder::Less(a.text, b.text); });

    // The participant list takes the new order; entries already in place
    // are not moved.
    for (int i = 0; i < int(entries.size()); ++i) {
        // Positions before i are final, so the search starts behind i. With A B C wanted as C A B,
        // C is found at 2 and moved to 0; A and B have then shifted into place and are skipped.
        const TQOR_UserAdds *wanted = entries[size_t(i)].registration;
        if (participants.GetParticipant(i) == wanted)
            continue;
        for (int j = i + 1; j < participants.GetCount(); ++j) {
            if (participants.GetParticipant(j) == wanted) {
                participants.MoveParticipant(j, i);
                break;
            }
        }
    }
    return true;
}

bool TReport_Participant::Build(TReport_Configuration *configuration, TQOR_Section &section)
{
    return BuildList(configuration, section, nullptr);
}

// The address is passed on, so even an empty name filters: it selects the drivers without a
// country. Only a null pointer means no filter.
bool TReport_Participant::BuildCountry(TReport_Configuration *configuration, TQOR_Section &section,
                                       const QString &country)
{
    return BuildList(configuration, section, &country);
}

bool TReport_Participant::BuildList(TReport_Configuration *configuration, TQOR_Section &section,
                                    const QString *country)
{
    try {
        // Cleared ahead of every return, so a build that fails early leaves no rows of the
        // previous one for GetBlock.
        m_headerRow.clear();
        m_dataRows.clear();
        m_configuration = configuration;
        if (!configuration)
            return false;
        m_columns.Find(configuration, false);
        BindSection(&section);

        m_title = ReportDataText(section.GetCode()) + QStringLiteral(" - ") + ReportDataText(ReportText(TextId(12351)));
        // The section name is page text already.
        SetInfoLine(country ? m_sectionName + QStringLiteral("  :  ") + ReportDataText(*country) : m_sectionName);

        bool sorted = false;
        // An exception while sorting is treated like an unknown sort order. The build still
        // succeeds, but it returns before the header row is made, and the block shows the info
        // line over an empty table.
        try {
            sorted = SortParticipants(section, m_env.RaceManager.RaceConfig().SortOrder);
        } catch (...) {
            sorted = false;
        }
        // Another sort order gives the list without rows.
        if (!sorted)
            return true;

        if (!BuildHeaderBlock())
            return false;
        m_headerRow = configuration->BuildHeaderRow();

        const TRace_ParticipantManager &participants = section.GetParticipantManager();
        // Counts the rows written, not the participants looked at, so skipped ones leave no gap.
        // If the second of three is filtered out, the others are numbered "1." and "2." with row
        // indexes 0 and 1.
        int written = 0;
        for (int i = 0; i < participants.GetCount(); ++i) {
            const TQOR_UserAdds *registration = participants.GetParticipant(i);
            // Must precede the country test and Fill, which both take a reference.
            if (!registration)
                continue;
            if (country && !IsOfCountry(*this, *registration, *country))
                continue;
            m_columns.Fill(*this, *registration, false);
            m_columns.SetNumber(written + 1);
            // Comes last in the loop, since it renders the texts that Fill and SetNumber have just
            // put into the columns.
            m_dataRows += configuration->BuildDataRowPlain(written);
            ++written;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// The outer table has two rows: the info line, and a cell holding an inner table with the header
// and data rows. The closing tags further down end the inner table first, then the cell, the row
// and the outer table.
QString TReport_Participant::GetBlock() const
{
    QString block;
    const QString table = QStringLiteral("<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">");
    for (const QString &line :
         {table, QStringLiteral("<tr>"), QStringLiteral("<td class=\"report_info\">"), m_infoLine,
          QStringLiteral("</td>"), QStringLiteral("</tr>"), QStringLiteral("<tr>"),
          QStringLiteral("<td class=\"tableborder\" width=\"100%\">"), table})
        AppendLine(line, block);
    AppendLine(m_headerRow, block);
    AppendLine(m_dataRows, block);
    for (const QString &line : {QStringLiteral("</table>"), QStringLiteral("</td>"), QStringLiteral("</tr>"),
                                QStringLiteral("</table>"), QStringLiteral("<br>")})
        AppendLine(line, block);
    return block;
}
