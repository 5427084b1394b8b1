// Participants dialog figures over an event whose section has 10,000
// persons of the master data as drivers (each with a registration for it,
// none a participant yet):
//
//   BM_ParticipantsDialogOpens      the dialog made and shown: the section
//                                   box, the participant tree and the grid
//                                   of every candidate (goal: under 1 s)
//   BM_ParticipantsFilterKeystroke  one key in the filter box, the grid
//                                   filtered, sorted and drawn (goal:
//                                   within 100 ms)
//   BM_AddTwoThousandCandidates     2,000 candidates added at once: their
//                                   participant rows and three pilot rows
//                                   each in one transaction, the tree and
//                                   the grid following (goal: under 5 s)

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/race/Participants.h"
#include "model/Event.h"
#include "model/FinalScheme.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/RaceTypes.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/UserAdds.h"
#include "model/phases/ParticipantManager.h"
#include "platform/EventBus.h"
#include "platform/PlatformServices.h"
#include "race/EngineServices.h"
#include "race/EventLoader.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include "BenchApplication.h"
#include "FilterKeystrokes.h"
#include "FormsHost.h"
#include "LoadedEventFixture.h"
#include "MasterRows.h"
#include "ProgramFolder.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

constexpr int kPersons = 10000;
constexpr int kAdded = 2000;

using StoredEventDetail::Insert;

// The event with its one section and the section's 10,000 drivers.
void FillEvent(TNexus_ServerEngine &engine)
{
    const auto [host, track] = InsertHostWithTrack(engine);
    const uint32_t rule = EventRows::Rule(engine, {QStringLiteral("Standard"), RuleType::kStandard});
    const uint32_t section = EventRows::Section(engine, QStringLiteral("Elektro"), QStringLiteral("EL"), rule);
    const uint32_t event = Insert<TQOR_Event>(engine, [&](TQOR_Event &e) {
        e.SetEventName(QStringLiteral("Sommerlauf"));
        e.SetHostId(host);
    });
    EventRows::SectionRow(engine, {event, section, 0, 0, 10, track});

    TSqliteTransaction transaction(engine.GetDatabase());
    TDriverRows drivers(engine.GetDatabase());
    for (int i = 0; i < kPersons; ++i) {
        drivers.AddPerson(i, QStringLiteral("Driver%1").arg((i * 7919) % kPersons),
                          QStringLiteral("Firstname%1").arg(i % 97));
        drivers.AddRegistration(i, i + 1, section);
    }
    transaction.Commit();
}

const QTemporaryDir &EventFolder()
{
    static const std::unique_ptr<QTemporaryDir> folder = MakeFilledFolder(FillEvent);
    return *folder;
}

// The program around the dialog with the event loaded.
struct TLoadedEvent : TLoadedEventProgram {
    TLoadedEvent() : host(1200, 900), engine(EventFolder().path())
    {
        engine.Open(true);
        TLoadedEventOptions options;
        options.systemMessages = false;
        options.buildWebStartPages = [] { return true; };
        StartProgram(engine, host.Root(), options);
        if (!LoadEvent(masterData->Events().Get(0)->GetKey()))
            throw std::runtime_error(loader->LastError().toStdString());
        host.env.Engine = &engine;
        host.env.MasterData = masterData.get();
        host.env.EventBus = bus.get();
        context.RaceManager = raceManager.get();
        context.MasterData = masterData.get();
        context.RaceConfig = config.get();
    }
    ~TLoadedEvent()
    {
        StopProgram();
        engine.Close(true);
    }
    std::unique_ptr<TFlow_Participants> Open()
    {
        auto flow = std::make_unique<TFlow_Participants>(host.env, context);
        flow->Show();
        QCoreApplication::processEvents();
        return flow;
    }
    // Every participant leaves again, rows and all, unmeasured.
    void TakeEveryoneOut(TFlow_Participants &flow)
    {
        TQOR_Section &section = *raceManager->GetSectionManager().GetSection(0);
        engine.GetDatabase().Exec(QStringLiteral("DELETE FROM event.participant"));
        engine.GetDatabase().Exec(QStringLiteral("DELETE FROM event.pilot"));
        TRace_ParticipantManager &participants = section.GetParticipantManager();
        for (int i = 0; i < participants.GetCount(); ++i) {
            participants.GetParticipant(i)->SetParticipant(nullptr);
            UpdateUserVisibility(participants.GetParticipant(i));
        }
        participants.Clear();
        flow.SelectSection(section.GetKey());
    }

    TBenchFormsHost host;
    TNexus_ServerEngine engine;
    TRaceDialogContext context;
};

void BM_ParticipantsDialogOpens(benchmark::State &state)
{
    TLoadedEvent program;
    int rows = 0;
    for (auto _ : state) {
        auto flow = program.Open();
        state.PauseTiming();
        rows = flow->CandidateGrid()->RowCount();
        flow.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["candidates"] = rows;
}
BENCHMARK(BM_ParticipantsDialogOpens)->Unit(benchmark::kMillisecond);

void BM_ParticipantsFilterKeystroke(benchmark::State &state)
{
    TLoadedEvent program;
    auto flow = program.Open();
    // A filter that keeps many rows, and one that keeps a few.
    TypeFilterKeystrokes(state, flow->Form()->edtTools,
                         state.range(0) == 0 ? QStringLiteral("firstname1") : QStringLiteral("driver123"));
    state.counters["rows"] = flow->CandidateGrid()->RowCount();
}
BENCHMARK(BM_ParticipantsFilterKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AddTwoThousandCandidates(benchmark::State &state)
{
    TLoadedEvent program;
    auto flow = program.Open();
    int added = 0;
    for (auto _ : state) {
        std::vector<TQOR_UserAdds *> shown = flow->CandidateGrid()->ShownCandidates();
        shown.resize(std::min<size_t>(shown.size(), kAdded));
        added = flow->AddCandidates(shown);
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (added != kAdded)
            state.SkipWithError("the candidates were not added");
        program.TakeEveryoneOut(*flow);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["added"] = added;
}
BENCHMARK(BM_AddTwoThousandCandidates)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
