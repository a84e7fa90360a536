#include "storage/store.h"

#include "base/owned.h"
#include "base/sys.h"
#include "base/try.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "storage/migrations.h"
#include "storage/statement_cache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>

namespace tavrin::storage {

namespace {

using DatabasePtr = base::Owned<sqlite3, sqlite3_close_v2>;

constexpr std::size_t k_key_digits = 64;
constexpr std::string_view k_key_prefix = "PRAGMA key='x''";
constexpr std::string_view k_key_suffix = "'''";
constexpr std::size_t k_key_statement_size = k_key_prefix.size() + k_key_digits + k_key_suffix.size();

constexpr int k_lookaside_slot_bytes = 1200;
constexpr int k_lookaside_slots = 300;

constexpr std::string_view k_probe = "SELECT count(*) FROM sqlite_master";
// Moves whenever another connection has committed; this connection's own
// commits leave it alone.
constexpr std::string_view k_data_version = "PRAGMA data_version";
constexpr std::string_view k_connection_pragmas = "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;";
// Every page read from the file is decrypted and authenticated, so keeping
// the pages of search and conversations in memory is what makes them fast
// on a large mailbox; the engine's default keeps 2 MiB.
constexpr std::string_view k_page_cache = "PRAGMA cache_size=-16384";

constexpr bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

StorageError connection_error(sqlite3* db)
{
    return StorageError::database(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

// Runs a script outside the statement cache; nothing of it is kept.
StorageResult<void> run_script(sqlite3* db, char const* sql)
{
    char* message = nullptr;
    int const rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    StorageResult<void> result;
    if (rc != SQLITE_OK) {
        result = std::unexpected(
            StorageError::database(sqlite3_extended_errcode(db), message != nullptr ? message : sqlite3_errstr(rc)));
    }
    sqlite3_free(message);
    return result;
}

// The key goes into the statement text as a raw-key literal: x'<digits>'
// inside an SQL string, its quotes doubled. The text lives in a fixed
// buffer that is wiped as soon as the statement has run.
StorageResult<void> apply_key(sqlite3* db, base::SecretString const& key)
{
    std::array<char, k_key_statement_size + 1> text {};
    auto out = std::ranges::copy(k_key_prefix, text.begin()).out;
    out = std::ranges::copy(key.view(), out).out;
    out = std::ranges::copy(k_key_suffix, out).out;
    *out = '\0';
    // The legacy prepare keeps no copy of the text in the statement, unlike
    // the batch runner, so the key lives on only in the codec.
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare(db, text.data(), static_cast<int>(k_key_statement_size), &raw, nullptr);
    base::wipe_bytes(text.data(), text.size());
    if (rc == SQLITE_OK && raw != nullptr) {
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) { }
        if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    StorageResult<void> result;
    if (rc != SQLITE_OK) {
        result = std::unexpected(connection_error(db));
    }
    sqlite3_finalize(raw);
    return result;
}

// The files the engine keeps beside the database while it runs.
constexpr std::array<std::string_view, 3> k_side_file_suffixes { "-wal", "-shm", "-journal" };

// The database is its owner's alone. The engine would create it with the
// umask's mode, and it creates every side file with the database's mode, so
// the database is made (or put back to) 0600 before the engine opens it;
// side files left wider by an earlier run are put back too.
StorageResult<void> make_owner_only(std::string const& native)
{
    constexpr mode_t k_shared = S_IRWXG | S_IRWXO;
    constexpr mode_t k_owner_only = S_IRUSR | S_IWUSR;
    auto const failed = [](std::string_view what, base::FailureCause const& cause) {
        return std::unexpected(StorageError::database(SQLITE_CANTOPEN, std::string { what } + ": " + cause.detail));
    };
    auto const file = base::sys::open(native, O_RDWR | O_CREAT | O_CLOEXEC, k_owner_only);
    if (!file) {
        return failed("cannot create or open the database file", file.error());
    }
    auto const found = base::sys::fstat(file->get());
    if (!found) {
        return failed("cannot create or open the database file", found.error());
    }
    if ((found->st_mode & k_shared) != 0) {
        if (auto const narrowed = base::sys::fchmod(file->get(), k_owner_only); !narrowed) {
            return failed("cannot make the database file owner-only", narrowed.error());
        }
    }
    for (std::string_view const suffix : k_side_file_suffixes) {
        std::string const side = native + std::string { suffix };
        auto const side_found = base::sys::lstat(side);
        if (!side_found || !S_ISREG(side_found->st_mode) || (side_found->st_mode & k_shared) == 0) {
            continue;
        }
        if (auto const narrowed = base::sys::chmod(side, k_owner_only); !narrowed) {
            return failed("cannot make a journal file of the database owner-only", narrowed.error());
        }
    }
    return {};
}

// The first read decrypts page 1: a key that does not fit the file fails
// here, before anything is written.
StorageResult<void> probe(MailStore& store)
{
    TRY(store.query_single(k_probe, [](Statement const& row) { return row.integer(0); }));
    return {};
}

} // namespace

struct MailStore::Connection {
    explicit Connection(DatabasePtr database)
        : db(std::move(database))
        , cache(db.get())
    {
        sqlite3_update_hook(db.get(), &Connection::count_change, this);
        sqlite3_wal_hook(db.get(), &Connection::after_commit, this);
    }
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;
    ~Connection()
    {
        sqlite3_update_hook(db.get(), nullptr, nullptr);
        sqlite3_wal_hook(db.get(), nullptr, nullptr);
    }

    // The engine calls this for every row a statement inserts, updates or
    // deletes in a rowid table, also from triggers and cascades. (It skips
    // rows replaced by OR REPLACE and a whole-table delete without triggers;
    // `messages` has a delete trigger and is never written with REPLACE.)
    static void count_change(void* self, int operation, char const* database, char const* table, sqlite3_int64)
    {
        if (std::strcmp(table, "messages") != 0 || std::strcmp(database, "main") != 0) {
            return;
        }
        MessageRowChanges& changes = static_cast<Connection*>(self)->message_changes;
        if (operation == SQLITE_INSERT) {
            ++changes.inserted;
        } else if (operation == SQLITE_UPDATE) {
            ++changes.updated;
        } else {
            ++changes.deleted;
        }
    }

    // The engine's own checkpoint after a commit, which this hook replaces,
    // with the length of the log noted for log_is_long().
    static int after_commit(void* self, sqlite3*, char const* database, int pages)
    {
        auto* const connection = static_cast<Connection*>(self);
        connection->log_pages = pages;
        if (pages >= k_log_checkpoint_pages) {
            connection->checkpoint(database);
        }
        return SQLITE_OK;
    }

    int checkpoint(char const* database)
    {
        int in_log = 0;
        int copied = 0;
        int const rc = sqlite3_wal_checkpoint_v2(db.get(), database, SQLITE_CHECKPOINT_PASSIVE, &in_log, &copied);
        if (rc == SQLITE_OK) {
            log_pages = in_log - copied;
        }
        return rc;
    }

    // Declared in this order so the cached statements are finalised before
    // the connection closes.
    DatabasePtr db;
    StatementCache cache;
    int log_pages = 0;
    MessageRowChanges message_changes;
    FolderCountCache folder_counts;
};

MailStore::MailStore(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection))
{
}

MailStore::MailStore(MailStore&& other) noexcept = default;
MailStore& MailStore::operator=(MailStore&& other) noexcept = default;
MailStore::~MailStore() = default;

StorageResult<Statement> MailStore::prepare(std::string_view sql)
{
    return m_connection->cache.take(sql);
}

StorageResult<void> MailStore::execute_batch(std::string_view sql)
{
    std::string const text { sql };
    return run_script(m_connection->db.get(), text.c_str());
}

StorageResult<void> MailStore::commit()
{
    auto committed = execute_batch("COMMIT");
    // A COMMIT that failed (or left the transaction open, as a busy one
    // does) must not leave the transaction hanging over the next operation.
    rollback_if_open();
    return committed;
}

void MailStore::rollback_if_open()
{
    // The engine may already have rolled back on its own (a full disk, an
    // interrupt); a ROLLBACK then would fail, so ask first. Its own failure
    // changes nothing about the answer.
    if (in_transaction()) {
        (void)execute_batch("ROLLBACK");
    }
}

bool MailStore::in_transaction() const
{
    return sqlite3_get_autocommit(m_connection->db.get()) == 0;
}

std::int64_t MailStore::last_insert_rowid() const
{
    return sqlite3_last_insert_rowid(m_connection->db.get());
}

std::int64_t MailStore::changes() const
{
    return sqlite3_changes64(m_connection->db.get());
}

std::vector<std::string> MailStore::cached_statements() const
{
    return m_connection->cache.texts();
}

StorageResult<WriteMark> MailStore::write_mark()
{
    auto const others = TRY(query_single(k_data_version, [](Statement const& row) { return row.integer(0); }));
    return WriteMark { m_connection->message_changes, others };
}

FolderCountCache& MailStore::folder_counts()
{
    return m_connection->folder_counts;
}

bool MailStore::log_is_long() const
{
    return m_connection->log_pages >= k_log_tidy_pages;
}

StorageResult<void> MailStore::tidy_log()
{
    if (int const rc = m_connection->checkpoint("main"); rc != SQLITE_OK) {
        return std::unexpected(connection_error(m_connection->db.get()));
    }
    return {};
}

bool is_valid_store_key(std::string_view key)
{
    return key.size() == k_key_digits && std::ranges::all_of(key, is_hex_digit);
}

StorageResult<MailStore> open_store(std::filesystem::path const& path, base::SecretString const& key)
{
    if (!is_valid_store_key(key.view())) {
        return std::unexpected(StorageError::invalid_key());
    }

    std::string const& native = path.native();
    if (native.find('\0') != std::string::npos) {
        return std::unexpected(StorageError::database(SQLITE_CANTOPEN, "database path contains a NUL character"));
    }
    if (!base::is_valid_utf8(native)) {
        return std::unexpected(StorageError::database(SQLITE_CANTOPEN, "database path is not valid Unicode"));
    }

    TRY(make_owner_only(native));

    sqlite3* raw = nullptr;
    int const rc = sqlite3_open_v2(
        native.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    DatabasePtr db { raw };
    if (rc != SQLITE_OK) {
        if (!db) {
            return std::unexpected(StorageError::database(rc, sqlite3_errstr(rc)));
        }
        return std::unexpected(connection_error(db.get()));
    }
    sqlite3_extended_result_codes(db.get(), 1);
    // Room for the engine's many small allocations of a batch's statements
    // beside the connection, instead of the general allocator (about 3 % of
    // an apply). Set before any statement exists, as the engine requires.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_LOOKASIDE, nullptr, k_lookaside_slot_bytes, k_lookaside_slots);
    if (int const busy = sqlite3_busy_timeout(db.get(), k_busy_timeout_ms); busy != SQLITE_OK) {
        return std::unexpected(connection_error(db.get()));
    }

    TRY(apply_key(db.get(), key));

    MailStore store { std::make_unique<MailStore::Connection>(std::move(db)) };

    TRY(probe(store));
    TRY(store.execute_batch(k_connection_pragmas));
    TRY(store.execute_batch(k_page_cache));
    TRY(migrate(store));
    return store;
}

} // namespace tavrin::storage
