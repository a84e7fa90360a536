// Download of a 50 MB update package over loopback HTTPS from the test
// release server: the whole download_update command through the dispatcher
// (transfer, progress messages, signature check, staging write), its
// throughput and the peak resident memory it adds to the process. The
// package is hashed and written as it arrives, so the peak should grow by
// buffers, not by the package. curl fetches the same URL into a file just
// before each call: each download reports its throughput as a share of
// curl's (`vs_curl`, curl's time over ours) beside curl's own figures.
// Three more benchmarks split one call's time: the transfer alone, the
// signature check, and the staging write. The last installs the staged
// package as install_update does (its check of the staging file, then the
// component's checked copy of it as the installer, nothing started): its
// time and the peak memory it adds, which should also be buffers. For a
// package signed the legacy way, whose check holds the whole package, one
// more measures the peak both add for 200 and 260 MiB: the package and a
// piece, never a second copy.
//
// Needs the test services (tests/servers/start-all: the CA and the release
// server). Run the release preset for figures:
//   d=$(mktemp -d); source <(tests/servers/start-all $d)
//   build/release/bench/tavrin_update_bench; tests/servers/stop-all $d

#include "core/dispatcher.h"
#include "host/command_call.h"
#include "host/runtime.h"
#include "host/state_registry.h"
#include "process_memory.h"
#include "updates/https_get.h"
#include "updates/installation.h"
#include "updates/package_check.h"
#include "updates/staging.h"
#include "updates/update_state.h"
#include "updates/updater.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sodium.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tavrin;
namespace fs = std::filesystem;

constexpr std::size_t k_package_bytes = 50 * 1000 * 1000;
constexpr double k_mebibyte = 1024.0 * 1024.0;
// The pieces the staging write is fed in: the network client's chunk size.
constexpr std::size_t k_chunk_bytes = 16 * 1024;

using Clock = std::chrono::steady_clock;

std::string env_or_empty(char const* name)
{
    char const* value = std::getenv(name);
    return value == nullptr ? std::string {} : std::string { value };
}

std::string read_file(fs::path const& path)
{
    std::ifstream in { path, std::ios::binary };
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string base64(std::string const& bytes)
{
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

enum class SignatureKind { Prehashed, Legacy };

// The Base64 of the signature of `file` by the test-only key, for version
// 0.2.0 (minisign's own form, or its legacy one over the bytes themselves).
std::optional<std::string> sign_for_0_2_0(fs::path const& file, SignatureKind kind)
{
    auto const key_dir = fs::path { TAVRIN_TEST_UPDATE_KEY_DIR };
    auto const sign = std::string { "minisign -S" } + (kind == SignatureKind::Legacy ? " -l" : "") + " -s '"
        + (key_dir / "test-only-update-signing.key").string() + "' -m '" + file.string()
        + "' -t 'file:package.bin\tversion:0.2.0' >/dev/null";
    if (std::system(sign.c_str()) != 0) {
        return std::nullopt;
    }
    return base64(read_file(file.string() + ".minisig"));
}

std::string test_public_key()
{
    return base64(read_file(fs::path { TAVRIN_TEST_UPDATE_KEY_DIR } / "test-only-update-signing.pub"));
}

using bench::reset_peak;
using bench::status_kib;

class Answered final : public host::CallAnswer {
public:
    explicit Answered(std::shared_ptr<std::pair<std::mutex, std::condition_variable>> done,
        std::shared_ptr<std::string> text, std::shared_ptr<host::ProgressChannel> channel)
        : m_done(std::move(done))
        , m_text(std::move(text))
        , m_channel(std::move(channel))
    {
    }
    void resolve(std::string json) override
    {
        finish("ok:" + json);
    }
    void reject(std::string text) override
    {
        finish("error:" + text);
    }
    [[nodiscard]] std::shared_ptr<host::ProgressChannel> channel(std::string_view) const override
    {
        return m_channel;
    }

private:
    void finish(std::string text)
    {
        std::lock_guard const lock { m_done->first };
        *m_text = std::move(text);
        m_done->second.notify_all();
    }
    std::shared_ptr<std::pair<std::mutex, std::condition_variable>> m_done;
    std::shared_ptr<std::string> m_text;
    std::shared_ptr<host::ProgressChannel> m_channel;
};

// Counts the progress messages, as a page would receive them.
class CountingChannel final : public host::ProgressChannel {
public:
    bool send(std::string json) override
    {
        static_cast<void>(json);
        ++m_messages;
        return true;
    }
    // Read once the answer came, which follows every message.
    std::size_t m_messages = 0;
};

std::string call(host::StateRegistry& states, host::Runtime& runtime, std::string name, std::string arguments,
    std::shared_ptr<host::ProgressChannel> channel = nullptr)
{
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto text = std::make_shared<std::string>();
    host::CommandCall command { std::move(name), std::move(arguments),
        std::make_unique<Answered>(done, text, channel) };
    static_cast<void>(core::dispatch_command(command, states, runtime));
    std::unique_lock lock { done->first };
    done->second.wait(lock, [&] { return !text->empty(); });
    return *text;
}

// The package, its signature and manifest on the release server, made once
// for all benchmarks of the run and removed at exit.
struct Published {
    std::string base_url;
    fs::path folder;
    std::string site;
    std::string bytes;
    std::string signature;
    std::string public_key;
    std::string problem; // empty when published

    Published()
    {
        base_url = env_or_empty("TAVRIN_TEST_RELEASE_URL");
        auto const root = env_or_empty("TAVRIN_TEST_RELEASE_ROOT");
        if (base_url.empty() || root.empty() || sodium_init() < 0) {
            problem = "needs the test services (tests/servers/start-all)";
            return;
        }
        site = "bench-" + std::to_string(::getpid());
        folder = fs::path { root } / site;
        fs::create_directories(folder / "releases");
        std::mt19937_64 random { 7 };
        bytes.resize(k_package_bytes);
        for (auto& byte : bytes) {
            byte = static_cast<char>(random());
        }
        std::ofstream { folder / "package.bin", std::ios::binary } << bytes;
        auto signed_package = sign_for_0_2_0(folder / "package.bin", SignatureKind::Prehashed);
        if (!signed_package) {
            problem = "minisign could not sign the package";
            return;
        }
        signature = std::move(*signed_package);
        public_key = test_public_key();
        // One manifest offers the package with its Content-Length, the other
        // sent in chunks without one.
        std::ofstream { folder / "releases" / "latest.json" } << R"({"version":"0.2.0","url":")" << package_url()
                                                              << R"(","signature":")" << signature << R"("})";
        std::ofstream { folder / "releases" / "chunked.json" } << R"({"version":"0.2.0","url":")" << package_url()
                                                               << R"(?chunked","signature":")" << signature << R"("})";
    }
    ~Published()
    {
        std::error_code ignored;
        if (!folder.empty()) {
            fs::remove_all(folder, ignored);
        }
    }
    [[nodiscard]] std::string package_url() const
    {
        return base_url + "/" + site + "/package.bin";
    }
};

Published const& published()
{
    static Published const once;
    return once;
}

struct CurlRun {
    double seconds = 0;
    double max_rss_kib = 0;
};

// curl (the command-line tool) fetching `url` into a file, as the figure a
// download is measured against. Started through /usr/bin/time, which
// reports curl's own peak: a child spawned from here would count this
// process's peak as its own. Nothing when it failed.
std::optional<CurlRun> run_curl(std::string url, std::string const& site)
{
    auto const out = fs::temp_directory_path() / (site + "-curl.bin");
    auto const peak = fs::temp_directory_path() / (site + "-curl.peak");
    auto const ca = env_or_empty("SSL_CERT_FILE");
    std::vector<std::string> arguments { "/usr/bin/time", "-f", "%M", "-o", peak.string(), "curl", "--silent",
        "--show-error", "--fail", "--output", out.string() };
    if (!ca.empty()) {
        arguments.emplace_back("--cacert");
        arguments.push_back(ca);
    }
    arguments.push_back(std::move(url));
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    auto const started = Clock::now();
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || ::waitpid(pid, &status, 0) != pid
        || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || fs::file_size(out) != k_package_bytes) {
        return std::nullopt;
    }
    CurlRun const run { std::chrono::duration<double>(Clock::now() - started).count(), std::stod(read_file(peak)) };
    std::error_code ignored;
    fs::remove(out, ignored);
    fs::remove(peak, ignored);
    return run;
}

// The settings of a test build asking `endpoint`, with its staging under
// `cache`.
updates::UpdaterSettings bench_settings(std::string endpoint, std::string public_key, fs::path const& cache)
{
    updates::UpdaterSettings settings;
    settings.endpoint = std::move(endpoint);
    settings.public_key = std::move(public_key);
    settings.current_version = "0.1.1";
    settings.user_agent = "tavrin-mail/0.1.1";
    settings.local_data_folder = [cache]() -> std::expected<fs::path, std::string> {
        return cache;
    };
    return settings;
}

// The same, for installations that start nothing and let the process go
// on: each installer copy is noted in `installers`, for the caller to
// remove.
updates::UpdaterSettings installing_settings(
    std::string endpoint, std::string public_key, fs::path const& cache, std::vector<fs::path>& installers)
{
    auto settings = bench_settings(std::move(endpoint), std::move(public_key), cache);
    settings.install_hooks.start_installer
        = [&installers](updates::InstallerStart const& start) -> std::expected<void, std::error_code> {
        installers.emplace_back(start.arguments.front());
        return {};
    };
    settings.install_hooks.end_process = [](int) {
    };
    return settings;
}

void BM_DownloadUpdate50MB(benchmark::State& state)
{
    auto const& package = published();
    if (!package.problem.empty()) {
        state.SkipWithError(package.problem.c_str());
        return;
    }
    auto const cache = fs::temp_directory_path() / (package.site + "-cache");
    bool const announced = state.range(0) != 0;
    auto const settings = bench_settings(
        package.base_url + "/" + package.site + (announced ? "/releases/latest.json" : "/releases/chunked.json"),
        package.public_key, cache);
    host::StateRegistry states;
    static_cast<void>(states.manage(std::make_shared<updates::UpdaterComponent>(settings)));
    static_cast<void>(states.manage(std::make_shared<updates::UpdateState>()));
    host::Runtime runtime;
    if (call(states, runtime, "check_update", "{}").find("0.2.0") == std::string::npos) {
        state.SkipWithError("the check found no release");
        return;
    }

    double peak_added_kib = 0;
    std::size_t messages = 0;
    double seconds = 0;
    CurlRun curl;
    for (auto _ : state) {
        // curl on the same URL just before each call, off the clock: the two
        // see the same load.
        state.PauseTiming();
        auto const url = package.package_url() + (announced ? "" : "?chunked");
        auto const curl_run = run_curl(url, package.site);
        if (!curl_run) {
            state.SkipWithError("curl did not fetch the package");
            break;
        }
        curl.seconds += curl_run->seconds;
        curl.max_rss_kib = std::max(curl.max_rss_kib, curl_run->max_rss_kib);
        reset_peak();
        auto const before = status_kib("VmRSS:");
        auto const channel = std::make_shared<CountingChannel>();
        state.ResumeTiming();
        auto const started = Clock::now();
        auto const answer = call(states, runtime, "download_update", R"({"version":"0.2.0"})", channel);
        seconds += std::chrono::duration<double>(Clock::now() - started).count();
        if (answer != "ok:null") {
            state.SkipWithError(answer.c_str());
            break;
        }
        peak_added_kib = std::max(peak_added_kib, status_kib("VmHWM:") - before);
        messages = channel->m_messages;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(k_package_bytes));
    if (seconds > 0 && curl.seconds > 0) {
        auto const bytes = static_cast<double>(state.iterations()) * static_cast<double>(k_package_bytes);
        state.counters["curl_MBps"] = bytes / curl.seconds / 1e6;
        state.counters["vs_curl"] = curl.seconds / seconds;
        state.counters["curl_max_rss_MiB"] = curl.max_rss_kib / 1024.0;
    }
    state.counters["peak_added_MiB"] = peak_added_kib / 1024.0;
    state.counters["package_MiB"] = static_cast<double>(k_package_bytes) / k_mebibyte;
    state.counters["progress_messages"] = static_cast<double>(messages);
    std::error_code ignored;
    fs::remove_all(cache, ignored);
}

void BM_TransferOnly(benchmark::State& state)
{
    auto const& package = published();
    if (!package.problem.empty()) {
        state.SkipWithError(package.problem.c_str());
        return;
    }
    using namespace std::chrono_literals;
    for (auto _ : state) {
        std::size_t received = 0;
        auto const answer = updates::https_get(
            { package.package_url(), "application/octet-stream", "bench", 60s, updates::k_max_package_bytes },
            [&](std::span<std::uint8_t const> chunk, std::optional<std::uint64_t>) {
                received += chunk.size();
                return true;
            });
        if (!answer || received != k_package_bytes) {
            state.SkipWithError("the transfer failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(k_package_bytes));
}

void BM_CheckPackage(benchmark::State& state)
{
    auto const& package = published();
    if (!package.problem.empty()) {
        state.SkipWithError(package.problem.c_str());
        return;
    }
    std::span const bytes { reinterpret_cast<std::uint8_t const*>(package.bytes.data()), package.bytes.size() };
    for (auto _ : state) {
        if (!updates::check_package(bytes, package.signature, package.public_key, "0.2.0")) {
            state.SkipWithError("the package did not verify");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(k_package_bytes));
}

void BM_StageWrite(benchmark::State& state)
{
    auto const& package = published();
    if (!package.problem.empty()) {
        state.SkipWithError(package.problem.c_str());
        return;
    }
    auto const folder = fs::temp_directory_path() / (package.site + "-stage") / "updates";
    std::span const bytes { reinterpret_cast<std::uint8_t const*>(package.bytes.data()), package.bytes.size() };
    // As a download writes it: one chunk at a time, then one rename.
    auto const stage = [&]() -> std::expected<void, std::error_code> {
        auto incoming = updates::IncomingPackage::create(folder);
        if (!incoming) {
            return std::unexpected(incoming.error());
        }
        for (std::size_t at = 0; at < bytes.size(); at += k_chunk_bytes) {
            if (auto const written = incoming->append(bytes.subspan(at, std::min(k_chunk_bytes, bytes.size() - at)));
                !written) {
                return written;
            }
        }
        return updates::stage_worker(std::move(*incoming), folder / "verified-package.bin");
    };
    for (auto _ : state) {
        if (!stage()) {
            state.SkipWithError("the staging write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(k_package_bytes));
    std::error_code ignored;
    fs::remove_all(folder.parent_path(), ignored);
}

// The registry of one component of given settings and the update state,
// and a runtime to call the update commands on.
struct Installing {
    explicit Installing(updates::UpdaterSettings const& settings)
        : component(std::make_shared<updates::UpdaterComponent>(settings))
    {
        static_cast<void>(states.manage(component));
        static_cast<void>(states.manage(update_state));
    }
    // check_update; false, with the benchmark skipped, when it offers no release.
    bool found_release(benchmark::State& state)
    {
        auto const found = call(states, runtime, "check_update", "{}");
        if (found.find("0.2.0") == std::string::npos) {
            state.SkipWithError(("the check found no release: " + found).c_str());
            return false;
        }
        return true;
    }

    host::StateRegistry states;
    std::shared_ptr<updates::UpdaterComponent> component;
    std::shared_ptr<updates::UpdateState> update_state = std::make_shared<updates::UpdateState>();
    host::Runtime runtime; // last: its threads stop first
};

// install_update's two steps on the staged package, as the command runs
// them (the check of the staging file, then the component's checked copy
// written as the installer; nothing is started). True when both passed;
// the copy is removed again.
bool install_staged(updates::StagedPackage const& staged, std::string const& public_key,
    updates::UpdaterComponent const& component, std::vector<fs::path>& installers)
{
    auto const verified = updates::verify_staged_package(*staged.release, staged.path, public_key);
    auto const installed = verified ? updates::install_worker(staged.path, *staged.release, component)
                                    : std::expected<void, updates::InstallFailure> {};
    bool const done = verified && installed && installers.size() == 1;
    std::error_code ignored;
    for (auto const& installer : installers) {
        fs::remove(installer, ignored);
    }
    installers.clear();
    return done;
}

void BM_InstallUpdate50MB(benchmark::State& state)
{
    auto const& package = published();
    if (!package.problem.empty()) {
        state.SkipWithError(package.problem.c_str());
        return;
    }
    auto const cache = fs::temp_directory_path() / (package.site + "-install");
    std::vector<fs::path> installers;
    auto const settings = installing_settings(
        package.base_url + "/" + package.site + "/releases/latest.json", package.public_key, cache, installers);
    Installing rig { settings };
    if (!rig.found_release(state)) {
        return;
    }
    auto& [states, component, update_state, runtime] = rig;
    if (auto const downloaded
        = call(states, runtime, "download_update", R"({"version":"0.2.0"})", std::make_shared<CountingChannel>());
        downloaded != "ok:null") {
        state.SkipWithError(("the package could not be staged: " + downloaded).c_str());
        return;
    }
    auto const staged = **update_state->staged.lock();

    double peak_added_kib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak();
        auto const before = status_kib("VmRSS:");
        state.ResumeTiming();
        auto const installed = install_staged(*staged, package.public_key, *component, installers);
        state.PauseTiming();
        peak_added_kib = std::max(peak_added_kib, status_kib("VmHWM:") - before);
        if (!installed) {
            state.SkipWithError("the staged package was not installed");
            break;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(k_package_bytes));
    state.counters["peak_added_MiB"] = peak_added_kib / 1024.0;
    state.counters["package_MiB"] = static_cast<double>(k_package_bytes) / k_mebibyte;
    std::error_code ignored;
    fs::remove_all(cache, ignored);
}

// A package of `mebibytes` MiB signed the legacy way (over the bytes
// themselves), whose check must hold the whole package, on the release
// server. Written a piece at a time: this process holds none of it.
struct LegacyPublished {
    std::string endpoint;
    std::string public_key;
    fs::path folder;
    std::string problem; // empty when published

    explicit LegacyPublished(std::int64_t mebibytes)
    {
        auto const base_url = env_or_empty("TAVRIN_TEST_RELEASE_URL");
        auto const root = env_or_empty("TAVRIN_TEST_RELEASE_ROOT");
        if (base_url.empty() || root.empty()) {
            problem = "needs the test services (tests/servers/start-all)";
            return;
        }
        auto const site = "bench-legacy-" + std::to_string(::getpid()) + "-" + std::to_string(mebibytes);
        folder = fs::path { root } / site;
        fs::create_directories(folder);
        {
            std::ofstream out { folder / "package.bin", std::ios::binary };
            std::mt19937_64 random { 11 };
            std::vector<char> piece(std::size_t { 1 } << 20);
            for (std::int64_t written = 0; written < mebibytes; ++written) {
                for (auto& byte : piece) {
                    byte = static_cast<char>(random());
                }
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            }
        }
        auto const signature = sign_for_0_2_0(folder / "package.bin", SignatureKind::Legacy);
        if (!signature) {
            problem = "minisign could not sign the package";
            return;
        }
        public_key = test_public_key();
        endpoint = base_url + "/" + site + "/latest.json";
        std::ofstream { folder / "latest.json" } << R"({"version":"0.2.0","url":")" << base_url << "/" << site
                                                 << R"(/package.bin","signature":")" << *signature << R"("})";
    }
    LegacyPublished(LegacyPublished const&) = delete;
    LegacyPublished& operator=(LegacyPublished const&) = delete;
    ~LegacyPublished()
    {
        std::error_code ignored;
        if (!folder.empty()) {
            fs::remove_all(folder, ignored);
        }
    }
};

// The peak resident memory that download_update and then install_update's
// two steps (the check of the staging file, the checked copy written as the
// installer, nothing started) add to the process for a legacy-signed
// package of range(0) MiB: each holds the whole package once.
void BM_LegacyPackageMemory(benchmark::State& state)
{
    LegacyPublished const package { state.range(0) };
    if (!package.problem.empty()) {
        state.SkipWithError(package.problem.c_str());
        return;
    }
    auto const cache = package.folder.parent_path() / (package.folder.filename().string() + "-cache");
    std::vector<fs::path> installers;
    auto const settings = installing_settings(package.endpoint, package.public_key, cache, installers);
    Installing rig { settings };
    if (!rig.found_release(state)) {
        return;
    }
    auto& [states, component, update_state, runtime] = rig;

    double download_kib = 0;
    double install_kib = 0;
    for (auto _ : state) {
        reset_peak();
        auto const idle = status_kib("VmRSS:");
        auto const downloaded
            = call(states, runtime, "download_update", R"({"version":"0.2.0"})", std::make_shared<CountingChannel>());
        download_kib = std::max(download_kib, status_kib("VmHWM:") - idle);
        if (downloaded != "ok:null") {
            state.SkipWithError(("the package could not be staged: " + downloaded).c_str());
            break;
        }
        auto const staged = **update_state->staged.lock();
        reset_peak();
        auto const before_install = status_kib("VmRSS:");
        auto const installed = install_staged(*staged, package.public_key, *component, installers);
        install_kib = std::max(install_kib, status_kib("VmHWM:") - before_install);
        if (!installed) {
            state.SkipWithError("the staged package was not installed");
            break;
        }
    }
    auto const package_mib = static_cast<double>(state.range(0));
    state.counters["package_MiB"] = package_mib;
    state.counters["download_peak_added_MiB"] = download_kib / 1024.0;
    state.counters["install_peak_added_MiB"] = install_kib / 1024.0;
    state.counters["download_x_package"] = download_kib / 1024.0 / package_mib;
    state.counters["install_x_package"] = install_kib / 1024.0 / package_mib;
    std::error_code ignored;
    fs::remove_all(cache, ignored);
}

} // namespace

// Argument 1: the server announces the size (Content-Length); 0: it does not.
BENCHMARK(BM_DownloadUpdate50MB)->Arg(1)->Arg(0)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransferOnly)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckPackage)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageWrite)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InstallUpdate50MB)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// The package's size in MiB: just below and just above a power of two.
BENCHMARK(BM_LegacyPackageMemory)->Arg(200)->Arg(260)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
