/*
 * Checks parse_date against a table of date texts. Each row carries its name for the failure trace
 * and the seconds it should give, or std::nullopt where the text must be refused.
 */
#include "mail/date_parse.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::mail {
namespace {

struct DateCase {
    char const* name;
    char const* text;
    // Seconds since 1970 in UTC; std::nullopt marks refused text, which the test keeps apart from
    // the 0 that the empty and dayless rows expect.
    std::optional<std::int64_t> expected;
};

// Every zone spelling lands on one instant: 10:52:37 +0200 and 23:52:37 -0900 the day before are
// both 08:52:37 UTC. Dropping the seconds gives 1057049557 − 37 = 1057049520, and date only gives
// 1057049557 − 31957 (8 h 52 min 37 s) = 1057017600.
std::vector<DateCase> const k_dates {
    { "full date with offset", "Tue, 1 Jul 2003 10:52:37 +0200", 1057049557 },
    { "without day of week", "1 Jul 2003 10:52:37 +0200", 1057049557 },
    { "long month any case", "Tue, 1 JULY 2003 08:52:37 +0000", 1057049557 },
    { "negative offset", "30 Jun 2003 23:52:37 -0900", 1057049557 },
    { "named zone", "1 Jul 2003 08:52:37 GMT", 1057049557 },
    { "american zone", "1 Jul 2003 03:52:37 EST", 1057049557 },
    { "comment after zone", "1 Jul 2003 10:52:37 +0200 (CEST)", 1057049557 },
    { "no seconds", "1 Jul 2003 10:52 +0200", 1057049520 },
    { "no zone is utc", "1 Jul 2003 08:52:37", 1057049557 },
    { "date only is midnight", "1 Jul 2003", 1057017600 },
    { "two digit year", "1 Jul 03 08:52:37 +0000", 1057049557 },
    { "two digit year last century", "1 Jan 70 00:00:00 +0000", 0 },
    { "folded", "Tue,\r\n 1 Jul 2003\r\n 10:52:37 +0200", 1057049557 },
    { "before 1970", "31 Dec 1969 23:59:59 +0000", -1 },
    { "empty", "", 0 },
    { "words without day", "sometime last week", 0 },
    { "iso form splits into a day above 31", "2003-07-01T10:52:37Z", std::nullopt },
    { "unknown month", "1 Foo 2003 10:52:37 +0000", std::nullopt },
    { "day above 31", "Tue, 32 Jul 2003 10:52:37 +0000", std::nullopt },
    { "malformed year", "1 Jul 20x3 10:52:37 +0000", std::nullopt },
    { "malformed hour", "1 Jul 2003 1o:52:37 +0000", std::nullopt },
    { "hour out of range", "1 Jul 2003 24:00:00 +0000", std::nullopt },
    { "malformed offset", "1 Jul 2003 10:52:37 +02", std::nullopt },
};

TEST(ParseDate, ReadsDatesLenientlyAndTellsUnreadableFromAbsent)
{
    for (auto const& row : k_dates) {
        // One test walks every row, so the trace names the row behind each failure.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_date(row.text), row.expected);
    }
}

} // namespace
} // namespace tavrin::mail
