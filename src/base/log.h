#pragma once
// The one way the program writes a diagnostic: GLib's structured logging,
// one log domain per module, to standard error (or the journal when standard
// error is the journal). What is logged is why something failed: kinds,
// codes, library texts, command names. NOTE: never a secret and never mail
// content (subjects, addresses, bodies, a server's free text); callers pass
// only such fixed facts.

#include <initializer_list>
#include <string_view>

namespace tavrin::base {

// The log domains, one per module, so a reader can filter by where a
// failure was seen.
inline constexpr std::string_view k_log_provider = "tavrin-provider";
inline constexpr std::string_view k_log_host = "tavrin-host";
inline constexpr std::string_view k_log_core = "tavrin-core";
inline constexpr std::string_view k_log_shell = "tavrin-shell";

// One named fact of an entry. Keys are upper case, as structured logging
// wants them (TAVRIN_COMMAND, TAVRIN_KIND, ...); each value is also part of
// the message, so the plain text on standard error says everything.
struct LogField {
    std::string_view key;
    std::string_view value;
};

// Writes one warning: `summary`, then each field as "key=value", to the
// domain's log. Never fails and never throws; an entry that cannot be
// written is dropped.
void log_warning(std::string_view domain, std::string_view summary, std::initializer_list<LogField> fields = {});

// The usual entry for a failed library call: the step that failed, the
// library's code and the library's text for it.
void log_library_failure(
    std::string_view domain, std::string_view summary, std::string_view step, long code, std::string_view detail);

} // namespace tavrin::base
