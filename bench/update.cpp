// Installing an update package of 5,000 files (templates and help pages in
// 50 folders): checked, unpacked into the stage, moved into the program
// folder. Once into an empty program folder, once over a folder that holds
// every file already (each replaced file is kept aside until the end).

#include "common/ZipArchive.h"
#include "network/PackageInstaller.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Also the item count per iteration, so the reported items per second are files per second.
constexpr int kFiles = 5000;

// The package file, made once.
const QString &PackageFile() {
    // Static, so the folder with the package lasts until the program ends. It must stand before
    // path, whose initialiser writes into it on the first call.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.path() + QStringLiteral("/templates.zip");
        TZipArchive zip;
        for (int i = 0; i < kFiles; ++i) {
            // The remainder spreads the pages evenly, 100 to a folder: page 1234 goes to
            // Template/Set34/page1234.htm.
            const QString name = QStringLiteral("Template/Set%1/page%2.htm").arg(i % 50).arg(i);
            QByteArray page = "<html><body><h1>Page " + QByteArray::number(i) + "</h1>\r\n";
            // Pages have 20 to 59 rows, so file sizes differ: i = 45 gives 25 rows, and its row 3
            // holds {PILOT_38} (135 % 97).
            for (int row = 0; row < 20 + i % 40; ++row)
                page += "<tr><td>" + QByteArray::number(row) + "</td><td>{PILOT_" + QByteArray::number(row * i % 97)
                        + "}</td><td>{LAPS}</td></tr>\r\n";
            page += "</body></html>\r\n";
            zip.AddStream(name, page);
        }
        zip.SaveToFile(file);
        return file;
    }();
    return path;
}

// The program path must end in a slash, because the executable's name is appended to it directly.
TInstallSettings Settings(const QString &program) {
    TInstallSettings settings;
    settings.ProgramFolder = program;
    settings.ExecutablePath = program + QStringLiteral("qor-server");
    return settings;
}

void BM_InstallPackageIntoEmptyFolder(benchmark::State &state) {
    // Fetched before the loop, so building the package is never part of the measured time.
    const QString package = PackageFile();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir root;
        const QString program = root.path() + QStringLiteral("/program/");
        QDir().mkpath(program + QStringLiteral("Update/Temp"));
        TPackageInstaller installer(Settings(program));
        state.ResumeTiming();
        if (!installer.InstallZip(package, QStringLiteral("Templates"), TInstallProgress()))
            state.SkipWithError(installer.LastError().toUtf8().constData());
        // Deleting the 5,000 files by hand while the clock stands keeps that work out of the
        // figure; left to the destructor of root, it would run after timing resumes.
        state.PauseTiming();
        root.remove();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}
BENCHMARK(BM_InstallPackageIntoEmptyFolder)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InstallPackageReplacingEveryFile(benchmark::State &state) {
    const QString package = PackageFile();
    QTemporaryDir root;
    const QString program = root.path() + QStringLiteral("/program/");
    QDir().mkpath(program + QStringLiteral("Update/Temp"));
    // This unmeasured installation fills the folder, so even the first measured round finds every
    // file in place. If it fails, there is nothing to replace and the benchmark ends here.
    TPackageInstaller first(Settings(program));
    if (!first.InstallZip(package, QStringLiteral("Templates"), TInstallProgress())) {
        state.SkipWithError(first.LastError().toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        // The folder is kept from round to round and needs no preparation, so the clock never
        // pauses; setting up the installer is counted here, unlike in the benchmark above.
        TPackageInstaller installer(Settings(program));
        if (!installer.InstallZip(package, QStringLiteral("Templates"), TInstallProgress()))
            state.SkipWithError(installer.LastError().toUtf8().constData());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}
BENCHMARK(BM_InstallPackageReplacingEveryFile)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
