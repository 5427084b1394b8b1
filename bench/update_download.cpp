// Package downloads as the update wizard runs them: a 50 MB package from a
// local test server (throttled, so the download lasts a few seconds as it
// does over a real line), through the HTTP and the FTP downloader.
//
// Counters:
// - progress_per_s: progress calls per second of download (the wizard's
//   bar and time-left moves with them; at least 4 a second is wanted);
// - longest_gap_ms: the longest pause between two progress calls
//   (first_call_ms: from the start to the first call);
// - main_gap_ms (second group): the longest pause of a 10 ms timer on the
//   main thread while an update check and a download run on their own
//   threads and post their progress to it.

#include "BadPackages.h"
#include "BenchApplication.h"

#ifndef QOR_SOURCE_DIR
#define QOR_SOURCE_DIR QOR_DATA_DIR "/../src"
#endif
#include "LocalServer.h"

#include "network/FtpManager.h"
#include "network/SoftwareUpdate.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PackageBytes = 50 * 1000 * 1000;
// Bytes per second of the throttled servers: the download takes about 5 s.
constexpr int LineRate = 10 * 1000 * 1000;

// The served folders, made once: <root>/software/package/Software/big.zip
// for HTTP and <root>/OnlineUpdate/Software/big.zip for FTP (one file,
// linked twice).
struct TServedPackage {
    QTemporaryDir Dir;
    QString Root;
    bool Ready = false;

    TServedPackage()
    {
        Root = Dir.filePath(QStringLiteral("root"));
        const QString http = Root + QStringLiteral("/software/package/Software/big.zip");
        const QString ftp = Root + QStringLiteral("/OnlineUpdate/Software/big.zip");
        QDir().mkpath(QFileInfo(http).path());
        QDir().mkpath(QFileInfo(ftp).path());
        // A valid ZIP (the downloader checks what it keeps): one stored entry.
        QByteArray data(PackageBytes - 200, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((i * 131 + i / 4093) & 0xFF);
        BadPackages::TRawEntry entry = BadPackages::TRawEntry::File("Program/big.bin", data);
        entry.Deflate = false;
        BadPackages::TRawZip zip;
        zip.Add(entry);
        Ready = BadPackages::TRawZip::WriteBytes(http, zip.Bytes()) && QFile::link(http, ftp);
    }
};

TServedPackage &Served()
{
    static TServedPackage package;
    return package;
}

// Progress calls as the downloader makes them.
struct TProgressLog {
    std::mutex Lock;
    std::vector<Clock::time_point> Calls;
    int64_t LastBytes = 0;

    void Add(int64_t received)
    {
        std::lock_guard lock(Lock);
        Calls.push_back(Clock::now());
        LastBytes = received;
    }
};

TDownloaderSettings SettingsFor(const QString &programFolder, TProgressLog &log)
{
    TDownloaderSettings settings;
    settings.ProgramFolder = programFolder;
    settings.ConnectPauseMs = 50;
    settings.DownloadPauseMs = 50;
    settings.Progress = [&log](int64_t received) { log.Add(received); };
    return settings;
}

// Runs the located download on the downloader's thread and waits for it.
bool RunDownload(TBaseDownloader &downloader, const QString &target)
{
    downloader.SetTargetFile(target);
    if (!downloader.StartDownload())
        return false;
    while (!downloader.IsDone())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return downloader.Result() == 0;
}

void Report(benchmark::State &state, TProgressLog &log, Clock::time_point start, Clock::time_point end, bool ok)
{
    std::lock_guard lock(log.Lock);
    // The wait for the first bytes (connection, request) apart from the
    // gaps between progress calls.
    double first = 0;
    double longest = 0;
    for (size_t i = 0; i < log.Calls.size(); ++i) {
        const Clock::time_point previous = i == 0 ? start : log.Calls[i - 1];
        const double gap = std::chrono::duration<double, std::milli>(log.Calls[i] - previous).count();
        if (i == 0)
            first = gap;
        else
            longest = std::max(longest, gap);
    }
    state.counters["first_call_ms"] = first;
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.counters["progress_per_s"] = seconds > 0 ? double(log.Calls.size()) / seconds : 0;
    state.counters["longest_gap_ms"] = longest;
    state.counters["progress_calls"] = double(log.Calls.size());
    state.counters["MB_per_s"] = seconds > 0 ? double(log.LastBytes) / seconds / 1e6 : 0;
    if (!ok)
        state.SkipWithError("the download failed");
}

// Starts the script serving the package at the line's rate (rateFlag:
// how the script calls it); false (the benchmark skipped with the reason)
// when the package or the server is not there.
bool ServePackage(benchmark::State &state, TLocalServer &server, const QString &script, const QString &rateFlag)
{
    if (!Served().Ready) {
        state.SkipWithError("cannot write the package");
        return false;
    }
    const QString why =
        server.Start(script, {QStringLiteral("--root"), Served().Root, rateFlag, QString::number(LineRate)});
    if (!why.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return false;
    }
    return true;
}

void BM_HttpPackageDownload(benchmark::State &state)
{
    TLocalServer server;
    if (!ServePackage(state, server, QStringLiteral("update_server.py"), QStringLiteral("--slow")))
        return;
    QTemporaryDir program;
    for (auto _ : state) {
        TProgressLog log;
        TDownloaderSettings settings = SettingsFor(program.path() + u'/', log);
        settings.ServerAddress = QStringLiteral("http://127.0.0.1:") + QString::number(server.Port());
        THttpDownloader downloader(settings);
        const bool located = downloader.LocateFile(QStringLiteral("Software"), QStringLiteral("big.zip"))
                             != TBaseDownloader::LocateError;
        const Clock::time_point start = Clock::now();
        const bool ok = located && RunDownload(downloader, program.filePath(QStringLiteral("big.zip")));
        Report(state, log, start, Clock::now(), ok);
        QFile::remove(program.filePath(QStringLiteral("big.zip")));
    }
}
BENCHMARK(BM_HttpPackageDownload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FtpPackageDownload(benchmark::State &state)
{
    TLocalServer server;
    if (!ServePackage(state, server, QStringLiteral("ftp_server.py"), QStringLiteral("--throttle")))
        return;
    QTemporaryDir program;
    for (auto _ : state) {
        TProgressLog log;
        TFtpDownloader downloader(SettingsFor(program.path() + u'/', log));
        bool ok = downloader.Connect(QStringLiteral("127.0.0.1"), QStringLiteral("test"), server.Port(),
                                     QStringLiteral("test"))
                  && downloader.ChangeDirectory(QStringLiteral("OnlineUpdate/"))
                  && downloader.LocateFile(QStringLiteral("Software"), QStringLiteral("big.zip"))
                         == TBaseDownloader::Found;
        const Clock::time_point start = Clock::now();
        ok = ok && RunDownload(downloader, program.filePath(QStringLiteral("big.zip")));
        Report(state, log, start, Clock::now(), ok);
        downloader.Disconnect();
        QFile::remove(program.filePath(QStringLiteral("big.zip")));
    }
}
BENCHMARK(BM_FtpPackageDownload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main thread runs its event loop with a 10 ms timer while, on other
// threads, an update check asks the server and the package comes down; the
// progress reaches the main thread as queued calls, as the wizard's does.
void BM_MainThreadDuringCheckAndDownload(benchmark::State &state)
{
    if (!Served().Ready) {
        state.SkipWithError("cannot write the package");
        return;
    }
    QTemporaryDir answers;
    const QString answer = answers.filePath(QStringLiteral("update.ini"));
    {
        QFile file(answer);
        if (file.open(QIODevice::WriteOnly))
            file.write("[Update]\r\nSoftware=True\r\n[Software]\r\nCount=1\r\n[Software-1]\r\n"
                       "Major=9\r\nMinor=0\r\nRelease=0\r\nCompilation=1\r\nFileName=big.zip\r\n"
                       "SubDirectory=Software\r\nSize=50000000\r\n[Version]\r\nMajor=9\r\nMinor=0\r\n"
                       "Release=0\r\nCompilation=1\r\n");
    }
    TLocalServer server;
    const QString why = server.Start(QStringLiteral("update_server.py"),
                                     {QStringLiteral("--root"), Served().Root, QStringLiteral("--update-file"),
                                      answer, QStringLiteral("--slow"), QString::number(LineRate)});
    if (!why.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    const QString address = QStringLiteral("http://127.0.0.1:") + QString::number(server.Port());
    QTemporaryDir program;
    QObject receiver;
    for (auto _ : state) {
        std::atomic<bool> finished{false};
        std::atomic<bool> ok{false};
        std::atomic<bool> reachable{false};
        std::atomic<bool> offered{false};
        int64_t shownBytes = 0;
        TProgressLog log;
        TDownloaderSettings settings = SettingsFor(program.path() + u'/', log);
        settings.ServerAddress = address;
        settings.Progress = [&](int64_t received) {
            log.Add(received);
            QMetaObject::invokeMethod(&receiver, [&shownBytes, received] { shownBytes = received; },
                                      Qt::QueuedConnection);
        };

        std::thread worker([&] {
            TSoftwareUpdateSettings check;
            check.ServerAddress = address;
            check.FileVersion = QStringLiteral("2.0.1.93");
            check.CoreStarted = [] { return true; };
            check.IsInternetConnected = [] { return true; };
            TUpdateCheck update(check);
            reachable = update.TestConnectivity();
            offered = update.CheckForUpdates();
            THttpDownloader downloader(settings);
            const bool good = downloader.LocateFile(QStringLiteral("Software"), QStringLiteral("big.zip"))
                          != TBaseDownloader::LocateError
                   && RunDownload(downloader, program.filePath(QStringLiteral("big.zip")));
            ok = good;
            finished = true;
        });

        double longest = 0;
        Clock::time_point previous = Clock::now();
        const Clock::time_point start = previous;
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            const Clock::time_point now = Clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - previous).count());
            previous = now;
            if (finished)
                loop.quit();
        });
        timer.start();
        loop.exec();
        worker.join();
        QCoreApplication::processEvents();
        state.counters["main_gap_ms"] = longest;
        state.counters["seconds"] = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["shown_MB"] = double(shownBytes) / 1e6;
        state.counters["offer_read"] = (reachable && offered) ? 1 : 0;
        if (!ok)
            state.SkipWithError("the download failed");
        QFile::remove(program.filePath(QStringLiteral("big.zip")));
    }
}
BENCHMARK(BM_MainThreadDuringCheckAndDownload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QOR_BENCHMARK_MAIN(QCoreApplication)
