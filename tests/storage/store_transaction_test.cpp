// The transaction discipline and the statement cache every store operation
// relies on.
#include "storage/statement_cache.h"
#include "storage/store.h"
#include "storage/store_test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tavrin::storage {
namespace {

// Adds parent and child tables whose foreign key is checked only at COMMIT, which reaches the path
// where the commit itself fails.
class StoreTransaction : public testing::StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // A failed base SetUp only returns from that function, so this stops before the empty
        // store is used.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(
            store().execute_batch("CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                                  "CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
    }
    // Counts through the store's own connection.
    std::int64_t count(std::string const& table)
    {
        auto row = store().query("SELECT count(*) FROM " + table);
        EXPECT_TRUE(row && row->step_row());
        return row->integer(0).value();
    }
};

TEST_F(StoreTransaction, CommitsEveryStatementOfTheBody)
{
    // Once both inserts commit, the body's value 7 comes back in the result. The child row is
    // valid because parent 1 is inserted first in the same transaction.
    auto const result = store().transaction([](MailStore& s) -> StorageResult<int> {
        if (auto a = s.execute("INSERT INTO parent VALUES(?)", 1); !a) {
            return std::unexpected(a.error());
        }
        if (auto b = s.execute("INSERT INTO child VALUES(?)", 1); !b) {
            return std::unexpected(b.error());
        }
        return 7;
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 7);
    EXPECT_FALSE(store().in_transaction());
    EXPECT_EQ(count("parent"), 1);
    EXPECT_EQ(count("child"), 1);
}

TEST_F(StoreTransaction, FailingBodyRollsBackAndAnswersTheFirstFailure)
{
    auto const result = store().transaction([](MailStore& s) -> StorageResult<void> {
        if (auto a = s.execute("INSERT INTO parent VALUES(?)", 1); !a) {
            return std::unexpected(a.error());
        }
        // A duplicate primary key: the body's first failure.
        if (auto b = s.execute("INSERT INTO parent VALUES(?)", 1); !b) {
            return std::unexpected(b.error());
        }
        return {};
    });
    // The error is the duplicate key's, and the first insert is undone too, so parent ends up
    // empty.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, StorageErrorKind::Database);
    EXPECT_EQ(result.error().primary_code(), SQLITE_CONSTRAINT);
    EXPECT_FALSE(store().in_transaction());
    EXPECT_EQ(count("parent"), 0);
}

TEST_F(StoreTransaction, RuleRefusalInsideTheBodyRollsBack)
{
    auto const result = store().transaction([](MailStore& s) -> StorageResult<void> {
        if (auto a = s.execute("INSERT INTO parent VALUES(?)", 1); !a) {
            return std::unexpected(a.error());
        }
        // A refusal from the body is returned unchanged, and it still rolls back the insert before
        // it.
        return std::unexpected(StorageError::refused());
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), StorageError::refused());
    EXPECT_EQ(count("parent"), 0);
}

TEST_F(StoreTransaction, FailedCommitRollsBackTheStillOpenTransaction)
{
    // A deferred foreign key fails only at COMMIT, which leaves the
    // transaction open; it must not hang over the next operation.
    auto const result = store().transaction([](MailStore& s) -> StorageResult<void> {
        // The insert is accepted when it runs because the check is deferred. The COMMIT then
        // fails.
        if (auto a = s.execute("INSERT INTO child VALUES(?)", 99); !a) {
            return std::unexpected(a.error());
        }
        return {};
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().primary_code(), SQLITE_CONSTRAINT);
    EXPECT_FALSE(store().in_transaction());
    EXPECT_EQ(count("child"), 0);
    // A new transaction can begin, which shows the failed one was rolled back rather than left
    // open.
    EXPECT_TRUE(store().transaction([](MailStore& s) -> StorageResult<void> {
        if (auto a = s.execute("INSERT INTO parent VALUES(?)", 2); !a) {
            return std::unexpected(a.error());
        }
        return {};
    }));
    EXPECT_EQ(count("parent"), 1);
}

TEST_F(StoreTransaction, BeginInsideATransactionFails)
{
    auto const result = store().transaction([](MailStore& s) -> StorageResult<void> {
        // BEGIN inside an open transaction fails. The outer body passes that error on, so the
        // outer transaction rolls back as well.
        return s.transaction([](MailStore&) -> StorageResult<void> { return {}; });
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, StorageErrorKind::Database);
    EXPECT_FALSE(store().in_transaction());
}

TEST_F(StoreTransaction, CacheKeepsTheSixteenMostRecentlyUsedTexts)
{
    auto text = [](int n) {
        return "SELECT " + std::to_string(n);
    };
    // Fills the cache with the 16 texts SELECT 0 through SELECT 15.
    for (int n = 0; n < 16; ++n) {
        ASSERT_TRUE(store().prepare(text(n)));
    }
    // Using the oldest again makes text(1) the least recently used.
    ASSERT_TRUE(store().prepare(text(0)));
    // From most to least recent the order is now 0, 15, 14, …, 1, so adding text(16) evicts
    // text(1).
    ASSERT_TRUE(store().prepare(text(16)));

    auto const kept = store().cached_statements();
    EXPECT_EQ(kept.size(), k_statement_cache_capacity);
    // cached_statements lists the most recently used text first.
    EXPECT_EQ(kept.front(), text(16));
    EXPECT_EQ(std::ranges::count(kept, text(0)), 1);
    EXPECT_EQ(std::ranges::count(kept, text(1)), 0);
}

TEST_F(StoreTransaction, SameTextLentTwiceGivesIndependentStatements)
{
    // A reader still stepping must not be reset by a second use of its text.
    ASSERT_TRUE(store().execute("INSERT INTO parent VALUES(?)", 1));
    ASSERT_TRUE(store().execute("INSERT INTO parent VALUES(?)", 2));
    std::string const sql = "SELECT id FROM parent ORDER BY id";
    // outer holds a statement part-way through its result. The second query with the same text
    // must get its own statement rather than reset this one.
    auto outer = store().query(sql);
    ASSERT_TRUE(outer && outer->step_row());
    EXPECT_EQ(outer->integer(0).value(), 1);
    {
        auto inner = store().query(sql);
        ASSERT_TRUE(inner && inner->step_row());
        EXPECT_EQ(inner->integer(0).value(), 1);
    }
    // outer still goes on to its second row.
    ASSERT_TRUE(outer->step_row());
    EXPECT_EQ(outer->integer(0).value(), 2);
}

TEST_F(StoreTransaction, CacheRefusesTextsWithSeveralStatements)
{
    // A text holding two statements is refused rather than having its tail ignored.
    auto const prepared = store().prepare("SELECT 1; SELECT 2");
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind, StorageErrorKind::Database);
}

TEST_F(StoreTransaction, ColumnReadersRefuseOtherTypesAndRanges)
{
    // Column 2 is 2^32, one past the largest u32. Column 3 is negative. Column 5 is the byte 0xff
    // read as text, which is not valid UTF-8.
    auto row = store().query("SELECT 'text', 5, 4294967296, -1, NULL, CAST(x'ff' AS TEXT)");
    ASSERT_TRUE(row && row->step_row());
    // Each reader accepts only its own storage type: integer refuses text, and text refuses an
    // integer.
    EXPECT_FALSE(row->integer(0));
    EXPECT_FALSE(row->text(1));
    EXPECT_EQ(row->u32(1).value(), 5U);
    EXPECT_FALSE(row->u32(2));
    EXPECT_FALSE(row->u32(3));
    // text refuses NULL, while optional_text turns it into nullopt.
    EXPECT_FALSE(row->text(4));
    EXPECT_EQ(row->optional_text(4).value(), std::nullopt);
    EXPECT_FALSE(row->text(5));
    EXPECT_EQ(row->u32(2).error().kind, StorageErrorKind::Database);
}

TEST_F(StoreTransaction, TextThatIsNotUtf8IsNeverStored)
{
    // 0xC3 begins a two-byte UTF-8 sequence but 0x28 is not a continuation byte. The bound value
    // is therefore invalid, and the insert fails with nothing stored.
    auto const stored = store().execute("INSERT INTO settings VALUES(?,?)", "bad", std::string("\xc3\x28", 2));
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, StorageErrorKind::Database);
    EXPECT_EQ(count("settings"), 0);
}

} // namespace
} // namespace tavrin::storage
