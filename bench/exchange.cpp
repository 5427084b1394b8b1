// Import figures: an export archive of 10,000 persons with their
// registrations imported into a fresh program folder, an archive of one
// event with 50,000 laps, and 10,000 persons with their entries from a CSV
// file and from an Excel workbook into 10,000 stored persons. Export
// figures: the archive of an open event of 200 participants with 50,000
// laps and 1,000 report pages, and 10,000 persons written as an Excel
// workbook and as a CSV file. Besides the time, each run reports how long
// the window waited at most between two chances to repaint (the host's
// ProcessEvents, and the progress notifications), and how often it got one.
//
// The archives and table files are written once into the system's
// temporary folder; each iteration imports into a program folder of its
// own, made before the clock runs.

#include "BenchApplication.h"
#include "MemberFiles.h"

#include "../tests/exchange/ArchiveBuilder.h"
#include "../tests/exchange/CsvImportFixture.h"
#include "../tests/exchange/ExportFixture.h"

#include "common/Clock.h"
#include "core/Language.h"
#include "database/ServerEngine.h"
#include "exchange/DataImport.h"
#include "exchange/ImportFactory.h"
#include "exchange/ImportHost.h"
#include "model/ArchiveManager.h"
#include "model/EventUpdate.h"
#include "model/MasterData.h"
#include "model/Parameter.h"
#include "platform/LogFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

using TRows = TArchiveBuilder::TRows;
using TClock = std::chrono::steady_clock;

constexpr int kPersons = 10000;
constexpr int kEventDrivers = 50;
constexpr int kGroups = 10;
constexpr int kLaps = 50000;

double MsBetween(TClock::time_point from, TClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Gaps between the moments the window could repaint.
class TGapMeter {
public:
    void Start() { last_ = TClock::now(); }
    void Tick()
    {
        const TClock::time_point now = TClock::now();
        const double gap = MsBetween(last_, now);
        if (gap > maxGapMs) {
            maxGapMs = gap;
            longestAfter = status;
        }
        last_ = now;
        ++ticks;
    }
    double maxGapMs = 0;
    int ticks = 0;
    // The status text shown last when the longest gap began.
    QString status;
    QString longestAfter;

private:
    TClock::time_point last_;
};

class TBenchHost : public IImportHost {
public:
    bool AskTemplateCopy() override { return false; }
    void CloseMasterDataDialogs() override {}
    void ReloadReportConfiguration() override {}
    uint32_t OpenEventKey() const override { return 0; }
    bool LoadEventByKey(uint32_t) override { return true; }
    void CloseOpenEvent() override {}
    void SetBusy(bool) override {}
    void ProcessEvents() override { window.Tick(); }
    void HiddenPersonsProgress(int, int) override {}
    TGapMeter window;
};

class TBenchTexts : public ITextSource {
public:
    explicit TBenchTexts(const QString &file) { table_.LoadFromFile(file); }
    QString GetText(int id) const override { return table_.GetText(id); }

private:
    TCore_LanguageManager table_;
};

// A fresh program folder with every service of the import chain.
class TBenchProgram {
public:
    TBenchProgram()
    {
        root_ = QDir(folder_.path()).absolutePath() + u'/';
        for (const char *sub : {"Config", "Database", "Temp", "Images", "Reports", "Logfile", "Archiv", "Languages"})
            QDir().mkpath(root_ + QString::fromLatin1(sub));
        const QString language = root_ + QStringLiteral("Languages/Language_English.lng");
        QFile::copy(QStringLiteral(QOR_DATA_DIR "/Languages/Language_English.lng"), language);
        texts_ = std::make_unique<TBenchTexts>(language);
        engine_ = std::make_unique<TNexus_ServerEngine>(folder_.path());
        engine_->Open(true);
        parameter_ = std::make_unique<TCore_Parameter>(root_);
        parameter_->LoadFromFile(parameter_->DefaultFileName());
        logs_ = std::make_unique<TCore_LogManager>(root_);
        masterData_ = std::make_unique<TCore_MasterData>(*engine_);
        masterData_->LoadAll();
        archive_ = std::make_unique<TCore_ArchiveManager>(root_, *engine_, masterData_->Events());
        TImportServices services;
        services.ProgramFolder = root_;
        services.Engine = engine_.get();
        services.MasterData = masterData_.get();
        services.Parameter = parameter_.get();
        services.ArchiveManager = archive_.get();
        services.LogManager = logs_.get();
        services.Texts = texts_.get();
        services.Host = &host;
        factory = std::make_unique<TImportFactory>(services);
        factory->OnProgress = [this](int, int) { progress.Tick(); };
        factory->OnStatus = [this](const QString &text) {
            progress.status = text;
            host.window.status = text;
        };
    }
    ~TBenchProgram()
    {
        factory.reset();
        archive_.reset();
        masterData_.reset();
        logs_.reset();
        parameter_.reset();
        engine_->Close(true);
    }

    TNexus_ServerEngine &Engine() { return *engine_; }

    TBenchHost host;
    TGapMeter progress;
    std::unique_ptr<TImportFactory> factory;

private:
    QTemporaryDir folder_;
    QString root_;
    std::unique_ptr<TBenchTexts> texts_;
    std::unique_ptr<TNexus_ServerEngine> engine_;
    std::unique_ptr<TCore_Parameter> parameter_;
    std::unique_ptr<TCore_LogManager> logs_;
    std::unique_ptr<TCore_MasterData> masterData_;
    std::unique_ptr<TCore_ArchiveManager> archive_;
};

TRows Section()
{
    return {{{QStringLiteral("key"), QStringLiteral("1")},
             {QStringLiteral("section_name"), QStringLiteral("Elektro 1:10")},
             {QStringLiteral("section_code"), QStringLiteral("EL10")}}};
}

// Persons with one registration each in section 1.
void AddPersons(TArchiveBuilder &arv, int count)
{
    TRows users, registrations;
    users.reserve(size_t(count));
    registrations.reserve(size_t(count));
    for (int i = 1; i <= count; ++i) {
        users.push_back({{QStringLiteral("key"), QString::number(i)},
                         {QStringLiteral("last_name"), QStringLiteral("Fahrer%1").arg(i)},
                         {QStringLiteral("first_name"), QStringLiteral("Vorname%1").arg(i % 97)},
                         {QStringLiteral("birthday"), QStringLiteral("01.02.%1 00:00:00").arg(1960 + i % 50)},
                         {QStringLiteral("visible"), QStringLiteral("1")}});
        registrations.push_back({{QStringLiteral("key"), QString::number(i)},
                                 {QStringLiteral("user_id"), QString::number(i)},
                                 {QStringLiteral("section_id"), QStringLiteral("1")},
                                 {QStringLiteral("pilot_nr"), QString::number(i)},
                                 {QStringLiteral("transponder_id1"), QString::number(1000000 + i)}});
    }
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("sections"), Section());
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("users"), users);
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("user_adds"), registrations);
}

// The archives, written once for the whole run.
class TArchives {
public:
    static TArchives &Get()
    {
        static TArchives archives;
        return archives;
    }
    QString persons;
    QString event;

private:
    TArchives()
    {
        persons = folder_.filePath(QStringLiteral("persons.arv"));
        TArchiveBuilder personsArchive;
        AddPersons(personsArchive, kPersons);
        personsArchive.Save(persons);

        event = folder_.filePath(QStringLiteral("event.arv"));
        TArchiveBuilder eventArchive;
        AddPersons(eventArchive, kEventDrivers);
        TRows groups, pilots, laps;
        for (int g = 1; g <= kGroups; ++g)
            groups.push_back({{QStringLiteral("key"), QString::number(g)},
                              {QStringLiteral("g_nr"), QString::number(g)},
                              {QStringLiteral("g_name"), QString::number(g)},
                              {QStringLiteral("g_type"), QStringLiteral("1")}});
        for (int p = 1; p <= kEventDrivers; ++p)
            pilots.push_back({{QStringLiteral("key"), QString::number(p)},
                              {QStringLiteral("group_id"), QString::number(1 + (p - 1) % kGroups)},
                              {QStringLiteral("pilot_id"), QString::number(p)},
                              {QStringLiteral("p_pos"), QString::number(1 + (p - 1) / kGroups)},
                              {QStringLiteral("group_type"), QStringLiteral("1")}});
        laps.reserve(kLaps);
        for (int n = 0; n < kLaps; ++n) {
            const int pilot = 1 + n % kEventDrivers;
            laps.push_back({{QStringLiteral("group_id"), QString::number(1 + (pilot - 1) % kGroups)},
                            {QStringLiteral("pilot_id"), QString::number(pilot)},
                            {QStringLiteral("h_nr"), QString::number(1 + n / 10000)},
                            {QStringLiteral("lap_nr"), QString::number(1 + n % 10000 / kEventDrivers)},
                            {QStringLiteral("tx_nr"), QString::number(1000000 + pilot)},
                            {QStringLiteral("l_time"), QString::number(17000 + (n * 7919) % 4000)},
                            {QStringLiteral("l_time_abs"), QString::number(n * 17)},
                            {QStringLiteral("valid_lap"), QStringLiteral("1")}});
        }
        eventArchive.AddTable(TArchivePart::EventData, QStringLiteral("groups"), groups);
        eventArchive.AddTable(TArchivePart::EventData, QStringLiteral("pilot"), pilots);
        eventArchive.AddTable(TArchivePart::EventData, QStringLiteral("laps"), laps);
        eventArchive.SetEvent(1, QStringLiteral("900000000001"), QStringLiteral("Bench"));
        eventArchive.Save(event);
    }
    QTemporaryDir folder_;
};

int CountRows(TNexus_ServerEngine &engine, const char *table)
{
    TQueryGuard query(engine);
    query->SetSQL(QStringLiteral("SELECT count(*) FROM ") + QString::fromLatin1(table));
    query->Open();
    const int count = int(query->FieldInt(0));
    query->Close();
    return count;
}

// Imports the archive into a fresh folder per iteration; checks that the
// rows of `table` arrived.
void RunImport(benchmark::State &state, const QString &archive, const char *table, int expectedRows)
{
    double maxWindowGap = 0, maxProgressGap = 0;
    int windowTicks = 0;
    QString longestAfter;
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<TBenchProgram>();
        TDataImport job;
        job.FileName = archive;
        job.ImportKind = ImportKind::kArchive;
        job.MergeMode = 2;
        state.ResumeTiming();

        // The wizard reads the index when the file is picked; the run
        // starts with the check of the whole archive.
        const bool prepared = program->factory->PrepareArchive(job);
        program->host.window.Start();
        program->progress.Start();
        program->host.window.status = program->progress.status = QStringLiteral("(the check before the run)");
        const bool ran = prepared && program->factory->SetJob(&job).Run();
        program->host.window.Tick();
        program->progress.Tick();

        state.PauseTiming();
        if (!ran) {
            state.SkipWithError(("import failed: " + program->factory->LastError().toStdString()).c_str());
            break;
        }
        const int rows = CountRows(program->Engine(), table);
        if (rows != expectedRows) {
            state.SkipWithError(("rows imported: " + std::to_string(rows)).c_str());
            break;
        }
        if (program->host.window.maxGapMs > maxWindowGap)
            longestAfter = program->host.window.longestAfter;
        maxWindowGap = std::max(maxWindowGap, program->host.window.maxGapMs);
        maxProgressGap = std::max(maxProgressGap, program->progress.maxGapMs);
        windowTicks = program->host.window.ticks;
        program.reset();
        state.ResumeTiming();
    }
    state.counters["window_gap_max_ms"] = maxWindowGap;
    state.counters["progress_gap_max_ms"] = maxProgressGap;
    state.counters["window_chances"] = windowTicks;
    state.SetLabel("longest wait after \"" + longestAfter.toStdString() + "\"");
}

void BM_ImportPersons(benchmark::State &state)
{
    RunImport(state, TArchives::Get().persons, "user_adds", kPersons);
}
BENCHMARK(BM_ImportPersons)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ImportEventLaps(benchmark::State &state)
{
    RunImport(state, TArchives::Get().event, "laps", kLaps);
}
BENCHMARK(BM_ImportEventLaps)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// ---- Export ----------------------------------------------------------------------------

constexpr int kExportPersons = 10000;

// The size of the exported event: 2 sections of 100 drivers in groups of
// 10, one practice, one training and three qualifying heats each, 50 laps a
// driver and heat: 200 participants, 1,000 driver heats, 50,000 laps.
TGeneratedEventSize ExportEventSize()
{
    TGeneratedEventSize size;
    size.sections = 2;
    size.driversPerSection = 100;
    size.driversPerGroup = 10;
    size.practiceHeats = 1;
    size.trainingHeats = 1;
    size.qualyHeats = 3;
    size.finals = 0;
    size.laps = 50;
    return size;
}

// The program folders of the export figures, made once for the whole run:
// the populated master data with the event open and its 1,000 report pages,
// and one with 10,000 persons.
class TExportPrograms {
public:
    static TExportPrograms &Get()
    {
        static TExportPrograms programs;
        return programs;
    }
    std::unique_ptr<TExportProgram> event;
    std::unique_ptr<TExportProgram> persons;
    int laps = 0;

private:
    TExportPrograms()
    {
        event = std::make_unique<TExportProgram>();
        event->Populate();
        event->StoreEvent(ExportEventSize(), 1000);
        laps = CountRows(event->Engine(), "laps");
        // The persons' program is made after the event's one and dropped
        // before it, so the race services installed stay in order.
        persons = std::make_unique<TExportProgram>();
        TNexus_ServerEngine &engine = persons->Engine();
        {
            TSqliteTransaction transaction(engine.GetDatabase());
            const uint32_t club = persons->AddClub(QStringLiteral("MSC Bench"));
            for (int i = 1; i <= kExportPersons; ++i) {
                persons->Add<TQOR_User>([&](TQOR_User &user) {
                    user.SetLastName(QStringLiteral("Fahrer%1").arg(i));
                    user.SetFirstName(QStringLiteral("Vorname%1").arg(i % 97));
                    user.SetStreet(QStringLiteral("Hauptstraße %1").arg(i % 200));
                    user.SetZipCode(QString::number(10000 + i));
                    user.SetLocation(QStringLiteral("Kiel"));
                    user.SetCountry(QStringLiteral("Germany"));
                    user.SetEmail(QStringLiteral("fahrer%1@example.org").arg(i));
                    user.SetBirthday(QDateTime(QDate(1960 + i % 50, 1 + i % 12, 1 + i % 28), QTime(0, 0)));
                    user.SetClubId(club);
                    user.SetIsLicenced(i % 2 == 0);
                    user.SetLicCode(QStringLiteral("L-%1").arg(i));
                });
            }
            transaction.Commit();
        }
        persons->ReloadMasterData();
    }
    ~TExportPrograms()
    {
        persons.reset();
        event.reset();
    }
};

// Runs the job per iteration (its columns prepared first for a table kind,
// outside the clock), removes the written file afterwards; reports the
// file's size and the longest time the window waited between two chances
// to repaint.
void RunExport(benchmark::State &state, TExportProgram &program,
               const std::function<std::unique_ptr<TDataExport>()> &makeJob, int tableKind)
{
    TGapMeter window;
    program.exportHost.onProcessEvents = [&window] { window.Tick(); };
    program.Manager().ExportFactory().OnStatus = [&window](const QString &text) { window.status = text; };
    double maxWindowGap = 0;
    qint64 bytes = 0;
    QString longestAfter;
    for (auto _ : state) {
        state.PauseTiming();
        if (tableKind != 0 && !program.PrepareColumns(tableKind)) {
            state.SkipWithError("the columns could not be prepared");
            break;
        }
        std::unique_ptr<TDataExport> job = makeJob();
        window.maxGapMs = 0;
        state.ResumeTiming();

        window.Start();
        const bool ran = program.RunExport(*job);
        window.Tick();

        state.PauseTiming();
        if (!ran) {
            state.SkipWithError(("export failed: " + program.LastError().toStdString()).c_str());
            break;
        }
        const QString file = program.Manager().ExportFactory().ResultFile;
        bytes = QFileInfo(file).size();
        QFile::remove(file);
        if (window.maxGapMs > maxWindowGap) {
            maxWindowGap = window.maxGapMs;
            longestAfter = window.longestAfter;
        }
        job.reset();
        state.ResumeTiming();
    }
    program.exportHost.onProcessEvents = nullptr;
    program.Manager().ExportFactory().ClearEvents();
    state.counters["file_bytes"] = double(bytes);
    // Records (tables) or files (archives) the last run wrote.
    state.counters["written"] = program.Manager().ExportFactory().RecordCounter;
    state.counters["window_gap_max_ms"] = maxWindowGap;
    state.SetLabel("longest wait after \"" + longestAfter.toStdString() + "\"");
}

void BM_ExportEventArchive(benchmark::State &state)
{
    TExportPrograms &programs = TExportPrograms::Get();
    state.counters["laps"] = programs.laps;
    RunExport(state, *programs.event, [&] { return programs.event->EventJob(true); }, 0);
}
BENCHMARK(BM_ExportEventArchive)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ExportPersonsExcel(benchmark::State &state)
{
    TExportProgram &program = *TExportPrograms::Get().persons;
    RunExport(state, program, [&] { return program.Job(ExportFormat::kExcel, ExportKind::kPersons); },
              ExportKind::kPersons);
}
BENCHMARK(BM_ExportPersonsExcel)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ExportPersonsCsv(benchmark::State &state)
{
    TExportProgram &program = *TExportPrograms::Get().persons;
    RunExport(state, program, [&] { return program.Job(ExportFormat::kCsv, ExportKind::kPersons); },
              ExportKind::kPersons);
}
BENCHMARK(BM_ExportPersonsCsv)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// ---- CSV and Excel import ------------------------------------------------------------

// 10,000 persons with their entries (data kind 41) from an association's
// table into a program that stores 10,000 persons, half of the rows naming
// one of them. The clock runs from reading the file (the wizard's prepare)
// to the end of the run; the prepare's own share is a counter, and so is
// the longest gap between two progress notifications (goal: under 100 ms;
// among the rows alone, and with the end of the run after the last row)
// and between two chances of the window to repaint.

constexpr int kTableRows = 10000;

// Row i (from 1): an odd row names stored person Fahrer<i>, an even row a
// new person.
QStringList TableRow(int i)
{
    return MemberRow(i, i % 2 ? QStringLiteral("Fahrer%1") : QStringLiteral("Neu%1"));
}

// The CSV file and the Excel workbook (written by the grid as the export
// writes one), made once for the whole run.
class TTableFiles {
public:
    static TTableFiles &Get()
    {
        static TTableFiles files;
        return files;
    }
    QString csv;
    QString xls;
    QString failure;

private:
    TTableFiles()
    {
        csv = folder_.filePath(QStringLiteral("persons.csv"));
        QString text = MemberColumns().join(u';') + QStringLiteral("\r\n");
        TGridData grid;
        for (const QString &column : MemberColumns())
            grid.AddField(column);
        for (int i = 1; i <= kTableRows; ++i) {
            const QStringList row = TableRow(i);
            text += row.join(u';') + QStringLiteral("\r\n");
            TGridRecord *record = grid.AddRecord();
            for (int c = 0; c < row.size(); ++c)
                record->InsertText(c, row[c]);
        }
        QFile file(csv);
        const QByteArray bytes = EncodeCsv(text, TCsvEncoding::Windows1252);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            failure = QStringLiteral("the CSV file could not be written");
        xls = folder_.filePath(QStringLiteral("persons.xls"));
        if (!grid.SaveToExcel(xls))
            failure = grid.LastError();
    }
    QTemporaryDir folder_;
};

void RunTableImport(benchmark::State &state, int importKind)
{
    TTableFiles &files = TTableFiles::Get();
    if (!files.failure.isEmpty()) {
        state.SkipWithError(files.failure.toStdString().c_str());
        return;
    }
    const QString &file = importKind == ImportKind::kCsv ? files.csv : files.xls;
    double maxProgressGap = 0, maxRowsGap = 0, maxWindowGap = 0, prepareMs = 0;
    int progressTicks = 0;
    QString longestAfter;
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<TCsvImportProgram>();
        program->AddSection(QStringLiteral("Elektro 1:10"), QStringLiteral("EL10"));
        {
            TSqliteTransaction transaction(program->Engine().GetDatabase());
            for (int i = 1; i <= kTableRows; ++i)
                program->AddUser(QStringLiteral("Fahrer%1").arg(i), QStringLiteral("Vorname%1").arg(i % 97));
            transaction.Commit();
        }
        program->ReloadServices();
        program->DropManager();
        TDataImport job = TableJob(file, importKind, CsvDataKind::kPersonsWithRegistrations);
        TDataManager &manager = program->Manager();
        TGapMeter progress, window;
        manager.Factory().OnProgress = [&progress](int, int) { progress.Tick(); };
        manager.Factory().OnStatus = [&window](const QString &text) { window.status = text; };
        program->host.onProcessEvents = [&window] { window.Tick(); };
        state.ResumeTiming();

        const TClock::time_point start = TClock::now();
        progress.Start();
        window.Start();
        const bool prepared = manager.PrepareImport(&job);
        prepareMs = MsBetween(start, TClock::now());
        MatchAllColumns(manager.Factory().Grid());
        const bool ran = prepared && manager.RunImport(&job);
        // The gaps between two rows' notifications, then with the end of the
        // run (commit, master data reloaded) counted as one more gap.
        const double rowsGap = progress.maxGapMs;
        progress.Tick();
        window.Tick();

        state.PauseTiming();
        if (!ran) {
            state.SkipWithError(("import failed: " + (prepared ? manager.LastError() : manager.Factory().PrepareError())
                                                         .toStdString())
                                    .c_str());
            break;
        }
        const int persons = program->Persons();
        const int entries = program->Registrations();
        if (persons != kTableRows + kTableRows / 2 || entries != kTableRows) {
            const std::string counts = "persons " + std::to_string(persons) + ", entries " + std::to_string(entries);
            state.SkipWithError(counts.c_str());
            break;
        }
        maxRowsGap = std::max(maxRowsGap, rowsGap);
        maxProgressGap = std::max(maxProgressGap, progress.maxGapMs);
        if (window.maxGapMs > maxWindowGap) {
            maxWindowGap = window.maxGapMs;
            longestAfter = window.longestAfter;
        }
        progressTicks = progress.ticks;
        program->host.onProcessEvents = nullptr;
        program.reset();
        state.ResumeTiming();
    }
    state.counters["prepare_ms"] = prepareMs;
    state.counters["progress_gap_rows_max_ms"] = maxRowsGap;
    state.counters["progress_gap_max_ms"] = maxProgressGap;
    state.counters["progress_calls"] = progressTicks;
    state.counters["window_gap_max_ms"] = maxWindowGap;
    state.SetLabel("longest wait after \"" + longestAfter.toStdString() + "\"");
}

void BM_ImportPersonsWithEntriesCsv(benchmark::State &state)
{
    RunTableImport(state, ImportKind::kCsv);
}
BENCHMARK(BM_ImportPersonsWithEntriesCsv)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ImportPersonsWithEntriesXls(benchmark::State &state)
{
    RunTableImport(state, ImportKind::kExcel);
}
BENCHMARK(BM_ImportPersonsWithEntriesXls)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

QOR_BENCHMARK_MAIN(QCoreApplication)
