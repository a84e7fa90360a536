#pragma once
// Addresses of the update server: the manifest endpoint and the package URL
// a manifest offers. Parsed with libcurl's URL parser, the same one that
// makes the request, so the address that was checked is the address that is
// asked.
//
// NOTE: where libcurl's parser and the WHATWG URL rules differ, this file
// follows WHATWG where that is cheap and safe, and is stricter elsewhere:
// - as WHATWG: leading and trailing controls and spaces are dropped, tabs and
//   line breaks inside are dropped; ASCII letters of the host are compared in
//   lower case; an empty fragment ("#" at the end) is a fragment; an IPv6
//   zone ("%25eth0") is refused;
// - stricter: "https:host" (no slashes) and backslashes as slashes are
//   refused as not a URL, as is a URL of any scheme that is not written
//   "scheme://" (WHATWG accepts "mailto:x", then the scheme check refuses
//   it); a host in Unicode is compared as written, not converted to its
//   ASCII (punycode) form, so the same name written both ways counts as two
//   hosts; port 0 is refused as not a URL.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::updates {

// A parsed absolute URL: its text as the client will request it, and its
// host when it has one.
class UpdateUrl {
public:
    UpdateUrl(std::string text, std::string scheme, std::optional<std::string> host)
        : m_text(std::move(text))
        , m_scheme(std::move(scheme))
        , m_host(std::move(host))
    {
    }

    [[nodiscard]] std::string const& text() const
    {
        return m_text;
    }
    [[nodiscard]] std::string const& scheme() const
    {
        return m_scheme;
    }
    // With its ASCII letters in lower case; IPv6 addresses in brackets.
    [[nodiscard]] std::optional<std::string> const& host() const
    {
        return m_host;
    }

private:
    std::string m_text;
    std::string m_scheme;
    std::optional<std::string> m_host;
};

// Parses an absolute URL of any scheme. Nothing when the text is not one.
[[nodiscard]] std::optional<UpdateUrl> parse_update_url(std::string_view text);

// Parses and checks an address of the update server: HTTPS, a host, no user
// name or password, no fragment, and, when `expected_host` is given, that
// host. Fails with "Invalid update-server configuration." when the text is
// not an absolute URL, else with "Updates require an approved HTTPS server."
// when a check fails.
[[nodiscard]] std::expected<UpdateUrl, std::string_view> validate_update_endpoint(
    std::string_view text, std::optional<std::string_view> expected_host = std::nullopt);

// Whether the URL has a host and it is byte for byte `host`. The port is
// not compared.
[[nodiscard]] bool same_host(UpdateUrl const& url, std::string_view host);

} // namespace tavrin::updates
