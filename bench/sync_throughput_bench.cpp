// End-to-end sync throughput: a seeded INBOX of 10,000 messages in the test
// Dovecot, synced from an empty profile by calling `sync` through the
// dispatcher back to back until the history is complete, as the page does.
// A second benchmark replays the same steps without the dispatcher to show
// where one call's time goes: the password read from the credential store
// (on its own), TLS and login (with the password read beside them, as the
// worker does), SELECT/SEARCH/FETCH, and the store's apply. Two more run
// ours beside bench/minimal_sync_client.py over the same mailbox, pass by
// pass and call by call. BM_HugeSubject syncs and opens a message with a
// 5 MB Subject; BM_HostileEncodedWords syncs a mailbox whose fields are
// openings of encoded words that never close; BM_SyncDistinctCharsetNames
// the memory a sync of words of ever new charset names leaves behind.
//
// Needs the test services (tests/servers/start-all): the private keyring,
// the CA and Dovecot. Run the release preset for figures.

#include "base/app_folders.h"
#include "core/desktop/credential_store.h"
#include "core/dispatcher.h"
#include "core/setup.h"
#include "core/workers/mail_workers.h"
#include "distinct_charset_names.h"
#include "host/runtime.h"
#include "host/state_registry.h"
#include "process_memory.h"
#include "provider/header_fetch.h"
#include "provider/imap_session.h"
#include "storage/store.h"
#include "storage/sync_store.h"
#include "support/recording_answer.h" // the answer slot tests wait on
#include "support/temp_folder.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tavrin;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t k_messages = 10000;

std::string env_or_empty(char const* name)
{
    char const* value = std::getenv(name);
    return value == nullptr ? std::string {} : std::string { value };
}

// A profile of the benchmark's own, handed to start-up as its data folder.
class ProfileFolder final : public base::FolderResolver {
public:
    [[nodiscard]] std::expected<std::filesystem::path, base::FolderError> app_data_folder() const override
    {
        return m_folder.path();
    }
    [[nodiscard]] std::filesystem::path const& path() const
    {
        return m_folder.path();
    }

private:
    test_folders::TempFolder m_folder { "tavrin-bench" };
};

struct StepTimes {
    double credential = 0;
    double login = 0;
    double fetch = 0;
    double apply = 0;
    double tidy = 0;
    std::uint64_t calls = 0;
    std::uint64_t headers = 0;
};

// Syncs the account's INBOX into a fresh store until the history is
// complete, one session per batch as `sync` does, adding each step's time
// to `times`. A failure's description, or nothing.
std::optional<std::string> sync_step_by_step(mail::AccountConfig const& account, StepTimes& times)
{
    ProfileFolder profile;
    // A fixed key: this store lives for the benchmark only.
    base::SecretString const key { std::string(64, 'a') };
    auto store = storage::open_store(profile.path() / "mail.db", key);
    if (!store) {
        return "cannot open a store";
    }
    for (int i = 0; i < 1000; ++i) {
        // A long log is copied back as `sync` does it, beside the call's
        // session rather than inside a later commit, so the apply below
        // holds only what the apply of `sync` holds; timed on its own.
        auto const tidy_start = Clock::now();
        if (store->log_is_long() && !store->tidy_log()) {
            return "the log tidy failed";
        }
        times.tidy += std::chrono::duration<double>(Clock::now() - tidy_start).count();
        auto const checkpoint = storage::load_checkpoint(*store, account.id, core::sync_folder());
        auto const start = Clock::now();
        auto const password = core::load_account_password(account.id.value());
        auto const t0 = Clock::now();
        if (!password || !checkpoint) {
            return "the password is not in the credential store";
        }
        // As the worker opens it: TLS and login, the password read again
        // beside the connection; the read above shows what it costs alone.
        auto session = core::open_mail_session(account, {});
        auto const t1 = Clock::now();
        if (!session) {
            return "login failed";
        }
        auto batch = provider::fetch_sync_batch(
            *session, account.id, core::sync_folder(), *checkpoint, core::k_sync_batch_size);
        auto const t2 = Clock::now();
        if (!batch) {
            return "fetch failed";
        }
        auto const applied = storage::apply_sync_batch(*store, account.id, core::sync_folder(), *batch);
        auto const progress = storage::load_sync_progress(*store, account.id, core::sync_folder());
        auto const t3 = Clock::now();
        if (!applied || !progress) {
            return "apply failed";
        }
        times.credential += std::chrono::duration<double>(t0 - start).count();
        times.login += std::chrono::duration<double>(t1 - t0).count();
        times.fetch += std::chrono::duration<double>(t2 - t1).count();
        times.apply += std::chrono::duration<double>(t3 - t2).count();
        times.calls += 1;
        times.headers += batch->headers.size();
        if (progress->history_complete) {
            return std::nullopt;
        }
    }
    return "the history never completed";
}

// One seeded mailbox for the whole run: 10,000 messages of the seeding
// tool's synthetic form (five header fields and a one-line body).
struct SeededMailbox {
    bool ready = false;
    std::string error;
    mail::AccountConfig account;
    std::string password;
    double first_pass_headers_per_s = 0;

    SeededMailbox()
    {
        auto const tool = env_or_empty("TAVRIN_TEST_MAILSEED");
        auto const host = env_or_empty("TAVRIN_TEST_IMAP_HOST");
        auto const port = env_or_empty("TAVRIN_TEST_IMAP_PORT");
        if (tool.empty() || host.empty() || port.empty()) {
            error = "start the test services first (tests/servers/start-all)";
            return;
        }
        auto const user = "bench-" + std::to_string(::getpid());
        password = user + "-pw";
        auto const seed = tool + " adduser " + user + " " + password + " && " + tool + " bulk " + user + " "
            + std::to_string(k_messages);
        if (std::system(seed.c_str()) != 0) {
            error = "seeding the mailbox failed";
            return;
        }
        account = { mail::AccountId { "bench-" + user }, user + "@localhost", host,
            static_cast<std::uint16_t>(std::stoul(port)), "127.0.0.1", 1, user };
        if (!core::save_account_password(account.id.value(), base::SecretString { password })) {
            error = "the credential store refused the password";
            return;
        }
        // The first pass over freshly seeded mail is slower on the server's
        // side (see BM_SyncCallSplit); the benchmarks measure the ones after.
        StepTimes first_pass;
        auto const started = Clock::now();
        if (auto const failed = sync_step_by_step(account, first_pass)) {
            error = "first pass: " + *failed;
            return;
        }
        first_pass_headers_per_s
            = static_cast<double>(first_pass.headers) / std::chrono::duration<double>(Clock::now() - started).count();
        ready = true;
    }
};

SeededMailbox& mailbox()
{
    static SeededMailbox seeded;
    return seeded;
}

std::string call(host::StateRegistry& states, host::Runtime& runtime, std::string name, std::string arguments,
    bool& resolved, std::chrono::seconds wait = std::chrono::seconds { 120 })
{
    auto [command, box] = core::testing::make_call(std::move(name), std::move(arguments));
    static_cast<void>(core::dispatch_command(command, states, runtime));
    auto const answer = box->wait(wait);
    resolved = answer && answer->resolved;
    return answer ? answer->text : std::string { "no answer" };
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    auto const index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// A program's state on a fresh profile, connected to the seeded account
// through the dispatcher, as the page leaves it after `connect`.
struct ConnectedProgram {
    ProfileFolder profile;
    host::StateRegistry states;
    host::Runtime runtime;
};

std::optional<std::string> connect_program(
    ConnectedProgram& program, mail::AccountConfig const& account, std::string const& password)
{
    if (!core::setup_app(program.profile, program.states, {})) {
        return "setup failed";
    }
    bool ok = false;
    nlohmann::json const connect { { "config",
                                       { { "id", account.id.value() }, { "email", account.email },
                                           { "imap_host", account.imap_host }, { "imap_port", account.imap_port },
                                           { "smtp_host", account.smtp_host }, { "smtp_port", account.smtp_port },
                                           { "username", account.username } } },
        { "password", password } };
    auto const connected = call(program.states, program.runtime, "connect", connect.dump(), ok);
    if (!ok) {
        return connected;
    }
    return std::nullopt;
}

struct PassFigures {
    double seconds = 0;
    std::uint64_t headers = 0;
    std::vector<double> call_seconds;
};

// The page's road: `sync` through the dispatcher until history_complete,
// from a fresh profile.
std::expected<PassFigures, std::string> dispatcher_pass(SeededMailbox const& seeded)
{
    ConnectedProgram program;
    if (auto const failed = connect_program(program, seeded.account, seeded.password)) {
        return std::unexpected(*failed);
    }
    PassFigures figures;
    auto const started = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        bool ok = false;
        auto const before = Clock::now();
        auto const answer = call(program.states, program.runtime, "sync", "{}", ok);
        figures.call_seconds.push_back(std::chrono::duration<double>(Clock::now() - before).count());
        if (!ok) {
            return std::unexpected(answer);
        }
        auto const report = nlohmann::json::parse(answer);
        figures.headers += report.at("fetched").get<std::uint64_t>();
        if (report.at("progress").at("history_complete").get<bool>()) {
            break;
        }
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return figures;
}

void BM_SyncThroughDispatcher(benchmark::State& state)
{
    auto& seeded = mailbox();
    if (!seeded.ready) {
        state.SkipWithError(seeded.error.c_str());
        return;
    }
    PassFigures all;
    for (auto _ : state) {
        auto pass = dispatcher_pass(seeded);
        if (!pass) {
            state.SkipWithError(pass.error().c_str());
            return;
        }
        all.seconds += pass->seconds;
        all.headers += pass->headers;
        all.call_seconds.insert(all.call_seconds.end(), pass->call_seconds.begin(), pass->call_seconds.end());
    }
    state.counters["headers_per_s"] = static_cast<double>(all.headers) / all.seconds;
    state.counters["calls"] = static_cast<double>(all.call_seconds.size());
    state.counters["call_median_ms"] = percentile(all.call_seconds, 0.5) * 1000;
    state.counters["call_p95_ms"] = percentile(all.call_seconds, 0.95) * 1000;
}
BENCHMARK(BM_SyncThroughDispatcher)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// Our own road without the dispatcher and the store: the session and the
// fetch of each call exactly as the sync worker makes them, the checkpoint
// carried forward in memory as the store would write it. What `sync`
// through the dispatcher takes beyond this is the apply, the status and
// the hand-offs between threads.
std::expected<double, std::string> fetch_only_pass(SeededMailbox const& seeded)
{
    mail::SyncCheckpoint checkpoint {};
    std::uint64_t headers = 0;
    double seconds = 0;
    for (int i = 0; i < 1000; ++i) {
        auto const started = Clock::now();
        auto session = core::open_mail_session(seeded.account, {});
        if (!session) {
            return std::unexpected("login failed");
        }
        auto batch = provider::fetch_sync_batch(
            *session, seeded.account.id, core::sync_folder(), checkpoint, core::k_sync_batch_size);
        // The session is closed outside the clock, as `sync` closes it
        // beside the apply.
        seconds += std::chrono::duration<double>(Clock::now() - started).count();
        if (!batch) {
            return std::unexpected("fetch failed");
        }
        headers += batch->headers.size();
        checkpoint = batch->window.next;
        if (checkpoint.history_before == mail::Uid { 1 }) {
            return static_cast<double>(headers) / seconds;
        }
    }
    return std::unexpected("the history never completed");
}

// The yardstick: bench/minimal_sync_client.py over the same mailbox, one
// connection per call with exactly our commands. Its headers per second.
std::expected<double, std::string> minimal_client_pass(SeededMailbox const& seeded)
{
    std::string const command = "python3 '" TAVRIN_BENCH_DIR "/minimal_sync_client.py' " + seeded.account.imap_host
        + " " + std::to_string(seeded.account.imap_port) + " " + seeded.account.username + " " + seeded.password;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        return std::unexpected("cannot start the minimal client");
    }
    std::string output;
    std::array<char, 256> chunk {};
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe.get()) != nullptr) {
        output += chunk.data();
    }
    auto const at = output.find("headers_per_s=");
    if (at == std::string::npos) {
        return std::unexpected("the minimal client failed: " + output);
    }
    return std::stod(output.substr(at + std::string_view { "headers_per_s=" }.size()));
}

// Ours beside the minimal client in one run, alternating, three rounds: the
// machine's load moves both alike within a round.
void BM_SyncBesideMinimalClient(benchmark::State& state)
{
    auto& seeded = mailbox();
    if (!seeded.ready) {
        state.SkipWithError(seeded.error.c_str());
        return;
    }
    for (auto _ : state) {
        for (int round = 1; round <= 3; ++round) {
            auto const ours = dispatcher_pass(seeded);
            auto const fetch_only = fetch_only_pass(seeded);
            auto const theirs = minimal_client_pass(seeded);
            if (!ours || !fetch_only || !theirs) {
                state.SkipWithError(!ours ? ours.error().c_str()
                        : !fetch_only     ? fetch_only.error().c_str()
                                          : theirs.error().c_str());
                return;
            }
            double const ours_per_s = static_cast<double>(ours->headers) / ours->seconds;
            auto const name = "r" + std::to_string(round) + "_";
            state.counters[name + "ours_headers_per_s"] = ours_per_s;
            state.counters[name + "minimal_headers_per_s"] = *theirs;
            state.counters[name + "ratio"] = ours_per_s / *theirs;
            // How far ours could go if storing a batch and the hand-offs
            // took no time at all.
            state.counters[name + "fetch_only_ratio"] = *fetch_only / *theirs;
        }
    }
}
BENCHMARK(BM_SyncBesideMinimalClient)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The minimal client in its --step mode: one call per line sent to it, so
// that its calls and ours can take turns one by one and meet the same load.
class SteppedMinimalClient {
public:
    explicit SteppedMinimalClient(SeededMailbox const& seeded)
    {
        std::array<int, 2> to_child {};
        std::array<int, 2> from_child {};
        if (::pipe(to_child.data()) != 0) {
            return;
        }
        if (::pipe(from_child.data()) != 0) {
            ::close(to_child[0]);
            ::close(to_child[1]);
            return;
        }
        posix_spawn_file_actions_t actions {};
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, to_child[1]);
        posix_spawn_file_actions_addclose(&actions, from_child[0]);
        std::string const script = TAVRIN_BENCH_DIR "/minimal_sync_client.py";
        std::string const port = std::to_string(seeded.account.imap_port);
        std::array<char const*, 9> const argv { "python3", script.c_str(), seeded.account.imap_host.c_str(),
            port.c_str(), seeded.account.username.c_str(), seeded.password.c_str(), "--step", nullptr };
        if (::posix_spawnp(&m_pid, "python3", &actions, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        m_to = ::fdopen(to_child[1], "w");
        m_from = ::fdopen(from_child[0], "r");
    }
    SteppedMinimalClient(SteppedMinimalClient const&) = delete;
    SteppedMinimalClient& operator=(SteppedMinimalClient const&) = delete;
    ~SteppedMinimalClient()
    {
        if (m_to != nullptr) {
            std::fclose(m_to);
        }
        if (m_from != nullptr) {
            std::fclose(m_from);
        }
        if (m_pid > 0) {
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    struct Call {
        std::uint64_t headers = 0;
        double seconds = 0; // as the client timed it, without the pipe
        bool done = false;
    };

    std::optional<Call> call()
    {
        if (m_pid <= 0 || m_to == nullptr || m_from == nullptr || std::fputs("next\n", m_to) < 0
            || std::fflush(m_to) != 0) {
            return std::nullopt;
        }
        std::array<char, 256> line {};
        if (std::fgets(line.data(), static_cast<int>(line.size()), m_from) == nullptr) {
            return std::nullopt;
        }
        unsigned long long headers = 0;
        double seconds = 0;
        int done = 0;
        if (std::sscanf(line.data(), "headers=%llu seconds=%lf done=%d", &headers, &seconds, &done) != 3) {
            return std::nullopt;
        }
        return Call { headers, seconds, done != 0 };
    }

private:
    pid_t m_pid = -1;
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
};

// Ours through the dispatcher and the minimal client taking turns call by
// call over the same mailbox, three rounds: each pair of calls meets the
// same load and the same state of the server, which whole passes one after
// the other do not.
void BM_SyncCallByCallBesideMinimalClient(benchmark::State& state)
{
    auto& seeded = mailbox();
    if (!seeded.ready) {
        state.SkipWithError(seeded.error.c_str());
        return;
    }
    for (auto _ : state) {
        for (int round = 1; round <= 3; ++round) {
            ConnectedProgram program;
            if (auto const failed = connect_program(program, seeded.account, seeded.password)) {
                state.SkipWithError(failed->c_str());
                return;
            }
            SteppedMinimalClient theirs { seeded };
            double ours_seconds = 0;
            double theirs_seconds = 0;
            std::uint64_t ours_headers = 0;
            std::uint64_t theirs_headers = 0;
            bool ours_done = false;
            bool theirs_done = false;
            for (int i = 0; i < 1000 && !(ours_done && theirs_done); ++i) {
                if (!ours_done) {
                    bool ok = false;
                    auto const before = Clock::now();
                    auto const answer = call(program.states, program.runtime, "sync", "{}", ok);
                    ours_seconds += std::chrono::duration<double>(Clock::now() - before).count();
                    if (!ok) {
                        state.SkipWithError(answer.c_str());
                        return;
                    }
                    auto const report = nlohmann::json::parse(answer);
                    ours_headers += report.at("fetched").get<std::uint64_t>();
                    ours_done = report.at("progress").at("history_complete").get<bool>();
                }
                if (!theirs_done) {
                    auto const step = theirs.call();
                    if (!step) {
                        state.SkipWithError("the minimal client failed");
                        return;
                    }
                    theirs_seconds += step->seconds;
                    theirs_headers += step->headers;
                    theirs_done = step->done;
                }
            }
            double const ours_per_s = static_cast<double>(ours_headers) / ours_seconds;
            double const theirs_per_s = static_cast<double>(theirs_headers) / theirs_seconds;
            auto const name = "r" + std::to_string(round) + "_";
            state.counters[name + "ours_headers_per_s"] = ours_per_s;
            state.counters[name + "minimal_headers_per_s"] = theirs_per_s;
            state.counters[name + "ratio"] = ours_per_s / theirs_per_s;
        }
    }
}
BENCHMARK(BM_SyncCallByCallBesideMinimalClient)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

struct SeededAccount {
    mail::AccountConfig account;
    std::string password;
};

// A login of its own whose INBOX holds `messages` (the seeding tool's JSON
// form), or why there is none.
std::expected<SeededAccount, std::string> seed_account(std::string const& user, nlohmann::json const& messages)
{
    auto const tool = env_or_empty("TAVRIN_TEST_MAILSEED");
    auto const host = env_or_empty("TAVRIN_TEST_IMAP_HOST");
    auto const port = env_or_empty("TAVRIN_TEST_IMAP_PORT");
    if (tool.empty() || host.empty() || port.empty()) {
        return std::unexpected("start the test services first (tests/servers/start-all)");
    }
    auto const password = user + "-pw";
    if (std::system((tool + " adduser " + user + " " + password).c_str()) != 0) {
        return std::unexpected("adding the user failed");
    }
    std::unique_ptr<FILE, int (*)(FILE*)> seed(::popen((tool + " add " + user).c_str(), "w"), ::pclose);
    auto const text = nlohmann::json { { "messages", messages } }.dump();
    if (!seed || std::fwrite(text.data(), 1, text.size(), seed.get()) != text.size()) {
        return std::unexpected("seeding the messages failed");
    }
    return SeededAccount { { mail::AccountId { "bench-" + user }, user + "@localhost", host,
                               static_cast<std::uint16_t>(std::stoul(port)), "127.0.0.1", 1, user },
        password };
}

// Seeds a login of its own (`user` and this process's id) with `messages`,
// then runs `each` once an iteration on a program connected to it on a
// fresh profile. The first failure of any step, its description, skips the
// benchmark.
template<typename Each>
void on_connected_program(
    benchmark::State& state, std::string const& user, nlohmann::json const& messages, Each const& each)
{
    auto const seeded = seed_account(user + "-" + std::to_string(::getpid()), messages);
    if (!seeded) {
        state.SkipWithError(seeded.error().c_str());
        return;
    }
    for (auto _ : state) {
        ConnectedProgram program;
        std::optional<std::string> failed = connect_program(program, seeded->account, seeded->password);
        if (!failed) {
            failed = each(program, seeded->account);
        }
        if (failed) {
            state.SkipWithError(failed->c_str());
            return;
        }
    }
}

// A mailbox of one message whose Subject is 5,000,000 bytes, with a short
// plain-text body: the `sync` that brings it in and the `body` call that
// opens it, each through the dispatcher on a fresh profile.
void BM_HugeSubject(benchmark::State& state)
{
    nlohmann::json const messages = nlohmann::json::array(
        { { { "headers",
                nlohmann::json::array({ { "Subject", std::string(5'000'000, 's') }, { "From", "Ana <ana@example.org>" },
                    { "Date", "Tue, 1 Jul 2003 10:52:37 +0200" }, { "Message-ID", "<huge@example.org>" } }) },
            { "body", "a short body\n" } } });
    on_connected_program(state, "huge", messages,
        [&](ConnectedProgram& program, mail::AccountConfig const& account) -> std::optional<std::string> {
            bool ok = false;
            auto const started = Clock::now();
            auto const synced = call(program.states, program.runtime, "sync", "{}", ok);
            auto const sync_done = Clock::now();
            if (!ok) {
                return synced;
            }
            nlohmann::json const page_args { { "account", account.id.value() }, { "before", 4294967295U } };
            auto const page
                = nlohmann::json::parse(call(program.states, program.runtime, "headers", page_args.dump(), ok));
            if (!ok || page.empty()) {
                return "the synced header is not listed";
            }
            nlohmann::json const body_args { { "header", page.at(0) } };
            auto const body_started = Clock::now();
            auto const body = call(program.states, program.runtime, "body", body_args.dump(), ok);
            auto const body_done = Clock::now();
            if (!ok) {
                return body;
            }
            state.counters["sync_s"] = std::chrono::duration<double>(sync_done - started).count();
            state.counters["body_s"] = std::chrono::duration<double>(body_done - body_started).count();
            state.counters["stored_subject_bytes"]
                = static_cast<double>(page.at(0).at("subject").get<std::string>().size());
            return std::nullopt;
        });
}
BENCHMARK(BM_HugeSubject)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A mailbox of 20 messages, every other one hostile: each of its six
// fields 64 KiB of "=?" openings that never close, which any sender can
// write. The first `sync` on a fresh profile brings in all 20; the two after
// it find no new mail and read the window's headers again (the reconcile
// sweep), as every later sync does. Each call's time through the
// dispatcher.
void BM_HostileEncodedWords(benchmark::State& state)
{
    std::string openings;
    while (openings.size() < 65536 - 16) {
        openings += "=?a?B?x";
    }
    nlohmann::json messages = nlohmann::json::array();
    for (int i = 0; i < 20; ++i) {
        nlohmann::json headers = nlohmann::json::array();
        if (i % 2 == 1) {
            for (char const* name : { "Subject", "From", "Date", "Message-ID", "References", "In-Reply-To" }) {
                headers.push_back({ name, openings });
            }
        } else {
            headers = nlohmann::json::array({ { "Subject", "Ordinary " + std::to_string(i) },
                { "From", "Ana <ana@example.org>" }, { "Date", "Tue, 1 Jul 2003 10:52:37 +0200" },
                { "Message-ID", "<ordinary" + std::to_string(i) + "@example.org>" } });
        }
        messages.push_back({ { "headers", headers }, { "body", "a short body\n" } });
    }
    on_connected_program(state, "hostile", messages,
        [&](ConnectedProgram& program, mail::AccountConfig const&) -> std::optional<std::string> {
            for (int round = 1; round <= 3; ++round) {
                bool ok = false;
                auto const started = Clock::now();
                // Minutes a call before the reader ran in one pass.
                auto const synced
                    = call(program.states, program.runtime, "sync", "{}", ok, std::chrono::seconds { 1800 });
                double const seconds = std::chrono::duration<double>(Clock::now() - started).count();
                if (!ok) {
                    return synced;
                }
                auto const report = nlohmann::json::parse(synced);
                auto const name = "sync" + std::to_string(round) + "_";
                state.counters[name + "s"] = seconds;
                state.counters[name + "fetched"] = static_cast<double>(report.at("fetched").get<std::uint64_t>());
            }
            return std::nullopt;
        });
}
BENCHMARK(BM_HostileEncodedWords)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A mailbox of 200 messages whose six synced fields are each 50 KiB of
// closed encoded words (a batch of 100 stays under the bound of one
// answer), every word of a charset name no other word uses
// (=?x0a-1b2c?Q?a?=), synced through the dispatcher on a fresh profile
// until the history is complete: the peak resident size of the process during
// the sync and what it still holds after it, each above what it held once
// connected (free heap pages handed back first).
void BM_SyncDistinctCharsetNames(benchmark::State& state)
{
    constexpr int k_hostile_messages = 200;
    std::uint64_t next_name = 0;
    nlohmann::json messages = nlohmann::json::array();
    for (int i = 0; i < k_hostile_messages; ++i) {
        nlohmann::json headers = nlohmann::json::array();
        for (char const* name : { "Subject", "From", "Date", "Message-ID", "References", "In-Reply-To" }) {
            headers.push_back({ name, bench::words_of_distinct_charset_names('x', next_name, 50 * 1024) });
        }
        messages.push_back({ { "headers", headers }, { "body", "a short body\n" } });
    }
    on_connected_program(state, "charsets", messages,
        [&](ConnectedProgram& program, mail::AccountConfig const&) -> std::optional<std::string> {
            double const before = bench::held_kib();
            bench::reset_peak();
            std::uint64_t fetched = 0;
            int calls = 0;
            for (bool complete = false; !complete && calls < 20; ++calls) {
                bool ok = false;
                auto const synced
                    = call(program.states, program.runtime, "sync", "{}", ok, std::chrono::seconds { 1800 });
                if (!ok) {
                    return synced;
                }
                auto const report = nlohmann::json::parse(synced);
                fetched += report.at("fetched").get<std::uint64_t>();
                complete = report.at("progress").at("history_complete").get<bool>();
            }
            double const peak = bench::status_kib("VmHWM:");
            state.counters["rss_before_MiB"] = before / 1024.0;
            state.counters["peak_added_MiB"] = (peak - before) / 1024.0;
            state.counters["retained_MiB"] = (bench::held_kib() - before) / 1024.0;
            state.counters["fetched"] = static_cast<double>(fetched);
            state.counters["sync_calls"] = calls;
            return std::nullopt;
        });
}
BENCHMARK(BM_SyncDistinctCharsetNames)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The split benchmark: the same batches as `sync`, step by step, each
// with its own session, with a clock around each step.
void BM_SyncCallSplit(benchmark::State& state)
{
    auto& seeded = mailbox();
    if (!seeded.ready) {
        state.SkipWithError(seeded.error.c_str());
        return;
    }
    StepTimes times;
    for (auto _ : state) {
        if (auto const failed = sync_step_by_step(seeded.account, times)) {
            state.SkipWithError(failed->c_str());
            return;
        }
    }
    auto const per_call = [&](double total) {
        return total / static_cast<double>(times.calls) * 1000;
    };
    state.counters["password_ms"] = per_call(times.credential);
    state.counters["tls_login_ms"] = per_call(times.login);
    state.counters["select_search_fetch_ms"] = per_call(times.fetch);
    state.counters["apply_ms"] = per_call(times.apply);
    // Not on the path of a call: `sync` runs it beside TLS, login and fetch.
    state.counters["tidy_ms"] = per_call(times.tidy);
    // The seeding tool writes mail files behind Dovecot's back, so the
    // server builds its caches on the first pass; that pass runs before
    // every benchmark and is reported here for comparison.
    state.counters["first_pass_headers_per_s"] = seeded.first_pass_headers_per_s;
}
BENCHMARK(BM_SyncCallSplit)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
