#pragma once
// The one fixed configuration of the desktop shell, compiled in. Nothing here
// is read from a file at run time.

#include "base/app_folders.h"
#include "shell/app_context.h"
#include "tavrin_version.h" // generated from the build setting TAVRIN_VERSION

#include <string_view>

namespace tavrin::shell {

inline constexpr std::string_view k_product_name = "TAVRIN Mail";
inline constexpr std::string_view k_version = build_version::k_text;
inline constexpr std::string_view k_identifier = base::k_app_identifier;

inline constexpr std::string_view k_main_window_label = "main";
inline constexpr std::string_view k_main_window_url = "index.html";
inline constexpr std::string_view k_main_window_title = "TAVRIN/mail";
inline constexpr int k_main_window_width = 1366;
inline constexpr int k_main_window_height = 850;
inline constexpr int k_main_window_min_width = 1000;
inline constexpr int k_main_window_min_height = 680;

// The page may load only from its own origin; it reaches the core through
// the shell's bridge, never over the network.
inline constexpr std::string_view k_security_policy
    = "default-src 'self'; connect-src ipc: http://ipc.localhost; img-src 'self' data:; "
      "style-src 'self' 'unsafe-inline'; script-src 'self'";

// Builds the whole application context around the given page assets.
[[nodiscard]] AppContext generated_context(AssetMap const& assets);

// The job of start-up's context thread.
[[nodiscard]] AppContext build_app_context(AssetMap const& assets);

// The page assets embedded in this executable.
extern AssetTable const k_page_assets;

} // namespace tavrin::shell
