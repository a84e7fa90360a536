/*
 * Checks the enum name tables, each found through an enum_names overload that takes EnumType of
 * the enum. Names map to values and back only by exact match. One table lists its values in order
 * and passes enum_table_is_dense at compile time. The other has an extra column and lists its rows
 * out of value order, so that check fails for it.
 */
#include "base/enum_names.h"

#include <gtest/gtest.h>

namespace tavrin::base {
namespace {

enum class Light : std::uint8_t { Red, Green };

constexpr std::array<EnumName<Light>, 2> enum_names(EnumType<Light>)
{
    return { { { Light::Red, "Red" }, { Light::Green, "Green" } } };
}
static_assert(enum_table_is_dense<Light>());

// A table with a column of its own, and a hole in it.
enum class Gap : std::uint8_t { First, Second };
struct GapRow {
    Gap value;
    std::string_view name;
    std::string_view text;
};
constexpr std::array<GapRow, 2> enum_names(EnumType<Gap>)
{
    return { { { Gap::Second, "Second", "the second" }, { Gap::First, "First", "the first" } } };
}
static_assert(!enum_table_is_dense<Gap>());

TEST(EnumNames, NamesAndValuesRoundTripExactly)
{
    for (Light const light : { Light::Red, Light::Green }) {
        EXPECT_EQ(enum_from_name<Light>(enum_name(light)), light) << enum_name(light);
    }
    EXPECT_EQ(enum_name(Light::Green), "Green");
    EXPECT_EQ(enum_from_name<Light>("Red"), Light::Red);
    // Case matters, and nothing is trimmed.
    for (std::string_view const other : { "red", "RED", " Red", "Red ", "", "Blue" }) {
        EXPECT_EQ(enum_from_name<Light>(other), std::nullopt) << '"' << other << '"';
    }
}

TEST(EnumNames, AValueOutsideTheTableIsUnknown)
{
    auto const outside = static_cast<Light>(7);
    // A value with no row is named "unknown" and has no row, rather than failing.
    EXPECT_EQ(enum_name(outside), "unknown");
    EXPECT_EQ(enum_row(outside), nullptr);
}

TEST(EnumNames, RowsKeepTheirOwnColumnsAndListInTableOrder)
{
    auto const* row = enum_row(Light::Red);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->value, Light::Red);
    EXPECT_EQ(enum_names_listed<Light>("`", "`, `", "`"), "`Red`, `Green`");
    EXPECT_EQ(enum_names_listed<Light>("(", "|", ")"), "(Red|Green)");
    EXPECT_EQ(enum_from_name<Gap>("First"), Gap::First);
    // The table keeps its declared row order, so row 0 is the one for Second.
    EXPECT_EQ(k_enum_table<Gap>[0].text, "the second");
}

} // namespace
} // namespace tavrin::base
