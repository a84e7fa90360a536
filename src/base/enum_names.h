#pragma once
// One name table per enum, beside the enum, feeding printing, parsing and
// texts. An enum E is named by a function found beside it by argument-
// dependent lookup,
//
//   constexpr std::array<base::EnumName<E>, N> enum_names(base::EnumType<E>)
//   {
//       return { { { E::First, "First" }, { E::Second, "Second" } } };
//   }
//   static_assert(base::enum_table_is_dense<E>());
//
// whose rows may carry more columns (a page text) as long as each has
// `value` and `name`. Row i holds the value i, so a lookup by value is an
// index; the assertion checks it, and that names are unique and none empty.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavrin::base {

// The lookup tag of E's table.
template<typename E> struct EnumType { };

// A row of the plain form: the value and its name.
template<typename E> struct EnumName {
    E value;
    std::string_view name;
};

template<typename E>
concept NamedEnum = std::is_enum_v<E> && requires { enum_names(EnumType<E> {}); };

// The table itself, made once.
template<NamedEnum E> inline constexpr auto k_enum_table = enum_names(EnumType<E> {});

// The row of `value`; nullptr for a value outside the table.
template<NamedEnum E> constexpr auto const* enum_row(E value)
{
    auto const index = static_cast<std::size_t>(value);
    return index < k_enum_table<E>.size() ? &k_enum_table<E>[index] : nullptr;
}

// The name of `value`; "unknown" for a value outside the table.
template<NamedEnum E> constexpr std::string_view enum_name(E value)
{
    auto const* row = enum_row(value);
    return row != nullptr ? row->name : std::string_view { "unknown" };
}

// The value named exactly `name` (case matters); nothing for another text.
template<NamedEnum E> constexpr std::optional<E> enum_from_name(std::string_view name)
{
    for (auto const& row : k_enum_table<E>) {
        if (row.name == name) {
            return row.value;
        }
    }
    return std::nullopt;
}

// Every name in table order, each between `open` and `close`, joined by
// `separator`: enum_names_listed<E>("`", "`, `", "`") gives `A`, `B`.
template<NamedEnum E>
std::string enum_names_listed(std::string_view open, std::string_view separator, std::string_view close)
{
    std::string listed { open };
    bool first = true;
    for (auto const& row : k_enum_table<E>) {
        if (!first) {
            listed += separator;
        }
        listed += row.name;
        first = false;
    }
    listed += close;
    return listed;
}

// Row i holds the value i, no name is empty and none repeats.
template<NamedEnum E> consteval bool enum_table_is_dense()
{
    auto const& rows = k_enum_table<E>;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (static_cast<std::size_t>(rows[i].value) != i || rows[i].name.empty()) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (rows[j].name == rows[i].name) {
                return false;
            }
        }
    }
    return true;
}

} // namespace tavrin::base
