#include "base/log.h"

#include <cctype>
#include <glib.h>
#include <string>
#include <vector>

namespace tavrin::base {

namespace {

// "TAVRIN_COMMAND" -> "command": the message names each field the way a
// person reads it.
std::string short_name(std::string_view key)
{
    constexpr std::string_view k_prefix = "TAVRIN_";
    if (key.starts_with(k_prefix)) {
        key.remove_prefix(k_prefix.size());
    }
    std::string name;
    name.reserve(key.size());
    for (char const c : key) {
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return name;
}

} // namespace

void log_warning(std::string_view domain, std::string_view summary, std::initializer_list<LogField> fields)
{
    try {
        // GLib reads the domain and the message as C strings; the other
        // fields go with their lengths.
        std::string const domain_text { domain };
        std::string message { summary };
        for (auto const& field : fields) {
            message += ' ';
            message += short_name(field.key);
            message += '=';
            message += field.value;
        }
        std::vector<GLogField> entry;
        entry.reserve(fields.size() + 3);
        entry.push_back({ "GLIB_DOMAIN", domain_text.c_str(), -1 });
        entry.push_back({ "MESSAGE", message.c_str(), -1 });
        // The journal's priority of a warning.
        entry.push_back({ "PRIORITY", "4", -1 });
        std::vector<std::string> keys;
        keys.reserve(fields.size());
        for (auto const& field : fields) {
            keys.emplace_back(field.key);
            entry.push_back({ keys.back().c_str(), field.value.data(), static_cast<gssize>(field.value.size()) });
        }
        g_log_structured_array(G_LOG_LEVEL_WARNING, entry.data(), entry.size());
    } catch (...) {
        // NOTE: out of memory while describing a failure; the failure itself
        // is answered anyway, so the entry is dropped.
    }
}

void log_library_failure(
    std::string_view domain, std::string_view summary, std::string_view step, long code, std::string_view detail)
{
    try {
        auto const code_text = std::to_string(code);
        log_warning(
            domain, summary, { { "TAVRIN_STEP", step }, { "TAVRIN_CODE", code_text }, { "TAVRIN_DETAIL", detail } });
    } catch (...) {
        // As in log_warning: the entry is dropped.
    }
}

} // namespace tavrin::base
