// A whole QOR Backup run (listing, deflating, writing and renaming the
// archive) over a data folder of 20,000 small files, and over a few hundred
// MB of database pages and report text. Goals: 20,000 small files in less
// than 10 s, at least 50 MB/s on the large data; both only reported.
//
// The data is written once, before the first run, so the runs read it from
// the page cache as a backup right after a race day would.

#include "backup/BackupRun.h"

#include "LapPayload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

const QDateTime kStamp(QDate(2026, 3, 7), QTime(14, 5, 9));

bool WriteFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A data root in a temporary folder; removed at the end of the benchmark
// program.
struct TDataRoot {
    QTemporaryDir dir;
    QString root;
    qint64 bytes = 0;
    int files = 0;
    bool ok = true;

    TDataRoot() : root(dir.path() + u'/') { ok = dir.isValid(); }
    void Put(const QString &relative, const QByteArray &data) {
        ok = ok && WriteFile(root + relative, data);
        bytes += data.size();
        ++files;
    }
};

// 20,000 files of a few hundred bytes to a few KB: INI-like settings in
// Config, HTML and CSV in Reports, 100 a folder.
const TDataRoot &SmallFiles() {
    static const std::unique_ptr<TDataRoot> data = [] {
        auto d = std::make_unique<TDataRoot>();
        d->Put(QStringLiteral("qor-server"), QByteArray(64 * 1024, 'x'));
        for (int i = 0; i < 20000; ++i) {
            const bool config = i < 8000;
            const QString folder = QStringLiteral("%1/Set%2/Part%3")
                                       .arg(config ? QStringLiteral("Config") : QStringLiteral("Reports"))
                                       .arg(i / 1000)
                                       .arg((i / 100) % 10);
            QByteArray bytes = config ? "[Race]\r\nNumber=" : "<html><body><table>\r\n<tr><td>";
            bytes += QByteArray::number(i);
            const QByteArray line = config ? QByteArray("Driver=Miller;Class=Touring;Frequency=2.4 GHz\r\n")
                                           : QByteArray("<tr><td>12</td><td>Rossi</td><td>00:18.412</td></tr>\r\n");
            bytes += line.repeated(4 + i % 80);
            d->Put(QStringLiteral("%1/file%2.%3").arg(folder).arg(i).arg(config ? u"ini" : u"html"), bytes);
        }
        return d;
    }();
    return *data;
}

// About 320 MB: four event databases of 64 MB in Database, and 64 MB of
// report text in Archiv.
const TDataRoot &LargeData() {
    static const std::unique_ptr<TDataRoot> data = [] {
        auto d = std::make_unique<TDataRoot>();
        for (int db = 0; db < 4; ++db) {
            QByteArray bytes;
            for (int block = 0; block < 16; ++block)
                bytes += LapPayload(2012u + db * 100 + block);
            d->Put(QStringLiteral("Database/Event%1.db").arg(db), bytes);
        }
        for (int report = 0; report < 16; ++report) {
            QByteArray text = LapPayload(9000u + report);
            text.replace('\0', ' ');
            d->Put(QStringLiteral("Archiv/2025/Report%1.csv").arg(report), text);
        }
        return d;
    }();
    return *data;
}

void RunBackup(benchmark::State &state, const TDataRoot &data) {
    if (!data.ok) {
        state.SkipWithError("the data cannot be written");
        return;
    }
    for (auto _ : state) {
        TBackupRun run(data.root, [] { return kStamp; });
        if (run.Run() != TBackupRun::ExitComplete) {
            state.SkipWithError(run.Message().toLocal8Bit().constData());
            return;
        }
        state.counters["archive MB"] = double(QFileInfo(run.TargetFile()).size()) / 1e6;
    }
    state.counters["files/s"] = benchmark::Counter(double(state.iterations()) * data.files, benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(double(state.iterations()) * double(data.bytes) / 1e6,
                                                benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * data.bytes);
}

void BM_BackupSmallFiles(benchmark::State &state) {
    RunBackup(state, SmallFiles());
}
BENCHMARK(BM_BackupSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BackupLargeData(benchmark::State &state) {
    RunBackup(state, LargeData());
}
BENCHMARK(BM_BackupLargeData)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
