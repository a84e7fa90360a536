#pragma once
// A value that keeps what it stands for in its type, so that a UID cannot be
// passed where a UID validity, a count or another account's name is
// expected. Construction is explicit and there is no conversion back: the
// plain value is asked for by name with value(). Values of one kind compare
// with each other and with nothing else; arithmetic stays with the code that
// knows what it means, on value().

#include <compare>
#include <cstddef>
#include <functional>
#include <utility>

namespace tavrin::base {

// Tag is an otherwise unused type that names the kind, T the plain value.
template<typename Tag, typename T> class StrongType {
public:
    using ValueType = T;

    constexpr StrongType() = default;
    constexpr explicit StrongType(T value)
        : m_value(std::move(value))
    {
    }

    [[nodiscard]] constexpr T const& value() const&
    {
        return m_value;
    }
    [[nodiscard]] constexpr T value() &&
    {
        return std::move(m_value);
    }

    friend constexpr bool operator==(StrongType const&, StrongType const&) = default;
    friend constexpr auto operator<=>(StrongType const&, StrongType const&) = default;

private:
    T m_value {};
};

// For code that handles every kind alike (binding a query parameter, writing
// a value out): true for any StrongType.
template<typename T> inline constexpr bool is_strong_type_v = false;
template<typename Tag, typename T> inline constexpr bool is_strong_type_v<StrongType<Tag, T>> = true;

} // namespace tavrin::base

template<typename Tag, typename T> struct std::hash<tavrin::base::StrongType<Tag, T>> {
    std::size_t operator()(tavrin::base::StrongType<Tag, T> const& value) const noexcept
    {
        return std::hash<T> {}(value.value());
    }
};
