/*
 * Checks two pure helpers. policy_with_hashes appends hash sources to the directive they belong to
 * in a content security policy string, and adds that directive at the end when the policy lacks
 * it. content_type_for maps a request path's extension to a media type, matching case exactly.
 */
#include "app/shell_config.h"
#include "shell/app_context.h"
#include "shell/page/content_policy.h"

#include <gtest/gtest.h>

namespace tavrin::shell {
namespace {

// Only the shape of these sources matters: the tests compare them as text and never check them
// against content.
constexpr std::string_view k_script_hash = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
constexpr std::string_view k_style_hash = "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='";

TEST(ContentPolicy, ConfiguredPolicyIsTheFiveDirectivesInOrder)
{
    // With no hashes the configured policy must come back byte for byte, so no separator or space
    // is added.
    EXPECT_EQ(k_security_policy.size(), 132U);
    EXPECT_EQ(policy_with_hashes(k_security_policy, {}), k_security_policy);
}

TEST(ContentPolicy, HashesJoinTheirOwnDirective)
{
    // Cases: a hash goes at the end of its own directive, whichever of the two directives that is;
    // a missing script-src is added as "; script-src" holding only the hash, with no 'self';
    // duplicates are both kept; and script-src-elem does not count as script-src.
    PolicyHash const script { PolicyHashKind::Script, k_script_hash };
    PolicyHash const style { PolicyHashKind::Style, k_style_hash };
    const struct {
        std::string_view policy;
        std::vector<PolicyHash> hashes;
        std::string expected;
    } cases[] = {
        { "script-src 'self'; style-src 'self'", { script },
            "script-src 'self' " + std::string(k_script_hash) + "; style-src 'self'" },
        { "script-src 'self'; style-src 'self'", { style },
            "script-src 'self'; style-src 'self' " + std::string(k_style_hash) },
        { "default-src 'self'", { script }, "default-src 'self'; script-src " + std::string(k_script_hash) },
        { "script-src 'self'", { script, script },
            "script-src 'self' " + std::string(k_script_hash) + " " + std::string(k_script_hash) },
        // A directive whose name only starts like script-src is not it.
        { "script-src-elem 'none'; script-src 'self'", { script },
            "script-src-elem 'none'; script-src 'self' " + std::string(k_script_hash) },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(policy_with_hashes(c.policy, c.hashes), c.expected) << c.policy;
    }
}

TEST(ContentPolicy, ContentTypeFollowsTheExtension)
{
    const struct {
        std::string_view path;
        std::string_view type;
    } cases[] = {
        { "/index.html", "text/html" },
        { "/assets/index-BoJDY1Ub.js", "text/javascript" },
        { "/assets/index-BEX5UI07.css", "text/css" },
        { "/assets/logo.svg", "image/svg+xml" },
        { "/a.dir/noextension", "application/octet-stream" },
        { "/index.HTML", "application/octet-stream" },
    };
    // Only a known lowercase final extension counts: a dot in a folder name or ".HTML" gives
    // application/octet-stream.
    for (auto const& c : cases) {
        EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
    }
}

} // namespace
} // namespace tavrin::shell
