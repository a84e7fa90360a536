// Start-up of the real program on an empty store: the time from launching
// the process to the first command answered by the core through the page
// bridge, and the resident memory of the program's own process (not the
// browser's helper processes) right after.
//
// Needs DISPLAY and a Secret Service (DBUS_SESSION_BUS_ADDRESS): run it with
// the test services up, e.g.
//   d=$(mktemp -d); source <(tests/servers/start-all $d)
//   build/bench/bench/tavrin_startup_bench --benchmark_repetitions=7
//   tests/servers/stop-all $d

#include "support/webdriver_client.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The pid of the running program, found by its executable.
pid_t program_pid()
{
    const fs::path wanted = fs::canonical(TAVRIN_MAIL_EXE);
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe == wanted) {
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
        }
    }
    return 0;
}

double resident_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6));
        }
    }
    return 0;
}

void BM_StartToFirstAnswer(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        state.SkipWithError("needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (tests/servers/start-all)");
        return;
    }
    const fs::path profiles = fs::temp_directory_path() / ("tavrin-startup-bench-" + std::to_string(getpid()));
    int run = 0;
    double rss_total = 0;
    for (auto _ : state) {
        const fs::path profile = profiles / std::to_string(run++);
        fs::create_directories(profile / "data");
        fs::create_directories(profile / "cache");
        // The driver hands its own environment to the program it starts.
        setenv("XDG_DATA_HOME", (profile / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (profile / "cache").c_str(), 1);
        auto driver = tavrin::shell::testing::WebDriver::start();
        if (!driver) {
            state.SkipWithError(driver.error().c_str());
            break;
        }

        const auto started = std::chrono::steady_clock::now();
        auto session = driver->new_session(TAVRIN_MAIL_EXE, {"--automation"});
        if (!session) {
            state.SkipWithError(session.error().c_str());
            break;
        }
        auto answer = driver->execute_async(*session, R"(
            const ask = () => window.__tavrinHost
                ? window.__tavrinHost.invoke('current_account', {}).then(() => done(true), () => done(false))
                : setTimeout(ask, 1);
            ask();)");
        const auto answered = std::chrono::steady_clock::now();
        if (!answer) {
            state.SkipWithError(answer.error().c_str());
            break;
        }
        if (*answer != true) {
            state.SkipWithError("current_account was refused");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(answered - started).count());

        const pid_t pid = program_pid();
        rss_total += pid != 0 ? resident_kib(pid) : 0;
        driver->delete_session(*session);
        // The driver ends the program; wait until it is gone before the next start.
        for (int i = 0; i < 200 && program_pid() != 0; ++i) {
            usleep(10000);
        }
    }
    state.counters["rss_MiB"] = benchmark::Counter(rss_total / 1024.0, benchmark::Counter::kAvgIterations);
    std::error_code ignored;  // the browser's helpers may still be removing their sockets
    fs::remove_all(profiles, ignored);
}

BENCHMARK(BM_StartToFirstAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
