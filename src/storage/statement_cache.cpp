/*
 * Prepares statements once and lends them out as Statement leases. take moves a matching entry out
 * of the list, or prepares a new statement. give_back, called by Statement on release, puts the
 * statement at the front and trims the tail down to k_statement_cache_capacity. Lookups compare
 * the exact SQL text and walk the list linearly.
 */
#include "storage/statement_cache.h"

#include "base/utf8.h"

#include <algorithm>
#include <limits>
#include <sqlite3.h>
#include <utility>

namespace tavrin::storage {

namespace {

// For example, "SELECT 1; " leaves the tail "; ", which passes, while "SELECT 1; SELECT 2" fails.
// A trailing SQL comment also fails.
bool is_blank_tail(char const* tail)
{
    // Only white space and a trailing semicolon's leftovers may follow the
    // one statement; anything else is a second statement.
    for (; *tail != '\0'; ++tail) {
        char const c = *tail;
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') {
            return false;
        }
    }
    return true;
}

} // namespace

StorageResult<Statement> StatementCache::take(std::string_view sql)
{
    auto const found = std::ranges::find_if(m_entries, [&](Entry const& entry) { return entry.sql == sql; });
    if (found != m_entries.end()) {
        Entry entry = std::move(*found);
        m_entries.erase(found);
        return Statement { this, m_db, std::move(entry.sql), std::move(entry.statement) };
    }

    // The length has to fit the int the engine takes.
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::unexpected(StorageError::database(SQLITE_TOOBIG, "statement text too long"));
    }
    std::string text { sql };
    sqlite3_stmt* raw = nullptr;
    char const* tail = nullptr;
    // The length given counts the terminating NUL. SQLITE_PREPARE_PERSISTENT tells the engine the
    // statement will be kept and reused.
    int const rc = sqlite3_prepare_v3(
        m_db, text.c_str(), static_cast<int>(text.size()) + 1, SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    // Wrapping the handle first means it is finalized on every early return below.
    StatementPtr statement { raw };
    if (rc != SQLITE_OK) {
        return std::unexpected(StorageError::database(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db)));
    }
    // Text that is empty or holds only a comment prepares successfully but yields no statement.
    if (!statement) {
        return std::unexpected(StorageError::database(SQLITE_MISUSE, "statement text holds no statement"));
    }
    if (tail != nullptr && !is_blank_tail(tail)) {
        return std::unexpected(StorageError::database(SQLITE_MISUSE, "statement text holds more than one statement"));
    }
    return Statement { this, m_db, std::move(text), std::move(statement) };
}

void StatementCache::give_back(std::string sql, StatementPtr statement)
{
    // A second copy prepared while the first was lent out replaces it.
    std::erase_if(m_entries, [&](Entry const& entry) { return entry.sql == sql; });
    m_entries.push_front(Entry { std::move(sql), std::move(statement) });
    // Entries dropped from the back are the least recently used; dropping them finalizes them.
    while (m_entries.size() > k_statement_cache_capacity) {
        m_entries.pop_back();
    }
}

std::vector<std::string> StatementCache::texts() const
{
    std::vector<std::string> result;
    result.reserve(m_entries.size());
    for (Entry const& entry : m_entries) {
        result.push_back(entry.sql);
    }
    return result;
}

} // namespace tavrin::storage
