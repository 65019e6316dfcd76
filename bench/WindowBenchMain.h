#pragma once

// The main routine of the benchmarks that need the GUI application (a grid view, the window's
// way of opening a vault): a private home, the allocator tuned as the program tunes it (freed
// blocks overwritten too), and Qt's offscreen platform unless another is asked for.

#include "CRSecureMemory.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>

// Runs body inside the GUI application, set up as for the benchmarks.
template <class Body> int RunWindowProgram(int& argc, char** argv, const Body& body)
{
    // New vaults get a backup folder in the data folder: keep it out of the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    // As the program's main routine tunes the allocator (app/ is not linked here): no fast
    // bins, so freeing a large view never pauses.
    mallopt(M_MXFAST, 0);
    // And freed blocks are overwritten, as in the program; KEYVALE_BENCH_KEEP_FREED=1 leaves
    // them as they are, to see what the overwriting costs.
    if (qEnvironmentVariableIntValue("KEYVALE_BENCH_KEEP_FREED") != 1)
        WipeFreedHeapBlocks();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return body();
}

inline int RunWindowBenchmarks(int argc, char** argv)
{
    return RunWindowProgram(argc, argv, [&argc, argv] {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    });
}
