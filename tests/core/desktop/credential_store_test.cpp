/*
 * Exercises saving and loading account passwords and the database key against a test keyring. Each
 * test uses names from unique_user and checks results with count_entries, so overwrites and
 * refusals can be told apart from entries left behind. Entries placed in a second collection, in a
 * locked collection or as raw invalid bytes show how reads fail with NoAccess or NotDecodable, and
 * that no key is created in their place. Size limits on secrets, services and users must refuse
 * before the keyring is written.
 */
#include "core/desktop/credential_store.h"
#include "keyring_fixture.h"

#include <gtest/gtest.h>

namespace tavrin::core {
namespace {

using base::SecretString;
using testing::count_entries;
using testing::unique_user;

class CredentialStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test here reads and writes a real keyring, so require_test_keyring runs before any
        // entry is touched.
        testing::require_test_keyring();
    }
};

TEST_F(CredentialStore, StoresReadsAndOverwritesOneEntryPerAccount)
{
    auto const id = unique_user("account");
    // A name with no entry must fail with NoSuchEntry, not yield an empty password.
    auto const missing = load_account_password(id);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, CredentialFailure::NoSuchEntry);

    ASSERT_TRUE(save_account_password(id, base::SecretString { "first pässword" }).has_value());
    auto const first = load_account_password(id);
    ASSERT_TRUE(first.has_value()) << credential_error_text(first.error());
    EXPECT_EQ(first->view(), "first pässword");

    ASSERT_TRUE(save_account_password(id, base::SecretString { "second" }).has_value());
    auto const second = load_account_password(id);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->view(), "second");
    // Saving again replaces the entry, so exactly one remains.
    EXPECT_EQ(count_entries(k_account_password_service, id), 1);
    // The same user under the other service is another entry.
    EXPECT_EQ(read_credential(k_database_key_service, id).error().kind, CredentialFailure::NoSuchEntry);
}

// The entry may sit in a collection other than the one new entries go to
// (the user moved it, or made another keyring the default). Saving must
// replace it there: a second entry beside it could be the one read back.
TEST_F(CredentialStore, OverwriteReplacesAnEntryKeptOutsideTheDefaultCollection)
{
    auto const collection = testing::create_collection(unique_user("elsewhere"));
    ASSERT_FALSE(collection.empty());
    auto const id = unique_user("moved");
    testing::store_in_collection(collection, k_account_password_service, id, "old password");

    ASSERT_TRUE(save_account_password(id, base::SecretString { "new password" }).has_value());
    EXPECT_EQ(count_entries(k_account_password_service, id), 1);
    // All three reads must see the new password; an old entry left beside the new one could be
    // what a read returns.
    for (int read = 0; read < 3; ++read) {
        auto const password = load_account_password(id);
        ASSERT_TRUE(password.has_value());
        EXPECT_EQ(password->view(), "new password");
    }
}

TEST_F(CredentialStore, SecretLimitCountsUtf16UnitsAndRefusesBeforeWriting)
{
    struct Row {
        char const* what;
        std::string secret;
        bool stored;
    };
    std::string const astral = "\xF0\x9F\x93\xA7"; // one code point, two UTF-16 units
    std::string astral_1280;
    // 640 four-byte code points make 2560 bytes but exactly 1280 UTF-16 units, so only a count of
    // UTF-16 units lets them through.
    for (int i = 0; i < 640; ++i) {
        astral_1280 += astral;
    }
    // The limit is 1280 UTF-16 units: 1281 ASCII letters, or the astral string plus one letter,
    // are refused, while 1280 two-byte letters, 2560 bytes, pass as 1280 units; bytes that are not
    // UTF-8 are refused as well.
    Row const rows[] = {
        { "1280 units", std::string(1280, 'p'), true },
        { "1281 units", std::string(1281, 'p'), false },
        { "640 astral code points", astral_1280, true },
        { "640 astral code points and one more unit", astral_1280 + "p", false },
        { "1280 two-byte letters",
            [] {
                std::string s;
                for (int i = 0; i < 1280; ++i) {
                    s += "\xC3\xA9";
                }
                return s;
            }(),
            true },
        { "not UTF-8", "\xFF\xFE", false },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        auto const id = unique_user("limit");
        auto const saved = save_account_password(id, base::SecretString { row.secret });
        EXPECT_EQ(saved.has_value(), row.stored);
        if (row.stored) {
            auto const read = load_account_password(id);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(read->view(), row.secret);
        } else {
            // A refused secret leaves no entry, showing the check runs before anything is written.
            EXPECT_EQ(count_entries(k_account_password_service, id), 0);
        }
    }
}

TEST_F(CredentialStore, NamesOverTheirLimitsFailBeforeTheStoreIsAsked)
{
    struct Row {
        std::string service;
        std::string user;
        bool allowed;
    };
    // By the row comments the target is one byte longer than service and user together: 32766 + 1
    // + 1 = 32768 is refused while 32765 + 1 + 1 = 32767 passes; a user of 514 bytes is refused,
    // one with 400 extra bytes is not.
    Row const rows[] = {
        { std::string { k_account_password_service }, unique_user("u") + std::string(400, 'u'), true },
        { std::string { k_account_password_service }, std::string(514, 'u'), false },
        { std::string(32766, 's'), "u", false }, // target 32768 bytes
        { std::string(32765, 's'), "v", true }, // target 32767 bytes
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.user.substr(0, 20) + " " + std::to_string(row.service.size()));
        // write_credential accepts any service name, which lets the service limit be reached.
        auto const written = write_credential(row.service, row.user, base::SecretString { "x" });
        if (row.allowed) {
            EXPECT_TRUE(written.has_value());
        } else {
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error().kind, CredentialFailure::OverLimit);
            // Reading with the same names is refused with OverLimit too, before the store is
            // asked.
            EXPECT_EQ(read_credential(row.service, row.user).error().kind, CredentialFailure::OverLimit);
        }
    }
}

TEST_F(CredentialStore, DatabaseKeyIsCreatedOnceAsLowerCaseHex)
{
    auto const user = unique_user("key");
    auto const created = load_or_create_database_key(user);
    ASSERT_TRUE(created.has_value()) << credential_error_text(created.error());
    // The key is 64 characters of lower-case hex; a second load returns it unchanged and leaves
    // one entry.
    ASSERT_EQ(created->size(), 64U);
    EXPECT_EQ(created->view().find_first_not_of("0123456789abcdef"), std::string_view::npos);
    auto const again = load_or_create_database_key(user);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->view(), created->view());
    EXPECT_EQ(count_entries(k_database_key_service, user), 1);
    // A key created for another user differs from this one.
    EXPECT_NE(load_or_create_database_key(unique_user("key"))->view(), created->view());
}

TEST_F(CredentialStore, StoredKeyIsReturnedUnchangedWhateverItsForm)
{
    auto const user = unique_user("odd-key");
    // The key's form is not checked on load: a stored value that is not hex comes back as it is
    // instead of being replaced.
    ASSERT_TRUE(write_credential(k_database_key_service, user, base::SecretString { "not a key at all" }).has_value());
    auto const read = load_or_create_database_key(user);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->view(), "not a key at all");
}

TEST_F(CredentialStore, UnreadableSecretIsNotDecodableAndNoNewKeyReplacesIt)
{
    auto const user = unique_user("garbled");
    // Invalid UTF-8 fails with NotDecodable, and the single entry shows no new key was written
    // over or beside it.
    testing::store_raw_bytes(k_database_key_service, user, "\xC3\x28 not UTF-8");
    auto const key = load_or_create_database_key(user);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().kind, CredentialFailure::NotDecodable);
    EXPECT_EQ(count_entries(k_database_key_service, user), 1);

    testing::store_raw_bytes(k_account_password_service, user, "\xFF");
    EXPECT_EQ(load_account_password(user).error().kind, CredentialFailure::NotDecodable);
}

TEST_F(CredentialStore, EntryInALockedCollectionIsNoAccessAndNoKeyIsCreated)
{
    auto const collection = testing::create_collection(unique_user("locked"));
    ASSERT_FALSE(collection.empty());
    auto const user = unique_user("locked-key");
    // Both entries are placed before the collection is locked, so they exist but cannot be read.
    testing::store_in_collection(collection, k_database_key_service, user, std::string(64, 'a'));
    testing::store_in_collection(collection, k_account_password_service, user, "password");
    testing::lock_collection(collection);

    auto const key = load_or_create_database_key(user);
    ASSERT_FALSE(key.has_value());
    // The locked key and password both fail with NoAccess rather than NoSuchEntry.
    EXPECT_EQ(key.error().kind, CredentialFailure::NoAccess);
    auto const password = load_account_password(user);
    ASSERT_FALSE(password.has_value());
    EXPECT_EQ(password.error().kind, CredentialFailure::NoAccess);
    // Only the locked entry exists: no new key was written elsewhere.
    EXPECT_EQ(count_entries(k_database_key_service, user), 1);
}

} // namespace
} // namespace tavrin::core
