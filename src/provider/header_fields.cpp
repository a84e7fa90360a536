#include "provider/header_fields.h"

#include "base/glib_owned.h"
#include "base/text_util.h"
#include "provider/charset_decode.h"
#include "provider/mime_parse.h"

#include <strings.h>

namespace tavrin::provider {
namespace {

// Made well-formed here: the parser passes on whatever bytes a raw value or
// an encoded word of a charset it does not know held.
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

bool only_line_ends(std::string_view text)
{
    return text.find_first_not_of("\r\n") == std::string_view::npos;
}

} // namespace

std::optional<HeaderFields> read_header_fields(std::string_view section)
{
    // A message that has none of the fields comes back as an empty section.
    if (only_line_ends(section))
        return HeaderFields {};
    base::GObjectPtr<GMimeMessage> message = parse_gmime_message(section);
    if (!message)
        return std::nullopt;
    GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
    HeaderFields fields;
    fields.subject = first_value(list, "Subject");
    fields.from = first_value(list, "From");
    fields.date = first_value(list, "Date");
    fields.message_id = first_value(list, "Message-ID");
    fields.references = join_references(first_value(list, "References"), first_value(list, "In-Reply-To"));
    return fields;
}

std::string join_references(std::string_view references, std::string_view in_reply_to)
{
    std::string joined { base::first_chars(references, k_max_reference_chars) };
    joined.push_back(' ');
    joined.append(base::first_chars(in_reply_to, k_max_reference_chars));
    return std::string { base::trim_white_space(joined) };
}

} // namespace tavrin::provider
