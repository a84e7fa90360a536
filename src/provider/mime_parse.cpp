#include "provider/mime_parse.h"

#include "base/glib_owned.h"
#include "provider/header_fields.h"
#include "provider/message_charset_names.h"

#include <algorithm>

namespace tavrin::provider {
namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_empty_line(std::string_view raw, std::size_t position)
{
    std::string_view const rest = raw.substr(position);
    return rest.starts_with('\n') || rest.starts_with("\r\n");
}

// Lines of blanks before the header block, which the parser refuses, are
// passed over. An empty line is not one of them: it ends a header block
// that holds no field, and all that follows it is the body.
std::string_view skip_blank_lines(std::string_view raw)
{
    for (;;) {
        std::size_t const line_end = raw.find('\n');
        if (line_end == std::string_view::npos || is_empty_line(raw, 0)) {
            return raw;
        }
        std::string_view const line = raw.substr(0, line_end);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
            return raw;
        }
        raw.remove_prefix(line_end + 1);
    }
}

// Where each line of the header block starts, up to the empty line that
// ends it (or the end of the bytes).
std::size_t next_line(std::string_view raw, std::size_t position)
{
    std::size_t const line_end = raw.find('\n', position);
    return line_end == std::string_view::npos ? raw.size() : line_end + 1;
}

// Parses `parsed` and then puts `kept`, of the same length, in its place
// under the message: every part's content is read from the stream's one
// buffer when it is asked for, and the fields were read at the parse.
base::GObjectPtr<GMimeMessage> parse_with(std::string_view parsed, std::string_view kept, GMimeParserOptions* options)
{
    ensure_gmime_ready();
    base::GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(parsed.data(), parsed.size()));
    base::GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    base::GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
    if (kept.data() != parsed.data()) {
        GByteArray* buffer = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
        std::copy(kept.begin(), kept.end(), buffer->data);
    }
    return message;
}

} // namespace

base::GObjectPtr<GMimeMessage> parse_gmime_message(std::string_view bytes)
{
    return parse_with(bytes, bytes, nullptr);
}

base::GObjectPtr<GMimeMessage> parse_message_structure(std::string_view bytes)
{
    // NOTE: The parser decodes the encoded words of some fields as it builds
    // each part (Subject, addresses, Content-Description, parameters...).
    // Its lenient reading looks for a word's "?=" from every "=?", so a field
    // of openings that never close, in any part, costs the square of its
    // length: seconds for 64 KiB, hours for a part of a few MiB. Strict
    // reading takes a word only where it stands whole, in one pass.
    // Of all it decodes, only two parameters are read from the result: a
    // multipart's boundary and a text part's charset. The two readings
    // differ only where a word does not stand whole (run together with the
    // text around it, or holding bytes no atom holds), and no
    // mailer encodes these two at all (encoded words are not allowed in a
    // parameter): where one does, the strict reading keeps more of the value
    // as written, which is what the delimiter lines and the label table are
    // matched against.
    ensure_gmime_ready();
    base::Owned<GMimeParserOptions, g_mime_parser_options_free> const options { g_mime_parser_options_new() };
    g_mime_parser_options_set_rfc2047_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_STRICT);
    std::string cut { bytes };
    if (!cut_unlabelled_charset_names(cut)) {
        return parse_with(bytes, bytes, options.get());
    }
    return parse_with(cut, bytes, options.get());
}

std::string_view message_for_body(std::string_view raw, std::string& scratch)
{
    raw = skip_blank_lines(raw);
    // Copied only from the first field that needs the cut on.
    std::size_t copied = 0;
    std::size_t position = 0;
    while (position < raw.size() && !is_empty_line(raw, position)) {
        std::size_t const field_begin = position;
        position = next_line(raw, position);
        while (position < raw.size() && is_blank(raw[position])) {
            position = next_line(raw, position);
        }
        if (position - field_begin <= k_max_field_bytes) {
            continue;
        }
        std::string_view kept = raw.substr(copied, field_begin + k_max_field_bytes - copied);
        // Its own line end, never an empty line that would end the block.
        while (kept.ends_with('\n') || kept.ends_with('\r')) {
            kept.remove_suffix(1);
        }
        scratch.append(kept);
        scratch.append("\r\n");
        copied = position;
    }
    if (copied == 0) {
        return raw;
    }
    scratch.append(raw.substr(copied));
    return scratch;
}

} // namespace tavrin::provider
