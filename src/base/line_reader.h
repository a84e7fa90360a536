#pragma once
// Reads lines from a file descriptor while keeping at most a limit of any
// one line: the rest of a longer line is read past and dropped, so memory
// stays at the limit whatever arrives, and the next line is read as ever.

#include <cstddef>
#include <string>
#include <vector>

namespace tavrin::base {

class LineReader {
public:
    enum class Next {
        Line, // a line, without its line feed, is in the caller's text
        TooLong, // a line longer than the limit was read past; nothing kept
        End, // the input ended (or could not be read) before another line
    };

    static constexpr std::size_t k_default_buffer = std::size_t { 64 } << 10;

    LineReader(int fd, std::size_t limit, std::size_t buffer_size = k_default_buffer);
    LineReader(LineReader const&) = delete;
    LineReader& operator=(LineReader const&) = delete;
    // What is left in the buffer is wiped: lines may carry passwords.
    ~LineReader();

    // Reads the next line into `line` (replacing what it held). A last line
    // without a line feed is a line too.
    [[nodiscard]] Next next(std::string& line);

private:
    // Refills the empty buffer; false at the end of the input.
    [[nodiscard]] bool fill();

    int m_fd;
    std::size_t m_limit;
    std::vector<char> m_buffer;
    std::size_t m_start = 0; // the unread bytes are [m_start, m_end)
    std::size_t m_end = 0;
};

} // namespace tavrin::base
