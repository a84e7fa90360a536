#pragma once
// Internal to the provider: watches the bytes of server answers before the
// IMAP library parses them. The library parses nested lists by recursion and
// allocates a node for every list, number and word, so a server could
// otherwise overflow the stack with "(((..." or turn a few megabytes of
// " 1 1 1..." into gigabytes of nodes. Answers nested deeper, or made of
// more items, than any answer we ask for can need are refused.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrin::provider {

// Far deeper than a FETCH, LIST, SELECT or SEARCH answer ever nests.
inline constexpr std::size_t k_max_answer_nesting = 64;
// Words, numbers, strings and lists in one answer: a folder list of well
// over 100,000 folders, or thousands of header batches.
inline constexpr std::size_t k_max_answer_items = 1'000'000;

class AnswerGuard {
public:
    // Called before each command: the item count is per answer.
    void start_answer() { m_items = 0; }

    // Follows the bytes in the order received. False once an answer nests
    // or holds too much; the stream must then be given up.
    [[nodiscard]] bool accept(std::string_view bytes);

private:
    enum class Mode : std::uint8_t { Plain, Quoted, QuotedEscape, LiteralCount, LiteralEnd, Literal, TopLiteral };

    void end_line();
    void plain(char c);
    // Counts each list and the start of each word, and follows the depth.
    void count(char c);
    void add_item();

    Mode m_mode = Mode::Plain;
    std::size_t m_depth = 0;
    std::size_t m_items = 0;
    bool m_in_word = false;
    std::uint64_t m_literal_left = 0;
    bool m_failed = false;
};

} // namespace tavrin::provider
