// Proves the linked engine is the SQLCipher 4 build the store needs: the
// right codec defaults for a raw key, FTS5, unixepoch() and UPSERT, and keys
// that actually protect the file.
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace {

struct DbCloser {
    void operator()(sqlite3* db) const
    {
        sqlite3_close_v2(db);
    }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

using tavrin::test_folders::TempFolder;

// The handle is wrapped before the check so it is closed even when opening fails; a failure is
// recorded without stopping the calling test.
Db open_db(std::filesystem::path const& file)
{
    sqlite3* raw = nullptr;
    int const rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Db db { raw };
    EXPECT_EQ(rc, SQLITE_OK);
    return db;
}

// Runs a statement and returns the first column of its first row ("" for none),
// or "error: ..." when it fails.
std::string scalar(sqlite3* db, std::string const& sql)
{
    // Only the first statement in sql is prepared. A NULL first column also gives "". The "error:
    // " prefix is what the key tests look for with rfind(..., 0).
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        return std::string("error: ") + sqlite3_errmsg(db);
    }
    std::string value;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        auto const* text = sqlite3_column_text(stmt, 0);
        value = text ? reinterpret_cast<char const*>(text) : "";
    } else if (rc != SQLITE_DONE) {
        value = std::string("error: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    return value;
}

int exec(sqlite3* db, char const* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Both keys use SQLCipher's raw-key form, a hex blob literal inside the quoted key. b differs from
// a, so a file written under a must not open under b.
constexpr char const* k_key_a = "PRAGMA key = \"x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'\"";
constexpr char const* k_key_b = "PRAGMA key = \"x'ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'\"";

TEST(SqlCipherEngine, IsVersionFourWithSqliteForFeatures)
{
    TempFolder dir { "tavrin-engine" };
    auto db = open_db(dir.path() / "v.db");
    ASSERT_EQ(exec(db.get(), k_key_a), SQLITE_OK);
    EXPECT_EQ(scalar(db.get(), "PRAGMA cipher_version").substr(0, 2), "4.");
    // 3045000 is SQLite 3.45.0 in the X*1000000 + Y*1000 + Z encoding of
    // sqlite3_libversion_number.
    EXPECT_GE(sqlite3_libversion_number(), 3045000);
}

TEST(SqlCipherEngine, RawKeyUsesFourPointZeroDefaults)
{
    TempFolder dir { "tavrin-engine" };
    auto db = open_db(dir.path() / "defaults.db");
    ASSERT_EQ(exec(db.get(), k_key_a), SQLITE_OK);
    ASSERT_EQ(exec(db.get(), "CREATE TABLE t(x)"), SQLITE_OK);
    // 4096, HMAC_SHA512 and PBKDF2_HMAC_SHA512 are SQLCipher 4's defaults, and the provider must
    // be the OpenSSL one.
    EXPECT_EQ(scalar(db.get(), "PRAGMA cipher_page_size"), "4096");
    EXPECT_EQ(scalar(db.get(), "PRAGMA cipher_hmac_algorithm"), "HMAC_SHA512");
    EXPECT_EQ(scalar(db.get(), "PRAGMA cipher_kdf_algorithm"), "PBKDF2_HMAC_SHA512");
    EXPECT_EQ(scalar(db.get(), "PRAGMA cipher_provider"), "openssl");
}

TEST(SqlCipherEngine, HasFts5UnixepochUpsertAndJson)
{
    TempFolder dir { "tavrin-engine" };
    auto db = open_db(dir.path() / "features.db");
    ASSERT_EQ(exec(db.get(), k_key_a), SQLITE_OK);
    ASSERT_EQ(exec(db.get(), "CREATE VIRTUAL TABLE f USING fts5(subject)"), SQLITE_OK) << sqlite3_errmsg(db.get());
    ASSERT_EQ(exec(db.get(), "INSERT INTO f(subject) VALUES ('quarterly report'), ('lunch plans')"), SQLITE_OK);
    // The quoted phrase matches only the first inserted row.
    EXPECT_EQ(scalar(db.get(), "SELECT subject FROM f WHERE f MATCH '\"report\"'"), "quarterly report");

    // unixepoch reads the text as UTC and gives whole seconds since the epoch.
    EXPECT_EQ(scalar(db.get(), "SELECT unixepoch('2003-07-01 08:52:37')"), "1057049557");

    ASSERT_EQ(exec(db.get(), "CREATE TABLE kv(k TEXT PRIMARY KEY, v INTEGER)"), SQLITE_OK);
    ASSERT_EQ(exec(db.get(), "INSERT INTO kv VALUES ('a', 1)"), SQLITE_OK);
    // The conflict on 'a' adds the new 5 to the stored 1, giving the 6 checked below.
    ASSERT_EQ(
        exec(db.get(), "INSERT INTO kv VALUES ('a', 5) ON CONFLICT(k) DO UPDATE SET v = v + excluded.v"), SQLITE_OK);
    EXPECT_EQ(scalar(db.get(), "SELECT v FROM kv WHERE k = 'a'"), "6");

    // JSON paths index arrays from zero, so $.a[1] is the second element.
    EXPECT_EQ(scalar(db.get(), "SELECT json_extract('{\"a\":[1,2]}', '$.a[1]')"), "2");
}

TEST(SqlCipherEngine, FileWrittenWithOneKeyCannotBeReadWithAnother)
{
    TempFolder dir { "tavrin-engine" };
    auto const file = dir.path() / "secret.db";
    {
        auto db = open_db(file);
        ASSERT_EQ(exec(db.get(), k_key_a), SQLITE_OK);
        ASSERT_EQ(exec(db.get(), "CREATE TABLE t(x); INSERT INTO t VALUES ('plain words here')"), SQLITE_OK);
    }
    {
        auto db = open_db(file);
        ASSERT_EQ(exec(db.get(), k_key_b), SQLITE_OK);
        EXPECT_EQ(scalar(db.get(), "SELECT count(*) FROM sqlite_master").rfind("error: ", 0), 0u);
    }
    {
        auto db = open_db(file);
        // Without a key the encrypted file does not read as a database, so the query on
        // sqlite_master fails too.
        EXPECT_EQ(scalar(db.get(), "SELECT count(*) FROM sqlite_master").rfind("error: ", 0), 0u)
            << "an unkeyed open must not read the file";
    }
    {
        auto db = open_db(file);
        // Reopening with the first key reads the row back, so the two failures above came from the
        // key and not from a damaged file.
        ASSERT_EQ(exec(db.get(), k_key_a), SQLITE_OK);
        EXPECT_EQ(scalar(db.get(), "SELECT x FROM t"), "plain words here");
    }
}

} // namespace
