/*
 * Arranges and inspects entries in the test keyring through libsecret, and through raw Secret
 * Service calls on the session bus where libsecret offers none: making a collection without a
 * prompt, and locking it. Every entry here uses one schema and is keyed by its service and user
 * attributes. Failures are recorded as gtest failures carrying the GError message. The functions
 * then return a neutral value, such as -1 or an empty path, and the test goes on.
 */
#include "keyring_fixture.h"

#include "base/glib_owned.h"
#include "support/process_tag.h"

#include <atomic>
#include <cstdlib>
#include <libsecret/secret.h>
#include <memory>
#include <unistd.h>

namespace tavrin::core::testing {

namespace {

// SECRET_SCHEMA_DONT_MATCH_NAME makes searches ignore the schema name, so entries are found by
// service and user alone, whatever schema stored them. The attribute list ends with an entry whose
// name is null, which libsecret requires. The static is built once.
SecretSchema const& schema()
{
    static SecretSchema const built = [] {
        SecretSchema s {};
        s.name = "dev.tavrin.mail.TestArrangement";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "user", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[2] = { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();
    return built;
}

using VariantPtr = base::GVariantPtr;

// Takes ownership of the error and frees it. Because gtest builds a streamed message only when the
// assertion fails, this runs only when there is something to report.
std::string take_error(GError* error)
{
    if (error == nullptr) {
        return "no error reported";
    }
    std::string text = error->message;
    g_error_free(error);
    return text;
}

VariantPtr call_secrets(
    GDBusConnection* bus, char const* path, char const* interface, char const* method, GVariant* arguments)
{
    GError* error = nullptr;
    // A blocking call with a 10 second timeout. GDBus consumes a floating `arguments`, so callers
    // build it inline. A null result is recorded as a non-fatal failure and handed back for the
    // caller to check.
    VariantPtr result { g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path, interface, method, arguments,
        nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error) };
    EXPECT_TRUE(result) << method << ": " << take_error(error);
    return result;
}

} // namespace

void require_test_keyring()
{
    // A fatal assertion here returns from this function only, and the calling test goes on after
    // the failure.
    ASSERT_NE(std::getenv("TAVRIN_TEST_KEYRING_PASSWORD"), nullptr)
        << "the private test keyring is not running: start the test services with tests/servers/start-all";
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "no D-Bus session of the test keyring";
}

std::string unique_user(std::string_view stem)
{
    static std::atomic<int> counter { 0 };
    // The process tag keeps runs apart, and the atomic counter keeps callers within one run apart.
    // The counter starts at 1, so the first call gives "<stem>-<tag>-1".
    return std::string { stem } + "-" + test_names::process_tag() + "-" + std::to_string(++counter);
}

int count_entries(std::string_view service, std::string_view user)
{
    std::string const service_text { service };
    std::string const user_text { user };
    // NOTE: not secret_password_search_sync: libsecret 0.20 loses a few bytes
    // inside it for every item it finds (LeakSanitizer shows them allocated
    // under secret_item_new_for_dbus_path), which would fail the leak check.
    GError* error = nullptr;
    base::GObjectPtr<SecretService> const secrets { secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error) };
    if (!secrets) {
        ADD_FAILURE() << take_error(error);
        return -1;
    }
    base::Owned<GHashTable, g_hash_table_unref> const attributes { secret_attributes_build(
        &schema(), "service", service_text.c_str(), "user", user_text.c_str(), nullptr) };
    // SECRET_SEARCH_ALL returns every match, locked ones included, not only the first. When the
    // search fails, the list is null and the count read is 0, with the failure recorded.
    base::GObjectListPtr const items { secret_service_search_sync(
        secrets.get(), &schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, &error) };
    EXPECT_EQ(error, nullptr) << take_error(error);
    return static_cast<int>(g_list_length(items.get()));
}

void remove_entries(std::string_view service, std::string_view user)
{
    std::string const service_text { service };
    std::string const user_text { user };
    GError* error = nullptr;
    secret_password_clear_sync(
        &schema(), nullptr, &error, "service", service_text.c_str(), "user", user_text.c_str(), nullptr);
    EXPECT_EQ(error, nullptr) << take_error(error);
}

void store_raw_bytes(std::string_view service, std::string_view user, std::string_view bytes)
{
    std::string const service_text { service };
    std::string const user_text { user };
    // The table has no destroy functions, so it owns neither keys nor values. The strings above
    // must therefore outlive it, and they do, since it is freed at the end of this scope.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service_text.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("user"), const_cast<char*>(user_text.c_str()));
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
    GError* error = nullptr;
    auto const stored = secret_service_store_sync(
        nullptr, &schema(), attributes, SECRET_COLLECTION_DEFAULT, "raw entry", value, nullptr, &error);
    EXPECT_TRUE(stored) << take_error(error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
}

std::string create_collection(std::string_view label)
{
    GError* error = nullptr;
    base::GObjectPtr<GDBusConnection> const bus { g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error) };
    if (!bus) {
        ADD_FAILURE() << take_error(error);
        return {};
    }
    // A plain (unencrypted) session on this connection carries the master
    // password; the bus is private to the test run.
    auto const session = call_secrets(bus.get(), "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")));
    if (!session) {
        return {};
    }
    char const* session_path = nullptr;
    GVariant* ignored_output = nullptr;
    // The borrowed "&o" path stays valid while `session` lives. The output variant comes back with
    // its own reference and must be released.
    g_variant_get(session.get(), "(v&o)", &ignored_output, &session_path);
    g_variant_unref(ignored_output);

    std::string const password = std::string { "collection-" } + std::string { label };
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    std::string const label_text { label };
    g_variant_builder_add(
        &properties, "{sv}", "org.freedesktop.Secret.Collection.Label", g_variant_new_string(label_text.c_str()));
    // Master secret: the session, empty parameters, the password "collection-<label>" as bytes,
    // and its content type. The type matches "(oayays)".
    GVariant* master
        = g_variant_new("(o@ay@ays)", session_path, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
    auto const created = call_secrets(bus.get(), "/org/freedesktop/secrets",
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "CreateWithMasterPassword",
        g_variant_new("(a{sv}@(oayays))", &properties, master));
    if (!created) {
        return {};
    }
    char const* path = nullptr;
    g_variant_get(created.get(), "(&o)", &path);
    // The path is borrowed from `created`, but it is copied into the returned string before
    // `created` is freed.
    return path;
}

void store_in_collection(
    std::string const& collection, std::string_view service, std::string_view user, std::string_view secret)
{
    std::string const service_text { service };
    std::string const user_text { user };
    std::string const secret_text { secret };
    GError* error = nullptr;
    auto const stored = secret_password_store_sync(&schema(), collection.c_str(), "test entry", secret_text.c_str(),
        nullptr, &error, "service", service_text.c_str(), "user", user_text.c_str(), nullptr);
    EXPECT_TRUE(stored) << take_error(error);
}

void lock_collection(std::string const& collection)
{
    GError* error = nullptr;
    base::GObjectPtr<GDBusConnection> const bus { g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error) };
    ASSERT_TRUE(bus) << take_error(error);
    char const* paths[] = { collection.c_str() };
    auto const answer = call_secrets(bus.get(), "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
        g_variant_new("(@ao)", g_variant_new_objv(paths, 1)));
    ASSERT_TRUE(answer);
    // Lock's answer is not taken as proof; the collection's Locked property is read back, and the
    // test fails when it is false.
    auto const locked = call_secrets(bus.get(), collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
    ASSERT_TRUE(locked);
    GVariant* value = nullptr;
    g_variant_get(locked.get(), "(v)", &value);
    auto const is_locked = g_variant_get_boolean(value);
    g_variant_unref(value);
    ASSERT_TRUE(is_locked) << "the test collection did not lock";
}

} // namespace tavrin::core::testing
