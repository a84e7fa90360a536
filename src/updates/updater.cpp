#include "updates/updater.h"

#include "provider/curl_support.h"
#include "updates/release_manifest.h"
#include "updates/semantic_version.h"

namespace tavrin::updates {

namespace {

constexpr std::string_view k_manifest_accept = "application/json";
constexpr std::string_view k_package_accept = "application/octet-stream";
constexpr long k_no_content = 204;

// The package kind of this installation is not known yet, so only the
// platform's general entry of a manifest is looked up.
constexpr std::optional<std::string_view> k_package_kind = std::nullopt;

} // namespace

Updater::Updater(UpdaterSettings const& settings, SemanticVersion current_version, UpdateUrl endpoint,
                 std::string public_key, std::chrono::milliseconds time_limit)
    : m_endpoint(std::move(endpoint))
    , m_public_key(std::move(public_key))
    , m_current_version(std::move(current_version))
    , m_user_agent(settings.user_agent)
    , m_time_limit(time_limit)
{
}

std::expected<Updater, UpdaterFault> Updater::build(UpdaterSettings const& settings, UpdateUrl endpoint,
                                                    std::string public_key, std::chrono::milliseconds time_limit)
{
    if (endpoint.scheme() != "https" || !endpoint.host())
        return std::unexpected(UpdaterFault::EndpointRefused);
    auto current_version = parse_semantic_version(settings.current_version);
    if (!provider::curl_ready() || !current_version)
        return std::unexpected(UpdaterFault::Unavailable);
    return Updater{settings, std::move(*current_version), std::move(endpoint), std::move(public_key), time_limit};
}

std::expected<std::shared_ptr<FoundRelease>, CheckFailure> Updater::check() const
{
    auto const answer = https_get({m_endpoint.text(), k_manifest_accept, m_user_agent, m_time_limit});
    if (!answer)
        return std::unexpected(CheckFailure{CheckFault::Transfer, answer.error()});
    if (answer->status == k_no_content)
        return nullptr;
    std::string_view const body{reinterpret_cast<char const*>(answer->body.data()), answer->body.size()};
    auto manifest = read_release_manifest(body, k_package_kind);
    if (!manifest)
        return std::unexpected(CheckFailure{CheckFault::InvalidManifest, std::nullopt});
    if (compare_versions(manifest->version, m_current_version) <= 0)
        return nullptr;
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

std::expected<std::vector<std::uint8_t>, DownloadFailure> download_release(FoundRelease const& release,
                                                                           ChunkSink const& on_chunk)
{
    auto answer = https_get({release.download_url, k_package_accept, release.user_agent, release.timeout}, on_chunk);
    if (!answer)
        return std::unexpected(DownloadFailure{DownloadFault::Transfer, answer.error(), std::nullopt});
    if (auto const checked = check_package(answer->body, release.signature, release.public_key, release.version);
        !checked)
        return std::unexpected(DownloadFailure{DownloadFault::Verification, std::nullopt, checked.error()});
    return std::move(answer->body);
}

std::expected<std::filesystem::path, std::string> UpdaterComponent::local_data_folder() const
{
    if (!m_settings.local_data_folder)
        return std::unexpected(std::string{"no local data folder is known"});
    return m_settings.local_data_folder();
}

} // namespace tavrin::updates
