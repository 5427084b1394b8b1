// INI files of the size the biggest configuration files reach: 1,000
// sections of 20 keys each, loaded from disk, looked up key by key and
// written back whole; and the same text through the network answer parser.
// The race's best-time and lap-trigger lists loaded and sorted from files of
// up to 100,000 entries, slowest first and with ties.

#include "common/IniFile.h"
#include "common/IniText.h"
#include "race/BestTimeList.h"
#include "race/LapTriggerList.h"

#include <QDir>

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

constexpr int kSections = 1000;
constexpr int kKeys = 20;

QString SectionName(int s) {
    return QStringLiteral("Section %1").arg(s);
}

QString KeyName(int k) {
    return QStringLiteral("Key%1").arg(k);
}

QString GeneratedText() {
    QString text = QStringLiteral("; generated\r\n\r\n");
    for (int s = 0; s < kSections; ++s) {
        text += QStringLiteral("[%1]\r\n").arg(SectionName(s));
        for (int k = 0; k < kKeys; ++k)
            text += QStringLiteral("%1=value %2 of section %3\r\n").arg(KeyName(k)).arg(k).arg(s);
        text += QStringLiteral("\r\n");
    }
    return text;
}

// One generated file in a temporary folder for the whole run.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    qint64 bytes = 0;

    Fixture() {
        path = dir.filePath(QStringLiteral("big.ini"));
        TIniFile file(path);
        file.SetText(GeneratedText());
        file.UpdateFile();
        bytes = QFileInfo(path).size();
    }
};

Fixture &Data() {
    static Fixture fixture;
    return fixture;
}

void BM_IniFileLoad(benchmark::State &state) {
    Fixture &f = Data();
    for (auto _ : state) {
        TIniFile ini(f.path);
        benchmark::DoNotOptimize(ini.SectionExists(SectionName(kSections - 1)));
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.SetItemsProcessed(state.iterations() * kSections * kKeys);
}
BENCHMARK(BM_IniFileLoad)->Unit(benchmark::kMillisecond);

void BM_IniFileLookUp(benchmark::State &state) {
    TIniFile ini(Data().path);
    QStringList sections;
    QStringList keys;
    for (int s = 0; s < kSections; ++s)
        sections.append(SectionName(s).toUpper()); // look-ups ignore case
    for (int k = 0; k < kKeys; ++k)
        keys.append(KeyName(k));
    for (auto _ : state) {
        for (const QString &s : sections)
            for (const QString &k : keys)
                benchmark::DoNotOptimize(ini.ReadString(s, k, QString()));
    }
    state.SetItemsProcessed(state.iterations() * kSections * kKeys);
}
BENCHMARK(BM_IniFileLookUp)->Unit(benchmark::kMillisecond);

void BM_IniFileWriteBack(benchmark::State &state) {
    Fixture &f = Data();
    TIniFile ini(f.path);
    int n = 0;
    for (auto _ : state) {
        ini.WriteInteger(SectionName(n % kSections), QStringLiteral("Changed"), n);
        ++n;
        if (!ini.UpdateFile())
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.SetItemsProcessed(state.iterations() * kSections * kKeys);
}
BENCHMARK(BM_IniFileWriteBack)->Unit(benchmark::kMillisecond);

void BM_IniTextParse(benchmark::State &state) {
    const QString text = GeneratedText();
    for (auto _ : state) {
        TIniText ini(text);
        benchmark::DoNotOptimize(ini.Count());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
    state.SetItemsProcessed(state.iterations() * kSections * kKeys);
}
BENCHMARK(BM_IniTextParse)->Unit(benchmark::kMillisecond);

// A program folder whose best-time and trigger lists hold n entries each,
// in reverse order of their lap times, every lap time ten times.
struct ListFolder {
    QTemporaryDir dir;
    QString folder;

    explicit ListFolder(int n) {
        folder = dir.path() + u'/';
        QDir().mkpath(folder + QStringLiteral("Config/Race"));
        QString bestTimes;
        QString triggers;
        for (int i = 0; i < n; ++i) {
            const int lapTime = 10000 + (n - i) / 10;
            bestTimes += QStringLiteral("[%1]\r\nCarName=Car %1\r\nCarNumber=%2\r\nLapTime=%3\r\nTimestamp=45415.5\r\n")
                             .arg(i)
                             .arg(i % 30 + 1)
                             .arg(lapTime);
            triggers += QStringLiteral("[Trigger %1]\r\nLapTime=%2\r\n").arg(i).arg(lapTime);
        }
        TIniFile best(folder + QStringLiteral("Config/Race/BestTimeList.ini"));
        best.SetText(bestTimes);
        best.UpdateFile();
        TIniFile trigger(folder + QStringLiteral("Config/Race/LapTriggerList.ini"));
        trigger.SetText(triggers);
        trigger.UpdateFile();
    }
};

ListFolder &Lists(int n) {
    static std::map<int, std::unique_ptr<ListFolder>> folders;
    auto &slot = folders[n];
    if (!slot)
        slot = std::make_unique<ListFolder>(n);
    return *slot;
}

// Loading sorts the list; freeing it saves nothing, as nothing is new.
void BM_BestTimeListLoad(benchmark::State &state) {
    const int n = int(state.range(0));
    const QString folder = Lists(n).folder;
    for (auto _ : state) {
        TRace_BestTimeList list(folder);
        benchmark::DoNotOptimize(list.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BestTimeListLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LapTriggerListLoad(benchmark::State &state) {
    const int n = int(state.range(0));
    const QString folder = Lists(n).folder;
    for (auto _ : state) {
        TRace_LapTriggerList list(folder);
        benchmark::DoNotOptimize(list.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LapTriggerListLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
