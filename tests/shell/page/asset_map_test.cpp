// The embedded page table: exact lookups, whole-stream decoding and the
// policy hashes, over the program's own generated table.

#include "app/shell_config.h"
#include "policy_source.h"
#include "shell/page/asset_map.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace tavrin::shell {
namespace {

// One table decoded from the generated page assets, shared by every test here; the last test shows
// that each get hands back a new decoded copy, so no test can change what another reads.
AssetMap const k_assets(k_page_assets);

// Copies the bytes one to one into a string, with no character decoding.
std::string text_of(std::vector<std::uint8_t> const& bytes)
{
    return { bytes.begin(), bytes.end() };
}

// Returns the first path in table order that ends with the extension, or an empty string when none
// does; the exact-path test then expects the empty path to be found, which fails loudly.
std::string path_ending(std::string_view extension)
{
    for (AssetEntry const& entry : k_assets.iter()) {
        if (entry.path.ends_with(extension)) {
            return std::string(entry.path);
        }
    }
    return {};
}

TEST(AssetMap, HoldsTheDocumentOneScriptAndOneStyleSheetInPathOrder)
{
    std::vector<std::string> paths;
    for (AssetEntry const& entry : k_assets.iter()) {
        paths.emplace_back(entry.path);
    }
    // Table order is byte order of the paths: "/assets/..." comes before "/index.html" because 'a'
    // sorts before 'i', so the document is always last.
    ASSERT_EQ(paths.size(), 3U);
    EXPECT_TRUE(std::ranges::is_sorted(paths));
    // Which of the two comes first depends on their content tags.
    std::regex const style("/assets/index-[a-z0-9]{8}\\.css");
    std::regex const script("/assets/index-[a-z0-9]{8}\\.js");
    // The style sheet and script differ only after "index-", in an eight-character content tag, so
    // either order is accepted.
    EXPECT_TRUE((std::regex_match(paths[0], style) && std::regex_match(paths[1], script))
        || (std::regex_match(paths[0], script) && std::regex_match(paths[1], style)))
        << paths[0] << " " << paths[1];
    EXPECT_EQ(paths[2], "/index.html");
}

TEST(AssetMap, FindsOnlyTheExactPath)
{
    // Each case pairs a request path with whether get must find it; near misses in case, slashes
    // and dot segments must all miss.
    const struct {
        std::string path;
        bool found;
    } cases[] = {
        { "/index.html", true },
        { "index.html", false },
        { "/INDEX.HTML", false },
        { "/index.html/", false },
        { "//index.html", false },
        { "/./index.html", false },
        { "/", false },
        { "", false },
        { path_ending(".js"), true },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(k_assets.get(c.path).has_value(), c.found) << '"' << c.path << '"';
    }
}

TEST(AssetMap, DocumentLoadsOnlyItsScriptAndStyleSheetAndHasNoInlineCode)
{
    auto const document = k_assets.get("/index.html");
    ASSERT_TRUE(document.has_value());
    std::string const html = text_of(*document);
    EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(html.find("<meta charset=\"UTF-8\" />"), std::string::npos);
    EXPECT_NE(html.find("content=\"width=device-width, initial-scale=1.0\""), std::string::npos);
    EXPECT_NE(html.find("<title>TAVRIN/mail</title>"), std::string::npos);
    EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_NE(html.find("<script type=\"module\" crossorigin src=\"" + path_ending(".js") + "\"></script>"),
        std::string::npos);
    EXPECT_NE(
        html.find("<link rel=\"stylesheet\" crossorigin href=\"" + path_ending(".css") + "\">"), std::string::npos);
    // Neither a style element nor a style attribute may appear, so the policy needs no style hash.
    EXPECT_EQ(html.find("<style"), std::string::npos);
    EXPECT_EQ(html.find("style="), std::string::npos);
    // Exactly one script element, the external one.
    EXPECT_EQ(html.find("<script", html.find("<script") + 1), std::string::npos);
}

TEST(AssetMap, PolicyHashesAreTheOneScriptHashForAnyPage)
{
    // The expected source is computed from the script's decoded bytes, not from a stored value.
    auto const script = k_assets.get(path_ending(".js"));
    ASSERT_TRUE(script.has_value());
    std::string const expected = testing::sha256_policy_source(*script);

    for (std::string_view const page : { "/index.html", "/other.html", "" }) {
        auto const hashes = k_assets.csp_hashes(page);
        ASSERT_EQ(hashes.size(), 1U) << page;
        EXPECT_EQ(hashes[0].kind, PolicyHashKind::Script);
        EXPECT_EQ(hashes[0].source, expected);
        // 53 characters are the quoted "'sha256-" prefix (8), the 44 base64 characters of a
        // 32-byte digest, and the closing quote.
        EXPECT_EQ(hashes[0].source.size(), 53U);
    }
}

TEST(AssetMap, StreamCutShortYieldsNothing)
{
    // Finds the document by comparing each entry's path; the dereference relies on the earlier
    // test proving it exists.
    AssetEntry const& document = *std::ranges::find(k_assets.iter(), "/index.html", &AssetEntry::path);
    ASSERT_TRUE(decode_brotli(document.stored).has_value());
    // Dropping 1 byte, 2 bytes or half the stream must fail the whole decode, not return the
    // prefix that did decode.
    for (std::size_t const cut : { std::size_t { 1 }, std::size_t { 2 }, document.stored.size() / 2 }) {
        EXPECT_FALSE(decode_brotli(document.stored.first(document.stored.size() - cut)).has_value()) << cut;
    }

    // The same through a table: a damaged entry is not served partly.
    AssetEntry const entries[] = { { "/index.html", document.stored.first(document.stored.size() - 3) } };
    // A table holding only the truncated document, with its other two members left empty.
    AssetTable const table { entries, {}, {} };
    EXPECT_FALSE(AssetMap(table).get("/index.html").has_value());
}

TEST(AssetMap, EveryRequestGetsItsOwnFreshBuffer)
{
    auto first = k_assets.get("/index.html");
    ASSERT_TRUE(first.has_value());
    (*first)[0] = 'X';
    auto const second = k_assets.get("/index.html");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ((*second)[0], '<');
}

} // namespace
} // namespace tavrin::shell
