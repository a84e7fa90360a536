#include "storage/migrations.h"

#include "base/try.h"
#include "mail/records.h"
#include "storage/outbox.h"
#include "storage/threads.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tavrin::storage {

namespace {

constexpr std::array<std::string_view, 7> k_step1 {
    "CREATE TABLE messages(account TEXT NOT NULL,folder TEXT NOT NULL,validity INTEGER NOT NULL,uid INTEGER NOT "
    "NULL,subject TEXT NOT NULL,sender TEXT NOT NULL,date TEXT NOT NULL,message_id TEXT NOT NULL,refs TEXT NOT "
    "NULL,unread INTEGER NOT NULL,size INTEGER NOT NULL,body TEXT,opened INTEGER,PRIMARY "
    "KEY(account,folder,validity,uid))",
    "CREATE TABLE settings(key TEXT PRIMARY KEY,value TEXT NOT NULL)",
    "CREATE TABLE cursors(account TEXT,folder TEXT,validity INTEGER,uid INTEGER,PRIMARY KEY(account,folder))",
    "CREATE VIRTUAL TABLE search USING fts5(subject,sender,body,content=messages,content_rowid=rowid)",
    "CREATE TABLE drafts(id INTEGER PRIMARY KEY,recipient TEXT NOT NULL,subject TEXT NOT NULL,body TEXT NOT NULL)",
    "CREATE TABLE outbox(id INTEGER PRIMARY KEY,account TEXT NOT NULL,recipient TEXT NOT NULL,subject TEXT NOT "
    "NULL,body TEXT NOT NULL,state TEXT NOT NULL CHECK(state IN ('queued','submitting','sent','uncertain')))",
    "CREATE INDEX message_page ON messages(account,folder,uid DESC)",
};

constexpr std::array<std::string_view, 12> k_step2 {
    "ALTER TABLE messages ADD COLUMN received_at INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE messages ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0",
    "CREATE TABLE sync_state(account TEXT NOT NULL,folder TEXT NOT NULL,validity INTEGER NOT NULL,high_uid INTEGER NOT "
    "NULL,history_before INTEGER NOT NULL,reconcile_before INTEGER NOT NULL,server_count INTEGER NOT NULL DEFAULT "
    "0,last_sync INTEGER NOT NULL DEFAULT 0,PRIMARY KEY(account,folder))",
    "INSERT INTO sync_state(account,folder,validity,high_uid,history_before,reconcile_before) SELECT "
    "c.account,c.folder,c.validity,c.uid,coalesce((SELECT min(uid) FROM messages m WHERE m.account=c.account AND "
    "m.folder=c.folder AND m.validity=c.validity),c.uid+1),c.uid+1 FROM cursors c",
    "CREATE TABLE cache_policy(account TEXT PRIMARY KEY,mode TEXT NOT NULL DEFAULT 'Smart',days INTEGER NOT NULL "
    "DEFAULT 60 CHECK(days BETWEEN 30 AND 90),quota INTEGER NOT NULL DEFAULT 262144000 CHECK(quota>=1048576))",
    "CREATE INDEX cache_candidates ON messages(account,received_at DESC,uid DESC) WHERE body IS NULL",
    "CREATE INDEX cached_bodies ON messages(account,received_at) WHERE body IS NOT NULL",
    "CREATE TRIGGER messages_ai AFTER INSERT ON messages BEGIN INSERT INTO search(rowid,subject,sender,body) "
    "VALUES(new.rowid,new.subject,new.sender,new.body); END",
    "CREATE TRIGGER messages_ad AFTER DELETE ON messages BEGIN INSERT INTO search(search,rowid,subject,sender,body) "
    "VALUES('delete',old.rowid,old.subject,old.sender,old.body); END",
    "CREATE TRIGGER messages_au AFTER UPDATE ON messages WHEN old.subject IS NOT new.subject OR old.sender IS NOT "
    "new.sender OR old.body IS NOT new.body BEGIN INSERT INTO search(search,rowid,subject,sender,body) "
    "VALUES('delete',old.rowid,old.subject,old.sender,old.body); INSERT INTO search(rowid,subject,sender,body) "
    "VALUES(new.rowid,new.subject,new.sender,new.body); END",
    "INSERT INTO search(search) VALUES('rebuild')",
    "PRAGMA user_version=2",
};

constexpr std::array<std::string_view, 3> k_step3 {
    "ALTER TABLE outbox ADD COLUMN message_id TEXT",
    "CREATE UNIQUE INDEX outbox_message_id ON outbox(message_id) WHERE message_id IS NOT NULL",
    "PRAGMA user_version=3",
};

// The engine cannot change a CHECK constraint in place, so admitting
// 'failed' means rebuilding the table with every row and id kept.
constexpr std::array<std::string_view, 6> k_step4 {
    "CREATE TABLE outbox_v4(id INTEGER PRIMARY KEY,account TEXT NOT NULL,recipient TEXT NOT NULL,subject TEXT NOT "
    "NULL,body TEXT NOT NULL,state TEXT NOT NULL CHECK(state IN "
    "('queued','submitting','sent','uncertain','failed')),message_id TEXT)",
    "INSERT INTO outbox_v4 SELECT id,account,recipient,subject,body,state,message_id FROM outbox",
    "DROP TABLE outbox",
    "ALTER TABLE outbox_v4 RENAME TO outbox",
    "CREATE UNIQUE INDEX outbox_message_id ON outbox(message_id) WHERE message_id IS NOT NULL",
    "PRAGMA user_version=4",
};

// Every state the outbox can name is one the table admits: a new state
// cannot ship without a step that rebuilds the table.
consteval bool admits_every_outbox_state(std::string_view create)
{
    for (auto const& row : base::k_enum_table<OutboxState>) {
        bool quoted = false;
        for (auto at = create.find(row.name); at != std::string_view::npos; at = create.find(row.name, at + 1)) {
            auto const end = at + row.name.size();
            quoted = quoted || (at > 0 && create[at - 1] == '\'' && end < create.size() && create[end] == '\'');
        }
        if (!quoted) {
            return false;
        }
    }
    return true;
}
static_assert(admits_every_outbox_state(k_step4[0]), "the outbox's CHECK must admit every OutboxState");

constexpr std::array<std::string_view, 3> k_step5 {
    "CREATE TABLE message_links(account TEXT NOT NULL,folder TEXT NOT NULL,validity INTEGER NOT NULL,uid INTEGER NOT "
    "NULL,reference TEXT NOT NULL,own INTEGER NOT NULL,PRIMARY KEY(account,folder,validity,uid,reference),FOREIGN "
    "KEY(account,folder,validity,uid) REFERENCES messages(account,folder,validity,uid) ON DELETE CASCADE)",
    "CREATE INDEX thread_reference ON message_links(account,reference)",
    "PRAGMA user_version=5",
};

constexpr std::array<std::string_view, 2> k_step6 {
    "CREATE INDEX thread_owners ON message_links(account,reference) WHERE own=1",
    "PRAGMA user_version=6",
};

constexpr int k_links_step = 5;

// Indexes that only speed up fixed statements, which without them read every
// message of the account (the header page orders by UID across folders) or
// every cached body in full (the cache usage sums body sizes; the folder
// status of every sync counts the cached ones). They are no step of their
// own, so the file stays at version 6 and readable both ways: a build
// without them keeps them up to date as it writes and never needs them.
// Created at every opening that passed the version check, inside its
// transaction.
constexpr std::string_view k_opening_indexes
    = "CREATE INDEX IF NOT EXISTS account_page ON messages(account,uid DESC);"
      "CREATE INDEX IF NOT EXISTS cached_body_sizes ON messages(account,length(CAST(body AS BLOB)),pinned,opened) "
      "WHERE body IS NOT NULL;"
      "CREATE INDEX IF NOT EXISTS folder_status ON messages(account,folder,validity,body IS NOT NULL)";

constexpr std::string_view k_read_version = "PRAGMA user_version";
constexpr std::string_view k_recover = "UPDATE outbox SET state=? WHERE state=?";
constexpr std::string_view k_backfill_source = "SELECT account,folder,validity,uid,message_id,refs FROM messages";

StorageResult<std::int64_t> read_version(MailStore& store)
{
    return store.query_single(k_read_version, [](Statement const& row) { return row.integer(0); });
}

// The fields the links are computed from; the rest stay empty.
StorageResult<mail::Header> backfill_header(Statement const& row)
{
    mail::Header header;
    auto account = TRY(row.text(0));
    auto folder = TRY(row.text(1));
    auto validity = TRY(row.u32(2));
    auto uid = TRY(row.u32(3));
    auto message_id = TRY(row.text(4));
    auto references = TRY(row.text(5));
    header.account = mail::AccountId { std::move(account) };
    header.folder = mail::FolderName { std::move(folder) };
    header.uid_validity = mail::UidValidity { validity };
    header.uid = mail::Uid { uid };
    header.message_id = std::move(message_id);
    header.references = std::move(references);
    return header;
}

// Fills message_links for every stored message. The links are written
// while the read is still running, on the same connection.
StorageResult<void> backfill_message_links(MailStore& store)
{
    auto source = TRY(store.query(k_backfill_source));
    for (;;) {
        auto const row = TRY(source.step());
        if (!row) {
            return {};
        }
        auto const header = TRY(backfill_header(source));
        TRY(rewrite_message_links(store, header));
    }
}

StorageResult<void> run_missing_steps(MailStore& store, std::int64_t stored)
{
    // A negative version reads as a new file; on a file that has tables,
    // step 1 then fails because they exist, and nothing changes.
    std::int64_t const from = std::max<std::int64_t>(stored, 0);
    for (int step = 1; step <= k_migration_steps; ++step) {
        // Step 1 writes no version, so version 0 and 1 both lack step 2;
        // only version 0 lacks step 1.
        bool const missing = step == 1 ? from == 0 : from < step;
        if (!missing) {
            continue;
        }
        TRY(store.execute_batch(migration_step_script(step)));
        if (step == k_links_step) {
            TRY(backfill_message_links(store));
        }
    }
    return {};
}

} // namespace

std::span<std::string_view const> migration_step_statements(int step)
{
    switch (step) {
    case 1:
        return k_step1;
    case 2:
        return k_step2;
    case 3:
        return k_step3;
    case 4:
        return k_step4;
    case 5:
        return k_step5;
    case 6:
        return k_step6;
    default:
        return {};
    }
}

std::string migration_step_script(int step)
{
    std::string script;
    for (std::string_view const statement : migration_step_statements(step)) {
        if (!script.empty()) {
            script += ';';
        }
        script += statement;
    }
    return script;
}

StorageResult<std::int64_t> recover_interrupted_submissions(MailStore& store)
{
    return store.execute(k_recover, OutboxState::Uncertain, OutboxState::Submitting);
}

StorageResult<void> migrate(MailStore& store)
{
    auto const stored = TRY(read_version(store));
    if (stored > k_schema_version) {
        return std::unexpected(StorageError::refused());
    }
    return store.transaction([&](MailStore& s) -> StorageResult<void> {
        TRY(run_missing_steps(s, stored));
        TRY(s.execute_batch(k_opening_indexes));
        TRY(recover_interrupted_submissions(s));
        return {};
    });
}

} // namespace tavrin::storage
