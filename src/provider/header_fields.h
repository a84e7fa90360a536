#pragma once
// Reads the six header fields a header row keeps from a fetched header
// section.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::provider {

// Each of References and In-Reply-To is cut to this many characters.
inline constexpr std::size_t k_max_reference_chars = 8192;

// Every raw field value is cut to this many bytes before it is unfolded or
// decoded, so a hostile field costs no more than an ordinary one. Sixty-four
// times the longest line a mailer may write, and room for the 8192
// characters kept of References even when each is four bytes.
inline constexpr std::size_t k_max_field_bytes = 64 * 1024;

struct HeaderFields {
    std::string subject;
    std::string from;
    std::string date;
    std::string message_id;
    std::string references;

    bool operator==(HeaderFields const&) const = default;
};

// Each value is that of the first field of its name (names compared without
// regard to case), cut to k_max_field_bytes on a character boundary,
// unfolded, with encoded words decoded and made well-formed UTF-8; empty
// when the field is absent. Nothing when the section cannot be read as
// header fields. The section is never parsed as a whole message.
[[nodiscard]] std::optional<HeaderFields> read_header_fields(std::string_view section);

// The references text of a header row: the first 8192 characters of each
// value, joined by one blank, with white space trimmed at both ends. Nothing
// is parsed or deduplicated.
[[nodiscard]] std::string join_references(std::string_view references, std::string_view in_reply_to);

} // namespace tavrin::provider
