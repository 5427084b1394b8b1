// The blocks of one heat result page: a qualifying heat of twenty drivers
// with thirty stored laps each, built from the live results with the
// shipped templates (result table, both lap charts, data and lap-chart
// blocks), as report production does when a heat is closed. The laps are
// read from the event database on every build.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/PhaseSchemes.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "race/RaceManager.h"
#include "reports/HeaderManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportHeat.h"

#include "../tests/reports/ReportFakes.h"
#include "BenchApplication.h"
#include "BenchRule.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Also the modulus of the lap positions below, so the places within a lap run from 1 to 20.
constexpr int kDrivers = 20;
constexpr int kLaps = 30;

// Holds one qualifying heat ready to be turned into a page. The constructor does the slow set-up
// once: templates, section, group, drivers, stored laps and live results. BuildPage then works on
// that state and can be called repeatedly, as the benchmark does.
class THeatPageBench {
public:
    THeatPageBench()
        : gScheme_(base_.engine), track_(base_.engine), section_(base_.engine), group_(base_.engine),
          raceManager_(base_.engine, services_.ProgramFolder()), configs_(services_), header_(services_),
          env_{services_, raceManager_, configs_, header_}
    {
        // The templates go into the program folder of the fake services, with their subfolders
        // kept, because configs_ is built on those services. The copying has to be finished before
        // LoadAll.
        const QString source = QStringLiteral(QOR_DATA_DIR) + QStringLiteral("/Config/Template");
        QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            const QString target =
                services_.File(QStringLiteral("Config/Template/")) + QDir(source).relativeFilePath(file);
            // QFile::copy does not create folders, so the target's folder is made first.
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(file, target);
        }
        configs_.LoadAll();

        track_.SetGScheme(&gScheme_);
        section_.SetRule(&base_.rule);
        // Inserted before the drivers are made, because their registrations store the section's
        // key.
        section_.Insert();
        section_.SetTrack(&track_);
        section_.SetCode(QStringLiteral("EL"));
        group_.SetRaceType(TGroupType::gtQualy);
        group_.SetSection(&section_);
        group_.SetTrack(&track_);
        // The key is set by hand, as the group itself is not inserted here; the heat and the
        // stored laps refer to the group by this number.
        group_.SetKey(500);
        group_.SetName(QStringLiteral("Bench"));
        for (int i = 0; i < kDrivers; ++i) {
            auto person = std::make_unique<TQOR_User>(base_.engine);
            person->SetLastName(QStringLiteral("Driver"));
            person->SetFirstName(QString::number(i + 1));
            auto registration = std::make_unique<TQOR_UserAdds>(base_.engine);
            registration->SetUserId(uint32_t(i + 1));
            registration->SetSectionId(section_.GetKey());
            registration->SetPilotNr(uint32_t(i + 1));
            registration->Insert();
            registration->SetUser(person.get());
            group_.AppendParticipant(registration.get(), true);
            // Moving a unique_ptr leaves its object in place, so the plain pointers already given
            // to the registration and the group stay valid while the vectors grow.
            persons_.push_back(std::move(person));
            registrations_.push_back(std::move(registration));
        }
        // The heat gets number 1, the same number the laps below are stored under. It is selected
        // before the results are filled, since that loop and BuildPage both reach it through
        // GetCurrentHeat.
        group_.SetQualyHeatCount(1);
        group_.GetQualyHeats().Item(0)->SetHeatNumber(1);
        group_.GetQualyHeats().Item(0)->SetGroupKey(group_.GetKey());
        group_.SelectQualyHeat(1);
        group_.SavePositions();

        // One transaction spans the 20 x 30 = 600 lap inserts; otherwise SQLite would commit them
        // one by one.
        TSqliteTransaction transaction(base_.engine.GetDatabase());
        for (int i = 0; i < kDrivers; ++i) {
            const TQOR_UserAdds &driver = *registrations_[size_t(i)];
            uint32_t total = 0;
            for (int n = 1; n <= kLaps; ++n) {
                TQOR_Lap lap(base_.engine);
                lap.SetGroupId(group_.GetKey());
                lap.SetPilotId(driver.GetPilotKey(TGroupType::gtQualy));
                lap.SetHeatNr(1);
                lap.SetValidLap(1);
                lap.SetLapNr(n);
                // Times vary between 20000 and 20899 without a random source, so the data is the
                // same in each run. Driver i = 0 gets 20037 in lap 1 and, as 925 % 900 is 25,
                // 20025 in lap 25.
                const uint32_t time = 20000 + uint32_t((n * 37 + i * 11) % 900);
                lap.SetLapTime(time);
                // Within one lap the drivers get different places. In lap 1 driver i = 0 is 2nd
                // and driver i = 19 is 1st, since 20 % 20 is 0. Each lap moves a driver one place
                // down, and from 20 back to 1, which keeps the chart lines crossing.
                lap.SetLapPosition(uint32_t(1 + (n + i) % kDrivers));
                lap.Insert();
                total += time;
            }
            TQOR_LiveResult &result = *driver.GetCurrentHeat()->GetLiveResult();
            result.SetLaps(kLaps);
            // The end time is the sum of the driver's stored laps, so the live result and the
            // database agree.
            result.EndTime().SetMilliseconds(total);
            // The lower bound of the lap formula, the same for each driver; no stored lap is
            // faster.
            result.BestTime().SetMilliseconds(20000);
        }
        transaction.Commit();
    }

    // A new TReport_Heat is made for each call, so no page object is carried from one build to the
    // next. Both blocks are assigned even when Build returns false; the caller has to check the
    // result before using them.
    bool BuildPage(QString &data, QString &charts)
    {
        TReport_Heat page(env_);
        const bool built =
            page.Build(&section_, group_, group_.GetCurrentHeat(), 0, ReportResultSource::kLive);
        data = page.GetDataBlock();
        charts = page.GetLapChartBlock();
        return built;
    }

private:
    // Members are constructed in this order: base_ supplies the engine to the model objects,
    // services_ the program folder to the race manager, and env_ comes last because it is put
    // together from four members above it.
    TBenchRule base_;
    TFakeReportServices services_;
    TQOR_G_Scheme gScheme_;
    TQOR_Track track_;
    TQOR_Section section_;
    // The group refers to the registrations: they go after it.
    std::vector<std::unique_ptr<TQOR_User>> persons_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> registrations_;
    TQOR_Group group_;
    TCore_RaceManager raceManager_;
    TReport_ConfigManager configs_;
    TReport_HeaderManager header_;
    TReport_Environment env_;
};

void BM_HeatPage20Drivers30Laps(benchmark::State &state)
{
    THeatPageBench bench;
    QString data;
    QString charts;
    // An untimed first build shows whether the page can be made at all; the result is not checked
    // again inside the loop.
    if (!bench.BuildPage(data, charts)) {
        state.SkipWithError("the heat page did not build");
        return;
    }
    for (auto _ : state) {
        bench.BuildPage(data, charts);
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(charts);
    }
    state.counters["page_chars"] = double(data.size() + charts.size());
}
// With no fixed iteration count the library may call the function several times, and each call
// sets up the whole bench again outside the timed loop.
BENCHMARK(BM_HeatPage20Drivers30Laps)->Unit(benchmark::kMillisecond);

} // namespace

// The race manager's timers want an application object.
QOR_BENCHMARK_MAIN(QCoreApplication)
