// Opening the encrypted store: the key rules, what a new file holds, and
// that a key that does not fit leaves the file untouched.
#include "storage/migrations.h"
#include "storage/store.h"
#include "storage/store_test_support.h"
#include "support/file_modes.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace tavrin::storage {
namespace {

using test_folders::TempFolder;
using testing::file_bytes;
using testing::k_test_key;
using testing::open_test_store;
using testing::RawDb;

// One malformed key, with the name that SCOPED_TRACE shows when that case fails.
struct BadKeyCase {
    char const* name;
    std::string key;
};

// Copies the 64-character test key and overwrites one character, so the result differs from a
// valid key in exactly one place; position must be below 64 because operator[] does no bounds
// check.
std::string with_char_at(std::size_t position, char c)
{
    std::string key { k_test_key };
    key[position] = c;
    return key;
}

TEST(OpenStore, RefusesMalformedKeysWithoutCreatingTheFile)
{
    // Each case is one character short, one character long, or holds a character that is not a hex
    // digit. The NUL is appended as a one-character string because adding the literal "\0" would
    // append nothing. A reader that stopped at the NUL would see a valid key.
    BadKeyCase const cases[] = {
        { "63 digits", std::string { k_test_key }.substr(0, 63) },
        { "65 digits", std::string { k_test_key } + "0" },
        { "a g", with_char_at(17, 'g') },
        { "a blank", with_char_at(40, ' ') },
        { "a blank at the end", with_char_at(63, ' ') },
        { "empty", "" },
        { "64 digits and a NUL", std::string { k_test_key } + std::string(1, '\0') },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so a file left by one case cannot hide or cause a failure
        // in the next.
        TempFolder dir { "tavrin-store" };
        auto const file = dir.path() / "mail.db";
        auto const store = open_test_store(file, c.key);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().kind, StorageErrorKind::InvalidKey);
        // The message is compared exactly, so changing the store's wording breaks this test.
        EXPECT_EQ(store.error().message, "Invalid encryption key");
        // The key is judged before anything touches the disk, so a bad key never leaves an empty
        // database behind.
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST(OpenStore, UpperCaseDigitsOpenAFileKeyedInLowerCase)
{
    TempFolder dir { "tavrin-store" };
    auto const file = dir.path() / "mail.db";
    {
        // Creates the file under the default lowercase key and writes a row. The store closes at
        // the end of the block, so the second open starts from the file alone.
        auto store = open_test_store(file);
        ASSERT_TRUE(store) << store.error().message;
        ASSERT_TRUE(store->execute("INSERT INTO settings VALUES('probe','kept')"));
    }
    std::string upper { k_test_key };
    // Hex letters become uppercase and digits stay as they are, so both strings name the same key
    // bytes.
    std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    // A key with no letters would make both spellings identical and the test would prove nothing.
    ASSERT_NE(upper, k_test_key);
    auto store = open_test_store(file, upper);
    ASSERT_TRUE(store) << store.error().message;
    // No statement kept in the cache may contain the key text, so the keying statement must not be
    // kept for reuse.
    for (std::string const& kept : store->cached_statements()) {
        EXPECT_EQ(kept.find(upper.substr(0, 16)), std::string::npos) << "the key statement was kept: " << kept;
    }
    // Reading the earlier row back proves that the uppercase spelling decrypted the same file
    // rather than starting a new one.
    auto row = store->query("SELECT value FROM settings WHERE key='probe'");
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->step_row());
    EXPECT_EQ(row->text(0).value(), "kept");
}

TEST(OpenStore, WrongKeyFailsAtTheProbeAndLeavesTheFileUnchanged)
{
    TempFolder dir { "tavrin-store" };
    auto const file = dir.path() / "mail.db";
    {
        auto store = open_test_store(file);
        ASSERT_TRUE(store) << store.error().message;
        // The 'submitting' state gives the next open outbox work to recover, and that recovery can
        // write to the file.
        ASSERT_TRUE(store->execute("INSERT INTO outbox(account,recipient,subject,body,state) "
                                   "VALUES('a','b','c','d','submitting')"));
    }
    // Reopened once more so the recovery above has run and the file is at rest.
    ASSERT_TRUE(open_test_store(file));
    // The snapshot is taken only after the recovery open, so the comparison catches only writes
    // made under the wrong key.
    auto const before = file_bytes(file);
    ASSERT_FALSE(before.empty());

    // This key is well formed but different from the one the file was made with, so it passes the
    // format check and must be rejected when the file is first read.
    auto const store = open_test_store(file, "ff112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind, StorageErrorKind::Database);
    // SQLITE_NOTADB is what the engine reports when the pages do not read as a database.
    EXPECT_EQ(store.error().primary_code(), SQLITE_NOTADB);
    // The bytes must be equal, so the failed open must not run recovery, migrations or any other
    // write.
    EXPECT_EQ(file_bytes(file), before);
}

TEST(OpenStore, FileThatIsNotADatabaseFailsAndIsNotChanged)
{
    TempFolder dir { "tavrin-store" };
    auto const file = dir.path() / "mail.db";
    {
        std::ofstream out { file, std::ios::binary };
        // 8192 bytes of 'z' cannot form a database header.
        out << std::string(8192, 'z');
    }
    auto const before = file_bytes(file);
    auto const store = open_test_store(file);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind, StorageErrorKind::Database);
    // A file that is not a database must be neither overwritten nor reformatted.
    EXPECT_EQ(file_bytes(file), before);
}

TEST(OpenStore, UnusablePathsFailWithDatabase)
{
    TempFolder dir { "tavrin-store" };
    // Three paths the engine cannot open. The first has an embedded NUL, which the length argument
    // keeps and the literal alone would end at. The second has the byte 0xff, which is not valid
    // UTF-8. The third is in a folder that does not exist.
    std::filesystem::path const cases[] = {
        dir.path() / std::string("mail\0.db", 8),
        dir.path() / std::string("mail\xff.db"),
        dir.path() / "missing-folder" / "mail.db",
    };
    for (auto const& path : cases) {
        SCOPED_TRACE(path.string());
        auto const store = open_test_store(path);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().kind, StorageErrorKind::Database);
    }
    // The folder stays empty, so no case created a file under any name, including a file named
    // after the part before the NUL.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The database and the side files a connection keeps while it has written.
constexpr char const* k_store_file_suffixes[] = { "", "-wal", "-shm" };

// Requires mode 0600 on the database and both side files. The side files exist only while a
// connection that has written is open, so callers keep their store open while checking.
void expect_owner_only(std::filesystem::path const& file)
{
    for (char const* suffix : k_store_file_suffixes) {
        EXPECT_EQ(test_files::mode_of(file.string() + suffix), 0600) << file.filename().string() << suffix;
    }
}

TEST(OpenStore, DatabaseAndItsSideFilesAreOwnerOnlyWhateverTheUmask)
{
    // With mask 0 nothing is masked, so owner-only modes must come from the store and not from the
    // umask.
    for (mode_t const mask : { mode_t { 022 }, mode_t { 0 } }) {
        SCOPED_TRACE(mask);
        test_files::ScopedUmask const scoped { mask };
        TempFolder dir { "tavrin-store" };
        auto const file = dir.path() / "mail.db";
        auto store = open_test_store(file);
        ASSERT_TRUE(store) << store.error().message;
        // The write makes the connection create the WAL and its shared-memory index, and both must
        // also be 0600.
        ASSERT_TRUE(store->execute("INSERT INTO settings VALUES('probe','kept')"));
        // Written through the WAL, which the open connection keeps with its index.
        expect_owner_only(file);
    }
}

TEST(OpenStore, OpeningPutsWiderFilesBackToOwnerOnly)
{
    TempFolder dir { "tavrin-store" };
    auto const file = dir.path() / "mail.db";
    // first stays open for the whole test, so the side files still exist when second opens the
    // same file.
    auto first = open_test_store(file);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(first->execute("INSERT INTO settings VALUES('probe','kept')"));
    // As an earlier version left them: readable by every local user.
    for (char const* suffix : k_store_file_suffixes) {
        ASSERT_EQ(::chmod((file.string() + suffix).c_str(), 0644), 0) << suffix;
    }

    // The second open must tighten all three files back to 0600 without losing the stored row.
    auto second = open_test_store(file);
    ASSERT_TRUE(second) << second.error().message;
    expect_owner_only(file);
    auto row = second->query("SELECT value FROM settings WHERE key='probe'");
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->step_row());
    EXPECT_EQ(row->text(0).value(), "kept");
}

TEST(OpenStore, NewFileHasTheCurrentSchemaAndNothingElse)
{
    TempFolder dir { "tavrin-store" };
    auto const file = dir.path() / "mail.db";
    ASSERT_TRUE(open_test_store(file));

    RawDb raw { file };
    // A new file is created directly at schema version 6 and in WAL mode.
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), "6");
    EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
    // Internal sqlite_ objects and objects whose names start with search_ are left out, so only
    // the store's own schema is compared.
    auto const names = raw.rows("SELECT type,name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                                "AND name NOT LIKE 'search_%' ORDER BY type,name");
    std::vector<std::vector<std::string>> const expected {
        { "index", "account_page" },
        { "index", "cache_candidates" },
        { "index", "cached_bodies" },
        { "index", "cached_body_sizes" },
        { "index", "folder_status" },
        { "index", "message_page" },
        { "index", "outbox_message_id" },
        { "index", "thread_owners" },
        { "index", "thread_reference" },
        { "table", "cache_policy" },
        { "table", "cursors" },
        { "table", "drafts" },
        { "table", "message_links" },
        { "table", "messages" },
        { "table", "outbox" },
        { "table", "search" },
        { "table", "settings" },
        { "table", "sync_state" },
        { "trigger", "messages_ad" },
        { "trigger", "messages_ai" },
        { "trigger", "messages_au" },
    };
    // The list is exact, so adding, renaming or dropping any table, index or trigger must be
    // mirrored here.
    EXPECT_EQ(names, expected);
    // A new file holds no rows, not even default settings.
    for (char const* table : { "messages", "settings", "cursors", "drafts", "outbox", "sync_state", "cache_policy",
             "message_links", "search" }) {
        EXPECT_EQ(raw.scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
    }
    EXPECT_EQ(raw.scalar("SELECT group_concat(name) FROM pragma_table_info('messages')"),
        "account,folder,validity,uid,subject,sender,date,message_id,refs,unread,size,body,opened,received_at,pinned");
    EXPECT_EQ(raw.scalar("SELECT group_concat(name) FROM pragma_table_info('outbox')"),
        "id,account,recipient,subject,body,state,message_id");
}

TEST(OpenStore, ConnectionKeepsSixteenMebibytesOfPagesInMemory)
{
    TempFolder dir { "tavrin-store" };
    auto store = open_test_store(dir.path() / "mail.db");
    ASSERT_TRUE(store);
    // A negative size counts KiB rather than pages.
    auto const size = store->query_single("PRAGMA cache_size", [](Statement const& row) { return row.integer(0); });
    ASSERT_TRUE(size);
    // -16384 means 16384 KiB, which is 16 MiB.
    EXPECT_EQ(*size, -16384);
}

TEST(OpenStore, ConnectionEnforcesForeignKeys)
{
    TempFolder dir { "tavrin-store" };
    auto store = open_test_store(dir.path() / "mail.db");
    ASSERT_TRUE(store);
    // The link row names a message that does not exist. SQLITE_CONSTRAINT shows that the store's
    // connection enforces foreign keys.
    auto const orphan = store->execute("INSERT INTO message_links VALUES('a','INBOX',1,1,'<x@y>',0)");
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().primary_code(), SQLITE_CONSTRAINT);
}

TEST(OpenStore, LongLogIsCopiedBackByATidyOrByTheCommitThatReachesTheLimit)
{
    TempFolder dir { "tavrin-store" };
    auto store = open_test_store(dir.path() / "mail.db");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->execute_batch("CREATE TABLE filler(data BLOB)"));
    // One page of the log per 4 KiB written, and a few more for the tree.
    auto write_pages = [&](int pages) {
        // Writes a zeroblob of pages × 4096 bytes. The int64 keeps large page counts from
        // overflowing int.
        return store->execute("INSERT INTO filler VALUES(zeroblob(?))", std::int64_t { pages } * 4096);
    };
    auto const wal = dir.path() / "mail.db-wal";

    // Stays 50 pages under the tidy threshold, so the log is not yet long.
    ASSERT_TRUE(write_pages(k_log_tidy_pages - 50));
    EXPECT_FALSE(store->log_is_long());
    // Adding 100 pages takes the log 50 pages past the threshold.
    ASSERT_TRUE(write_pages(100));
    EXPECT_TRUE(store->log_is_long());
    // Copying the log back into the database means it no longer counts as long.
    ASSERT_TRUE(store->tidy_log());
    EXPECT_FALSE(store->log_is_long());
    // The next commit starts the copied log afresh instead of growing it.
    auto const tidied_size = std::filesystem::file_size(wal);
    ASSERT_TRUE(write_pages(100));
    EXPECT_FALSE(store->log_is_long());
    // The equal size shows that the log was reused from its start rather than appended to.
    EXPECT_EQ(std::filesystem::file_size(wal), tidied_size);

    // Past the limit, as with the engine's own setting, the commit copies
    // the log back itself.
    ASSERT_TRUE(write_pages(k_log_checkpoint_pages));
    EXPECT_FALSE(store->log_is_long());
    RawDb raw { dir.path() / "mail.db" };
    // Four rows, one per write_pages call, are read through a second connection, so none was lost
    // in the copies.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM filler"), "4");
}

} // namespace
} // namespace tavrin::storage
