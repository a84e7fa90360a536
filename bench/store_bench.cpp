// Store benchmarks on a realistic encrypted mailbox. The full program
// (tavrin_bench) measures a store of 100,000 messages and prints the median
// of several repetitions; the smoke program runs every case once on a tiny
// store so a broken benchmark is noticed by the test run.

#include "base/try.h"
#include "bench_store.h"
#include "storage/cache.h"
#include "storage/conversation.h"
#include "storage/messages.h"
#include "storage/search_terms.h"
#include "storage/sync_store.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::bench {
namespace {

constexpr std::uint32_t k_messages = TAVRIN_BENCH_MESSAGES;
constexpr bool k_smoke = TAVRIN_BENCH_SMOKE != 0;
constexpr std::uint32_t k_eviction_bodies = k_smoke ? 50 : 10000;
constexpr std::uint32_t k_batch_headers = 100;
constexpr int k_repetitions = 7;
// The corpus's account.
mail::AccountId const k_account { "bench" };

bool g_failed = false; // any benchmark that could not run fails the program

std::int64_t unix_now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

BenchStore& bench_store()
{
    static BenchStore store { store_bench_corpus(k_messages, k_smoke, unix_now()) };
    return store;
}

// Ends the benchmark with a message when a store operation failed.
template<typename Result> bool check(benchmark::State& state, Result const& result)
{
    if (result) {
        return true;
    }
    g_failed = true;
    state.SkipWithError(("store failure: " + result.error().message).c_str());
    return false;
}

bool ready(benchmark::State& state)
{
    if (bench_store().ready()) {
        return true;
    }
    g_failed = true;
    state.SkipWithError(("cannot build the store: " + bench_store().error()).c_str());
    return false;
}

void header_page(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& store = bench_store().store();
    for (auto _ : state) {
        auto page = storage::list_headers(store, k_account, storage::k_newest_page, 100);
        if (!check(state, page)) {
            return;
        }
        benchmark::DoNotOptimize(page->data());
    }
}

void search(benchmark::State& state, std::string const& query)
{
    if (!ready(state)) {
        return;
    }
    auto& store = bench_store().store();
    std::size_t found = 0;
    for (auto _ : state) {
        auto result = storage::search_headers(store, k_account, query, 100);
        if (!check(state, result)) {
            return;
        }
        found = result->size();
    }
    state.counters["found"] = static_cast<double>(found);
}

void search_one_term(benchmark::State& state)
{
    search(state, bench_store().corpus().one_term_query());
}

void search_two_terms(benchmark::State& state)
{
    search(state, bench_store().corpus().two_term_query());
}

// The costliest searches the bounds of a query let through. The engine's
// ranking grows with the square of the terms that match each message: the
// commonest words as every one of the most terms, and (costlier, but no
// one types it) the commonest word spelt as many ways as there may be
// terms, all of which the engine takes for that one word since it drops
// accents. And one term made of the commonest word as often as the most
// characters hold.
std::string commonest_words_as_every_term()
{
    std::string query;
    for (std::size_t rank = 0; rank < storage::k_max_search_terms; ++rank) {
        query += bench_store().corpus().word(rank) + " ";
    }
    return query;
}

std::string commonest_word_spelt_every_way()
{
    static std::map<char, std::vector<std::string>> const k_accented {
        { 'a', { "a", "\u00e1", "\u00e0", "\u00e2", "\u00e4" } },
        { 'e', { "e", "\u00e9", "\u00e8", "\u00ea", "\u00eb" } },
        { 'i', { "i", "\u00ed", "\u00ec", "\u00ee", "\u00ef" } },
        { 'o', { "o", "\u00f3", "\u00f2", "\u00f4", "\u00f6" } },
        { 'u', { "u", "\u00fa", "\u00f9", "\u00fb", "\u00fc" } },
    };
    // Each spelling so far, grown one letter at a time, keeping the most
    // terms there may be.
    std::vector<std::string> spellings { "" };
    for (char const letter : bench_store().corpus().word(0)) {
        auto const accented = k_accented.find(letter);
        std::vector<std::string> const forms
            = accented == k_accented.end() ? std::vector<std::string> { std::string(1, letter) } : accented->second;
        std::vector<std::string> longer;
        for (auto const& start : spellings) {
            for (auto const& form : forms) {
                if (longer.size() < storage::k_max_search_terms) {
                    longer.push_back(start + form);
                }
            }
        }
        spellings = std::move(longer);
    }
    std::string query;
    for (auto const& spelling : spellings) {
        query += spelling + " ";
    }
    return query;
}

std::string commonest_word_filling_one_term()
{
    std::string term = bench_store().corpus().word(0);
    while (term.size() + 1 + bench_store().corpus().word(0).size() <= storage::k_max_search_characters) {
        term += "." + bench_store().corpus().word(0);
    }
    return term;
}

// The floor under the costliest queries: the engine ranks every message
// that holds the commonest word.
void search_commonest_word(benchmark::State& state)
{
    search(state, bench_store().corpus().word(0));
}

void search_largest_query(benchmark::State& state)
{
    search(state, commonest_words_as_every_term());
}

void search_one_word_spelt_every_way(benchmark::State& state)
{
    search(state, commonest_word_spelt_every_way());
}

void search_longest_term(benchmark::State& state)
{
    search(state, commonest_word_filling_one_term());
}

// A term not searched before in each iteration, as when the user types: its
// pages of the full-text index are not in the page cache yet.
void search_new_term(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& store = bench_store().store();
    auto const& corpus = bench_store().corpus();
    static std::size_t next_rank = 1000; // rarer words than any other benchmark searches
    std::size_t found = 0;
    for (auto _ : state) {
        auto result = storage::search_headers(store, k_account, corpus.word(++next_rank), 100);
        if (!check(state, result)) {
            return;
        }
        found = result->size();
    }
    state.counters["found"] = static_cast<double>(found);
}

void conversation(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& store = bench_store().store();
    mail::Header const& newest = bench_store().corpus().header(bench_store().corpus().big_thread().back());
    std::size_t members = 0;
    for (auto _ : state) {
        auto result = storage::load_conversation(store, newest);
        if (!check(state, result)) {
            return;
        }
        members = result->messages.size();
    }
    state.counters["messages"] = static_cast<double>(members);
}

void cache_usage(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& store = bench_store().store();
    for (auto _ : state) {
        auto usage = storage::load_cache_usage(store, k_account);
        if (!check(state, usage)) {
            return;
        }
        benchmark::DoNotOptimize(usage->bytes);
    }
}

// The folder status every sync call answers with.
void sync_progress(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& store = bench_store().store();
    CorpusOptions const& options = bench_store().corpus().options();
    for (auto _ : state) {
        auto progress = storage::load_sync_progress(store, options.account, options.folder);
        if (!check(state, progress)) {
            return;
        }
        benchmark::DoNotOptimize(progress->metadata);
    }
}

// The status after some other write to the messages (here an opening time
// stamped again), when the folder is counted once more.
void sync_progress_after_write(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& store = bench_store().store();
    CorpusOptions const& options = bench_store().corpus().options();
    for (auto _ : state) {
        state.PauseTiming();
        if (!check(state, store.execute("UPDATE messages SET opened=opened WHERE rowid=1"))) {
            return;
        }
        state.ResumeTiming();
        auto progress = storage::load_sync_progress(store, options.account, options.folder);
        if (!check(state, progress)) {
            return;
        }
        benchmark::DoNotOptimize(progress->metadata);
    }
}

void prefetch_selection(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& store = bench_store().store();
    for (auto _ : state) {
        auto candidates = storage::select_prefetch_candidates(store, k_account, 5);
        if (!check(state, candidates)) {
            return;
        }
        benchmark::DoNotOptimize(candidates->data());
    }
}

// Each iteration applies the next 100 new messages, replies into existing
// conversations, as one NewMail batch.
// The next batch of k_batch_headers new replies after the store's highest
// UID, as a sync would fetch it.
storage::StorageResult<mail::SyncBatch> next_batch(BenchStore& bench)
{
    auto& store = bench.store();
    CorpusOptions const& options = bench.corpus().options();
    std::uint32_t const high = bench.high_uid();
    auto previous = TRY(storage::load_checkpoint(store, options.account, options.folder));
    mail::MailboxStatus const mailbox { options.uid_validity, mail::Uid { high + k_batch_headers + 1 },
        high + k_batch_headers };
    auto window = mail::plan_sync_window(mailbox, previous, k_batch_headers);
    mail::SyncBatch batch { {}, previous, window.value_or(mail::SyncWindow {}), mailbox };
    for (std::uint32_t uid = high + 1; uid <= high + k_batch_headers; ++uid) {
        batch.headers.push_back(bench.corpus().new_reply(uid, unix_now()));
    }
    return batch;
}

storage::StorageResult<void> apply_next_batch(BenchStore& bench, mail::SyncBatch const& batch)
{
    CorpusOptions const& options = bench.corpus().options();
    TRY(storage::apply_sync_batch(bench.store(), options.account, options.folder, batch));
    bench.set_high_uid(batch.headers.back().uid.value());
    return {};
}

void apply_batch(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    BenchStore& bench = bench_store();
    for (auto _ : state) {
        state.PauseTiming();
        auto batch = next_batch(bench);
        if (!check(state, batch)) {
            return;
        }
        state.ResumeTiming();
        if (!check(state, apply_next_batch(bench, *batch))) {
            return;
        }
    }
}

// How long the sync's tidy of a long write-ahead log holds the store (and so
// how long a command may wait for it): batches are applied (untimed) until
// the log is long, then it is copied back.
void tidy_log(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    BenchStore& bench = bench_store();
    auto& store = bench.store();
    std::int64_t batches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        while (!store.log_is_long()) {
            auto batch = next_batch(bench);
            if (!check(state, batch) || !check(state, apply_next_batch(bench, *batch))) {
                return;
            }
            ++batches;
        }
        state.ResumeTiming();
        if (!check(state, store.tidy_log())) {
            return;
        }
    }
    state.counters["batches_per_tidy"]
        = benchmark::Counter(static_cast<double>(batches), benchmark::Counter::kAvgIterations);
}

// Each iteration sets the quota so that exactly the oldest k_eviction_bodies
// unprotected bodies must go, evicts them, then (untimed) puts them back.
void eviction(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& store = bench_store().store();
    std::uint64_t dropped = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::uint32_t> uids;
        std::uint64_t evicted_bytes = 0;
        {
            auto oldest = store.query("SELECT uid,length(CAST(body AS BLOB)) FROM messages WHERE account=? AND "
                                      "body IS NOT NULL AND pinned=0 AND (opened IS NULL OR "
                                      "opened<unixepoch()-2592000) ORDER BY received_at,uid LIMIT ?",
                "bench", k_eviction_bodies);
            if (!check(state, oldest)) {
                return;
            }
            while (oldest->step().value_or(false)) {
                uids.push_back(oldest->u32(0).value_or(0));
                evicted_bytes += static_cast<std::uint64_t>(oldest->integer(1).value_or(0));
            }
        }
        auto usage = storage::load_cache_usage(store, k_account);
        if (!check(state, usage)) {
            return;
        }
        storage::CachePolicy policy = storage::k_default_cache_policy;
        policy.quota = std::max(usage->bytes - evicted_bytes, storage::k_min_cache_quota);
        if (!check(state, storage::save_cache_policy(store, k_account, policy))) {
            return;
        }
        state.ResumeTiming();

        auto result = storage::enforce_cache_quota(store, k_account);
        if (!check(state, result)) {
            return;
        }
        dropped = *result;
        if (dropped != uids.size()) {
            g_failed = true;
            state.SkipWithError("eviction did not drop exactly the bodies over the quota");
            return;
        }

        state.PauseTiming();
        auto restored = store.transaction([&](storage::MailStore& s) -> storage::StorageResult<void> {
            for (std::uint32_t uid : uids) {
                auto stored
                    = storage::store_body(s, bench_store().corpus().header(uid), bench_store().corpus().body(uid));
                if (!stored) {
                    return stored;
                }
            }
            return storage::save_cache_policy(s, k_account, storage::k_default_cache_policy);
        });
        if (!check(state, restored)) {
            return;
        }
        state.ResumeTiming();
    }
    state.counters["dropped"] = static_cast<double>(dropped);
}

void configure(benchmark::internal::Benchmark* benchmark, int full_iterations)
{
    benchmark->Unit(benchmark::kMillisecond);
    if (k_smoke) {
        benchmark->Iterations(1)->Repetitions(1);
    } else {
        if (full_iterations > 0) {
            benchmark->Iterations(full_iterations);
        }
        benchmark->Repetitions(k_repetitions)->ReportAggregatesOnly(true);
    }
}

// Only the medians are of interest; the other aggregates are dropped.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        std::vector<Run> kept;
        for (Run const& run : runs) {
            if (k_smoke || run.aggregate_name == "median") {
                kept.push_back(run);
            }
        }
        if (!kept.empty()) {
            ConsoleReporter::ReportRuns(kept);
        }
    }
};

} // namespace
} // namespace tavrin::bench

int main(int argc, char** argv)
{
    using namespace tavrin::bench;
    // Registration order is run order: the two that change the store last.
    configure(benchmark::RegisterBenchmark("header_page", header_page), 0);
    configure(benchmark::RegisterBenchmark("search_one_term", search_one_term), 0);
    configure(benchmark::RegisterBenchmark("search_two_terms", search_two_terms), 0);
    configure(benchmark::RegisterBenchmark("search_new_term", search_new_term), 20);
    configure(benchmark::RegisterBenchmark("search_commonest_word", search_commonest_word), 0);
    configure(benchmark::RegisterBenchmark("search_largest_query", search_largest_query), 0);
    configure(benchmark::RegisterBenchmark("search_one_word_spelt_every_way", search_one_word_spelt_every_way), 0);
    configure(benchmark::RegisterBenchmark("search_longest_term", search_longest_term), 0);
    configure(benchmark::RegisterBenchmark("conversation", conversation), 0);
    configure(benchmark::RegisterBenchmark("cache_usage", cache_usage), 0);
    configure(benchmark::RegisterBenchmark("prefetch_selection", prefetch_selection), 0);
    configure(benchmark::RegisterBenchmark("sync_progress", sync_progress), 0);
    configure(benchmark::RegisterBenchmark("sync_progress_after_write", sync_progress_after_write), 0);
    configure(benchmark::RegisterBenchmark("apply_batch_100", apply_batch), 20);
    configure(benchmark::RegisterBenchmark("tidy_log", tidy_log), 5);
    configure(benchmark::RegisterBenchmark("eviction", eviction), 1);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::fprintf(stderr, "building a store of %u messages...\n", k_messages);
    if (!bench_store().ready()) {
        std::fprintf(stderr, "cannot build the store: %s\n", bench_store().error().c_str());
        return 1;
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
