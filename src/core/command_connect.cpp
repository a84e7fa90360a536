// connect: proves an account and its password by a real login and folder
// listing, keeps the password in the credential store, saves the account and
// makes it current. Nothing is written unless the server check succeeded;
// the password is written first, then the account, then the current one.

#include "core/command_support.h"
#include "core/record_json.h"
#include "core/credential_store.h"
#include "core/json_text.h"
#include "provider/imap_session.h"
#include "provider/provider_error.h"
#include "storage/account_setting.h"

#include <vector>

namespace tavrin::core {

namespace {

using FolderList = std::vector<std::string>;

// Runs on the blocking pool with its own copies; the session ends with it.
std::expected<FolderList, host::CommandFailure> connect_worker(provider::AccountConfig const& account,
                                                               base::SecretString const& password,
                                                               provider::ImapTimeLimits const& limits)
{
    auto session = provider::connect_imap(account, password, limits);
    if (!session)
        return std::unexpected(provider_failure(session.error()));
    auto folders = provider::list_folders(*session);
    if (!folders)
        return std::unexpected(provider_failure(folders.error()));
    if (auto const saved = save_account_password(account.id, password); !saved)
        return std::unexpected(storage_unavailable_from_credentials(saved.error()));
    return std::move(*folders);
}

asio::awaitable<host::CommandResult> connect(TaskEnv env, host::Arguments args)
{
    auto config = args.decode("config", account_from_json);
    if (!config)
        co_return std::unexpected(std::move(config.error()));
    auto password = args.secret("password");
    if (!password)
        co_return std::unexpected(std::move(password.error()));

    auto worker = host::run_blocking(*env.runtime,
                               [account = *config, secret = std::move(*password), limits = env.state->imap_limits] {
                                   return connect_worker(account, secret, limits);
                               });
    auto worked = co_await std::move(worker);
    if (!worked)
        co_return std::unexpected(storage_unavailable_from_task(worked.error()));
    if (!*worked)
        co_return std::unexpected(std::move(worked->error()));

    auto const saved =
        store_step(*env.state, [&](storage::MailStore& store) { return storage::save_account(store, *config); });
    if (!saved)
        co_return std::unexpected(saved.error());
    {
        auto account = env.state->account.lock();
        if (!account)
            co_return std::unexpected(storage_unavailable_from_lock(account.error()));
        **account = std::move(*config);
    }
    co_return json_string_array(**worked);
}

} // namespace

host::CommandEntry connect_command()
{
    return {"connect", nullptr, &run_async_command<&connect>};
}

} // namespace tavrin::core
