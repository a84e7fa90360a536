#include "updates/update_url.h"

#include "base/curl_support.h"
#include "updates/update_texts.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>

namespace tavrin::updates {

namespace {

// The parts of a parsed URL that the checks look at.
struct UrlParts {
    std::string text;
    std::string scheme;
    std::optional<std::string> host;
    bool has_credentials = false;
    bool has_fragment = false;
};

// WHATWG's first steps: controls and spaces around the text go, and so do
// tabs and line breaks anywhere in it.
std::string without_ignored_characters(std::string_view text)
{
    auto const is_c0_or_space = [](char c) {
        return static_cast<unsigned char>(c) <= 0x20;
    };
    while (!text.empty() && is_c0_or_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_c0_or_space(text.back())) {
        text.remove_suffix(1);
    }
    std::string kept;
    std::ranges::copy_if(text, std::back_inserter(kept), [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
    return kept;
}

// One part of the URL; nothing when it is absent (or curl cannot give it).
std::optional<std::string> part(CURLU* url, CURLUPart which)
{
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    base::CurlText const owned { text };
    return std::string { owned.get() };
}

std::string ascii_lower(std::string text)
{
    std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}

bool is_port_zero(std::string_view port)
{
    return !port.empty() && std::ranges::all_of(port, [](char c) { return c == '0'; });
}

std::optional<UrlParts> parse_parts(std::string_view input)
{
    auto const text = without_ignored_characters(input);
    // A NUL would end the text early for the parser.
    if (text.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    base::CurlUrl const url { curl_url() };
    if (!url) {
        return std::nullopt;
    }
    // Any scheme parses (the caller checks it); spaces and bytes outside
    // ASCII in the path and query are percent-encoded, as WHATWG does.
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK) {
        return std::nullopt;
    }
    if (part(url.get(), CURLUPART_ZONEID)) {
        return std::nullopt;
    }
    // Port 0 names no port anyone listens on: such an address cannot be
    // asked, so it is no address of the update server at all.
    if (auto const port = part(url.get(), CURLUPART_PORT); port && is_port_zero(*port)) {
        return std::nullopt;
    }
    auto serialised = part(url.get(), CURLUPART_URL);
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    if (!serialised || !scheme) {
        return std::nullopt;
    }

    UrlParts parts;
    parts.text = std::move(*serialised);
    parts.scheme = std::move(*scheme);
    if (auto host = part(url.get(), CURLUPART_HOST); host && !host->empty()) {
        parts.host = ascii_lower(std::move(*host));
    }
    // "https://@host" and "https://:@host" carry an empty user name and
    // password, which is no user name and no password.
    auto const user = part(url.get(), CURLUPART_USER);
    auto const password = part(url.get(), CURLUPART_PASSWORD);
    parts.has_credentials = (user && !user->empty()) || (password && !password->empty());
    // The parser drops an empty fragment; a '#' can stand nowhere but in
    // front of the fragment of a URL that parsed.
    parts.has_fragment = text.find('#') != std::string::npos;
    return parts;
}

} // namespace

std::optional<UpdateUrl> parse_update_url(std::string_view text)
{
    if (!base::curl_ready()) {
        return std::nullopt;
    }
    auto parts = parse_parts(text);
    if (!parts) {
        return std::nullopt;
    }
    return UpdateUrl { std::move(parts->text), std::move(parts->scheme), std::move(parts->host) };
}

std::expected<UpdateUrl, std::string_view> validate_update_endpoint(
    std::string_view text, std::optional<std::string_view> expected_host)
{
    if (!base::curl_ready()) {
        return std::unexpected(k_invalid_update_server);
    }
    auto parts = parse_parts(text);
    if (!parts) {
        return std::unexpected(k_invalid_update_server);
    }
    UpdateUrl url { std::move(parts->text), std::move(parts->scheme), std::move(parts->host) };
    bool const approved = url.scheme() == "https" && url.host().has_value() && !parts->has_credentials
        && !parts->has_fragment && (!expected_host || same_host(url, *expected_host));
    if (!approved) {
        return std::unexpected(k_update_server_not_approved);
    }
    return url;
}

bool same_host(UpdateUrl const& url, std::string_view host)
{
    return url.host().has_value() && *url.host() == host;
}

} // namespace tavrin::updates
