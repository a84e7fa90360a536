/*
 * Checks paging, reading and storing of message headers and bodies. MessagePages syncs 150 INBOX
 * messages with subjects "message N". Its tests cover list_headers limits, the exclusive before
 * bound, damaged rows, validity and folders. MessageBodies syncs one message and tests when the
 * opened column gets stamped. It also checks that a failed stamp fails the opening, and that
 * unknown keys read as NoRow while stores on them change nothing.
 */
#include "mail_fixture.h"
#include "storage/messages.h"
#include "storage/sync_store.h"

#include <gtest/gtest.h>
#include <vector>

namespace tavrin::storage {
namespace {

using testing::HeaderFields;
using testing::k_account;
using testing::make_header;

std::vector<std::uint32_t> uids_of(std::vector<mail::Header> const& headers)
{
    std::vector<std::uint32_t> uids;
    for (mail::Header const& header : headers) {
        uids.push_back(header.uid.value());
    }
    return uids;
}

// The body of a successful read; a failed one fails the test.
std::optional<std::string> body(StorageResult<std::optional<std::string>> const& result)
{
    // A failed read is recorded and then treated as no body, so the caller's comparison fails as
    // well.
    EXPECT_TRUE(result.has_value()) << result.error().message;
    return result.value_or(std::nullopt);
}

class MessagePages : public testing::MailStoreTest {
protected:
    void SetUp() override
    {
        MailStoreTest::SetUp();
        std::vector<mail::Header> headers;
        for (std::uint32_t uid = 1; uid <= 150; ++uid) {
            headers.push_back(make_header({ .uid = uid, .subject = "message " + std::to_string(uid) }));
        }
        sync_headers(headers);
    }
};

TEST_F(MessagePages, LimitIsClampedAndBeforeIsExclusive)
{
    struct Case {
        std::uint32_t before;
        std::uint32_t limit;
        std::uint32_t first;
        std::size_t count;
    };
    // A limit of 0 still yields one row, and anything above 100 yields 100; before is exclusive,
    // so 51 starts at 50 and 1 gives an empty page.
    for (Case const c : std::vector<Case> {
             { k_newest_page.value(), 0, 150, 1 },
             { k_newest_page.value(), 1, 150, 1 },
             { k_newest_page.value(), 100, 150, 100 },
             { k_newest_page.value(), 1000, 150, 100 },
             { 51, 100, 50, 50 }, // the lowest UID of the first page gives the next page
             { 151, 3, 150, 3 },
             { 1, 10, 0, 0 },
         }) {
        SCOPED_TRACE("before " + std::to_string(c.before) + " limit " + std::to_string(c.limit));
        auto page = list_headers(store(), k_account, mail::Uid { c.before }, c.limit);
        ASSERT_TRUE(page.has_value()) << page.error().message;
        ASSERT_EQ(page->size(), c.count);
        // An empty page has no first UID to check.
        if (c.count == 0) {
            continue;
        }
        auto const uids = uids_of(*page);
        EXPECT_EQ(uids.front(), c.first);
        for (std::size_t i = 1; i < uids.size(); ++i) {
            EXPECT_EQ(uids[i], uids[i - 1] - 1);
        }
    }
}

TEST_F(MessagePages, RowsReadBackAsTheStoredHeader)
{
    auto page = list_headers(store(), k_account, mail::Uid { 151 }, 1);
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->size(), 1U);
    // The row read back equals the header built from the same fields, so every stored field
    // survives the round trip.
    EXPECT_EQ(page->front(), make_header({ .uid = 150, .subject = "message 150" }));
    // Another account owns no stored messages, so its page is empty rather than an error.
    EXPECT_TRUE(list_headers(store(), mail::AccountId { "other account" }, k_newest_page, 10)->empty());
}

TEST_F(MessagePages, UnreadableRowFailsTheWholePage)
{
    struct Damage {
        char const* damage;
        char const* repair;
    };
    // Each damage hits one column of row 149, which lies inside the newest ten: a blob subject,
    // text that can't be read, a size below zero or past 32 bits, and a text unread flag.
    for (Damage const& d : std::vector<Damage> {
             { "UPDATE messages SET subject=x'41' WHERE uid=149", "UPDATE messages SET subject='s' WHERE uid=149" },
             { "UPDATE messages SET subject=CAST(x'ff' AS TEXT) WHERE uid=149",
                 "UPDATE messages SET subject='s' WHERE uid=149" },
             { "UPDATE messages SET size=-1 WHERE uid=149", "UPDATE messages SET size=1 WHERE uid=149" },
             { "UPDATE messages SET size=4294967296 WHERE uid=149", "UPDATE messages SET size=1 WHERE uid=149" },
             { "UPDATE messages SET unread='yes' WHERE uid=149", "UPDATE messages SET unread=1 WHERE uid=149" },
         }) {
        SCOPED_TRACE(d.damage);
        raw().exec(d.damage);
        auto page = list_headers(store(), k_account, k_newest_page, 10);
        ASSERT_FALSE(page.has_value());
        EXPECT_EQ(page.error().kind, StorageErrorKind::Database);
        // Repairing the same row makes the page load again, which shows that this row alone caused
        // the failure.
        raw().exec(d.repair);
        EXPECT_TRUE(list_headers(store(), k_account, k_newest_page, 10).has_value());
    }
}

TEST_F(MessagePages, OldValidityIsHiddenFromListsButFoundByFullKey)
{
    mail::Header const old = make_header({ .uid = 150 });
    // The body is stored under validity 7 before the folder moves to validity 8.
    ASSERT_TRUE(store_body(store(), old, "kept body").has_value());
    sync_headers({ make_header({ .uid = 3, .subject = "fresh", .validity = 8 }) });

    auto page = list_headers(store(), k_account, k_newest_page, 100);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(uids_of(*page), std::vector<std::uint32_t> { 3 });
    // Search hides the old rows too, though every old subject contains "message".
    auto found = search_headers(store(), k_account, "message", 100);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->empty());
    // Loading by the full key, validity included, still reaches the old row and its body.
    EXPECT_EQ(body(load_body(store(), old)), std::optional<std::string> { "kept body" });
}

TEST_F(MessagePages, OtherFoldersShareOnePage)
{
    sync_headers({ make_header({ .uid = 500, .folder = "Archive" }) });
    // Order is by UID across folders, so Archive's 500 comes before INBOX's 150 on the same page.
    auto page = list_headers(store(), k_account, k_newest_page, 2);
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->size(), 2U);
    EXPECT_EQ(page->front().folder, mail::FolderName { "Archive" });
    EXPECT_EQ((*page)[1].uid, mail::Uid { 150 });
}

class MessageBodies : public testing::MailStoreTest {
protected:
    void SetUp() override
    {
        MailStoreTest::SetUp();
        sync_headers({ m_message });
    }

    std::string opened_column()
    {
        return raw().scalar("SELECT opened FROM messages WHERE uid=1");
    }

    // Built at construction, so it is ready when SetUp syncs it.
    mail::Header const m_message = make_header({ .uid = 1 });
};

TEST_F(MessageBodies, OpeningWithoutBodyGivesNoneAndLeavesOpenedAlone)
{
    EXPECT_EQ(body(open_cached_body(store(), m_message)), std::optional<std::string> {});
    EXPECT_EQ(opened_column(), "NULL");
}

TEST_F(MessageBodies, PrefetchedBodyIsNotOpenedUntilTheUserOpensIt)
{
    ASSERT_TRUE(store_body(store(), m_message, "text").has_value());
    // Loading a prefetched body leaves opened untouched; only open_cached_body stamps it.
    EXPECT_EQ(body(load_body(store(), m_message)), std::optional<std::string> { "text" });
    EXPECT_EQ(opened_column(), "NULL");

    EXPECT_EQ(body(open_cached_body(store(), m_message)), std::optional<std::string> { "text" });
    EXPECT_NE(opened_column(), "NULL");
}

TEST_F(MessageBodies, FailedStampFailsTheOpening)
{
    ASSERT_TRUE(store_body(store(), m_message, "text").has_value());
    // The trigger aborts any update of opened, so the stamp fails after the body is found; the
    // whole opening then fails and opened stays null.
    raw().exec("CREATE TRIGGER fail BEFORE UPDATE OF opened ON messages BEGIN SELECT RAISE(ABORT,'injected'); END");
    auto opened = open_cached_body(store(), m_message);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, StorageErrorKind::Database);
    EXPECT_EQ(opened_column(), "NULL");
}

TEST_F(MessageBodies, StoringAnOpenedBodyStampsItAndReplacesTheEarlierOne)
{
    ASSERT_TRUE(store_body(store(), m_message, "first").has_value());
    ASSERT_TRUE(store_opened_body(store(), m_message, "second").has_value());
    EXPECT_EQ(body(load_body(store(), m_message)), std::optional<std::string> { "second" });
    // The stamp is a Unix time no more than five seconds before the database's current time.
    EXPECT_GE(std::stoll(opened_column()), std::stoll(raw().scalar("SELECT unixepoch()")) - 5);
    // The search index follows the replacement: the new text is found and the old one is not.
    auto found = search_headers(store(), k_account, "second", 10);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size(), 1U);
    EXPECT_TRUE(search_headers(store(), k_account, "first", 10)->empty());
}

TEST_F(MessageBodies, UnknownKeyIsNoRowForReadsAndANoOpForStores)
{
    mail::Header missing = m_message;
    missing.uid = mail::Uid { 99 };
    auto loaded = load_body(store(), missing);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind, StorageErrorKind::NoRow);
    auto opened = open_cached_body(store(), missing);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, StorageErrorKind::NoRow);

    auto const before = dump();
    // Stores on an unknown key succeed without writing anything, as the unchanged dump shows.
    EXPECT_TRUE(store_body(store(), missing, "x").has_value());
    EXPECT_TRUE(store_opened_body(store(), missing, "x").has_value());
    EXPECT_EQ(dump(), before);
}

} // namespace
} // namespace tavrin::storage
