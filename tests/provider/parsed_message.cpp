/*
 * Parses message text into one GMime message in ParsedMessage's constructor and answers string
 * queries from it. A missing header reads as "<absent>" and a missing subject as empty text. The
 * other queries give a header's raw folded value, and the top-level part's content type, encoding
 * name and decoded body. crlf_line_ends rewrites each bare LF as CRLF.
 */
#include "parsed_message.h"

#include "provider/gmime_library.h"

namespace tavrin::provider::testing {

ParsedMessage::ParsedMessage(std::string const& text)
{
    // GMime is made ready before this constructor creates its first stream or parser.
    ensure_gmime_ready();
    auto* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
    auto* parser = g_mime_parser_new_with_stream(stream);
    // Null options mean GMime's default parsing. A null result from the parser is stored as is,
    // and only m_message outlives the parser and stream references released below.
    m_message.reset(g_mime_parser_construct_message(parser, nullptr));
    g_object_unref(parser);
    g_object_unref(stream);
}

std::string ParsedMessage::header(char const* name) const
{
    char const* value = g_mime_object_get_header(GMIME_OBJECT(m_message.get()), name);
    return value != nullptr ? value : "<absent>";
}

std::string ParsedMessage::raw_header(char const* name) const
{
    auto* headers = g_mime_object_get_header_list(GMIME_OBJECT(m_message.get()));
    auto* found = g_mime_header_list_get_header(headers, name);
    return found != nullptr ? g_mime_header_get_raw_value(found) : "<absent>";
}

std::string ParsedMessage::subject() const
{
    char const* value = g_mime_message_get_subject(m_message.get());
    return value != nullptr ? value : "";
}

std::string ParsedMessage::content_type() const
{
    char const* value = g_mime_object_get_header(g_mime_message_get_mime_part(m_message.get()), "Content-Type");
    return value != nullptr ? value : "<absent>";
}

std::string ParsedMessage::transfer_encoding() const
{
    auto* part = GMIME_PART(g_mime_message_get_mime_part(m_message.get()));
    return g_mime_content_encoding_to_string(g_mime_part_get_content_encoding(part));
}

std::string ParsedMessage::body() const
{
    auto* part = GMIME_PART(g_mime_message_get_mime_part(m_message.get()));
    auto* content = g_mime_part_get_content(part);
    auto* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, out);
    auto* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    // The text is copied before g_object_unref(out), because the byte array is owned by the memory
    // stream.
    std::string text{reinterpret_cast<char const*>(bytes->data), bytes->len};
    g_object_unref(out);
    return text;
}

std::string crlf_line_ends(std::string_view text)
{
    std::string result;
    for (char const c : text) {
        // Checking the last byte written keeps an existing CRLF single: "\n\n" becomes "\r\n\r\n",
        // while "\r\n" stays as it is.
        if (c == '\n' && (result.empty() || result.back() != '\r'))
            result += '\r';
        result += c;
    }
    return result;
}

} // namespace tavrin::provider::testing
