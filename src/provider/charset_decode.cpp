/*
 * Converts bytes in a named charset into UTF-8. decode_charset trims and lowercases the label,
 * then looks it up in a table of names. A byte-order mark overrides the label. The bytes then go
 * to a built-in decoder for UTF-8, UTF-16, windows-1252, Latin-1, x-user-defined or the
 * replacement encoding, or to the system iconv for the rest. Bad input never fails: undecodable
 * bytes become U+FFFD, and unknown labels decode as Latin-1. is_charset_label checks membership in
 * the same table through a sorted copy built at compile time.
 */
#include "provider/charset_decode.h"

#include "base/sys.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <optional>
#include <string>

namespace tavrin::provider {
namespace {

// Selects the routine decode_charset runs; only Iconv also needs a converter name.
enum class Decoder : std::uint8_t { Utf8, Utf16Le, Utf16Be, Windows1252, Latin1, UserDefined, Replacement, Iconv };

// How one label decodes; iconv_name is null for every row whose decoder is not Iconv.
struct Encoding {
    Decoder decoder;
    char const* iconv_name; // for Decoder::Iconv
};

// One table row; label is lowercase and must equal the trimmed, lowercased name exactly.
struct Label {
    std::string_view label;
    Encoding encoding;
};

// Shared by the rows of one decoder, so every alias maps to the same value.
constexpr Encoding k_utf8 { Decoder::Utf8, nullptr };
constexpr Encoding k_windows_1252 { Decoder::Windows1252, nullptr };
constexpr Encoding k_latin1 { Decoder::Latin1, nullptr };
// constexpr so the table can be built at compile time; the name is kept as a bare pointer, so each
// row passes a string literal.
constexpr Encoding via_iconv(char const* name)
{
    return { Decoder::Iconv, name };
}

// The WHATWG Encoding Standard's labels, plus UTF-7.
constexpr auto k_labels = std::to_array<Label>({
    { "unicode-1-1-utf-8", k_utf8 },
    { "unicode11utf8", k_utf8 },
    { "unicode20utf8", k_utf8 },
    { "utf-8", k_utf8 },
    { "utf8", k_utf8 },
    { "x-unicode20utf8", k_utf8 },
    { "866", via_iconv("IBM866") },
    { "cp866", via_iconv("IBM866") },
    { "csibm866", via_iconv("IBM866") },
    { "ibm866", via_iconv("IBM866") },
    { "csisolatin2", via_iconv("ISO-8859-2") },
    { "iso-8859-2", via_iconv("ISO-8859-2") },
    { "iso-ir-101", via_iconv("ISO-8859-2") },
    { "iso8859-2", via_iconv("ISO-8859-2") },
    { "iso88592", via_iconv("ISO-8859-2") },
    { "iso_8859-2", via_iconv("ISO-8859-2") },
    { "iso_8859-2:1987", via_iconv("ISO-8859-2") },
    { "l2", via_iconv("ISO-8859-2") },
    { "latin2", via_iconv("ISO-8859-2") },
    { "csisolatin3", via_iconv("ISO-8859-3") },
    { "iso-8859-3", via_iconv("ISO-8859-3") },
    { "iso-ir-109", via_iconv("ISO-8859-3") },
    { "iso8859-3", via_iconv("ISO-8859-3") },
    { "iso88593", via_iconv("ISO-8859-3") },
    { "iso_8859-3", via_iconv("ISO-8859-3") },
    { "iso_8859-3:1988", via_iconv("ISO-8859-3") },
    { "l3", via_iconv("ISO-8859-3") },
    { "latin3", via_iconv("ISO-8859-3") },
    { "csisolatin4", via_iconv("ISO-8859-4") },
    { "iso-8859-4", via_iconv("ISO-8859-4") },
    { "iso-ir-110", via_iconv("ISO-8859-4") },
    { "iso8859-4", via_iconv("ISO-8859-4") },
    { "iso88594", via_iconv("ISO-8859-4") },
    { "iso_8859-4", via_iconv("ISO-8859-4") },
    { "iso_8859-4:1988", via_iconv("ISO-8859-4") },
    { "l4", via_iconv("ISO-8859-4") },
    { "latin4", via_iconv("ISO-8859-4") },
    { "csisolatincyrillic", via_iconv("ISO-8859-5") },
    { "cyrillic", via_iconv("ISO-8859-5") },
    { "iso-8859-5", via_iconv("ISO-8859-5") },
    { "iso-ir-144", via_iconv("ISO-8859-5") },
    { "iso8859-5", via_iconv("ISO-8859-5") },
    { "iso88595", via_iconv("ISO-8859-5") },
    { "iso_8859-5", via_iconv("ISO-8859-5") },
    { "iso_8859-5:1988", via_iconv("ISO-8859-5") },
    { "arabic", via_iconv("ISO-8859-6") },
    { "asmo-708", via_iconv("ISO-8859-6") },
    { "csiso88596e", via_iconv("ISO-8859-6") },
    { "csiso88596i", via_iconv("ISO-8859-6") },
    { "csisolatinarabic", via_iconv("ISO-8859-6") },
    { "ecma-114", via_iconv("ISO-8859-6") },
    { "iso-8859-6", via_iconv("ISO-8859-6") },
    { "iso-8859-6-e", via_iconv("ISO-8859-6") },
    { "iso-8859-6-i", via_iconv("ISO-8859-6") },
    { "iso-ir-127", via_iconv("ISO-8859-6") },
    { "iso8859-6", via_iconv("ISO-8859-6") },
    { "iso88596", via_iconv("ISO-8859-6") },
    { "iso_8859-6", via_iconv("ISO-8859-6") },
    { "iso_8859-6:1987", via_iconv("ISO-8859-6") },
    { "csisolatingreek", via_iconv("ISO-8859-7") },
    { "ecma-118", via_iconv("ISO-8859-7") },
    { "elot_928", via_iconv("ISO-8859-7") },
    { "greek", via_iconv("ISO-8859-7") },
    { "greek8", via_iconv("ISO-8859-7") },
    { "iso-8859-7", via_iconv("ISO-8859-7") },
    { "iso-ir-126", via_iconv("ISO-8859-7") },
    { "iso8859-7", via_iconv("ISO-8859-7") },
    { "iso88597", via_iconv("ISO-8859-7") },
    { "iso_8859-7", via_iconv("ISO-8859-7") },
    { "iso_8859-7:1987", via_iconv("ISO-8859-7") },
    { "sun_eu_greek", via_iconv("ISO-8859-7") },
    { "csiso88598e", via_iconv("ISO-8859-8") },
    { "csisolatinhebrew", via_iconv("ISO-8859-8") },
    { "hebrew", via_iconv("ISO-8859-8") },
    { "iso-8859-8", via_iconv("ISO-8859-8") },
    { "iso-8859-8-e", via_iconv("ISO-8859-8") },
    { "iso-ir-138", via_iconv("ISO-8859-8") },
    { "iso8859-8", via_iconv("ISO-8859-8") },
    { "iso88598", via_iconv("ISO-8859-8") },
    { "iso_8859-8", via_iconv("ISO-8859-8") },
    { "iso_8859-8:1988", via_iconv("ISO-8859-8") },
    { "visual", via_iconv("ISO-8859-8") },
    { "csiso88598i", via_iconv("ISO-8859-8") },
    { "iso-8859-8-i", via_iconv("ISO-8859-8") },
    { "logical", via_iconv("ISO-8859-8") },
    { "csisolatin6", via_iconv("ISO-8859-10") },
    { "iso-8859-10", via_iconv("ISO-8859-10") },
    { "iso-ir-157", via_iconv("ISO-8859-10") },
    { "iso8859-10", via_iconv("ISO-8859-10") },
    { "iso885910", via_iconv("ISO-8859-10") },
    { "l6", via_iconv("ISO-8859-10") },
    { "latin6", via_iconv("ISO-8859-10") },
    { "iso-8859-13", via_iconv("ISO-8859-13") },
    { "iso8859-13", via_iconv("ISO-8859-13") },
    { "iso885913", via_iconv("ISO-8859-13") },
    { "iso-8859-14", via_iconv("ISO-8859-14") },
    { "iso8859-14", via_iconv("ISO-8859-14") },
    { "iso885914", via_iconv("ISO-8859-14") },
    { "csisolatin9", via_iconv("ISO-8859-15") },
    { "iso-8859-15", via_iconv("ISO-8859-15") },
    { "iso8859-15", via_iconv("ISO-8859-15") },
    { "iso885915", via_iconv("ISO-8859-15") },
    { "iso_8859-15", via_iconv("ISO-8859-15") },
    { "l9", via_iconv("ISO-8859-15") },
    { "iso-8859-16", via_iconv("ISO-8859-16") },
    { "cskoi8r", via_iconv("KOI8-R") },
    { "koi", via_iconv("KOI8-R") },
    { "koi8", via_iconv("KOI8-R") },
    { "koi8-r", via_iconv("KOI8-R") },
    { "koi8_r", via_iconv("KOI8-R") },
    { "koi8-ru", via_iconv("KOI8-U") },
    { "koi8-u", via_iconv("KOI8-U") },
    { "csmacintosh", via_iconv("MACINTOSH") },
    { "mac", via_iconv("MACINTOSH") },
    { "macintosh", via_iconv("MACINTOSH") },
    { "x-mac-roman", via_iconv("MACINTOSH") },
    { "dos-874", via_iconv("CP874") },
    { "iso-8859-11", via_iconv("CP874") },
    { "iso8859-11", via_iconv("CP874") },
    { "iso885911", via_iconv("CP874") },
    { "tis-620", via_iconv("CP874") },
    { "windows-874", via_iconv("CP874") },
    { "cp1250", via_iconv("CP1250") },
    { "windows-1250", via_iconv("CP1250") },
    { "x-cp1250", via_iconv("CP1250") },
    { "cp1251", via_iconv("CP1251") },
    { "windows-1251", via_iconv("CP1251") },
    { "x-cp1251", via_iconv("CP1251") },
    { "ansi_x3.4-1968", k_windows_1252 },
    { "ascii", k_windows_1252 },
    { "cp1252", k_windows_1252 },
    { "cp819", k_windows_1252 },
    { "csisolatin1", k_windows_1252 },
    { "ibm819", k_windows_1252 },
    { "iso-8859-1", k_windows_1252 },
    { "iso-ir-100", k_windows_1252 },
    { "iso8859-1", k_windows_1252 },
    { "iso88591", k_windows_1252 },
    { "iso_8859-1", k_windows_1252 },
    { "iso_8859-1:1987", k_windows_1252 },
    { "l1", k_windows_1252 },
    { "latin1", k_windows_1252 },
    { "us-ascii", k_windows_1252 },
    { "windows-1252", k_windows_1252 },
    { "x-cp1252", k_windows_1252 },
    { "cp1253", via_iconv("CP1253") },
    { "windows-1253", via_iconv("CP1253") },
    { "x-cp1253", via_iconv("CP1253") },
    { "cp1254", via_iconv("CP1254") },
    { "csisolatin5", via_iconv("CP1254") },
    { "iso-8859-9", via_iconv("CP1254") },
    { "iso-ir-148", via_iconv("CP1254") },
    { "iso8859-9", via_iconv("CP1254") },
    { "iso88599", via_iconv("CP1254") },
    { "iso_8859-9", via_iconv("CP1254") },
    { "iso_8859-9:1989", via_iconv("CP1254") },
    { "l5", via_iconv("CP1254") },
    { "latin5", via_iconv("CP1254") },
    { "windows-1254", via_iconv("CP1254") },
    { "x-cp1254", via_iconv("CP1254") },
    { "cp1255", via_iconv("CP1255") },
    { "windows-1255", via_iconv("CP1255") },
    { "x-cp1255", via_iconv("CP1255") },
    { "cp1256", via_iconv("CP1256") },
    { "windows-1256", via_iconv("CP1256") },
    { "x-cp1256", via_iconv("CP1256") },
    { "cp1257", via_iconv("CP1257") },
    { "windows-1257", via_iconv("CP1257") },
    { "x-cp1257", via_iconv("CP1257") },
    { "cp1258", via_iconv("CP1258") },
    { "windows-1258", via_iconv("CP1258") },
    { "x-cp1258", via_iconv("CP1258") },
    { "x-mac-cyrillic", via_iconv("MAC-CYRILLIC") },
    { "x-mac-ukrainian", via_iconv("MAC-CYRILLIC") },
    { "chinese", via_iconv("GBK") },
    { "csgb2312", via_iconv("GBK") },
    { "csiso58gb231280", via_iconv("GBK") },
    { "gb2312", via_iconv("GBK") },
    { "gb_2312", via_iconv("GBK") },
    { "gb_2312-80", via_iconv("GBK") },
    { "gbk", via_iconv("GBK") },
    { "iso-ir-58", via_iconv("GBK") },
    { "x-gbk", via_iconv("GBK") },
    { "gb18030", via_iconv("GB18030") },
    { "big5", via_iconv("BIG5-HKSCS") },
    { "big5-hkscs", via_iconv("BIG5-HKSCS") },
    { "cn-big5", via_iconv("BIG5-HKSCS") },
    { "csbig5", via_iconv("BIG5-HKSCS") },
    { "x-x-big5", via_iconv("BIG5-HKSCS") },
    { "cseucpkdfmtjapanese", via_iconv("EUC-JP") },
    { "euc-jp", via_iconv("EUC-JP") },
    { "x-euc-jp", via_iconv("EUC-JP") },
    { "csiso2022jp", via_iconv("ISO-2022-JP") },
    { "iso-2022-jp", via_iconv("ISO-2022-JP") },
    { "csshiftjis", via_iconv("CP932") },
    { "ms932", via_iconv("CP932") },
    { "ms_kanji", via_iconv("CP932") },
    { "shift-jis", via_iconv("CP932") },
    { "shift_jis", via_iconv("CP932") },
    { "sjis", via_iconv("CP932") },
    { "windows-31j", via_iconv("CP932") },
    { "x-sjis", via_iconv("CP932") },
    { "cseuckr", via_iconv("CP949") },
    { "csksc56011987", via_iconv("CP949") },
    { "euc-kr", via_iconv("CP949") },
    { "iso-ir-149", via_iconv("CP949") },
    { "korean", via_iconv("CP949") },
    { "ks_c_5601-1987", via_iconv("CP949") },
    { "ks_c_5601-1989", via_iconv("CP949") },
    { "ksc5601", via_iconv("CP949") },
    { "ksc_5601", via_iconv("CP949") },
    { "windows-949", via_iconv("CP949") },
    { "csiso2022kr", { Decoder::Replacement, nullptr } },
    { "hz-gb-2312", { Decoder::Replacement, nullptr } },
    { "iso-2022-cn", { Decoder::Replacement, nullptr } },
    { "iso-2022-cn-ext", { Decoder::Replacement, nullptr } },
    { "iso-2022-kr", { Decoder::Replacement, nullptr } },
    { "replacement", { Decoder::Replacement, nullptr } },
    { "unicodefffe", { Decoder::Utf16Be, nullptr } },
    { "utf-16be", { Decoder::Utf16Be, nullptr } },
    { "csunicode", { Decoder::Utf16Le, nullptr } },
    { "iso-10646-ucs-2", { Decoder::Utf16Le, nullptr } },
    { "ucs-2", { Decoder::Utf16Le, nullptr } },
    { "unicode", { Decoder::Utf16Le, nullptr } },
    { "unicodefeff", { Decoder::Utf16Le, nullptr } },
    { "utf-16", { Decoder::Utf16Le, nullptr } },
    { "utf-16le", { Decoder::Utf16Le, nullptr } },
    { "x-user-defined", { Decoder::UserDefined, nullptr } },
    { "utf-7", via_iconv("UTF-7") },
});

// windows-1252 bytes 0x80..0x9F; the five unassigned ones map to themselves.
constexpr std::array<char16_t, 32> k_windows_1252_high { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

// Written for every byte or sequence that cannot be decoded.
constexpr char32_t k_replacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Reads the byte as unsigned, so comparisons with 0x80 and above hold where char is signed.
std::uint8_t byte_at(std::string_view bytes, std::size_t i)
{
    return static_cast<std::uint8_t>(bytes[i]);
}

} // namespace

// Copies valid UTF-8 as is and writes one U+FFFD for each invalid part, so the result is valid
// UTF-8. The lead byte sets how many continuation bytes follow and the allowed range of the first
// of them. The walk stops at the first byte outside that range.
std::string well_formed_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint8_t const lead = byte_at(bytes, i);
        // ASCII is copied unchanged.
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        std::size_t needed = 0;
        char32_t value = 0;
        std::uint8_t lower = 0x80;
        std::uint8_t upper = 0xBF;
        // C0 and C1 are left out because they could only encode ASCII in an overlong form.
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1, value = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            // needed counts continuation bytes; value starts with the lead's payload bits.
            needed = 2, value = lead & 0x0Fu;
            // E0 demands A0..BF next to refuse overlong forms; ED demands 80..9F to refuse the
            // surrogates D800..DFFF.
            lower = lead == 0xE0 ? 0xA0 : 0x80;
            upper = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3, value = lead & 0x07u;
            // F0 demands 90..BF against overlong forms; F4 demands 80..8F so nothing exceeds
            // U+10FFFF.
            lower = lead == 0xF0 ? 0x90 : 0x80;
            upper = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            // 80..C1 and F5..FF can never start a sequence: one U+FFFD per such byte.
            append_utf8(out, k_replacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool complete = true;
        for (std::size_t k = 0; k < needed; ++k, ++j) {
            if (j >= bytes.size() || byte_at(bytes, j) < lower || byte_at(bytes, j) > upper) {
                complete = false;
                break;
            }
            // Each continuation adds six bits: for E2 82 AC the value goes 0x2, then 0x82, then
            // 0x20AC.
            value = (value << 6) | (byte_at(bytes, j) & 0x3Fu);
            // Only the first continuation byte has the narrowed range.
            lower = 0x80, upper = 0xBF;
        }
        append_utf8(out, complete ? value : k_replacement);
        // After a break, j still points at the refused byte, so it is read again as a possible
        // lead. E.g. in E2 82 41, E2 and 82 are taken and 41 is refused. One U+FFFD is written for
        // E2 82, and 41 then decodes as 'A'.
        i = j;
    }
    return out;
}

namespace {

// Reads two-byte units in the given byte order and joins surrogate pairs. E.g. big-endian D8 3D DE
// 00 gives units D83D and DE00, and 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
std::string decode_utf16(std::string_view bytes, bool big_endian)
{
    std::string out;
    // Builds one unit from bytes i and i + 1; each caller checks first that both exist.
    auto unit_at = [&](std::size_t i) -> char32_t {
        return big_endian ? (char32_t { byte_at(bytes, i) } << 8) | byte_at(bytes, i + 1)
                          : (char32_t { byte_at(bytes, i + 1) } << 8) | byte_at(bytes, i);
    };
    std::size_t i = 0;
    // i + 1 < size means a whole unit remains.
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t unit = unit_at(i);
        // A high surrogate is joined only when a whole next unit exists and that unit is a low
        // surrogate; otherwise it falls through and is replaced.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            char32_t const next = unit_at(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                // Together with the loop step, this moves past both units of the pair.
                i += 2;
                continue;
            }
        }
        // An unpaired surrogate of either half becomes U+FFFD, since UTF-8 cannot carry it.
        append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? k_replacement : unit);
    }
    // An odd last byte cannot form a unit and becomes one U+FFFD.
    if (i < bytes.size()) {
        append_utf8(out, k_replacement);
    }
    return out;
}

// Exactly one code point per input byte, chosen by map. The reserve is only a lower bound, because
// code points from 0x80 up take two or more bytes.
template<typename Map> std::string decode_single_byte(std::string_view bytes, Map map)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        append_utf8(out, map(byte_at(bytes, i)));
    }
    return out;
}

// Owns one open converter and closes it on every return path of decode_iconv. It cannot be copied,
// so the converter is closed exactly once.
class IconvHandle {
public:
    explicit IconvHandle(iconv_t handle)
        : m_handle(handle)
    {
    }
    IconvHandle(IconvHandle const&) = delete;
    IconvHandle& operator=(IconvHandle const&) = delete;
    ~IconvHandle()
    {
        iconv_close(m_handle);
    }

private:
    iconv_t m_handle;
};

// Through the system converter; a byte it cannot take becomes U+FFFD and
// conversion goes on after it. Nothing when the converter is missing.
std::optional<std::string> decode_iconv(std::string_view bytes, char const* name)
{
    // iconv_open reports failure as (iconv_t)-1, for example when the system has no converter by
    // that name.
    iconv_t handle = iconv_open("UTF-8", name);
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    IconvHandle const owner(handle);
    std::string out;
    // iconv takes a non-const char** as input, so the bytes are copied into a string it may
    // advance through.
    std::string input { bytes };
    char* in = input.data();
    std::size_t in_left = input.size();
    // Output comes in chunks of up to 4096 bytes. Each chunk is appended after the call whatever
    // the result.
    char buffer[4096];
    while (true) {
        char* write = buffer;
        std::size_t write_left = sizeof buffer;
        // With no input left, a null input pointer asks iconv only for whatever ends its current
        // shift state.
        auto const result = base::sys::iconv(handle, in_left > 0 ? &in : nullptr, &in_left, &write, &write_left);
        out.append(buffer, sizeof buffer - write_left);
        if (result) {
            // A success with input still left makes another pass.
            if (in_left == 0) {
                break;
            }
            continue;
        }
        // E2BIG only means the chunk filled up: what fit is already appended, so conversion
        // continues into a fresh chunk.
        if (result.error().code == E2BIG) {
            continue;
        }
        append_utf8(out, k_replacement);
        // Stopping here drops the unfinished tail and stands one U+FFFD in for it.
        if (result.error().code == EINVAL) { // incomplete sequence at the end
            break;
        }
        // Any other failure also costs one byte and one U+FFFD. The converter's state is reset
        // afterwards, so the next byte starts clean.
        ++in, --in_left; // EILSEQ: skip the offending byte
        ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// Strips ASCII whitespace from both ends and lowercases A..Z only; every other byte stays as it
// is. E.g. " UTF-8\r\n" becomes "utf-8".
std::string lower_trimmed(std::string_view label)
{
    auto const first = label.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos) {
        return {};
    }
    auto const last = label.find_last_not_of(" \t\r\n\f");
    // last is found here, since first already located a non-blank byte.
    std::string text { label.substr(first, last - first + 1) };
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The table's labels are short ASCII; a name longer than this is none.
constexpr std::size_t k_longest_label = 24;

// Searches the table row by row. A label found nowhere decodes as Latin-1, where each byte is its
// own code point, rather than as windows-1252.
Encoding encoding_for(std::string_view label)
{
    std::string const key = lower_trimmed(label);
    for (auto const& entry : k_labels) {
        if (entry.label == key) {
            return entry.encoding;
        }
    }
    return k_latin1;
}

} // namespace

// Lowercases but does not trim, unlike encoding_for, so " utf-8" is not a label here.
bool is_charset_label(std::string_view name)
{
    // Asked for every encoded word of every synced field.
    static constexpr auto sorted_labels = [] {
        // Evaluated at compile time because the result is static constexpr. The sorted copy lets
        // each lookup use a binary search instead of a pass over every row.
        std::array<std::string_view, k_labels.size()> labels {};
        std::ranges::transform(k_labels, labels.begin(), &Label::label);
        std::ranges::sort(labels);
        return labels;
    }();
    // Keeps the copy inside the fixed buffer below; a name that long matches no row.
    if (name.size() > k_longest_label) {
        return false;
    }
    // A stack buffer, so a lookup allocates nothing; only its first name.size() bytes are
    // compared.
    std::array<char, k_longest_label> lower {};
    std::ranges::transform(
        name, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return std::ranges::binary_search(sorted_labels, std::string_view { lower.data(), name.size() });
}

// The labels in table order. The views point at string literals, so they stay valid for the whole
// run.
std::vector<std::string_view> charset_labels()
{
    std::vector<std::string_view> labels;
    labels.reserve(k_labels.size());
    for (auto const& entry : k_labels) {
        labels.push_back(entry.label);
    }
    return labels;
}

// Never fails: each path returns text, with U+FFFD standing for what could not be decoded.
std::string decode_charset(std::string_view bytes, std::string_view label)
{
    Encoding encoding = encoding_for(label);
    // A byte-order mark decides over the label.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        encoding = k_utf8;
        bytes.remove_prefix(3);
    } else if (bytes.starts_with("\xFE\xFF")) {
        encoding = { Decoder::Utf16Be, nullptr };
        bytes.remove_prefix(2);
    } else if (bytes.starts_with("\xFF\xFE")) {
        encoding = { Decoder::Utf16Le, nullptr };
        bytes.remove_prefix(2);
    }

    switch (encoding.decoder) {
    case Decoder::Utf8:
        return well_formed_utf8(bytes);
    case Decoder::Utf16Le:
        return decode_utf16(bytes, false);
    case Decoder::Utf16Be:
        return decode_utf16(bytes, true);
    case Decoder::Windows1252:
        // Only 0x80..0x9F differ from Latin-1. They are looked up at index b - 0x80, so 0x85 takes
        // entry 5; every other byte is its own code point.
        return decode_single_byte(bytes, [](std::uint8_t b) -> char32_t {
            return b >= 0x80 && b <= 0x9F ? char32_t { k_windows_1252_high[b - 0x80u] } : char32_t { b };
        });
    case Decoder::Latin1:
        return decode_single_byte(bytes, [](std::uint8_t b) { return char32_t { b }; });
    case Decoder::UserDefined:
        // ASCII stays. Each high byte maps into U+F780..U+F7FF, e.g. 0x80 to U+F780 and 0xFF to
        // U+F7FF.
        return decode_single_byte(bytes, [](std::uint8_t b) -> char32_t { return b < 0x80 ? b : 0xF780u + b - 0x80u; });
    // The whole input, however long, becomes a single U+FFFD; empty input stays empty.
    case Decoder::Replacement: {
        std::string out;
        if (!bytes.empty()) {
            append_utf8(out, k_replacement);
        }
        return out;
    }
    case Decoder::Iconv:
        if (auto decoded = decode_iconv(bytes, encoding.iconv_name)) {
            return *decoded;
        }
        // When the converter cannot be opened, the bytes are read as Latin-1, the same as for an
        // unknown label.
        return decode_single_byte(bytes, [](std::uint8_t b) { return char32_t { b }; });
    }
    // Reached only with a decoder value outside the enumeration; every named case returns above.
    return {};
}

} // namespace tavrin::provider
