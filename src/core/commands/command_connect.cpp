// connect: proves an account and its password by a real login and folder
// listing, keeps the password in the credential store, saves the account and
// makes it current. Nothing is written unless the server check succeeded;
// the password is written first, then the account, then the current one.

#include "base/try.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/commands/json_text.h"
#include "core/commands/record_json.h"
#include "core/desktop/credential_store.h"
#include "provider/imap_session.h"
#include "provider/provider_error.h"
#include "storage/account_setting.h"

#include <vector>

namespace tavrin::core {

namespace {

using FolderList = std::vector<std::string>;

// Runs on the blocking pool with its own copies; the session ends with it.
std::expected<FolderList, host::CommandFailure> connect_worker(
    mail::AccountConfig const& account, base::SecretString const& password, provider::ImapTimeLimits const& limits)
{
    auto session = provider::connect_imap(account, password, limits);
    if (!session) {
        return std::unexpected(provider_failure(session.error()));
    }
    auto folders = provider::list_folders(*session);
    if (!folders) {
        return std::unexpected(provider_failure(folders.error()));
    }
    if (auto const saved = save_account_password(account.id.value(), password); !saved) {
        return std::unexpected(storage_unavailable_from_credentials(saved.error()));
    }
    FolderList names;
    names.reserve(folders->size());
    for (mail::FolderName& folder : *folders) {
        names.push_back(std::move(folder).value());
    }
    return names;
}

} // namespace

asio::awaitable<host::CommandResult> connect_command(TaskEnv env, host::Arguments args)
{
    auto config = CO_TRY(args.decode("config", account_from_json));
    auto password = CO_TRY(args.secret("password"));

    auto worker = host::run_blocking(
        *env.runtime, [account = config, secret = std::move(password), limits = env.state->imap_limits] {
            return connect_worker(account, secret, limits);
        });
    auto worked = co_await std::move(worker);
    if (!worked) {
        co_return std::unexpected(storage_unavailable_from_task(worked.error()));
    }
    auto const folders = CO_TRY(std::move(*worked));

    CO_TRY(store_step(*env.state, [&](storage::MailStore& store) { return storage::save_account(store, config); }));
    {
        auto account = env.state->account.lock();
        if (!account) {
            co_return std::unexpected(storage_unavailable_from_lock(account.error()));
        }
        **account = std::move(config);
    }
    co_return json_string_array(folders);
}

} // namespace tavrin::core
