/*
 * Turns the classification list of one phase of a section into report markup: a full ranking
 * table, a short table of the first places and a block of excluded drivers. BuildBlocks runs the
 * steps in a fixed order: it binds the section, chooses the template from the phase's scheme,
 * looks up the template's columns, builds the header row and then fills the row buffers. A row is
 * made by writing one driver's values into the column objects and having the configuration render
 * them at once, so the columns hold one driver at a time. The block getters wrap the finished
 * buffers in frames and captions.
 */
#include "reports/RankingTable.h"

#include "common/TextSource.h"
#include "model/Club.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/RaceServices.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportServices.h"

#include <algorithm>

namespace {

// The punishment that excludes a driver from the event.
constexpr uint8_t kExclusion = 6;
// The most sub-columns a template column can have.
constexpr int kMostSubColumns = 127;

// For plain data values, which are escaped on their way into the column. Values that are page text
// already, such as the section code or the heat markup, go to SetColumnText directly; a second
// escape would show their entities as text.
void SetData(TReport_ConfigItem *column, const QString &text)
{
    SetColumnText(column, ReportDataText(text));
}

} // namespace

// ---- Columns of the driver ---------------------------------------------------------------------

void TReport_DriverColumns::Find(TReport_Configuration *config)
{
    // Without a configuration each lookup gives null, so calling Find again also drops the columns
    // of the template used before.
    const auto find = [config](const char *name) -> TReport_ConfigItem * {
        return config ? config->FindField(QString::fromLatin1(name)) : nullptr;
    };
    Liz = find("Liz");
    LizAddOn = find("LizAddOn");
    LizCountryCode = find("LizCountryCode");
    LizLicenser = find("LizLicenser");
    PilotNumber = find("PilotNumber");
    Name = find("Name");
    Club = find("Club");
    Sponsor = find("Sponsor");
    Team = find("Team");
    Nat = find("Nat");
    Model = find("Model");
    Engine = find("Engine");
    Body = find("Body");
    Tyres = find("Tyres");
    Radio = find("Radio");
    Battery = find("Battery");
    AddOn = find("AddOn");
    AgeGroup = find("AgeGroup");
    Comment = find("Comment");
    Section = find("Section");
}

// Writes into the column objects without rendering anything; the row comes into being when FillRow
// asks the configuration for it afterwards. A registration without a user or club gets empty name,
// country or club cells instead of being refused.
void TReport_DriverColumns::Fill(const TReport_Base &page, const TQOR_UserAdds &registration) const
{
    const TQOR_User *user = registration.GetUser();
    SetData(Liz, registration.GetLicenceCode());
    SetData(LizAddOn, registration.GetLicenceAddOn());
    SetData(LizCountryCode, registration.GetLicenceCountryCode());
    SetData(LizLicenser, registration.GetLicenser());
    SetColumnInt(PilotNumber, static_cast<int>(registration.GetPilotNr()));
    SetData(Name, user ? user->GetDisplayName() : QString());
    SetData(Club, registration.GetClub() ? registration.GetClub()->GetName() : QString());
    SetData(Sponsor, registration.GetSponsor());
    // The team name has to be looked up by its id, so that is done only when the template shows
    // the column. The age group text and the section code below are guarded in the same way.
    if (Team)
        SetData(Team, RaceServices().GetTeamName(registration.GetTeamId()));
    SetData(Nat, user ? user->GetCountry() : QString());
    SetData(Model, registration.GetModel());
    SetData(Engine, registration.GetCarEngine());
    SetData(Body, registration.GetBody());
    SetData(Tyres, registration.GetTyres());
    SetData(Radio, registration.GetRadio());
    SetData(Battery, registration.GetBattery());
    SetData(AddOn, registration.GetAddon());
    if (AgeGroup)
        SetData(AgeGroup, registration.GetAgeGroupText(page.Environment().Services.ReportTexts()));
    SetData(Comment, registration.GetComment());
    // The page gives the code as page text already.
    if (Section)
        SetColumnText(Section, page.GetPilotSectionCode(registration));
}

// The list has to name every column that Find looks up. One added there and in Fill but forgotten
// here would carry the previous driver's value into a blank row.
void TReport_DriverColumns::Clear() const
{
    for (TReport_ConfigItem *column : {Liz, LizAddOn, LizCountryCode, LizLicenser, PilotNumber, Name, Club, Sponsor,
                                       Team, Nat, Model, Engine, Body, Tyres, Radio, Battery, AddOn, AgeGroup, Comment,
                                       Section})
        SetColumnText(column, QString());
}

// ---- Excluded drivers --------------------------------------------------------------------------

QString BuildExcludedRows(const TQOR_Section *section, const ITextSource &texts)
{
    QString rows;
    if (!section)
        return rows;
    const TRace_ParticipantManager &participants = section->GetParticipantManager();
    // Counts the rows written, not the participants passed, so the row classes keep alternating
    // across skipped drivers.
    int k = 0;
    for (int i = 0; i < participants.GetCount(); ++i) {
        const TQOR_UserAdds *registration = participants.GetParticipant(i);
        // Both the registration and its participant record may be missing; such an entry cannot
        // carry a punishment and is skipped.
        const TQOR_Participant *record = registration ? registration->GetParticipant() : nullptr;
        if (!record || !record->HasPunishment(kExclusion))
            continue;
        // The first row written gets tabledata1, the second tabledata2, the third tabledata1
        // again.
        const QString cls = QStringLiteral("tabledata") + QString::number(k % 2 + 1);
        const TQOR_User *user = registration->GetUser();
        // The three cells are name, state text and mark text. BuildExcludedBlock writes its three
        // headings in the same order, so a cell added or moved here needs the same change there.
        TReport_Base::AppendLine(QStringLiteral("<tr>"), rows);
        TReport_Base::AppendLine(QStringLiteral("<td class=\"") + cls + QStringLiteral("\" valign=\"top\">")
                                     + ReportDataText(user ? user->GetDisplayName() : QString())
                                     + QStringLiteral("</td>"),
                                 rows);
        TReport_Base::AppendLine(QStringLiteral("<td class=\"") + cls + QStringLiteral("\" valign=\"top\">")
                                     + ReportDataText(GetParticipantStateText(registration, kExclusion, texts))
                                     + QStringLiteral("</td>"),
                                 rows);
        TReport_Base::AppendLine(QStringLiteral("<td class=\"") + cls + QStringLiteral("\">")
                                     + ReportDataText(GetParticipantMarkText(registration)) + QStringLiteral("</td>"),
                                 rows);
        TReport_Base::AppendLine(QStringLiteral("</tr>"), rows);
        ++k;
    }
    return rows;
}

// The rows are inserted as they are, so they must be finished markup such as BuildExcludedRows
// gives. Empty rows give no block at all, which keeps a caption and headings without drivers off
// the page.
QString BuildExcludedBlock(const QString &rows, const ITextSource &texts)
{
    if (rows.isEmpty())
        return QString();
    QString block = TReport_Base::CaptionBlock(ReportDataText(texts.GetText(TextId(12507))));
    TReport_Base::AppendFrameOpening(block);
    TReport_Base::AppendLine(QStringLiteral("<tr>"), block);
    TReport_Base::AppendLine(QStringLiteral("<td class=\"tableheader\" width=\"150\">")
                                 + ReportDataText(texts.GetText(TextId(10254))) + QStringLiteral("</td>"),
                             block);
    TReport_Base::AppendLine(QStringLiteral("<td class=\"tableheader\" width=\"120\">")
                                 + ReportDataText(texts.GetText(TextId(10381))) + QStringLiteral("</td>"),
                             block);
    TReport_Base::AppendLine(QStringLiteral("<td class=\"tableheader\">") + ReportDataText(texts.GetText(TextId(10287)))
                                 + QStringLiteral("</td>"),
                             block);
    TReport_Base::AppendLine(QStringLiteral("</tr>"), block);
    block += rows;
    TReport_Base::AppendFrameClosing(block);
    return block;
}

QString BuildExcludedRowsBlock(const TQOR_Section *section, const ITextSource &texts)
{
    return BuildExcludedBlock(BuildExcludedRows(section, texts), texts);
}

// ---- Phases ------------------------------------------------------------------------------------

TReport_PhaseSetup TReport_PhaseSetup::Practice()
{
    // The values fill the fields in the order of their declaration: phase, text id, template kind,
    // counted-heats key. Reordering the struct's fields would change their meaning here and in the
    // two functions below.
    return {TGroupType::gtPractice, TextId(12546), 0, 5};
}

TReport_PhaseSetup TReport_PhaseSetup::Training()
{
    return {TGroupType::gtTraining, TextId(12376), 1, 5};
}

TReport_PhaseSetup TReport_PhaseSetup::Qualifying()
{
    return {TGroupType::gtQualy, TextId(12377), 2, 4};
}

TReport_PhaseTable::TReport_PhaseTable(const TReport_Environment &env, const TReport_PhaseSetup &setup)
    : TReport_Base(env), m_setup(setup)
{
}

TReport_PhaseTable::~TReport_PhaseTable() = default;

// The points switch is tested first, so with points on the rating code plays no part. For
// qualifying, switch 0 gives key 3 by best lap times and 4 for another rating; practice and
// training give 3 and 5.
int TReport_PhaseTable::TemplateKeyFor(const TReport_PhaseSetup &setup, uint8_t usePoints, uint8_t ratingCode)
{
    if (usePoints == 1)
        return 1;
    if (usePoints != 0)
        return -1;
    return RatingFromCode(ratingCode) == TRatingScheme::csBestLapTimes ? 3 : setup.CountedHeatsKey;
}

// Reads the rule through m_section, so the section has to be bound before anything built on the
// scheme is asked: the template, the number of heats, the header argument and the row values.
const TQOR_PhaseScheme *TReport_PhaseTable::Scheme() const
{
    return PhaseSchemeOf(m_section, m_setup.Phase);
}

bool TReport_PhaseTable::IncludeAllPilots() const
{
    const TCore_RaceConfig &config = m_env.RaceManager.RaceConfig();
    switch (m_setup.Phase) {
    case TGroupType::gtPractice: return config.PracticeIncludeAllPilots;
    case TGroupType::gtTraining: return config.TrainingIncludeAllPilots;
    // Qualifying is the default branch, so a setup with some further phase would read the
    // qualifying switch.
    default: return config.QualyIncludeAllPilots;
    }
}

TReport_Configuration *TReport_PhaseTable::SelectTemplate() const
{
    const TQOR_PhaseScheme *scheme = Scheme();
    if (!scheme)
        return nullptr;
    // Qualifying without points, rated by best lap times, looks for a ranking template of kind 2
    // with key 3. A negative key means that no template fits, and the build then ends with false.
    const int key = TemplateKeyFor(m_setup, scheme->GetUsePoints(), scheme->GetRatingCode());
    if (key < 0)
        return nullptr;
    return m_env.Configs.Find(TReport_TemplateType::Ranking, m_setup.TemplateKind, key);
}

int TReport_PhaseTable::GetHeatCount() const
{
    const TQOR_PhaseScheme *scheme = Scheme();
    // Capped at 127 so that PrepareHeader can pass the number on as a uint8_t without losing any
    // of it. No scheme gives no heat columns.
    return scheme ? static_cast<int>(std::min<uint32_t>(scheme->GetHeatCount(), kMostSubColumns)) : 0;
}

QString TReport_PhaseTable::GetHeatsText() const
{
    QString text = ReportDataText(ReportText(TextId(10259))) + QStringLiteral(": ");
    const TRace_GroupManager *manager = m_section ? m_section->GetGroupManager(m_setup.Phase) : nullptr;
    // With three heats run the text ends in 1,2,3. With none, or without a group manager, only the
    // label and the colon remain.
    const int run = manager ? manager->CountHeatsRun() : 0;
    for (int n = 1; n <= run; ++n) {
        if (n > 1)
            text += u',';
        text += QString::number(n);
    }
    return text;
}

const TQOR_UserAddsList *TReport_PhaseTable::ClassificationList() const
{
    return m_section ? m_section->Classification(m_setup.Phase) : nullptr;
}

const TQOR_ReportData *TReport_PhaseTable::FiguresOf(const TQOR_UserAdds &registration) const
{
    // The index is the phase's distance from gtPractice in the enumeration, so practice reads
    // index 0. The enumeration's order and the order of the registration's report data therefore
    // have to agree.
    return registration.GetReportData(static_cast<int>(m_setup.Phase) - static_cast<int>(TGroupType::gtPractice));
}

bool TReport_PhaseTable::Build(TQOR_Section *section)
{
    return BuildBlocks(section, true);
}

bool TReport_PhaseTable::BuildTop(TQOR_Section *section)
{
    return BuildBlocks(section, false);
}

// Shared by Build and BuildTop, which differ only in whether it goes on past the first places.
// Exceptions end here: callers see false and must not use the blocks then, since the buffers may
// be half filled.
bool TReport_PhaseTable::BuildBlocks(TQOR_Section *section, bool whole)
{
    try {
        // The buffers are emptied before the section is even checked, so a failed build does not
        // leave the rows of an earlier one behind.
        m_topRows.clear();
        m_rows.clear();
        m_excludedRows.clear();
        m_headerRow.clear();
        m_dataRows.clear();
        if (!section)
            return false;
        // Must come before the heats text, the section name and the template choice, which all
        // read the bound section.
        BindSection(section);

        const QString phaseText = ReportDataText(ReportText(m_setup.PhaseTextId));
        m_title = ReportDataText(section->GetCode()) + QStringLiteral(" - ") + phaseText;
        const QString separator = QStringLiteral("&nbsp;&nbsp;-&nbsp;&nbsp;");
        // The section name is page text already.
        SetInfoLine(phaseText + separator + GetHeatsText() + separator + m_sectionName);

        // Title and info line are set by now, so they stand even when no template fits and the
        // build returns false.
        m_configuration = SelectTemplate();
        if (!m_configuration)
            return false;
        if (!BuildHeaderBlock())
            return false;

        // The next three calls depend on each other: PrepareHeader sets up the columns found here,
        // and the rows use the number of heat columns it stores.
        FindColumns();
        PrepareHeader();
        BuildTopRows();
        if (!whole)
            return true;
        BuildExcludedRows();
        BuildRows();
        // The base class's BuildTableFrame reads m_dataRows, so after a whole build it can frame
        // the full table too. After BuildTop m_dataRows stays empty.
        m_dataRows = m_rows;
        return true;
    } catch (...) {
        return false;
    }
}

void TReport_PhaseTable::FindColumns()
{
    m_driver.Find(m_configuration);
    const auto find = [this](const char *name) -> TReport_ConfigItem * {
        return m_configuration ? m_configuration->FindField(QString::fromLatin1(name)) : nullptr;
    };
    m_rank = find("Rank");
    m_rnd = find("Rnd");
    m_bestTimeN = find("BestTimeN");
    m_heats = find("Heats");
    m_points = find("Points");
    m_pointsInfo = find("PointsInfo");
    m_heatInfo = find("HeatInfo");
    m_endTime = find("EndTime");
}

void TReport_PhaseTable::PrepareHeader()
{
    const TQOR_PhaseScheme *scheme = Scheme();
    if (m_bestTimeN && scheme)
        m_bestTimeN->SetHeaderArgument(static_cast<int>(scheme->GetBestLapsCount()));
    // Kept in a member because FillRow has to write exactly as many sub-values as the header has
    // sub-columns.
    m_heatColumns = GetHeatCount();
    if (m_heats)
        m_heats->SetRepeatCount(static_cast<uint8_t>(m_heatColumns));
    // Comes last, after the heading argument and the repeat count are set, so that the header row
    // is built with them.
    m_headerRow = m_configuration ? m_configuration->BuildHeaderRow() : QString();
}

// The same column objects serve row after row, so both branches write the same set of columns; one
// set in a single branch would show an earlier driver's value. The row index is zero-based, and
// the rank shown is one higher.
QString TReport_PhaseTable::FillRow(const TQOR_UserAdds &registration, int rowIndex, bool blank)
{
    SetColumnText(m_rank, QString::number(rowIndex + 1));
    const TQOR_ReportData *figures = FiguresOf(registration);
    // Missing figures are treated like a blank row: the rank stays and the rest is emptied.
    if (blank || !figures) {
        m_driver.Clear();
        for (TReport_ConfigItem *column : {m_rnd, m_bestTimeN, m_points, m_pointsInfo, m_heatInfo, m_endTime})
            SetColumnText(column, QString());
        if (m_heats) {
            m_heats->SetValueText(QString());
            for (int i = 0; i < m_heatColumns; ++i)
                m_heats->SetSubValueText(QString(), i);
        }
    } else {
        const TQOR_PhaseScheme *scheme = Scheme();
        const int usePoints = scheme ? scheme->GetUsePoints() : 0;
        const int bestLaps = scheme ? static_cast<int>(scheme->GetBestLapsMode()) : 0;
        const int calculation = scheme ? scheme->GetBestLapsCalculation() : 0;
        m_driver.Fill(*this, registration);
        SetColumnInt(m_rnd, static_cast<int>(figures->GetLaps()));
        // Calculation 1 shows the average of the best laps, any other value their total time as
        // BestNTime gives it.
        if (m_bestTimeN)
            m_bestTimeN->SetValueText(
                (calculation == 1 ? figures->BestNAverage() : figures->BestNTime()).ToShortHourText());
        if (m_heats) {
            m_heats->SetValueText(QString());
            for (int i = 0; i < m_heatColumns; ++i)
                m_heats->SetSubValueText(figures->GetHeatCellText(usePoints, bestLaps, i, calculation), i);
        }
        SetColumnInt(m_points, figures->GetPoints());
        // The race engine's own markup: counted heats bold, the rest in
        // brackets.
        SetColumnText(m_pointsInfo, figures->GetHeatText());
        SetColumnText(m_heatInfo, figures->GetCountedHeatText());
        SetColumnText(m_endTime, figures->EndTime().ToShortHourText());
    }
    return m_configuration ? m_configuration->BuildDataRowPlain(rowIndex) : QString();
}

void TReport_PhaseTable::BuildTopRows()
{
    const TQOR_UserAddsList *list = ClassificationList();
    if (!list)
        return;
    const int size = std::max(0, m_env.RaceManager.RaceConfig().Top10TableSize);
    // Limits the list positions looked at, not the rows written. With a size of 10 and one driver
    // without laps among the first ten, nine rows come out, and the eleventh driver does not move
    // up.
    const int places = std::min(size, list->Count());
    int written = 0;
    for (int i = 0; i < places; ++i) {
        const TQOR_UserAdds *registration = list->GetItem(i);
        const TQOR_ReportData *figures = registration ? FiguresOf(*registration) : nullptr;
        if (!figures || figures->GetLaps() == 0)
            continue;
        // The row index counts written rows, so a skipped driver leaves no gap in the ranks.
        m_topRows += FillRow(*registration, written, false);
        ++written;
    }
}

void TReport_PhaseTable::BuildRows()
{
    const TQOR_UserAddsList *list = ClassificationList();
    if (!list)
        return;
    const bool all = IncludeAllPilots();
    int written = 0;
    for (int i = 0; i < list->Count(); ++i) {
        const TQOR_UserAdds *registration = list->GetItem(i);
        if (!registration)
            continue;
        const TQOR_ReportData *figures = FiguresOf(*registration);
        // This test comes before the exclusion, so an excluded driver without laps gets a row only
        // when all drivers are included.
        if (!all && (!figures || figures->GetLaps() == 0))
            continue;
        const TQOR_Participant *record = registration->GetParticipant();
        const bool excluded = record && record->HasPunishment(kExclusion);
        // An excluded driver uses up a rank. If the second of three is excluded, the rows read 1,
        // 2 with empty cells, and 3, and the third driver does not move up.
        m_rows += FillRow(*registration, written, excluded);
        ++written;
    }
}

void TReport_PhaseTable::BuildExcludedRows()
{
    // The leading colons are needed: inside the class the plain name finds this member, which
    // takes no arguments, and not the free function.
    m_excludedRows = ::BuildExcludedRows(m_section, m_env.Services.ReportTexts());
}

// The header row and the rows are joined without line ends between them, unlike in
// BuildTableFrame, so any line breaks have to come from the configuration's own markup.
QString TReport_PhaseTable::Framed(const QString &rows) const
{
    QString block;
    AppendFrameOpening(block);
    block += m_headerRow;
    block += rows;
    AppendFrameClosing(block);
    return block;
}

QString TReport_PhaseTable::CaptionTable(int textId) const
{
    return CaptionBlock(ReportDataText(ReportText(textId)));
}

QString TReport_PhaseTable::GetRankingBlock() const
{
    return Framed(m_rows);
}

QString TReport_PhaseTable::GetTopBlock() const
{
    // Unlike the excluded drivers' block, this one appears even without rows: caption, frame and
    // header row are still written.
    return CaptionTable(TextId(12387)) + Framed(m_topRows);
}

QString TReport_PhaseTable::GetExcludedBlock() const
{
    return BuildExcludedBlock(m_excludedRows, m_env.Services.ReportTexts());
}

TReport_PracticeTable::TReport_PracticeTable(const TReport_Environment &env)
    : TReport_PhaseTable(env, TReport_PhaseSetup::Practice())
{
}

TReport_TrainingTable::TReport_TrainingTable(const TReport_Environment &env)
    : TReport_PhaseTable(env, TReport_PhaseSetup::Training())
{
}

TReport_QualyTable::TReport_QualyTable(const TReport_Environment &env)
    : TReport_PhaseTable(env, TReport_PhaseSetup::Qualifying())
{
}
