#pragma once
// The Qt application object of a benchmark that needs one, made in main and
// ended there, before the exit handlers run. A function-local static
// QApplication is torn down among the exit handlers, after Qt's GUI has
// begun to end, and the benchmark crashes at its end: `./qor bench` counts
// that as a failure.
//
// Such a benchmark ends with QOR_BENCHMARK_MAIN(QApplication) (or another
// application class) in place of the benchmark library's main; the build
// links it without that main. Without a QT_QPA_PLATFORM of its own it runs
// on the offscreen platform.

#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

template <class App>
int RunBenchmarksWithApplication(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        App application(argc, argv);
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}

#define QOR_BENCHMARK_MAIN(App)                                                                                        \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        return RunBenchmarksWithApplication<App>(argc, argv);                                                          \
    }
