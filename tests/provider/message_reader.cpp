/*
 * Parses message text into one GMime message kept by MessageReader and answers each query by
 * reading it: header values, raw folded values, the subject, and the top-level part's content
 * type, encoding name and decoded body. crlf_line_ends turns bare LF breaks into CRLF. The
 * accessors pass the stored pointer straight to GMime, so they expect valid() to be true.
 */
#include "message_reader.h"

#include "provider/mime_parse.h"

namespace tavrin::provider::testing {

MessageReader::MessageReader(std::string const& text)
{
    // valid() reports whether this call left a message in m_message.
    m_message = parse_gmime_message(text);
}

std::string MessageReader::header(char const* name) const
{
    char const* value = g_mime_object_get_header(GMIME_OBJECT(m_message.get()), name);
    return value != nullptr ? value : "<absent>";
}

std::string MessageReader::raw_header(char const* name) const
{
    auto* headers = g_mime_object_get_header_list(GMIME_OBJECT(m_message.get()));
    auto* found = g_mime_header_list_get_header(headers, name);
    return found != nullptr ? g_mime_header_get_raw_value(found) : "<absent>";
}

std::string MessageReader::subject() const
{
    char const* value = g_mime_message_get_subject(m_message.get());
    return value != nullptr ? value : "";
}

std::string MessageReader::content_type() const
{
    char const* value = g_mime_object_get_header(g_mime_message_get_mime_part(m_message.get()), "Content-Type");
    return value != nullptr ? value : "<absent>";
}

std::string MessageReader::transfer_encoding() const
{
    auto* part = GMIME_PART(g_mime_message_get_mime_part(m_message.get()));
    return g_mime_content_encoding_to_string(g_mime_part_get_content_encoding(part));
}

std::string MessageReader::body() const
{
    auto* part = GMIME_PART(g_mime_message_get_mime_part(m_message.get()));
    auto* content = g_mime_part_get_content(part);
    auto* out = g_mime_stream_mem_new();
    // The data wrapper writes the content with its transfer encoding removed. The text is copied
    // out before the stream is released, because the byte array belongs to the stream.
    g_mime_data_wrapper_write_to_stream(content, out);
    auto* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    std::string text { reinterpret_cast<char const*>(bytes->data), bytes->len };
    g_object_unref(out);
    return text;
}

std::string crlf_line_ends(std::string_view text)
{
    std::string result;
    for (char const c : text) {
        // A '\n' already preceded by '\r' is left alone, so "a\nb\r\n" becomes "a\r\nb\r\n".
        if (c == '\n' && (result.empty() || result.back() != '\r')) {
            result += '\r';
        }
        result += c;
    }
    return result;
}

} // namespace tavrin::provider::testing
