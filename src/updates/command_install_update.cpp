// install_update: installs the staged release the user approved. Checks
// that exactly this version is staged, reads the staging file again and
// verifies it once more against the built-in key and the approval, and
// hands it to the updater component, which starts the installer and ends
// the program: a successful call is never answered. Every failure leaves
// the program running with the staged package in place. The file is read
// a piece at a time; only a legacy signature's check keeps it whole in
// memory.

#include "base/try.h"
#include "host/flag_claim.h"
#include "updates/installation.h"
#include "updates/staging.h"
#include "updates/update_command.h"

namespace tavrin::updates {

asio::awaitable<UpdateOutcome> install_update_command(
    UpdateEnv env, host::CommandCall const& call, host::Arguments args)
{
    static_cast<void>(call);
    auto const version = CO_TRY(args.text("version"));

    auto const claim = host::FlagClaim::try_claim(env.state->busy);
    if (!claim) {
        co_return std::unexpected(update_error(k_update_already_running));
    }

    std::shared_ptr<FoundRelease const> release;
    std::filesystem::path file;
    {
        auto staged = env.state->staged.lock();
        if (!staged) {
            co_return std::unexpected(update_state_unavailable());
        }
        // The approval is for one exact version text, as for the download.
        if (!**staged || (**staged)->release->version != version) {
            co_return std::unexpected(update_error(k_download_before_installing));
        }
        release = (**staged)->release;
        file = (**staged)->path;
    }

    // The file may have changed on disk since it was staged: it is read and
    // checked again, a piece at a time.
    auto checking = host::run_blocking(*env.runtime, [release, file, key = env.component->settings().public_key] {
        return verify_staged_package(*release, file, key);
    });
    auto const verified = co_await std::move(checking);
    if (!verified) {
        co_return std::unexpected(update_error(k_could_not_read_staged));
    }
    if (!*verified) {
        co_return std::unexpected(update_error(verified->error()));
    }

    auto installing = host::run_blocking(*env.runtime,
        [component = env.component, release, file] { return install_worker(file, *release, *component); });
    auto const installed = co_await std::move(installing);
    if (!installed) {
        co_return std::unexpected(update_error(k_installation_failed));
    }
    if (!*installed) {
        co_return std::unexpected(update_error(k_installation_failed_no_restart));
    }
    // The component has ended the process by now; only hooks that let it go
    // on (tests) come here, and the call stays unanswered all the same.
    co_return k_process_ending;
}

} // namespace tavrin::updates
