#include "reference_header_reader.h"

#include "base/glib_owned.h"
#include "provider/charset_decode.h"
#include "provider/header_fields_block.h"
#include "provider/header_fields_text.h"
#include "provider/mime_parse.h"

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
    return raw && (raw->size() > k_max_field_bytes || library_would_lose_words(*raw));
}

} // namespace

std::vector<std::string> unexpected_differences(std::string_view section)
{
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
