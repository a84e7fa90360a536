#pragma once
// The core's only access to the desktop's credential store (the Secret
// Service): the database key and the account passwords, each an entry named
// by a service text and a user text. Every call blocks until the store has
// answered; call from the setup hook or a blocking worker, never from a task
// thread directly.
//
// A locked or unreachable store is NoAccess, never NoSuchEntry: start-up
// creates a new database key only on NoSuchEntry, and a new key would lock
// the user out of their existing mail.

#include "base/enum_names.h"
#include "base/secret_string.h"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tavrin::core {

inline constexpr std::string_view k_database_key_service = "tavrin-mail.database";
inline constexpr std::string_view k_account_password_service = "tavrin-mail.account";
// The user under which start-up keeps the database key.
inline constexpr std::string_view k_database_key_user = "default";

// Limits of an entry, checked before the store is asked.
inline constexpr std::size_t k_max_user_bytes = 513;
inline constexpr std::size_t k_max_target_bytes = 32767;
inline constexpr std::size_t k_max_secret_utf16_units = 1280;

enum class CredentialFailure : std::uint8_t {
    NoSuchEntry,
    NoAccess, // locked, unreachable, or the user refused
    NotDecodable, // the stored secret is not text
    OverLimit, // a name or the secret is over its limit
    Other, // any other failure of the store
};

// Each kind: its own name, for the log, and its description for start-up
// failure messages (Other's adds the store's code).
struct CredentialFailureRow {
    CredentialFailure value;
    std::string_view name;
    std::string_view text;
};

constexpr std::array<CredentialFailureRow, 5> enum_names(base::EnumType<CredentialFailure>)
{
    return { {
        { CredentialFailure::NoSuchEntry, "NoSuchEntry", "the credential store has no such entry" },
        { CredentialFailure::NoAccess, "NoAccess", "the credential store is locked or cannot be reached" },
        { CredentialFailure::NotDecodable, "NotDecodable", "the stored secret is not readable text" },
        { CredentialFailure::OverLimit, "OverLimit", "a credential name or secret is over its length limit" },
        { CredentialFailure::Other, "Other", "the credential store failed" },
    } };
}
static_assert(base::enum_table_is_dense<CredentialFailure>());

// For NoAccess: what was not there to ask, when the store could not be
// reached at all rather than refused.
enum class MissingStore : std::uint8_t {
    None, // the store answered (locked, refused, a prompt dismissed)
    SessionBus, // no D-Bus session bus could be reached
    SecretService, // the session bus has no Secret Service and cannot start one
};

struct CredentialError {
    CredentialFailure kind;
    int code = 0; // the store's own error code for Other, else 0
    MissingStore missing = MissingStore::None;
};

// A description for start-up failure messages; never carries the secret.
[[nodiscard]] std::string credential_error_text(CredentialError error);

// The secret's length in UTF-16 code units, or nothing when the text is not
// valid UTF-8.
[[nodiscard]] std::expected<std::size_t, CredentialError> utf16_length(std::string_view text);

// The entry (service, user): read it, or write it, replacing a stored secret.
[[nodiscard]] std::expected<base::SecretString, CredentialError> read_credential(
    std::string_view service, std::string_view user);
[[nodiscard]] std::expected<void, CredentialError> write_credential(
    std::string_view service, std::string_view user, base::SecretString const& secret);

// The database key of `user`: the stored text unchanged (open_store checks
// its form), or, only when there is no such entry, 32 fresh random bytes as
// 64 lower-case hexadecimal digits, stored before they are returned.
[[nodiscard]] std::expected<base::SecretString, CredentialError> load_or_create_database_key(std::string_view user);

[[nodiscard]] std::expected<void, CredentialError> save_account_password(
    std::string_view account_id, base::SecretString const& password);
// A missing entry is a failure like any other.
[[nodiscard]] std::expected<base::SecretString, CredentialError> load_account_password(std::string_view account_id);

} // namespace tavrin::core
