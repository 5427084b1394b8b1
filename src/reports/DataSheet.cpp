// The data sheet of one participant: a page with a two-column table, one
// line per enabled column of the data-sheet template, the column's heading
// (report language) on the left and the participant's value on the right.
// The values come from the same column code as the participant lists.

#include "reports/ReportManager.h"

#include "common/Routines.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "reports/ParticipantList.h"
#include "reports/ReportConfigManager.h"

#include <exception>

namespace {

// What MakeDataSheet answers in place of WritePage's result when it gives up early or a standard
// exception ends the work.
const QString kNoDataSheet = QStringLiteral("-");

// Every non-empty transponder slot of the registration, as "number/car",
// separated by commas.
QString AllTransponders(const TQOR_UserAdds &registration)
{
    QStringList parts;
    // The bound is inclusive, so the temporary slot is listed as well.
    for (int slot = 0; slot <= TransponderSlot::kTemporary; ++slot) {
        const QString text = registration.GetTransponderText(slot);
        if (!text.isEmpty())
            parts << text;
    }
    return parts.join(QStringLiteral(", "));
}

// Build collects the table rows and sets the title and info line; GetBlock then wraps the rows in
// the page's frame. GetBlock is meant for after a Build that returned true, since a failed one
// leaves no rows.
class TReport_DataSheet final : public TReport_Base {
public:
    explicit TReport_DataSheet(const TReport_Environment &env) : TReport_Base(env) {}

    bool Build(TReport_Configuration *configuration, TQOR_Section &section, const TQOR_UserAdds &registration)
    {
        m_configuration = configuration;
        m_rows.clear();
        if (!configuration)
            return false;
        BindSection(&section);
        const TQOR_User *person = registration.GetUser();
        const QString name = person ? person->GetDisplayName() : QString();
        m_title = ReportDataText(section.GetCode()) + QStringLiteral(" - ") + ReportDataText(name);
        // Without a user the name is empty and the info line is the section name alone, with no
        // separator left hanging.
        SetInfoLine(name.isEmpty() ? m_sectionName : m_sectionName + QStringLiteral("  :  ") + ReportDataText(name));
        if (!BuildHeaderBlock())
            return false;

        // The list columns hold their values in the template's columns; the
        // transponder column of this template shows every slot at once.
        TReport_ListColumns columns;
        columns.Find(configuration, false);
        // The section column is looked up here and given its value after the shared Fill, because
        // this sheet supplies the section code itself.
        columns.Driver.Section = configuration->FindField(QStringLiteral("Section"));
        // The values are held in the configuration's own items, which are not part of this page,
        // so they are cleared before this participant's values go in.
        columns.Clear();
        columns.Fill(*this, registration, false);
        if (columns.Driver.Section)
            columns.Driver.Section->SetValueText(ReportDataText(GetPilotSectionCode(registration)));
        // Has to follow Fill, which would otherwise have the last word on the transponder column.
        // A template without the column gives null and is left alone.
        if (TReport_ConfigItem *transponder = configuration->FindField(QStringLiteral("Transponder")))
            transponder->SetValueText(ReportDataText(AllTransponders(registration)));
        // The sheet shows a single participant, so the running number is fixed at 1.
        columns.SetNumber(1);

        int line = 0;
        for (int i = 0; i < configuration->GetFieldCount(); ++i) {
            const TReport_ConfigItem *column = configuration->GetField(i);
            if (!column || !column->IsEnabled())
                continue;
            // Integer columns keep their value as a number, so it is turned into text here; the
            // other kinds are read as text.
            const QString value = column->GetValueKind() == TReport_ValueKind::Integer
                                      ? QString::number(column->GetValueInt())
                                      : column->GetValueText();
            // The stripe follows the lines written, not the column index: with column 1 disabled,
            // columns 0 and 2 still get tabledata1 and tabledata2.
            const QString cellClass = line % 2 == 0 ? QStringLiteral("tabledata1") : QStringLiteral("tabledata2");
            m_rows += QStringLiteral("<tr>\r\n<td class=\"tableheader\" width=\"35%\">") +
                      ReportDataText(ReportText(column->GetTextKey())) + QStringLiteral("</td>\r\n<td class=\"") +
                      cellClass + QStringLiteral("\">") + TReport_ConfigItem::HtmlText(value) +
                      QStringLiteral("</td>\r\n</tr>\r\n");
            ++line;
        }
        return true;
    }

    // Builds an outer table with two rows: the info line, then a bordered cell that holds the
    // inner table with the data rows. The closing tags must mirror this nesting.
    QString GetBlock() const
    {
        QString block;
        // The same opening tag serves the outer frame and the inner table.
        const QString table =
            QStringLiteral("<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">");
        for (const QString &text :
             {table, QStringLiteral("<tr>"), QStringLiteral("<td class=\"report_info\">"), m_infoLine,
              QStringLiteral("</td>"), QStringLiteral("</tr>"), QStringLiteral("<tr>"),
              QStringLiteral("<td class=\"tableborder\" width=\"100%\">"), table})
            AppendLine(text, block);
        AppendLine(m_rows, block);
        for (const QString &text : {QStringLiteral("</table>"), QStringLiteral("</td>"), QStringLiteral("</tr>"),
                                    QStringLiteral("</table>"), QStringLiteral("<br>")})
            AppendLine(text, block);
        return block;
    }

private:
    // Finished row markup. Build empties it first, so building again does not append to the rows
    // of an earlier participant.
    QString m_rows;
};

} // namespace

// Checks the configuration, the folder and the file before any page is built. The file is named by
// the participant's key, so key 42 gives DataSheet_42.html and a later sheet for the same
// participant in that folder gets the same name.
QString TRace_ReportManager::MakeDataSheet(TReport_Configuration *configuration, TQOR_Section &section,
                                           TQOR_UserAdds &participant)
{
    if (!configuration)
        return kNoDataSheet;
    const QString folder = SectionFolder(section, QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kNoDataSheet;
    const QString fileName = folder + QStringLiteral("DataSheet_") + QString::number(participant.GetKey()) +
                             QStringLiteral(".html");
    if (!CanWrite(fileName))
        return kNoDataSheet;
    try {
        TReport_DataSheet page(m_env);
        if (!page.Build(configuration, section, participant))
            return kNoDataSheet;
        TPageBlocks blocks;
        // The style path is relative to the page and climbs two folders.
        blocks.CssPrefix = QStringLiteral("../../");
        blocks.Data = page.GetBlock();
        // The page must still exist here, as WritePage takes it along with the block made from it.
        return WritePage(m_pageTemplate, page, blocks, fileName);
    } catch (const std::exception &) {
        return kNoDataSheet;
    }
}
