/*
 * Builds the policy header text and guesses a file's media type. policy_with_hashes splits the
 * policy at ';', trims spaces and drops empty pieces. It then adds each hash to the first
 * directive of the matching name and joins the pieces again with "; ". content_type_for picks a
 * type by the last extension of the path's final segment.
 */
#include "shell/page/content_policy.h"

#include <array>
#include <utility>
#include <vector>

namespace tavrin::shell {

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view directive_name(std::string_view directive)
{
    return directive.substr(0, directive.find(' '));
}

} // namespace

std::string policy_with_hashes(std::string_view policy, std::span<PolicyHash const> hashes)
{
    std::vector<std::string> directives;
    // The condition uses "<=" so the text after the last ';' is taken too; when no ';' is left,
    // find gives npos and min clamps it to the size. For "a; ;b" this yields "a" and "b", and
    // start then passes the end.
    for (std::size_t start = 0; start <= policy.size();) {
        std::size_t const end = std::min(policy.find(';', start), policy.size());
        std::string_view const directive = trim(policy.substr(start, end - start));
        if (!directive.empty()) {
            directives.emplace_back(directive);
        }
        start = end + 1;
    }
    for (PolicyHash const& hash : hashes) {
        std::string_view const wanted = hash.kind == PolicyHashKind::Script ? "script-src" : "style-src";
        bool added = false;
        for (std::string& directive : directives) {
            // Only the first word is compared, with case, and only the first directive of that
            // name gets the hash.
            if (directive_name(directive) == wanted) {
                directive += ' ';
                directive += hash.source;
                added = true;
                break;
            }
        }
        if (!added) {
            directives.push_back(std::string(wanted) + ' ' + std::string(hash.source));
        }
    }
    std::string out;
    for (std::string const& directive : directives) {
        // No directive is empty, so out is empty only before the first one. An empty policy with
        // no hashes gives "".
        out += out.empty() ? "" : "; ";
        out += directive;
    }
    return out;
}

std::string_view content_type_for(std::string_view path)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> k_types { {
        { ".html", "text/html" },
        { ".js", "text/javascript" },
        { ".css", "text/css" },
        { ".json", "application/json" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".ico", "image/x-icon" },
        { ".woff2", "font/woff2" },
        { ".woff", "font/woff" },
        { ".txt", "text/plain" },
    } };
    // The extension comes from the last segment, so a dot in a folder name does not count.
    // "/v1.2/readme" has no extension and is sent as octet-stream, while "/app.min.js" gives
    // ".js". The match is exact, so ".PNG" also falls to octet-stream.
    std::size_t const slash = path.rfind('/');
    std::string_view const name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t const dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string_view const extension = name.substr(dot);
        for (auto const& [known, type] : k_types) {
            if (extension == known) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

} // namespace tavrin::shell
