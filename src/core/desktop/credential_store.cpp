#include "core/desktop/credential_store.h"

#include "base/glib_owned.h"
#include "base/log.h"
#include "base/sys.h"
#include "base/try.h"

// The item-path calls of libsecret are marked as open to change; they are
// what reads a secret without building an object per item.
#define SECRET_WITH_UNSTABLE 1
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <array>
#include <libsecret/secret.h>
#include <memory>
#include <optional>

namespace tavrin::core {

using base::SecretString;

namespace {

// Items are found by their two attributes alone: an entry written under an
// older schema name must still be found, or start-up would mint a new key.
SecretSchema const& credential_schema()
{
    static SecretSchema const schema = [] {
        SecretSchema built {};
        built.name = "dev.tavrin.mail.Credential";
        built.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        built.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        built.attributes[1] = { "user", SECRET_SCHEMA_ATTRIBUTE_STRING };
        built.attributes[2] = { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING };
        return built;
    }();
    return schema;
}

using ServicePtr = base::GObjectPtr<SecretService>;
using CollectionPtr = base::GObjectPtr<SecretCollection>;
using ErrorPtr = base::GErrorPtr;
using TablePtr = base::Owned<GHashTable, g_hash_table_unref>;
using ItemListPtr = base::GObjectListPtr;
using ValuePtr = base::Owned<SecretValue, secret_value_unref>;
// libsecret's own copies of a secret: wiped and freed by libsecret.
using PasswordPtr = base::Owned<gchar, secret_password_free>;

// Whether a failed call means there was no Secret Service to ask: none owns
// its name on the bus and none could be started for it.
bool no_secret_service(GError const* error)
{
    if (error->domain != G_DBUS_ERROR) {
        return false;
    }
    switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
    default:
        return false;
    }
}

CredentialError error_from(GError const* error)
{
    if (error == nullptr) {
        return { CredentialFailure::Other, 0 };
    }
    // The store's own account of it; the kind alone does not say which
    // call went wrong or why.
    auto const code = std::to_string(error->code);
    base::log_warning(base::k_log_core, "credential store call failed:",
        { { "TAVRIN_ERROR_DOMAIN", g_quark_to_string(error->domain) }, { "TAVRIN_CODE", code },
            { "TAVRIN_DETAIL", error->message != nullptr ? error->message : "" } });
    // A bus that cannot be reached, a service that went away, a timed-out
    // or dismissed unlock prompt: the store is there but not open to us.
    if (no_secret_service(error)) {
        return { CredentialFailure::NoAccess, error->code, MissingStore::SecretService };
    }
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
        return { CredentialFailure::NoAccess, error->code };
    }
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return { CredentialFailure::NoAccess, error->code };
    }
    return { CredentialFailure::Other, error->code };
}

// The names an entry is stored under, checked against the store's limits.
struct EntryName {
    std::string service;
    std::string user;
    std::string target; // user, a full stop, service: the item's label
};

std::expected<EntryName, CredentialError> entry_name(std::string_view service, std::string_view user)
{
    EntryName name { std::string { service }, std::string { user },
        std::string { user } + "." + std::string { service } };
    if (name.user.size() > k_max_user_bytes || name.target.empty() || name.target.size() > k_max_target_bytes) {
        return std::unexpected(CredentialError { CredentialFailure::OverLimit });
    }
    return name;
}

TablePtr attributes_for(EntryName const& name)
{
    // The table borrows the texts; `name` outlives every use of it.
    TablePtr table { g_hash_table_new(g_str_hash, g_str_equal) };
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(name.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("user"), const_cast<char*>(name.user.c_str()));
    return table;
}

std::expected<ServicePtr, CredentialError> connect_service()
{
    GError* raw_error = nullptr;
    ServicePtr service { secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw_error) };
    ErrorPtr const error { raw_error };
    if (!service) {
        // The bus is all there is to reach at this point.
        CredentialError failure = error ? error_from(error.get()) : CredentialError { CredentialFailure::NoAccess };
        failure.kind = CredentialFailure::NoAccess;
        if (failure.missing == MissingStore::None) {
            failure.missing = MissingStore::SessionBus;
        }
        return std::unexpected(failure);
    }
    return service;
}

// Whether the collection new entries go to is locked. A lookup in a locked
// collection answers like a missing item, so a miss is only trusted when
// this says no.
std::expected<bool, CredentialError> default_collection_locked(SecretService* service)
{
    GError* raw_error = nullptr;
    CollectionPtr const collection { secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw_error) };
    ErrorPtr const error { raw_error };
    if (error) {
        return std::unexpected(error_from(error.get()));
    }
    return collection && secret_collection_get_locked(collection.get()) != FALSE;
}

// Every item of the entry in any collection, locked ones included: a locked
// match is an entry we may not read, not a missing one.
std::expected<ItemListPtr, CredentialError> find_items(SecretService* service, EntryName const& name)
{
    auto const attributes = attributes_for(name);
    GError* raw_error = nullptr;
    ItemListPtr items { secret_service_search_sync(
        service, &credential_schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, &raw_error) };
    ErrorPtr const error { raw_error };
    if (error) {
        return std::unexpected(error_from(error.get()));
    }
    return items;
}

// The text of a secret value; takes over the caller's reference.
std::expected<base::SecretString, CredentialError> text_of(SecretValue* value)
{
    if (value == nullptr) {
        return std::unexpected(CredentialError { CredentialFailure::NoAccess });
    }
    gsize length = 0;
    PasswordPtr const text { secret_value_unref_to_password(value, &length) };
    if (!text) {
        return std::unexpected(CredentialError { CredentialFailure::NotDecodable });
    }
    std::string_view const view { text.get(), length };
    if (!utf16_length(view)) {
        return std::unexpected(CredentialError { CredentialFailure::NotDecodable });
    }
    return base::SecretString { view };
}

std::expected<base::SecretString, CredentialError> secret_of(SecretItem* item)
{
    GError* raw_error = nullptr;
    if (secret_item_load_secret_sync(item, nullptr, &raw_error) == FALSE) {
        ErrorPtr const error { raw_error };
        return std::unexpected(error_from(error.get()));
    }
    return text_of(secret_item_get_secret(item));
}

using StrvPtr = base::Owned<gchar*, g_strfreev>;

// The usual read in two round trips: the paths of the matching items, then
// the secret of the first unlocked one, the item a full search would pick.
// A full search builds an object per item, a round trip each and most of a
// read's time; it is only needed to tell a missing entry from a locked one,
// so none here when no unlocked item matched.
std::expected<std::optional<base::SecretString>, CredentialError> read_unlocked(
    SecretService* service, EntryName const& name)
{
    auto const attributes = attributes_for(name);
    GError* raw_error = nullptr;
    gchar** raw_unlocked = nullptr;
    bool const searched = secret_service_search_for_dbus_paths_sync(service, &credential_schema(), attributes.get(),
                              nullptr, &raw_unlocked, nullptr, &raw_error)
        != FALSE;
    StrvPtr const unlocked { raw_unlocked };
    ErrorPtr const error { raw_error };
    if (!searched) {
        return std::unexpected(error_from(error.get()));
    }
    if (!unlocked || unlocked.get()[0] == nullptr) {
        return std::optional<base::SecretString> {};
    }
    GError* raw_read_error = nullptr;
    SecretValue* value
        = secret_service_get_secret_for_dbus_path_sync(service, unlocked.get()[0], nullptr, &raw_read_error);
    ErrorPtr const read_error { raw_read_error };
    if (read_error) {
        return std::unexpected(error_from(read_error.get()));
    }
    auto text = TRY(text_of(value));
    return std::optional<base::SecretString> { std::move(text) };
}

std::array<char, 16> const k_hex_digits { '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e',
    'f' };
constexpr std::size_t k_key_bytes = 32;

std::expected<base::SecretString, CredentialError> new_database_key()
{
    std::array<unsigned char, k_key_bytes> bytes {};
    if (auto const filled = base::sys::fill_random(bytes); !filled) {
        base::wipe_bytes(bytes.data(), bytes.size());
        return std::unexpected(CredentialError { CredentialFailure::Other, filled.error().code });
    }
    std::string text;
    text.reserve(k_key_bytes * 2);
    for (unsigned char const byte : bytes) {
        text.push_back(k_hex_digits[byte >> 4U]);
        text.push_back(k_hex_digits[byte & 0x0FU]);
    }
    base::wipe_bytes(bytes.data(), bytes.size());
    return base::SecretString::adopt(text);
}

} // namespace

std::string credential_error_text(CredentialError error)
{
    auto const* row = base::enum_row(error.kind);
    if (row == nullptr || error.kind == CredentialFailure::Other) {
        return std::string { base::enum_row(CredentialFailure::Other)->text } + " (code " + std::to_string(error.code)
            + ")";
    }
    return std::string { row->text };
}

std::expected<std::size_t, CredentialError> utf16_length(std::string_view text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) == FALSE) {
        return std::unexpected(CredentialError { CredentialFailure::NotDecodable });
    }
    std::size_t units = 0;
    for (char const c : text) {
        auto const byte = static_cast<unsigned char>(c);
        // Count each code point by its lead byte; four-byte sequences lie
        // outside the basic plane and take a surrogate pair.
        if ((byte & 0xC0U) != 0x80U) {
            units += byte >= 0xF0U ? 2 : 1;
        }
    }
    return units;
}

std::expected<base::SecretString, CredentialError> read_credential(std::string_view service, std::string_view user)
{
    auto const name = TRY(entry_name(service, user));
    auto const secrets = TRY(connect_service());
    auto quick = TRY(read_unlocked(secrets.get(), name));
    if (quick) {
        return std::move(*quick);
    }
    auto const items = TRY(find_items(secrets.get(), name));

    bool saw_locked = false;
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item) != FALSE) {
            saw_locked = true;
            continue;
        }
        return secret_of(item);
    }
    if (saw_locked) {
        return std::unexpected(CredentialError { CredentialFailure::NoAccess });
    }
    auto const locked = TRY(default_collection_locked(secrets.get()));
    if (locked) {
        return std::unexpected(CredentialError { CredentialFailure::NoAccess });
    }
    return std::unexpected(CredentialError { CredentialFailure::NoSuchEntry });
}

std::expected<void, CredentialError> write_credential(
    std::string_view service, std::string_view user, base::SecretString const& secret)
{
    auto const name = TRY(entry_name(service, user));
    auto const units = TRY(utf16_length(secret.view()));
    if (units > k_max_secret_utf16_units) {
        return std::unexpected(CredentialError { CredentialFailure::OverLimit });
    }

    auto const secrets = TRY(connect_service());
    // libsecret copies the secret into memory it wipes when the value goes.
    ValuePtr const value { secret_value_new(secret.view().data(), static_cast<gssize>(secret.size()), "text/plain") };

    // An entry kept outside the default collection (moved there, or the
    // default changed since) is replaced where it is: a second one in the
    // default collection could be the one a later read finds.
    auto const items = TRY(find_items(secrets.get(), name));
    bool replaced = false;
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item) != FALSE) {
            continue;
        }
        GError* raw_error = nullptr;
        if (secret_item_set_secret_sync(item, value.get(), nullptr, &raw_error) == FALSE) {
            ErrorPtr const error { raw_error };
            return std::unexpected(error_from(error.get()));
        }
        replaced = true;
    }
    if (replaced) {
        return {};
    }

    // Writing into a locked collection would wait on an unlock prompt that
    // nobody may answer; say so at once instead.
    auto const locked = TRY(default_collection_locked(secrets.get()));
    if (locked) {
        return std::unexpected(CredentialError { CredentialFailure::NoAccess });
    }

    auto const attributes = attributes_for(name);
    GError* raw_error = nullptr;
    auto const stored = secret_service_store_sync(secrets.get(), &credential_schema(), attributes.get(),
        SECRET_COLLECTION_DEFAULT, name.target.c_str(), value.get(), nullptr, &raw_error);
    ErrorPtr const error { raw_error };
    if (stored == FALSE) {
        return std::unexpected(error_from(error.get()));
    }
    return {};
}

std::expected<base::SecretString, CredentialError> load_or_create_database_key(std::string_view user)
{
    auto stored = read_credential(k_database_key_service, user);
    if (stored || stored.error().kind != CredentialFailure::NoSuchEntry) {
        return stored;
    }
    auto key = TRY(new_database_key());
    TRY(write_credential(k_database_key_service, user, key));
    return key;
}

std::expected<void, CredentialError> save_account_password(
    std::string_view account_id, base::SecretString const& password)
{
    return write_credential(k_account_password_service, account_id, password);
}

std::expected<base::SecretString, CredentialError> load_account_password(std::string_view account_id)
{
    return read_credential(k_account_password_service, account_id);
}

} // namespace tavrin::core
