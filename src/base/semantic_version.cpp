/*
 * Parses, prints and orders semantic versions. parse_semantic_version cuts off build metadata at
 * the first '+', then the pre-release at the first '-' before it, splits the rest on dots and
 * checks each part with the digit and identifier tests here; to_string joins the parts back.
 * compare_versions orders by the three numbers, then by the pre-release and build identifier lists
 * through compare_identifiers. There, all-digit identifiers compare by their digits without
 * conversion, so identifiers of any length order by value.
 */
#include "base/semantic_version.h"

#include <algorithm>
#include <charconv>

namespace tavrin::base {

namespace {

bool is_digits(std::string_view text)
{
    // Empty text is not digits, so an empty identifier never counts as numeric.
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// "0" or digits without a leading zero.
bool is_plain_number(std::string_view text)
{
    // "0" passes; "007" fails.
    return is_digits(text) && (text.size() == 1 || text.front() != '0');
}

std::optional<std::uint64_t> number(std::string_view text)
{
    if (!is_plain_number(text)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // Plain numbers beyond 64 bits fail here with a range error, so a major of
    // 18446744073709551616 is refused.
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Every dot yields a part, so "1..2" gives "1", "", "2"; empty parts are then refused by number or
// is_identifier.
std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    while (true) {
        auto const dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(dot + 1);
    }
}

// Numeric identifiers by value without parsing them (they may exceed any
// integer type): fewer significant digits is smaller, then digit by digit.
// Equal values with more leading zeros come after, so that only equal
// texts compare equal.
std::strong_ordering compare_numeric(std::string_view left, std::string_view right)
{
    auto const significant = [](std::string_view text) {
        auto const first = text.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view {} : text.substr(first);
    };
    auto const left_value = significant(left);
    auto const right_value = significant(right);
    // "9" orders before "10": one significant digit against two. All-zero texts have no
    // significant digits and tie as zero.
    if (auto const by_length = left_value.size() <=> right_value.size(); by_length != 0) {
        return by_length;
    }
    if (auto const by_digits = left_value.compare(right_value); by_digits != 0) {
        return by_digits < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // "1" before "01" before "001".
    return left.size() <=> right.size();
}

std::strong_ordering compare_identifier(std::string_view left, std::string_view right)
{
    bool const left_numeric = is_digits(left);
    bool const right_numeric = is_digits(right);
    if (left_numeric && right_numeric) {
        return compare_numeric(left, right);
    }
    if (left_numeric != right_numeric) {
        // "1" orders before "alpha".
        return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // Byte order, so upper case precedes lower case: "Beta" before "alpha".
    auto const by_text = left.compare(right);
    if (by_text == 0) {
        return std::strong_ordering::equal;
    }
    return by_text < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
}

std::strong_ordering compare_identifiers(std::vector<std::string> const& left, std::vector<std::string> const& right)
{
    auto const common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto const order = compare_identifier(left[i], right[i]); order != 0) {
            return order;
        }
    }
    // When all shared identifiers tie, the shorter list is first: alpha before alpha.1; two empty
    // lists are equal.
    return left.size() <=> right.size();
}

std::string join_dots(std::vector<std::string> const& parts)
{
    std::string text;
    for (auto const& part : parts) {
        if (!text.empty()) {
            text += '.';
        }
        text += part;
    }
    return text;
}

} // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text)
{
    // The build metadata starts at the first '+', the pre-release at the
    // first '-' before it; identifiers may contain '-' themselves.
    std::string_view build;
    if (auto const plus = text.find('+'); plus != std::string_view::npos) {
        build = text.substr(plus + 1);
        text = text.substr(0, plus);
        // "1.0.0+" is refused rather than read as having no build.
        if (build.empty()) {
            return std::nullopt;
        }
    }
    std::string_view pre_release;
    // Searched only before the '+', so a '-' in build metadata starts no pre-release: "1.0.0+a-b"
    // has build "a-b".
    if (auto const minus = text.find('-'); minus != std::string_view::npos) {
        pre_release = text.substr(minus + 1);
        text = text.substr(0, minus);
        if (pre_release.empty()) {
            return std::nullopt;
        }
    }

    auto const core = split_dots(text);
    if (core.size() != 3) {
        return std::nullopt;
    }
    auto const major = number(core[0]);
    auto const minor = number(core[1]);
    auto const patch = number(core[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    SemanticVersion version { *major, *minor, *patch, {}, {} };

    if (!pre_release.empty()) {
        for (auto const identifier : split_dots(pre_release)) {
            // Numeric pre-release identifiers may not have leading zeros ("01" fails), while build
            // identifiers may.
            if (!is_identifier(identifier) || (is_digits(identifier) && !is_plain_number(identifier))) {
                return std::nullopt;
            }
            version.pre_release.emplace_back(identifier);
        }
    }
    if (!build.empty()) {
        for (auto const identifier : split_dots(build)) {
            if (!is_identifier(identifier)) {
                return std::nullopt;
            }
            version.build.emplace_back(identifier);
        }
    }
    return version;
}

std::string to_string(SemanticVersion const& version)
{
    // The parser allows no leading zeros and keeps identifiers as written, so a parsed version
    // prints back as its source text.
    std::string text
        = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' + std::to_string(version.patch);
    if (!version.pre_release.empty()) {
        text += '-' + join_dots(version.pre_release);
    }
    if (!version.build.empty()) {
        text += '+' + join_dots(version.build);
    }
    return text;
}

std::strong_ordering compare_versions(SemanticVersion const& left, SemanticVersion const& right)
{
    if (auto const order = left.major <=> right.major; order != 0) {
        return order;
    }
    if (auto const order = left.minor <=> right.minor; order != 0) {
        return order;
    }
    if (auto const order = left.patch <=> right.patch; order != 0) {
        return order;
    }
    // A pre-release comes before the release itself.
    if (left.pre_release.empty() != right.pre_release.empty()) {
        // 1.0.0-rc.1 orders before 1.0.0.
        return left.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (auto const order = compare_identifiers(left.pre_release, right.pre_release); order != 0) {
        return order;
    }
    // Build last, so only identical versions tie: 1.0.0+1 orders before 1.0.0+2.
    return compare_identifiers(left.build, right.build);
}

} // namespace tavrin::base
