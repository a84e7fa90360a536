#pragma once
// Serves the embedded page under the shell's own URI scheme, at its one host
// only: exact path lookup in the asset map, decoded per request, the content
// type by extension, and the security policy (with the page's hashes) on
// HTML.

#include "shell/page/asset_map.h"

#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace tavrin::shell {

inline constexpr std::string_view k_page_scheme = "tavrin";
inline constexpr std::string_view k_page_host = "app";

// The address of a page path ("index.html" or "/index.html") in the window.
[[nodiscard]] std::string page_uri(std::string_view path);

// Whether a page at `uri` is of the program's own origin: its scheme and host.
[[nodiscard]] bool is_own_origin(std::string_view uri);

class PageServer {
public:
    PageServer(AssetMap const& assets, std::string policy)
        : m_assets(assets)
        , m_policy(std::move(policy))
    {
    }

    // Registers the scheme on `context`; this object must outlive it.
    void install(WebKitWebContext* context);

private:
    static void on_request(WebKitURISchemeRequest* request, gpointer self);
    void serve(WebKitURISchemeRequest* request) const;

    AssetMap m_assets;
    std::string m_policy;
};

} // namespace tavrin::shell
