#pragma once
// The eleven header columns every message query selects, written once, and
// the join that puts them into a query's text when the program is compiled.
// header_from_row (messages.h) reads a row by these positions, so a query
// that selects headers must take its column list from here.

#include <array>
#include <cstddef>
#include <string_view>

namespace tavrin::storage {

// Of the messages table under the alias m.
inline constexpr char k_header_columns[]
    = "m.account,m.folder,m.validity,m.uid,m.subject,m.sender,m.date,m.message_id,m.refs,m.unread,m.size";

// A query text built from literal pieces; reads as the text it holds.
template<std::size_t Size> struct SqlText {
    std::array<char, Size> chars {};

    constexpr operator std::string_view() const
    {
        return { chars.data(), chars.size() };
    }
};

// The pieces one after another, without their terminating NULs.
template<std::size_t... Sizes> consteval SqlText<((Sizes - 1) + ...)> join_sql(char const (&... pieces)[Sizes])
{
    SqlText<((Sizes - 1) + ...)> joined;
    std::size_t at = 0;
    auto append = [&](char const* piece, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            joined.chars[at++] = piece[i];
        }
    };
    (append(pieces, Sizes - 1), ...);
    return joined;
}

} // namespace tavrin::storage
