// The road of a lap to the publishing clients: a passing fed to the race
// manager (lap entry, dispatcher, publisher interface) until each of 50
// connected publisher clients (MaxConnections 50) has read its LAPDATA over
// 127.0.0.1; and the same road from the dispatcher's PostLapData on. Reported:
// the median and the 99th percentile of the latency over every client and
// lap (the goal is 10 ms or less), and what one post costs the main thread.
// And the same laps while the port is flooded with text frames of a megabyte,
// by strangers that never say hello or by clients whose hello was accepted
// (one or four of them): the latency of the laps to the publishers (goal: p99
// 50 ms or less) and of a new client's hello to its accept (goal: 10 ms or
// less).

#include "database/ServerEngine.h"
#include "model/CommonTypes.h"
#include "model/Parameter.h"
#include "network/ClientFrame.h"
#include "network/ClientSession.h"
#include "network/DataDispatcher.h"
#include "network/InterfaceManager.h"
#include "network/NetServices.h"
#include "race/RaceManager.h"

#include "BenchApplication.h"
#include "BenchRule.h"
#include "QualyHeat.h"
#include "ManualClock.h"
#include "NetTestClient.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

namespace {

constexpr int kClients = 50;
using TSteady = std::chrono::steady_clock;

// The publisher interface on 127.0.0.1 with 50 connected, accepted clients
// (and room for `spare` more connections).
class TPublishers {
public:
    explicit TPublishers(int spare = 0) : m_parameters(m_folder.path())
    {
        TCore_InterfaceSettings &s = m_parameters.PublisherInterface;
        s.Activated = true;
        s.ListenerAddress = QStringLiteral("127.0.0.1");
        s.ListenerPort = 0;
        s.MaxConnections = kClients + spare;
        // A report logo of 20 KB, for the clients that ask for it.
        TNet_Snapshot snapshot;
        snapshot.LogoFile = QDir(m_folder.path()).filePath(QStringLiteral("logo.gif"));
        QFile logo(snapshot.LogoFile);
        if (logo.open(QIODevice::WriteOnly))
            logo.write(QByteArray(20000, 'L'));
        logo.close();
        m_state.Set(snapshot);
        TNet_Services services;
        services.LocalAddresses = [] { return QStringList{QStringLiteral("127.0.0.1")}; };
        services.State = &m_state;
        manager = std::make_unique<TCore_InterfaceManager>(services);
        manager->SetParameters(&m_parameters);
        manager->SetDispatcher(&dispatcher);
        dispatcher.SetTargets(manager->Targets());
        manager->Start();
        port = static_cast<uint16_t>(manager->Interface(TNet_InterfaceKind::Publisher)->PortInUse());
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<TNetTestClient>());
            auto answer = clients.back()->Connect("127.0.0.1", port) ? clients.back()->Hello(50, 2) : std::nullopt;
            if (!answer || !answer->Accepted())
                ok = false;
            clients.back()->SetAutoKeepAlive(5000);
        }
    }
    ~TPublishers()
    {
        clients.clear();
        // Nothing reaches the interfaces any more, and their threads end
        // while the folder, the settings and the shared state they read
        // still exist (the members below outlive the manager).
        dispatcher.SetTargets({});
        manager->Stop();
        manager.reset();
        // The dispatcher's thread ends here, however many laps it still
        // holds: its own destructor waits two seconds, and a thread that
        // outlives it would run on freed members.
        if (!dispatcher.Stop(30000))
            std::fprintf(stderr, "the data dispatcher's thread did not end\n");
    }

    // Reads whatever is waiting on every client for ms.
    void Drain(int ms)
    {
        const auto end = TSteady::now() + std::chrono::milliseconds(ms);
        while (TSteady::now() < end)
            for (auto &c : clients)
                c->ReadMessage(0);
    }

    // Waits until every client has read a LAPDATA with this lap number and
    // adds each client's latency since `start`, in microseconds. False when
    // some client did not get it within 2 s.
    bool WaitForLap(int lapNumber, TSteady::time_point start, std::vector<double> &latencies)
    {
        std::vector<bool> got(clients.size(), false);
        size_t missing = clients.size();
        const auto end = start + std::chrono::seconds(2);
        std::vector<pollfd> fds(clients.size());
        while (missing > 0 && TSteady::now() < end) {
            for (size_t i = 0; i < clients.size(); ++i)
                fds[i] = pollfd{got[i] ? -1 : clients[i]->Fd(), POLLIN, 0};
            ::poll(fds.data(), fds.size(), 10);
            for (size_t i = 0; i < clients.size(); ++i) {
                if (got[i] || !(fds[i].revents & POLLIN))
                    continue;
                while (auto m = clients[i]->ReadMessage(0)) {
                    if (m->Command() == QLatin1String("LAPDATA") && m->GetInt(QStringLiteral("LapNumber")) == lapNumber) {
                        latencies.push_back(std::chrono::duration<double, std::micro>(TSteady::now() - start).count());
                        got[i] = true;
                        --missing;
                        break;
                    }
                }
            }
        }
        return missing == 0;
    }

    TCore_DataDispatcher dispatcher;
    std::unique_ptr<TCore_InterfaceManager> manager;
    std::vector<std::unique_ptr<TNetTestClient>> clients;
    uint16_t port = 0;
    bool ok = true;

private:
    QTemporaryDir m_folder;
    TCore_Parameter m_parameters;
    TNet_SharedState m_state;
};

struct TFigures {
    double p50Us = 0, p99Us = 0, maxUs = 0, postUs = 0;
    int laps = 0, missed = 0;
};

void Summarise(std::vector<double> &latencies, std::vector<double> &posts, TFigures &f)
{
    std::sort(latencies.begin(), latencies.end());
    std::sort(posts.begin(), posts.end());
    if (!latencies.empty()) {
        f.p50Us = latencies[latencies.size() / 2];
        f.p99Us = latencies[latencies.size() * 99 / 100];
        f.maxUs = latencies.back();
    }
    if (!posts.empty())
        f.postUs = posts[posts.size() / 2];
}

void Report(benchmark::State &state, const char *what, const TFigures &f, bool ok)
{
    if (!ok) {
        state.SkipWithError("the publisher clients could not connect");
        return;
    }
    state.counters["p50_us"] = f.p50Us;
    state.counters["p99_us"] = f.p99Us;
    state.counters["max_us"] = f.maxUs;
    state.counters["post_us"] = f.postUs;
    state.counters["missed"] = f.missed;
    std::printf("%s: %d laps to %d publishers, latency p50 %.0f us, p99 %.0f us, max %.0f us (goal <= 10000 us); "
                "%d laps missed; the post itself %.1f us (median)\n",
                what, f.laps, kClients, f.p50Us, f.p99Us, f.maxUs, f.missed, f.postUs);
}

// Posts lap `lap` and waits until every client has it: the post's cost and
// each client's latency are added, a lap that some client missed counted.
void PostLapAndWait(TPublishers &net, int lap, TFigures &f, std::vector<double> &latencies,
                    std::vector<double> &posts)
{
    const auto start = TSteady::now();
    net.dispatcher.PostLapData(QStringLiteral("Driver"), QString::number(lap % 10), uint32_t(1 + lap % 10),
                               uint32_t(lap * 1000), 20000, lap);
    posts.push_back(std::chrono::duration<double, std::micro>(TSteady::now() - start).count());
    if (!net.WaitForLap(lap, start, latencies))
        ++f.missed;
    ++f.laps;
}

// From the dispatcher's PostLapData on.
TFigures RunPosts(TPublishers &net)
{
    constexpr int kLaps = 200;
    TFigures f;
    std::vector<double> latencies, posts;
    net.dispatcher.PostRaceState(TRaceState::rsStarted);
    net.Drain(300);
    for (int lap = 1; lap <= kLaps; ++lap)
        PostLapAndWait(net, lap, f, latencies, posts);
    Summarise(latencies, posts, f);
    return f;
}

// From TCore_RaceManager::AddPassing on: a qualifying heat of 10 drivers,
// 20 laps each, the race manager posting through the dispatcher.
TFigures RunPassings(TPublishers &net)
{
    constexpr int kDrivers = 10;
    constexpr int kLaps = 20;
    constexpr uint32_t kLapMs = 20000;
    TBenchRule base;
    TNexus_ServerEngine &engine = base.engine;
    TQualyHeat heat(engine, base.rule, kDrivers);
    TQOR_Section &section = heat.section;

    TRace_ManualClock clock;
    TFigures f;
    std::vector<double> latencies, posts;
    {
        TCore_RaceManager race(engine, base.folder.path() + u'/', nullptr, clock);
        race.SetDispatcher(&net.dispatcher);
        heat.RunIn(race, kLaps * kLapMs / 1000 + 600);
        race.StartHeat();
        for (int lap = 0; lap <= kLaps; ++lap) {
            for (int n = 0; n < kDrivers; ++n) {
                const uint32_t at = heat.PassingTime(lap, n, kLapMs);
                clock.Advance(at - clock.NowTick());
                auto passing = heat.Passing(n, at);
                const auto start = TSteady::now();
                race.AddPassing(std::move(passing));
                posts.push_back(std::chrono::duration<double, std::micro>(TSteady::now() - start).count());
                if (lap == 0)
                    continue;
                if (!net.WaitForLap(lap, start, latencies))
                    ++f.missed;
                ++f.laps;
            }
            if (lap == 0)
                net.Drain(300);
        }
        race.SetDispatcher(nullptr);
        race.GetSectionManager().Clear(false);
    }
    section.FreeTemporaryPilots();
    Summarise(latencies, posts, f);
    return f;
}

void BM_LapFromPostToPublishers(benchmark::State &state)
{
    TPublishers net;
    TFigures f;
    for (auto _ : state)
        if (net.ok)
            f = RunPosts(net);
    Report(state, "PostLapData to 50 publishers", f, net.ok);
}
BENCHMARK(BM_LapFromPostToPublishers)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LapFromPassingToPublishers(benchmark::State &state)
{
    TPublishers net;
    TFigures f;
    for (auto _ : state)
        if (net.ok)
            f = RunPassings(net);
    Report(state, "AddPassing to 50 publishers (post = the whole lap entry)", f, net.ok);
}
BENCHMARK(BM_LapFromPassingToPublishers)->Iterations(1)->Unit(benchmark::kMillisecond);

// Threads that each run their loop until they are stopped; they are stopped
// and joined when this goes, so it stands after what the loops use.
class TLoopThreads {
public:
    template <class Loop>
    void Start(int count, Loop loop)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this, loop] {
                while (!m_stop)
                    loop(m_stop);
            });
    }
    ~TLoopThreads()
    {
        m_stop = true;
        for (auto &thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Flooders on the publisher port, each connecting again and again (after
// saying hello, or without) and sending text frames of a megabyte of "a=|"
// as fast as the server takes them.
class TFlood {
public:
    TFlood(uint16_t port, int flooders, bool hello)
    {
        QByteArray bars;
        for (int i = 0; i < MaxFramePayload / 6; ++i)
            bars += NetTest::EncodeUtf16Le(QStringLiteral("a=|"));
        m_frame = NetTest::Frame(NetTest::Packet::Text, bars);
        m_loops.Start(flooders, [this, port, hello](const std::atomic<bool> &stop) {
            TNetTestClient flooder;
            if (!flooder.Connect("127.0.0.1", port, 1000))
                return;
            if (hello) {
                const auto answer = flooder.Hello(50, 2, 1000);
                if (!answer || !answer->Accepted())
                    return;
            }
            ++connections;
            while (!stop && flooder.SendRaw(m_frame, 200))
                megabytes += 1;
        });
    }

    std::atomic<int64_t> connections{0};
    std::atomic<int64_t> megabytes{0};

private:
    QByteArray m_frame;
    TLoopThreads m_loops;
};

// A new client says hello after a lap: its time to the accept is added, an
// unanswered one counted by the caller as newcomers minus hellos.
void TimeNewcomerHello(uint16_t port, int &newcomers, std::vector<double> &hellos)
{
    TNetTestClient newcomer;
    if (!newcomer.Connect("127.0.0.1", port))
        return;
    ++newcomers;
    const auto hello = TSteady::now();
    const auto answer = newcomer.Hello(50, 2, 5000);
    if (answer && answer->Accepted())
        hellos.push_back(std::chrono::duration<double, std::micro>(TSteady::now() - hello).count());
}

// Laps posted one after the other during the flood; after every tenth lap a
// new client connects and says hello, timed to its accept (an answer later
// than 5 s counts as none). Arguments: the number of flooders, and 1 when
// they say hello first.
void BM_LapsAndHellosDuringAFlood(benchmark::State &state)
{
    const int flooders = int(state.range(0));
    const bool afterHello = state.range(1) != 0;
    constexpr int kLaps = 200;
    TPublishers net(flooders + 2);
    TFigures f;
    std::vector<double> hellos;
    int newcomers = 0;
    int64_t connections = 0;
    int64_t megabytes = 0;
    for (auto _ : state) {
        if (!net.ok)
            break;
        net.dispatcher.PostRaceState(TRaceState::rsStarted);
        net.Drain(300);
        TFlood flood(net.port, flooders, afterHello);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<double> latencies, posts;
        for (int lap = 1; lap <= kLaps; ++lap) {
            PostLapAndWait(net, lap, f, latencies, posts);
            if (lap % 10 == 0)
                TimeNewcomerHello(net.port, newcomers, hellos);
        }
        Summarise(latencies, posts, f);
        connections = flood.connections;
        megabytes = flood.megabytes;
    }
    if (!net.ok) {
        state.SkipWithError("the publisher clients could not connect");
        return;
    }
    std::sort(hellos.begin(), hellos.end());
    const double helloP50 = hellos.empty() ? 0 : hellos[hellos.size() / 2];
    const double helloMax = hellos.empty() ? 0 : hellos.back();
    state.counters["p50_us"] = f.p50Us;
    state.counters["p99_us"] = f.p99Us;
    state.counters["max_us"] = f.maxUs;
    state.counters["hello_p50_us"] = helloP50;
    state.counters["hello_max_us"] = helloMax;
    state.counters["hellos_unanswered"] = newcomers - int(hellos.size());
    state.counters["missed"] = f.missed;
    std::printf("During a flood of %d %s (%lld connections, %lld MB sent in frames of 1 MiB): %d laps to %d "
                "publishers, latency p50 %.0f us, p99 %.0f us, max %.0f us (goal p99 <= 50000 us); %d laps missed; "
                "hello to accept of %zu of %d newcomers p50 %.0f us, max %.0f us (goal <= 10000 us)\n",
                flooders, afterHello ? "clients after their hello" : "strangers without a hello",
                static_cast<long long>(connections), static_cast<long long>(megabytes), f.laps, kClients, f.p50Us,
                f.p99Us, f.maxUs, f.missed, hellos.size(), newcomers, helloP50, helloMax);
}
BENCHMARK(BM_LapsAndHellosDuringAFlood)
    ->ArgNames({"flooders", "after_hello"})
    ->Args({4, 0})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Sends the whole of `bytes`, waiting as long as TCP holds the sender back;
// false on an error or once `stop` is set.
bool SendHeldBack(int fd, const QByteArray &bytes, const std::atomic<bool> &stop)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (stop)
            return false;
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd writable{fd, POLLOUT, 0};
        ::poll(&writable, 1, 50);
    }
    return true;
}

// Clients that say hello and then send one frame again and again, as fast
// as TCP takes it (they never read); one that is cut off connects again.
class TSenders {
public:
    TSenders(uint16_t port, int senders, const QByteArray &frame) : m_frame(frame)
    {
        m_loops.Start(senders, [this, port](const std::atomic<bool> &stop) {
            TNetTestClient sender;
            if (!sender.Connect("127.0.0.1", port, 1000))
                return;
            const auto answer = sender.Hello(50, 2, 1000);
            if (!answer || !answer->Accepted())
                return;
            ++connections;
            while (SendHeldBack(sender.Fd(), m_frame, stop))
                ++frames;
        });
    }

    std::atomic<int64_t> connections{0};
    std::atomic<int64_t> frames{0};

private:
    QByteArray m_frame;
    TLoopThreads m_loops;
};

// CPU time of the thread of this process whose name begins with `name`, in
// seconds; -1 when there is none.
double ThreadCpuSeconds(const char *name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith(name))
            continue;
        // The time on the CPU in nanoseconds is the first field.
        QFile schedstat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            return schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return -1;
}

// The process's resident memory now and at its peak, in MB.
std::pair<double, double> ResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    double now = 0, peak = 0;
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 2 && fields[0] == "VmRSS:")
                now = fields[1].toDouble() / 1024;
            else if (fields.size() >= 2 && fields[0] == "VmHWM:")
                peak = fields[1].toDouble() / 1024;
        }
    return {now, peak};
}

double Percentile(std::vector<double> values, int percent)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * size_t(percent) / 100)];
}

// The mixed flood: four clients after their hello sending logo requests of
// 4 KiB (padded to the bound of a client's text) as fast as TCP lets them,
// four after their hello sending frames of 1 MiB of an unknown type, twenty
// strangers flooding megabyte texts without a hello. Laps are posted one
// after the other; after each lap a new client says hello, timed to its
// accept. Reported: the laps' and the hellos' latencies, the CPU time of the
// publisher's server thread over the flood, and the process's memory (which
// holds the flooders' threads too: it should not grow once they all run).
void BM_LapsAndHellosDuringAMixedFlood(benchmark::State &state)
{
    constexpr int kLogoFlooders = 4, kBigSenders = 4, kStrangers = 20;
    // Some seconds of flood, so that the memory shows whether it grows.
    constexpr int kLaps = 1000;
    TPublishers net(kLogoFlooders + kBigSenders + kStrangers + 2);
    TFigures f;
    std::vector<double> hellos;
    int newcomers = 0;
    double cpuSeconds = 0, wallSeconds = 0;
    std::pair<double, double> memoryStart, memoryWarm, memoryEnd;
    int64_t logoRequests = 0, bigFrames = 0, strangerConnections = 0;

    QString request = QStringLiteral("@MessageId=1|Command=RequestLogo|Size=1|Pad=");
    const QString tail = QStringLiteral("|\r\n");
    request += QString(TBase_Client::MaxCommandPayload / 2 - request.size() - tail.size(), u'p') + tail;
    const QByteArray logoRequest = NetTest::Frame(NetTest::Packet::Text, NetTest::EncodeUtf16Le(request));
    const QByteArray big = NetTest::Frame(77, QByteArray(MaxFramePayload, 'x'));

    for (auto _ : state) {
        if (!net.ok)
            break;
        net.dispatcher.PostRaceState(TRaceState::rsStarted);
        net.Drain(300);
        memoryStart = ResidentMb();
        const double cpuStart = ThreadCpuSeconds("Publisher");
        const auto wallStart = TSteady::now();
        {
            TSenders logo(net.port, kLogoFlooders, logoRequest);
            TSenders bigSenders(net.port, kBigSenders, big);
            TFlood strangers(net.port, kStrangers, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // The figures' room is taken before, so that only the program's
            // memory can grow.
            std::vector<double> latencies, posts;
            latencies.reserve(size_t(kLaps) * kClients);
            posts.reserve(kLaps);
            hellos.reserve(kLaps);
            for (int lap = 1; lap <= kLaps; ++lap) {
                PostLapAndWait(net, lap, f, latencies, posts);
                if (lap == kLaps / 10)
                    memoryWarm = ResidentMb();
                TimeNewcomerHello(net.port, newcomers, hellos);
            }
            Summarise(latencies, posts, f);
            logoRequests = logo.frames;
            bigFrames = bigSenders.frames;
            strangerConnections = strangers.connections;
            cpuSeconds = ThreadCpuSeconds("Publisher") - cpuStart;
            wallSeconds = std::chrono::duration<double>(TSteady::now() - wallStart).count();
            memoryEnd = ResidentMb();
        }
    }
    if (!net.ok) {
        state.SkipWithError("the publisher clients could not connect");
        return;
    }
    const double helloP50 = Percentile(hellos, 50), helloP99 = Percentile(hellos, 99);
    const double helloMax = hellos.empty() ? 0 : *std::max_element(hellos.begin(), hellos.end());
    const double core = wallSeconds > 0 ? cpuSeconds / wallSeconds : 0;
    state.counters["p50_us"] = f.p50Us;
    state.counters["p99_us"] = f.p99Us;
    state.counters["hello_p50_us"] = helloP50;
    state.counters["hello_p99_us"] = helloP99;
    state.counters["hello_max_us"] = helloMax;
    state.counters["hellos_unanswered"] = newcomers - int(hellos.size());
    state.counters["missed"] = f.missed;
    state.counters["thread_core"] = core;
    state.counters["rss_start_mb"] = memoryStart.first;
    state.counters["rss_warm_mb"] = memoryWarm.first;
    state.counters["rss_end_mb"] = memoryEnd.first;
    std::printf("During a mixed flood (%d clients sending logo requests of 4 KiB: %lld requests; %d sending frames "
                "of 1 MiB: %lld frames; %d strangers: %lld connections): %d laps to %d publishers, latency p50 %.0f "
                "us, p99 %.0f us, max %.0f us (goal p99 <= 50000 us); %d laps missed; hello to accept of %zu of %d "
                "newcomers p50 %.0f us, p99 %.0f us, max %.0f us (goal p99 <= 10000 us); publisher thread %.2f s "
                "of CPU in %.2f s, %.0f %% of a core (goal < 50 %%); resident memory %.1f MB at the start, %.1f MB "
                "once the flood ran a tenth of the laps, %.1f MB at the end (peak %.1f MB)\n",
                kLogoFlooders, static_cast<long long>(logoRequests), kBigSenders, static_cast<long long>(bigFrames),
                kStrangers, static_cast<long long>(strangerConnections), f.laps, kClients, f.p50Us, f.p99Us, f.maxUs,
                f.missed, hellos.size(), newcomers, helloP50, helloP99, helloMax, cpuSeconds, wallSeconds,
                core * 100, memoryStart.first, memoryWarm.first, memoryEnd.first, memoryEnd.second);
}
BENCHMARK(BM_LapsAndHellosDuringAMixedFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

// Strangers that connect, send a frame header the server refuses and
// connect again the moment they are cut off.
class TReconnectingStrangers {
public:
    TReconnectingStrangers(uint16_t port, int strangers)
    {
        const QByteArray header = NetTest::FrameHeader(NetTest::Packet::Text, MaxFramePayload);
        m_loops.Start(strangers, [this, port, header](const std::atomic<bool> &stop) {
            TNetTestClient stranger;
            if (!stranger.Connect("127.0.0.1", port, 1000))
                return;
            ++connections;
            if (!stranger.SendRaw(header, 200))
                return;
            // Cut off: closed, or reset for the bytes it left unread.
            while (!stop && !stranger.IsClosedByPeer(100) && stranger.Error().isEmpty()) {
            }
        });
    }

    std::atomic<int64_t> connections{0};

private:
    TLoopThreads m_loops;
};

// 200 strangers connecting again and again, each refused at its frame header
// and cut off: how often they connect, what the publisher's server thread
// spends on them (goal: below half a core), and the laps' and a newcomer's
// hello latencies meanwhile (a good client is not held back).
void BM_LapsAndHellosDuringReconnectingStrangers(benchmark::State &state)
{
    constexpr int kStrangers = 200;
    constexpr int kLaps = 300;
    TPublishers net(kStrangers + 2);
    TFigures f;
    std::vector<double> hellos;
    int newcomers = 0;
    int64_t connections = 0;
    double cpuSeconds = 0, wallSeconds = 0;
    for (auto _ : state) {
        if (!net.ok)
            break;
        net.dispatcher.PostRaceState(TRaceState::rsStarted);
        net.Drain(300);
        TReconnectingStrangers strangers(net.port, kStrangers);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const double cpuStart = ThreadCpuSeconds("Publisher");
        const int64_t connectionsStart = strangers.connections;
        const auto wallStart = TSteady::now();
        std::vector<double> latencies, posts;
        for (int lap = 1; lap <= kLaps; ++lap) {
            PostLapAndWait(net, lap, f, latencies, posts);
            TimeNewcomerHello(net.port, newcomers, hellos);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Summarise(latencies, posts, f);
        cpuSeconds = ThreadCpuSeconds("Publisher") - cpuStart;
        wallSeconds = std::chrono::duration<double>(TSteady::now() - wallStart).count();
        connections = strangers.connections - connectionsStart;
    }
    if (!net.ok) {
        state.SkipWithError("the publisher clients could not connect");
        return;
    }
    const double helloP50 = Percentile(hellos, 50), helloP99 = Percentile(hellos, 99);
    const double core = wallSeconds > 0 ? cpuSeconds / wallSeconds : 0;
    const double perSecond = wallSeconds > 0 ? double(connections) / wallSeconds : 0;
    state.counters["p99_us"] = f.p99Us;
    state.counters["hello_p50_us"] = helloP50;
    state.counters["hello_p99_us"] = helloP99;
    state.counters["hellos_unanswered"] = newcomers - int(hellos.size());
    state.counters["connects_per_s"] = perSecond;
    state.counters["thread_core"] = core;
    std::printf("During %d strangers refused at their header and connecting again: %.0f connections a second; "
                "publisher thread %.2f s of CPU in %.2f s, %.0f %% of a core (goal < 50 %%); %d laps to %d "
                "publishers, latency p50 %.0f us, p99 %.0f us (goal p99 <= 50000 us), %d missed; hello to accept "
                "of %zu of %d newcomers p50 %.0f us, p99 %.0f us (goal p99 <= 10000 us)\n",
                kStrangers, perSecond, cpuSeconds, wallSeconds, core * 100, f.laps, kClients, f.p50Us, f.p99Us,
                f.missed, hellos.size(), newcomers, helloP50, helloP99);
}
BENCHMARK(BM_LapsAndHellosDuringReconnectingStrangers)->Iterations(1)->Unit(benchmark::kMillisecond);

// What one post costs the main thread while 50 publishers are connected.
void BM_PostLapData(benchmark::State &state)
{
    TPublishers net;
    int lap = 0;
    for (auto _ : state)
        net.dispatcher.PostLapData(QStringLiteral("Driver"), QStringLiteral("1"), 7, 1000, 20000, ++lap);
    if (!net.ok)
        state.SkipWithError("the publisher clients could not connect");
}
BENCHMARK(BM_PostLapData)->Unit(benchmark::kMicrosecond);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
