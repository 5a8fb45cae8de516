// The main of a Google Benchmark program that runs inside a private home folder, removed at the end,
// so that a benchmark never touches the user's data folder.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "log.h"

namespace nubilo::bench {

// `prepare(home)`, when given, runs before the benchmarks; a code other than 0 ends the program
// with that code instead.
inline int RunInPrivateHome(int argc, char** argv, const char* log_name,
                            const std::function<int(const std::string&)>& prepare = {}) {
    char home[] = "/tmp/nubilo-bench-XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("HOME", home, 1);
    QCoreApplication app(argc, argv);
    zoru::Init(log_name);
    const int code = prepare ? prepare(home) : 0;
    if (code == 0) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return code;
}

}  // namespace nubilo::bench
