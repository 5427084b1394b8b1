// The qualifying ranking page of a section of 200 drivers: 20 groups of ten,
// five heats each, three counting, every result in memory and classified
// once by the race engine. Each iteration builds the generator's blocks as
// report production does for the ranking page (Build, then the full table),
// through a template of the usual columns with five heat sub-columns.

#include "model/Group.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/PhaseSchemes.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/TableManager.h"
#include "reports/HeaderManager.h"
#include "reports/RankingTable.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportServices.h"

#include "../tests/reports/ReportFakes.h"
#include "BenchApplication.h"
#include "BenchRule.h"
#include "QualyGroups.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kDrivers = 200;
constexpr int kGroups = 20;
// Used for the scheme's heat count, for spreading the drivers and for indexing their heats, so the
// three stay in step.
constexpr int kHeats = 5;

// The qualifying template by counted heats (key 4) with the usual columns.
bool WriteTemplate(const QString &programFolder)
{
    // The order matters: a column's index gives its field number, its position and its text key.
    // Rnd has index 5 and BestTimeN index 6, which are the keys 90005 and 90006 given texts in the
    // constructor; a column inserted before them would shift those keys.
    const QStringList columns = {"Rank", "PilotNumber", "Name",  "Club",    "Nat",     "Rnd",    "BestTimeN",
                                 "Heats", "Points",     "PointsInfo", "HeatInfo", "EndTime", "Section"};
    QString text = QStringLiteral("[Template]\r\nName=Qualifying\r\nTemplateKey=4\r\nFieldCount=%1\r\n"
                                  "StyleSheet=bench.css\r\nDefaultStyleSheet=1\r\n")
                       .arg(columns.size());
    // The first argument fills both the section number and Pos, as arg replaces each occurrence of
    // %1. For i = 7 the result is Field8 with Pos=8, Name=Heats, TextKey=90007 and Align=1.
    for (int i = 0; i < columns.size(); ++i)
        text += QStringLiteral("[Field%1]\r\nPos=%1\r\nName=%2\r\nTextKey=%3\r\nMode=0\r\nWidth=0\r\nAlign=%4\r\n"
                               "Enabled=1\r\nVisible=1\r\n")
                    .arg(i + 1)
                    .arg(columns[i])
                    .arg(90000 + i)
                    .arg(i % 3);
    // The path is simply appended, so programFolder has to end with a slash.
    return TestFiles::WriteUtf16(programFolder + QStringLiteral("Config/Template/Ranking/Qualy/T004.tpl"), text);
}

// Keeps a classified section and the services needed to report on it. Template, drivers, results
// and classification are made once in the constructor; the benchmark checks Ready, then builds
// tables from Env and Section.
class TRankingBench {
public:
    TRankingBench()
        : programFolder_(base_.folder.path() + u'/'), raceManager_(base_.engine, programFolder_),
          services_(programFolder_), configs_(services_), header_(services_), section_(base_.engine)
    {
        services_.SetReportText(90005, QStringLiteral("Best %d laps"));
        services_.SetReportText(90006, QStringLiteral("Heat %d"));
        // The template has to be on disk before LoadAll, and the outcome is kept in ok_ so that a
        // failed write ends in a skipped benchmark.
        ok_ = WriteTemplate(programFolder_);
        configs_.LoadAll();
        section_.SetCode(QStringLiteral("EL"));
        section_.SetRule(&base_.rule);
        // The scheme belongs to the rule already set on the section and is changed in place. It is
        // filled before BuildQualyTable, so the classification works with five heats of which
        // three count.
        TQOR_H_Scheme &scheme = *base_.rule.GetQualifyingScheme();
        scheme.SetHeatCount(kHeats);
        scheme.SetCountedHeatCount(3);
        scheme.SetRatingCode(0);
        scheme.SetUsePoints(0);
        scheme.SetBestLapsCount(3);

        // The fixed seed repeats the same results in each run with the same standard library; the
        // distributions may give other values with another one.
        std::mt19937 random(21);
        std::uniform_int_distribution<uint32_t> laps(20, 32);
        std::uniform_int_distribution<uint32_t> overrun(0, 12000);
        for (int n = 0; n < kDrivers; ++n) {
            persons_.push_back(std::make_unique<TQOR_User>(base_.engine));
            persons_.back()->SetLastName(QStringLiteral("Driver"));
            persons_.back()->SetFirstName(QString::number(n + 1));
            persons_.back()->SetCountry(QStringLiteral("GER"));
            drivers_.push_back(std::make_unique<TQOR_UserAdds>(base_.engine));
            // Keys are set by hand, from 1000 to 1199, because these drivers are not inserted into
            // the database here.
            drivers_.back()->SetKey(uint32_t(1000 + n));
            drivers_.back()->SetUserId(uint32_t(1000 + n));
            drivers_.back()->SetPilotNr(uint32_t(n + 1));
            drivers_.back()->SetUser(persons_.back().get());
            // The section gets a plain pointer; drivers_ remains the owner.
            section_.GetParticipantManager().AddParticipant(drivers_.back().get(), 0);
        }
        // Comes after the drivers have joined the section and before the loop below, which reads
        // heats 0 to 4 of each driver.
        SpreadOverQualyGroups(section_, drivers_, kGroups, kHeats);
        for (const auto &driver : drivers_) {
            for (int h = 0; h < kHeats; ++h) {
                TQOR_Heat &heat = *driver->GetQualyHeats()->Item(h);
                heat.SetCounted(1);
                heat.SetStarted(1);
                TQOR_LiveResult &result = *heat.GetLiveResult();
                result.SetLaps(laps(random));
                // End times lie between 300000 and 312000 ms: five minutes plus up to twelve
                // seconds. Laps and time are drawn independently, for 200 x 5 = 1000 results.
                result.EndTime().SetMilliseconds(300000 + overrun(random));
            }
        }
        // Skipped when the template could not be written. Classifying here keeps that work out of
        // the timed loop.
        ok_ = ok_ && raceManager_.TableManager().BuildQualyTable(&section_);
    }
    bool Ready() const { return ok_; }
    TReport_Environment Env() { return {services_, raceManager_, configs_, header_}; }
    TQOR_Section &Section() { return section_; }

private:
    // programFolder_ is taken from base_ and passed on to the race manager and the services, so
    // these members have to stay in this order.
    TBenchRule base_;
    QString programFolder_;
    TCore_RaceManager raceManager_;
    TFakeReportServices services_;
    TReport_ConfigManager configs_;
    TReport_HeaderManager header_;
    std::vector<std::unique_ptr<TQOR_User>> persons_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> drivers_;
    // Declared after the drivers and persons, so it is destroyed before the objects its
    // participant list points to.
    TQOR_Section section_;
    bool ok_ = false;
};

void QualifyingRankingPage(benchmark::State &state)
{
    TRankingBench bench;
    if (!bench.Ready()) {
        state.SkipWithError("the template or the classification could not be made");
        return;
    }
    qsizetype size = 0;
    for (auto _ : state) {
        // A new table per iteration, so its construction and destruction are timed along with
        // Build and the block.
        TReport_QualyTable table(bench.Env());
        if (!table.Build(&bench.Section())) {
            state.SkipWithError("the ranking table was not built");
            return;
        }
        const QString block = table.GetRankingBlock();
        size = block.size();
        // Handing over the text pointer keeps the compiler from dropping the block as unused.
        benchmark::DoNotOptimize(block.constData());
    }
    state.counters["drivers"] = kDrivers;
    // The length of the last block in UTF-16 units, a quick sign of whether two runs produced the
    // same amount of page.
    state.counters["chars"] = double(size);
}
BENCHMARK(QualifyingRankingPage)->Unit(benchmark::kMillisecond);

} // namespace

// The race manager's timers want an application object.
QOR_BENCHMARK_MAIN(QCoreApplication)
