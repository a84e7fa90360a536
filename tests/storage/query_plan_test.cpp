// The reads the page makes most often must be answered from an index, not
// by visiting every message: on a large mailbox that is the difference
// between a fraction of a millisecond and a third of a second. The plans
// are read for the statements exactly as the store ran them.
#include "mail_fixture.h"
#include "storage/cache.h"
#include "storage/messages.h"
#include "storage/sync_store.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrin::storage {
namespace {

using testing::k_account;
using testing::make_header;

struct PlanCase {
    char const* name;
    std::function<bool(MailStore&)> run; // true when the operation succeeded
    char const* index_step; // the plan must contain this
};

class QueryPlan : public testing::MailStoreTest {
protected:
    // The engine's plan of a statement, its steps joined by " | ".
    std::string plan_of(std::string const& sql)
    {
        std::string plan;
        for (auto const& row : raw().rows("EXPLAIN QUERY PLAN " + sql)) {
            plan += (plan.empty() ? "" : " | ") + row.back();
        }
        return plan;
    }
};

TEST_F(QueryPlan, HeaderPageCacheUsageAndFolderStatusReadOnlyTheirIndexes)
{
    std::vector<mail::Header> headers;
    for (std::uint32_t uid = 1; uid <= 30; ++uid) {
        headers.push_back(make_header({ .uid = uid }));
    }
    sync_headers(headers);
    raw().exec("UPDATE messages SET body='cached text' WHERE uid%3=0");

    PlanCase const cases[] = {
        { "header page", [](MailStore& s) { return list_headers(s, k_account, k_newest_page, 100).has_value(); },
            "SEARCH m USING INDEX account_page (account=? AND uid<?)" },
        // The sizes, pin flags and opening times all come from the index, so
        // no body is read.
        { "cache usage", [](MailStore& s) { return load_cache_usage(s, k_account).has_value(); },
            "SEARCH messages USING INDEX cached_body_sizes (account=?)" },
        // Counting the cached bodies must not load every body.
        { "folder status", [](MailStore& s) { return load_sync_progress(s, k_account, testing::k_inbox).has_value(); },
            "SEARCH messages USING INDEX folder_status (account=? AND folder=? AND validity=?)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.run(store()));
        // The statement the operation ran last is the most recently used.
        auto const statements = store().cached_statements();
        ASSERT_FALSE(statements.empty());
        std::string const plan = plan_of(statements.front());
        EXPECT_NE(plan.find(c.index_step), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << "rows are sorted after reading: " << plan;
    }
}

TEST_F(QueryPlan, BatchLinksAreReadAndDroppedOverTheWindowOnly)
{
    // Every batch reads the stored links of its messages, and drops those
    // that changed: over the batch's UID range, never over every link.
    sync_headers(
        { make_header({ .uid = 1, .message_id = "<a@x>" }), make_header({ .uid = 2, .message_id = "<b@x>" }) });
    sync_headers(
        { make_header({ .uid = 1, .message_id = "<c@x>" }), make_header({ .uid = 2, .message_id = "<b@x>" }) });
    std::string const range = "INDEX sqlite_autoindex_message_links_1 (account=? AND folder=? AND validity=? AND "
                              "uid>? AND uid<?)";
    int found = 0;
    for (std::string const& statement : store().cached_statements()) {
        if (!statement.starts_with("SELECT uid,reference,own FROM message_links")
            && !statement.starts_with("DELETE FROM message_links")) {
            continue;
        }
        SCOPED_TRACE(statement);
        ++found;
        std::string const plan = plan_of(statement);
        EXPECT_NE(plan.find(range), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << "rows are sorted after reading: " << plan;
    }
    EXPECT_EQ(found, 2);
}

} // namespace
} // namespace tavrin::storage
