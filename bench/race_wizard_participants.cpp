// Figures of the new-event wizard's participants page over a master data of
// 10,000 persons, with one section in the new event:
//
//   BM_WizardParticipantsPageOpens   the page built and entered: the section
//                                    box, the participant tree and the grid
//                                    of every candidate (goal: under 1 s)
//   BM_WizardParticipantsRefilter    one key in the filter box, the grid
//                                    filtered, sorted and drawn (goal:
//                                    within 100 ms)
//
// Argument 0: every person holds a registration for the section. Argument
// 1: only every second one does, and further drivers of the master data are
// on, so the page makes a registration for each of the others.

#include "core/BaseForm.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/race/RaceWizardParticipants.h"
#include "model/MasterData.h"
#include "model/RaceTypes.h"
#include "model/Rule.h"
#include "model/Section.h"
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
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kPersons = 10000;

// The persons, each (or every second one) registered for the one section.
void FillMasterData(TNexus_ServerEngine &engine, bool everyone)
{
    const uint32_t rule = EventRows::Rule(engine, {QStringLiteral("Standard"), RuleType::kStandard});
    const uint32_t section = EventRows::Section(engine, QStringLiteral("Elektro"), QStringLiteral("EL"), rule);

    TSqliteTransaction transaction(engine.GetDatabase());
    TDriverRows drivers(engine.GetDatabase());
    for (int i = 0; i < kPersons; ++i) {
        drivers.AddPerson(i, QStringLiteral("Driver%1").arg((i * 7919) % kPersons),
                          QStringLiteral("Firstname%1").arg(i % 97));
        if (everyone || i % 2 == 0)
            drivers.AddRegistration(i, i + 1, section);
    }
    transaction.Commit();
}

const QTemporaryDir &Folder(bool everyone)
{
    static const std::unique_ptr<QTemporaryDir> all =
        MakeFilledFolder([](TNexus_ServerEngine &engine) { FillMasterData(engine, true); });
    static const std::unique_ptr<QTemporaryDir> half =
        MakeFilledFolder([](TNexus_ServerEngine &engine) { FillMasterData(engine, false); });
    return everyone ? *all : *half;
}

// The wizard's form as far as the page needs it.
class TPageHostDlg : public TGUI_BaseFormDlg {
public:
    explicit TPageHostDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env)
    {
        page = new QWidget(this);
        new QVBoxLayout(page);
        (new QVBoxLayout(this))->addWidget(page);
        resize(1030, 626);
        FormCreate();
    }
    QWidget *page;
};

// The program with the section entered into the new event.
struct TWizardProgram : TLoadedEventProgram {
    explicit TWizardProgram(bool everyone) : host(1200, 900), engine(Folder(everyone).path())
    {
        engine.Open(true);
        TLoadedEventOptions options;
        options.systemMessages = false;
        StartProgram(engine, host.Root(), options);
        config->SetVirtualUser(!everyone);
        TQOR_Section *section = masterData->Sections().Get(0);
        section->GetSectionData().Clear();
        section->GetSectionData().SetSortIndex(10);
        raceManager->GetSectionManager().AddSection(section);
        host.env.Engine = &engine;
        host.env.MasterData = masterData.get();
        host.env.EventBus = bus.get();
        shared.Env = host.env;
        shared.Context.RaceManager = raceManager.get();
        shared.Context.MasterData = masterData.get();
        shared.Context.RaceConfig = config.get();
        form = std::make_unique<TPageHostDlg>(host.env);
        form->show();
        shared.Form = form.get();
    }
    ~TWizardProgram()
    {
        form.reset();
        StopProgram();
        engine.Close(true);
    }
    std::unique_ptr<TRaceWizardParticipantsPage> Open()
    {
        auto page = std::make_unique<TRaceWizardParticipantsPage>(shared, form->page);
        page->FillParticipantsPage();
        QCoreApplication::processEvents();
        return page;
    }

    TBenchFormsHost host;
    TNexus_ServerEngine engine;
    TRaceWizardShared shared;
    std::unique_ptr<TPageHostDlg> form;
};

void BM_WizardParticipantsPageOpens(benchmark::State &state)
{
    TWizardProgram program(state.range(0) == 0);
    int rows = 0;
    for (auto _ : state) {
        auto page = program.Open();
        state.PauseTiming();
        rows = page->CandidateGrid()->RowCount();
        // The page's controls go with it; the form stays.
        page.reset();
        for (QObject *child : program.form->page->children()) {
            if (child->isWidgetType())
                delete child;
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["candidates"] = rows;
}
BENCHMARK(BM_WizardParticipantsPageOpens)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WizardParticipantsRefilter(benchmark::State &state)
{
    TWizardProgram program(state.range(0) == 0);
    auto page = program.Open();
    // A filter that keeps many rows.
    TypeFilterKeystrokes(state, page->edtUser, QStringLiteral("firstname1"));
    state.counters["rows"] = page->CandidateGrid()->RowCount();
}
BENCHMARK(BM_WizardParticipantsRefilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
