// Which template configuration the report manager names for printing a page
// of a section, over the shipped templates and a real event database.

#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/phases/FinalManager.h"
#include "reports/ReportConfigManager.h"

#include "ReportProductionFixture.h"

#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace {

// What a template is known by.
struct TChosen {
    uint8_t type;
    uint8_t kind;
    int key;
};

std::string Describe(const TReport_Configuration *configuration)
{
    if (!configuration)
        return "none";
    return "type " + std::to_string(configuration->GetType()) + " kind " + std::to_string(configuration->GetKind()) +
           " key " + std::to_string(configuration->GetTemplateKey());
}

std::string Describe(const std::optional<TChosen> &chosen)
{
    if (!chosen)
        return "none";
    return "type " + std::to_string(chosen->type) + " kind " + std::to_string(chosen->kind) + " key " +
           std::to_string(chosen->key);
}

// The stored f_finalmode of a final mode (1 and 2 are stored the other way
// round).
uint8_t FinalModeCode(int mode)
{
    switch (mode) {
    case 1: return 2;
    case 2: return 1;
    default: return uint8_t(mode);
    }
}

constexpr uint8_t kReports = TReport_TemplateType::Reports;
constexpr uint8_t kRanking = TReport_TemplateType::Ranking;
constexpr uint8_t kRules = TReport_TemplateType::Rules;
constexpr uint8_t kNoKind = TReport_TemplateKind::None;

} // namespace

class ReportTemplateChoice : public TReportProductionFixture {
protected:
    TQOR_F_Scheme &Final() const { return *Rule().GetFinalScheme(); }

    // The section gets `count` final groups (freed with its final manager).
    void SetFinalGroups(int count)
    {
        TRace_FinalManager &finals = Section().GetFinalManager();
        finals.Clear(false);
        for (int i = 0; i < count; ++i) {
            auto group = std::make_unique<TQOR_Group>(*engine_);
            group->SetRaceType(TGroupType::gtFinal);
            group->SetLetterIndex(uint8_t(i));
            finals.AddLoadedGroup(std::move(group));
        }
    }

    void Expect(int family, int raceKind, const std::optional<TChosen> &expected, const std::string &what)
    {
        const TReport_Configuration *found = manager_->FindReportConfiguration(Section(), family, raceKind);
        if (!expected) {
            EXPECT_EQ(found, nullptr) << what << ": " << Describe(found);
            return;
        }
        ASSERT_NE(found, nullptr) << what << ": expected " << Describe(expected);
        EXPECT_EQ(std::make_tuple(found->GetType(), found->GetKind(), found->GetTemplateKey()),
                  std::make_tuple(expected->type, expected->kind, expected->key))
            << what << ": " << Describe(found) << ", expected " << Describe(expected);
    }
};

TEST_F(ReportTemplateChoice, HeatResultsFollowTheBestLapsModeOfThePhase)
{
    struct TCase {
        int raceKind;
        uint8_t ratingCode;
        std::optional<TChosen> expected;
    };
    const TCase cases[] = {
        {5, 0, TChosen{kReports, kNoKind, 1}}, {5, 1, TChosen{kReports, kNoKind, 2}},
        {5, 2, TChosen{kReports, kNoKind, 1}}, {6, 1, TChosen{kReports, kNoKind, 2}},
        {6, 2, TChosen{kReports, kNoKind, 1}}, {7, 0, TChosen{kReports, kNoKind, 1}},
        {7, 1, TChosen{kReports, kNoKind, 2}}, {8, 1, TChosen{kReports, kNoKind, 1}},
        {4, 1, std::nullopt},                  {9, 0, std::nullopt},
    };
    for (const TCase &c : cases) {
        for (TGroupType phase : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy})
            Scheme(phase).SetRatingCode(c.ratingCode);
        Expect(0, c.raceKind, c.expected,
               "heat result, race kind " + std::to_string(c.raceKind) + ", best-laps code " +
                   std::to_string(c.ratingCode));
    }
}

TEST_F(ReportTemplateChoice, PhaseRankingsFollowPointsAndBestLaps)
{
    struct TCase {
        int raceKind;
        uint8_t points;
        uint8_t ratingCode;
        std::optional<TChosen> expected;
    };
    constexpr uint8_t practice = TReport_TemplateKind::Practice;
    constexpr uint8_t training = TReport_TemplateKind::Training;
    constexpr uint8_t qualy = TReport_TemplateKind::Qualy;
    const TCase cases[] = {
        {5, 1, 1, TChosen{kRanking, practice, 1}},
        {5, 0, 1, TChosen{kRanking, practice, 3}},
        {5, 0, 0, TChosen{kRanking, practice, 5}},
        {5, 0, 2, TChosen{kRanking, practice, 5}},
        {6, 1, 0, TChosen{kRanking, training, 1}},
        {6, 0, 1, TChosen{kRanking, training, 3}},
        {6, 0, 2, TChosen{kRanking, training, 5}},
        {7, 1, 2, TChosen{kRanking, qualy, 1}},
        {7, 0, 1, TChosen{kRanking, qualy, 3}},
        {7, 0, 0, TChosen{kRanking, qualy, 4}},
        // Without points and rated by total laps: qualifying key 4, the
        // practice and training tables key 5.
        {7, 0, 2, TChosen{kRanking, qualy, 4}},
        // A points flag that is neither 0 nor 1.
        {5, 2, 0, std::nullopt},
        {7, 7, 1, std::nullopt},
        {4, 1, 0, std::nullopt},
    };
    for (const TCase &c : cases) {
        for (TGroupType phase : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy}) {
            Scheme(phase).SetUsePoints(c.points);
            Scheme(phase).SetRatingCode(c.ratingCode);
        }
        Expect(1, c.raceKind, c.expected,
               "ranking, race kind " + std::to_string(c.raceKind) + ", points " + std::to_string(c.points) +
                   ", best-laps code " + std::to_string(c.ratingCode));
    }
}

TEST_F(ReportTemplateChoice, FinalRankingsFollowTheFinalScheme)
{
    struct TCase {
        int finalMode;
        uint8_t usePoints;
        const char *untilMixFinal;
        int groups;
        uint8_t pointsInFinal;
        uint8_t pointsInMix;
        std::optional<TChosen> expected;
    };
    constexpr uint8_t sub = TReport_TemplateKind::SubFinal;
    constexpr uint8_t fin = TReport_TemplateKind::Final;
    const TCase cases[] = {
        // Finals by level: the sub-final templates by f_usepoints.
        {0, 0, "Z", 4, 0, 0, TChosen{kRanking, sub, 2}},
        {0, 1, "Z", 4, 0, 0, TChosen{kRanking, sub, 1}},
        {1, 0, "Z", 4, 3, 3, TChosen{kRanking, sub, 2}},
        {1, 1, "Z", 4, 0, 0, TChosen{kRanking, sub, 1}},
        {0, 2, "Z", 4, 0, 0, std::nullopt},
        // Letter finals without mix finals: by fe_pointsinfinal.
        {2, 0, "Z", 4, 0, 1, TChosen{kRanking, fin, 2}},
        {2, 0, "Z", 4, 1, 0, TChosen{kRanking, fin, 1}},
        {2, 0, "Z", 4, 3, 0, TChosen{kRanking, fin, 1}},
        {2, 0, "Z", 4, 4, 4, std::nullopt},
        // "Z" with more groups than letters still has no mix finals.
        {2, 0, "Z", 30, 0, 2, TChosen{kRanking, fin, 2}},
        // "C" and three groups: no more groups than letters.
        {2, 0, "C", 3, 0, 2, TChosen{kRanking, fin, 2}},
        {2, 0, "C", 3, 2, 0, TChosen{kRanking, fin, 1}},
        // "C" and four groups: mix finals; equal points decide alone.
        {2, 0, "C", 4, 0, 0, TChosen{kRanking, fin, 2}},
        {2, 0, "C", 4, 2, 2, TChosen{kRanking, fin, 1}},
        {2, 0, "C", 4, 5, 5, std::nullopt},
        // Mix finals with other points than the letter finals: the page
        // holds the letter finals' table first and prints with its
        // template.
        {2, 0, "C", 4, 0, 2, TChosen{kRanking, fin, 2}},
        {2, 0, "C", 4, 1, 0, TChosen{kRanking, fin, 1}},
        {2, 0, "C", 4, 4, 0, std::nullopt},
        // No last letter: no mix finals, nothing fails.
        {2, 0, "", 4, 0, 2, TChosen{kRanking, fin, 2}},
        // No finals at all.
        {3, 0, "Z", 4, 0, 0, std::nullopt},
    };
    for (const TCase &c : cases) {
        Final().SetFinalModeCode(FinalModeCode(c.finalMode));
        Final().SetUsePoints(c.usePoints);
        Final().SetUntilMixFinal(QString::fromLatin1(c.untilMixFinal));
        Final().SetExtPointsInFinal(c.pointsInFinal);
        Final().SetExtPointsInMix(c.pointsInMix);
        SetFinalGroups(c.groups);
        Expect(1, 8, c.expected,
               "final mode " + std::to_string(c.finalMode) + ", f_usepoints " + std::to_string(c.usePoints) +
                   ", last letter '" + c.untilMixFinal + "', " + std::to_string(c.groups) + " groups, points " +
                   std::to_string(c.pointsInFinal) + "/" + std::to_string(c.pointsInMix));
    }
}

TEST_F(ReportTemplateChoice, TeamAndRulesPagesAndOtherFamilies)
{
    for (int raceKind : {4, 5, 8, 9})
        Expect(2, raceKind, TChosen{kRanking, TReport_TemplateKind::Team, 6},
               "team ranking, race kind " + std::to_string(raceKind));
    Expect(3, 5, TChosen{kRules, kNoKind, 0}, "rules page of practice");
    Expect(3, 6, TChosen{kRules, kNoKind, 1}, "rules page of training");
    Expect(3, 7, TChosen{kRules, kNoKind, 2}, "rules page of qualifying");
    Expect(3, 8, TChosen{kRules, kNoKind, 3}, "rules page of the finals");
    Expect(3, 4, std::nullopt, "rules page of race kind 4");
    Expect(3, 9, std::nullopt, "rules page of race kind 9");
    Expect(4, 7, std::nullopt, "family 4");
    Expect(-1, 7, std::nullopt, "family -1");
}

TEST_F(ReportTemplateChoice, MissingTemplatesAndSchemesGiveNone)
{
    // A section without rule: the pages that follow its schemes have no
    // template; a final heat and the rules pages do not ask the rule.
    TQOR_Rule *rule = Section().GetRule();
    Section().SetRule(nullptr);
    Expect(0, 7, std::nullopt, "qualifying heat result without rule");
    Expect(1, 5, std::nullopt, "practice ranking without rule");
    Expect(1, 8, std::nullopt, "final ranking without rule");
    Expect(0, 8, TChosen{kReports, kNoKind, 1}, "final heat result without rule");
    Expect(3, 8, TChosen{kRules, kNoKind, 3}, "final rules page without rule");
    EXPECT_FALSE(manager_->HasMoreFinalGroupsThanLetters(Section()));
    Section().SetRule(rule);

    // The template folder of the qualifying rankings emptied: none, no
    // failure.
    QDir(programFolder_ + QStringLiteral("Config/Template/Ranking/Qualy")).removeRecursively();
    MakeManagers();
    Scheme(TGroupType::gtQualy).SetUsePoints(1);
    Expect(1, 7, std::nullopt, "qualifying ranking without its templates");
}

TEST_F(ReportTemplateChoice, MoreFinalGroupsThanLetters)
{
    struct TCase {
        const char *untilMixFinal;
        int groups;
        bool expected;
    };
    const TCase cases[] = {
        {"C", 4, true}, {"C", 3, false}, {"A", 1, false}, {"A", 2, true}, {"B", 0, false},
        {"Z", 26, false}, {"Z", 27, true}, {"", 0, false}, {"", 40, false},
        // Only the first character counts.
        {"CD", 4, true},
    };
    for (const TCase &c : cases) {
        Final().SetUntilMixFinal(QString::fromLatin1(c.untilMixFinal));
        SetFinalGroups(c.groups);
        EXPECT_EQ(manager_->HasMoreFinalGroupsThanLetters(Section()), c.expected)
            << "last letter '" << c.untilMixFinal << "', " << c.groups << " groups";
    }
}
