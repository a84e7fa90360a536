#pragma once
// The store handle: the one connection of the process to the encrypted mail
// database, and how every store file runs its SQL.
//
// How store code runs statements:
//   - Every single statement comes from the connection's statement cache:
//     `store.prepare(sql)` lends one out, `store.query(sql, values...)` lends
//     one out with its parameters bound, `store.execute(sql, values...)` runs
//     a change and answers the changed row count. Values are always bound as
//     parameters; never build SQL text from data.
//   - Read rows with Statement::step()/step_row() and the strict column
//     readers (text, integer, u32, flag, optional_*); query_optional() and
//     query_single() read a query's one row through a reader function.
//   - Anything that runs more than one statement goes through
//     `store.transaction([&](MailStore& s) -> StorageResult<T> {...})`:
//     BEGIN DEFERRED, the body, COMMIT; a failing body or COMMIT rolls back
//     (when the engine still reports an open transaction) and the first
//     failure is answered. Let every lease end inside the body.
//   - execute_batch() is for fixed multi-statement scripts (schema changes)
//     only; it bypasses the cache.
//
// The handle is used by one thread at a time (the connection is opened
// without the engine's mutex); the application state's store mutex
// serialises every use. It is never reopened: nothing else opens the file.

#include "base/secret_string.h"
#include "base/try.h"
#include "storage/folder_counts.h"
#include "storage/statement.h"
#include "storage/storage_error.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;

namespace tavrin::storage {

inline constexpr int k_busy_timeout_ms = 5000;
// A commit that leaves this many pages in the write-ahead log copies them
// back into the database file itself, as the engine does by default.
inline constexpr int k_log_checkpoint_pages = 1000;
// From this many on, log_is_long() asks for a tidy_log() at a quiet moment,
// so that commits seldom reach the limit above.
inline constexpr int k_log_tidy_pages = k_log_checkpoint_pages / 2;

class MailStore {
public:
    MailStore(MailStore&& other) noexcept;
    MailStore& operator=(MailStore&& other) noexcept;
    MailStore(MailStore const&) = delete;
    MailStore& operator=(MailStore const&) = delete;
    ~MailStore();

    // A statement from the cache (prepared on first use). The text must hold
    // exactly one statement.
    [[nodiscard]] StorageResult<Statement> prepare(std::string_view sql);

    // A statement from the cache with the values bound to parameters 1..n,
    // ready to be stepped.
    template<typename... Args> [[nodiscard]] StorageResult<Statement> query(std::string_view sql, Args const&... args)
    {
        auto statement = TRY(prepare(sql));
        TRY(statement.bind_all(args...));
        return statement;
    }

    // Runs a query for its first row and turns it into a value with
    // `read(row)` (which answers a StorageResult); none when there is no row.
    template<typename Read, typename... Args>
    [[nodiscard]] auto query_optional(std::string_view sql, Read&& read, Args const&... args)
        -> StorageResult<std::optional<typename std::invoke_result_t<Read&, Statement const&>::value_type>>
    {
        using Value = typename std::invoke_result_t<Read&, Statement const&>::value_type;
        auto statement = TRY(query(sql, args...));
        auto const found = TRY(statement.step());
        if (!found) {
            return std::optional<Value> {};
        }
        auto value = TRY(read(std::as_const(statement)));
        return std::optional<Value> { std::move(value) };
    }

    // As query_optional, for a query that must yield a row: NoRow otherwise.
    template<typename Read, typename... Args>
    [[nodiscard]] auto query_single(std::string_view sql, Read&& read, Args const&... args)
        -> std::invoke_result_t<Read&, Statement const&>
    {
        auto value = TRY(query_optional(sql, read, args...));
        if (!value) {
            return std::unexpected(StorageError::no_row());
        }
        return std::move(*value);
    }

    // Runs one change statement to its end and answers the changed rows.
    template<typename... Args>
    [[nodiscard]] StorageResult<std::int64_t> execute(std::string_view sql, Args const&... args)
    {
        auto statement = TRY(query(sql, args...));
        TRY(statement.run());
        return changes();
    }

    // Runs a fixed script of one or more statements outside the cache; rows
    // the script answers are ignored.
    [[nodiscard]] StorageResult<void> execute_batch(std::string_view sql);

    // Runs `body(*this)` inside BEGIN DEFERRED ... COMMIT. The body answers a
    // StorageResult; its failure (or COMMIT's) rolls everything back.
    template<typename Body> [[nodiscard]] auto transaction(Body&& body) -> std::invoke_result_t<Body&, MailStore&>
    {
        using Result = std::invoke_result_t<Body&, MailStore&>;
        TRY(execute_batch("BEGIN DEFERRED"));
        Result result = body(*this);
        if (!result) {
            rollback_if_open();
            return result;
        }
        TRY(commit());
        return result;
    }

    // As transaction(), for writes that can be made again from their source
    // (a batch of headers fetched from the server): the commit does not wait
    // until the disk has it, so a power cut may undo it, never tear it. The
    // next ordinary commit makes it durable as well; every other write keeps
    // waiting for the disk.
    template<typename Body>
    [[nodiscard]] auto replayable_transaction(Body&& body) -> std::invoke_result_t<Body&, MailStore&>
    {
        using Result = std::invoke_result_t<Body&, MailStore&>;
        TRY(execute_batch(k_replayable_sync));
        Result result = transaction(body);
        if (auto restored = execute_batch(k_durable_sync); !restored && result) {
            return Result { std::unexpect, restored.error() };
        }
        return result;
    }

    // True while a transaction is open on the connection.
    [[nodiscard]] bool in_transaction() const;
    [[nodiscard]] std::int64_t last_insert_rowid() const;
    // Rows changed by the most recent change statement.
    [[nodiscard]] std::int64_t changes() const;

    // The SQL texts the statement cache keeps, most recently used first.
    [[nodiscard]] std::vector<std::string> cached_statements() const;

    // What has been written to `messages` so far: rows changed through this
    // connection (every change statement, trigger and cascade counts, rolled
    // back or not) and commits made through any other connection.
    [[nodiscard]] StorageResult<WriteMark> write_mark();

    // The folder status counts kept between calls (sync_store's).
    [[nodiscard]] FolderCountCache& folder_counts();

    // True when the write-ahead log holds k_log_tidy_pages or more pages
    // that are not yet in the database file.
    [[nodiscard]] bool log_is_long() const;
    // Copies the write-ahead log back into the database file, so that the
    // next commit starts it afresh (a passive checkpoint).
    [[nodiscard]] StorageResult<void> tidy_log();

private:
    // In write-ahead mode a commit under NORMAL is not flushed to the disk;
    // FULL, the engine's default, flushes every commit.
    static constexpr std::string_view k_replayable_sync = "PRAGMA synchronous=NORMAL";
    static constexpr std::string_view k_durable_sync = "PRAGMA synchronous=FULL";

    struct Connection;
    explicit MailStore(std::unique_ptr<Connection> connection);
    friend StorageResult<MailStore> open_store(std::filesystem::path const& path, base::SecretString const& key);

    [[nodiscard]] StorageResult<void> commit();
    void rollback_if_open();

    std::unique_ptr<Connection> m_connection;
};

// Opens (creating when missing) the database file with a raw 256-bit key
// given as 64 hexadecimal digits, checks the key fits, configures the
// connection, brings the schema to the current version and turns
// interrupted submissions into "uncertain". The file and the engine's side
// files (journal, WAL, shared memory) are owner-only (0600) whatever the
// umask; ones found wider are put back. A key of any other form fails with
// InvalidKey before the file is touched.
[[nodiscard]] StorageResult<MailStore> open_store(std::filesystem::path const& path, base::SecretString const& key);

// True when the key is exactly 64 characters of 0-9, a-f, A-F.
[[nodiscard]] bool is_valid_store_key(std::string_view key);

} // namespace tavrin::storage
