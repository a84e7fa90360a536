/*
 * Checks LineReader on a file descriptor. next() fills a string with each line without its line
 * feed. A line longer than the limit is reported as TooLong after the reader has read past it. End
 * is returned at the end of input or when the read fails. Every case runs with several buffer
 * sizes, so lines split across reads are covered.
 */
#include "base/line_reader.h"
#include "base/unique_fd.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace tavrin::base {
namespace {

using Next = LineReader::Next;

// What the reader makes of `input`: each line as its text, "<too long>"
// for one read past, up to the end.
std::vector<std::string> read_all(std::string const& input, std::size_t limit, std::size_t buffer)
{
    // An in-memory file is written and then rewound, so the reader starts at offset 0.
    UniqueFd const file { ::memfd_create("lines", MFD_CLOEXEC) };
    EXPECT_TRUE(file.valid());
    EXPECT_EQ(::write(file.get(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_SET), 0);
    LineReader reader { file.get(), limit, buffer };
    std::vector<std::string> read;
    std::string line;
    for (Next next = reader.next(line); next != Next::End; next = reader.next(line)) {
        read.push_back(next == Next::TooLong ? "<too long>" : line);
        EXPECT_TRUE(next == Next::Line || line.empty()) << "a line read past keeps nothing";
    }
    EXPECT_EQ(reader.next(line), Next::End) << "the end stays the end";
    return read;
}

TEST(LineReader, KeepsLinesUpToTheLimitAndReadsPastLongerOnes)
{
    // With limit 4, "abcd" is kept and "abcde" is too long, so the limit is the longest length
    // accepted. A carriage return before the line feed counts as part of the line.
    struct Case {
        char const* name;
        std::string input;
        std::vector<std::string> lines;
    } const cases[] = {
        { "nothing", "", {} },
        { "one line", "abc\n", { "abc" } },
        { "a last line without a line feed", "abc\nde", { "abc", "de" } },
        { "empty lines", "\n\nx\n", { "", "", "x" } },
        { "the line feed alone is taken", "ab\r\n", { "ab\r" } },
        { "exactly the limit", "abcd\nabcde\n", { "abcd", "<too long>" } },
        { "a long line between good ones", "a\n" + std::string(1000, 'x') + "\nb\n", { "a", "<too long>", "b" } },
        { "a long last line without a line feed", "a\n" + std::string(1000, 'x'), { "a", "<too long>" } },
        { "long lines one after another", std::string(9, 'x') + "\n" + std::string(5, 'y') + "\nok\n",
            { "<too long>", "<too long>", "ok" } },
        { "NUL inside a line is kept", std::string("a\0b\n", 4), { std::string("a\0b", 3) } },
    };
    // Buffers shorter than a line, as long, and far longer.
    for (std::size_t const buffer :
        { std::size_t { 1 }, std::size_t { 3 }, std::size_t { 5 }, LineReader::k_default_buffer }) {
        for (auto const& c : cases) {
            EXPECT_EQ(read_all(c.input, 4, buffer), c.lines) << c.name << ", buffer " << buffer;
        }
    }
}

// A closed or unreadable input ends the lines; it is not a line.
TEST(LineReader, AnUnreadableInputEnds)
{
    // -1 is no open descriptor, so the first read fails; next() returns End and clears the old
    // contents of the line.
    LineReader reader { -1, 4 };
    std::string line = "old";
    EXPECT_EQ(reader.next(line), Next::End);
    EXPECT_TRUE(line.empty());
}

} // namespace
} // namespace tavrin::base
