#pragma once
// Records the program's structured log entries inside the test process, so
// a test can check what cause a failure left in the log. GLib takes one
// writer per process: the first capture installs it for good, and it also
// writes every entry the usual way.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::core::testing {

struct LogEntry {
    std::map<std::string, std::string, std::less<>> fields; // GLIB_DOMAIN, MESSAGE, TAVRIN_...

    [[nodiscard]] std::string field(std::string_view key) const;
};

// Records from its construction to its destruction; one at a time.
class LogCapture {
public:
    LogCapture();
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;
    ~LogCapture();

    // The recorded entries of `domain` whose field `key` is `value`.
    [[nodiscard]] std::vector<LogEntry> find(
        std::string_view domain, std::string_view key, std::string_view value) const;
    [[nodiscard]] std::vector<LogEntry> all() const;
};

} // namespace tavrin::core::testing
