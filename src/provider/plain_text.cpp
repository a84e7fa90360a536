/*
 * Parses a raw message into its MIME structure and picks out the first text/plain part as text.
 * ParsedMessage::parse prepares the bytes with message_for_body and parses only the structure.
 * find_plain_text then walks the tree through search. For each candidate part, encoded_body copies
 * out the still-encoded body, remove_transfer_encoding undoes base64 or quoted-printable, and
 * decode_charset converts it using the part's charset parameter. A part that yields nothing leaves
 * the search free to try the next one.
 */
#include "provider/plain_text.h"

#include "base/glib_owned.h"
#include "provider/charset_decode.h"
#include "provider/mime_parse.h"

#include <cstdint>
#include <strings.h>

namespace tavrin::provider {
namespace {

constexpr std::string_view k_no_plain_text
    = "This message has no plain-text alternative. HTML viewing is disabled in this milestone.";

// Both letter cases are accepted; for example 'c' gives 12, and any other byte gives -1, which the
// caller takes as "not an escape".
int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The index in the base64 alphabet, for example 'a' gives 26 and '9' gives 61; '=' is handled by
// the caller before this is asked.
int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Line breaks and blanks between the characters are allowed; any other
// character outside the alphabet, padding anywhere but at the end, or a
// dangling single character makes the body malformed. Missing padding is
// tolerated.
std::optional<std::string> decode_base64(std::string_view body)
{
    std::string out;
    out.reserve(body.size() / 4 * 3);
    // Each character adds 6 bits, so after four the group holds 24 bits, three bytes: "TWFu" gives
    // 19, 22, 5, 46, which is 0x4D616E, "Man".
    std::uint32_t group = 0;
    int count = 0;
    int padding = 0;
    for (char c : body) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
            continue;
        }
        if (c == '=') {
            ++padding;
            continue;
        }
        int const value = base64_value(c);
        // A letter after any '=' means padding stood in the middle of the body.
        if (value < 0 || padding > 0) {
            return std::nullopt;
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<char>(group >> 16));
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
            out.push_back(static_cast<char>(group & 0xFF));
            group = 0;
            count = 0;
        }
    }
    // A lone character carries only 6 bits, less than a byte, and padding must complete the last
    // group, as in "TQ==" (2 + 2 = 4); without padding, a tail of 2 or 3 characters is still
    // accepted.
    if (count == 1 || padding > 2 || (padding > 0 && count + padding != 4)) {
        return std::nullopt;
    }
    // Two characters hold 12 bits, whose top 8 are one byte; three hold 18 bits, two bytes: "TWE"
    // gives 79236, so 79236 >> 10 is 77 ('M') and (79236 >> 2) & 0xFF is 0x61 ('a').
    if (count == 2) {
        out.push_back(static_cast<char>(group >> 4));
    } else if (count == 3) {
        out.push_back(static_cast<char>(group >> 10));
        out.push_back(static_cast<char>((group >> 2) & 0xFF));
    }
    return out;
}

std::string decode_quoted_printable(std::string_view body)
{
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        char const c = body[i];
        if (c != '=') {
            out.push_back(c);
            continue;
        }
        // A soft line break joins two lines.
        if (i + 1 < body.size() && body[i + 1] == '\n') {
            i += 1;
            continue;
        }
        if (i + 2 < body.size() && body[i + 1] == '\r' && body[i + 2] == '\n') {
            i += 2;
            continue;
        }
        // "=41" becomes 'A'; an '=' that starts neither a soft break nor two hex digits, as in
        // "=G1", is kept as it stands.
        if (i + 2 < body.size() && hex_value(body[i + 1]) >= 0 && hex_value(body[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(body[i + 1]) * 16 + hex_value(body[i + 2])));
            i += 2;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// Only the two encodings that remove_transfer_encoding decodes get a name; the empty name for the
// others makes it pass the body through unchanged.
std::string encoding_name(GMimeContentEncoding encoding)
{
    switch (encoding) {
    case GMIME_CONTENT_ENCODING_BASE64:
        return "base64";
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        return "quoted-printable";
    default:
        return {};
    }
}

// The part's body as it stands in the message, still transfer-encoded.
std::string encoded_body(GMimePart* part, GMimeContentEncoding& encoding)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr) {
        return {};
    }
    // The encoding is set before the stream is checked, so the caller's default stays only when
    // the part has no content.
    encoding = g_mime_data_wrapper_get_encoding(content);
    base::GObjectPtr<GMimeStream> memory(g_mime_stream_mem_new());
    GMimeStream* source = g_mime_data_wrapper_get_stream(content);
    if (source == nullptr) {
        return {};
    }
    // Rewinds the source so the whole body is copied even if the stream was read before.
    g_mime_stream_reset(source);
    g_mime_stream_write_to_stream(source, memory.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    return { reinterpret_cast<char const*>(bytes->data), bytes->len };
}

std::optional<std::string> plain_text_of(GMimePart* part)
{
    GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_DEFAULT;
    std::string const body = encoded_body(part, encoding);
    std::optional<std::string> decoded = remove_transfer_encoding(body, encoding_name(encoding));
    if (!decoded) {
        return std::nullopt;
    }
    char const* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    return decode_charset(*decoded, charset == nullptr ? "us-ascii" : charset);
}

std::optional<std::string> search(GMimeObject* object)
{
    if (GMIME_IS_PART(object)) {
        GMimeContentType* type = g_mime_object_get_content_type(object);
        // A part with no content type counts as text/plain; any other leaf, text/html for one,
        // gives nothing, and only multiparts are searched inside.
        if (type == nullptr || g_mime_content_type_is_type(type, "text", "plain")) {
            return plain_text_of(GMIME_PART(object));
        }
        return std::nullopt;
    }
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        int const count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            if (auto text = search(g_mime_multipart_get_part(multipart, i))) {
                return text;
            }
        }
    }
    return std::nullopt;
}

} // namespace

void ParsedMessage::release(_GMimeMessage* message)
{
    g_object_unref(message);
}

std::optional<ParsedMessage> ParsedMessage::parse(std::string_view raw)
{
    // message_for_body may return a view into scratch, so scratch has to stay alive for the whole
    // parse.
    std::string scratch;
    base::GObjectPtr<GMimeMessage> message = parse_message_structure(message_for_body(raw, scratch));
    if (!message) {
        return std::nullopt;
    }
    return ParsedMessage(message.release());
}

std::optional<std::string> find_plain_text(ParsedMessage const& message)
{
    GMimeObject* root = g_mime_message_get_mime_part(message.gmime());
    if (root == nullptr) {
        return std::nullopt;
    }
    return search(root);
}

std::string_view no_plain_text_notice()
{
    return k_no_plain_text;
}

std::optional<std::string> remove_transfer_encoding(std::string_view body, std::string_view encoding)
{
    // The name must match in full and in either case: "BASE64" matches, but "base64 " does not and
    // is passed through.
    auto is = [&](std::string_view name) {
        return encoding.size() == name.size() && ::strncasecmp(encoding.data(), name.data(), name.size()) == 0;
    };
    if (is("base64")) {
        return decode_base64(body);
    }
    if (is("quoted-printable")) {
        return decode_quoted_printable(body);
    }
    return std::string { body };
}

} // namespace tavrin::provider
