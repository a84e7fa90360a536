/*
 * Implements the helpers the store tests share. open_test_store opens the real store with the key
 * wrapped as a secret. StoreFixture opens one store per test in its own folder. RawDb is a
 * separate SQLite connection, keyed like the store, that runs SQL and returns every value as text.
 * It throws on any failure, so a check made through it cannot quietly pass on an error.
 */
#include "storage/store_test_support.h"

#include "support/file_contents.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace tavrin::storage::testing {

StorageResult<MailStore> open_test_store(std::filesystem::path const& file, std::string_view key)
{
    // The key is wrapped in base::SecretString before it reaches open_store.
    return open_store(file, base::SecretString { key });
}

void StoreFixture::SetUp()
{
    // A failing ASSERT_TRUE returns only from SetUp and leaves m_store empty, so derived fixtures
    // must check HasFatalFailure before calling store().
    auto opened = open_test_store(file());
    ASSERT_TRUE(opened) << opened.error().message;
    m_store.emplace(std::move(*opened));
}

RawDb::RawDb(std::filesystem::path const& file, std::string_view key)
{
    sqlite3* raw = nullptr;
    int const rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The handle is taken before rc is checked because SQLite can allocate a handle even when
    // opening fails, and that handle must still be closed.
    m_db.reset(raw);
    if (rc != SQLITE_OK) {
        throw std::runtime_error("cannot open test database");
    }
    exec("PRAGMA key='x''" + std::string { key } + "'''");
    // The foreign-key setting belongs to each connection, so this connection is switched on to
    // enforce foreign keys as the store does.
    exec("PRAGMA foreign_keys=ON");
}

void RawDb::exec(std::string const& sql)
{
    char* message = nullptr;
    int const rc = sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, &message);
    // The message is copied before sqlite3_free releases it.
    std::string const text = message != nullptr ? message : "";
    sqlite3_free(message);
    if (rc != SQLITE_OK) {
        throw std::runtime_error("test SQL failed: " + text + " in: " + sql);
    }
}

std::vector<std::vector<std::string>> RawDb::rows(std::string const& sql)
{
    sqlite3_stmt* statement = nullptr;
    // Only the first statement of sql is prepared.
    if (sqlite3_prepare_v2(m_db.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("test query failed: ") + sqlite3_errmsg(m_db.get()) + " in: " + sql);
    }
    std::vector<std::vector<std::string>> result;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            auto const* text = sqlite3_column_text(statement, i);
            // A NULL column comes back as a null pointer and is rendered as the text "NULL".
            row.emplace_back(text != nullptr ? reinterpret_cast<char const*>(text) : "NULL");
        }
        result.push_back(std::move(row));
    }
    // The statement is finalized before any throw, so it is released on both paths.
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(std::string("test query failed: ") + sqlite3_errmsg(m_db.get()) + " in: " + sql);
    }
    return result;
}

std::string RawDb::scalar(std::string const& sql)
{
    // A NULL first cell comes back as "NULL" rather than as an error.
    auto const result = rows(sql);
    if (result.empty() || result.front().empty()) {
        throw std::runtime_error("test query answered no value: " + sql);
    }
    return result.front().front();
}

std::vector<unsigned char> file_bytes(std::filesystem::path const& file)
{
    // The file is read as a string and copied into bytes, so whole files can be compared with ==.
    std::string const bytes = test_files::read_file(file);
    return { bytes.begin(), bytes.end() };
}

} // namespace tavrin::storage::testing
