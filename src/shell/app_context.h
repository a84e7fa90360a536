#pragma once
// What start-up hands to the shell: the fixed configuration compiled into the
// executable, the page assets, the window icon images, the product facts and
// the page's permissions.
// Built once on the context thread, read-only afterwards.

#include "base/semantic_version.h"
#include "shell/page/asset_map.h"
#include "shell/permissions/permission_table.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::shell {

// One window of the configuration. Options not listed keep the toolkit's
// behaviour: resizable, decorated, placed by the window manager, the
// system's theme.
struct WindowSettings {
    std::string label = "main";
    std::string url = "index.html";
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool resizable = true;
    bool visible = true;
    bool dev_tools = false;
};

struct ShellConfig {
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    std::string security_policy;
};

struct ProductInfo {
    std::string name;
    base::SemanticVersion version;
};

// One encoded image (PNG) of the window icon; sizes differ per image.
using IconImage = std::span<std::uint8_t const>;

struct AppContext {
    ShellConfig config;
    AssetMap assets;
    std::vector<IconImage> window_icon;
    ProductInfo product;
    PermissionSet permissions; // what the page may ask of the shell's own components
};

} // namespace tavrin::shell
