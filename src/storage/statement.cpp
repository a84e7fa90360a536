/*
 * Wraps one prepared engine statement for as long as it is lent out. Binding calls fill
 * parameters, step, step_row and run advance the statement, and the column readers check each
 * value's storage class before converting it. Every failure becomes a StorageError: engine codes
 * go through engine_error, and type or range mismatches go through column_error as
 * SQLITE_MISMATCH. Moves null the source's cache and connection pointers and take its text and
 * statement. release runs on destruction, and also before a move assignment overwrites a live
 * lease.
 */
#include "storage/statement.h"

#include "base/try.h"
#include "base/utf8.h"
#include "storage/statement_cache.h"

#include <limits>
#include <sqlite3.h>
#include <utility>

namespace tavrin::storage {

void finalize_statement(sqlite3_stmt* statement)
{
    sqlite3_finalize(statement);
}

Statement::Statement(StatementCache* cache, sqlite3* db, std::string sql, StatementPtr statement)
    : m_cache(cache)
    , m_db(db)
    , m_sql(std::move(sql))
    , m_statement(std::move(statement))
{
}

Statement::Statement(Statement&& other) noexcept
    : m_cache(std::exchange(other.m_cache, nullptr))
    , m_db(std::exchange(other.m_db, nullptr))
    , m_sql(std::move(other.m_sql))
    , m_statement(std::move(other.m_statement))
{
}

// The self check matters because release would otherwise give this lease back and then move from
// the emptied object.
Statement& Statement::operator=(Statement&& other) noexcept
{
    // The current lease goes back to the cache before this object takes over the other one's.
    if (this != &other) {
        release();
        m_cache = std::exchange(other.m_cache, nullptr);
        m_db = std::exchange(other.m_db, nullptr);
        m_sql = std::move(other.m_sql);
        m_statement = std::move(other.m_statement);
    }
    return *this;
}

Statement::~Statement()
{
    release();
}

void Statement::release()
{
    // A moved-from or already released object has no statement, so destroying it does nothing.
    if (!m_statement) {
        return;
    }
    // Reset first: a statement left mid-read would keep its read transaction
    // (and its locks) open.
    sqlite3_reset(m_statement.get());
    // A cached statement keeps its bindings across resets, so without this the next lease would
    // see this lease's values in any parameter it left unbound.
    sqlite3_clear_bindings(m_statement.get());
    // Without a cache, the reset below finalizes the statement through StatementPtr's deleter.
    if (m_cache != nullptr) {
        m_cache->give_back(std::move(m_sql), std::move(m_statement));
    }
    m_statement.reset();
    m_cache = nullptr;
}

// For example, step reports SQLITE_CONSTRAINT and the connection holds SQLITE_CONSTRAINT_UNIQUE.
// Both have the same low byte, so the more precise extended code is reported.
StorageError Statement::engine_error(int code) const
{
    int const extended = m_db != nullptr ? sqlite3_extended_errcode(m_db) : code;
    // The connection's last error may belong to another call when the step
    // itself reported a plain code; prefer the step's own code then.
    int const reported = (extended & 0xff) == (code & 0xff) ? extended : code;
    return StorageError::database(reported, m_db != nullptr ? sqlite3_errmsg(m_db) : sqlite3_errstr(code));
}

// The message reads like "column 2 does not hold text".
StorageError Statement::column_error(int column, std::string_view problem) const
{
    std::string message = "column ";
    message += std::to_string(column);
    message += ' ';
    message += problem;
    return StorageError::database(SQLITE_MISMATCH, std::move(message));
}

StorageResult<void> Statement::bind_text(int index, std::string_view value)
{
    // The engine takes any bytes as text; reading them back would fail, so
    // refuse them before they are stored.
    if (!base::is_valid_utf8(value)) {
        return std::unexpected(StorageError::database(SQLITE_MISMATCH, "text is not valid UTF-8"));
    }
    // SQLITE_TRANSIENT makes the engine copy the bytes during the call, so `value` need only live
    // until it returns. The 64-bit call takes the size without narrowing it to int.
    int const rc
        = sqlite3_bind_text64(m_statement.get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) {
        return std::unexpected(engine_error(rc));
    }
    return {};
}

StorageResult<void> Statement::bind_integer(int index, std::int64_t value)
{
    int const rc = sqlite3_bind_int64(m_statement.get(), index, value);
    if (rc != SQLITE_OK) {
        return std::unexpected(engine_error(rc));
    }
    return {};
}

StorageResult<void> Statement::bind_null(int index)
{
    int const rc = sqlite3_bind_null(m_statement.get(), index);
    if (rc != SQLITE_OK) {
        return std::unexpected(engine_error(rc));
    }
    return {};
}

StorageResult<void> Statement::bind_pointer(int index, void* pointer, char const* type)
{
    // With no destructor given, the engine never frees `pointer`; the caller keeps ownership.
    int const rc = sqlite3_bind_pointer(m_statement.get(), index, pointer, type, nullptr);
    if (rc != SQLITE_OK) {
        return std::unexpected(engine_error(rc));
    }
    return {};
}

StorageResult<bool> Statement::step()
{
    int const rc = sqlite3_step(m_statement.get());
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // Any other code, such as SQLITE_BUSY or a constraint failure, becomes an error.
    return std::unexpected(engine_error(rc));
}

// Only the first row is checked; any further rows stay unread until release resets the statement.
StorageResult<void> Statement::step_row()
{
    auto const row = TRY(step());
    if (!row) {
        return std::unexpected(StorageError::no_row());
    }
    return {};
}

StorageResult<void> Statement::run()
{
    // Rows are discarded; the loop ends at the first SQLITE_DONE or the first error.
    for (;;) {
        auto const row = TRY(step());
        if (!row) {
            return {};
        }
    }
}

StorageResult<std::string> Statement::text(int column) const
{
    // The type is checked first because sqlite3_column_text would otherwise convert an integer or
    // real to text.
    if (sqlite3_column_type(m_statement.get(), column) != SQLITE_TEXT) {
        return std::unexpected(column_error(column, "does not hold text"));
    }
    auto const* bytes = sqlite3_column_text(m_statement.get(), column);
    // The byte count is taken after sqlite3_column_text, so it measures the UTF-8 form just
    // produced.
    auto const size = static_cast<std::size_t>(sqlite3_column_bytes(m_statement.get(), column));
    if (bytes == nullptr && size > 0) {
        return std::unexpected(StorageError::database(SQLITE_NOMEM, "out of memory"));
    }
    // The bytes are copied, so the result stays valid after the next step or reset.
    std::string value { reinterpret_cast<char const*>(bytes), size };
    // bind_text only guards text bound through it; this check covers text stored by any other
    // route.
    if (!base::is_valid_utf8(value)) {
        return std::unexpected(column_error(column, "holds text that is not valid UTF-8"));
    }
    return value;
}

StorageResult<std::optional<std::string>> Statement::optional_text(int column) const
{
    // Only NULL becomes an empty optional; any other non-text value still fails inside text.
    if (sqlite3_column_type(m_statement.get(), column) == SQLITE_NULL) {
        return std::optional<std::string> {};
    }
    auto value = TRY(text(column));
    return std::optional<std::string> { std::move(value) };
}

StorageResult<std::int64_t> Statement::integer(int column) const
{
    // A REAL, or TEXT that holds digits, fails here instead of being converted.
    if (sqlite3_column_type(m_statement.get(), column) != SQLITE_INTEGER) {
        return std::unexpected(column_error(column, "does not hold an integer"));
    }
    return static_cast<std::int64_t>(sqlite3_column_int64(m_statement.get(), column));
}

StorageResult<std::optional<std::int64_t>> Statement::optional_integer(int column) const
{
    if (sqlite3_column_type(m_statement.get(), column) == SQLITE_NULL) {
        return std::optional<std::int64_t> {};
    }
    auto const value = TRY(integer(column));
    return std::optional<std::int64_t> { value };
}

StorageResult<std::uint32_t> Statement::u32(int column) const
{
    auto const value = TRY(integer(column));
    // For example, -1 and 4294967296 both fail. std::in_range compares signed and unsigned values
    // without wrapping.
    if (!std::in_range<std::uint32_t>(value)) {
        return std::unexpected(column_error(column, "holds an integer outside 0..4294967295"));
    }
    return static_cast<std::uint32_t>(value);
}

StorageResult<bool> Statement::flag(int column) const
{
    // For example, 2 reads as true, and NULL fails because integer requires the INTEGER storage
    // class.
    auto const value = TRY(integer(column));
    return value != 0;
}

} // namespace tavrin::storage
