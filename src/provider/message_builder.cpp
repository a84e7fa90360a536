#include "provider/message_builder.h"

#include "base/glib_owned.h"
#include "base/try.h"
#include "provider/gmime_library.h"
#include "provider/mailbox.h"

#include <algorithm>
#include <cstddef>
#include <gmime/gmime.h>
#include <memory>

namespace tavrin::provider {

namespace {

// An encoded word may be 75 characters long; "=?UTF-8?B?" and "?=" take 12,
// which leaves 60 base64 characters, i.e. 45 bytes of text.
constexpr std::size_t k_encoded_word_bytes = 45;
// A run without white space longer than this cannot be folded into a line of
// 78 characters, so it is written as encoded words, which can.
constexpr std::size_t k_max_plain_word = 76;
// The hard limit of a line in a message, without its CRLF.
constexpr std::size_t k_max_line_length = 998;

bool is_printable_ascii(char c)
{
    auto const byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7f;
}

bool subject_needs_encoding(std::string_view subject)
{
    if (!std::ranges::all_of(subject, is_printable_ascii)) {
        return true;
    }
    // Text that looks like an encoded word would be decoded by the reader.
    if (subject.find("=?") != std::string_view::npos) {
        return true;
    }
    std::size_t run = 0;
    for (char const c : subject) {
        run = c == ' ' ? 0 : run + 1;
        if (run > k_max_plain_word) {
            return true;
        }
    }
    return false;
}

bool is_char_boundary(std::string_view text, std::size_t at)
{
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U;
}

// Length of the next chunk of at most `limit` bytes. A chunk ends on a UTF-8
// character boundary (each encoded word holds whole characters), and where
// possible after a multiple of three bytes: some readers join adjacent
// words before decoding base64 and stop at the padding a shorter chunk
// would need.
std::size_t word_chunk_length(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) {
        return text.size();
    }
    std::size_t longest = 0;
    for (std::size_t length = limit; length > 0; --length) {
        if (!is_char_boundary(text, length)) {
            continue;
        }
        if (length % 3 == 0) {
            return length;
        }
        longest = std::max(longest, length);
    }
    // Not UTF-8 after all: split by bytes rather than loop forever.
    return longest == 0 ? limit : longest;
}

std::string encode_words(std::string_view text)
{
    std::string words;
    while (!text.empty()) {
        auto const length = word_chunk_length(text, k_encoded_word_bytes);
        base::GCharPtr const base64 { g_base64_encode(reinterpret_cast<guchar const*>(text.data()), length) };
        if (!words.empty()) {
            words += ' ';
        }
        words += "=?UTF-8?B?";
        words += base64.get();
        words += "?=";
        text.remove_prefix(length);
    }
    return words;
}

// Line breaks go out as CRLF whatever the page used; GMime writes the
// canonical form from LF.
std::string body_with_lf_line_ends(std::string_view body)
{
    std::string result;
    result.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
            continue;
        }
        result += body[i];
    }
    return result;
}

bool fits_seven_bit_lines(std::string_view body)
{
    std::size_t line = 0;
    for (char const c : body) {
        if (c == '\r' || c == '\0') {
            return false;
        }
        line = c == '\n' ? 0 : line + 1;
        if (line > k_max_line_length) {
            return false;
        }
    }
    return true;
}

GMimeContentEncoding choose_transfer_encoding(std::string_view body)
{
    bool const ascii = std::ranges::all_of(body, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && fits_seven_bit_lines(body)) {
        return GMIME_CONTENT_ENCODING_7BIT;
    }
    // Quoted-printable while the text is mostly ASCII, base64 otherwise.
    return g_mime_utils_best_encoding(reinterpret_cast<unsigned char const*>(body.data()), body.size());
}

// Base64 carries the line breaks inside the encoding, so they must be in
// the canonical CRLF form already; the other encodings get theirs when the
// message is written.
std::string with_crlf_line_ends(std::string_view lf_text)
{
    std::string result;
    result.reserve(lf_text.size() + lf_text.size() / 32);
    for (char const c : lf_text) {
        if (c == '\n') {
            result += '\r';
        }
        result += c;
    }
    return result;
}

// A given Message-ID is written as it is; it only has to stay inside its
// header line.
bool is_usable_message_id(std::string_view id)
{
    return !id.empty() && std::ranges::all_of(id, [](char c) { return is_printable_ascii(c) && c != ' '; });
}

base::GObjectPtr<InternetAddressList> address_list_of(Mailbox const& mailbox)
{
    base::GObjectPtr<InternetAddressList> list { internet_address_list_new() };
    base::GObjectPtr<InternetAddress> address { internet_address_mailbox_new(
        mailbox.display_name.c_str(), mailbox.address.c_str()) };
    // Non-ASCII display names go out as UTF-8 encoded words, not in
    // whatever smaller charset happens to fit.
    internet_address_set_charset(address.get(), "utf-8");
    internet_address_list_add(list.get(), address.get());
    return list;
}

std::string domain_of(std::string_view address)
{
    return std::string { address.substr(address.rfind('@') + 1) };
}

base::GObjectPtr<GMimePart> body_part(std::string_view body_text)
{
    auto const lf_body = body_with_lf_line_ends(body_text);
    auto const encoding = choose_transfer_encoding(lf_body);
    auto const body = encoding == GMIME_CONTENT_ENCODING_BASE64 ? with_crlf_line_ends(lf_body) : lf_body;
    base::GObjectPtr<GMimePart> part { g_mime_part_new_with_type("text", "plain") };
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part.get()), "charset", "utf-8");
    base::GObjectPtr<GMimeStream> stream { g_mime_stream_mem_new_with_buffer(body.data(), body.size()) };
    base::GObjectPtr<GMimeDataWrapper> content { g_mime_data_wrapper_new_with_stream(
        stream.get(), GMIME_CONTENT_ENCODING_DEFAULT) };
    g_mime_part_set_content(part.get(), content.get());
    g_mime_part_set_content_encoding(part.get(), encoding);
    return part;
}

} // namespace

ProviderResult<BuiltMessage> build_message(
    mail::AccountConfig const& account, mail::Outgoing const& outgoing, MessageIdRule rule, std::string_view given_id)
{
    if (rule == MessageIdRule::UseGiven && !is_usable_message_id(given_id)) {
        return std::unexpected(ProviderError::InvalidInput);
    }
    auto const from = TRY(parse_mailbox(account.email));
    auto const to = TRY(parse_mailbox(outgoing.to));

    ensure_gmime_ready();
    // Pretty headers: the standard order, and MIME-Version: 1.0, without
    // which readers need not honour the charset below.
    base::GObjectPtr<GMimeMessage> message { g_mime_message_new(TRUE) };
    auto* object = GMIME_OBJECT(message.get());

    if (rule == MessageIdRule::UseGiven) {
        g_mime_object_set_header(object, "Message-ID", std::string { given_id }.c_str(), nullptr);
    } else if (rule == MessageIdRule::MakeUp) {
        base::GCharPtr const id { g_mime_utils_generate_message_id(domain_of(from.address).c_str()) };
        // Built with append: GCC 12 at -O3 misreads "<" + string + ">" as an
        // overlapping copy (-Wrestrict).
        std::string bracketed { "<" };
        bracketed.append(id.get()).append(">");
        g_mime_object_set_header(object, "Message-ID", bracketed.c_str(), nullptr);
    }

    internet_address_list_append(
        g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_FROM), address_list_of(from).get());
    internet_address_list_append(
        g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_TO), address_list_of(to).get());

    // Written ourselves so that every encoded word is UTF-8 in base64; the
    // header then holds only ASCII that GMime folds at the spaces.
    auto const subject = subject_needs_encoding(outgoing.subject) ? encode_words(outgoing.subject) : outgoing.subject;
    g_mime_object_set_header(object, "Subject", subject.c_str(), nullptr);

    base::Owned<GDateTime, g_date_time_unref> const now { g_date_time_new_now_local() };
    if (!now) {
        return std::unexpected(ProviderError::InvalidInput);
    }
    g_mime_message_set_date(message.get(), now.get());

    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(body_part(outgoing.body).get()));

    base::Owned<GMimeFormatOptions, g_mime_format_options_free> const format { g_mime_format_options_new() };
    g_mime_format_options_set_newline_format(format.get(), GMIME_NEWLINE_FORMAT_DOS);
    base::GCharPtr const text { g_mime_object_to_string(object, format.get()) };
    if (!text) {
        return std::unexpected(ProviderError::InvalidInput);
    }

    return BuiltMessage { text.get(), from.address, to.address };
}

} // namespace tavrin::provider
