/*
 * Splits a descriptor's bytes into lines through one fixed buffer. fill() reads a chunk, and
 * next() takes bytes up to a line feed, appending them to the caller's string until the limit is
 * crossed; after that it keeps scanning but stores nothing. Unread bytes stay in [m_start, m_end)
 * between calls.
 */
#include "base/line_reader.h"

#include "base/secret_string.h"
#include "base/sys.h"

#include <algorithm>
#include <cstring>

namespace tavrin::base {

LineReader::LineReader(int fd, std::size_t limit, std::size_t buffer_size)
    : m_fd(fd)
    , m_limit(limit)
    , m_buffer(std::max<std::size_t>(buffer_size, 1))
{
}

LineReader::~LineReader()
{
    // The whole buffer is wiped, consumed bytes included.
    wipe_bytes(m_buffer.data(), m_buffer.size());
}

bool LineReader::fill()
{
    m_start = 0;
    m_end = 0;
    // The end of the input and a failed read both end the lines.
    auto const got = sys::read(m_fd, m_buffer.data(), m_buffer.size());
    if (!got || *got == 0) {
        return false;
    }
    m_end = *got;
    return true;
}

LineReader::Next LineReader::next(std::string& line)
{
    line.clear();
    bool too_long = false;
    bool any = false;
    for (;;) {
        // End only when this call took no byte; a last line without a line feed still returns as
        // Line.
        if (m_start == m_end && !fill()) {
            if (!any) {
                return Next::End;
            }
            return too_long ? Next::TooLong : Next::Line;
        }
        any = true;
        char const* const from = m_buffer.data() + m_start;
        std::size_t const available = m_end - m_start;
        auto const* const feed = static_cast<char const*>(std::memchr(from, '\n', available));
        std::size_t const piece = feed != nullptr ? static_cast<std::size_t>(feed - from) : available;
        // Past the limit nothing more of the line is kept.
        if (!too_long && line.size() + piece > m_limit) {
            too_long = true;
            wipe_string(line);
            line.clear();
        }
        if (!too_long) {
            // Grown as a string grows, but never past the limit.
            if (line.size() + piece > line.capacity()) {
                line.reserve(std::min(m_limit, std::max(line.capacity() * 2, line.size() + piece)));
            }
            line.append(from, piece);
        }
        m_start += piece;
        if (feed != nullptr) {
            // Step over the line feed so the next call starts after it.
            ++m_start;
            return too_long ? Next::TooLong : Next::Line;
        }
    }
}

} // namespace tavrin::base
