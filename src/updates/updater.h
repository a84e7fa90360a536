#pragma once
// The application's updater component: asks the update server whether a
// newer release exists and downloads a release's package, verifying it
// before anyone gets a byte of it. Start-up registers one, with its
// settings, in the state registry; the update commands take it from there.
//
// Every operation here blocks (network and verification): call it on the
// blocking pool. Nothing here touches UpdateState.

#include "base/semantic_version.h"
#include "updates/https_get.h"
#include "updates/install_hooks.h"
#include "updates/package_check.h"
#include "updates/staging.h"
#include "updates/update_url.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::updates {

using namespace std::chrono_literals;

// The most the updater takes from the update server. A manifest is a few
// hundred bytes of JSON; a package is the program with what it carries, a
// few MiB today. Both leave room for many releases to come, and bound what
// a broken or hostile server can make the program receive.
inline constexpr std::uint64_t k_max_manifest_bytes = std::uint64_t { 1 } << 20; // 1 MiB
inline constexpr std::uint64_t k_max_package_bytes = std::uint64_t { 512 } << 20; // 512 MiB

// Where the per-user local data of the application lives (the folder the
// staged package goes under), or why it cannot be found.
using LocalDataFolder = std::function<std::expected<std::filesystem::path, std::string>()>;

struct UpdaterSettings {
    // The two built-in values of the update commands: the address of the
    // release manifest and the Base64 of the minisign public-key file that
    // packages must be signed with (empty: updates not configured).
    std::string endpoint;
    std::string public_key;
    // The running version, which an offered release must order after.
    std::string current_version;
    std::string user_agent;
    // The time limits of one manifest request and of one package download.
    std::chrono::milliseconds manifest_time_limit = 20s;
    std::chrono::milliseconds package_time_limit = 1200s;
    // The most bytes taken for one manifest and for one package.
    std::uint64_t manifest_size_limit = k_max_manifest_bytes;
    std::uint64_t package_size_limit = k_max_package_bytes;
    LocalDataFolder local_data_folder;
    // The kind of package this copy was installed from ("run" for our setup
    // program); nothing for a copy no package installed.
    std::optional<std::string> package_kind;
    // How an installation starts the installer and ends the program.
    InstallHooks install_hooks;
};

// A release newer than the running program, as one check found it. Shared
// read-only between the update state and the commands once check_update is
// done with it.
struct FoundRelease {
    std::string version; // canonical semantic version
    std::optional<std::string> notes;
    // As the manifest wrote it, until check_update approves it and puts
    // the address the download asks in its place.
    std::string download_url;
    std::string signature; // Base64 of the package's minisign signature file
    // The time limit of the package download.
    std::chrono::milliseconds timeout = 0ms;
    // The settings the release was found with; its download and its
    // installation check the package under this key, as this client.
    std::string public_key;
    std::string user_agent;
    // The most bytes the package download takes.
    std::uint64_t size_limit = k_max_package_bytes;
};

enum class CheckFault {
    Transfer, // the request failed (see HttpsFailure)
    InvalidManifest, // the answer is not a release manifest
};

struct CheckFailure {
    CheckFault fault;
    std::optional<HttpsFailure> transfer;
};

enum class UpdaterFault {
    EndpointRefused, // the endpoint is not one the component will ask
    Unavailable, // the component cannot work (no HTTPS client)
};

// One configured updater, made for one check.
class Updater {
public:
    // The updater of `settings`, asking `endpoint` with `time_limit` per
    // request and checking packages under `public_key`.
    [[nodiscard]] static std::expected<Updater, UpdaterFault> build(UpdaterSettings const& settings, UpdateUrl endpoint,
        std::string public_key, std::chrono::milliseconds time_limit);

    // Asks the endpoint for its manifest. A release only when it is newer
    // than the running version; null when the server answered 204 or offers
    // nothing newer. Fails on any other answer outside the 200 range, a
    // manifest that does not read, a network failure or the time limit.
    [[nodiscard]] std::expected<std::shared_ptr<FoundRelease>, CheckFailure> check() const;

private:
    Updater(UpdaterSettings const& settings, base::SemanticVersion current_version, UpdateUrl endpoint,
        std::string public_key, std::chrono::milliseconds time_limit);

    UpdateUrl m_endpoint;
    std::string m_public_key;
    std::optional<std::string> m_package_kind;
    base::SemanticVersion m_current_version;
    std::string m_user_agent;
    std::chrono::milliseconds m_time_limit;
    std::uint64_t m_size_limit;
};

// Told of each chunk of a package as it arrives, before it is kept, with
// the size the server announced (nothing when it announced none).
using ChunkSink = std::function<void(std::span<std::uint8_t const> chunk, std::optional<std::uint64_t> total)>;

enum class DownloadFault {
    Transfer, // the request failed (see HttpsFailure), a package too large among them
    Verification, // the package failed its check
    Staging, // the package could not be written into the staging folder
};

struct DownloadFailure {
    DownloadFault fault;
    std::optional<HttpsFailure> transfer;
    std::optional<PackageFault> verification;
    std::error_code error; // for Staging: the system's error
};

// Downloads the release's package into a new private file in
// `staging_folder` (created when missing), telling `on_chunk` of each chunk
// before it is written, and answers that file once its signature and
// signed version hold. The package is hashed and written as it arrives, so
// memory holds one chunk of it at a time; never more than the release's
// size limit is taken. On failure nothing is left in the folder.
[[nodiscard]] std::expected<IncomingPackage, DownloadFailure> download_release(
    FoundRelease const& release, ChunkSink const& on_chunk, std::filesystem::path const& staging_folder);

enum class InstallFault {
    Verification, // the package failed its check
    NoFolder, // the staging folder cannot be named
    InstallerFile, // the installer cannot be written out
    Start, // the installer cannot be started
};

struct InstallFailure {
    InstallFault fault;
    std::optional<PackageFault> verification;
    std::error_code error;
};

// The shell's updater component as start-up registers it.
class UpdaterComponent {
public:
    explicit UpdaterComponent(UpdaterSettings settings)
        : m_settings(std::move(settings))
    {
    }

    [[nodiscard]] UpdaterSettings const& settings() const
    {
        return m_settings;
    }

    // The per-user local data folder of the application.
    [[nodiscard]] std::expected<std::filesystem::path, std::string> local_data_folder() const;

    // Installs `release` from the staged `package` file: copies it as a
    // private installer into the staging folder (held open until the
    // installer has started), checking the bytes it copies again as after a
    // download, starts it in passive mode as an
    // update that waits for this process to end, and ends this process with
    // status 0 as soon as it has started. Returns only on failure, or when
    // the hooks do not end the process. Blocks: run it on the blocking pool.
    [[nodiscard]] std::expected<void, InstallFailure> install(
        FoundRelease const& release, std::filesystem::path const& package) const;

private:
    UpdaterSettings m_settings;
};

} // namespace tavrin::updates
