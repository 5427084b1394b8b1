/*
 * Holds what report pages share: the texts of the bound section and heat, the event and info
 * blocks, and the helpers that put tables together line by line. A page starts from Reset with
 * placeholder texts, is bound to a section, and for a heat page takes the heat's texts through
 * LoadHeatData before its caption and info line are built. The pieces are kept as strings of
 * finished markup, so data is escaped with ReportDataText when it enters a piece and not when
 * pieces are joined. Derived pages add their header row, data rows and configuration to the same
 * members.
 */
#include "reports/ReportBase.h"

#include "common/TextSource.h"
#include "model/Event.h"
#include "model/FinalLetters.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"
#include "reports/HeaderManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportServices.h"

#include <exception>

namespace {

// Stands for heat texts that have not been loaded and for a driver's section that cannot be found.
const QString kDash = QStringLiteral("-");
const QString kDefaultStyleSheet = QStringLiteral("Layout/CSS/qor.css");

// Pads but does not cut: 7 becomes 07, while 123 would stay 123.
QString TwoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

QString ThreeDigits(int value)
{
    return QString::number(value).rightJustified(3, u'0');
}

} // namespace

// Each character is replaced in a single pass, so the ampersands of the entities put in are not
// escaped again. A second call would do that: A<B becomes A&lt;B and then A&amp;lt;B, which the
// page shows as an entity. Text that has been through here must therefore not be passed again.
QString ReportDataText(const QString &text)
{
    QString result;
    // The extra 16 characters leave room for a few entities before the string has to grow.
    result.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': result += QStringLiteral("&amp;"); break;
        case u'<': result += QStringLiteral("&lt;"); break;
        case u'>': result += QStringLiteral("&gt;"); break;
        case u'"': result += QStringLiteral("&quot;"); break;
        case u'[': result += QStringLiteral("&#91;"); break;
        default: result += c; break;
        }
    }
    return result;
}

// Reset already asks the environment for the product text, the current event and the active
// section, so these must be usable before a page object is made.
TReport_Base::TReport_Base(const TReport_Environment &env) : m_env(env)
{
    Reset();
}

TReport_Base::~TReport_Base() = default;

QString TReport_Base::ReportText(int id) const
{
    return m_env.Services.ReportTexts().GetText(id);
}

// Title, caption and info block keep the non-breaking space until a build sets them. The event
// name and the heat texts are replaced at once by BindActiveSection at the end, which has to stay
// the last step for that reason.
void TReport_Base::Reset()
{
    m_eventBlock.clear();
    m_headerRow.clear();
    m_dataRows.clear();
    m_infoLine.clear();
    m_title = kReportNbsp;
    m_caption = kReportNbsp;
    m_infoBlock = kReportNbsp;
    m_eventName = kReportNbsp;
    m_heatTime = kReportNbsp;
    m_startMode = kReportNbsp;
    m_rating = kReportNbsp;
    m_confirmed = kReportNbsp;
    m_counted = kReportNbsp;
    // Without a configuration GetStyleSheetRef falls back to the default style sheet.
    m_configuration = nullptr;
    // The program's own line; only the product text is data.
    m_productLine = QStringLiteral("Powered by Tavolen&nbsp;&nbsp;<span style=\"font-size: 8pt;\">") +
                    ReportDataText(m_env.Services.ProductText()) + QStringLiteral("</span>&nbsp;");
    BindActiveSection();
}

// Takes over only the texts of the active section; m_section stays as it is. A page that never
// binds a section therefore falls back on the group's section for captions and race time, and on
// the driver's own section for the section code.
void TReport_Base::BindActiveSection()
{
    BindSectionTexts(m_env.RaceManager.GetActiveSection());
}

// Also sets the heat texts back to dashes, so heat data has to be loaded after the section is
// bound, not before. A null section is accepted and gives an empty section name.
void TReport_Base::BindSection(TQOR_Section *section)
{
    m_section = section;
    BindSectionTexts(section);
}

void TReport_Base::BindSectionTexts(const TQOR_Section *section)
{
    m_eventName = ReportDataText(m_env.RaceManager.GetCurrentEvent().GetEventName());
    m_sectionName = GetSectionName(section);
    m_heatTime = kDash;
    m_startMode = kDash;
    m_rating = kDash;
    m_confirmed = kDash;
    m_counted = kDash;
}

// Adds to the block without clearing it; the callers start from an empty string. The last row is a
// spacer below the three lines of host, date and track.
void TReport_Base::AppendEventBlock(bool loaded, QString &block) const
{
    const TQOR_Event &event = m_env.RaceManager.GetCurrentEvent();
    // The value comes as a function so that it is called only for a loaded event. Otherwise the
    // cell shows the fixed marker and the event is not asked. The value is escaped here, so the
    // functions passed in return plain text.
    const auto appendRow = [&block, loaded](const QString &label, const auto &value) {
        AppendLine(QStringLiteral("<tr>"), block);
        AppendLine(QStringLiteral("<td width=\"100\">") + label + QStringLiteral("</td>"), block);
        AppendLine(loaded ? QStringLiteral("<td>") + ReportDataText(value()) + QStringLiteral("</td>")
                          : QStringLiteral("<td>- ! -</td>"),
                   block);
        AppendLine(QStringLiteral("</tr>"), block);
    };
    AppendLine(QStringLiteral("<table class=\"tabledata\" width=\"100%\" border=\"0\" cellspacing=\"0\" "
                              "cellpadding=\"0\">"),
               block);
    appendRow(ReportText(TextId(12412)), [&event] { return event.GetHostName(); });
    appendRow(ReportText(TextId(12413)), [&] { return event.GetDateText(&m_env.Services.ReportTexts()); });
    appendRow(ReportText(TextId(12415)), [this] { return m_section ? m_section->GetTrackName() : QString(); });
    AppendLine(QStringLiteral("<tr>"), block);
    AppendLine(QStringLiteral("<td width=\"100\">&nbsp;</td>"), block);
    AppendLine(QStringLiteral("<td>&nbsp;</td>"), block);
    AppendLine(QStringLiteral("</tr>"), block);
    AppendLine(QStringLiteral("</table>"), block);
}

bool TReport_Base::BuildHeaderBlock()
{
    m_eventBlock.clear();
    try {
        // An event key of 0 counts as no event loaded, and the three rows then show the marker
        // instead of values.
        AppendEventBlock(m_env.RaceManager.GetCurrentEvent().GetKey() != 0, m_eventBlock);
    } catch (const std::exception &) {
        // What was built so far stays.
    }
    return true;
}

// The event block is built in a local string and stored when complete, so an exception on the way
// leaves the earlier block in place. Unlike BuildHeaderBlock, this reports an exception as false.
bool TReport_Base::BuildHeatHeader(TQOR_Group &group, TQOR_Heat &heat)
{
    try {
        LoadHeatData(heat.GetHeatData());
        QString block;
        AppendEventBlock(true, block);
        m_eventBlock = block;
        return BuildHeatInfo(group, heat);
    } catch (const std::exception &) {
        return false;
    }
}

bool TReport_Base::BuildHeatInfo(TQOR_Group &group, TQOR_Heat &heat)
{
    try {
        // Cleared first, so that a failure before SetInfoLine leaves an empty info block and not
        // that of the heat shown before.
        m_infoBlock.clear();
        // BuildHeatHeader has loaded the same data already; it is loaded again because this method
        // also works when called alone. It must precede the header values below, which are copied
        // from these members.
        LoadHeatData(heat.GetHeatData());
        m_sectionName = GetSectionName(m_section);
        m_caption = GetHeatCaption(group, heat);
        // Only the code is escaped here. The caption comes from GetHeatCaption as page text, with
        // its group name escaped already.
        m_title = ReportDataText(m_section ? m_section->GetCode() : QString()) + QStringLiteral(" - ") + m_caption;

        // The header manager belongs to the environment and not to this page, so it is cleared and
        // given all seven values before BuildHeaderLine puts them together.
        TReport_HeaderManager &header = m_env.Header;
        header.Clear(false);
        header.SetValue(QStringLiteral("SectionName"), m_sectionName);
        header.SetValue(QStringLiteral("RaceTerm"), GetRaceTermText(group, heat));
        header.SetValue(QStringLiteral("RaceMode"), m_startMode);
        header.SetValue(QStringLiteral("RaceTime"), m_heatTime);
        header.SetValue(QStringLiteral("RaceCondition"), m_rating);
        header.SetValue(QStringLiteral("Confirmed"), m_confirmed);
        header.SetValue(QStringLiteral("Counted"), m_counted);
        SetInfoLine(header.BuildHeaderLine());
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Takes finished markup and does not escape it. The bare line is kept in m_infoLine and its framed
// form in m_infoBlock, so both have to be changed through here to stay in step.
void TReport_Base::SetInfoLine(const QString &line)
{
    m_infoLine = line;
    m_infoBlock.clear();
    AppendLine(QStringLiteral("<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\" "
                              "style=\"padding-bottom:5;\">"),
               m_infoBlock);
    AppendLine(QStringLiteral("  <tr>"), m_infoBlock);
    AppendLine(QStringLiteral("    <td class=\"report_info\">"), m_infoBlock);
    AppendLine(line, m_infoBlock);
    AppendLine(QStringLiteral("    </td>"), m_infoBlock);
    AppendLine(QStringLiteral("  </tr>"), m_infoBlock);
    AppendLine(QStringLiteral("</table>"), m_infoBlock);
}

// Without heat data all five texts become empty; they do not go back to the dashes that
// BindSectionTexts sets.
void TReport_Base::LoadHeatData(const TQOR_HeatData *data)
{
    m_heatTime = GetHeatTimeText(data);
    m_startMode = GetStartModeText(data);
    m_rating = GetRatingText(data);
    m_confirmed = GetConfirmedText(data);
    m_counted = GetCountedText(data);
}

QString TReport_Base::GetHeatCaption(const TQOR_Group &group, const TQOR_Heat &heat) const
{
    const ITextSource &texts = m_env.Services.ReportTexts();
    const QString number = QString::number(heat.GetHeatNumber());
    // Practice, training and qualifying share one form: the escaped group name, a dash, the
    // phase's text and the heat number.
    const auto phaseCaption = [&](int textId) {
        return ReportDataText(group.GetDisplayName(texts)) + QStringLiteral(" - ") + ReportText(textId) +
               QStringLiteral(" ") + number;
    };
    switch (group.GetRaceType()) {
    case TGroupType::gtOnline: return QStringLiteral("Online Report");
    case TGroupType::gtPractice: return phaseCaption(TextId(178));
    case TGroupType::gtTraining: return phaseCaption(TextId(12362));
    case TGroupType::gtQualy: return phaseCaption(TextId(12353));
    case TGroupType::gtFinal: {
        const TQOR_Section *section = m_section ? m_section : group.GetSection();
        const TQOR_F_Scheme *scheme = FinalSchemeOf(section);
        // A missing scheme counts as mode 0. Mode 3 shows the final's name alone, higher modes
        // give an empty caption, and modes 0 to 2 add either the warm-up text without a number or
        // the run text with the heat number.
        const uint8_t mode = scheme ? scheme->GetFinalMode() : 0;
        const QString finalName = ReportDataText(group.GetFinalName(texts));
        if (mode == 3)
            return finalName;
        if (mode > 3)
            return QString();
        if (heat.IsWarmUp())
            return finalName + QStringLiteral(" - ") + ReportText(TextId(12362));
        return finalName + QStringLiteral(" - ") + ReportText(TextId(12375)) + QStringLiteral(" ") + number;
    }
    default: return QString();
    }
}

QString TReport_Base::GetRaceTermText(const TQOR_Group &group, const TQOR_Heat &heat) const
{
    const TQOR_Section *section = m_section ? m_section : group.GetSection();
    // The fallback when no scheme is found or the final mode is above 3. It comes out as 8
    // minutes.
    int seconds = 500;
    switch (group.GetRaceType()) {
    case TGroupType::gtOnline: seconds = 0; break;
    case TGroupType::gtPractice:
    case TGroupType::gtTraining:
    case TGroupType::gtQualy:
        if (const TQOR_PhaseScheme *scheme = PhaseSchemeOf(section, group.GetRaceType()))
            seconds = DurationSeconds(scheme->GetRaceTime());
        break;
    case TGroupType::gtFinal:
        if (const TQOR_F_Scheme *scheme = FinalSchemeOf(section)) {
            switch (scheme->GetFinalMode()) {
            case 0:
            // In modes 0 and 1 a warm-up takes the training time; a race depends on the final
            // level and on whether the group's letter index is 0. Mode 2 goes by the letter index
            // alone and does not look at the warm-up flag.
            case 1:
                seconds = heat.IsWarmUp() ? DurationSeconds(scheme->GetTrainingTime())
                                          : DurationSeconds(scheme->GetRaceTime(group.GetFinalLevel(),
                                                                                group.GetLetterIndex() != 0));
                break;
            case 2: seconds = DurationSeconds(scheme->GetExtRaceTime(group.GetLetterIndex())); break;
            case 3: seconds = 0; break;
            default: break;
            }
        }
        break;
    default: break;
    }
    // Whole minutes only, rounded down: 330 seconds give 5.
    const uint32_t minutes = static_cast<uint32_t>(seconds) / 60u;
    return QString::number(minutes) + QStringLiteral(" ") + ReportText(TextId(12416));
}

// The result is escaped page text, which is why m_sectionName is put into info lines and header
// values as it is.
QString TReport_Base::GetSectionName(const TQOR_Section *section) const
{
    if (!section)
        return QString();
    // The settings' section display; their defaults in a bare engine.
    const TCore_MasterData *masterData = m_env.RaceManager.GetMasterData();
    const TCore_MasterDataSettings display = masterData ? masterData->Settings() : TCore_MasterDataSettings();
    return ReportDataText(section->GetDisplayName(display.displaySection, display.codePrefix, display.codeSuffix));
}

QString TReport_Base::GetStartModeText(const TQOR_HeatData *data) const
{
    return data ? data->GetStartModeText(m_env.Services.ReportTexts()) : QString();
}

QString TReport_Base::GetRatingText(const TQOR_HeatData *data) const
{
    return data ? data->GetRatingText(m_env.Services.ReportTexts()) : QString();
}

QString TReport_Base::GetConfirmedText(const TQOR_HeatData *data) const
{
    if (!data)
        return QString();
    return data->IsConfirmed() ? ReportText(TextId(10377)) : ReportText(TextId(10378));
}

QString TReport_Base::GetCountedText(const TQOR_HeatData *data) const
{
    if (!data)
        return QString();
    return data->IsCounted() ? ReportText(TextId(10379)) : ReportText(TextId(10380));
}

// Written by hand in one fixed form, day, month, year, then the time to the second, so it does not
// change with the system's locale. Day 7 of month 3 starts with 07.03. and five past nine reads
// 09:05:00. Missing data and an invalid time both give an empty text.
QString TReport_Base::GetHeatTimeText(const TQOR_HeatData *data) const
{
    if (!data)
        return QString();
    const QDateTime &time = data->GetStartTime();
    if (!time.isValid())
        return QString();
    const QDate date = time.date();
    const QTime clock = time.time();
    return TwoDigits(date.day()) + u'.' + TwoDigits(date.month()) + u'.' +
           QString::number(date.year()).rightJustified(4, u'0') + u' ' + TwoDigits(clock.hour()) + u':' +
           TwoDigits(clock.minute()) + u':' + TwoDigits(clock.second());
}

void TReport_Base::AppendLine(const QString &text, QString &target)
{
    target += text;
    target += kReportCrLf;
}

// Frames m_headerRow and m_dataRows as they stand, so both have to be built first; empty ones
// still give a complete, empty frame.
QString TReport_Base::BuildTableFrame() const
{
    QString frame;
    AppendFrameOpening(frame);
    AppendLine(m_headerRow, frame);
    AppendLine(m_dataRows, frame);
    AppendFrameClosing(frame);
    return frame;
}

// The caption is inserted unescaped, so callers escape plain text before passing it.
QString TReport_Base::CaptionBlock(const QString &caption)
{
    QString block;
    AppendLine(QStringLiteral("<table class=\"tabledata\" width=\"100%\" border=\"0\" cellspacing=\"0\" "
                              "cellpadding=\"0\">"),
               block);
    AppendLine(QStringLiteral("<tr>"), block);
    AppendLine(QStringLiteral("<td class=\"tableinfo\" width=\"100%\">") + caption + QStringLiteral("</td>"), block);
    AppendLine(QStringLiteral("</tr>"), block);
    AppendLine(QStringLiteral("</table>"), block);
    return block;
}

// Leaves two tables open, the inner one inside a cell of the outer one that draws the border. Rows
// may follow directly, and AppendFrameClosing has to end each opening.
void TReport_Base::AppendFrameOpening(QString &block)
{
    AppendLine(kReportTableOpen, block);
    AppendLine(QStringLiteral("<tr>"), block);
    AppendLine(QStringLiteral("<td class=\"tableborder\" width=\"100%\">"), block);
    AppendLine(kReportTableOpen, block);
}

void TReport_Base::AppendFrameClosing(QString &block)
{
    // Closes in the reverse order of the opening: inner table, cell, row, outer table. The line
    // break then separates the frame from what follows.
    for (const char *line : {"</table>", "</td>", "</tr>", "</table>", "<br>"})
        AppendLine(QString::fromLatin1(line), block);
}

// More than a getter: each call also makes the reference the current style sheet of the report
// services. The page's configuration must be chosen before, or the default sheet is recorded.
QString TReport_Base::GetStyleSheetRef()
{
    QString reference = kDefaultStyleSheet;
    if (m_configuration && !m_configuration->GetDefaultStyleSheet())
        reference = QStringLiteral("Layout/CSS/") + m_configuration->GetStyleSheet();
    m_env.Services.SetCurrentStyleSheet(reference);
    return reference;
}

// The form depends on the minutes: 59123 gives 59.123, 65043 gives 1:05.043 and 125000 gives
// 02:05.000. The minute has one digit only when it is exactly 1.
QString TReport_Base::FormatLapTime(uint32_t ms)
{
    const uint32_t wholeSeconds = ms / 1000u;
    const int rest = static_cast<int>(ms % 1000u);
    // The minute and second of that many seconds after midnight: hours drop
    // out.
    const uint32_t ofDay = wholeSeconds % 86400u;
    const int minutes = static_cast<int>((ofDay % 3600u) / 60u);
    const int seconds = static_cast<int>(ofDay % 60u);
    if (minutes == 0)
        return TwoDigits(seconds) + u'.' + ThreeDigits(rest);
    if (minutes == 1)
        return QString::number(minutes) + u':' + TwoDigits(seconds) + u'.' + ThreeDigits(rest);
    return TwoDigits(minutes) + u':' + TwoDigits(seconds) + u'.' + ThreeDigits(rest);
}

// A negative level means no final, and text 12353 is given whatever the form. Forms 0 and 1 give
// level and letter, 2 the letter alone and 3 nothing; any other form hands back the caller's
// current text unchanged.
QString TReport_Base::GetFinalGroupText(const TQOR_ReportData &data, int form, const QString &current) const
{
    const int32_t level = data.GetFinalLevel();
    if (level < 0)
        return ReportText(TextId(12353));
    const QString letter = GetFinalLetter(data.GetFinalLetter());
    switch (form) {
    case 0:
    case 1:
        return GetFinalLevelCaption(static_cast<uint32_t>(level), m_env.Services.ReportTexts()) +
               QStringLiteral(" - ") + letter;
    case 2: return letter;
    case 3: return QString();
    default: return current;
    }
}

// Reads the figures kept for the finals. A driver without them gets an empty text, which differs
// from figures with a negative level, where GetFinalGroupText gives a text.
QString TReport_Base::GetPilotFinalGroupText(const TQOR_UserAdds &registration, int form) const
{
    const TQOR_ReportData *data = registration.GetReportData(kFinalReportFigures);
    return data ? GetFinalGroupText(*data, form) : QString();
}

// A bound section decides the code itself. Otherwise the driver's own section is looked up by its
// key, and a dash stands for one that is not found. The result is page text already, so callers
// must not escape it again.
QString TReport_Base::GetPilotSectionCode(const TQOR_UserAdds &registration) const
{
    if (m_section)
        return ReportDataText(m_section->GetPilotSectionCode(registration));
    const TQOR_Section *own = m_env.RaceManager.GetSectionManager().FindByKey(registration.GetSectionId());
    return own ? ReportDataText(own->GetCode()) : kDash;
}
