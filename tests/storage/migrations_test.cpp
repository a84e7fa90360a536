// Upgrading files written by earlier versions. Each old file is built here
// by running the earlier steps' own statements and filling the tables that
// version had, then opened through the store.
#include "storage/migrations.h"
#include "storage/store.h"
#include "storage/store_test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrin::storage {
namespace {

using test_folders::TempFolder;
using testing::file_bytes;
using testing::open_test_store;
using testing::RawDb;
using Rows = std::vector<std::vector<std::string>>;

// Writes a file at `version` (1..6) with two messages of one thread, two
// folder cursors and three outbox entries. Version 1 is step 1 with the
// number written by hand: the program itself never wrote 1.
void build_file(std::filesystem::path const& file, int version)
{
    RawDb raw { file };
    // Every file this program wrote is in write-ahead mode.
    raw.exec("PRAGMA journal_mode=WAL");
    for (int step = 1; step <= version; ++step) {
        raw.exec(migration_step_script(step));
    }
    if (version == 1) {
        raw.exec("PRAGMA user_version=1");
    }

    raw.exec(
        "INSERT INTO messages(account,folder,validity,uid,subject,sender,date,message_id,refs,unread,size,body,opened)"
        " VALUES('a1','INBOX',7,10,'Quarterly report','ann@example.org','Mon, 1 Jan 2024 10:00:00 +0000',"
        "'<m10@example.org>','',1,100,'numbers attached',NULL),"
        "('a1','INBOX',7,20,'Re: Quarterly report','bob@example.org','Tue, 2 Jan 2024 10:00:00 +0000',"
        "'<m20@example.org>','<m10@example.org>',0,200,NULL,NULL)");
    raw.exec("INSERT INTO cursors VALUES('a1','INBOX',7,42),('a1','Archive',9,5)");
    bool const has_message_ids = version >= 3;
    raw.exec(std::string("INSERT INTO outbox(id,account,recipient,subject,body,state")
        + (has_message_ids ? ",message_id" : "") + ") VALUES(3,'a1','x@example.org','s3','b3','queued'"
        + (has_message_ids ? ",'<q3@tavrin-mail.invalid>'" : "") + "),(5,'a1','y@example.org','s5','b5','sent'"
        + (has_message_ids ? ",'<q5@tavrin-mail.invalid>'" : "") + "),(8,'a1','z@example.org','s8','b8','submitting'"
        + (has_message_ids ? ",'<q8@tavrin-mail.invalid>'" : "") + ")");
    if (version >= 5) {
        // What the backfill wrote when this file reached version 5.
        raw.exec("INSERT INTO message_links VALUES('a1','INBOX',7,10,'<m10@example.org>',1),"
                 "('a1','INBOX',7,20,'<m10@example.org>',0),('a1','INBOX',7,20,'<m20@example.org>',1)");
    }
}

Rows schema_of(std::filesystem::path const& file)
{
    RawDb raw { file };
    return raw.rows("SELECT type,name,tbl_name,sql FROM sqlite_master ORDER BY type,name");
}

TEST(Migration, EveryOlderVersionReachesTheCurrentSchemaWithItsRowsKept)
{
    TempFolder dir { "tavrin-store" };
    auto const fresh = dir.path() / "fresh.db";
    ASSERT_TRUE(open_test_store(fresh));
    Rows const current_schema = schema_of(fresh);

    for (int version = 1; version <= 6; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        auto const file = dir.path() / ("v" + std::to_string(version) + ".db");
        build_file(file, version);

        auto store = open_test_store(file);
        ASSERT_TRUE(store) << store.error().message;

        // Further opening-time writes go through the store; checks through a raw connection.
        RawDb raw { file };
        EXPECT_EQ(raw.scalar("PRAGMA user_version"), "6");
        EXPECT_EQ(schema_of(file), current_schema);

        EXPECT_EQ(
            raw.rows("SELECT account,folder,validity,uid,reference,own FROM message_links ORDER BY uid,reference"),
            (Rows { { "a1", "INBOX", "7", "10", "<m10@example.org>", "1" },
                { "a1", "INBOX", "7", "20", "<m10@example.org>", "0" },
                { "a1", "INBOX", "7", "20", "<m20@example.org>", "1" } }));

        // Only a file that lacked the checkpoints has them seeded from its cursors.
        Rows const seeded { { "a1", "Archive", "9", "5", "6", "6", "0", "0" },
            { "a1", "INBOX", "7", "42", "10", "43", "0", "0" } };
        EXPECT_EQ(raw.rows("SELECT * FROM sync_state ORDER BY folder"), version == 1 ? seeded : Rows {});

        EXPECT_EQ(raw.rows("SELECT uid FROM messages WHERE rowid IN (SELECT rowid FROM search WHERE search MATCH "
                           "'quarterly') ORDER BY uid"),
            (Rows { { "10" }, { "20" } }));
        EXPECT_EQ(
            raw.rows("SELECT uid FROM messages WHERE rowid IN (SELECT rowid FROM search WHERE search MATCH 'numbers')"),
            (Rows { { "10" } }));

        bool const had_ids = version >= 3;
        EXPECT_EQ(raw.rows("SELECT id,state,message_id FROM outbox ORDER BY id"),
            (Rows { { "3", "queued", had_ids ? "<q3@tavrin-mail.invalid>" : "NULL" },
                { "5", "sent", had_ids ? "<q5@tavrin-mail.invalid>" : "NULL" },
                { "8", "uncertain", had_ids ? "<q8@tavrin-mail.invalid>" : "NULL" } }));

        EXPECT_TRUE(store->execute("INSERT INTO outbox(account,recipient,subject,body,state,message_id) "
                                   "VALUES('a1','r','s','b','failed','<dup@tavrin-mail.invalid>')"));
        auto const duplicate = store->execute("INSERT INTO outbox(account,recipient,subject,body,state,message_id) "
                                              "VALUES('a1','r','s','b','queued','<dup@tavrin-mail.invalid>')");
        ASSERT_FALSE(duplicate);
        EXPECT_EQ(duplicate.error().primary_code(), SQLITE_CONSTRAINT);
    }
}

struct RefusedFileCase {
    char const* name;
    int built_version;
    char const* change; // applied to the built file before opening
    StorageErrorKind kind;
    char const* stored_version;
};

TEST(Migration, RefusedOrFailedUpgradeLeavesTheFileByteForByteUnchanged)
{
    RefusedFileCase const cases[] = {
        { "newer version", 6, "PRAGMA user_version=7", StorageErrorKind::Refused, "7" },
        // The backfill reads a UID that does not fit 32 bits half-way through.
        { "failure in the backfill", 4,
            "INSERT INTO messages(account,folder,validity,uid,subject,sender,date,message_id,refs,unread,size)"
            " VALUES('a1','INBOX',7,4294967296,'s','f','d','<big@example.org>','',0,1)",
            StorageErrorKind::Database, "4" },
        // Read as a new file: step 1 fails on the existing tables.
        { "negative version", 2, "PRAGMA user_version=-1", StorageErrorKind::Database, "-1" },
        // The last write of the opening fails, after the speed-only indexes
        // were created: they go with the rest of the transaction.
        { "failure in the recovery", 6,
            "CREATE TRIGGER refuse_recovery BEFORE UPDATE ON outbox BEGIN SELECT RAISE(ABORT,'refused'); END",
            StorageErrorKind::Database, "6" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir { "tavrin-store" };
        auto const file = dir.path() / "mail.db";
        build_file(file, c.built_version);
        RawDb { file }.exec(c.change);
        Rows const schema_before = schema_of(file);
        auto const before = file_bytes(file);

        auto const store = open_test_store(file);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().kind, c.kind);

        EXPECT_EQ(file_bytes(file), before);
        RawDb raw { file };
        EXPECT_EQ(raw.scalar("PRAGMA user_version"), c.stored_version);
        EXPECT_EQ(schema_of(file), schema_before);
        EXPECT_EQ(raw.scalar("SELECT state FROM outbox WHERE id=8"), "submitting");
    }
}

TEST(Migration, EveryOpeningRecoversInterruptedSubmissionsOnly)
{
    TempFolder dir { "tavrin-store" };
    auto const file = dir.path() / "mail.db";
    ASSERT_TRUE(open_test_store(file));
    {
        RawDb raw { file };
        raw.exec("INSERT INTO outbox(id,account,recipient,subject,body,state) VALUES"
                 "(1,'a1','r','s','b','queued'),(2,'a2','r','s','b','submitting'),(3,'a1','r','s','b','sent'),"
                 "(4,'a1','r','s','b','failed'),(5,'a1','r','s','b','uncertain'),(6,'a1','r','s','b','submitting')");
    }
    ASSERT_TRUE(open_test_store(file));
    RawDb raw { file };
    EXPECT_EQ(raw.rows("SELECT id,state FROM outbox ORDER BY id"),
        (Rows { { "1", "queued" }, { "2", "uncertain" }, { "3", "sent" }, { "4", "failed" }, { "5", "uncertain" },
            { "6", "uncertain" } }));
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), "6");
}

} // namespace
} // namespace tavrin::storage
