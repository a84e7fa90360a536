/*
 * Extracts a header row's values from a raw header section. find_first_fields locates the first
 * Subject, From, Date, Message-ID, References and In-Reply-To fields. Each raw value is cut to a
 * byte limit without splitting a UTF-8 sequence and then decoded. References and In-Reply-To are
 * merged into one references string.
 */
#include "provider/header_fields.h"

#include "base/text_util.h"
#include "provider/header_fields_block.h"
#include "provider/header_fields_text.h"

#include <array>

namespace tavrin::provider {
namespace {

// The enumerators index both k_field_names and the array that find_first_fields returns, so their
// order must match.
enum Field : std::size_t { Subject, From, Date, MessageId, References, InReplyTo, FieldCount };
constexpr std::array<std::string_view, FieldCount> k_field_names { "Subject", "From", "Date", "Message-ID",
    "References", "In-Reply-To" };

// True for an empty section as well.
bool only_line_ends(std::string_view text)
{
    return text.find_first_not_of("\r\n") == std::string_view::npos;
}

bool is_continuation_byte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first max_bytes bytes, less the start of a UTF-8 sequence that the
// cut would split.
std::string_view cut_on_character_boundary(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes) {
        return text;
    }
    std::size_t cut = max_bytes;
    // Steps back over at most three continuation bytes so the cut lands on the lead byte, which is
    // then dropped. With "abc" followed by a four-byte sequence and max_bytes 5, indexes 5 and 4
    // are continuation bytes, so the cut becomes 3 and "abc" is kept.
    for (std::size_t back = 0; back < 3 && cut > 0 && is_continuation_byte(text[cut]); ++back) {
        --cut;
    }
    // A fourth continuation byte at the cut, or reaching index 0 on one, means no valid sequence
    // starts there, so the plain max_bytes cut is kept.
    return text.substr(0, is_continuation_byte(text[cut]) ? max_bytes : cut);
}

std::string decoded(std::optional<std::string_view> raw_value)
{
    if (!raw_value) {
        return {};
    }
    return decode_header_value(cut_on_character_boundary(*raw_value, k_max_field_bytes));
}

} // namespace

std::optional<HeaderFields> read_header_fields(std::string_view section)
{
    // A message that has none of the fields comes back as an empty section.
    if (only_line_ends(section)) {
        return HeaderFields {};
    }
    auto const raw = find_first_fields(section, k_field_names);
    if (!raw) {
        return std::nullopt;
    }
    HeaderFields fields;
    fields.subject = decoded((*raw)[Subject]);
    fields.from = decoded((*raw)[From]);
    fields.date = decoded((*raw)[Date]);
    fields.message_id = decoded((*raw)[MessageId]);
    fields.references = join_references(decoded((*raw)[References]), decoded((*raw)[InReplyTo]));
    return fields;
}

std::string join_references(std::string_view references, std::string_view in_reply_to)
{
    // An empty side leaves only the joining blank, which the trim removes; an empty References and
    // "<a@b>" give "<a@b>".
    std::string joined { base::first_chars(references, k_max_reference_chars) };
    joined.push_back(' ');
    joined.append(base::first_chars(in_reply_to, k_max_reference_chars));
    return std::string { base::trim_white_space(joined) };
}

} // namespace tavrin::provider
