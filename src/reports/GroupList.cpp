/*
 * Writes the drivers of a section's groups as HTML tables, one block for each group, optionally
 * limited to one country. The public builders first call Prepare, which drops the previous result
 * and binds the configuration and section, and then collect the output of BuildBlock in m_data for
 * GetData to return. The column set and the configuration are shared working state: a row's values
 * are put into the columns and then rendered by the configuration, so one object can build only
 * one list at a time. Exceptions end in a false result.
 */
#include "reports/GroupList.h"

#include "common/TextSource.h"
#include "model/Group.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportServices.h"

namespace {

// The groups of the race type: practice, training and qualifying from their
// group managers, finals from the final manager; none for another type.
const TRace_PhaseManager *GroupsOf(const TQOR_Section &section, TGroupType raceType)
{
    switch (raceType) {
    case TGroupType::gtPractice:
    case TGroupType::gtTraining:
    case TGroupType::gtQualy: return section.GetGroupManager(raceType);
    case TGroupType::gtFinal: return &section.GetFinalManager();
    default: return nullptr;
    }
}

} // namespace

TReport_Group::TReport_Group(const TReport_Environment &env) : TReport_Base(env) {}
TReport_Group::~TReport_Group() = default;

// Must run before BuildBlock, which uses m_configuration, m_columns and the bound section. The old
// output is cleared first, so a failure here leaves no text of an earlier list behind. The
// configuration is kept as a plain pointer and has to stay alive while the rows are built.
bool TReport_Group::Prepare(TReport_Configuration *configuration, TQOR_Section &section, const QString *country)
{
    m_data.clear();
    m_headerRow.clear();
    m_dataRows.clear();
    m_configuration = configuration;
    if (!configuration)
        return false;
    m_columns.Find(configuration, true);
    BindSection(&section);
    m_title = ReportDataText(section.GetCode()) + QStringLiteral(" - ") + ReportDataText(ReportText(TextId(12392)));
    // The section name is page text already.
    SetInfoLine(country ? m_sectionName + QStringLiteral("  :  ") + ReportDataText(*country) : m_sectionName);
    // A header block that cannot be built stops the builders before any group is written.
    return BuildHeaderBlock();
}

bool TReport_Group::BuildAll(TReport_Configuration *configuration, TQOR_Section &section, TGroupType raceType)
{
    return BuildGroups(configuration, section, raceType, TWalk::All, nullptr, nullptr);
}

// The list acts as a filter on the groups of the race type: blocks appear in the manager's order,
// a group listed twice is written once, and a group of another race type is ignored.
bool TReport_Group::BuildSelected(TReport_Configuration *configuration, TQOR_Section &section, TGroupType raceType,
                                  const QList<const TQOR_Group *> &groups)
{
    return BuildGroups(configuration, section, raceType, TWalk::Selected, &groups, nullptr);
}

bool TReport_Group::BuildCountry(TReport_Configuration *configuration, TQOR_Section &section, const QString &country,
                                 TGroupType raceType)
{
    return BuildGroups(configuration, section, raceType, TWalk::Country, nullptr, &country);
}

// The common loop of the three list builders; walk decides which groups are taken. If an exception
// comes midway, m_data may already hold finished blocks, so the text should be used only after a
// true result.
bool TReport_Group::BuildGroups(TReport_Configuration *configuration, TQOR_Section &section, TGroupType raceType,
                                TWalk walk, const QList<const TQOR_Group *> *groups, const QString *country)
{
    try {
        if (!Prepare(configuration, section, country))
            return false;
        // A race type without groups is not an error: the result is true with empty data, while
        // the title and header block are already prepared.
        const TRace_PhaseManager *manager = GroupsOf(section, raceType);
        if (!manager)
            return true;
        for (int i = 0; i < manager->GetGroupCount(); ++i) {
            const TQOR_Group *group = manager->GetGroup(i);
            if (!group)
                continue;
            if (walk == TWalk::Selected && !(groups && groups->contains(group)))
                continue;
            const QString block = BuildBlock(*group, 0, country);
            // A country list leaves out the groups without a driver of the
            // country altogether.
            if (walk == TWalk::Country && block.isEmpty())
                continue;
            // In the other walks a group without rows adds no table but still adds its line break.
            m_data += block;
            m_data += kReportCrLf;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Uses the caption form of the caller, while the list builders and the country version use form 0.
// A group without rows gives empty data and still returns true.
bool TReport_Group::BuildGroup(TReport_Configuration *configuration, TQOR_Section &section, int captionForm,
                               TQOR_Group &group)
{
    try {
        if (!Prepare(configuration, section, nullptr))
            return false;
        m_data = BuildBlock(group, captionForm, nullptr);
        return true;
    } catch (...) {
        return false;
    }
}

bool TReport_Group::BuildGroupCountry(TReport_Configuration *configuration, TQOR_Section &section,
                                      const QString &country, TQOR_Group &group)
{
    try {
        if (!Prepare(configuration, section, &country))
            return false;
        m_data = BuildBlock(group, 0, &country);
        return true;
    } catch (...) {
        return false;
    }
}

QString TReport_Group::GetData() const
{
    // The frame is added even when nothing was built, so an empty list returns two line breaks and
    // not an empty string.
    return kReportCrLf + m_data + kReportCrLf;
}

QString TReport_Group::GetCaption(const TQOR_Group &group, int captionForm) const
{
    const QString name = ReportDataText(group.GetDisplayName(m_env.Services.ReportTexts()));
    const QString separator = QStringLiteral(" - ");
    // Zero means no phase text. Finals take the default branch, so their caption starts with the
    // group name alone.
    int phaseText = 0;
    switch (group.GetRaceType()) {
    case TGroupType::gtPractice: phaseText = TextId(178); break;
    case TGroupType::gtTraining: phaseText = TextId(12362); break;
    case TGroupType::gtQualy: phaseText = TextId(12353); break;
    default: break;
    }
    // For a qualifying group the caption is "phase - group" in form 0 and "section - phase -
    // group" in form 1. Each part is page text before it is joined, so the result must not be
    // escaped again.
    QString caption = phaseText ? ReportDataText(ReportText(phaseText)) + separator + name : name;
    // The section name is page text already.
    if (captionForm == 1)
        caption = m_sectionName + separator + caption;
    return caption;
}

QString TReport_Group::GetSectionCode(const TQOR_UserAdds &registration) const
{
    // A driver may be registered in another section than the one printed. The printed section is
    // tried first, which saves the lookup for its own drivers; an unknown section shows "-".
    if (m_section && registration.GetSectionId() == m_section->GetKey())
        return ReportDataText(m_section->GetCode());
    const TQOR_Section *own = m_env.RaceManager.GetSectionManager().FindByKey(registration.GetSectionId());
    return own ? ReportDataText(own->GetCode()) : QStringLiteral("-");
}

// Rows are rendered before the frame, so a group with nothing to show returns an empty string
// instead of an empty table.
QString TReport_Group::BuildBlock(const TQOR_Group &group, int captionForm, const QString *country)
{
    QString rows;
    // Counts the rows written, apart from the position k. With three members of whom the second is
    // a placeholder, the numbers shown are 1 and 3, but the row indexes are 0 and 1.
    int written = 0;
    bool anyFull = false;
    for (int k = 1; k <= group.GetParticipantCount(); ++k) {
        const TQOR_UserAdds *member = group.GetParticipant(k - 1);
        // A driver made for an unknown transponder during a heat is left
        // out, but keeps his position.
        if (!member || member->GetPlaceholder())
            continue;
        if (country && !IsOfCountry(*this, *member, *country)) {
            // Another country's driver shows his position only.
            m_columns.Clear();
        } else {
            m_columns.Fill(*this, *member, country != nullptr);
            // The section column is optional in the configuration, and its pointer is null when
            // absent. Its text is set after Fill, so that Fill cannot replace it.
            if (m_columns.Section)
                m_columns.Section->SetValueText(GetSectionCode(*member));
            // Stays false when a country list found only drivers of other countries, and the
            // number-only rows are then discarded below.
            anyFull = true;
        }
        // Set after both branches, because Clear would otherwise remove the number again.
        m_columns.SetNumber(k);
        rows += m_configuration->BuildDataRowPlain(written);
        ++written;
    }
    if (!anyFull)
        return QString();

    // The outer table holds the caption in its first row and, in its second, a bordered cell with
    // the inner table for the header and driver rows.
    QString block;
    AppendLine(QStringLiteral("<table class=\"tabledata\" width=\"100%\" border=\"0\" cellspacing=\"0\" "
                              "cellpadding=\"0\" style=\"padding-bottom:5;\">"),
               block);
    AppendLine(QStringLiteral("<tr>"), block);
    AppendLine(QStringLiteral("<td class=\"tableinfo\">") + GetCaption(group, captionForm) + QStringLiteral("</td>"),
               block);
    AppendLine(QStringLiteral("</tr>"), block);
    AppendLine(QStringLiteral("<tr>"), block);
    AppendLine(QStringLiteral("<td class=\"tableborder\" width=\"100%\">"), block);
    AppendLine(QStringLiteral("<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">"), block);
    QString header;
    // A failing header costs only the header line; the drivers are still listed. A failure while
    // building the rows above is not caught here and makes the whole build return false.
    try {
        header = m_configuration->BuildHeaderRow();
    } catch (...) {
        header.clear();
    }
    AppendLine(header, block);
    AppendLine(rows, block);
    // Closes the inner table first, then the cell, row and table around it, in reverse order of
    // opening.
    for (const QString &line :
         {QStringLiteral("</table>"), QStringLiteral("</td>"), QStringLiteral("</tr>"), QStringLiteral("</table>")})
        AppendLine(line, block);
    return block;
}
