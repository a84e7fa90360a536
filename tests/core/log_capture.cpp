/*
 * Keeps one process-wide recorder behind a mutex. The GLib writer installed by the first
 * LogCapture copies each structured entry's fields into it while a capture is live, then passes
 * the entry on to GLib's default writer. Construction clears the entries and starts recording,
 * destruction stops and clears, and all() and find() return copies.
 */
#include "log_capture.h"

#include <glib.h>
#include <mutex>

namespace tavrin::core::testing {

namespace {

struct Recorder {
    std::mutex mutex;
    bool recording = false;
    std::vector<LogEntry> entries;
};

Recorder& recorder()
{
    static Recorder instance;
    return instance;
}

GLogWriterOutput record_entry(GLogLevelFlags level, GLogField const* fields, gsize count, gpointer)
{
    auto& shared = recorder();
    {
        std::lock_guard const lock { shared.mutex };
        if (shared.recording) {
            LogEntry entry;
            for (gsize i = 0; i < count; ++i) {
                // Fields with no value are left out of the entry.
                auto const* value = static_cast<char const*>(fields[i].value);
                if (value == nullptr) {
                    continue;
                }
                auto const length = static_cast<std::size_t>(fields[i].length);
                // A negative length marks a nul-terminated value. A repeated key keeps its last
                // value.
                entry.fields[fields[i].key]
                    = fields[i].length < 0 ? std::string { value } : std::string { value, length };
            }
            shared.entries.push_back(std::move(entry));
        }
    }
    // Forwarded after the lock is released, so the mutex covers only the copy. Entries are written
    // out whether or not a capture is live.
    return g_log_writer_default(level, fields, count, nullptr);
}

void install_once()
{
    static std::once_flag installed;
    // GLib takes one writer per process, so it is set only once and later captures reuse it.
    std::call_once(installed, [] { g_log_set_writer_func(record_entry, nullptr, nullptr); });
}

} // namespace

std::string LogEntry::field(std::string_view key) const
{
    auto const found = fields.find(key);
    // A missing key reads as an empty string, so it matches a search for an empty value.
    return found == fields.end() ? std::string {} : found->second;
}

LogCapture::LogCapture()
{
    install_once();
    std::lock_guard const lock { recorder().mutex };
    recorder().entries.clear();
    recorder().recording = true;
}

LogCapture::~LogCapture()
{
    std::lock_guard const lock { recorder().mutex };
    recorder().recording = false;
    recorder().entries.clear();
}

std::vector<LogEntry> LogCapture::find(std::string_view domain, std::string_view key, std::string_view value) const
{
    std::vector<LogEntry> found;
    // Matches against a snapshot from all(), so entries can be moved out and the mutex is not held
    // while matching.
    for (auto& entry : all()) {
        if (entry.field("GLIB_DOMAIN") == domain && entry.field(key) == value) {
            found.push_back(std::move(entry));
        }
    }
    return found;
}

std::vector<LogEntry> LogCapture::all() const
{
    std::lock_guard const lock { recorder().mutex };
    return recorder().entries;
}

} // namespace tavrin::core::testing
