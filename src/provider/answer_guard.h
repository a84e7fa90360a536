#pragma once
// Internal to the provider: watches the bytes of server answers before the
// IMAP library parses them. The library keeps a whole answer in memory,
// reserves a literal's announced size before reading it, parses nested lists
// by recursion and allocates a node for every list, number and word; so a
// server could otherwise grow the client without bound, overflow its stack
// with "(((..." or turn a few megabytes of " 1 1 1..." into gigabytes of
// nodes. Answers longer, nested deeper or made of more items than any answer
// we ask for can need are refused.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrin::provider {

// The most a server may send in answer to one command unless the command
// says otherwise (the greeting counts as one answer). Far above any header
// batch or folder list a real server sends.
inline constexpr std::size_t k_max_answer_bytes = std::size_t { 32 } * 1024 * 1024;
// Far deeper than a FETCH, LIST, SELECT or SEARCH answer ever nests.
inline constexpr std::size_t k_max_answer_nesting = 64;
// Words, numbers, strings and lists in one answer: a folder list of well
// over 100,000 folders, or thousands of header batches.
inline constexpr std::size_t k_max_answer_items = 1'000'000;

class AnswerGuard {
public:
    // Called before each command: the limits are per answer.
    void start_answer(std::size_t byte_limit)
    {
        m_bytes_left = byte_limit;
        m_items = 0;
    }

    // How many more bytes this answer may have.
    [[nodiscard]] std::size_t bytes_left() const
    {
        return m_failed ? 0 : m_bytes_left;
    }

    // Follows the bytes in the order received. False once an answer is too
    // long (a literal announced beyond what is left counts at once), nests
    // too deep or holds too many items; the stream must then be given up.
    [[nodiscard]] bool accept(std::string_view bytes);

private:
    enum class Mode : std::uint8_t { Plain, Quoted, QuotedEscape, LiteralCount, LiteralEnd, Literal, TopLiteral };

    void end_line();
    void plain(char c);
    // Counts each list and the start of each word, and follows the depth.
    void count(char c);
    void add_item();

    Mode m_mode = Mode::Plain;
    std::size_t m_bytes_left = k_max_answer_bytes;
    std::size_t m_depth = 0;
    std::size_t m_items = 0;
    bool m_in_word = false;
    std::uint64_t m_literal_left = 0;
    bool m_failed = false;
};

} // namespace tavrin::provider
