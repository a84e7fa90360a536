#include "updates/update_texts.h"
#include "updates/update_url.h"

#include <gtest/gtest.h>
#include <optional>
#include <string_view>

namespace tavrin::updates {
namespace {

using namespace std::literals;

enum class Outcome { Approved, NotAUrl, NotApproved };

struct EndpointCase {
    std::string_view text;
    std::optional<std::string_view> expected_host;
    Outcome outcome;
    std::string_view host = {}; // of an approved URL
};

TEST(ValidateUpdateEndpoint, ChecksSchemeHostCredentialsFragmentAndHost)
{
    EndpointCase const cases[] = {
        { "https://updates.example.com/releases/latest.json", std::nullopt, Outcome::Approved, "updates.example.com" },
        { "https://updates.example.com:8443/releases/latest.json?channel=stable", std::nullopt, Outcome::Approved,
            "updates.example.com" },
        // As WHATWG: scheme and host letters in lower case, surrounding
        // controls and spaces and inner tabs and line breaks dropped,
        // empty credentials are no credentials, numeric IPv4 forms normalised.
        { "HTTPS://Updates.Example.COM/x", std::nullopt, Outcome::Approved, "updates.example.com" },
        { " \thttps://example.com/x\n", std::nullopt, Outcome::Approved, "example.com" },
        { "https://exa\tmple.com/x", std::nullopt, Outcome::Approved, "example.com" },
        { "https://@example.com/x", std::nullopt, Outcome::Approved, "example.com" },
        { "https://:@example.com/x", std::nullopt, Outcome::Approved, "example.com" },
        { "https://0x7f.1/x", std::nullopt, Outcome::Approved, "127.0.0.1" },
        { "https://[0:0::1]:8443/x", std::nullopt, Outcome::Approved, "[::1]" },
        { "https://example.com/a b", std::nullopt, Outcome::Approved, "example.com" },

        { "http://example.com/releases/latest.json", std::nullopt, Outcome::NotApproved },
        { "ftp://example.com/x", std::nullopt, Outcome::NotApproved },
        { "file:///etc/passwd", std::nullopt, Outcome::NotApproved },
        { "https://user@example.com/x", std::nullopt, Outcome::NotApproved },
        { "https://user:secret@example.com/x", std::nullopt, Outcome::NotApproved },
        { "https://:secret@example.com/x", std::nullopt, Outcome::NotApproved },
        { "https://example.com\\@evil.example/x", std::nullopt, Outcome::NotApproved },
        { "https://example.com/x#top", std::nullopt, Outcome::NotApproved },
        { "https://example.com/x#", std::nullopt, Outcome::NotApproved },

        { "", std::nullopt, Outcome::NotAUrl },
        { "not a url", std::nullopt, Outcome::NotAUrl },
        { "example.com/releases/latest.json", std::nullopt, Outcome::NotAUrl },
        { "//example.com/x", std::nullopt, Outcome::NotAUrl },
        { "https://", std::nullopt, Outcome::NotAUrl },
        { "https://exa mple.com/x", std::nullopt, Outcome::NotAUrl },
        { "https://example.com:65536/x", std::nullopt, Outcome::NotAUrl },
        // Port 0 is no port anyone can be asked on.
        { "https://example.com:0/x", std::nullopt, Outcome::NotAUrl },
        { "https://example.com:000/x", "example.com", Outcome::NotAUrl },
        { "https://example.com:010/x", "example.com", Outcome::Approved, "example.com" },
        { "https://[::1%25eth0]/x", std::nullopt, Outcome::NotAUrl },
        { "https://example.com/\0x"sv, std::nullopt, Outcome::NotAUrl },
        // Stricter than WHATWG, which reads these as https://example.com/x.
        { "https:example.com/x", std::nullopt, Outcome::NotAUrl },
        { "https:\\\\example.com\\x", std::nullopt, Outcome::NotAUrl },

        // The expected host: byte for byte after parsing; the port does not count.
        { "https://example.com/pkg", "example.com", Outcome::Approved, "example.com" },
        { "https://example.com:1/pkg?x=1", "example.com", Outcome::Approved, "example.com" },
        { "https://EXAMPLE.com/pkg", "example.com", Outcome::Approved, "example.com" },
        { "https://127.0.0.1:9/pkg", "127.0.0.1", Outcome::Approved, "127.0.0.1" },
        { "https://evil.example.com/pkg", "example.com", Outcome::NotApproved },
        { "https://example.com.evil/pkg", "example.com", Outcome::NotApproved },
        { "https://example.com./pkg", "example.com", Outcome::NotApproved },
        { "https://localhost/pkg", "127.0.0.1", Outcome::NotApproved },
        { "http://example.com/pkg", "example.com", Outcome::NotApproved },
    };
    for (auto const& c : cases) {
        auto const result = validate_update_endpoint(c.text, c.expected_host);
        switch (c.outcome) {
        case Outcome::Approved:
            ASSERT_TRUE(result.has_value()) << c.text << ": " << result.error();
            ASSERT_TRUE(result->host().has_value()) << c.text;
            EXPECT_EQ(*result->host(), c.host) << c.text;
            EXPECT_EQ(result->scheme(), "https") << c.text;
            break;
        case Outcome::NotAUrl:
            ASSERT_FALSE(result.has_value()) << c.text;
            EXPECT_EQ(result.error(), k_invalid_update_server) << c.text;
            break;
        case Outcome::NotApproved:
            ASSERT_FALSE(result.has_value()) << c.text;
            EXPECT_EQ(result.error(), k_update_server_not_approved) << c.text;
            break;
        }
    }
}

TEST(ValidateUpdateEndpoint, TheCheckedTextIsTheOneRequested)
{
    auto const url = validate_update_endpoint("  https://Example.com:443/a b?q=ü\n");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->text(), "https://Example.com:443/a%20b?q=%c3%bc");
    // Parsing the requested text again gives the same URL.
    auto const again = validate_update_endpoint(url->text());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->text(), url->text());
}

TEST(SameHost, NeedsAHostAndIgnoresThePort)
{
    auto const with_port = parse_update_url("https://example.com:8443/x");
    ASSERT_TRUE(with_port.has_value());
    EXPECT_TRUE(same_host(*with_port, "example.com"));
    EXPECT_FALSE(same_host(*with_port, "example.com:8443"));
    EXPECT_FALSE(same_host(*with_port, "Example.com"));
    auto const without_host = parse_update_url("file:///etc/passwd");
    ASSERT_TRUE(without_host.has_value());
    EXPECT_FALSE(without_host->host().has_value());
    EXPECT_FALSE(same_host(*without_host, ""));
}

} // namespace
} // namespace tavrin::updates
