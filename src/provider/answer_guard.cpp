#include "provider/answer_guard.h"

#include <algorithm>
#include <limits>

namespace tavrin::provider {

void AnswerGuard::add_item()
{
    if (++m_items > k_max_answer_items) {
        m_failed = true;
    }
}

void AnswerGuard::count(char c)
{
    switch (c) {
    case '(':
        add_item();
        if (++m_depth > k_max_answer_nesting) {
            m_failed = true;
        }
        m_in_word = false;
        break;
    case ')':
        if (m_depth > 0) {
            --m_depth;
        }
        m_in_word = false;
        break;
    case ' ':
    case '\r':
    case '\n':
        m_in_word = false;
        break;
    default:
        if (!m_in_word) {
            add_item();
        }
        m_in_word = true;
        break;
    }
}

void AnswerGuard::end_line()
{
    // Lists never span lines except through a literal, so free text with a
    // stray parenthesis or quote cannot carry over to the next answer.
    m_mode = Mode::Plain;
    m_depth = 0;
    m_in_word = false;
}

void AnswerGuard::plain(char c)
{
    switch (c) {
    case '"':
        add_item();
        m_mode = Mode::Quoted;
        break;
    case '{':
        add_item();
        m_mode = Mode::LiteralCount;
        m_literal_left = 0;
        break;
    case '\n':
        end_line();
        break;
    default:
        count(c);
        break;
    }
}

bool AnswerGuard::accept(std::string_view bytes)
{
    constexpr std::uint64_t k_saturated = std::numeric_limits<std::uint64_t>::max() / 10 - 9;
    if (m_failed || bytes.size() > m_bytes_left) {
        m_failed = true;
        return false;
    }
    m_bytes_left -= bytes.size();
    std::size_t i = 0;
    while (i < bytes.size() && !m_failed) {
        char const c = bytes[i];
        switch (m_mode) {
        case Mode::Plain:
            plain(c);
            break;
        case Mode::Quoted:
            if (c == '\\') {
                m_mode = Mode::QuotedEscape;
            } else if (c == '"') {
                m_mode = Mode::Plain, m_in_word = false;
            } else if (c == '\n') {
                end_line();
            }
            break;
        case Mode::QuotedEscape:
            if (c == '\n') {
                end_line();
            } else {
                m_mode = Mode::Quoted;
            }
            break;
        case Mode::LiteralCount:
            if (c >= '0' && c <= '9') {
                m_literal_left = std::min(m_literal_left, k_saturated) * 10 + static_cast<std::uint64_t>(c - '0');
            } else if (c == ' ' || c == '\t') {
                // The parser skips blanks around the count.
            } else if (c == '}') {
                // The parser reserves the announced size as soon as it has
                // read the brace, whether a line end follows or not.
                if (m_literal_left > m_bytes_left + (bytes.size() - i - 1)) {
                    m_failed = true;
                }
                m_mode = Mode::LiteralEnd;
            } else {
                m_mode = Mode::Plain;
                m_in_word = true;
                continue; // not a literal after all: read c again as plain text
            }
            break;
        case Mode::LiteralEnd:
            if (c == '\r') {
                break;
            }
            if (c != '\n') {
                m_mode = Mode::Plain;
                m_in_word = true;
                continue;
            }
            m_in_word = false;
            // Inside a list the literal is a string value and its bytes are
            // opaque. At the top level (a folder name, or free text that only
            // looks like a literal) its bytes still count, so that no text
            // can hide lists or items from this guard.
            if (m_literal_left == 0) {
                m_mode = Mode::Plain;
            } else {
                m_mode = m_depth > 0 ? Mode::Literal : Mode::TopLiteral;
            }
            break;
        case Mode::Literal: {
            std::size_t const skipped
                = static_cast<std::size_t>(std::min<std::uint64_t>(m_literal_left, bytes.size() - i));
            m_literal_left -= skipped;
            i += skipped;
            if (m_literal_left == 0) {
                m_mode = Mode::Plain;
            }
            continue;
        }
        case Mode::TopLiteral:
            count(c);
            if (--m_literal_left == 0) {
                m_mode = Mode::Plain;
                m_in_word = false;
            }
            break;
        }
        ++i;
    }
    return !m_failed;
}

} // namespace tavrin::provider
