/*
 * Tests start-up through setup_app_with against a temporary root whose data folder is nested two
 * levels down, with its own keyring user and a fresh StateRegistry for each start. The fixture's
 * start() also checks after every start that the key buffer was emptied and zeroed. The tests then
 * look at the credential entry count, the database file, its schema version and the file modes.
 * They cover first and repeated starts, a key or database that is missing on its own, a locked or
 * malformed key, folder failures, single registration, permissions under any umask, and the folder
 * lock held by a live state.
 */
#include "base/app_folders.h"
#include "core/app_state.h"
#include "core/desktop/credential_store.h"
#include "core/setup.h"
#include "keyring_fixture.h"
#include "support/file_contents.h"
#include "support/file_modes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>

namespace tavrin::core {
namespace {

namespace fs = std::filesystem;
using testing::count_entries;

// A data folder of the test's own, nested so its parents must be created.
class FixedFolders final : public base::FolderResolver {
public:
    explicit FixedFolders(fs::path folder)
        : m_folder(std::move(folder))
    {
    }
    std::expected<fs::path, base::FolderError> app_data_folder() const override
    {
        return m_folder;
    }

private:
    fs::path m_folder;
};

// Stands for a system with no per-user data folder; its error text must come back as the start's
// error unchanged.
class FailingFolders final : public base::FolderResolver {
public:
    std::expected<fs::path, base::FolderError> app_data_folder() const override
    {
        return std::unexpected(base::FolderError { "no per-user folder here" });
    }
};

bool all_zero(base::SecretString const& key, std::size_t length)
{
    // Reads the buffer past its current size, so the check sees whether the old key bytes were
    // overwritten.
    char const* bytes = key.c_str();
    return std::all_of(bytes, bytes + length, [](char c) { return c == '\0'; });
}

class StartUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::require_test_keyring();
        m_root = fs::temp_directory_path() / testing::unique_user("tavrin-startup");
        // Held in an optional because FixedFolders has no default constructor and its path is only
        // known here.
        m_folders.emplace(m_root / "share" / "dev.tavrin.mail");
        m_user = testing::unique_user("startup-key");
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload keeps TearDown from throwing when the root is missing or already
        // partly removed.
        fs::remove_all(m_root, ignored);
    }

    fs::path folder() const
    {
        return m_root / "share" / "dev.tavrin.mail";
    }
    fs::path database() const
    {
        return folder() / "mail.db";
    }

    // One start with a fresh registry; the key slot is checked afterwards.
    std::expected<std::shared_ptr<AppState>, host::SetupFailure> start()
    {
        host::StateRegistry registry;
        // Filled first, so the slot owns a buffer of key size whatever path
        // start-up takes; all of it must be zero afterwards.
        base::SecretString key { std::string(64, 'k') };
        // The key is passed by reference and must come back empty whether start-up succeeds or
        // fails.
        auto const started = setup_app_with(*m_folders, registry, m_user, key);
        EXPECT_TRUE(key.empty());
        EXPECT_TRUE(all_zero(key, 64)) << "the key's memory still holds key text";
        if (!started) {
            return std::unexpected(started.error());
        }
        // A start that succeeded without registering a state gives nullptr here; the first test
        // checks for that.
        return registry.find<AppState>();
    }

    std::int64_t schema_version(AppState& state)
    {
        auto store = state.store.lock();
        EXPECT_TRUE(store.has_value());
        // Reads the SQLite user_version header, where the schema version is kept.
        auto statement = (*store)->query("PRAGMA user_version");
        EXPECT_TRUE(statement.has_value());
        EXPECT_TRUE(statement->step_row().has_value());
        // -1 marks an unread value, since it is never a valid version.
        return statement->integer(0).value_or(-1);
    }

    fs::path m_root;
    std::optional<FixedFolders> m_folders;
    std::string m_user;
};

TEST_F(StartUp, FirstStartCreatesFolderKeyAndCurrentDatabase)
{
    EXPECT_EQ(count_entries(k_database_key_service, m_user), 0);
    auto const state = start();
    ASSERT_TRUE(state.has_value()) << state.error().text;
    ASSERT_NE(*state, nullptr);
    EXPECT_TRUE(fs::exists(database()));
    EXPECT_EQ(count_entries(k_database_key_service, m_user), 1);
    // 6 is the version a newly made database is expected to carry.
    EXPECT_EQ(schema_version(**state), 6);
    EXPECT_FALSE((*state)->pause->load());
    EXPECT_FALSE((*state)->syncing.load());
    auto account = (*state)->account.lock();
    ASSERT_TRUE(account.has_value());
    EXPECT_FALSE((*account)->has_value());
}

TEST_F(StartUp, SecondStartReusesTheStoredKey)
{
    ASSERT_TRUE(start().has_value());
    auto const key = read_credential(k_database_key_service, m_user);
    ASSERT_TRUE(key.has_value());
    auto const again = start();
    ASSERT_TRUE(again.has_value()) << again.error().text;
    EXPECT_EQ(read_credential(k_database_key_service, m_user)->view(), key->view());
    EXPECT_EQ(count_entries(k_database_key_service, m_user), 1);
}

TEST_F(StartUp, KeyRemovedWithTheDatabaseKeptFailsEveryTime)
{
    ASSERT_TRUE(start().has_value());
    testing::remove_entries(k_database_key_service, m_user);
    // Runs twice to show the failure does not heal: the second attempt uses the new key the first
    // failed attempt stored, and it still cannot open the old file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto const state = start();
        ASSERT_FALSE(state.has_value());
        EXPECT_NE(state.error().text.find("Cannot open the mail database"), std::string::npos) << state.error().text;
    }
    // The key made by the first failed start stays; the file is untouched.
    EXPECT_EQ(count_entries(k_database_key_service, m_user), 1);
    EXPECT_TRUE(fs::exists(database()));
}

TEST_F(StartUp, DatabaseRemovedWithTheKeyKeptGivesANewEmptyDatabase)
{
    ASSERT_TRUE(start().has_value());
    auto const key = read_credential(k_database_key_service, m_user);
    ASSERT_TRUE(key.has_value());
    // The -wal and -shm side files are removed too, so nothing of the old database is left to be
    // attached to the new one.
    for (auto const* suffix : { "", "-wal", "-shm" }) {
        std::error_code ignored;
        fs::remove(database().string() + suffix, ignored);
    }
    auto const state = start();
    ASSERT_TRUE(state.has_value()) << state.error().text;
    EXPECT_EQ(schema_version(**state), 6);
    EXPECT_EQ(read_credential(k_database_key_service, m_user)->view(), key->view());
}

TEST_F(StartUp, LockedCredentialStoreFailsWithoutCreatingAKey)
{
    // A separate collection holds the key and is then locked, so reading the key fails. The start
    // must not add a second entry, and no database may appear.
    auto const collection = testing::create_collection(testing::unique_user("startup-locked"));
    ASSERT_FALSE(collection.empty());
    testing::store_in_collection(collection, k_database_key_service, m_user, std::string(64, '7'));
    testing::lock_collection(collection);

    auto const state = start();
    ASSERT_FALSE(state.has_value());
    EXPECT_NE(state.error().text.find("locked"), std::string::npos) << state.error().text;
    EXPECT_EQ(count_entries(k_database_key_service, m_user), 1);
    EXPECT_FALSE(fs::exists(database()));
}

TEST_F(StartUp, StoredKeyOfTheWrongFormFailsAtOpening)
{
    // A three-character key is stored in advance; opening fails and no database file is left
    // behind.
    ASSERT_TRUE(write_credential(k_database_key_service, m_user, base::SecretString { "abc" }).has_value());
    auto const state = start();
    ASSERT_FALSE(state.has_value());
    EXPECT_FALSE(fs::exists(database()));
}

TEST_F(StartUp, FolderFailuresStopTheStartBeforeTheKey)
{
    host::StateRegistry registry;
    base::SecretString key;
    // An empty key is enough because these starts must stop before the key is used.
    auto const unresolved = setup_app_with(FailingFolders {}, registry, m_user, key);
    ASSERT_FALSE(unresolved.has_value());
    EXPECT_EQ(unresolved.error().text, "no per-user folder here");

    // A file where the folder should be.
    fs::create_directories(m_root);
    {
        // The temporary stream is closed at the end of the braces. A file named blocker makes
        // creating the folder below it fail.
        std::ofstream { m_root / "blocker" } << "x";
    }
    auto const blocked = setup_app_with(FixedFolders { m_root / "blocker" / "dev.tavrin.mail" }, registry, m_user, key);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(count_entries(k_database_key_service, m_user), 0);
    // Neither failed start registers anything.
    EXPECT_EQ(registry.find<AppState>(), nullptr);
}

TEST_F(StartUp, AppStateIsRegisteredOnce)
{
    host::StateRegistry registry;
    base::SecretString key;
    // This state stays in the registry and keeps holding the first folder.
    ASSERT_TRUE(setup_app_with(*m_folders, registry, m_user, key).has_value());
    auto const first = registry.find<AppState>();
    // Another folder, so the second start gets past the folder's lock.
    auto const second = setup_app_with(FixedFolders { m_root / "other" / "dev.tavrin.mail" }, registry, m_user, key);
    // The second start fails because an AppState is already registered, and the registry keeps the
    // first one.
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(registry.find<AppState>(), first);
}

TEST_F(StartUp, DataFolderAndDatabaseAreOwnerOnlyWhateverTheUmask)
{
    // With umask 022 and with 0, start-up must still leave the folder at 0700 and its files at
    // 0600.
    for (mode_t const mask : { mode_t { 022 }, mode_t { 0 } }) {
        SCOPED_TRACE(mask);
        test_files::ScopedUmask const scoped { mask };
        auto state = start();
        ASSERT_TRUE(state.has_value()) << state.error().text;
        // The parent was missing too and was made like the folder.
        EXPECT_EQ(test_files::mode_of(m_root / "share"), 0700);
        EXPECT_EQ(test_files::mode_of(folder()), 0700);
        for (auto const& file : fs::directory_iterator { folder() }) {
            EXPECT_EQ(test_files::mode_of(file.path()), 0600) << file.path();
        }
        // Drops the state so the folder is released, and removes the root so the next pass creates
        // everything anew.
        state->reset();
        fs::remove_all(m_root);
    }
}

TEST_F(StartUp, StartPutsAWiderDataFolderAndItsFilesBackToOwnerOnly)
{
    ASSERT_TRUE(start().has_value());
    // As an earlier version left it, with a file of the user's own beside
    // the database and a link to a file outside the folder.
    {
        std::ofstream { folder() / "notes.txt" } << "x";
    }
    {
        std::ofstream { m_root / "outside.txt" } << "x";
    }
    // A link to a file outside the folder; the check at the end shows the mode repair does not
    // follow it.
    fs::create_symlink(m_root / "outside.txt", folder() / "outside-link");
    ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
    for (char const* name : { "mail.db", "notes.txt" }) {
        ASSERT_EQ(::chmod((folder() / name).c_str(), 0644), 0) << name;
    }
    ASSERT_EQ(::chmod((m_root / "outside.txt").c_str(), 0644), 0);

    auto const state = start();
    ASSERT_TRUE(state.has_value()) << state.error().text;
    EXPECT_EQ(test_files::mode_of(folder()), 0700);
    EXPECT_EQ(test_files::mode_of(database()), 0600);
    EXPECT_EQ(test_files::mode_of(folder() / "notes.txt"), 0600);
    EXPECT_EQ(test_files::mode_of(m_root / "outside.txt"), 0644) << "a file outside the folder was changed";
}

TEST_F(StartUp, SecondStartOnAHeldFolderFailsBeforeTheKeyAndChangesNothing)
{
    // Kept alive so this state holds the folder during the second start.
    auto first = start();
    ASSERT_TRUE(first.has_value()) << first.error().text;
    // A byte copy of the database, to show the second start wrote nothing.
    auto const before = test_files::read_file(database());

    host::StateRegistry registry;
    base::SecretString key;
    // A user of its own, so any key the second start created would show in a count of its own.
    auto const other_user = testing::unique_user("startup-second");
    auto const second = setup_app_with(*m_folders, registry, other_user, key);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().text, "TAVRIN Mail is already running with this data folder: " + folder().string());
    EXPECT_EQ(count_entries(k_database_key_service, other_user), 0) << "the second start touched the key";
    EXPECT_EQ(registry.find<AppState>(), nullptr);
    EXPECT_EQ(test_files::read_file(database()), before);

    // The folder is free again once the first state has gone.
    first->reset();
    // The same folder, user and registry now start, which shows the lock went with the first
    // state.
    auto const third = setup_app_with(*m_folders, registry, m_user, key);
    EXPECT_TRUE(third.has_value()) << third.error().text;
}

} // namespace
} // namespace tavrin::core
