/*
 * Renders a section's final classification as HTML. The outer table makes the title, info line and
 * header, picks one or two generators from the final scheme and joins their text. A generator
 * resets itself, looks up its template's columns and walks the classification, filling the column
 * items and then turning them into a row. Level and letter finals differ in which registrations
 * they take and how they fill the rows. The column items are reused from row to row, so a row has
 * to set or blank its columns before it is appended.
 */
#include "reports/FinalTable.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "model/FinalLetters.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/LapTime.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "model/phases/FinalManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportServices.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

// The qualifying figures of the registration (report data); the final
// figures are kFinalReportFigures.
constexpr int kQualyFigures = 2;

// Report texts.
constexpr int kTextFinalRanking = TextId(12378);
constexpr int kTextDry = TextId(12395);
constexpr int kTextWet = TextId(12396);
constexpr int kTextQualyOrder = TextId(12439);

// Sub-columns a template column can hold.
constexpr int kMaxHeatColumns = 127;

// Track conditions of the final figures.
constexpr uint8_t kDry = 0;
constexpr uint8_t kWet = 1;

} // namespace

// Writes the first counted heats plainly and the rest in brackets, keeping the given order. Heats
// 3, 1, 2 with two counted give "31 [2]"; heats 3, 12, 1 give "3,12 [1]". An empty list gives an
// empty text.
QString FormatQualyOrder(const QList<uint32_t> &heatNumbers, int counted)
{
    // Heats 1 and 12 must not read "112": the numbers go together only
    // while every one of them is a single digit.
    const bool singleDigits =
        std::all_of(heatNumbers.begin(), heatNumbers.end(), [](uint32_t number) { return number < 10; });
    const QString separator = singleDigits ? QString() : QStringLiteral(",");
    QStringList main;
    QStringList rest;
    // A count beyond the list's size puts every heat in the main part, and then no brackets are
    // written.
    for (int i = 0; i < heatNumbers.size(); ++i)
        (i < counted ? main : rest) << QString::number(heatNumbers[i]);
    QString text = main.join(separator);
    if (!rest.isEmpty())
        text += QStringLiteral(" [") + rest.join(separator) + QStringLiteral("]");
    return text;
}

// ---- What the generators share -----------------------------------------------------

TReport_FinalGenerator::TReport_FinalGenerator(const TReport_Environment &env, uint8_t kind, int templateKey,
                                               bool withPoints)
    : TReport_Base(env), m_kind(kind), m_templateKey(templateKey), m_withPoints(withPoints)
{
}

// The common course of both kinds of finals; HeatColumnCount and BuildRows supply what differs. An
// empty text stands for a missing section, scheme or template, a failed header and any exception,
// so the caller cannot tell these apart.
QString TReport_FinalGenerator::Build(TQOR_Section *section, TQOR_Group *group, bool withExcluded)
{
    try {
        m_headerRow.clear();
        m_dataRows.clear();
        m_configuration = nullptr;
        // The column pointers lead into the configuration of the previous run, so they are dropped
        // before a new one is looked up. Columns not looked up below stay null.
        m_columns = TColumns();
        m_driver = TReport_DriverColumns();
        m_heatCount = 0;
        m_scheme = nullptr;
        if (!section)
            return {};
        BindSection(section);
        const TQOR_Rule *rule = section->GetRule();
        m_scheme = rule ? rule->GetFinalScheme() : nullptr;
        if (!m_scheme)
            return {};

        m_configuration = m_env.Configs.Find(TReport_TemplateType::Ranking, m_kind, m_templateKey);
        if (!m_configuration)
            return {};
        m_driver.Find(m_configuration);
        const auto find = [this](const char *name) { return m_configuration->FindField(QLatin1String(name)); };
        const bool levels = m_kind == TReport_TemplateKind::SubFinal;
        m_columns.Rank = find("Rank");
        m_columns.Rnd = find("Rnd");
        m_columns.EndTime = find("EndTime");
        m_columns.BestTimeN = find("BestTimeN");
        m_columns.Heats = find("Heats");
        // Level finals look up the points columns even without points; letter finals do so only
        // with points and otherwise take HeatOrder instead.
        if (levels || m_withPoints) {
            m_columns.Points = find("Points");
            m_columns.PointsInfo = find("PointsInfo");
        }
        m_columns.HeatInfo = find("HeatInfo");
        if (!levels && !m_withPoints)
            m_columns.HeatOrder = find("HeatOrder");
        if (levels) {
            m_columns.HeatName = find("HeatName");
            m_columns.History = find("History");
        }
        m_columns.HeatCondition = find("HeatCondition");
        m_columns.QualyResult = find("QualyResult");
        m_columns.QualyOrder = find("QualyOrder");

        if (!BuildHeaderBlock())
            return {};
        if (m_columns.Heats) {
            // Set before the header row is built, and the same count bounds the loops that fill
            // the heat cells, so both work with one number. A count of 200 becomes 127 and a
            // negative one 0; without a heats column it stays 0.
            m_heatCount = std::clamp(HeatColumnCount(*m_scheme), 0, kMaxHeatColumns);
            m_columns.Heats->SetRepeatCount(m_heatCount);
        }
        m_headerRow = m_configuration->BuildHeaderRow();
        if (m_headerRow.isEmpty())
            return {};

        BuildRows(*section, group);
        QString text = BuildTableFrame();
        // The page of one group leaves this block out; its excluded drivers still appear there as
        // blank rows with their position.
        if (!group && withExcluded)
            text += BuildExcludedRowsBlock(section, m_env.Services.ReportTexts());
        return text;
    } catch (...) {
        return {};
    }
}

// Gives a reference into the registration, so a change made through it stays there after the row
// is done. The registration must have final figures, as the pointer is followed directly.
TQOR_ReportData &TReport_FinalGenerator::FinalFigures(const TQOR_UserAdds &registration)
{
    return *registration.GetReportData(kFinalReportFigures);
}

// Entries of either kind get a row with their position but without driver data.
bool TReport_FinalGenerator::IsPlaceholder(const TQOR_UserAdds &registration)
{
    return registration.IsReducedCopy() || registration.GetPlaceholder();
}

// A registration without a participant does not count as excluded.
bool TReport_FinalGenerator::IsExcluded(const TQOR_UserAdds &registration)
{
    const TQOR_Participant *participant = registration.GetParticipant();
    return participant && participant->HasPunishment(6);
}

// Blanks the columns one by one, since they would otherwise repeat the row before. A negative
// position leaves the rank empty, as separator and history rows need, while 0 is still written as
// a number. Given figures, the heat cells show their points instead of blanks.
void TReport_FinalGenerator::FillBlankRow(int position, const TQOR_ReportData *heats)
{
    m_driver.Clear();
    if (m_columns.Rank) {
        if (position >= 0)
            m_columns.Rank->SetValueInt(position);
        else
            m_columns.Rank->SetValueText(QString());
    }
    for (TReport_ConfigItem *column :
         {m_columns.Rnd, m_columns.EndTime, m_columns.BestTimeN, m_columns.Points, m_columns.PointsInfo,
          m_columns.HeatInfo, m_columns.HeatOrder, m_columns.HeatName, m_columns.HeatCondition, m_columns.QualyResult,
          m_columns.QualyOrder, m_columns.History})
        SetColumnText(column, QString());
    if (m_columns.Heats) {
        m_columns.Heats->SetValueText(QString());
        if (heats) {
            FillHeatCells(*heats, true);
        } else {
            // The cells are stored apart from the column's own text, so clearing that text alone
            // is not enough.
            for (int i = 0; i < m_heatCount; ++i)
                m_columns.Heats->SetSubValueText(QString(), i);
        }
    }
}

// Shows points or the other kind of heat result, cell i taking the heat at index i counted from 0.
void TReport_FinalGenerator::FillHeatCells(const TQOR_ReportData &figures, bool points)
{
    if (!m_columns.Heats)
        return;
    for (int i = 0; i < m_heatCount; ++i)
        m_columns.Heats->SetSubValueText(figures.GetHeatCellText(points ? 1 : 0, 0, i, 0), i);
}

// Fills what level and letter rows have in common. The caller must still set the points, heat and
// group columns, or they keep the values of the previous row.
void TReport_FinalGenerator::FillDriverRow(TQOR_UserAdds &registration, const TQOR_ReportData &figures,
                                           bool qualyBestNTime)
{
    m_driver.Fill(*this, registration);
    SetColumnInt(m_columns.Rank, figures.GetPosition());
    SetColumnInt(m_columns.Rnd, int(figures.GetLaps()));
    SetColumnText(m_columns.EndTime, figures.EndTime().ToShortHourText());
    SetColumnText(m_columns.BestTimeN, figures.BestNTime().ToShortHourText());
    SetColumnText(m_columns.HeatCondition, ConditionText(figures.GetFinalKind()));
    SetColumnText(m_columns.QualyResult, QualyResultText(registration, qualyBestNTime));
    // Checked here so that the heat order is not gathered for a template without this column.
    if (m_columns.QualyOrder)
        m_columns.QualyOrder->SetValueText(QualyOrderText(registration));
}

// Turns the current column values into markup, so the row must be completely filled before the
// call.
void TReport_FinalGenerator::AppendRow(int rowIndex)
{
    m_dataRows += m_configuration->BuildDataRowPlain(rowIndex);
}

// Conditions other than dry and wet give an empty cell.
QString TReport_FinalGenerator::ConditionText(uint8_t condition) const
{
    if (condition == kDry)
        return ReportText(kTextDry);
    if (condition == kWet)
        return ReportText(kTextWet);
    return {};
}

// Decides for level finals whether the qualifying result shows the best-N time or the end time. A
// missing section, rule or scheme counts as no, which gives the end time.
bool TReport_FinalGenerator::QualyRatedByBestN() const
{
    const TQOR_Rule *rule = m_section ? m_section->GetRule() : nullptr;
    const TQOR_H_Scheme *scheme = rule ? rule->GetQualifyingScheme() : nullptr;
    return scheme && scheme->GetBestLapsMode() == TRatingScheme::csBestLapTimes;
}

// Laps, time and, in brackets, the position: 12 laps at position 3 read "12", the time, then
// "(3)". No figures or no laps give "- (-)".
QString TReport_FinalGenerator::QualyResultText(const TQOR_UserAdds &registration, bool bestNTime) const
{
    const TQOR_ReportData *qualy = registration.GetReportData(kQualyFigures);
    if (!qualy || qualy->GetLaps() == 0)
        return QStringLiteral("- (-)");
    const QString time = (bestNTime ? qualy->BestNTime() : qualy->EndTime()).ToShortHourText();
    return FillPlaceholders(QStringLiteral("%d %s (%d)"), {qualy->GetLaps(), time, qualy->GetPosition()});
}

// Only started heats are listed, and they are filtered before the counted part is split off. Order
// 4, 3, 2 with heat 3 not started and one counted gives "4 [2]" after the label.
QString TReport_FinalGenerator::QualyOrderText(TQOR_UserAdds &registration) const
{
    QList<uint32_t> numbers;
    for (const TQOR_Heat *heat : registration.GetHeatOrder(TGroupType::gtQualy)) {
        if (heat && heat->GetStarted() != 0)
            numbers << heat->GetHeatNumber();
    }
    const TQOR_Rule *rule = m_section ? m_section->GetRule() : nullptr;
    const TQOR_H_Scheme *scheme = rule ? rule->GetQualifyingScheme() : nullptr;
    // The cap keeps the conversion to int in range; a huge unsigned count could otherwise turn
    // negative and put every heat in brackets.
    const int counted = scheme ? int(std::min<uint32_t>(scheme->GetCountedHeatCount(), 100000)) : 0;
    return ReportText(kTextQualyOrder) + FormatQualyOrder(numbers, counted);
}

// ---- Level finals ------------------------------------------------------------------

TReport_LevelFinal::TReport_LevelFinal(const TReport_Environment &env, int templateKey, bool withPoints)
    : TReport_FinalGenerator(env, TReport_TemplateKind::SubFinal, templateKey, withPoints)
{
}

// Asks the scheme for its final count at 1, 2, 4 and so on up to 65536 and keeps the largest, at
// least 1. If the answers peak at 5, there are five heat columns.
int TReport_LevelFinal::HeatColumnCount(const TQOR_F_Scheme &scheme) const
{
    int count = 1;
    for (uint32_t size = 1; size <= 65536; size *= 2)
        count = std::max(count, int(scheme.GetFinalCount(size)));
    return count;
}

// The points total is written with or without points, its breakdown only with them. The group name
// is read from the registration, not from the figures passed in, which is why BuildRows changes
// the registration's own figures for a group page.
void TReport_LevelFinal::FillLevelRow(TQOR_UserAdds &registration, const TQOR_ReportData &figures)
{
    FillDriverRow(registration, figures, QualyRatedByBestN());
    FillHeatCells(figures, true);
    SetColumnInt(m_columns.Points, figures.GetPoints());
    SetColumnText(m_columns.PointsInfo, m_withPoints ? figures.GetHeatText() : QString());
    SetColumnText(m_columns.HeatInfo, figures.GetCountedHeatText());
    SetColumnText(m_columns.HeatName, GetPilotFinalGroupText(registration, 0));
    SetColumnText(m_columns.History, QString());
}

// One earlier final of the driver, in italics below his main row. Blanking first removes the main
// row's values, which the columns still hold, and leaves the rank empty.
void TReport_LevelFinal::FillHistoryRow(const TQOR_ReportData &extra)
{
    FillBlankRow(-1);
    SetColumnText(m_columns.Rnd, QStringLiteral("<i>") + QString::number(extra.GetLaps()) + QStringLiteral("</i>"));
    SetColumnText(m_columns.EndTime,
                  QStringLiteral("<i>") + extra.EndTime().ToShortHourText() + QStringLiteral("</i>"));
    SetColumnText(m_columns.HeatName, QStringLiteral("<i>") + GetFinalGroupText(extra, 0) + QStringLiteral("</i>"));
    SetColumnText(m_columns.HeatCondition, ConditionText(extra.GetFinalKind()));
    FillHeatCells(extra, true);
}

// Builds either the page of one group or the whole section with separators and history rows; the
// group page has neither of these.
void TReport_LevelFinal::BuildRows(TQOR_Section &section, TQOR_Group *group)
{
    const TQOR_UserAddsList &list = section.FinalClassification();
    if (group) {
        // One final group: its members with the group's letter and level,
        // each at its index of the whole classification.
        for (int i = 0; i < list.Count(); ++i) {
            TQOR_UserAdds *registration = list.GetItem(i);
            if (!registration)
                continue;
            TQOR_ReportData &figures = FinalFigures(*registration);
            if (IsPlaceholder(*registration)) {
                // A seat of this final not run yet.
                if (figures.GetFinalLetter() != group->GetLetterIndex()
                    || figures.GetFinalLevel() != int32_t(group->GetFinalLevel()))
                    continue;
                FillBlankRow(figures.GetPosition(), &figures);
            } else {
                // Membership is asked of the group, because a driver who went on carries the
                // letter and level of his higher final in his figures.
                if (!group->ContainsParticipant(registration))
                    continue;
                if (IsExcluded(*registration)) {
                    FillBlankRow(figures.GetPosition());
                } else {
                    // The row names this group, also for a driver who went
                    // on to a higher final; the race engine's figures are
                    // given back as they were, so that a later page of the
                    // whole section still lists him with his highest final.
                    const uint8_t letter = figures.GetFinalLetter();
                    // Letter and level must both be saved before SetGroupValues overwrites them;
                    // the other group values are passed through unchanged.
                    const int32_t level = figures.GetFinalLevel();
                    figures.SetGroupValues(figures.GetGroupType(), figures.GetGroupNumber(), group->GetLetterIndex(),
                                           int32_t(group->GetFinalLevel()), figures.GetFinalNumber());
                    try {
                        FillLevelRow(*registration, figures);
                    } catch (...) {
                        // Put back here as well, since Build swallows the exception and the
                        // changed figures would otherwise stay in the registration.
                        figures.SetGroupValues(figures.GetGroupType(), figures.GetGroupNumber(), letter, level,
                                               figures.GetFinalNumber());
                        throw;
                    }
                    figures.SetGroupValues(figures.GetGroupType(), figures.GetGroupNumber(), letter, level,
                                           figures.GetFinalNumber());
                }
            }
            AppendRow(i);
        }
        return;
    }

    const bool history = m_columns.History && m_columns.History->IsEnabled();
    // Starting at 1 keeps a separator from opening the table when the first driver is in level 1;
    // a table whose first driver is in level 2 does begin with one.
    int32_t level = 1;
    int rowIndex = 0;
    for (int i = 0; i < list.Count(); ++i) {
        TQOR_UserAdds *registration = list.GetItem(i);
        if (!registration)
            continue;
        const TQOR_ReportData &figures = FinalFigures(*registration);
        // These rows neither cause a separator nor update the level, so a change of level shows at
        // the next driver listed normally.
        if (IsPlaceholder(*registration) || IsExcluded(*registration)) {
            FillBlankRow(figures.GetPosition(), IsPlaceholder(*registration) ? &figures : nullptr);
            AppendRow(rowIndex++);
            continue;
        }
        if (figures.GetFinalLevel() != level) {
            // The first driver of the next level: a separator row first.
            FillBlankRow(-1);
            // The separator uses up an index of its own: drivers of levels 1, 1 and 2 get rows 0,
            // 1 and 3, with the separator at 2.
            AppendRow(rowIndex++);
        }
        FillLevelRow(*registration, figures);
        AppendRow(rowIndex);
        if (history) {
            // History rows share the index of their driver, which is why rowIndex moves on only
            // after this loop.
            for (int e = 0; e < figures.GetExtraEntryCount(); ++e) {
                if (const TQOR_ReportData *extra = figures.GetExtraEntry(e)) {
                    FillHistoryRow(*extra);
                    AppendRow(rowIndex);
                }
            }
        }
        level = figures.GetFinalLevel();
        ++rowIndex;
    }
}

// ---- Letter finals -----------------------------------------------------------------

TReport_LetterFinal::TReport_LetterFinal(const TReport_Environment &env, int templateKey, bool withPoints)
    : TReport_FinalGenerator(env, TReport_TemplateKind::Final, templateKey, withPoints)
{
}

// Taken from the scheme as it stands; Build limits it to the allowed range.
int TReport_LetterFinal::HeatColumnCount(const TQOR_F_Scheme &scheme) const
{
    return scheme.GetExtMaxFinalCount();
}

// Tells whether this generator's table takes the entry, by the points setting that applies to its
// letter. With mix finals after "B", a C entry follows the mix setting and an A or B entry the
// final setting. Any setting other than 0 means points, so two generators with opposite
// m_withPoints never list the same entry. Needs m_scheme, which Build sets before the rows.
bool TReport_LetterFinal::Belongs(const TQOR_ReportData &figures) const
{
    const QString until = m_scheme->GetUntilMixFinal();
    const QString letter = GetFinalLetter(figures.GetFinalLetter());
    // An empty last final letter means no mix finals.
    const bool mix = !until.isEmpty() && !letter.isEmpty() && until.at(0).unicode() < letter.at(0).unicode();
    const bool points = mix ? m_scheme->GetExtPointsInMix() != 0 : m_scheme->GetExtPointsInFinal() != 0;
    return points == m_withPoints;
}

// Unlike level finals, the qualifying result always shows the end time, the heat cells show points
// only in a points table, and the counted heats go to HeatOrder instead of HeatInfo.
void TReport_LetterFinal::FillLetterRow(TQOR_UserAdds &registration, const TQOR_ReportData &figures)
{
    FillDriverRow(registration, figures, false);
    FillHeatCells(figures, m_withPoints);
    SetColumnInt(m_columns.Points, figures.GetPoints());
    SetColumnText(m_columns.PointsInfo, figures.GetHeatText());
    SetColumnText(m_columns.HeatInfo, GetPilotFinalGroupText(registration, 2));
    SetColumnText(m_columns.HeatOrder, figures.GetCountedHeatText());
}

// Rows are numbered as they are written, so entries left to the other table or another group leave
// no gaps.
void TReport_LetterFinal::BuildRows(TQOR_Section &section, TQOR_Group *group)
{
    const TQOR_UserAddsList &list = section.FinalClassification();
    int rowIndex = 0;
    for (int i = 0; i < list.Count(); ++i) {
        TQOR_UserAdds *registration = list.GetItem(i);
        if (!registration)
            continue;
        const TQOR_ReportData &figures = FinalFigures(*registration);
        // Comes before the placeholder check, so an unfilled seat also lands only in the table its
        // letter belongs to.
        if (!Belongs(figures))
            continue;
        const bool placeholder = IsPlaceholder(*registration);
        if (group) {
            // A placeholder is matched by its letter alone, without the level that level finals
            // compare as well.
            const bool inGroup = placeholder ? figures.GetFinalLetter() == group->GetLetterIndex()
                                             : group->ContainsParticipant(registration);
            if (!inGroup)
                continue;
        }
        if (placeholder || IsExcluded(*registration))
            FillBlankRow(figures.GetPosition());
        else
            FillLetterRow(*registration, figures);
        AppendRow(rowIndex++);
    }
}

// ---- The final table ---------------------------------------------------------------

TReport_FinalTable::TReport_FinalTable(const TReport_Environment &env)
    : TReport_Base(env), m_subFinal(env), m_subFinalPoints(env), m_finalNoPoints(env), m_finalPoints(env)
{
}

TReport_FinalTable::~TReport_FinalTable() = default;

bool TReport_FinalTable::Build(TQOR_Section *section)
{
    return BuildTable(section, nullptr);
}

// A missing group has to be refused here, since BuildTable takes a null group as the whole
// section.
bool TReport_FinalTable::BuildGroup(TQOR_Section *section, TQOR_Group *group)
{
    return group ? BuildTable(section, group) : false;
}

// False means no section, a failed header or an exception. A scheme that asks for no table still
// answers true, with empty text.
bool TReport_FinalTable::BuildTable(TQOR_Section *section, TQOR_Group *group)
{
    try {
        m_dataText.clear();
        m_configuration = nullptr;
        if (!section)
            return false;
        BindSection(section);
        const QString phase = ReportText(kTextFinalRanking);
        m_title = ReportDataText(section->GetCode()) + QStringLiteral(" - ") + phase;
        const ITextSource &texts = m_env.Services.ReportTexts();
        if (group) {
            SetInfoLine(FillPlaceholders(
                QStringLiteral("%s&nbsp;&nbsp;-&nbsp;&nbsp;%s&nbsp;%s&nbsp;&nbsp;-&nbsp;&nbsp;%s"),
                {phase, group->GetFinalLevelName(texts), GetFinalLetter(group->GetLetterIndex()), m_sectionName}));
        } else {
            SetInfoLine(FillPlaceholders(QStringLiteral("%s&nbsp;&nbsp;-&nbsp;&nbsp;%s"), {phase, m_sectionName}));
        }
        if (!BuildHeaderBlock())
            return false;

        // The title, info line and header are already made, so a section without a final scheme
        // still gives a valid page head with no table.
        const TQOR_Rule *rule = section->GetRule();
        const TQOR_F_Scheme *scheme = rule ? rule->GetFinalScheme() : nullptr;
        if (!scheme)
            return true;

        // The order here is the order of the tables on the page.
        std::vector<TReport_FinalGenerator *> chosen;
        switch (scheme->GetFinalMode()) {
        case 0:
        case 1:
            // A points switch other than 0 and 1 picks no generator.
            if (scheme->GetUsePoints() == 0)
                chosen = {&m_subFinal};
            else if (scheme->GetUsePoints() == 1)
                chosen = {&m_subFinalPoints};
            break;
        case 2: {
            const uint8_t p = scheme->GetExtPointsInFinal();
            const uint8_t m = scheme->GetExtPointsInMix();
            // Mix finals need a group beyond the last normal letter. "A" has code 65, so 64 plus
            // the group count is the code of the last group: until "B" (66) with three groups
            // gives 66 < 67 and a mix final C, with two groups 66 < 66 and none. "Z" also means
            // none.
            const QString until = scheme->GetUntilMixFinal();
            // An empty last final letter means no mix finals.
            const bool mix = !until.isEmpty() && until != QStringLiteral("Z")
                             && int(until.at(0).unicode()) < 64 + section->GetFinalManager().GetGroupCount();
            // With equal settings one table covers normal and mix finals alike.
            if (!mix || p == m) {
                if (p == 0)
                    chosen = {&m_finalNoPoints};
                else if (p <= 3)
                    chosen = {&m_finalPoints};
            } else if (p == 0) {
                // Normal finals without points come first, the mix finals with points below them.
                chosen = {&m_finalNoPoints, &m_finalPoints};
            } else if (p <= 3) {
                chosen = {&m_finalPoints};
                // Any other mix setting also means points, and Belongs then puts the mix finals
                // into the points table already chosen.
                if (m == 0)
                    chosen.push_back(&m_finalNoPoints);
            }
            break;
        }
        default:
            break;
        }

        QString text;
        // With nothing chosen the body does not run, so back() is not called on an empty list.
        for (TReport_FinalGenerator *generator : chosen) {
            // The drivers with punishment kind 6 are listed once, below the
            // last table.
            text += generator->Build(section, group, generator == chosen.back());
            // The page prints with the template of the first table.
            if (!m_configuration)
                m_configuration = generator->Configuration();
        }
        // Stored only after all generators have run; an exception before this leaves the text
        // empty from the reset at the start.
        m_dataText = text;
        return true;
    } catch (...) {
        return false;
    }
}
