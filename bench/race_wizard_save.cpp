// Save of the new-event wizard over a program folder whose master data have
// 10 sections with 100 drivers each (persons with a registration for the
// section):
//
//   BM_WizardSaveTenSectionsOfHundred  the event row, 10 section rows, 1,000
//                                      participant rows, 3,000 pilot rows,
//                                      100 qualifying groups of 10 with
//                                      their link-ups, seats and heats, all
//                                      in one transaction, and the event
//                                      opened (goal: under 3 s)
//
// Each run starts from the wizard's state in memory with no event stored;
// making that state and emptying the tables again are not measured.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/race/RaceWizardStore.h"
#include "model/Event.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include "BenchApplication.h"
#include "LoadedEventFixture.h"
#include "MasterRows.h"
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Ten sections of 100 drivers make 1,000 persons, and groups of ten give each section ten
// qualifying groups.
constexpr int kSections = 10;
constexpr int kDrivers = 100;
constexpr int kGroupSize = 10;

// Fills the folder's database once. The person number runs on across the sections, so section 1
// gets persons 1 to 100 and section 2 gets 101 to 200. Each person has exactly one registration
// and therefore joins a single section.
void FillMasterData(TNexus_ServerEngine &engine)
{
    // PrepareWizard takes the first track of the first host, and the benchmark gives the event
    // that host's key, so one must exist.
    InsertHostWithTrack(engine);
    const uint32_t rule = EventRows::Rule(engine, {QStringLiteral("Standard"), RuleType::kStandard});

    TSqliteTransaction transaction(engine.GetDatabase());
    TDriverRows drivers(engine.GetDatabase());
    int personKey = 0;
    for (int s = 0; s < kSections; ++s) {
        const uint32_t section =
            EventRows::Section(engine, QStringLiteral("Klasse %1").arg(s + 1), QStringLiteral("K%1").arg(s + 1), rule);
        for (int i = 0; i < kDrivers; ++i) {
            ++personKey;
            drivers.AddPerson(personKey, QStringLiteral("Driver%1").arg(personKey), QStringLiteral("Toni"));
            drivers.AddRegistration(personKey, personKey, section);
        }
    }
    transaction.Commit();
}

// The folder is filled on the first call and kept until the process ends. Rows that a save writes
// stay in it, which is why PrepareWizard empties the event tables.
const QTemporaryDir &MasterFolder()
{
    static const std::unique_ptr<QTemporaryDir> folder = MakeFilledFolder(FillMasterData);
    return *folder;
}

// The running program with the wizard's store on top. env and context hold plain pointers into
// this struct and its base, so they are valid only while it lives.
struct TWizardProgram : TLoadedEventProgram {
    TWizardProgram() : engine(MasterFolder().path())
    {
        engine.Open(true);
        TLoadedEventOptions options;
        options.systemMessages = false;
        StartProgram(engine, MasterFolder().path() + u'/', options);
        env.Engine = &engine;
        env.MasterData = masterData.get();
        env.EventBus = bus.get();
        context.RaceManager = raceManager.get();
        context.MasterData = masterData.get();
        store = std::make_unique<TRaceWizardStore>(env, context);
    }
    // Goes down in the reverse order of the start. StopProgram has to run here because the base's
    // members are destroyed after engine, which the program was started on.
    ~TWizardProgram()
    {
        store.reset();
        StopProgram();
        engine.Close(true);
    }

    // No event stored, no event open, and the wizard's sections, drivers
    // and groups in memory.
    void PrepareWizard()
    {
        raceManager->Reset();
        ResetSectionsInMemory(*masterData);
        while (masterData->Events().Count() > 0)
            masterData->Events().DeleteAt(0);
        TSqliteDb &db = engine.GetDatabase();
        // Only the tables of the event are emptied. Sections, persons and registrations stay, as
        // every run builds its participants from them.
        for (const char *table : {"events", "section_data", "participant", "pilot", "groups", "linkup", "heat_data",
                                  "message"})
            db.Exec(QStringLiteral("DELETE FROM \"%1\"").arg(QLatin1String(table)));

        TQOR_Track *track = masterData->Hosts().Get(0)->Tracks().Get(0);
        TRace_SectionManager &sections = raceManager->GetSectionManager();
        for (int s = 0; s < masterData->Sections().Count(); ++s) {
            TQOR_Section &section = *masterData->Sections().Get(s);
            section.SetTrack(track);
            sections.AddSection(&section);
        }
        // Runs after the sections are added, because a registration finds its section by key among
        // those of the race manager. A registration for a section that is not there is skipped.
        for (int u = 0; u < masterData->Users().Count(); ++u) {
            TQOR_User &person = *masterData->Users().Get(u);
            for (int r = 0; r < person.GetPilotCount(); ++r) {
                TQOR_UserAdds *registration = person.GetPilot(r);
                if (TQOR_Section *section = sections.FindByKey(registration->GetSectionId()))
                    AddParticipantToSection(*section, registration);
            }
        }
        for (int s = 0; s < sections.GetSectionCount(); ++s) {
            TQOR_Section &section = *sections.GetSection(s);
            TRace_GroupManager &groups = *section.GetGroupManager(TGroupType::gtQualy);
            const int drivers = section.GetParticipantManager().GetCount();
            // Rounds up, so a remainder gets its own group: 100 drivers give 109 / 10 = 10 groups,
            // 101 would give 11.
            groups.SetGroupCount((drivers + kGroupSize - 1) / kGroupSize);
            // Group numbers start at 1: drivers 0 to 9 go to group 1, driver 99 to 99 / 10 + 1 =
            // group 10.
            for (int i = 0; i < drivers; ++i)
                groups.PlaceInGroup(section.GetParticipantManager().GetParticipant(i), i / kGroupSize + 1);
        }
    }

    TNexus_ServerEngine engine;
    TDialogEnvironment env;
    TRaceDialogContext context;
    std::unique_ptr<TRaceWizardStore> store;
};

void BM_WizardSaveTenSectionsOfHundred(benchmark::State &state)
{
    TWizardProgram program;
    for (auto _ : state) {
        state.PauseTiming();
        program.PrepareWizard();
        // Every run needs a new event, since Save is handed the owning pointer itself and not a
        // copy.
        auto event = std::make_unique<TQOR_Event>(program.engine);
        event->SetEventName(QStringLiteral("Herbstpokal"));
        event->SetHostId(program.masterData->Hosts().Get(0)->GetKey());
        state.ResumeTiming();

        QString why;
        // A failed save ends the benchmark with its reason, so its time is never reported as a
        // result.
        if (!program.store->Save(event, why))
            throw std::runtime_error(why.toStdString());
    }
    // Counted in memory after the last run, as a check on the size of the work: 10 sections and
    // 1,000 participants are expected.
    const TRace_SectionManager &sections = program.raceManager->GetSectionManager();
    int participants = 0;
    for (int s = 0; s < sections.GetSectionCount(); ++s)
        participants += sections.GetSection(s)->GetParticipantManager().GetCount();
    state.counters["sections"] = sections.GetSectionCount();
    state.counters["participants"] = participants;
}
// The number of runs is fixed at three, instead of letting the library repeat the save and its
// long unmeasured preparation until the timing settles.
BENCHMARK(BM_WizardSaveTenSectionsOfHundred)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

QOR_BENCHMARK_MAIN(QCoreApplication)
