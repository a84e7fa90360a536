/*
 * Checks AnswerGuard, which is started once per answer with a byte allowance and then fed that
 * answer's bytes through accept. It refuses answers nested, itemised or sized beyond its limits.
 * Each case is judged whole and again one byte at a time, so no verdict may depend on where a
 * chunk ends.
 */
#include "provider/answer_guard.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrin::provider {
namespace {

std::string repeated(std::string_view text, std::size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// Puts depth levels of parentheses around X, so nested(k_max_answer_nesting) sits exactly at the
// limit.
std::string nested(std::size_t depth)
{
    return std::string(depth, '(') + "X" + std::string(depth, ')');
}

struct GuardCase {
    char const* name;
    std::string answer;
    bool accepted;
};

// Each answer is fed whole and byte by byte: how the stream splits it must
// not matter.
void expect_verdict(std::size_t allowance, GuardCase const& row)
{
    AnswerGuard whole;
    whole.start_answer(allowance);
    EXPECT_EQ(whole.accept(row.answer), row.accepted);
    AnswerGuard bytewise;
    bytewise.start_answer(allowance);
    bool accepted = true;
    for (char c : row.answer) {
        // Once one byte is refused, && stops the calls, so the guard is never fed again after
        // refusing.
        accepted = accepted && bytewise.accept(std::string_view { &c, 1 });
    }
    EXPECT_EQ(accepted, row.accepted);
}

TEST(AnswerGuard, RefusesOnlyAnswersNestedOrFilledBeyondTheLimits)
{
    std::string const deep_body(5000, '(');
    std::vector<GuardCase> const rows {
        { "header fetch answer",
            "* 1 FETCH (UID 905 FLAGS (\\Seen) RFC822.SIZE 44 BODY[HEADER.FIELDS (SUBJECT FROM)] "
            "{9}\r\nSubject:(\r\n)\r\n"
            "1 OK done\r\n",
            true },
        { "lists at the limit", "* 1 FETCH " + nested(k_max_answer_nesting) + "\r\n", true },
        { "lists one beyond the limit", "* 1 FETCH " + nested(k_max_answer_nesting + 1) + "\r\n", false },
        { "message text in a literal is opaque",
            "* 1 FETCH (UID 1 BODY[] {" + std::to_string(deep_body.size()) + "}\r\n" + deep_body + ")\r\n", true },
        { "parentheses in a quoted string do not count", "* 1 FETCH (X \"" + deep_body + "\\\"\")\r\n", true },
        { "stray parentheses in status text end with their line",
            [] {
                std::string lines;
                for (int i = 0; i < 200; ++i) {
                    lines += "* OK (not closed \"nor this\r\n";
                }
                return lines;
            }(),
            true },
        { "folder name literal at the top level still counts",
            "* LIST () \"/\" {70}\r\n" + std::string(70, '(') + "\r\n", false },
        { "literal announced in status text hides nothing",
            "* OK see {100}\r\n* 1 FETCH " + nested(k_max_answer_nesting + 1) + "\r\n", false },
        { "search answer at the item limit", "* SEARCH" + repeated(" 905", k_max_answer_items - 2) + "\r\n", true },
        { "search answer beyond the item limit", "* SEARCH" + repeated(" 905", k_max_answer_items - 1) + "\r\n",
            false },
        { "flags beyond the item limit", "* 1 FETCH (FLAGS (" + repeated(" a", k_max_answer_items) + "))\r\n", false },
        { "large literals are one item each", repeated("* 1 FETCH (BODY[] {3}\r\na b)\r\n", k_max_answer_items / 7),
            true },
    };
    // Literal bodies and quoted strings are skipped, unclosed parentheses in a status line end
    // with that line, and a {n} in status text starts no literal. The SEARCH rows count "*" and
    // "SEARCH" as items, so k_max_answer_items − 2 numbers reach the limit exactly.
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        expect_verdict(k_max_answer_bytes, row);
    }
}

TEST(AnswerGuard, KeepsEachAnswerWithinItsByteAllowance)
{
    std::size_t const allowance = 1000;
    std::vector<GuardCase> const rows {
        { "answer of exactly the allowance", std::string(allowance, 'x'), true },
        { "one byte beyond", std::string(allowance + 1, 'x'), false },
        { "literal that fits what is left", "* 1 FETCH (BODY[] {900}\r\n" + std::string(900, 'x'), true },
        // The parser would reserve the announced size before reading it.
        { "literal announced beyond what is left", "* 1 FETCH (BODY[] {4294967295}\r\n", false },
        { "top-level literal announced beyond what is left", "* OK {5000}\r\n", false },
        { "literal announced beyond what is left without a line end", "* 1 FETCH (FLAGS ({4294967295}x))\r\n", false },
        { "literal announced beyond what is left with blanks in its count",
            "* 1 FETCH (FLAGS ({ \t4294967295 }\r\nx))\r\n", false },
    };
    // In the {900} row the 25-byte line before the literal plus 900 bytes makes 925, within 1000.
    // Oversized counts are refused as soon as they are announced, before their bytes arrive, even
    // with no line end or with blanks inside the braces.
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        expect_verdict(allowance, row);
    }

    AnswerGuard guard;
    guard.start_answer(allowance);
    EXPECT_TRUE(guard.accept(std::string(allowance, 'x')));
    EXPECT_EQ(guard.bytes_left(), 0u);
    // start_answer restores the full allowance after it was spent down to 0, so a second 1000
    // bytes are accepted too.
    guard.start_answer(allowance);
    EXPECT_TRUE(guard.accept(std::string(allowance, 'x')));
}

} // namespace
} // namespace tavrin::provider
