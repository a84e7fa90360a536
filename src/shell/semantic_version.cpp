/*
 * Parses text of exactly the form "major.minor.patch" of unsigned decimal numbers into a
 * SemanticVersion. Anything else yields nullopt, including a suffix such as "-rc1", a sign, a
 * leading zero or a number past the 64-bit range.
 */
#include "shell/app_context.h"

#include <charconv>

namespace tavrin::shell {

std::optional<SemanticVersion> parse_semantic_version(std::string_view text)
{
    SemanticVersion version;
    std::uint64_t* parts[] = { &version.major, &version.minor, &version.patch };
    char const* at = text.data();
    char const* const end = text.data() + text.size();
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == end || *at != '.') {
                return std::nullopt;
            }
            ++at;
        }
        // A leading zero is only allowed for the number 0 itself.
        if (at != end && *at == '0' && at + 1 != end && *(at + 1) != '.') {
            return std::nullopt;
        }
        auto const [next, error] = std::from_chars(at, end, *parts[i]);
        // from_chars reports result_out_of_range for values over 2^64-1 and leaves next at `at`
        // when no digit is present.
        if (error != std::errc {} || next == at) {
            return std::nullopt;
        }
        at = next;
    }
    if (at != end) {
        return std::nullopt;
    }
    return version;
}

} // namespace tavrin::shell
