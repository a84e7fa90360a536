#include "reference_header_reader.h"

#include "base/glib_owned.h"
#include "provider/charset_decode.h"
#include "provider/header_fields_block.h"
#include "provider/header_fields_text.h"
#include "provider/mime_parse.h"
#include "unlabelled_charsets.h"

#include <algorithm>
#include <array>
#include <strings.h>

namespace tavrin::provider::testing {
namespace {

std::string first_value(GMimeHeaderList* list, char const* name)
{
    int const count = g_mime_header_list_get_count(list);
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
        char const* header_name = g_mime_header_get_name(header);
        if (header_name != nullptr && ::strcasecmp(header_name, name) == 0) {
            char const* value = g_mime_header_get_value(header);
            return value == nullptr ? std::string {} : well_formed_utf8(value);
        }
    }
    return {};
}

constexpr std::array<std::string_view, 6> k_names { "Subject", "From", "Date", "Message-ID", "References",
    "In-Reply-To" };

bool meant_to_differ(std::optional<std::string_view> raw)
{
    return raw && (raw->size() > k_max_field_bytes || library_would_lose_words(*raw) || holds_unlabelled_charset(*raw));
}

// The library's parser reads a block through a buffer of 4 KiB and goes
// wrong on two shapes that outgrow it (tried at every offset of the block
// up to 9,000 bytes; neither showed below these sizes): a line whose field
// name scan, up to its colon or to the byte that makes it no name, runs
// 4,096 bytes or more is refused with the block, or ends it; "From " lines
// before the first field that run past byte 4,095 of the block get their
// cut-off end glued onto the next field, which is lost. The block reader
// reads both as the lines say. A little under the buffer, to be safe.
constexpr std::size_t k_library_line_buffer = 4000;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::size_t name_scan_length(std::string_view line)
{
    bool blank = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        auto const byte = static_cast<unsigned char>(line[i]);
        if (byte == ':') {
            return i;
        }
        if (is_blank(line[i])) {
            blank = true;
        } else if (blank || byte < 0x20 || byte == 0x7F) {
            return i;
        }
    }
    return line.size();
}

// The lines of the header block, each field with its folded lines, up to
// the empty line that ends it.
std::vector<std::string_view> field_lines(std::string_view section)
{
    std::vector<std::string_view> fields;
    std::size_t field_begin = 0;
    std::size_t position = 0;
    while (position < section.size() && !section.substr(position).starts_with('\n')
        && !section.substr(position).starts_with("\r\n")) {
        if (position > field_begin && !is_blank(section[position])) {
            fields.push_back(section.substr(field_begin, position - field_begin));
            field_begin = position;
        }
        std::size_t const line_end = section.find('\n', position);
        position = line_end == std::string_view::npos ? section.size() : line_end + 1;
    }
    if (position > field_begin) {
        fields.push_back(section.substr(field_begin, position - field_begin));
    }
    return fields;
}

bool outgrows_library_buffer(std::string_view section)
{
    bool field_seen = false;
    for (std::string_view const field : field_lines(section)) {
        std::size_t const scan = name_scan_length(field);
        if (scan >= k_library_line_buffer) {
            return true;
        }
        bool const from_line = field.starts_with("From ") || field.starts_with(">From ");
        std::size_t const field_end = static_cast<std::size_t>(field.data() - section.data()) + field.size();
        if (from_line && !field_seen && field_end >= k_library_line_buffer) {
            return true;
        }
        field_seen = field_seen || (scan < field.size() && field[scan] == ':');
    }
    return false;
}

// The library's own decoder searches from each "=?" with no "?=" after it
// to the end of the value, so a value of many such openings costs it the
// square of its length: seconds at the field bound, minutes under the
// sanitizers. The reader under test does not pay it; such sections are not
// read the library's way at all.
constexpr std::size_t k_library_search_budget = std::size_t { 1 } << 24;

bool too_slow_for_the_library(std::string_view section)
{
    std::size_t cost = 0;
    for (std::string_view const field : field_lines(section)) {
        std::size_t const last_close = field.rfind("?=");
        std::size_t openings = 0;
        for (std::size_t at = field.find("=?", last_close == std::string_view::npos ? 0 : last_close);
            at != std::string_view::npos; at = field.find("=?", at + 1)) {
            ++openings;
        }
        cost += openings * field.size();
    }
    return cost > k_library_search_budget;
}

} // namespace

std::vector<std::string> unexpected_differences(std::string_view section)
{
    if (outgrows_library_buffer(section) || too_slow_for_the_library(section)) {
        return {};
    }
    std::optional<HeaderFields> const expected = read_header_fields_through_message(section);
    std::optional<HeaderFields> const actual = read_header_fields(section);
    if (expected.has_value() != actual.has_value()) {
        return { "section" };
    }
    if (!expected) {
        return {};
    }
    auto const raw = find_first_fields(section, k_names);
    std::array<bool, 6> exempt {};
    for (std::size_t i = 0; raw && i < k_names.size(); ++i) {
        exempt[i] = meant_to_differ((*raw)[i]);
    }
    std::vector<std::string> differing;
    auto const compare = [&](char const* name, std::string const& a, std::string const& b, bool skip) {
        if (!skip && a != b) {
            differing.emplace_back(name);
        }
    };
    compare("Subject", expected->subject, actual->subject, exempt[0]);
    compare("From", expected->from, actual->from, exempt[1]);
    compare("Date", expected->date, actual->date, exempt[2]);
    compare("Message-ID", expected->message_id, actual->message_id, exempt[3]);
    compare("References", expected->references, actual->references, exempt[4] || exempt[5]);
    return differing;
}

std::optional<HeaderFields> read_header_fields_through_message(std::string_view section)
{
    if (section.find_first_not_of("\r\n") == std::string_view::npos) {
        return HeaderFields {};
    }
    base::GObjectPtr<GMimeMessage> message = parse_gmime_message(section);
    if (!message) {
        return std::nullopt;
    }
    GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
    HeaderFields fields;
    fields.subject = first_value(list, "Subject");
    fields.from = first_value(list, "From");
    fields.date = first_value(list, "Date");
    fields.message_id = first_value(list, "Message-ID");
    fields.references = join_references(first_value(list, "References"), first_value(list, "In-Reply-To"));
    return fields;
}

} // namespace tavrin::provider::testing
