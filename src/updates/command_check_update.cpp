// check_update: asks the update server whether a release newer than the
// running program exists and keeps what it offers for download_update. A
// staged release is answered without asking. Nothing happens unless the
// page asks: the core has no update timer.

#include "host/flag_claim.h"
#include "updates/package_check.h"
#include "updates/update_command.h"
#include "updates/update_json.h"

namespace tavrin::updates {

asio::awaitable<host::CommandResult> check_update_command(
    UpdateEnv env, host::CommandCall const& call, host::Arguments args)
{
    static_cast<void>(call);
    static_cast<void>(args);
    auto const& settings = env.component->settings();
    // Before busy: answers even while another update command runs.
    if (!public_key_configured(settings.public_key)) {
        co_return update_check_to_json(false, nullptr);
    }

    auto const claim = host::FlagClaim::try_claim(env.state->busy);
    if (!claim) {
        co_return std::unexpected(update_error(k_update_already_running));
    }

    {
        auto staged = env.state->staged.lock();
        if (!staged) {
            co_return std::unexpected(update_state_unavailable());
        }
        if (auto const& package = **staged) {
            co_return update_check_to_json(true, package->release.get());
        }
    }

    auto endpoint = validate_update_endpoint(settings.endpoint);
    if (!endpoint) {
        co_return std::unexpected(update_error(endpoint.error()));
    }
    auto const expected_host = *endpoint->host();
    auto updater = Updater::build(settings, std::move(*endpoint), settings.public_key, settings.manifest_time_limit);
    if (!updater) {
        co_return std::unexpected(update_error(
            updater.error() == UpdaterFault::EndpointRefused ? k_invalid_update_server : k_updater_unavailable));
    }

    auto asked = host::run_blocking(*env.runtime, [updater = std::move(*updater)] { return updater.check(); });
    auto checked = co_await std::move(asked);
    if (!checked || !*checked) {
        co_return std::unexpected(update_error(k_could_not_check));
    }
    std::shared_ptr<FoundRelease> found = std::move(**checked);
    if (found) {
        // The package must come from the server that offered it. The rule
        // judges the URL as the manifest wrote it; the download asks the
        // address it parses to.
        auto download = validate_update_endpoint(found->download_url, expected_host);
        if (!download) {
            co_return std::unexpected(update_error(download.error()));
        }
        found->download_url = download->text();
        found->timeout = settings.package_time_limit;
        found->size_limit = settings.package_size_limit;
    }
    std::shared_ptr<FoundRelease const> const offered = std::move(found);

    {
        auto release = env.state->release.lock();
        if (!release) {
            co_return std::unexpected(update_state_unavailable());
        }
        **release = offered;
    }
    co_return update_check_to_json(true, offered.get());
}

} // namespace tavrin::updates
