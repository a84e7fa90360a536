#pragma once
// Internal to the provider: watches the bytes of server answers before the
// IMAP library parses them, and refuses parentheses nested deeper than any
// answer we ask for can need. The library parses nested lists by recursion,
// so a server could otherwise send enough "(" to overflow the stack.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrin::provider {

// Far deeper than a FETCH, LIST, SELECT or SEARCH answer ever nests.
inline constexpr std::size_t k_max_answer_nesting = 64;

class AnswerNesting {
public:
    // Follows the bytes in the order received. False once an open list is
    // nested deeper than the limit; the stream must then be given up.
    [[nodiscard]] bool accept(std::string_view bytes);

private:
    enum class Mode : std::uint8_t { Plain, Quoted, QuotedEscape, LiteralCount, LiteralEnd, Literal, TopLiteral };

    void end_line();
    void plain(char c);

    Mode m_mode = Mode::Plain;
    std::size_t m_depth = 0;
    std::uint64_t m_literal_left = 0;
    bool m_failed = false;
};

} // namespace tavrin::provider
