// The JSON the page reads after each sync batch: field order, kind names and
// the edges of each integer's range.

#include "core/commands/sync_report.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace tavrin::core {
namespace {

using mail::SyncKind;

// Each SyncKind is written as a quoted JSON string holding exactly its variant name, so the
// expected text includes the quotes.
TEST(SyncKindJson, WritesEachVariantByName)
{
    struct Case {
        SyncKind kind;
        char const* json;
    };
    Case const cases[] = {
        { SyncKind::Reset, R"("Reset")" },
        { SyncKind::NewMail, R"("NewMail")" },
        { SyncKind::History, R"("History")" },
        { SyncKind::Reconcile, R"("Reconcile")" },
        { SyncKind::Empty, R"("Empty")" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(sync_kind_to_json(c.kind), c.json);
    }
}

TEST(SyncProgressJson, WritesFieldsInOrderWithFullIntegerRanges)
{
    struct Case {
        storage::SyncProgress progress;
        char const* json;
    };
    auto const u32_max = std::numeric_limits<std::uint32_t>::max();
    // The aggregates list metadata, bodies, server_count, history_complete and last_sync in the
    // same order as the JSON fields. The cases cover all zeros from {}, each uint32 field at
    // 4294967295 with last_sync at the int64 maximum, and the signed last_sync at -1 and at the
    // int64 minimum, so no field may be narrowed or unsigned.
    Case const cases[] = {
        { {}, R"({"metadata":0,"bodies":0,"server_count":0,"history_complete":false,"last_sync":0})" },
        { { u32_max, u32_max, u32_max, true, std::numeric_limits<std::int64_t>::max() },
            R"({"metadata":4294967295,"bodies":4294967295,"server_count":4294967295,"history_complete":true,"last_sync":9223372036854775807})" },
        { { 3, 1, 7, false, -1 },
            R"({"metadata":3,"bodies":1,"server_count":7,"history_complete":false,"last_sync":-1})" },
        { { 0, 0, 0, false, std::numeric_limits<std::int64_t>::min() },
            R"({"metadata":0,"bodies":0,"server_count":0,"history_complete":false,"last_sync":-9223372036854775808})" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(sync_progress_to_json(c.progress), c.json);
    }
}

TEST(SyncReportJson, NestsProgressBeforeKindAndCount)
{
    // The report is built as progress, kind and fetched count. The JSON nests the whole progress
    // object first, then the kind by name, then fetched.
    SyncReport const report { { 120, 4, 3000, false, 1700000000 }, SyncKind::History, 100 };
    EXPECT_EQ(sync_report_to_json(report),
        R"({"progress":{"metadata":120,"bodies":4,"server_count":3000,"history_complete":false,)"
        R"("last_sync":1700000000},"kind":"History","fetched":100})");
}

} // namespace
} // namespace tavrin::core
