#pragma once
// Shared by the store tests: the test key, and a raw
// connection for building old-format files and checking what the store
// wrote, outside the store's own code.

#include "base/owned.h"
#include "base/secret_string.h"
#include "storage/store.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::storage::testing {

inline constexpr std::string_view k_test_key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

[[nodiscard]] StorageResult<MailStore> open_test_store(
    std::filesystem::path const& file, std::string_view key = k_test_key);

// A keyed connection that bypasses the store, for fixtures and checks.
class RawDb {
public:
    explicit RawDb(std::filesystem::path const& file, std::string_view key = k_test_key);
    void exec(std::string const& sql);
    // Rows of the query, each as its columns rendered as text ("NULL" for null).
    [[nodiscard]] std::vector<std::vector<std::string>> rows(std::string const& sql);
    [[nodiscard]] std::string scalar(std::string const& sql);
    [[nodiscard]] sqlite3* get() const
    {
        return m_db.get();
    }

private:
    base::Owned<sqlite3, sqlite3_close_v2> m_db;
};

// A store opened on a new file in its own folder.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override;
    [[nodiscard]] MailStore& store()
    {
        return *m_store;
    }
    [[nodiscard]] std::filesystem::path file() const
    {
        return m_dir.path() / "mail.db";
    }

private:
    test_folders::TempFolder m_dir { "tavrin-store" };
    std::optional<MailStore> m_store;
};

[[nodiscard]] std::vector<unsigned char> file_bytes(std::filesystem::path const& file);

} // namespace tavrin::storage::testing
