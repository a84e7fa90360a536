#pragma once
// Header values of closed encoded words that each name a charset no other
// word names, as any sender can write them (=?x0a-1b2c?Q?a?=).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::bench {

// The name of word `index`: the letter `run`, then six base-36 digits with
// a hyphen after the second.
inline std::string distinct_charset_name(char run, std::uint64_t index)
{
    constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = "x00-0000";
    name[0] = run;
    for (std::size_t const position : { 7UZ, 6UZ, 5UZ, 4UZ, 2UZ, 1UZ }) {
        name[position] = digits[index % digits.size()];
        index /= digits.size();
    }
    return name;
}

// Words "=?name?Q?a?=" of the names from `next_name` on, at least `bytes`
// long.
inline std::string words_of_distinct_charset_names(char run, std::uint64_t& next_name, std::size_t bytes)
{
    std::string value;
    while (value.size() < bytes) {
        value += "=?" + distinct_charset_name(run, next_name++) + "?Q?a?= ";
    }
    return value;
}

} // namespace tavrin::bench
