/*
 * Checks the context built from the page assets. It must carry exactly one window with the fixed
 * label, page, title, size and minimum size, along with the application identifier and three
 * window icons.
 */
#include "app/shell_config.h"
#include "shell/app_context.h"
#include "shell/page/asset_map.h"

#include <gtest/gtest.h>
#include <utility>

namespace tavrin::shell {
namespace {

TEST(ShellConfiguration, GeneratedContextCarriesTheOneMainWindowAndIdentity)
{
    AppContext const context = generated_context(AssetMap(k_page_assets));
    ASSERT_EQ(context.config.windows.size(), 1U);
    WindowSettings const& window = context.config.windows[0];
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "TAVRIN/mail");
    EXPECT_EQ(std::make_pair(window.width, window.height), std::make_pair(1366, 850));
    EXPECT_EQ(window.min_width, 1000);
    EXPECT_EQ(window.min_height, 680);
    EXPECT_EQ(context.config.identifier, "dev.tavrin.mail");
    // The configured version is kept as text, so it must parse to the same value that the product
    // record holds.
    EXPECT_EQ(base::parse_semantic_version(context.config.version), context.product.version);
    EXPECT_EQ(context.window_icon.size(), 3U);
}

} // namespace
} // namespace tavrin::shell
