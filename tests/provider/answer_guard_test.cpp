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
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

std::string nested(std::size_t depth) { return std::string(depth, '(') + "X" + std::string(depth, ')'); }

struct NestingCase {
    char const* name;
    std::string answer;
    bool accepted;
};

// Each answer is fed whole and byte by byte: how the stream splits it must
// not matter.
TEST(AnswerGuard, RefusesOnlyAnswersNestedOrFilledBeyondTheLimits)
{
    std::string const deep_body(5000, '(');
    std::vector<NestingCase> const rows{
        {"header fetch answer",
         "* 1 FETCH (UID 905 FLAGS (\\Seen) RFC822.SIZE 44 BODY[HEADER.FIELDS (SUBJECT FROM)] {9}\r\nSubject:(\r\n)\r\n"
         "1 OK done\r\n",
         true},
        {"lists at the limit", "* 1 FETCH " + nested(k_max_answer_nesting) + "\r\n", true},
        {"lists one beyond the limit", "* 1 FETCH " + nested(k_max_answer_nesting + 1) + "\r\n", false},
        {"message text in a literal is opaque",
         "* 1 FETCH (UID 1 BODY[] {" + std::to_string(deep_body.size()) + "}\r\n" + deep_body + ")\r\n", true},
        {"parentheses in a quoted string do not count", "* 1 FETCH (X \"" + deep_body + "\\\"\")\r\n", true},
        {"stray parentheses in status text end with their line",
         [] {
             std::string lines;
             for (int i = 0; i < 200; ++i)
                 lines += "* OK (not closed \"nor this\r\n";
             return lines;
         }(),
         true},
        {"folder name literal at the top level still counts",
         "* LIST () \"/\" {70}\r\n" + std::string(70, '(') + "\r\n", false},
        {"literal announced in status text hides nothing",
         "* OK see {100}\r\n* 1 FETCH " + nested(k_max_answer_nesting + 1) + "\r\n", false},
        {"search answer at the item limit", "* SEARCH" + repeated(" 905", k_max_answer_items - 2) + "\r\n", true},
        {"search answer beyond the item limit", "* SEARCH" + repeated(" 905", k_max_answer_items - 1) + "\r\n",
         false},
        {"flags beyond the item limit",
         "* 1 FETCH (FLAGS (" + repeated(" a", k_max_answer_items) + "))\r\n", false},
        {"large literals are one item each",
         repeated("* 1 FETCH (BODY[] {3}\r\na b)\r\n", k_max_answer_items / 7), true},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        AnswerGuard whole;
        EXPECT_EQ(whole.accept(row.answer), row.accepted);
        AnswerGuard bytewise;
        bool accepted = true;
        for (char c : row.answer)
            accepted = accepted && bytewise.accept(std::string_view{&c, 1});
        EXPECT_EQ(accepted, row.accepted);
    }
}

} // namespace
} // namespace tavrin::provider
