#include "updates/updater.h"

#include "base/curl_support.h"
#include "base/semantic_version.h"
#include "updates/package_intake.h"
#include "updates/release_manifest.h"
#include "updates/staging.h"

#include <unistd.h>

namespace tavrin::updates {

namespace {

constexpr std::string_view k_manifest_accept = "application/json";
constexpr std::string_view k_package_accept = "application/octet-stream";
constexpr long k_no_content = 204;

// The installer is our setup program, a POSIX shell script with its
// payload appended; it runs in passive mode as an update of this process.
constexpr std::string_view k_installer_shell = "/bin/sh";
constexpr std::string_view k_installer_prefix = "installer-";
constexpr std::string_view k_installer_suffix = ".run";
constexpr std::string_view k_installer_log = "installer.log";

// Removes a file when it goes, unless told to keep it.
class FileRemoval {
public:
    explicit FileRemoval(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    FileRemoval(FileRemoval const&) = delete;
    FileRemoval& operator=(FileRemoval const&) = delete;
    ~FileRemoval()
    {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(m_path, ignored);
        }
    }
    void keep()
    {
        m_path.clear();
    }

private:
    std::filesystem::path m_path;
};

} // namespace

Updater::Updater(UpdaterSettings const& settings, base::SemanticVersion current_version, UpdateUrl endpoint,
    std::string public_key, std::chrono::milliseconds time_limit)
    : m_endpoint(std::move(endpoint))
    , m_public_key(std::move(public_key))
    , m_package_kind(settings.package_kind)
    , m_current_version(std::move(current_version))
    , m_user_agent(settings.user_agent)
    , m_time_limit(time_limit)
    , m_size_limit(settings.manifest_size_limit)
{
}

std::expected<Updater, UpdaterFault> Updater::build(
    UpdaterSettings const& settings, UpdateUrl endpoint, std::string public_key, std::chrono::milliseconds time_limit)
{
    if (endpoint.scheme() != "https" || !endpoint.host()) {
        return std::unexpected(UpdaterFault::EndpointRefused);
    }
    auto current_version = base::parse_semantic_version(settings.current_version);
    if (!base::curl_ready() || !current_version) {
        return std::unexpected(UpdaterFault::Unavailable);
    }
    return Updater { settings, std::move(*current_version), std::move(endpoint), std::move(public_key), time_limit };
}

std::expected<std::shared_ptr<FoundRelease>, CheckFailure> Updater::check() const
{
    auto const answer
        = https_get_whole({ m_endpoint.text(), k_manifest_accept, m_user_agent, m_time_limit, m_size_limit });
    if (!answer) {
        return std::unexpected(CheckFailure { CheckFault::Transfer, answer.error() });
    }
    if (answer->status == k_no_content) {
        return nullptr;
    }
    auto manifest = read_release_manifest(answer->body, m_package_kind);
    if (!manifest) {
        return std::unexpected(CheckFailure { CheckFault::InvalidManifest, std::nullopt });
    }
    if (base::compare_versions(manifest->version, m_current_version) <= 0) {
        return nullptr;
    }
    auto release = std::make_shared<FoundRelease>();
    release->version = to_string(manifest->version);
    release->notes = std::move(manifest->notes);
    release->download_url = std::move(manifest->download_url);
    release->signature = std::move(manifest->signature);
    release->timeout = m_time_limit;
    release->public_key = m_public_key;
    release->user_agent = m_user_agent;
    return release;
}

std::expected<IncomingPackage, DownloadFailure> download_release(
    FoundRelease const& release, ChunkSink const& on_chunk, std::filesystem::path const& staging_folder)
{
    // A key or a signature that does not read fails before any request.
    auto check
        = StreamedPackageCheck::start(release.signature, release.public_key, release.version, release.size_limit);
    if (!check) {
        return std::unexpected(DownloadFailure { DownloadFault::Verification, std::nullopt, check.error(), {} });
    }
    auto const staging_failure = [](std::error_code error) {
        return std::unexpected(DownloadFailure { DownloadFault::Staging, std::nullopt, std::nullopt, error });
    };
    auto package = IncomingPackage::create(staging_folder);
    if (!package) {
        return staging_failure(package.error());
    }
    std::expected<long, HttpsFailure> answer;
    {
        // Hashed and written on a thread of its own while more arrives.
        PackageIntake intake { *check, *package };
        auto const receive = [&](std::span<std::uint8_t const> chunk, std::optional<std::uint64_t> total) {
            if (on_chunk) {
                on_chunk(chunk, total);
            }
            return intake.take(chunk, total);
        };
        answer = https_get(
            { release.download_url, k_package_accept, release.user_agent, release.timeout, release.size_limit },
            receive);
        if (auto const written = intake.finish(); !written) {
            return staging_failure(written.error());
        }
    }
    if (!answer) {
        return std::unexpected(DownloadFailure { DownloadFault::Transfer, answer.error(), std::nullopt, {} });
    }

    if (auto const checked = check->finish(); !checked) {
        return std::unexpected(DownloadFailure { DownloadFault::Verification, std::nullopt, checked.error(), {} });
    }
    return std::move(*package);
}

std::expected<std::filesystem::path, std::string> UpdaterComponent::local_data_folder() const
{
    if (!m_settings.local_data_folder) {
        return std::unexpected(std::string { "no local data folder is known" });
    }
    return m_settings.local_data_folder();
}

std::expected<void, InstallFailure> UpdaterComponent::install(
    FoundRelease const& release, std::filesystem::path const& package) const
{
    auto const& hooks = m_settings.install_hooks;
    if (!hooks.start_installer || !hooks.end_process) {
        return std::unexpected(InstallFailure { InstallFault::Start, std::nullopt, {} });
    }
    auto check
        = StreamedPackageCheck::start(release.signature, release.public_key, release.version, release.size_limit);
    if (!check) {
        return std::unexpected(InstallFailure { InstallFault::Verification, check.error(), {} });
    }
    auto const local = local_data_folder();
    if (!local) {
        return std::unexpected(InstallFailure { InstallFault::NoFolder, std::nullopt, {} });
    }
    auto const installer_failure = [](std::error_code error) {
        return std::unexpected(InstallFailure { InstallFault::InstallerFile, std::nullopt, error });
    };
    auto const folder = create_private_folders(*local / k_staging_folder_name);
    if (!folder) {
        return installer_failure(folder.error());
    }
    auto const source = open_staged_package(package);
    if (!source) {
        return installer_failure(source.error());
    }
    // A legacy signature's check holds the package: its room is taken once.
    auto const size = file_size(source->get());
    if (!size) {
        return installer_failure(size.error());
    }
    if (!check->expect(*size)) {
        return installer_failure(std::make_error_code(std::errc::not_enough_memory));
    }
    // NOTE: the bytes checked are the bytes copied, as they are written: the
    // staging file may change after the command's own check, and what is
    // started must be exactly what was verified. The copy stays open until
    // the installer has started, so the setup program's clean-up of copies
    // nobody uses never takes it while it is checked.
    auto const installer = write_private_program(
        *folder, k_installer_prefix, k_installer_suffix, source->get(), [&](std::span<std::uint8_t const> piece) {
            return check->add(piece) ? std::expected<void, std::error_code> {}
                                     : std::unexpected(std::make_error_code(std::errc::not_enough_memory));
        });
    if (!installer) {
        return installer_failure(installer.error());
    }
    // An installer that is not started is removed, whichever way out.
    FileRemoval unstarted { installer->path };
    if (auto const checked = check->finish(); !checked) {
        return std::unexpected(InstallFailure { InstallFault::Verification, checked.error(), {} });
    }

    InstallerStart const start {
        std::filesystem::path { k_installer_shell },
        { installer->path.string(), "--passive", "--update", "--after-pid", std::to_string(::getpid()) },
        folder->path / k_installer_log,
    };
    if (auto const started = hooks.start_installer(start); !started) {
        return std::unexpected(InstallFailure { InstallFault::Start, std::nullopt, started.error() });
    }
    unstarted.keep();
    // The installer waits for this process to end before it changes
    // anything, and starts the new version itself.
    hooks.end_process(0);
    return {};
}

} // namespace tavrin::updates
