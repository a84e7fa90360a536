// Memory of reading header sections whose Subject is about 60 KiB of
// closed encoded words, each of a charset name no other word uses
// (=?x0a-1b2c?Q?a?=), which any sender can write: the MIME library keeps
// every charset name it is asked about for the life of the process. For
// 200 and for 2,000 such sections: the process's peak resident size while
// reading them, and what it still holds once they are read, each above
// what it held before (free heap pages handed back first).
//
// Needs nothing else running. Run the bench or release preset for figures.

#include "distinct_charset_names.h"
#include "process_memory.h"
#include "provider/header_fields.h"

#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace tavrin;

constexpr double k_kib_per_mib = 1024.0;

// A section whose Subject holds words of names from `next_name` on, just
// under the field bound.
std::string section_of_distinct_names(char run, std::uint64_t& next_name)
{
    return "Subject: " + bench::words_of_distinct_charset_names(run, next_name, provider::k_max_field_bytes - 4096)
        + "\r\nFrom: Ana <ana@example.org>\r\n\r\n";
}

void BM_ReadSectionsOfDistinctCharsetNames(benchmark::State& state)
{
    auto const sections = static_cast<std::size_t>(state.range(0));
    // Each run its own names, so the second does not find the first's kept.
    char const run = sections < 1000 ? 'x' : 'y';
    std::uint64_t names = 0;
    for (auto _ : state) {
        double const before = bench::held_kib();
        bench::reset_peak();
        for (std::size_t i = 0; i < sections; ++i) {
            std::string const section = section_of_distinct_names(run, names);
            auto fields = provider::read_header_fields(section);
            if (!fields) {
                state.SkipWithError("a section was refused");
                return;
            }
            benchmark::DoNotOptimize(fields);
        }
        double const peak = bench::status_kib("VmHWM:");
        state.counters["rss_before_MiB"] = before / k_kib_per_mib;
        state.counters["peak_added_MiB"] = (peak - before) / k_kib_per_mib;
        state.counters["retained_MiB"] = (bench::held_kib() - before) / k_kib_per_mib;
    }
    state.counters["names"] = static_cast<double>(names);
}
BENCHMARK(BM_ReadSectionsOfDistinctCharsetNames)
    ->Arg(200)
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
