/*
 * Parses text as exactly one mailbox with GMime in strict mode, after first refusing control
 * characters and list separators that GMime would otherwise drop without a word. The address GMime
 * returns is then checked again by the rules here: a dot-atom local part of atext or UTF-8 bytes,
 * and a domain of host name labels or a bracketed IPv4 literal. Each refusal is InvalidInput.
 */
#include "provider/mailbox.h"

#include "base/glib_owned.h"
#include "provider/gmime_library.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstddef>
#include <gmime/gmime.h>
#include <memory>
#include <string>

namespace tavrin::provider {

namespace {

// Length limits in bytes for one label and for the whole domain.
constexpr std::size_t k_max_label_length = 63;
constexpr std::size_t k_max_domain_length = 253;
constexpr std::string_view k_atext_specials = "!#$%&'*+-/=?^_`{|}~";

bool is_ascii_alnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Bytes of a UTF-8 sequence are allowed as they are in internationalised
// addresses; whether the server can take them is its decision.
bool is_atext(unsigned char c)
{
    // Any byte from 0x80 up passes, so UTF-8 is not checked for being well formed.
    return is_ascii_alnum(c) || c >= 0x80 || k_atext_specials.find(static_cast<char>(c)) != std::string_view::npos;
}

// A dot-atom: atoms of atext joined by single dots.
bool is_valid_local_part(std::string_view local)
{
    // An empty part, a leading or trailing dot and two dots in a row fail: "a..b" is refused,
    // "a.b" passes.
    if (local.empty() || local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) {
        return false;
    }
    return std::ranges::all_of(local, [](char c) { return c == '.' || is_atext(static_cast<unsigned char>(c)); });
}

bool is_valid_label(std::string_view label)
{
    // One to 63 bytes, not starting or ending with a hyphen.
    if (label.empty() || label.size() > k_max_label_length || label.front() == '-' || label.back() == '-') {
        return false;
    }
    return std::ranges::all_of(label, [](char c) {
        auto const byte = static_cast<unsigned char>(c);
        return is_ascii_alnum(byte) || byte == '-' || byte >= 0x80;
    });
}

bool is_valid_domain(std::string_view domain)
{
    if (domain.size() > 2 && domain.front() == '[' && domain.back() == ']') {
        std::string const literal { domain.substr(1, domain.size() - 2) };
        in_addr parsed {};
        return inet_pton(AF_INET, literal.c_str(), &parsed) == 1;
    }
    if (domain.empty() || domain.size() > k_max_domain_length) {
        return false;
    }
    std::size_t start = 0;
    // Walks the labels between dots; an empty label, as in "a..b" or "a.b.", fails.
    while (true) {
        auto const dot = domain.find('.', start);
        auto const label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!is_valid_label(label)) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
}

bool is_valid_address(std::string_view address)
{
    // Split at the last "@"; an "@" left in the local part is not atext and fails.
    auto const at = address.rfind('@');
    if (at == std::string_view::npos) {
        return false;
    }
    return is_valid_local_part(address.substr(0, at)) && is_valid_domain(address.substr(at + 1));
}

// Line breaks or other control characters would let a header continue into
// one we did not write.
bool has_control_characters(std::string_view text)
{
    return std::ranges::any_of(text, [](char c) {
        auto const byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// The address parser reads "a@x; b@y" and "a@x," as a list of one and drops
// the rest, so a second recipient would vanish without a word. A list
// separator outside quoted text and comments is refused here instead.
bool has_list_separator(std::string_view text)
{
    // Tracks quoted text and nested comments, and a backslash inside either skips the next
    // character, so an escaped quote or parenthesis does not end it. "\"a, b\" <a@x>" passes,
    // while "a@x, b@y" is refused.
    bool quoted = false;
    int comment_depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if ((quoted || comment_depth > 0) && c == '\\') {
            ++i;
        } else if (quoted) {
            quoted = c != '"';
        } else if (c == '(') {
            ++comment_depth;
        } else if (comment_depth > 0) {
            comment_depth -= c == ')' ? 1 : 0;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',' || c == ';') {
            return true;
        }
    }
    return false;
}

} // namespace

ProviderResult<Mailbox> parse_mailbox(std::string_view text)
{
    if (has_control_characters(text) || has_list_separator(text)) {
        return std::unexpected(ProviderError::InvalidInput);
    }
    // GMime is made ready only once the cheap checks have passed.
    ensure_gmime_ready();

    base::Owned<GMimeParserOptions, g_mime_parser_options_free> const options { g_mime_parser_options_new() };
    g_mime_parser_options_set_address_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_STRICT);
    std::string const owned { text };
    base::GObjectPtr<InternetAddressList> list { internet_address_list_parse(options.get(), owned.c_str()) };
    // A failed parse or anything but exactly one entry, such as empty text, is refused.
    if (!list || internet_address_list_length(list.get()) != 1) {
        return std::unexpected(ProviderError::InvalidInput);
    }

    InternetAddress* entry = internet_address_list_get_address(list.get(), 0);
    // A group is refused.
    if (!INTERNET_ADDRESS_IS_MAILBOX(entry)) {
        return std::unexpected(ProviderError::InvalidInput);
    }

    char const* address = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(entry));
    char const* name = internet_address_get_name(entry);
    // A missing name or address becomes empty; an empty address then fails the check below.
    Mailbox mailbox { name != nullptr ? name : "", address != nullptr ? address : "" };
    // Checked again as GMime gives them, not as the text was written.
    if (!is_valid_address(mailbox.address) || has_control_characters(mailbox.display_name)) {
        return std::unexpected(ProviderError::InvalidInput);
    }
    return mailbox;
}

} // namespace tavrin::provider
