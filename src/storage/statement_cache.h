#pragma once
// The connection's cache of prepared statements, keyed by the exact SQL
// text, least recently used dropped first. A statement taken out is not in
// the cache until its lease ends; asking for the same text meanwhile
// prepares a second copy, so a statement can never be reset under a reader.

#include "storage/statement.h"
#include "storage/storage_error.h"

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tavrin::storage {

inline constexpr std::size_t k_statement_cache_capacity = 16;

class StatementCache {
public:
    explicit StatementCache(sqlite3* db)
        : m_db(db)
    {
    }
    StatementCache(StatementCache const&) = delete;
    StatementCache& operator=(StatementCache const&) = delete;

    // The cached statement for this text, or a newly prepared one. The text
    // must hold exactly one statement.
    [[nodiscard]] StorageResult<Statement> take(std::string_view sql);

    // The texts currently kept, most recently used first.
    [[nodiscard]] std::vector<std::string> texts() const;

private:
    friend class Statement;
    void give_back(std::string sql, StatementPtr statement);

    struct Entry {
        std::string sql;
        StatementPtr statement;
    };

    sqlite3* m_db;
    std::list<Entry> m_entries; // most recently used first
};

} // namespace tavrin::storage
