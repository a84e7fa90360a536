// download_update: downloads the package of the release the last check
// offered, once the user approved exactly that version; sends the progress
// on the page's channel, lets the updater verify the package, and makes it
// the staging file for install_update. Installs nothing.
//
// NOTE: the package is written into the staging folder as it arrives and
// checked there, so the staging folder is resolved and made before the
// download, and a failure to write while receiving is a staging failure.
// Only a verified package becomes the staging file, in one rename.

#include "base/try.h"
#include "host/flag_claim.h"
#include "updates/staging.h"
#include "updates/update_command.h"
#include "updates/update_json.h"

#include <limits>

namespace tavrin::updates {

namespace {

constexpr std::string_view k_progress_key = "onProgress";

// Counts the bytes received so far and sends one progress message per
// chunk. A message the page can no longer take is dropped; the download
// goes on.
class ProgressReport {
public:
    explicit ProgressReport(std::shared_ptr<host::ProgressChannel> channel)
        : m_channel(std::move(channel))
    {
    }

    void operator()(std::span<std::uint8_t const> chunk, std::optional<std::uint64_t> total)
    {
        auto const room = std::numeric_limits<std::uint64_t>::max() - m_downloaded;
        m_downloaded += std::min<std::uint64_t>(chunk.size(), room);
        try {
            static_cast<void>(m_channel->send(download_progress_to_json({ m_downloaded, total })));
        } catch (...) {
            // Not even written (out of memory): dropped like an undelivered one.
        }
    }

private:
    std::shared_ptr<host::ProgressChannel> m_channel;
    std::uint64_t m_downloaded = 0;
};
} // namespace

asio::awaitable<host::CommandResult> download_update_command(
    UpdateEnv env, host::CommandCall const& call, host::Arguments args)
{
    auto const version = CO_TRY(args.text("version"));
    auto channel = call.channel(k_progress_key);
    if (!channel) {
        co_return std::unexpected(host::invalid_argument_text(call.name(), k_progress_key, "expected a channel"));
    }

    auto const claim = host::FlagClaim::try_claim(env.state->busy);
    if (!claim) {
        co_return std::unexpected(update_error(k_update_already_running));
    }

    std::shared_ptr<FoundRelease const> release;
    {
        auto offered = env.state->release.lock();
        if (!offered) {
            co_return std::unexpected(update_state_unavailable());
        }
        // The approval is for one exact version text.
        if (!**offered || (**offered)->version != version) {
            co_return std::unexpected(update_error(k_update_no_longer_available));
        }
        release = **offered;
    }

    auto const local = env.component->local_data_folder();
    if (!local) {
        co_return std::unexpected(update_error(k_update_cache_unavailable));
    }
    auto const folder = *local / k_staging_folder_name;
    auto const file = folder / k_staging_file_name;

    ChunkSink report = ProgressReport { std::move(channel) };
    auto downloading = host::run_blocking(*env.runtime,
        [release, folder, report = std::move(report)] { return download_release(*release, report, folder); });
    auto downloaded = co_await std::move(downloading);
    if (!downloaded) {
        co_return std::unexpected(update_error(k_download_failed));
    }
    if (!*downloaded) {
        bool const unwritable = downloaded->error().fault == DownloadFault::Staging;
        co_return std::unexpected(update_error(unwritable ? k_no_space_or_permission : k_download_failed));
    }

    auto staging = host::run_blocking(*env.runtime,
        [package = std::move(**downloaded), file]() mutable { return stage_worker(std::move(package), file); });
    auto const staged = co_await std::move(staging);
    if (!staged) {
        co_return std::unexpected(update_error(k_could_not_stage));
    }
    if (!*staged) {
        co_return std::unexpected(update_error(k_no_space_or_permission));
    }

    {
        auto slot = env.state->staged.lock();
        if (!slot) {
            co_return std::unexpected(update_state_unavailable());
        }
        **slot = StagedPackage { release, file };
    }
    co_return std::string { host::k_json_null };
}

} // namespace tavrin::updates
