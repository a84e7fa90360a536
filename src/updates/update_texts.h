#pragma once
// The fixed texts the update commands answer with. The page maps each
// failed step to a text of its own, but these are the core's answers and
// change only together with the page's expectations, so they live here, in
// one place.

#include <string>
#include <string_view>

namespace tavrin::updates {

inline constexpr std::string_view k_update_already_running = "An update operation is already running.";
inline constexpr std::string_view k_update_state_unavailable = "Update state unavailable.";
inline constexpr std::string_view k_invalid_update_server = "Invalid update-server configuration.";
inline constexpr std::string_view k_update_server_not_approved = "Updates require an approved HTTPS server.";
inline constexpr std::string_view k_updater_unavailable = "Updater is unavailable.";
inline constexpr std::string_view k_could_not_check = "Could not check for updates. Your installed app remains usable.";
inline constexpr std::string_view k_update_no_longer_available
    = "This update is no longer available. Check again before approving.";
inline constexpr std::string_view k_download_failed
    = "Update download or signature verification failed. Nothing was installed.";
inline constexpr std::string_view k_update_cache_unavailable = "Update cache is unavailable.";
inline constexpr std::string_view k_could_not_stage = "Could not stage update.";
inline constexpr std::string_view k_no_space_or_permission = "Not enough space or permission to stage update.";
inline constexpr std::string_view k_download_before_installing = "Download and approve this update before installing.";
inline constexpr std::string_view k_could_not_read_staged = "Could not read staged update.";
inline constexpr std::string_view k_staged_update_missing = "Staged update is missing. Download it again.";
inline constexpr std::string_view k_verification_not_configured = "Update verification is not configured.";
inline constexpr std::string_view k_invalid_signing_key = "Invalid signing public key.";
inline constexpr std::string_view k_invalid_update_signature = "Invalid update signature.";
inline constexpr std::string_view k_staged_signature_invalid
    = "Staged update signature is invalid. Nothing was installed.";
inline constexpr std::string_view k_signed_version_mismatch = "Signed update version does not match your approval.";
inline constexpr std::string_view k_installation_failed = "Installation failed.";
inline constexpr std::string_view k_installation_failed_no_restart
    = "Installation failed. The app has not requested a restart.";

// A command failure made from one of the texts above.
[[nodiscard]] inline std::string update_error(std::string_view text)
{
    return std::string { text };
}

[[nodiscard]] inline std::string update_state_unavailable()
{
    return update_error(k_update_state_unavailable);
}

} // namespace tavrin::updates
