// The rules pages of a section over a real event database: which setting
// ticks which placeholder and which value fills which, the choice of page
// and output file, the shipped templates (every placeholder, one tick per
// radio group, valid HTML, English texts), and what goes wrong: no rule or
// scheme, no template, a report folder that refuses the page.

#include "common/TextCodec.h"
#include "model/FinalScheme.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "reports/ReportRules.h"

#include "RefusingFolder.h"
#include "TestFiles.h"
#include "TidyCheck.h"
#include "ReportProductionFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The Fill operation a case goes through.
enum class TPage { Practice, Training, Qualifying, SubFinal, Finals };

// Supplies the page part of the trace line in RunCases, so that a failing row can be told from
// rows of another page with the same column and value, such as f_endmode 0, which is listed for
// the sub-final page and for the final heats.
const char *PageName(TPage page)
{
    // There is no default branch, so a compiler that warns about unhandled enumerators points here
    // when TPage gains a value. The return below the switch serves only a value outside the
    // enumerators.
    switch (page) {
    case TPage::Practice: return "practice";
    case TPage::Training: return "training";
    case TPage::Qualifying: return "qualifying";
    case TPage::SubFinal: return "sub-final";
    case TPage::Finals: return "finals";
    }
    return "?";
}

// One row of the setting and value tables: the column set to the value (a
// text column takes `text`; a time column takes the value in seconds), the
// placeholder ("=105" for [$PARAM=105], "-300" for [$PARAM-300]) and what it
// must read on the page ("" for a placeholder left without a pair).
struct TRulesCase {
    // Serves only as the key into Setters(): the tests write through the schemes' setter methods
    // and do not address a database column by this name. RunCases stops with "no setter for" when
    // the map lacks the name, so a new row with a new column needs an entry there too.
    const char *column;
    // Decides which Fill operation runs and, for the t_ columns, also which scheme is written: the
    // same column name goes to the practice scheme in a Practice row and to the training scheme in
    // a Training row.
    TPage page;
    // Held as int for every column and converted by the setter to the type the scheme takes. A row
    // must therefore stay within that type, for example 0 to 255 where the setter casts to
    // uint8_t.
    int value;
    // The leading sign is part of the key, because both forms use the same numbers: on the finals
    // page "-118" is a time, while "=118" would be another line of the probe page. The string is
    // looked up as it stands in ProbeValues and put behind "[$PARAM" when the shipped templates
    // are searched.
    const char *placeholder;
    // Holds the text as it stands in the HTML, so a name with special characters is written here
    // in its escaped form: the scheme "Club <points>" is expected as "Club &lt;points&gt;".
    const char *expected;
    // Null by default, so that the numeric rows can leave it out. The fe_untilmixfinal setter is
    // the one that reads it, which means a row of that column has to give a text, even if it is
    // "".
    const char *text = nullptr;
};

// The key under which SetUp adds the points scheme that the pointscheme_id rows look up by name.
// The row with 999 expects a blank and relies on no scheme having that key, so a scheme added to
// SetUp must not take 999.
constexpr uint32_t kPointsKey = 77;
// The key of a second rule, present in the master data only. The h_rankinglist_rule_id rows use it
// to show that the page prints the name of the referenced rule and not that of the section's own
// rule; the row with 0 expects a blank.
constexpr uint32_t kOtherRuleKey = 88;

// The setting tables: each value a setting may take, and the placeholder it
// ticks.
const TRulesCase kSettingCases[] = {
    // Practice and training.
    {"t_yn", TPage::Practice, 0, "=100", "checked"},
    {"t_yn", TPage::Practice, 1, "=101", "checked"},
    {"t_endmode", TPage::Practice, 0, "=105", "checked"},
    {"t_endmode", TPage::Practice, 1, "=106", "checked"},
    {"t_endmode", TPage::Practice, 2, "=107", "checked"},
    {"t_startmode", TPage::Practice, 0, "=110", "checked"},
    {"t_startmode", TPage::Practice, 1, "=111", "checked"},
    {"t_startmode", TPage::Practice, 2, "=112", "checked"},
    {"t_startmode", TPage::Practice, 3, "=113", "checked"},
    {"t_reseedingmode", TPage::Training, 0, "=210", "checked"},
    {"t_reseedingmode", TPage::Training, 1, "=211", "checked"},
    {"t_use_bl", TPage::Practice, 0, "=115", "checked"},
    {"t_use_bl", TPage::Practice, 1, "=116", "checked"},
    {"t_use_bl", TPage::Practice, 2, "=117", "checked"},
    // The points switch ticks numbers of its own (180-183 are the tie rule's).
    {"t_use_points", TPage::Practice, 0, "=186", "checked"},
    {"t_use_points", TPage::Practice, 1, "=187", "checked"},
    {"t_use_startorder", TPage::Practice, 0, "=125", "checked"},
    {"t_use_startorder", TPage::Practice, 1, "=126", "checked"},
    {"t_use_startorder", TPage::Practice, 2, "=129", "checked"},
    {"t_use_startorder", TPage::Practice, 3, "=127", "checked"},
    {"t_use_startorder", TPage::Practice, 4, "=128", "checked"},
    {"t_useforseats", TPage::Practice, 0, "=120", "checked"},
    {"t_useforseats", TPage::Practice, 1, "=121", "checked"},
    {"t_blapscalculate", TPage::Practice, 0, "=150", "checked"},
    {"t_blapscalculate", TPage::Practice, 1, "=151", "checked"},
    {"t_blapscoherent", TPage::Practice, 0, "=155", "checked"},
    {"t_blapscoherent", TPage::Practice, 1, "=156", "checked"},
    {"t_p_assignment", TPage::Practice, 0, "=160", "checked"},
    {"t_p_assignment", TPage::Practice, 1, "=161", "checked"},
    {"t_p_incr", TPage::Practice, 0, "=165", "checked"},
    {"t_p_incr", TPage::Practice, 1, "=166", "checked"},
    {"t_p_incr", TPage::Practice, 2, "=167", "checked"},
    {"t_calcparticauto", TPage::Practice, 0, "=170", "checked"},
    {"t_calcparticauto", TPage::Practice, 1, "=171", "checked"},
    {"t_calcparticauto", TPage::Practice, 2, "=172", "checked"},
    {"t_pcalcnotcountedpractice", TPage::Practice, 0, "=180", "checked"},
    {"t_pcalcnotcountedpractice", TPage::Practice, 1, "=181", "checked"},
    {"t_pcalcnotcountedpractice", TPage::Practice, 2, "=182", "checked"},
    {"t_pcalcnotcountedpractice", TPage::Practice, 3, "=183", "checked"},
    // The training page has the practice page's settings.
    {"t_endmode", TPage::Training, 2, "=107", "checked"},
    {"t_use_points", TPage::Training, 1, "=187", "checked"},
    {"t_pcalcnotcountedpractice", TPage::Training, 3, "=183", "checked"},

    // Qualifying.
    {"h_yn", TPage::Qualifying, 0, "=100", "checked"},
    {"h_yn", TPage::Qualifying, 1, "=101", "checked"},
    {"h_endmode", TPage::Qualifying, 0, "=105", "checked"},
    {"h_endmode", TPage::Qualifying, 1, "=106", "checked"},
    {"h_endmode", TPage::Qualifying, 2, "=107", "checked"},
    {"h_startmode", TPage::Qualifying, 0, "=110", "checked"},
    {"h_startmode", TPage::Qualifying, 1, "=111", "checked"},
    {"h_startmode", TPage::Qualifying, 2, "=112", "checked"},
    {"h_startmode", TPage::Qualifying, 3, "=113", "checked"},
    {"h_reseedingmode", TPage::Qualifying, 0, "=115", "checked"},
    {"h_reseedingmode", TPage::Qualifying, 1, "=117", "checked"},
    {"h_reseedingmode", TPage::Qualifying, 2, "=116", "checked"},
    {"h_use_bl", TPage::Qualifying, 0, "=210", "checked"},
    {"h_use_bl", TPage::Qualifying, 1, "=211", "checked"},
    {"h_use_bl", TPage::Qualifying, 2, "=212", "checked"},
    {"h_use_points", TPage::Qualifying, 0, "=120", "checked"},
    {"h_use_points", TPage::Qualifying, 1, "=121", "checked"},
    {"h_use_startorder", TPage::Qualifying, 0, "=125", "checked"},
    {"h_use_startorder", TPage::Qualifying, 1, "=126", "checked"},
    {"h_use_startorder", TPage::Qualifying, 2, "=129", "checked"},
    {"h_use_startorder", TPage::Qualifying, 3, "=127", "checked"},
    {"h_use_startorder", TPage::Qualifying, 4, "=128", "checked"},
    // Heat 1 by the training ranking: a radio button of its own, the race
    // time keeps 130.
    {"h_use_startorder", TPage::Qualifying, 5, "=124", "checked"},
    {"h_rankinglist_mode", TPage::Qualifying, 0, "=190", "checked"},
    {"h_rankinglist_mode", TPage::Qualifying, 1, "=191", "checked"},
    {"h_blapscalculate", TPage::Qualifying, 0, "=150", "checked"},
    {"h_blapscalculate", TPage::Qualifying, 1, "=151", "checked"},
    {"h_blapscoherent", TPage::Qualifying, 0, "=155", "checked"},
    {"h_blapscoherent", TPage::Qualifying, 1, "=156", "checked"},
    {"h_p_assignment", TPage::Qualifying, 0, "=160", "checked"},
    {"h_p_assignment", TPage::Qualifying, 1, "=161", "checked"},
    {"h_p_incr", TPage::Qualifying, 0, "=165", "checked"},
    {"h_p_incr", TPage::Qualifying, 1, "=166", "checked"},
    {"h_p_incr", TPage::Qualifying, 2, "=167", "checked"},
    {"h_calcparticauto", TPage::Qualifying, 0, "=170", "checked"},
    {"h_calcparticauto", TPage::Qualifying, 1, "=171", "checked"},
    {"h_calcparticauto", TPage::Qualifying, 2, "=172", "checked"},
    {"h_pcalcnotcountedqualy", TPage::Qualifying, 0, "=180", "checked"},
    {"h_pcalcnotcountedqualy", TPage::Qualifying, 1, "=181", "checked"},
    {"h_pcalcnotcountedqualy", TPage::Qualifying, 2, "=182", "checked"},
    {"h_pcalcnotcountedqualy", TPage::Qualifying, 3, "=183", "checked"},

    // Sub-finals and main final.
    {"f_finalmode", TPage::SubFinal, 0, "=102", "checked"},
    {"f_finalmode", TPage::SubFinal, 1, "=103", "checked"},
    {"f_finalmode", TPage::SubFinal, 2, "=104", "checked"},
    {"f_endmode", TPage::SubFinal, 0, "=105", "checked"},
    {"f_endmode", TPage::SubFinal, 1, "=106", "checked"},
    {"f_endmode", TPage::SubFinal, 2, "=107", "checked"},
    {"f_startmode", TPage::SubFinal, 0, "-100", "checked"},
    {"f_startmode", TPage::SubFinal, 1, "-101", "checked"},
    {"f_startwithA", TPage::SubFinal, 0, "-108", "checked"},
    {"f_startwithA", TPage::SubFinal, 1, "-109", "checked"},
    {"f_finalbyagemode", TPage::SubFinal, 0, "-300", "checked"},
    {"f_finalbyagemode", TPage::SubFinal, 1, "-301", "checked"},
    {"f_arrangementmode", TPage::SubFinal, 0, "-310", "checked"},
    {"f_arrangementmode", TPage::SubFinal, 1, "-311", "checked"},
    {"f_rankinglistmode", TPage::SubFinal, 0, "-320", "checked"},
    {"f_rankinglistmode", TPage::SubFinal, 1, "-321", "checked"},
    {"f_rankalldrivers", TPage::SubFinal, 0, "-105", "checked"},
    {"f_rankalldrivers", TPage::SubFinal, 1, "-106", "checked"},
    {"fe_use_startorder", TPage::SubFinal, 0, "-110", "checked"},
    {"fe_use_startorder", TPage::SubFinal, 1, "-111", "checked"},
    {"fe_use_startorder", TPage::SubFinal, 2, "-112", "checked"},
    {"f_oddevenA", TPage::SubFinal, 0, "-140", "checked"},
    {"f_oddevenA", TPage::SubFinal, 1, "-141", "checked"},
    {"f_startwithA", TPage::SubFinal, 0, "-145", "checked"},
    {"f_startwithA", TPage::SubFinal, 1, "-146", "checked"},
    {"f_finalbyagearrangement", TPage::SubFinal, 0, "-153", "checked"},
    {"f_finalbyagearrangement", TPage::SubFinal, 1, "-154", "checked"},
    {"f_usepoints", TPage::SubFinal, 0, "-160", "checked"},
    {"f_usepoints", TPage::SubFinal, 1, "-161", "checked"},
    {"f_trainingfinalAmode", TPage::SubFinal, 0, "-165", "checked"},
    {"f_trainingfinalAmode", TPage::SubFinal, 1, "-166", "checked"},
    {"f_optimize", TPage::SubFinal, 0, "-170", "checked"},
    {"f_optimize", TPage::SubFinal, 1, "-171", "checked"},
    {"f_moveuptype", TPage::SubFinal, 0, "-175", "checked"},
    {"f_moveuptype", TPage::SubFinal, 1, "-176", "checked"},
    {"f_moveuptype", TPage::SubFinal, 2, "-177", "checked"},
    {"f_oddevenA", TPage::SubFinal, 0, "-180", "checked"},
    {"f_oddevenA", TPage::SubFinal, 1, "-181", "checked"},
    {"f_trainingfinalA", TPage::SubFinal, 1, "-402", "checked"},
    {"f_trainingfinal2", TPage::SubFinal, 1, "-407", "checked"},
    {"f_trainingfinal4", TPage::SubFinal, 1, "-412", "checked"},
    {"f_trainingfinal8andff", TPage::SubFinal, 1, "-417", "checked"},
    {"f_trainingfinalmix", TPage::SubFinal, 1, "-422", "checked"},
    {"f_trainingfinalagegroup", TPage::SubFinal, 1, "-152", "checked"},
    {"f_trainingfinalA", TPage::SubFinal, 0, "-402", ""},
    {"f_trainingfinalagegroup", TPage::SubFinal, 0, "-152", ""},
    {"f_p_incr", TPage::SubFinal, 0, "=200", "checked"},
    {"f_p_incr", TPage::SubFinal, 1, "=201", "checked"},
    {"f_p_incr", TPage::SubFinal, 2, "=202", "checked"},
    {"f_calcparticauto", TPage::SubFinal, 0, "=205", "checked"},
    {"f_calcparticauto", TPage::SubFinal, 1, "=206", "checked"},
    {"f_pcalcnotcountedfinal", TPage::SubFinal, 0, "=210", "checked"},
    {"f_pcalcnotcountedfinal", TPage::SubFinal, 1, "=211", "checked"},
    {"f_pcalcnotcountedfinal", TPage::SubFinal, 2, "=212", "checked"},
    {"f_pcalcnotcountedfinal", TPage::SubFinal, 3, "=213", "checked"},

    // Final heats.
    {"f_finalmode", TPage::Finals, 0, "=102", "checked"},
    {"f_finalmode", TPage::Finals, 1, "=103", "checked"},
    {"f_finalmode", TPage::Finals, 2, "=104", "checked"},
    {"f_endmode", TPage::Finals, 0, "=105", "checked"},
    {"f_endmode", TPage::Finals, 1, "=106", "checked"},
    {"f_endmode", TPage::Finals, 2, "=107", "checked"},
    {"f_startmode", TPage::Finals, 0, "-100", "checked"},
    {"f_startmode", TPage::Finals, 1, "-101", "checked"},
    {"f_startwithA", TPage::Finals, 0, "-108", "checked"},
    {"f_startwithA", TPage::Finals, 1, "-109", "checked"},
    {"f_finalbyagemode", TPage::Finals, 0, "-300", "checked"},
    {"f_finalbyagemode", TPage::Finals, 1, "-301", "checked"},
    {"f_arrangementmode", TPage::Finals, 0, "-310", "checked"},
    {"f_arrangementmode", TPage::Finals, 1, "-311", "checked"},
    {"f_rankinglistmode", TPage::Finals, 0, "-320", "checked"},
    {"f_rankinglistmode", TPage::Finals, 1, "-321", "checked"},
    {"f_rankalldrivers", TPage::Finals, 0, "-105", "checked"},
    {"f_rankalldrivers", TPage::Finals, 1, "-106", "checked"},
    {"fe_use_startorder", TPage::Finals, 0, "-110", "checked"},
    {"fe_use_startorder", TPage::Finals, 1, "-111", "checked"},
    {"fe_use_startorder", TPage::Finals, 2, "-112", "checked"},
    {"fe_training", TPage::Finals, 1, "-160", "checked"},
    {"fe_training", TPage::Finals, 0, "-160", ""},
    {"fe_trainingmix", TPage::Finals, 1, "-161", "checked"},
    {"fe_trainingmix", TPage::Finals, 0, "-161", ""},
    {"fe_pointsinfinal", TPage::Finals, 0, "-130", "checked"},
    {"fe_pointsinfinal", TPage::Finals, 1, "-131", "checked"},
    {"fe_pointsinfinal", TPage::Finals, 2, "-132", "checked"},
    {"fe_pointsinfinal", TPage::Finals, 3, "-133", "checked"},
    {"fe_pointsinmix", TPage::Finals, 0, "-135", "checked"},
    {"fe_pointsinmix", TPage::Finals, 1, "-136", "checked"},
    {"fe_pointsinmix", TPage::Finals, 2, "-137", "checked"},
    {"fe_pointsinmix", TPage::Finals, 3, "-138", "checked"},
    {"fe_finalrankingmode", TPage::Finals, 0, "-165", "checked"},
    {"fe_finalrankingmode", TPage::Finals, 1, "-166", "checked"},
    {"fe_calcnotcountedfinal", TPage::Finals, 0, "-140", "checked"},
    {"fe_calcnotcountedfinal", TPage::Finals, 1, "-141", "checked"},
    {"fe_calcnotcountedfinal", TPage::Finals, 2, "-147", "checked"},
    {"fe_calcnotcountedfinal", TPage::Finals, 3, "-148", "checked"},
    {"fe_calcnotcountedfinal", TPage::Finals, 4, "-149", "checked"},
    {"fe_rankperfinal", TPage::Finals, 0, "-145", "checked"},
    {"fe_rankperfinal", TPage::Finals, 1, "-146", "checked"},
};

// The value tables: numbers as decimal text, times as hh:mm:ss, names of
// the points scheme (and of the ranking-list rule) as page text.
const TRulesCase kValueCases[] = {
    // Practice and training.
    {"t_racetime", TPage::Practice, 330, "=130", "00:05:30"},
    {"t_nroflaps", TPage::Practice, 31, "=131", "31"},
    {"t_nrofpractise", TPage::Practice, 32, "=132", "32"},
    {"t_nrofcountedpractice", TPage::Practice, 33, "=133", "33"},
    {"t_nrofblaps", TPage::Practice, 34, "=134", "34"},
    {"t_delaytime", TPage::Practice, 35, "=135", "00:00:35"},
    {"t_intervalltime", TPage::Practice, 3600 + 36, "=136", "01:00:36"},
    {"t_aftertime", TPage::Practice, 37 * 60, "=137", "00:37:00"},
    {"t_nrofmaxdrin", TPage::Practice, 12, "=138", "12"},
    {"t_countdown", TPage::Practice, 185, "=185", "185"},
    {"t_pforrank1", TPage::Practice, 190, "=190", "190"},
    {"t_poffset", TPage::Practice, 191, "=191", "191"},
    {"t_pdelta12", TPage::Practice, 192, "=192", "192"},
    {"t_pdelta23", TPage::Practice, 193, "=193", "193"},
    {"t_pdelta34", TPage::Practice, 194, "=194", "194"},
    {"t_pdelta45", TPage::Practice, 195, "=195", "195"},
    {"t_pdelta5f", TPage::Practice, 196, "=196", "196"},
    {"t_pointscheme_id", TPage::Practice, int(kPointsKey), "=200", "Club &lt;points&gt;"},
    {"t_pointscheme_id", TPage::Practice, 999, "=200", ""},
    {"t_racetime", TPage::Training, 23 * 3600 + 59 * 60 + 59, "=130", "23:59:59"},
    {"t_nrofpractise", TPage::Training, 9, "=132", "9"},

    // Qualifying.
    {"h_nrofmaxdrin", TPage::Qualifying, 14, "=195", "14"},
    {"h_racetime", TPage::Qualifying, 330, "=130", "00:05:30"},
    {"h_nroflaps", TPage::Qualifying, 31, "=131", "31"},
    {"h_nrofqualy", TPage::Qualifying, 5, "=132", "5"},
    {"h_nrofcountedqualy", TPage::Qualifying, 3, "=133", "3"},
    {"h_nrofblaps", TPage::Qualifying, 34, "=134", "34"},
    {"h_delaytime", TPage::Qualifying, 35, "=135", "00:00:35"},
    {"h_intervalltime", TPage::Qualifying, 36, "=136", "00:00:36"},
    {"h_aftertime", TPage::Qualifying, 37, "=137", "00:00:37"},
    {"h_countdown", TPage::Qualifying, 157, "=157", "157"},
    // The rule whose ranking list seeds the heats, by name.
    {"h_rankinglist_rule_id", TPage::Qualifying, int(kOtherRuleKey), "=158", "Winter &amp; Cup"},
    {"h_rankinglist_rule_id", TPage::Qualifying, 0, "=158", ""},
    {"h_pforrank1", TPage::Qualifying, 138, "=138", "138"},
    {"h_poffset", TPage::Qualifying, 144, "=144", "144"},
    {"h_pdelta12", TPage::Qualifying, 139, "=139", "139"},
    {"h_pdelta23", TPage::Qualifying, 140, "=140", "140"},
    {"h_pdelta34", TPage::Qualifying, 141, "=141", "141"},
    {"h_pdelta45", TPage::Qualifying, 142, "=142", "142"},
    {"h_pdelta5f", TPage::Qualifying, 143, "=143", "143"},
    {"h_pointscheme_id", TPage::Qualifying, int(kPointsKey), "=200", "Club &lt;points&gt;"},

    // Sub-finals and main final.
    {"f_nrofmaxdrin", TPage::SubFinal, 15, "-115", "15"},
    {"f_nrofdirectdrinA", TPage::SubFinal, 16, "-116", "16"},
    {"f_nroffinalA", TPage::SubFinal, 4, "-400", "4"},
    {"f_nrofcountedfinalA", TPage::SubFinal, 3, "-401", "3"},
    {"f_racetimeA", TPage::SubFinal, 330, "-117", "00:05:30"},
    {"f_nrofdirectdrin2", TPage::SubFinal, 20, "-120", "20"},
    {"f_nroffinal2", TPage::SubFinal, 5, "-405", "5"},
    {"f_nrofcountedfinal2", TPage::SubFinal, 6, "-406", "6"},
    {"f_racetime2", TPage::SubFinal, 121, "-121", "00:02:01"},
    {"f_moveupinA", TPage::SubFinal, 18, "-118", "18"},
    {"f_moveupbetterinA", TPage::SubFinal, 19, "-119", "19"},
    {"f_nrofdirectdrin4", TPage::SubFinal, 24, "-124", "24"},
    {"f_nroffinal4", TPage::SubFinal, 7, "-410", "7"},
    {"f_nrofcountedfinal4", TPage::SubFinal, 8, "-411", "8"},
    {"f_racetime4", TPage::SubFinal, 125, "-125", "00:02:05"},
    {"f_moveupin2", TPage::SubFinal, 22, "-122", "22"},
    {"f_moveupbetterin2", TPage::SubFinal, 23, "-123", "23"},
    {"f_nrofdirectdrin8andff", TPage::SubFinal, 29, "-129", "29"},
    {"f_nroffinal8andff", TPage::SubFinal, 9, "-415", "9"},
    {"f_nrofcountedfinal8andff", TPage::SubFinal, 10, "-416", "10"},
    {"f_racetime8andff", TPage::SubFinal, 130, "-130", "00:02:10"},
    {"f_moveupin4", TPage::SubFinal, 26, "-126", "26"},
    {"f_moveupbetterin4", TPage::SubFinal, 27, "-127", "27"},
    {"f_nrofdirectdrinmix", TPage::SubFinal, 33, "-133", "33"},
    {"f_nroffinalmix", TPage::SubFinal, 11, "-420", "11"},
    {"f_nrofcountedfinalmix", TPage::SubFinal, 12, "-421", "12"},
    {"f_racetimemix", TPage::SubFinal, 134, "-134", "00:02:14"},
    {"f_moveupin8andff", TPage::SubFinal, 31, "-131", "31"},
    {"f_moveupbetterin8andff", TPage::SubFinal, 32, "-132", "32"},
    {"f_untilwhichfinal", TPage::SubFinal, 0, "-128", "8"},
    {"f_untilwhichfinal", TPage::SubFinal, 1, "-128", "16"},
    {"f_untilwhichfinal", TPage::SubFinal, 2, "-128", "32"},
    {"f_untilwhichfinal", TPage::SubFinal, 12, "-128", "32768"},
    {"f_trainingtime", TPage::SubFinal, 136, "-136", "00:02:16"},
    {"f_aftertime", TPage::SubFinal, 135, "-135", "00:02:15"},
    {"f_countdown", TPage::SubFinal, 137, "-137", "137"},
    {"f_finalbyagegroup", TPage::SubFinal, 0, "-150", "Junior"},
    {"f_finalbyagegroup", TPage::SubFinal, 1, "-150", "Youth"},
    {"f_finalbyagegroup", TPage::SubFinal, 2, "-150", "Senior"},
    {"f_finalbyagegroup", TPage::SubFinal, 0, "-155", "Age-group final for Junior"},
    {"f_finalbyagegroup", TPage::SubFinal, 2, "-155", "Age-group final for Senior"},
    // An age group the table does not list: both placeholders vanish.
    {"f_finalbyagegroup", TPage::SubFinal, 3, "-150", ""},
    {"f_finalbyagegroup", TPage::SubFinal, 3, "-155", ""},
    {"f_racetimeagegroup", TPage::SubFinal, 151, "-151", "00:02:31"},
    {"f_pforrank1", TPage::SubFinal, 221, "=221", "221"},
    {"f_poffset", TPage::SubFinal, 222, "=222", "222"},
    {"f_pdelta12", TPage::SubFinal, 223, "=223", "223"},
    {"f_pdelta23", TPage::SubFinal, 224, "=224", "224"},
    {"f_pdelta34", TPage::SubFinal, 225, "=225", "225"},
    {"f_pdelta45", TPage::SubFinal, 226, "=226", "226"},
    {"f_pdelta5f", TPage::SubFinal, 227, "=227", "227"},
    {"f_pointscheme_id", TPage::SubFinal, int(kPointsKey), "=220", "Club &lt;points&gt;"},

    // Final heats.
    {"fe_nrofdrmaxin", TPage::Finals, 15, "-115", "15"},
    {"fe_nroffinal", TPage::Finals, 16, "-116", "16"},
    {"fe_nrofcountedfinal", TPage::Finals, 17, "-117", "17"},
    {"fe_racetimefinal", TPage::Finals, 118, "-118", "00:01:58"},
    {"fe_nrofmix", TPage::Finals, 19, "-119", "19"},
    {"fe_nrofcountedmix", TPage::Finals, 20, "-120", "20"},
    {"fe_racetimemix", TPage::Finals, 121, "-121", "00:02:01"},
    {"fe_trainingtime", TPage::Finals, 150, "-150", "00:02:30"},
    {"f_aftertime", TPage::Finals, 122, "-122", "00:02:02"},
    {"f_countdown", TPage::Finals, 151, "-151", "151"},
    {"fe_untilmixfinal", TPage::Finals, 0, "-123", "C", "C"},
    {"fe_untilmixfinal", TPage::Finals, 0, "-124", "D", "C"},
    {"fe_untilmixfinal", TPage::Finals, 0, "-124", "-", "Z"},
    {"fe_untilmixfinal", TPage::Finals, 0, "-124", "-", ""},
    {"fe_untilmixfinal", TPage::Finals, 0, "-124", "B", "A"},
};

// Sets a column of the section's rule to the case's value.
using TSetter = std::function<void(TQOR_Rule &, const TRulesCase &)>;

// Joins a getter of the rule and an action on the scheme it returns into one setter. Callers name
// Scheme explicitly, because a lambda does not let the compiler deduce the std::function
// parameter; with Scheme given, the lambda simply converts.
template <class Scheme>
TSetter OnScheme(Scheme *(TQOR_Rule::*get)() const, std::function<void(Scheme &, int)> set)
{
    // Both parts are captured by value, since the setter lives on in the map long after this call.
    // The scheme is fetched when the setter runs, so one setter works for whatever rule it is
    // given, but that rule must have the scheme: the pointer is dereferenced unchecked.
    return [get, set](TQOR_Rule &rule, const TRulesCase &c) { set(*(rule.*get)(), c.value); };
}

// Lets a table row state a time as a plain number of seconds although the schemes take a
// QDateTime: 330 in a row ends up as 00:05:30 on the page, 3600 + 36 as 01:00:36.
QDateTime Seconds(int seconds)
{
    return DurationFromSeconds(seconds);
}

// The gap columns of a points scheme: one of the five set, the others kept.
void SetGap(TQOR_PointsRuleScheme &s, int index, int value)
{
    // SetGaps takes the five gaps in one call, so the present ones are read first and handed back
    // with one changed. With index 2 and value 194 only the gap from rank 3 to 4 becomes 194. The
    // order here must match the name arrays in AddPhaseSetters and Setters, and index must lie in
    // 0 to 4.
    uint32_t gaps[5] = {s.GetGap12(), s.GetGap23(), s.GetGap34(), s.GetGap45(), s.GetGap5f()};
    gaps[index] = uint32_t(value);
    s.SetGaps(gaps[0], gaps[1], gaps[2], gaps[3], gaps[4]);
}

// A final scheme's per-class value: one class set, the others kept.
template <class T>
std::function<void(TQOR_F_Scheme &, int)> ClassValue(TFinalClasses<T> (TQOR_F_Scheme::*get)() const,
                                                      void (TQOR_F_Scheme::*set)(const TFinalClasses<T> &),
                                                      T TFinalClasses<T>::*part, std::function<T(int)> make)
{
    // Copies the whole set of classes, replaces the member that part points to and stores the set
    // again, because the scheme offers only a setter for the set. For f_racetime2 with 121 the
    // five race times are read, half becomes 00:02:01 and the other four go back unchanged.
    return [=](TQOR_F_Scheme &s, int v) {
        TFinalClasses<T> values = (s.*get)();
        // The conversion from the table's int is left to make, since T differs by column: an
        // unsigned number, a QDateTime built by Seconds, or a flag that is true for a value other
        // than 0.
        values.*part = make(v);
        (s.*set)(values);
    };
}

// The counterpart of ClassValue for the move-up numbers, which the scheme keeps in two sets of one
// type. With better false it serves the f_moveupin columns, with better true the f_moveupbetterin
// columns.
std::function<void(TQOR_F_Scheme &, int)> MoveUp(bool better, uint32_t TFinalMoveUps::*part)
{
    return [=](TQOR_F_Scheme &s, int v) {
        TFinalMoveUps values = better ? s.GetMoveUpsBetter() : s.GetMoveUps();
        values.*part = uint32_t(v);
        // The same flag has to steer reading and writing. If they differed, the untouched members
        // of one set would be copied over the other set.
        better ? s.SetMoveUpsBetter(values) : s.SetMoveUps(values);
    };
}

// The phase settings of practice and training, on the scheme of the page.
void AddPhaseSetters(std::map<std::string, TSetter> &setters, const char *prefix, const char *heats,
                     const char *counted, const char *tie)
{
    // Called once for "t_" and once for "h_". Columns that differ only in the prefix are built
    // from it; heats, counted and tie come as whole names because they follow no common pattern:
    // t_nrofpractise stands against h_nrofqualy.
    const std::string p = prefix;
    // Wraps an action on the common base class and picks the concrete scheme only when the setter
    // runs, from the page of the case. That is why one t_ entry can serve practice and training
    // rows alike.
    const auto phase = [](std::function<void(TQOR_PhaseScheme &, int)> set) {
        return [set](TQOR_Rule &rule, const TRulesCase &c) {
            // The casts give the branches one type: pointers to two sibling classes have no common
            // type for the conditional operator. A page other than Training and Practice leads to
            // the qualifying scheme, so a t_ row must name one of these two pages.
            TQOR_PhaseScheme *s = c.page == TPage::Training     ? static_cast<TQOR_PhaseScheme *>(rule.GetTrainingScheme())
                                  : c.page == TPage::Practice ? static_cast<TQOR_PhaseScheme *>(rule.GetPracticeScheme())
                                                              : rule.GetQualifyingScheme();
            set(*s, c.value);
        };
    };
    using S = TQOR_PhaseScheme;
    // The entries from here on share setters between the prefixes, yet the placeholder numbers
    // belong to the page. The use_bl value 1, for example, ticks =116 on the practice page and
    // =211 on the qualifying page, and reseedingmode 1 ticks =211 on the training page but =117 on
    // the qualifying page.
    setters[p + "yn"] = phase([](S &s, int v) { s.SetPhaseRun(uint8_t(v)); });
    setters[p + "endmode"] = phase([](S &s, int v) { s.SetEndModeCode(uint8_t(v)); });
    setters[p + "startmode"] = phase([](S &s, int v) { s.SetStartModeCode(uint8_t(v)); });
    setters[p + "reseedingmode"] = phase([](S &s, int v) { s.SetReseedingMode(uint8_t(v)); });
    setters[p + "use_bl"] = phase([](S &s, int v) { s.SetRatingCode(uint8_t(v)); });
    setters[p + "use_points"] = phase([](S &s, int v) { s.SetUsePoints(uint8_t(v)); });
    setters[p + "use_startorder"] = phase([](S &s, int v) { s.SetStartOrder(uint8_t(v)); });
    setters[p + "blapscalculate"] = phase([](S &s, int v) { s.SetBestLapsCalculation(uint8_t(v)); });
    setters[p + "blapscoherent"] = phase([](S &s, int v) { s.SetBestLapsConsecutive(uint8_t(v)); });
    setters[p + "p_assignment"] = phase([](S &s, int v) { s.SetPointsAssignment(uint8_t(v)); });
    setters[p + "p_incr"] = phase([](S &s, int v) { s.SetPointsOrder(uint8_t(v)); });
    setters[p + "calcparticauto"] = phase([](S &s, int v) { s.SetRank1PointsMode(uint8_t(v)); });
    // Keyed by the full name passed in. The scheme side is the same tie rule for both prefixes,
    // and so are the numbers: value 3 ticks =183 on the practice, training and qualifying pages.
    setters[tie] = phase([](S &s, int v) { s.SetTieRule(uint8_t(v)); });
    setters[p + "racetime"] = phase([](S &s, int v) { s.SetRaceTime(Seconds(v)); });
    setters[p + "nroflaps"] = phase([](S &s, int v) { s.SetMaxLaps(uint32_t(v)); });
    // This entry and the next complete the names passed in by the caller. Total and counted heats
    // have separate setters here, unlike the paired setters of the final heats further down.
    setters[heats] = phase([](S &s, int v) { s.SetHeatCount(uint32_t(v)); });
    setters[counted] = phase([](S &s, int v) { s.SetCountedHeatCount(uint32_t(v)); });
    setters[p + "nrofblaps"] = phase([](S &s, int v) { s.SetBestLapsCount(uint32_t(v)); });
    setters[p + "delaytime"] = phase([](S &s, int v) { s.SetDelayTime(Seconds(v)); });
    setters[p + "intervalltime"] = phase([](S &s, int v) { s.SetIntervalTime(Seconds(v)); });
    setters[p + "aftertime"] = phase([](S &s, int v) { s.SetAfterTime(Seconds(v)); });
    // The driver limit is cast to uint16_t, while the other counts here take uint32_t. A row for
    // this column therefore has to stay at or below 65535.
    setters[p + "nrofmaxdrin"] = phase([](S &s, int v) { s.SetMaxDrivers(uint16_t(v)); });
    setters[p + "countdown"] = phase([](S &s, int v) { s.SetCountdown(uint32_t(v)); });
    setters[p + "pforrank1"] = phase([](S &s, int v) { s.SetPointsForRank1(uint32_t(v)); });
    setters[p + "poffset"] = phase([](S &s, int v) { s.SetPointsOffset(uint32_t(v)); });
    // The position in this array is the index handed to SetGap, so the names must keep the order
    // 12, 23, 34, 45, 5f. Swapping two of them would write the value to the neighbouring gap and
    // the row would read the wrong placeholder.
    const char *const gaps[5] = {"pdelta12", "pdelta23", "pdelta34", "pdelta45", "pdelta5f"};
    // The inner lambda captures i by value, as it runs long after the loop has ended; a reference
    // would then point to a dead variable.
    for (int i = 0; i < 5; ++i)
        setters[p + gaps[i]] = phase([i](S &s, int v) { SetGap(s, i, v); });
    // Only the key is stored in the scheme. The name that the page shows for it comes from the
    // master data that SetUp hands to the race, which is why an unknown key leaves the placeholder
    // blank.
    setters[p + "pointscheme_id"] = phase([](S &s, int v) { s.SetPointsSchemeId(uint32_t(v)); });
}

// Maps a column name of the case tables to the code that sets it. The map is built on the first
// call and then shared by both table tests. The entries hold no state of a rule or a case; both
// are passed in when an entry is called.
const std::map<std::string, TSetter> &Setters()
{
    // Building the map inside a lambda called on the spot allows the static to be const, so that
    // no test can change it for the next one.
    static const std::map<std::string, TSetter> setters = [] {
        std::map<std::string, TSetter> m;
        // One call covers the practice and the training rows, the next one the qualifying rows.
        // The argument order is prefix, heats, counted heats, tie rule; the last three are easy to
        // swap, as they are plain strings.
        AddPhaseSetters(m, "t_", "t_nrofpractise", "t_nrofcountedpractice", "t_pcalcnotcountedpractice");
        AddPhaseSetters(m, "h_", "h_nrofqualy", "h_nrofcountedqualy", "h_pcalcnotcountedqualy");
        // Stands apart from AddPhaseSetters because the setting belongs to the base class shared
        // by the practice and training schemes and has no h_ counterpart. The cast is again needed
        // to give both branches one pointer type.
        m["t_useforseats"] = [](TQOR_Rule &rule, const TRulesCase &c) {
            TQOR_TrainingSchemeBase *s = c.page == TPage::Training
                                             ? static_cast<TQOR_TrainingSchemeBase *>(rule.GetTrainingScheme())
                                             : rule.GetPracticeScheme();
            s->SetUseForSeeding(uint8_t(c.value));
        };
        using H = TQOR_H_Scheme;
        m["h_rankinglist_mode"] =
            OnScheme<H>(&TQOR_Rule::GetQualifyingScheme, [](H &s, int v) { s.SetRankingListMode(uint8_t(v)); });
        // Stores the key of another rule. With 88, the key from SetUp, the page shows "Winter
        // &amp; Cup" for =158; with 0 the placeholder is blank.
        m["h_rankinglist_rule_id"] =
            OnScheme<H>(&TQOR_Rule::GetQualifyingScheme, [](H &s, int v) { s.SetRankingListRuleId(uint32_t(v)); });

        using F = TQOR_F_Scheme;
        // Shortens the entries below, which all act on the final scheme. The f_ and the fe_
        // columns go to the same object, so here the page of a case decides only which Fill
        // operation is called, not where the value is stored.
        const auto fin = [](std::function<void(F &, int)> set) { return OnScheme<F>(&TQOR_Rule::GetFinalScheme, set); };
        m["f_finalmode"] = fin([](F &s, int v) { s.SetFinalModeCode(uint8_t(v)); });
        m["f_endmode"] = fin([](F &s, int v) { s.SetEndModeCode(uint8_t(v)); });
        m["f_startmode"] = fin([](F &s, int v) { s.SetStartModeCode(uint8_t(v)); });
        // One setting can tick two radio groups: on the sub-final page value 0 ticks -108 and
        // -145, value 1 ticks -109 and -146. The table has a row for each placeholder. f_oddevenA
        // behaves alike, with -140 and -180 for 0.
        m["f_startwithA"] = fin([](F &s, int v) { s.SetStartWithA(uint8_t(v)); });
        m["f_finalbyagemode"] = fin([](F &s, int v) { s.SetFinalByAgeMode(uint8_t(v)); });
        m["f_arrangementmode"] = fin([](F &s, int v) { s.SetArrangementMode(uint8_t(v)); });
        m["f_rankinglistmode"] = fin([](F &s, int v) { s.SetRankingListMode(uint8_t(v)); });
        m["f_rankalldrivers"] = fin([](F &s, int v) { s.SetRankAllDrivers(uint8_t(v)); });
        // Despite its fe_ prefix this setting is shown on both final pages, where the values 0, 1
        // and 2 tick -110, -111 and -112.
        m["fe_use_startorder"] = fin([](F &s, int v) { s.SetExtStartOrder(uint8_t(v)); });
        m["f_oddevenA"] = fin([](F &s, int v) { s.SetOddEvenA(uint8_t(v)); });
        m["f_finalbyagearrangement"] = fin([](F &s, int v) { s.SetFinalByAgeArrangement(uint8_t(v)); });
        m["f_usepoints"] = fin([](F &s, int v) { s.SetUsePoints(uint8_t(v)); });
        m["f_trainingfinalAmode"] = fin([](F &s, int v) { s.SetTrainingFinalAMode(uint8_t(v)); });
        m["f_optimize"] = fin([](F &s, int v) { s.SetOptimize(uint8_t(v)); });
        m["f_moveuptype"] = fin([](F &s, int v) { s.SetMoveUpType(uint16_t(v)); });
        // A plain flag and not a choice between radio buttons: 1 ticks -152, while 0 ticks nothing
        // and the row expects the placeholder to be blank. The training flags of the size classes
        // work in the same way.
        m["f_trainingfinalagegroup"] = fin([](F &s, int v) { s.SetTrainingFinalAgeGroup(v != 0); });
        m["f_p_incr"] = fin([](F &s, int v) { s.SetPointsOrder(uint8_t(v)); });
        m["f_calcparticauto"] = fin([](F &s, int v) { s.SetRank1PointsMode(uint8_t(v)); });
        m["f_pcalcnotcountedfinal"] = fin([](F &s, int v) { s.SetTieRule(uint8_t(v)); });
        m["f_pforrank1"] = fin([](F &s, int v) { s.SetPointsForRank1(uint32_t(v)); });
        m["f_poffset"] = fin([](F &s, int v) { s.SetPointsOffset(uint32_t(v)); });
        // Same order as the index in SetGap, as in AddPhaseSetters, but with the prefix written
        // out.
        const char *const gaps[5] = {"f_pdelta12", "f_pdelta23", "f_pdelta34", "f_pdelta45", "f_pdelta5f"};
        for (int i = 0; i < 5; ++i)
            m[gaps[i]] = fin([i](F &s, int v) { SetGap(s, i, v); });
        m["f_pointscheme_id"] = fin([](F &s, int v) { s.SetPointsSchemeId(uint32_t(v)); });
        m["f_nrofmaxdrin"] = fin([](F &s, int v) { s.SetMaxDrivers(uint16_t(v)); });
        // Passed on without a cast, as the scheme takes a signed number. The page does not print
        // the number itself but the size it stands for, 2 to the power of value + 3: 0 gives 8, 2
        // gives 32 and 12 gives 32768.
        m["f_untilwhichfinal"] = fin([](F &s, int v) { s.SetUntilWhichFinal(v); });
        m["f_trainingtime"] = fin([](F &s, int v) { s.SetTrainingTime(Seconds(v)); });
        m["f_aftertime"] = fin([](F &s, int v) { s.SetAfterTime(Seconds(v)); });
        m["f_countdown"] = fin([](F &s, int v) { s.SetCountdown(uint32_t(v)); });
        // Feeds two placeholders: for 0 the group name "Junior" goes to -150 and the sentence
        // "Age-group final for Junior" to -155. The value 3 has no group, and the rows expect both
        // to be blank.
        m["f_finalbyagegroup"] = fin([](F &s, int v) { s.SetFinalByAgeGroup(uint8_t(v)); });
        m["f_racetimeagegroup"] = fin([](F &s, int v) { s.SetRaceTimeAgeGroup(Seconds(v)); });

        // The five size classes: main final (A), 1/2, 1/4, own levels, mix.
        struct TClass {
            // Appended to five column stems in the loop below. The suffix "2", for instance,
            // yields f_nrofdirectdrin2, f_nroffinal2, f_nrofcountedfinal2, f_racetime2 and
            // f_trainingfinal2.
            const char *suffix;
            // TFinalClasses is a separate type for each element type, so a pointer to its member
            // half exists once per type as well. A row needs four pointers, and they must all name
            // the same member, or the columns of one suffix would write to different classes.
            uint32_t TFinalClasses<uint32_t>::*direct;
            uint16_t TFinalClasses<uint16_t>::*count;
            QDateTime TFinalClasses<QDateTime>::*time;
            bool TFinalClasses<bool>::*flag;
        };
        const TClass classes[] = {
            {"A", &TFinalClasses<uint32_t>::main, &TFinalClasses<uint16_t>::main, &TFinalClasses<QDateTime>::main,
             &TFinalClasses<bool>::main},
            {"2", &TFinalClasses<uint32_t>::half, &TFinalClasses<uint16_t>::half, &TFinalClasses<QDateTime>::half,
             &TFinalClasses<bool>::half},
            {"4", &TFinalClasses<uint32_t>::quarter, &TFinalClasses<uint16_t>::quarter,
             &TFinalClasses<QDateTime>::quarter, &TFinalClasses<bool>::quarter},
            {"8andff", &TFinalClasses<uint32_t>::own, &TFinalClasses<uint16_t>::own, &TFinalClasses<QDateTime>::own,
             &TFinalClasses<bool>::own},
            {"mix", &TFinalClasses<uint32_t>::mixed, &TFinalClasses<uint16_t>::mixed,
             &TFinalClasses<QDateTime>::mixed, &TFinalClasses<bool>::mixed},
        };
        // The setters made here copy the member pointers and do not refer to the classes array,
        // which is gone once the map has been built.
        for (const TClass &c : classes) {
            // Made a std::string so that the literals below can be joined to it with +; two plain
            // character pointers could not be added.
            const std::string s = c.suffix;
            // The type is given explicitly because it cannot be deduced from the lambda. It must
            // agree with the getter's and setter's element type: uint32_t for direct entries,
            // uint16_t for the two heat counts.
            m["f_nrofdirectdrin" + s] = fin(ClassValue<uint32_t>(&F::GetDirectEntries, &F::SetDirectEntries, c.direct,
                                                                 [](int v) { return uint32_t(v); }));
            m["f_nroffinal" + s] = fin(ClassValue<uint16_t>(&F::GetHeatCounts, &F::SetHeatCounts, c.count,
                                                            [](int v) { return uint16_t(v); }));
            // Uses the same member pointer as the heat counts above. Both sets hold uint16_t, so
            // only the getter and setter pair tells them apart.
            m["f_nrofcountedfinal" + s] = fin(ClassValue<uint16_t>(
                &F::GetCountedHeatCounts, &F::SetCountedHeatCounts, c.count, [](int v) { return uint16_t(v); }));
            m["f_racetime" + s] =
                fin(ClassValue<QDateTime>(&F::GetRaceTimes, &F::SetRaceTimes, c.time, [](int v) { return Seconds(v); }));
            // These names share a stem with f_trainingfinalAmode and f_trainingfinalagegroup, set
            // earlier. None of the five suffixes produces either of those names, so no entry is
            // overwritten; a new suffix must keep it that way.
            m["f_trainingfinal" + s] =
                fin(ClassValue<bool>(&F::GetTrainingFlags, &F::SetTrainingFlags, c.flag, [](int v) { return v != 0; }));
        }
        // Written out and not part of the loop, since TFinalMoveUps has members of its own. The
        // suffix names the target of the move: A goes with intoMain, 2 with intoHalf, 4 with
        // intoQuarter and 8andff with further. There is no entry for mix.
        m["f_moveupinA"] = fin(MoveUp(false, &TFinalMoveUps::intoMain));
        m["f_moveupin2"] = fin(MoveUp(false, &TFinalMoveUps::intoHalf));
        m["f_moveupin4"] = fin(MoveUp(false, &TFinalMoveUps::intoQuarter));
        m["f_moveupin8andff"] = fin(MoveUp(false, &TFinalMoveUps::further));
        m["f_moveupbetterinA"] = fin(MoveUp(true, &TFinalMoveUps::intoMain));
        m["f_moveupbetterin2"] = fin(MoveUp(true, &TFinalMoveUps::intoHalf));
        m["f_moveupbetterin4"] = fin(MoveUp(true, &TFinalMoveUps::intoQuarter));
        m["f_moveupbetterin8andff"] = fin(MoveUp(true, &TFinalMoveUps::further));

        m["fe_nrofdrmaxin"] = fin([](F &s, int v) { s.SetExtMaxDrivers(uint16_t(v)); });
        // The setter takes total and counted heats together, so the other number is read from the
        // scheme and passed back. Without this, setting fe_nroffinal would also change
        // fe_nrofcountedfinal. The lines for the mix heats, race times and training flags follow
        // the same plan.
        m["fe_nroffinal"] = fin([](F &s, int v) { s.SetExtFinalHeats(uint32_t(v), s.GetExtFinalCountedHeats()); });
        m["fe_nrofcountedfinal"] = fin([](F &s, int v) { s.SetExtFinalHeats(s.GetExtFinalHeats(), uint32_t(v)); });
        // Here the pair is final time and mix time, not total and counted as in the line above;
        // the value must therefore go first for the final and second for the mix.
        m["fe_racetimefinal"] = fin([](F &s, int v) { s.SetExtRaceTimes(Seconds(v), s.GetExtMixRaceTime()); });
        m["fe_nrofmix"] = fin([](F &s, int v) { s.SetExtMixHeats(uint32_t(v), s.GetExtMixCountedHeats()); });
        m["fe_nrofcountedmix"] = fin([](F &s, int v) { s.SetExtMixHeats(s.GetExtMixHeats(), uint32_t(v)); });
        m["fe_racetimemix"] = fin([](F &s, int v) { s.SetExtRaceTimes(s.GetExtFinalRaceTime(), Seconds(v)); });
        m["fe_trainingtime"] = fin([](F &s, int v) { s.SetExtTrainingTime(Seconds(v)); });
        m["fe_training"] = fin([](F &s, int v) { s.SetExtTrainingFlags(v != 0, s.GetExtMixTraining()); });
        m["fe_trainingmix"] = fin([](F &s, int v) { s.SetExtTrainingFlags(s.GetExtFinalTraining(), v != 0); });
        m["fe_pointsinfinal"] = fin([](F &s, int v) { s.SetExtPointsInFinal(uint8_t(v)); });
        m["fe_pointsinmix"] = fin([](F &s, int v) { s.SetExtPointsInMix(uint8_t(v)); });
        m["fe_finalrankingmode"] = fin([](F &s, int v) { s.SetExtFinalRankingMode(uint8_t(v)); });
        m["fe_calcnotcountedfinal"] = fin([](F &s, int v) { s.SetExtTieRule(uint8_t(v)); });
        m["fe_rankperfinal"] = fin([](F &s, int v) { s.SetExtRankPerFinal(uint8_t(v)); });
        // Not built with fin, because fin hands on only the number and this column takes a text.
        // The letter C fills -123 with "C" and -124 with the letter after it, "D".
        m["fe_untilmixfinal"] = [](TQOR_Rule &rule, const TRulesCase &c) {
            rule.GetFinalScheme()->SetUntilMixFinal(QString::fromLatin1(c.text));
        };
        return m;
    }();
    return setters;
}

// The template of each page kind, under Template/Rules/.
QString TemplateOf(TPage page)
{
    // Names only the plain templates, without the variants for points. That is enough for Fill, as
    // WriteProbeTemplates gives the variants the same placeholder lines; which variant is chosen
    // is tested through Make.
    switch (page) {
    case TPage::Practice: return QStringLiteral("Practice.html");
    case TPage::Training: return QStringLiteral("Training.html");
    case TPage::Qualifying: return QStringLiteral("Qualify.html");
    case TPage::SubFinal: return QStringLiteral("SubFinal.html");
    case TPage::Finals: return QStringLiteral("Finals.html");
    }
    return QString();
}

// Offers two ways to a page. Fill calls the operation of one page directly, whatever the settings
// would choose, and Make lets MakeRulesPage choose from race kind and settings. With the probe
// templates in place ProbeValues turns either result into a map; without them the templates of the
// fixture's program folder are used.
class ReportRulesTest : public TReportProductionFixture {
protected:
    void SetUp() override
    {
        // Has to come first: the lines below dereference reports_, engine_ and race_, which this
        // class does not create itself.
        TReportProductionFixture::SetUp();
        // Sets the texts the value rows expect. The ids do not follow the age-group codes: code 0
        // reads Junior, which is set under 12516, and code 1 reads Youth, set under 12515. The %s
        // of the last text is filled with the group's name, which gives "Age-group final for
        // Senior" for code 2.
        for (auto [id, text] : std::initializer_list<std::pair<int, const char *>>{
                 {12516, "Junior"}, {12515, "Youth"}, {12517, "Senior"}, {17614, "Age-group final for %s"}})
            reports_->SetReportText(id, QString::fromLatin1(text));
        // The master data the names of points schemes and rules come from.
        masterData_ = std::make_unique<TCore_MasterData>(*engine_);
        auto points = std::make_unique<TQOR_P_Scheme>(*engine_);
        points->SetKey(kPointsKey);
        // The angle brackets are deliberate test data: a name copied to the page unescaped would
        // not match the "Club &lt;points&gt;" of the tables. The ampersand in the rule name below
        // serves the same end.
        points->SetPointName(QStringLiteral("Club <points>"));
        masterData_->PointsSchemes().Add(std::move(points), false);
        auto rule = std::make_unique<TQOR_Rule>(*engine_);
        rule->SetKey(kOtherRuleKey);
        rule->SetRuleName(QStringLiteral("Winter & Cup"));
        masterData_->Rules().Add(std::move(rule), false);
        // The race gets a plain pointer while masterData_ stays the owner, so the pointer has to
        // be withdrawn before the object is destroyed. TearDown does that.
        race_->SetMasterData(masterData_.get());
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so race_ may still be
        // empty here.
        if (race_)
            race_->SetMasterData(nullptr);
        // Released before the fixture's own TearDown, because the master data and the objects in
        // it were built on *engine_. The race has let go of it in the lines above.
        masterData_.reset();
        TReportProductionFixture::TearDown();
    }

    TReport_Environment Env() { return TReport_Environment{*reports_, *race_, *configs_, *header_}; }
    // Ends with a slash, so tests append the file name directly. They compare the result with the
    // path that MakeRulesPage returns, character by character.
    QString RulesFolder() const { return EventFolder() + QStringLiteral("EL/Rules/"); }

    // Every page template replaced by one line per placeholder number of
    // both forms ("=100:[$PARAM=100]"), headed by the template's name and
    // the common placeholders.
    void WriteProbeTemplates()
    {
        // Overwrites the templates in the fixture's program folder. A test that is about the
        // shipped templates must therefore not call this first.
        for (const char *name : {"Practice", "PracticePoints", "Training", "TrainingPoints", "Qualify",
                                 "QualifyPoints", "SubFinal", "SubFinalPoints", "Finals"}) {
            // This line tells a test which template the page was made from: ProbeValues returns
            // the name under the key "template".
            QString text = QStringLiteral("template:%1\r\n").arg(QLatin1String(name));
            // The names are spelled as the page code replaces them, EVEMT_NAME included; another
            // spelling here would leave the token in the page unfilled. One arg call fills both %1
            // marks of the line.
            for (const char *common : {"CSS_REFERENZ", "ENCODING", "REPORT_TITLE", "EVEMT_NAME", "QOR_INFO"})
                text += QStringLiteral("%1:[$%1]\r\n").arg(QLatin1String(common));
            // The range must take in every number used in the case tables, of which -422 is the
            // highest. RunCases fails a row whose placeholder has no line here, so a higher number
            // means raising the bound.
            for (int n = 100; n <= 430; ++n)
                text += QStringLiteral("=%1:[$PARAM=%1]\r\n-%1:[$PARAM-%1]\r\n").arg(n);
            ASSERT_TRUE(WriteUtf16(programFolder_ + QStringLiteral("Template/Rules/%1.html").arg(QLatin1String(name)),
                                   text));
        }
    }

    // The probe page's lines "key:value" as a map.
    static std::map<QString, QString> ProbeValues(const QString &file)
    {
        std::map<QString, QString> values;
        for (const QString &line : TextCodec::SplitLines(Text(file))) {
            // Only the first colon separates key and value, so times survive: "=130:00:05:30"
            // becomes the key "=130" with the value "00:05:30". A blank placeholder keeps its
            // entry with an empty value, which sets it apart from a line that is absent.
            const qsizetype colon = line.indexOf(u':');
            if (colon > 0)
                values[line.left(colon)] = line.mid(colon + 1);
        }
        return values;
    }

    // The page of the kind, written through its Fill operation.
    QString Fill(TPage page)
    {
        // The section must be bound before a Fill operation is called, since the operations
        // receive only template and output name; MakeRulesPage in Make gets the section as an
        // argument.
        TReport_Rules rules(Env());
        rules.BindSection(&Section());
        const QString tpl = QStringLiteral("Template/Rules/") + TemplateOf(page);
        // The output names are chosen here. The training page goes to "Training", whereas Make
        // writes it under the name of the practice page.
        switch (page) {
        case TPage::Practice: return rules.FillPracticePage(tpl, QStringLiteral("Practice"));
        case TPage::Training: return rules.FillTrainingPage(tpl, QStringLiteral("Training"));
        case TPage::Qualifying: return rules.FillQualifyingPage(tpl, QStringLiteral("Qualy"));
        case TPage::SubFinal: return rules.FillSubFinalPage(tpl, QStringLiteral("SubFinal"));
        case TPage::Finals: return rules.FillFinalsPage(tpl, QStringLiteral("Finals"));
        }
        return QString();
    }

    QString Make(int raceKind)
    {
        // Takes race kinds as numbers: 5 is practice, 6 training, 7 qualifying and 8 the finals,
        // whose page also depends on the final mode. An empty result means no page was chosen or
        // its template is missing, and "-" means the page could not be saved.
        TReport_Rules rules(Env());
        return rules.MakeRulesPage(&Section(), raceKind);
    }

    // A fresh section (its rule's schemes at their defaults) for each case.
    void RunCases(const TRulesCase *cases, size_t count)
    {
        // Done once for the whole table. ResetRule clears only the report folder, so the templates
        // outlast the single cases.
        WriteProbeTemplates();
        for (size_t i = 0; i < count; ++i) {
            const TRulesCase &c = cases[i];
            SCOPED_TRACE(testing::Message() << PageName(c.page) << " " << c.column << " " << c.value
                                            << (c.text ? " \"" + std::string(c.text) + "\"" : std::string()) << " -> "
                                            << c.placeholder);
            // A missing setter is an error in the tables, not in the page, and the fatal check
            // ends the run. A wrong value is reported further down with EXPECT_EQ, and the
            // remaining rows still run.
            const auto setter = Setters().find(c.column);
            ASSERT_NE(setter, Setters().end()) << "no setter for " << c.column;
            // Must come before the setter. It undoes the row before, so each case shows the effect
            // of its one setting on a scheme with defaults, and it removes the page of the
            // previous case.
            ResetRule();
            setter->second(Rule(), c);
            // Goes through Fill and not Make, as some rows pair a setting with a page that Make
            // would not choose for it: f_finalmode 0 is checked on the finals page, although that
            // mode leads Make to the sub-final page.
            const QString file = Fill(c.page);
            ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
            const auto values = ProbeValues(file);
            // Looked up with find, so that a number outside the probe range fails this check and
            // does not throw, as map::at would.
            const auto found = values.find(QLatin1String(c.placeholder));
            ASSERT_NE(found, values.end());
            EXPECT_EQ(found->second, QString::fromUtf8(c.expected));
        }
    }

    // Every scheme of the section's rule back to its defaults, and no page
    // written yet.
    void ResetRule()
    {
        Rule().GetPracticeScheme()->Clear();
        Rule().GetTrainingScheme()->Clear();
        Rule().GetQualifyingScheme()->Clear();
        Rule().GetFinalScheme()->Clear();
        // Ensures that a page found after the next call was written by that call.
        // PageChoiceAndOutputFile also relies on the folder being absent. A folder that does not
        // exist yet counts as removed, so the first case passes too.
        ASSERT_TRUE(QDir(ReportsFolder()).removeRecursively());
    }

    // Owns the points scheme and the rule whose names the pages show. It is filled in SetUp and
    // emptied in TearDown, and the race points to it in between.
    std::unique_ptr<TCore_MasterData> masterData_;
};

// Checks one placeholder per row and does not look at its neighbours. That exactly one button of a
// group is ticked is left to ShippedPagesFilledFromASection.
TEST_F(ReportRulesTest, EverySettingTicksItsPlaceholder)
{
    RunCases(kSettingCases, std::size(kSettingCases));
}

// Many rows use the placeholder's own number as the value, such as 192 for =192, so a value that
// lands in a neighbouring place is noticed. A new row should likewise avoid the values next to it.
TEST_F(ReportRulesTest, EveryValueFillsItsPlaceholder)
{
    RunCases(kValueCases, std::size(kValueCases));
}

// The table checks one placeholder per filled page and cannot show that two hold at once. Here
// both are set: start order 5 has to tick =124 while the seven minutes still read 00:07:00 at
// =130.
TEST_F(ReportRulesTest, QualifyingStartOrderFiveKeepsTheRaceTime)
{
    WriteProbeTemplates();
    Rule().GetQualifyingScheme()->SetStartOrder(5);
    Rule().GetQualifyingScheme()->SetRaceTime(DurationFromSeconds(7 * 60));
    const auto values = ProbeValues(Fill(TPage::Qualifying));
    EXPECT_EQ(values.at(QStringLiteral("=124")), QStringLiteral("checked"));
    EXPECT_EQ(values.at(QStringLiteral("=130")), QStringLiteral("00:07:00"));
}

TEST_F(ReportRulesTest, CommonPlaceholders)
{
    WriteProbeTemplates();
    // Uses the section's rule as the fixture leaves it and passes through MakeRulesPage, so the
    // first check also shows that the plain qualifying template is the one chosen.
    const auto values = ProbeValues(Make(RulesPageKind::kQualifying));
    EXPECT_EQ(values.at(QStringLiteral("template")), QStringLiteral("Qualify"));
    // The rules folder lies two levels below the event folder's Layout.
    EXPECT_EQ(values.at(QStringLiteral("CSS_REFERENZ")), QStringLiteral("../../Layout/CSS/qor.css"));
    EXPECT_EQ(values.at(QStringLiteral("ENCODING")), QStringLiteral("UTF-8"));
    EXPECT_EQ(values.at(QStringLiteral("REPORT_TITLE")), QStringLiteral("Club Cup"));
    EXPECT_EQ(values.at(QStringLiteral("EVEMT_NAME")), QStringLiteral("Club Cup"));
    // Tests for a part of the text only, so other content around the program's name does not
    // matter here.
    EXPECT_TRUE(values.at(QStringLiteral("QOR_INFO")).contains(QStringLiteral("QOR Server test")));
}

TEST_F(ReportRulesTest, TimesAndComputedValues)
{
    struct TTime {
        int seconds;
        const char *text;
    };
    // Covers zero, carries into minutes and hours, and the last second of a day: 86399 is
    // 23:59:59, the highest value a clock time of this form can show.
    for (const TTime &t : {TTime{0, "00:00:00"}, TTime{330, "00:05:30"}, TTime{3600 + 61, "01:01:01"},
                           TTime{86399, "23:59:59"}}) {
        EXPECT_EQ(TReport_Rules::FormatSchemeTime(DurationFromSeconds(t.seconds)), QLatin1String(t.text));
    }
    // An invalid QDateTime, as a scheme may hold for a time that was not set, has to read as zero
    // and not as an empty text.
    EXPECT_EQ(TReport_Rules::FormatSchemeTime(QDateTime()), QStringLiteral("00:00:00"));

    struct TSize {
        int32_t until;
        const char *text;
    };
    // The size is 2 to the power of until + 3. So -3 gives 1, and anything below gives 0. 59 gives
    // 2 to the 62nd, the largest power of two a signed 64-bit number holds; from 60 on the text is
    // empty. The lowest int is written as a subtraction, because 2147483648 does not fit an int
    // literal.
    for (const TSize &s : {TSize{0, "8"}, TSize{1, "16"}, TSize{2, "32"}, TSize{12, "32768"}, TSize{-3, "1"},
                           TSize{-4, "0"}, TSize{-2147483647 - 1, "0"}, TSize{59, "4611686018427387904"},
                           TSize{60, ""}, TSize{2147483647, ""}}) {
        SCOPED_TRACE(s.until);
        EXPECT_EQ(TReport_Rules::LargestOwnFinalSizeText(s.until), QLatin1String(s.text));
    }

    // The result is the letter after the first character of the text, in the same case: "CD" gives
    // "D" and "c" gives "d". Where no letter follows, after "Z" or for an empty text, a dash is
    // returned.
    for (auto [last, next] : std::initializer_list<std::pair<const char *, const char *>>{
             {"C", "D"}, {"A", "B"}, {"Y", "Z"}, {"Z", "-"}, {"", "-"}, {"c", "d"}, {"CD", "D"}}) {
        EXPECT_EQ(TReport_Rules::FirstMixLetterText(QLatin1String(last)), QLatin1String(next)) << last;
    }
}

// Which template a kind and its settings choose and where the page goes.
TEST_F(ReportRulesTest, PageChoiceAndOutputFile)
{
    struct TChoice {
        const char *name;
        // The race kind handed to Make, kept as a number so that the table can also hold kinds
        // without a rules page, such as 4 and 9.
        int kind;
        std::function<void(TQOR_Rule &)> set;
        const char *templateName; // "" for no page
        // The file name without folder and extension. It differs from the template name for
        // training, where Training is written as Practice, and for qualifying, where Qualify
        // becomes Qualy.
        const char *output;
    };
    WriteProbeTemplates();
    // For practice, training and qualifying the points switch picks the plain template for 0 and
    // the points variant for 1; other values tested give no page. For kind 8 the final mode comes
    // first: 0 and 2 lead to the sub-final page in its two variants, 1 to the final heats and 3 to
    // nothing.
    const TChoice choices[] = {
        {"practice", 5, [](TQOR_Rule &r) { r.GetPracticeScheme()->SetUsePoints(0); }, "Practice", "Practice"},
        {"practice points", 5, [](TQOR_Rule &r) { r.GetPracticeScheme()->SetUsePoints(1); }, "PracticePoints",
         "PracticePoints"},
        {"practice points 2", 5, [](TQOR_Rule &r) { r.GetPracticeScheme()->SetUsePoints(2); }, "", ""},
        {"training", 6, [](TQOR_Rule &r) { r.GetTrainingScheme()->SetUsePoints(0); }, "Training", "Practice"},
        {"training points", 6, [](TQOR_Rule &r) { r.GetTrainingScheme()->SetUsePoints(1); }, "TrainingPoints",
         "PracticePoints"},
        {"qualifying", 7, [](TQOR_Rule &r) { r.GetQualifyingScheme()->SetUsePoints(0); }, "Qualify", "Qualy"},
        {"qualifying points", 7, [](TQOR_Rule &r) { r.GetQualifyingScheme()->SetUsePoints(1); }, "QualifyPoints",
         "QualyPoints"},
        {"qualifying points 9", 7, [](TQOR_Rule &r) { r.GetQualifyingScheme()->SetUsePoints(9); }, "", ""},
        {"final mode 0", 8,
         [](TQOR_Rule &r) {
             r.GetFinalScheme()->SetFinalModeCode(0);
             r.GetFinalScheme()->SetUsePoints(0);
         },
         "SubFinal", "SubFinal"},
        {"final mode 2 points", 8,
         [](TQOR_Rule &r) {
             r.GetFinalScheme()->SetFinalModeCode(2);
             r.GetFinalScheme()->SetUsePoints(1);
         },
         "SubFinalPoints", "SubFinalPoints"},
        {"final mode 0 points 2", 8,
         [](TQOR_Rule &r) {
             // The mode alone would lead to the sub-final page; the points value 2, which has no
             // variant, is what prevents it here.
             r.GetFinalScheme()->SetFinalModeCode(0);
             r.GetFinalScheme()->SetUsePoints(2);
         },
         "", ""},
        {"final heats", 8,
         [](TQOR_Rule &r) {
             // Points are switched on, and still the plain Finals page is expected, as the final
             // heats have a single template.
             r.GetFinalScheme()->SetFinalModeCode(1);
             r.GetFinalScheme()->SetUsePoints(1);
         },
         "Finals", "Finals"},
        {"no finals", 8, [](TQOR_Rule &r) { r.GetFinalScheme()->SetFinalModeCode(3); }, "", ""},
        {"race kind 4", 4, [](TQOR_Rule &) {}, "", ""},
        {"race kind 9", 9, [](TQOR_Rule &) {}, "", ""},
    };
    for (const TChoice &choice : choices) {
        SCOPED_TRACE(choice.name);
        // Clears the settings of the previous choice and removes the report folder. The check
        // below that no folder was made depends on this.
        ResetRule();
        choice.set(Rule());
        const QString file = Make(choice.kind);
        if (*choice.templateName == '\0') {
            EXPECT_EQ(file, QString());
            // A choice without a page must not leave traces on disk, so the folder itself is
            // checked and not just the file.
            EXPECT_FALSE(QFileInfo::exists(ReportsFolder())) << "no folder made for no page";
            continue;
        }
        EXPECT_EQ(file, RulesFolder() + QLatin1String(choice.output) + QStringLiteral(".html"));
        EXPECT_EQ(ProbeValues(file).at(QStringLiteral("template")), QLatin1String(choice.templateName));
        // The raw bytes are read because decoding the text would hide the byte order mark.
        const QByteArray bytes = Bytes(file);
        EXPECT_TRUE(bytes.startsWith("\xFF\xFE")) << "UTF-16 LE with its mark";
    }
}

TEST_F(ReportRulesTest, TrainingPageReplacesThePracticePageOfTheSameName)
{
    WriteProbeTemplates();
    Rule().GetPracticeScheme()->SetUsePoints(1);
    Rule().GetTrainingScheme()->SetUsePoints(1);
    // The first page has to be read before the second Make, since both calls write
    // PracticePoints.html and the practice content is gone afterwards.
    const QString practice = Make(RulesPageKind::kPractice);
    EXPECT_EQ(ProbeValues(practice).at(QStringLiteral("template")), QStringLiteral("PracticePoints"));
    const QString training = Make(RulesPageKind::kTraining);
    // Equal paths alone would also hold if the second call had written nothing; the check of the
    // template name that follows shows that the content was replaced.
    EXPECT_EQ(training, practice);
    EXPECT_EQ(ProbeValues(training).at(QStringLiteral("template")), QStringLiteral("TrainingPoints"));
}

TEST_F(ReportRulesTest, TheShippedRulesTemplatesAreFound)
{
    for (int key = 0; key <= 3; ++key) {
        const TReport_Configuration *config = configs_->FindByKey(TReport_TemplateType::Rules, key);
        ASSERT_NE(config, nullptr) << "rules template key " << key;
        EXPECT_TRUE(config->GetDefaultStyleSheet());
    }
}

TEST_F(ReportRulesTest, NoRuleOrSchemeGivesNoPage)
{
    // A rule without any scheme tied to it.
    TQOR_Rule bare(*engine_);
    // Goes through three stages: a rule without schemes, a section without a rule, and finally no
    // section at all. Each has to end in an empty result and not in a crash.
    Section().SetRule(&bare);
    for (int kind = 5; kind <= 8; ++kind) {
        EXPECT_EQ(Make(kind), QString()) << kind;
        TReport_Rules rules(Env());
        rules.BindSection(&Section());
        // Calls a Fill operation directly, past the choice of page, so the operation itself has to
        // cope with the absent final scheme.
        EXPECT_EQ(rules.FillFinalsPage(QStringLiteral("Template/Rules/Finals.html"), QStringLiteral("Finals")),
                  QString());
    }
    Section().SetRule(nullptr);
    for (int kind = 5; kind <= 8; ++kind)
        EXPECT_EQ(Make(kind), QString()) << kind;
    TReport_Rules rules(Env());
    EXPECT_EQ(rules.MakeRulesPage(nullptr, RulesPageKind::kPractice), QString());
    EXPECT_FALSE(QFileInfo::exists(RulesFolder())) << "nothing written";
    // Puts the fixture's rule back before the test ends. The local rule is destroyed on return,
    // and the teardown expects the section as the fixture set it up. The checks above are
    // non-fatal, so this line is reached even when one fails.
    Section().SetRule(&Rule());
}

TEST_F(ReportRulesTest, MissingTemplateGivesNoPageAndNoFile)
{
    // The assertion also proves that the template was there before. Otherwise the test would pass
    // without having taken anything away.
    ASSERT_TRUE(QFile::remove(programFolder_ + QStringLiteral("Template/Rules/Qualify.html")));
    // Drops what the fixture has recorded so far, so that the counts below belong to the one call
    // of Make.
    reports_->ClearRecords();
    EXPECT_EQ(Make(RulesPageKind::kQualifying), QString());
    EXPECT_FALSE(QFileInfo::exists(RulesFolder() + QStringLiteral("Qualy.html")));
    // A missing template is not a failed save: it leaves one line in the log and no entry among
    // the save failures.
    EXPECT_TRUE(reports_->SaveFailures().empty());
    EXPECT_EQ(reports_->LogLines().size(), 1u);
    // The other pages are still made.
    EXPECT_EQ(Make(RulesPageKind::kPractice), RulesFolder() + QStringLiteral("Practice.html"));
}

TEST_F(ReportRulesTest, RefusingReportFolderGivesDashAndWritesNothing)
{
    // The folder has to exist before it can be made to refuse files.
    ASSERT_TRUE(QDir().mkpath(ReportsFolder()));
    for (const TFolderRefusal &refusal : kFolderRefusals) {
        SCOPED_TRACE(refusal.name);
        reports_->ClearRecords();
        // Declared outside the if and inside the loop: the refusal must still hold while Make
        // runs, and each turn starts with fresh objects.
        TReadOnlyFolder readOnly;
        TSmallDisk disk;
        // The function returns the reason when this kind of refusal cannot be set up on the
        // machine, and an empty text on success. The test is then skipped, as Make would be
        // writing to an ordinary folder.
        if (const QString why = refusal.refuse(ReportsFolder(), readOnly, disk); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // The dash tells a failed save from the empty text that stands for no page at all.
        EXPECT_EQ(Make(RulesPageKind::kPractice), QStringLiteral("-"));
        QStringList files;
        ListFiles(ReportsFolder(), true, files, true);
        for (const QString &file : files)
            EXPECT_FALSE(file.endsWith(QStringLiteral(".html"))) << file.toStdString();
        // Fatal, because the next line reads the first entry and needs one to be there.
        ASSERT_EQ(reports_->SaveFailures().size(), 1u) << "reported once";
        EXPECT_EQ(reports_->SaveFailures().front().Title, QStringLiteral("ReportManager"));
    }
}

TEST_F(ReportRulesTest, FailedSaveKeepsTheOldPageAndGivesDash)
{
    const QString page = Make(RulesPageKind::kPractice);
    ASSERT_EQ(page, RulesFolder() + QStringLiteral("Practice.html"));
    const QByteArray before = Bytes(page);
    // Changes the content of the next page, whose race time would read 00:16:39. Without this a
    // rewritten page could have the same bytes as the old one, and the comparison below would
    // prove nothing.
    Rule().GetPracticeScheme()->SetRaceTime(DurationFromSeconds(999));
    for (const TFolderRefusal &refusal : kFolderRefusals) {
        SCOPED_TRACE(refusal.name);
        // Cleared in each turn, so that the count of one at the end holds for every kind of
        // refusal by itself.
        reports_->ClearRecords();
        TReadOnlyFolder readOnly;
        TSmallDisk disk;
        if (const QString why = refusal.refuse(RulesFolder(), readOnly, disk); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // A small disk mounted over the folder hides the old page: only the
        // read-only folder still holds it.
        const bool oldPageVisible = QFileInfo::exists(page);
        EXPECT_EQ(Make(RulesPageKind::kPractice), QStringLiteral("-"));
        if (oldPageVisible)
            EXPECT_EQ(Bytes(page), before) << "the old page stays whole";
        else
            EXPECT_FALSE(QFileInfo::exists(page)) << "no half page";
        EXPECT_EQ(reports_->SaveFailures().size(), 1u) << "reported once";
    }
}

// ---- The shipped templates ---------------------------------------------------------

const char *const kShippedPages[] = {"Practice",       "PracticePoints", "Training",
                                     "TrainingPoints", "Qualify",        "QualifyPoints",
                                     "SubFinal",       "SubFinalPoints", "Finals"};

// Goes by the start of the name, so PracticePoints counts as a practice page. A name with none of
// the four prefixes is taken for the finals page, so a new kind of template needs its own test
// here.
TPage PageOfTemplate(const QString &name)
{
    if (name.startsWith(QStringLiteral("Practice")))
        return TPage::Practice;
    if (name.startsWith(QStringLiteral("Training")))
        return TPage::Training;
    if (name.startsWith(QStringLiteral("Qualify")))
        return TPage::Qualifying;
    if (name.startsWith(QStringLiteral("SubFinal")))
        return TPage::SubFinal;
    return TPage::Finals;
}

QString ShippedTemplate(const char *name)
{
    // The macro must expand to a string literal, since it is joined to its neighbour at compile
    // time. The path leads to the data folder and not to the fixture's program folder, which a
    // test may change.
    return QStringLiteral(QOR_DATA_DIR "/Template/Rules/%1.html").arg(QLatin1String(name));
}

// A plain TEST, as it only reads the template files and needs no event or section. The case tables
// double as the list of what a template must contain, so a new row there also demands its
// placeholder in the shipped page.
TEST(RulesTemplates, CarryEveryPlaceholderOfTheirPageInTheProgramsForm)
{
    for (const char *name : kShippedPages) {
        SCOPED_TRACE(name);
        const QByteArray bytes = TestFiles::ReadAll(ShippedTemplate(name));
        ASSERT_TRUE(bytes.startsWith("\xFF\xFE")) << "UTF-16 LE with its mark";
        // Decoded only after the mark has been checked, so a file in another encoding is reported
        // as such and does not fail on every token.
        const QString text = TextCodec::FromUtf16Le(bytes);
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n")))) << "CR LF line ends";
        const TPage page = PageOfTemplate(QLatin1String(name));
        // A set, because several rows share one placeholder: the three times and the blank of -124
        // need to be looked for just once.
        std::set<std::string> expected;
        // A generic lambda, since the two tables are arrays of different length and so of
        // different types. Practice rows also count for the training page, which has the same
        // settings; the reverse does not hold, as the reseeding mode with =210 and =211 is listed
        // for training alone.
        const auto collect = [&](const auto &table) {
            for (const TRulesCase &c : table)
                if (c.page == page || (page == TPage::Training && c.page == TPage::Practice))
                    expected.insert(c.placeholder);
        };
        collect(kSettingCases);
        collect(kValueCases);
        for (const std::string &placeholder : expected) {
            const QString token = QStringLiteral("[$PARAM%1]").arg(QString::fromStdString(placeholder));
            EXPECT_TRUE(text.contains(token)) << token.toStdString();
        }
    }
}

TEST(RulesTemplates, EveryTextHasAnEnglishText)
{
    const QString english =
        TextCodec::DecodeTextFile(TestFiles::ReadAll(QStringLiteral(QOR_DATA_DIR "/Languages/Language_English.lng")));
    std::set<int> ids;
    // With the multiline option ^ matches at the start of every line and not only of the file. The
    // captured hexadecimal id is stored as a number.
    static const QRegularExpression line(QStringLiteral(R"(^0x([0-9A-F]+)\|)"),
                                         QRegularExpression::MultilineOption);
    for (auto m = line.globalMatch(english); m.hasNext();)
        ids.insert(m.next().captured(1).toInt(nullptr, 16));
    // An empty set would mean that the file was not read or its line form has changed, and every
    // token below would then be reported.
    ASSERT_FALSE(ids.empty());
    // Accepts small letters too. Because both sides are compared as numbers, letter case and
    // leading zeros in a template make no difference.
    static const QRegularExpression textToken(QStringLiteral(R"(\[\$TEXT=([0-9A-Fa-f]+)\])"));
    for (const char *name : kShippedPages) {
        const QString text = TextCodec::DecodeTextFile(TestFiles::ReadAll(ShippedTemplate(name)));
        int count = 0;
        for (auto m = textToken.globalMatch(text); m.hasNext(); ++count) {
            const QString id = m.next().captured(1);
            EXPECT_TRUE(ids.count(id.toInt(nullptr, 16))) << name << ": no English text for 0x" << id.toStdString();
        }
        // Guards the loop itself: if the pattern stopped matching the tokens, no id would be
        // checked and the test would pass on nothing. The step of the for loop counts each match.
        EXPECT_GT(count, 20) << name;
    }
}

// Each shipped page filled from the section: one tick per radio group, no
// placeholder left, and valid HTML for tidy.
TEST_F(ReportRulesTest, ShippedPagesFilledFromASection)
{
    struct TShipped {
        const char *name;
        int kind;
        std::function<void(TQOR_Rule &)> set;
    };
    // The settings steer Make to the template named in each row, while everything else stays at
    // the defaults of ResetRule. Start order 5 for Qualify also shows that the extra button =124
    // counts as a member of its group.
    const TShipped pages[] = {
        {"Practice", 5,
         [](TQOR_Rule &r) {
             // The points switch and the tie rule each tick their own group.
             r.GetPracticeScheme()->SetUsePoints(0);
             // Tie rule 1 ticks =181, while the points switch at 0 ticks =186. Were both to use
             // the same numbers, one group would show two ticks or none.
             r.GetPracticeScheme()->SetTieRule(1);
         }},
        {"PracticePoints", 5, [](TQOR_Rule &r) { r.GetPracticeScheme()->SetUsePoints(1); }},
        {"Training", 6, [](TQOR_Rule &r) { r.GetTrainingScheme()->SetUsePoints(0); }},
        {"TrainingPoints", 6, [](TQOR_Rule &r) { r.GetTrainingScheme()->SetUsePoints(1); }},
        {"Qualify", 7, [](TQOR_Rule &r) { r.GetQualifyingScheme()->SetStartOrder(5); }},
        {"QualifyPoints", 7, [](TQOR_Rule &r) { r.GetQualifyingScheme()->SetUsePoints(1); }},
        {"SubFinal", 8, [](TQOR_Rule &r) { r.GetFinalScheme()->SetFinalByAgeGroup(1); }},
        {"SubFinalPoints", 8, [](TQOR_Rule &r) { r.GetFinalScheme()->SetUsePoints(1); }},
        {"Finals", 8, [](TQOR_Rule &r) { r.GetFinalScheme()->SetFinalModeCode(1); }},
    };
    // Captures the group name and the rest of the tag, where the tick is looked for. The
    // expression requires type and name in this order. The delimiter re is needed because the
    // pattern contains a closing bracket followed by a quote, which would end a plain raw string.
    static const QRegularExpression input(QStringLiteral(R"re(<input type="radio" name="([^"]+)"([^>]*)>)re"));
    // An empty path means that tidy was not found. The HTML check is then left out, and the other
    // checks still run.
    const QString tidy = FindTidy("pages");
    for (const TShipped &shipped : pages) {
        SCOPED_TRACE(shipped.name);
        ResetRule();
        shipped.set(Rule());
        const QString file = Make(shipped.kind);
        ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
        const QString html = Text(file);
        // Every token opens with these two characters, so the test also catches a placeholder the
        // page code does not know, such as a number without a pair that was left standing.
        EXPECT_FALSE(html.contains(QStringLiteral("[$"))) << "every placeholder filled or removed";
        EXPECT_TRUE(html.contains(QStringLiteral("Club Cup")));
        EXPECT_TRUE(html.contains(QStringLiteral("href=\"../../Layout/CSS/qor.css\"")));

        // Every radio group shows exactly one tick.
        std::map<QString, int> ticks;
        for (auto m = input.globalMatch(html); m.hasNext();) {
            const auto match = m.next();
            // Adds 0 for a button without a tick, which still creates the entry. A group with no
            // tick at all thus shows up with 0 and fails, where counting only the ticks would
            // overlook it.
            ticks[match.captured(1)] += match.captured(2).contains(QStringLiteral("checked")) ? 1 : 0;
        }
        // Without any match the loop below would have nothing to check, so a change in how the
        // templates write their radio buttons is reported here.
        ASSERT_FALSE(ticks.empty());
        for (const auto &[group, count] : ticks)
            EXPECT_EQ(count, 1) << "radio group " << group.toStdString();

        if (!tidy.isEmpty()) {
            // A fatal failure inside the helper would only leave the helper; the macro carries it
            // on and ends this test.
            ASSERT_NO_FATAL_FAILURE(ExpectTidyAccepts(tidy, file));
        }
    }
}

} // namespace
