#include "app/shell_config.h"

#include "window_icon_images.h"

namespace tavrin::shell {

namespace {

// The version's numbers, checked when the program is configured, so no
// parse can fail at run time.
constexpr base::SemanticVersion k_semantic_version { build_version::k_major, build_version::k_minor,
    build_version::k_patch, {}, {} };

WindowSettings main_window()
{
    WindowSettings window;
    window.label = k_main_window_label;
    window.url = k_main_window_url;
    window.title = k_main_window_title;
    window.width = k_main_window_width;
    window.height = k_main_window_height;
    window.min_width = k_main_window_min_width;
    window.min_height = k_main_window_min_height;
    return window;
}

// The page in the main window, served from the program's own origin, may
// use the default operations of the core components and nothing else.
Capability main_window_capability()
{
    return Capability { WindowPattern(std::string(k_main_window_label)), Origins::OwnOnly,
        { default_set_id(k_umbrella_name) } };
}

} // namespace

AppContext generated_context(AssetMap const& assets)
{
    ShellConfig config;
    config.version = k_version;
    config.identifier = k_identifier;
    config.windows.push_back(main_window());
    config.security_policy = k_security_policy;

    std::vector<IconImage> icon(k_window_icon_images.begin(), k_window_icon_images.end());
    ProductInfo product { std::string(k_product_name), k_semantic_version };
    PermissionSet permissions = build_permission_set({ main_window_capability() });
    return AppContext { std::move(config), assets, std::move(icon), std::move(product), std::move(permissions) };
}

AppContext build_app_context(AssetMap const& assets)
{
    return generated_context(assets);
}

} // namespace tavrin::shell
