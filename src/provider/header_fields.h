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

struct HeaderFields {
    std::string subject;
    std::string from;
    std::string date;
    std::string message_id;
    std::string references;

    bool operator==(HeaderFields const&) const = default;
};

// Each value is that of the first field of its name (names compared without
// regard to case), unfolded, with encoded words decoded and made well-formed
// UTF-8; empty when the field is absent. Nothing when the section cannot be
// read as header fields.
[[nodiscard]] std::optional<HeaderFields> read_header_fields(std::string_view section);

// The references text of a header row: the first 8192 characters of each
// value, joined by one blank, with white space trimmed at both ends. Nothing
// is parsed or deduplicated.
[[nodiscard]] std::string join_references(std::string_view references, std::string_view in_reply_to);

} // namespace tavrin::provider
