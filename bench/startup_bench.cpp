// Start-up of the real program on an empty store: the time from launching
// the process to the first command answered by the core through the page
// bridge, and then, once the page has drawn, the memory of the program's
// own process and of its whole process tree (the browser's web and network
// processes and their sandbox helpers): resident (RSS) and proportional
// (PSS, shared pages divided among the processes that map them).
//
// Needs DISPLAY and a Secret Service (DBUS_SESSION_BUS_ADDRESS): run it with
// the test services up, e.g.
//   d=$(mktemp -d); source <(tests/servers/start-all $d)
//   build/bench/bench/tavrin_startup_bench --benchmark_repetitions=7
//   tests/servers/stop-all $d

#include "support/webdriver_client.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The pid of the running program, found by its executable.
pid_t program_pid()
{
    fs::path const wanted = fs::canonical(TAVRIN_MAIL_EXE);
    for (auto const& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        fs::path const exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe == wanted) {
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
        }
    }
    return 0;
}

// The value in KiB of the first line of a /proc file that starts with `key`.
double proc_kib(pid_t pid, char const* file, std::string const& key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stod(line.substr(key.size()));
        }
    }
    return 0;
}

double resident_kib(pid_t pid)
{
    return proc_kib(pid, "status", "VmRSS:");
}

double proportional_kib(pid_t pid)
{
    return proc_kib(pid, "smaps_rollup", "Pss:");
}

std::string command_name(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// `root` and every process below it.
std::vector<pid_t> process_tree(pid_t root)
{
    std::map<pid_t, std::vector<pid_t>> children;
    for (auto const& entry : fs::directory_iterator("/proc")) {
        std::string const name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // The parent is the second field after the parenthesised command name.
        std::ifstream stat(entry.path() / "stat");
        std::ostringstream read;
        read << stat.rdbuf();
        std::string const text = read.str();
        auto const closing = text.rfind(')');
        if (closing == std::string::npos) {
            continue;
        }
        std::istringstream fields(text.substr(closing + 1));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent) {
            children[parent].push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    std::vector<pid_t> tree { root };
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (pid_t child : children[tree[i]]) {
            tree.push_back(child);
        }
    }
    return tree;
}

struct TreeMemory {
    double rss_kib = 0;
    double pss_kib = 0;
    std::map<std::string, double> rss_by_name; // by command name
};

TreeMemory tree_memory(pid_t root)
{
    TreeMemory memory;
    for (pid_t pid : process_tree(root)) {
        double const rss = resident_kib(pid);
        memory.rss_kib += rss;
        memory.pss_kib += proportional_kib(pid);
        memory.rss_by_name[command_name(pid)] += rss;
    }
    return memory;
}

void BM_StartToFirstAnswer(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        state.SkipWithError("needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (tests/servers/start-all)");
        return;
    }
    fs::path const profiles = fs::temp_directory_path() / ("tavrin-startup-bench-" + std::to_string(getpid()));
    int run = 0;
    double rss_total = 0;
    double tree_rss_total = 0;
    double tree_pss_total = 0;
    std::map<std::string, double> by_name_total;
    for (auto _ : state) {
        fs::path const profile = profiles / std::to_string(run++);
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

        auto const started = std::chrono::steady_clock::now();
        auto session = driver->new_session(TAVRIN_MAIL_EXE, { "--automation" });
        if (!session) {
            state.SkipWithError(session.error().c_str());
            break;
        }
        auto answer = driver->execute_async(*session, R"(
            const ask = () => window.__tavrinHost
                ? window.__tavrinHost.invoke('current_account', {}).then(() => done(true), () => done(false))
                : setTimeout(ask, 1);
            ask();)");
        auto const answered = std::chrono::steady_clock::now();
        if (!answer) {
            state.SkipWithError(answer.error().c_str());
            break;
        }
        if (*answer != true) {
            state.SkipWithError("current_account was refused");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(answered - started).count());

        // Memory is read once the page has drawn its first frames.
        auto drawn = driver->execute_async(*session, R"(
            const frames = () => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
            if (document.readyState === 'complete') frames(); else addEventListener('load', frames);)");
        if (!drawn) {
            state.SkipWithError(drawn.error().c_str());
            break;
        }
        pid_t const pid = program_pid();
        if (pid == 0) {
            state.SkipWithError("the program's process was not found");
            break;
        }
        rss_total += resident_kib(pid);
        TreeMemory const tree = tree_memory(pid);
        tree_rss_total += tree.rss_kib;
        tree_pss_total += tree.pss_kib;
        for (auto const& [name, kib] : tree.rss_by_name) {
            by_name_total[name] += kib;
        }
        driver->delete_session(*session);
        // The driver ends the program; wait until it is gone before the next start.
        for (int i = 0; i < 200 && program_pid() != 0; ++i) {
            usleep(10000);
        }
    }
    state.counters["rss_MiB"] = benchmark::Counter(rss_total / 1024.0, benchmark::Counter::kAvgIterations);
    state.counters["tree_rss_MiB"] = benchmark::Counter(tree_rss_total / 1024.0, benchmark::Counter::kAvgIterations);
    state.counters["tree_pss_MiB"] = benchmark::Counter(tree_pss_total / 1024.0, benchmark::Counter::kAvgIterations);
    for (auto const& [name, kib] : by_name_total) {
        state.counters["rss_MiB:" + name] = benchmark::Counter(kib / 1024.0, benchmark::Counter::kAvgIterations);
    }
    std::error_code ignored; // the browser's helpers may still be removing their sockets
    fs::remove_all(profiles, ignored);
}

BENCHMARK(BM_StartToFirstAnswer)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
