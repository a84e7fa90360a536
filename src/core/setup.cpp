/*
 * Runs the core's start-up in a fixed order: resolve the data folder and make it owner-only, lock
 * it, tighten the files in it, and get the database key from the keyring while a WaitNotice speaks
 * up if that takes long. Then it opens the database, loads the account and hands the store,
 * account and lock to a newly registered AppState. Any step's failure becomes a SetupFailure text
 * and ends the start, and KeyWipe wipes the key on every return.
 */
#include "core/setup.h"

#include "base/enum_names.h"
#include "core/app_state.h"
#include "core/desktop/credential_store.h"
#include "core/desktop/folder_lock.h"
#include "core/desktop/private_folder.h"
#include "core/desktop/wait_notice.h"
#include "storage/account_setting.h"

#include <cstdio>
#include <system_error>

namespace tavrin::core {

namespace {

constexpr std::string_view k_database_file = "mail.db";

// Wipes the key when start-up leaves, by whichever way.
class KeyWipe {
public:
    // Holds a reference, so the key must outlive this guard.
    explicit KeyWipe(base::SecretString& key)
        : m_key(key)
    {
    }
    KeyWipe(KeyWipe const&) = delete;
    KeyWipe& operator=(KeyWipe const&) = delete;
    ~KeyWipe()
    {
        m_key.wipe();
    }

private:
    base::SecretString& m_key;
};

// Joins the step, the kind and the message, for example "Cannot open the mail database: <kind>:
// <message>". An empty message leaves off the last ": ".
std::string storage_failure(std::string_view what, storage::StorageError const& error)
{
    std::string text { what };
    text += ": ";
    text += base::enum_name(error.kind);
    if (!error.message.empty()) {
        text += ": ";
        text += error.message;
    }
    return text;
}

// What is missing when no Secret Service could be reached, and where to read
// how to provide one.
std::string missing_store_advice(MissingStore missing)
{
    constexpr std::string_view k_where = "TAVRIN Mail keeps its database key and account passwords in the desktop "
                                         "keyring, a Secret Service on the D-Bus session bus. A desktop session "
                                         "provides one; without one (over SSH, in a container), README.md, section "
                                         "\"Developer tool\", shows how to start a session bus with a keyring on it.";
    // None yields empty advice, so a keyring failure that is not about reaching a Secret Service
    // carries no advice.
    switch (missing) {
    case MissingStore::None:
        return {};
    case MissingStore::SessionBus:
        return "No D-Bus session bus could be reached (DBUS_SESSION_BUS_ADDRESS), so no Secret Service either.\n"
            + std::string { k_where };
    case MissingStore::SecretService:
        return "The D-Bus session bus has no Secret Service on it and cannot start one (gnome-keyring, for one).\n"
            + std::string { k_where };
    }
    // Reached only for a value outside the listed cases, which also gets empty advice.
    return {};
}

} // namespace

std::string keyring_wait_text(std::string_view how_to_stop)
{
    std::string text = "Waiting for the desktop keyring (Secret Service) to hand over the database key; it may be "
                       "asking for a password to create or unlock the keyring, in a window of its own.";
    // An empty how_to_stop leaves the text as it is, with no trailing space.
    if (!how_to_stop.empty()) {
        text += ' ';
        text += how_to_stop;
    }
    return text;
}

std::expected<void, host::SetupFailure> setup_app_with(base::FolderResolver const& folders, host::StateRegistry& states,
    std::string_view key_user, base::SecretString& key, KeyringWait const& wait)
{
    // Declared first, so it is destroyed last: the key is wiped after every other local has gone,
    // on each return, success included.
    KeyWipe const wipe { key };

    auto const folder = folders.app_data_folder();
    if (!folder) {
        return std::unexpected(host::SetupFailure { folder.error().text });
    }
    if (auto made = make_private_folder(*folder, "data folder"); !made) {
        return std::unexpected(host::SetupFailure { std::move(made.error().text) });
    }
    // Before the key: a second process on this folder must change nothing.
    auto lock = FolderLock::take(*folder);
    // If a later step fails, the lock leaves scope with this function. On success it is moved into
    // AppState, which keeps it.
    if (!lock) {
        return std::unexpected(host::SetupFailure { std::move(lock.error().text) });
    }
    // Runs only once this process holds the lock, so a second process stops before it changes any
    // file mode.
    if (auto kept = make_files_private(*folder); !kept) {
        return std::unexpected(host::SetupFailure { std::move(kept.error().text) });
    }

    // The notice lives only inside this lambda, so it is gone as soon as the key call returns.
    // After that nothing is printed, and a print already under way has finished.
    auto loaded = [&] {
        // The line is built once, before the wait starts. It is flushed right away so the message
        // appears while the start is still waiting.
        WaitNotice const notice { wait.after, [line = keyring_wait_text(wait.how_to_stop) + "\n"] {
                                     std::fputs(line.c_str(), stderr);
                                     std::fflush(stderr);
                                 } };
        return load_or_create_database_key(key_user);
    }();
    if (!loaded) {
        return std::unexpected(
            host::SetupFailure { "Cannot get the database key: " + credential_error_text(loaded.error()),
                missing_store_advice(loaded.error().missing) });
    }
    // The key is moved into the caller's key, which KeyWipe wipes on the way out.
    key = std::move(*loaded);

    auto opened = storage::open_store(*folder / k_database_file, key);
    if (!opened) {
        return std::unexpected(host::SetupFailure { storage_failure("Cannot open the mail database", opened.error()) });
    }
    auto account = storage::load_account(*opened);
    if (!account) {
        return std::unexpected(
            host::SetupFailure { storage_failure("Cannot read the saved account", account.error()) });
    }

    auto state = std::make_shared<AppState>(std::move(*opened), std::move(*account), std::move(*lock));
    // A false from manage means a state of this type is already registered. That fails the start.
    if (!states.manage(std::move(state))) {
        return std::unexpected(host::SetupFailure { "The application state is already registered" });
    }
    return {};
}

std::expected<void, host::SetupFailure> setup_app(
    base::FolderResolver const& folders, host::StateRegistry& states, KeyringWait const& wait)
{
    // A local key, wiped before setup_app_with returns.
    base::SecretString key;
    return setup_app_with(folders, states, k_database_key_user, key, wait);
}

} // namespace tavrin::core
