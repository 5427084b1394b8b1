/*
 * Fills the HTML pages that show a section's race rules. The race kind and the settings of the
 * section's rule choose a template and an output name; the template is loaded into one shared text
 * replacer, the scheme's settings are added as placeholder pairs, and the result is saved in the
 * section's Rules folder. The section has to be set before any page is filled, and the template
 * loaded before pairs are added, because loading begins by clearing the replacer. An empty answer
 * means that no page was made for this section and kind, kReportNoFile that a folder or the save
 * failed.
 */
#include "reports/ReportRules.h"

#include "common/Placeholders.h"
#include "common/Routines.h"
#include "common/TextReplacer.h"
#include "common/TextSource.h"
#include "model/Event.h"
#include "model/FinalScheme.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "race/RaceManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportServices.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

// The HTML attribute that preselects a radio button or check box. It is put in as bare text, so a
// template's tick placeholder has to stand inside the input tag.
const QString kChecked = QStringLiteral("checked");

// A rules template is a small hand-made page; anything far larger is not
// one and is not read into memory.
constexpr qint64 kMaxRulesTemplateBytes = qint64(8) << 20;

// The rules template of each race kind (type Rules, by template key).
int RulesTemplateKeyOf(int raceKind)
{
    // Keys count from the practice kind, so practice gives 0; with practice at 5, qualifying at 7
    // gives key 2.
    return raceKind - RulesPageKind::kPractice;
}

// Which template and output name a page of the kind takes; empty for none.
struct TPageChoice {
    QString Template;
    QString Output;
    bool (TReport_Rules::*Fill)() = nullptr;
};

} // namespace

// The replacer is owned by this object and used again for page after page, which is why every road
// through the filling code ends by clearing it.
TReport_Rules::TReport_Rules(const TReport_Environment &env)
    : TReport_Base(env), m_replacer(std::make_unique<TTextReplacer>(env.Services.ReportTexts()))
{
}

// Defined here, where TTextReplacer is a complete type, because the unique_ptr must be able to
// delete it.
TReport_Rules::~TReport_Rules() = default;

// ---- Formats --------------------------------------------------------------------------

QString TReport_Rules::FormatSchemeTime(const QDateTime &time)
{
    // The value is handled as a duration in seconds, not as a time of day: 3725 seconds give
    // 01:02:05. Hours are not wrapped at 24, and 100 hours or more simply take a third digit,
    // since the padding never shortens a number.
    const int seconds = DurationSeconds(time);
    const auto two = [](int value) { return QString::number(value).rightJustified(2, u'0'); };
    return two(seconds / 3600) + u':' + two(seconds / 60 % 60) + u':' + two(seconds % 60);
}

// The size is 2 to the power of the setting plus 3: 0 gives 8, 1 gives 16, -3 gives 1, and
// anything below -3 gives 0.
QString TReport_Rules::LargestOwnFinalSizeText(int32_t untilWhichFinal)
{
    // Widened before the addition, so that a setting close to the int32_t maximum does not
    // overflow.
    const int64_t exponent = int64_t(untilWhichFinal) + 3;
    // 2^-1 = 0.5 and smaller fractions round to 0.
    if (exponent < 0)
        return QStringLiteral("0");
    // 2^62 is the largest power of two an int64_t holds, so settings from 60 upwards have no text.
    // The caller tests for the empty answer and then adds no pair.
    if (exponent > 62)
        return QString();
    return QString::number(int64_t(1) << exponent);
}

// The mix finals begin one letter after the last ordinary final, so "C" gives "D". Just the first
// character counts. Without a letter, or with Z, which has no successor, the answer is
// kReportNoFile, used here as a plain "none" text rather than as a file name.
QString TReport_Rules::FirstMixLetterText(const QString &untilMixFinal)
{
    if (untilMixFinal.isEmpty() || untilMixFinal.at(0) == u'Z')
        return kReportNoFile;
    return QString(QChar(char16_t(untilMixFinal.at(0).unicode() + 1)));
}

// ---- Pairs ----------------------------------------------------------------------------

void TReport_Rules::Value(char form, int number, const QString &text)
{
    // Builds the placeholder's name from form and number: form '=' with 130 becomes [$PARAM=130].
    // The two forms are separate number ranges, so '=' 105 and '-' 105 are different fields.
    m_replacer->AddPair(QStringLiteral("[$PARAM") + QLatin1Char(form) + QString::number(number) + u']', text);
}

// The setting's value is used as an index into the list of placeholder numbers, so the order of a
// list carries the meaning and must follow the setting's codes. With {125, 126, 129, 127, 128} the
// value 2 ticks 129.
void TReport_Rules::Tick(char form, int value, std::initializer_list<int> numbers)
{
    // The sign is tested before the cast, as a negative value would turn into a huge index. A
    // value beyond the list ticks nothing, which leaves that radio group without a pair.
    if (value >= 0 && size_t(value) < numbers.size())
        Value(form, numbers.begin()[value], kChecked);
}

void TReport_Rules::TickIf(char form, bool flag, int number)
{
    // A false flag adds no pair at all, not one with an empty text.
    if (flag)
        Value(form, number, kChecked);
}

void TReport_Rules::Number(char form, int number, qint64 value)
{
    Value(form, number, QString::number(value));
}

// Durations share the number range with the other fields of the same form; the text is always
// hours, minutes and seconds.
void TReport_Rules::Time(char form, int number, const QDateTime &time)
{
    Value(form, number, FormatSchemeTime(time));
}

QString TReport_Rules::PointsSchemeName(uint32_t key) const
{
    const TCore_MasterData *masterData = m_env.RaceManager.GetMasterData();
    // Without master data the name is empty, and the callers still add the pair with that empty
    // text.
    return masterData ? ReportDataText(masterData->PointsSchemes().GetNameByKey(key)) : QString();
}

QString TReport_Rules::RuleName(uint32_t key) const
{
    const TCore_MasterData *masterData = m_env.RaceManager.GetMasterData();
    // Key 0 stands for no rule and is not looked up. An unknown key and absent master data give
    // the same empty name.
    const TQOR_Rule *rule = masterData && key != 0 ? masterData->Rules().FindByKey(key) : nullptr;
    return rule ? ReportDataText(rule->GetRuleName()) : QString();
}

// Practice and training. The points switch ticks 186/187 of its own, so
// that each radio group on the page shows one tick: 180 to 183 belong to
// the tie rule.
bool TReport_Rules::AddPracticePairs(bool training)
{
    // Section, rule and scheme may each be absent; the method then adds nothing and answers false,
    // which makes FillPage give up before any folder is created.
    const TQOR_Rule *rule = m_section ? m_section->GetRule() : nullptr;
    const TQOR_TrainingSchemeBase *scheme = nullptr;
    // Both phases are read through their common base class, so one list of pairs serves both
    // pages. The cast gives the two branches of the conditional one pointer type.
    if (rule)
        scheme = training ? static_cast<const TQOR_TrainingSchemeBase *>(rule->GetTrainingScheme())
                          : rule->GetPracticeScheme();
    if (!scheme)
        return false;
    const TQOR_TrainingSchemeBase &s = *scheme;
    Tick('=', s.GetPhaseRun(), {100, 101});                     // t_yn
    Tick('=', s.GetEndModeCode(), {105, 106, 107});             // t_endmode
    Tick('=', s.GetStartModeCode(), {110, 111, 112, 113});      // t_startmode
    // The practice page gets no reseeding tick; 210 and 211 are filled for training alone.
    if (training)
        Tick('=', s.GetReseedingMode(), {210, 211});            // t_reseedingmode
    Tick('=', s.GetRatingCode(), {115, 116, 117});              // t_use_bl
    Tick('=', s.GetUsePoints(), {186, 187});                    // t_use_points
    // The numbers are not in rising order on purpose: start order 2 ticks 129, while 3 and 4 tick
    // 127 and 128. Sorting the list would tick the wrong buttons.
    Tick('=', s.GetStartOrder(), {125, 126, 129, 127, 128});    // t_use_startorder
    Tick('=', s.GetUseForSeeding(), {120, 121});                // t_useforseats
    Tick('=', s.GetBestLapsCalculation(), {150, 151});          // t_blapscalculate
    Tick('=', s.GetBestLapsConsecutive(), {155, 156});          // t_blapscoherent
    Tick('=', s.GetPointsAssignment(), {160, 161});             // t_p_assignment
    Tick('=', s.GetPointsOrder(), {165, 166, 167});             // t_p_incr
    Tick('=', s.GetRank1PointsMode(), {170, 171, 172});         // t_calcparticauto
    Tick('=', s.GetTieRule(), {180, 181, 182, 183});            // t_pcalcnotcountedpractice

    Time('=', 130, s.GetRaceTime());
    Number('=', 131, s.GetMaxLaps());
    Number('=', 132, s.GetHeatCount());
    Number('=', 133, s.GetCountedHeatCount());
    Number('=', 134, s.GetBestLapsCount());
    Time('=', 135, s.GetDelayTime());
    Time('=', 136, s.GetIntervalTime());
    Time('=', 137, s.GetAfterTime());
    Number('=', 138, s.GetMaxDrivers());
    Number('=', 185, s.GetCountdown());
    Number('=', 190, s.GetPointsForRank1());
    Number('=', 191, s.GetPointsOffset());
    Number('=', 192, s.GetGap12());
    Number('=', 193, s.GetGap23());
    Number('=', 194, s.GetGap34());
    Number('=', 195, s.GetGap45());
    Number('=', 196, s.GetGap5f());
    Value('=', 200, PointsSchemeName(s.GetPointsSchemeId()));
    return true;
}

// Qualifying. Start order 5 (heat 1 by the training ranking) ticks 124, so
// that the race time keeps 130. The ranking-list rule (158) is the name of
// the rule whose ranking list orders the heats.
bool TReport_Rules::AddQualifyingPairs()
{
    // Placeholder numbers hold for one template only. Here 138 is the points for rank 1 and 190 a
    // ranking-list tick, whereas on the practice page 138 is the driver limit and 190 the points
    // for rank 1. Pairs must therefore not be copied between these methods unchecked.
    const TQOR_Rule *rule = m_section ? m_section->GetRule() : nullptr;
    const TQOR_H_Scheme *scheme = rule ? rule->GetQualifyingScheme() : nullptr;
    if (!scheme)
        return false;
    const TQOR_H_Scheme &s = *scheme;
    Tick('=', s.GetPhaseRun(), {100, 101});                        // h_yn
    Tick('=', s.GetEndModeCode(), {105, 106, 107});                // h_endmode
    Tick('=', s.GetStartModeCode(), {110, 111, 112, 113});         // h_startmode
    // Reseeding mode 1 ticks 117 and mode 2 ticks 116, so this list too has to keep its order.
    Tick('=', s.GetReseedingMode(), {115, 117, 116});              // h_reseedingmode
    Tick('=', s.GetRatingCode(), {210, 211, 212});                 // h_use_bl
    Tick('=', s.GetUsePoints(), {120, 121});                       // h_use_points
    Tick('=', s.GetStartOrder(), {125, 126, 129, 127, 128, 124});  // h_use_startorder
    Tick('=', s.GetRankingListMode(), {190, 191});                 // h_rankinglist_mode
    Tick('=', s.GetBestLapsCalculation(), {150, 151});             // h_blapscalculate
    Tick('=', s.GetBestLapsConsecutive(), {155, 156});             // h_blapscoherent
    Tick('=', s.GetPointsAssignment(), {160, 161});                // h_p_assignment
    Tick('=', s.GetPointsOrder(), {165, 166, 167});                // h_p_incr
    Tick('=', s.GetRank1PointsMode(), {170, 171, 172});            // h_calcparticauto
    Tick('=', s.GetTieRule(), {180, 181, 182, 183});               // h_pcalcnotcountedqualy

    Number('=', 195, s.GetMaxDrivers());
    Time('=', 130, s.GetRaceTime());
    Number('=', 131, s.GetMaxLaps());
    Number('=', 132, s.GetHeatCount());
    Number('=', 133, s.GetCountedHeatCount());
    Number('=', 134, s.GetBestLapsCount());
    Time('=', 135, s.GetDelayTime());
    Time('=', 136, s.GetIntervalTime());
    Time('=', 137, s.GetAfterTime());
    Number('=', 157, s.GetCountdown());
    Value('=', 158, RuleName(s.GetRankingListRuleId()));
    Number('=', 138, s.GetPointsForRank1());
    Number('=', 144, s.GetPointsOffset());
    Number('=', 139, s.GetGap12());
    Number('=', 140, s.GetGap23());
    Number('=', 141, s.GetGap34());
    Number('=', 142, s.GetGap45());
    Number('=', 143, s.GetGap5f());
    Value('=', 200, PointsSchemeName(s.GetPointsSchemeId()));
    return true;
}

// The settings both final pages open with; none without a final scheme.
const TQOR_F_Scheme *TReport_Rules::FinalSchemeHead()
{
    // Returns the scheme so that the caller can go on with its own pairs. These ticks are already
    // in the replacer by then, so a caller must not reuse their numbers for another setting: '-'
    // 100, 101, 105, 106, 108 to 112, 300, 301, 310, 311, 320 and 321, and '=' 102 to 107.
    const TQOR_Rule *rule = m_section ? m_section->GetRule() : nullptr;
    const TQOR_F_Scheme *scheme = rule ? rule->GetFinalScheme() : nullptr;
    if (!scheme)
        return nullptr;
    const TQOR_F_Scheme &s = *scheme;
    Tick('=', s.GetFinalModeCode(), {102, 103, 104});            // f_finalmode
    Tick('=', s.GetEndModeCode(), {105, 106, 107});              // f_endmode
    Tick('-', s.GetStartModeCode(), {100, 101});                 // f_startmode
    Tick('-', s.GetStartWithA(), {108, 109});                    // f_startwithA
    Tick('-', s.GetFinalByAgeMode(), {300, 301});                // f_finalbyagemode
    Tick('-', s.GetArrangementMode(), {310, 311});               // f_arrangementmode
    Tick('-', s.GetRankingListMode(), {320, 321});               // f_rankinglistmode
    Tick('-', s.GetRankAllDrivers(), {105, 106});                // f_rankalldrivers
    Tick('-', s.GetExtStartOrder(), {110, 111, 112});            // fe_use_startorder
    return scheme;
}

// Sub-finals and main final. The same setting may tick a second radio
// group further down the page (start with A, odd/even).
bool TReport_Rules::AddSubFinalPairs()
{
    const TQOR_F_Scheme *scheme = FinalSchemeHead();
    if (!scheme)
        return false;
    const TQOR_F_Scheme &s = *scheme;
    Tick('-', s.GetOddEvenA(), {140, 141});                      // f_oddevenA
    // The head has already ticked 108 or 109 for this setting; value 0 thus ends up ticking both
    // 108 and 145.
    Tick('-', s.GetStartWithA(), {145, 146});                    // f_startwithA

    // The finals come in five classes: main, half, quarter, own and mixed. Their heats, counted
    // heats and warm-up ticks lie in blocks of five numbers: 400, 401 and 402 for main, 405 to 407
    // for half, up to 420 to 422 for mixed.
    const TFinalClasses<uint32_t> direct = s.GetDirectEntries();
    const TFinalClasses<uint16_t> heats = s.GetHeatCounts();
    const TFinalClasses<uint16_t> counted = s.GetCountedHeatCounts();
    const TFinalClasses<QDateTime> raceTimes = s.GetRaceTimes();
    const TFinalMoveUps moveUps = s.GetMoveUps();
    const TFinalMoveUps moveUpsBetter = s.GetMoveUpsBetter();
    Number('-', 115, s.GetMaxDrivers());
    Number('-', 116, direct.main);
    Number('-', 400, heats.main);
    Number('-', 401, counted.main);
    Time('-', 117, raceTimes.main);
    Number('-', 120, direct.half);
    Number('-', 405, heats.half);
    Number('-', 406, counted.half);
    Time('-', 121, raceTimes.half);
    // Move-up counts are named by the class they lead into, so intoMain stands with the half
    // finals, intoHalf with the quarter finals and intoQuarter with the own finals.
    Number('-', 118, moveUps.intoMain);
    Number('-', 119, moveUpsBetter.intoMain);
    Number('-', 124, direct.quarter);
    Number('-', 410, heats.quarter);
    Number('-', 411, counted.quarter);
    Time('-', 125, raceTimes.quarter);
    Number('-', 122, moveUps.intoHalf);
    Number('-', 123, moveUpsBetter.intoHalf);
    Number('-', 129, direct.own);
    Number('-', 415, heats.own);
    Number('-', 416, counted.own);
    Time('-', 130, raceTimes.own);
    Number('-', 126, moveUps.intoQuarter);
    Number('-', 127, moveUpsBetter.intoQuarter);
    Number('-', 133, direct.mixed);
    Number('-', 420, heats.mixed);
    Number('-', 421, counted.mixed);
    Time('-', 134, raceTimes.mixed);
    Number('-', 131, moveUps.further);
    Number('-', 132, moveUpsBetter.further);
    const QString largestOwn = LargestOwnFinalSizeText(s.GetUntilWhichFinal());
    if (!largestOwn.isEmpty())
        Value('-', 128, largestOwn);
    Time('-', 136, s.GetTrainingTime());
    Time('-', 135, s.GetAfterTime());
    Number('-', 137, s.GetCountdown());
    QString ageGroup;
    // The codes do not run parallel to the text numbers: 0 takes text 12516 and 1 takes 12515. Any
    // other code leaves the name empty, and then both 150 and the sentence in 155 are left out.
    switch (s.GetFinalByAgeGroup()) {
    case 0: ageGroup = ReportText(TextId(12516)); break;
    case 1: ageGroup = ReportText(TextId(12515)); break;
    case 2: ageGroup = ReportText(TextId(12517)); break;
    default: break;
    }
    if (!ageGroup.isEmpty())
        Value('-', 150, ageGroup);
    Time('-', 151, s.GetRaceTimeAgeGroup());
    if (!ageGroup.isEmpty())
        Value('-', 155, FillPlaceholders(ReportText(TextId(17614)), {ageGroup}));

    Tick('-', s.GetFinalByAgeArrangement(), {153, 154});         // f_finalbyagearrangement
    Tick('-', s.GetUsePoints(), {160, 161});                     // f_usepoints
    Tick('-', s.GetTrainingFinalAMode(), {165, 166});            // f_trainingfinalAmode
    Tick('-', s.GetOptimize(), {170, 171});                      // f_optimize
    Tick('-', s.GetMoveUpType(), {175, 176, 177});               // f_moveuptype
    Tick('-', s.GetOddEvenA(), {180, 181});                      // f_oddevenA

    const TFinalClasses<bool> warmUps = s.GetTrainingFlags();
    TickIf('-', warmUps.main, 402);                              // f_trainingfinalA
    TickIf('-', warmUps.half, 407);                              // f_trainingfinal2
    TickIf('-', warmUps.quarter, 412);                           // f_trainingfinal4
    TickIf('-', warmUps.own, 417);                               // f_trainingfinal8andff
    TickIf('-', warmUps.mixed, 422);                             // f_trainingfinalmix
    TickIf('-', s.GetTrainingFinalAgeGroup(), 152);              // f_trainingfinalagegroup

    Tick('=', s.GetPointsOrder(), {200, 201, 202});              // f_p_incr
    Tick('=', s.GetRank1PointsMode(), {205, 206});               // f_calcparticauto
    Tick('=', s.GetTieRule(), {210, 211, 212, 213});             // f_pcalcnotcountedfinal
    Number('=', 221, s.GetPointsForRank1());
    Number('=', 222, s.GetPointsOffset());
    Number('=', 223, s.GetGap12());
    Number('=', 224, s.GetGap23());
    Number('=', 225, s.GetGap34());
    Number('=', 226, s.GetGap45());
    Number('=', 227, s.GetGap5f());
    Value('=', 220, PointsSchemeName(s.GetPointsSchemeId()));
    return true;
}

// Final heats: finals up to the last final letter, mix finals after it.
bool TReport_Rules::AddFinalsPairs()
{
    const TQOR_F_Scheme *scheme = FinalSchemeHead();
    if (!scheme)
        return false;
    const TQOR_F_Scheme &s = *scheme;

    // The '-' numbers from 115 on mean other things here than on the sub-final page: 117 is the
    // number of counted heats here and the main final's race time there.
    Number('-', 115, s.GetExtMaxDrivers());
    Number('-', 116, s.GetExtFinalHeats());
    Number('-', 117, s.GetExtFinalCountedHeats());
    Time('-', 118, s.GetExtFinalRaceTime());
    Number('-', 119, s.GetExtMixHeats());
    Number('-', 120, s.GetExtMixCountedHeats());
    Time('-', 121, s.GetExtMixRaceTime());
    Time('-', 150, s.GetExtTrainingTime());
    Time('-', 122, s.GetAfterTime());
    Number('-', 151, s.GetCountdown());
    // Both sides of the border are shown: with "C" stored, 123 reads C and 124 reads D.
    Value('-', 123, ReportDataText(s.GetUntilMixFinal()));
    Value('-', 124, ReportDataText(FirstMixLetterText(s.GetUntilMixFinal())));

    TickIf('-', s.GetExtFinalTraining(), 160);                   // fe_training
    TickIf('-', s.GetExtMixTraining(), 161);                     // fe_trainingmix
    Tick('-', s.GetExtPointsInFinal(), {130, 131, 132, 133});    // fe_pointsinfinal
    Tick('-', s.GetExtPointsInMix(), {135, 136, 137, 138});      // fe_pointsinmix
    Tick('-', s.GetExtFinalRankingMode(), {165, 166});           // fe_finalrankingmode
    // The list jumps from 141 to 147 because 145 and 146 belong to the ranking per final below.
    // Tie rule 2 therefore ticks 147.
    Tick('-', s.GetExtTieRule(), {140, 141, 147, 148, 149});     // fe_calcnotcountedfinal
    Tick('-', s.GetExtRankPerFinal(), {145, 146});               // fe_rankperfinal
    return true;
}

// ---- Page road ------------------------------------------------------------------------

bool TReport_Rules::PrepareTemplate(const QString &templatePath)
{
    // Pairs left from an earlier page must go first, since the pages use the same placeholder
    // names for different settings.
    m_replacer->Clear();
    const QString file = m_env.Services.ProgramFolder() + templatePath;
    const QFileInfo info(file);
    // The size is tested before loading, so an oversized file is never read. On failure the
    // replacer is left empty and the problem is just logged, not reported as a failed save.
    if (!info.isFile() || info.size() > kMaxRulesTemplateBytes || !m_replacer->LoadTemplate(file)) {
        m_env.Services.LogLine(QStringLiteral("ReportManager: the rules page template cannot be read: ") + file);
        m_replacer->Clear();
        return false;
    }
    BindSection(m_section);
    // The title is set before the pairs below, which read it twice. Rules pages carry the event's
    // name as title and the section's name in the info line.
    m_title = m_eventName;
    SetInfoLine(m_sectionName);
    // The page lies in <event folder>/<section code>/Rules/, so two steps up reach the event
    // folder, where the copied Layout/ folder is.
    m_replacer->AddPair(QStringLiteral("[$CSS_REFERENZ]"), QStringLiteral("../../") + GetStyleSheetRef());
    m_replacer->AddPair(QStringLiteral("[$ENCODING]"), m_env.Services.Encoding());
    m_replacer->AddPair(QStringLiteral("[$REPORT_TITLE]"), m_title);
    m_replacer->AddPair(QStringLiteral("[$EVEMT_NAME]"), m_title);
    m_replacer->AddPair(QStringLiteral("[$QOR_INFO]"), m_productLine);
    m_replacer->AddPair(QStringLiteral("[$REPORT_INFO]"), m_infoBlock);
    return true;
}

QString TReport_Rules::GetOutputFile(const QString &outputName)
{
    if (!m_section)
        return kReportNoFile;
    const QString eventFolder = m_env.Services.ProgramFolder() + QStringLiteral("Reports/") +
                                MakeFileNameSafe(m_env.RaceManager.GetCurrentEvent().GetReportFolderName()) + u'/';
    const QString rulesFolder = eventFolder + MakeFileNameSafe(m_section->GetCode()) + QStringLiteral("/Rules/");
    // Parent first, then the section's Rules folder. The first one that fails is reported and ends
    // the search for a name, and m_sectionFolder keeps its former value.
    for (const QString &folder : {eventFolder, rulesFolder}) {
        if (!MakeReportFolder(folder)) {
            m_env.Services.ReportSaveFailure(kReportProductionTitle,
                                             folder + QStringLiteral(": the folder cannot be created"));
            return kReportNoFile;
        }
    }
    m_sectionFolder = rulesFolder;
    // The output name comes without extension: section code EX and name Qualy give <event
    // folder>/EX/Rules/Qualy.html.
    return rulesFolder + outputName + QStringLiteral(".html");
}

bool TReport_Rules::SavePage(const QString &file)
{
    // The pairs take effect here, so everything has to be added before this call. The replacer is
    // cleared after the save whether it worked or not, and the error text falls back to the file
    // name when the replacer gave none.
    m_replacer->Execute();
    QString error;
    const bool saved = m_replacer->SaveResult(file, &error, TFlushToDisk::No);
    m_replacer->Clear();
    if (!saved)
        m_env.Services.ReportSaveFailure(kReportProductionTitle,
                                         error.isEmpty() ? file + QStringLiteral(": cannot be written") : error);
    return saved;
}

QString TReport_Rules::FillPage(const QString &templatePath, const QString &outputName,
                                bool (TReport_Rules::*addPairs)())
{
    // The section is tested before the template, and the output folder is not touched until the
    // pairs are complete. A rule without the needed scheme thus leaves no empty Rules folder
    // behind.
    if (!m_section || !PrepareTemplate(templatePath))
        return QString();
    if (!(this->*addPairs)()) {
        m_replacer->Clear();
        return QString();
    }
    const QString file = GetOutputFile(outputName);
    if (file == kReportNoFile) {
        m_replacer->Clear();
        return kReportNoFile;
    }
    return SavePage(file) ? file : kReportNoFile;
}

QString TReport_Rules::FillPracticePage(const QString &templatePath, const QString &outputName)
{
    // AddPracticePairs takes a flag and so does not fit the pointer type FillPage expects; a
    // member without arguments is passed instead, here and for training.
    return FillPage(templatePath, outputName, &TReport_Rules::AddPracticeOnlyPairs);
}

QString TReport_Rules::FillTrainingPage(const QString &templatePath, const QString &outputName)
{
    return FillPage(templatePath, outputName, &TReport_Rules::AddTrainingPairs);
}

QString TReport_Rules::FillQualifyingPage(const QString &templatePath, const QString &outputName)
{
    return FillPage(templatePath, outputName, &TReport_Rules::AddQualifyingPairs);
}

QString TReport_Rules::FillSubFinalPage(const QString &templatePath, const QString &outputName)
{
    return FillPage(templatePath, outputName, &TReport_Rules::AddSubFinalPairs);
}

QString TReport_Rules::FillFinalsPage(const QString &templatePath, const QString &outputName)
{
    return FillPage(templatePath, outputName, &TReport_Rules::AddFinalsPairs);
}

QString TReport_Rules::MakeRulesPage(TQOR_Section *section, int raceKind)
{
    if (!section)
        return QString();
    // Kept for the later steps, which read the member and not the argument. It is set even when
    // the section turns out to have no rule.
    m_section = section;
    const TQOR_Rule *rule = section->GetRule();
    if (!rule)
        return QString();

    // The page choice; the scheme of the kind must be there.
    const auto choose = [](uint8_t usePoints, const char *plain, const char *points, const char *plainOut,
                           const char *pointsOut) -> std::pair<QString, QString> {
        // Picks the plain or the points variant. A points switch other than 0 or 1 yields an empty
        // pair, which ends in an empty answer further down.
        if (usePoints == 0)
            return {QStringLiteral("Template/Rules/") + QLatin1String(plain), QLatin1String(plainOut)};
        if (usePoints == 1)
            return {QStringLiteral("Template/Rules/") + QLatin1String(points), QLatin1String(pointsOut)};
        return {};
    };
    std::pair<QString, QString> page;
    QString (TReport_Rules::*fill)(const QString &, const QString &) = nullptr;
    switch (raceKind) {
    case RulesPageKind::kPractice:
        if (const TQOR_E_Scheme *s = rule->GetPracticeScheme()) {
            page = choose(s->GetUsePoints(), "Practice.html", "PracticePoints.html", "Practice", "PracticePoints");
            fill = &TReport_Rules::FillPracticePage;
        }
        break;
    case RulesPageKind::kTraining:
        if (const TQOR_T_Scheme *s = rule->GetTrainingScheme()) {
            page = choose(s->GetUsePoints(), "Training.html", "TrainingPoints.html", "Practice", "PracticePoints");
            fill = &TReport_Rules::FillTrainingPage;
        }
        break;
    case RulesPageKind::kQualifying:
        if (const TQOR_H_Scheme *s = rule->GetQualifyingScheme()) {
            // With the points switch at 1 this gives Template/Rules/QualifyPoints.html and the
            // output name QualyPoints.
            page = choose(s->GetUsePoints(), "Qualify.html", "QualifyPoints.html", "Qualy", "QualyPoints");
            fill = &TReport_Rules::FillQualifyingPage;
        }
        break;
    case RulesPageKind::kFinal:
        if (const TQOR_F_Scheme *s = rule->GetFinalScheme()) {
            // Final mode 1 has one template and ignores the points switch. Mode 3 gets no rules
            // page, and every other mode takes the sub-final page.
            if (s->GetFinalModeCode() == 1) {
                page = {QStringLiteral("Template/Rules/Finals.html"), QStringLiteral("Finals")};
                fill = &TReport_Rules::FillFinalsPage;
            } else if (s->GetFinalModeCode() != 3) {
                page = choose(s->GetUsePoints(), "SubFinal.html", "SubFinalPoints.html", "SubFinal",
                              "SubFinalPoints");
                fill = &TReport_Rules::FillSubFinalPage;
            }
        }
        break;
    default: break;
    }
    // Both tests are needed: fill stays null for an unknown kind, a missing scheme or final mode
    // 3, while an odd points switch sets fill but leaves the path empty.
    if (!fill || page.first.isEmpty())
        return QString();
    // Set only once a page has been chosen, so the early returns leave the former configuration in
    // place. The HTML file to fill comes from the choice above, not from this configuration.
    m_configuration = m_env.Configs.FindByKey(TReport_TemplateType::Rules, RulesTemplateKeyOf(raceKind));
    return (this->*fill)(page.first, page.second);
}
