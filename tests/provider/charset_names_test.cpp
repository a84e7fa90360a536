#include "base/glib_owned.h"
#include "provider/charset_decode.h"
#include "provider/gmime_library.h"
#include "provider/header_fields.h"
#include "provider/header_fields_text.h"
#include "provider/plain_text.h"
#include "unlabelled_charsets.h"

#include <functional>
#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tavrin::provider {
namespace {

std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The library keeps every charset name it is asked about for the life of
// the process, in the spelling it was first asked with (letters compared
// without regard to case); a name it never heard of comes back as asked.
// A name written in lower case into a message and asked about in upper
// case afterwards tells whether reading the message made it hear of it.
bool library_heard_of(std::string const& lower_name)
{
    ensure_gmime_ready();
    std::string const asked = upper(lower_name);
    return std::string_view { g_mime_charset_iconv_name(asked.c_str()) } != asked;
}

// Names never used before in this process, so that a repeated run of the
// tests does not find them heard of.
class FreshNames {
public:
    std::string next(std::string_view what)
    {
        return std::string(what) + "-" + std::to_string(m_base) + "-" + std::to_string(++m_count);
    }

private:
    unsigned m_base = std::random_device {}();
    unsigned m_count = 0;
};

void read_as_header_section(std::string const& section)
{
    ASSERT_TRUE(read_header_fields(section).has_value());
}

void read_as_body(std::string const& message)
{
    auto const parsed = ParsedMessage::parse(message);
    ASSERT_TRUE(parsed.has_value());
    static_cast<void>(find_plain_text(*parsed));
}

struct Road {
    char const* name;
    // How the charset name opens: a name the parser reads whole either way
    // needs no more than letters.
    char const* name_opening;
    std::function<std::string(std::string const& charset)> text;
    std::function<void(std::string const&)> read;
};

std::string in_a_part(std::string const& fields)
{
    return "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n" + fields + "\r\n\r\ntext\r\n--b--\r\n";
}

TEST(CharsetNames, NoNameOutsideTheLabelsReachesTheLibrary)
{
    std::vector<Road> const roads {
        { "a Subject's word", "zq", [](auto const& n) { return "Subject: =?" + n + "?Q?a?=\r\n\r\n"; },
            read_as_header_section },
        { "every synced field", "zq",
            [](auto const& n) {
                std::string section;
                for (char const* field : { "From", "Date", "Message-ID", "References", "In-Reply-To" }) {
                    section += std::string(field) + ": =?" + n + "?B?YQ==?= =?" + n + "?B?Yg==?=\r\n";
                }
                return section + "\r\n";
            },
            read_as_header_section },
        { "a word with a language", "zq", [](auto const& n) { return "Subject: x =?" + n + "*en?Q?=E9?=\r\n\r\n"; },
            read_as_header_section },
        { "the message's Subject on the body road", "zq",
            [](auto const& n) { return "Subject: =?" + n + "?Q?a?=\r\n\r\ntext"; }, read_as_body },
        { "a word whose name the strict reading passes over", "zq(x",
            [](auto const& n) { return "Subject: =?" + n + "?Q?a?=\r\n\r\ntext"; }, read_as_body },
        { "a sender's name", "zq", [](auto const& n) { return "From: =?" + n + "?Q?a?= <a@example.org>\r\n\r\ntext"; },
            read_as_body },
        { "a part's charset", "zq", [](auto const& n) { return in_a_part("Content-Type: text/plain; charset=" + n); },
            read_as_body },
        { "a parameter's word", "zq",
            [](auto const& n) { return in_a_part("Content-Type: text/plain; name=\"=?" + n + "?Q?a?=\""); },
            read_as_body },
        { "a parameter's own charset", "zq",
            [](auto const& n) { return in_a_part("Content-Type: text/plain; name*=" + n + "'en'a%E9"); },
            read_as_body },
        { "a quoted parameter's own charset", "zq q",
            [](auto const& n) {
                return in_a_part("Content-Disposition: attachment; filename*0*=\"" + n + "''a%E9\"; filename*1=b");
            },
            read_as_body },
        { "an escaped quote in a parameter's charset", "zq\"q",
            [](auto const& n) {
                std::string const escaped = n.substr(0, 2) + "\\" + n.substr(2);
                return in_a_part("Content-Type: text/plain; name*=\"" + escaped + "''a\"");
            },
            read_as_body },
        { "a part's description", "zq",
            [](auto const& n) { return in_a_part("Content-Description: =?" + n + "?B?YQ==?="); }, read_as_body },
        { "a nested message's fields", "zq",
            [](auto const& n) {
                return in_a_part("Content-Type: message/rfc822\r\n\r\nSubject: =?" + n + "?Q?a?=\r\nFrom: =?" + n
                    + "?Q?b?= <b@example.org>");
            },
            read_as_body },
        { "a text part's bytes", "zq", [](auto const& n) { return n; },
            [](std::string const& n) {
                static_cast<void>(decode_charset("caf\xE9", n));
            } },
    };
    FreshNames names;
    for (auto const& road : roads) {
        SCOPED_TRACE(road.name);
        std::string const name = names.next(road.name_opening);
        ASSERT_FALSE(library_heard_of(names.next(road.name_opening)));
        road.read(road.text(name));
        EXPECT_FALSE(library_heard_of(name));
    }
}

std::string library_on_the_whole(std::string const& text)
{
    ensure_gmime_ready();
    base::GCharPtr const decoded(g_mime_utils_header_decode_text(nullptr, text.c_str()));
    return decoded ? std::string { decoded.get() } : std::string {};
}

// Payloads whose reading turns on the charset: bytes valid in UTF-8 and
// not, a run split inside a character, padded base64, a decoded NUL.
std::vector<std::string> texts_of(std::string const& charset, std::string const& other)
{
    return {
        "=?" + charset + "?Q?caf=E9_=80=81?=",
        "=?" + charset + "?Q?=C3=A9?= end",
        "=?" + charset + "?Q?=C3?= =?" + charset + "?Q?=A9?=",
        "=?" + charset + "?Q?=C3?= =?" + other + "?Q?=A9?=",
        "=?" + charset + "*en?B?w6k=?= =?" + charset + "?b?6Q==?=",
        "caf\xE9 =?" + charset + "?Q?a?= \xC3\xA9",
        "=?" + charset + "?Q?a=00b?= c",
        "=?" + charset + "?B?YQ==?= =?" + charset + "?B?Yg==?= =?a?B?x",
    };
}

// Words of every label decode exactly as the library decodes them, and any
// other name reads as a name the library cannot convert from, neighbours of
// the same name (without regard to case) as one run.
TEST(CharsetNames, LabelsReadAsTheLibraryReadsThemAndOtherNamesAsNamesItCannotConvertFrom)
{
    std::size_t compared = 0;
    for (std::string_view const label : charset_labels()) {
        std::string const lower { label };
        for (std::string const& charset : { lower, upper(lower) }) {
            for (std::string const& text : texts_of(charset, "utf-8")) {
                SCOPED_TRACE(::testing::PrintToString(text));
                EXPECT_EQ(decode_encoded_words(text), library_on_the_whole(text));
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 0u);

    std::string_view const letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.:+* (/\xE9";
    std::mt19937 random(20261218);
    std::uniform_int_distribution<std::size_t> letter(0, letters.size() - 1);
    std::uniform_int_distribution<int> length(1, 12);
    auto random_name = [&] {
        std::string name;
        for (int n = length(random); n > 0; --n) {
            name += letters[letter(random)];
        }
        // A word whose charset opens with a language is no encoded word.
        if (name.starts_with('*')) {
            name.front() = 'a';
        }
        return name;
    };
    std::vector<std::string> const labels_beside { "utf-8", "iso-8859-1", "windows-1252" };
    for (int round = 0; round < 3000; ++round) {
        std::string const name = random_name();
        std::string const other = round % 3 == 0 ? upper(name)
            : round % 3 == 1                     ? random_name()
                                                 : labels_beside[static_cast<std::size_t>(round / 3) % 3];
        for (std::string const& text : texts_of(name, other)) {
            SCOPED_TRACE(::testing::PrintToString(text));
            EXPECT_EQ(decode_encoded_words(text), library_on_the_whole(testing::with_unconvertible_charsets(text)));
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

// The parse reads what it read before from fields that hold names outside
// the labels, and every part's content as it was sent.
TEST(CharsetNames, BodiesReadAsBeforeWhateverNamesTheirFieldsHold)
{
    struct BodyCase {
        char const* name;
        std::string raw;
        std::optional<std::string> expected;
    };
    std::string const look_alikes = "=?qq-name?Q?x?= name*=qq-name''x name*=\"qq name'en'x\" =?qq-name?B?";
    std::vector<BodyCase> const rows {
        { "a body that holds what looks like names",
            "Subject: =?qq-name?Q?a?=\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + look_alikes, look_alikes },
        { "a part after one whose fields hold them",
            "Content-Type: multipart/mixed; boundary=\"=?qq-b?x\"\r\n\r\n--=?qq-b?x\r\n"
            "Content-Type: text/html; name=\"=?qq-name?Q?a?=\"; title*=qq-name''b\r\n\r\n<p>x</p>\r\n"
            "--=?qq-b?x\r\nContent-Type: text/plain\r\n\r\n"
                + look_alikes + "\r\n--=?qq-b?x--\r\n",
            look_alikes },
        { "a charset given as a word of another name",
            "Content-Type: text/plain; charset=\"=?qq-name?Q?iso-8859-2?=\"\r\n\r\n\xB1", "\xC4\x85" },
        { "a charset given in a parameter of another charset",
            "Content-Type: text/plain; charset*=qq-name'en'iso-8859-2\r\n\r\n\xB1", "\xC4\x85" },
        { "an opening at the end of a line, the next field after it",
            "Subject: =?qq-name?B?YQ==?=?\r\nContent-Type: multipart/mixed; boundary=\"=?utf-8?x\"\r\n\r\n"
            "--=?utf-8?x\r\nContent-Type: text/plain\r\n\r\ninside\r\n--=?utf-8?x--\r\n",
            "inside" },
        { "a charset the strict reading does not take as a word",
            "Content-Type: text/plain; charset=\"=?q dd?Q?iso-8859-2?=\"\r\n\r\n\xB1", "\xC2\xB1" },
        { "a boundary of a byte that is not ASCII, which its lines do not match once read",
            "Content-Type: multipart/mixed; boundary=\"=?q\xE9"
            "dd?x\"\r\n\r\n--=?q\xE9"
            "dd?x\r\n"
            "Content-Type: text/plain\r\n\r\ninside\r\n--=?q\xE9"
            "dd?x--\r\n",
            std::nullopt },
        { "a boundary given in a parameter of another charset",
            "Content-Type: multipart/mixed; boundary*=qq-name''b%31\r\n\r\n--b1\r\n"
            "Content-Type: text/plain\r\n\r\ninside\r\n--b1--\r\n",
            "inside" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const message = ParsedMessage::parse(row.raw);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(find_plain_text(*message), row.expected);
    }
}

} // namespace
} // namespace tavrin::provider
