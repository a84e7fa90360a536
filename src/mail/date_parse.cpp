/*
 * Turns a mail date header into seconds since 1970-01-01 UTC, or nothing when it does not parse.
 * parse_date splits the text on whitespace and colons and walks a fixed field order: day, month,
 * year, hour, minute, an optional second, then the zone. It hands each token to a small reader.
 * The year step turns the date into days through days_from_civil, the later steps add the time,
 * and the zone offset is subtracted last.
 */
#include "mail/date_parse.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>

namespace tavrin::mail {
namespace {

enum class Field : std::uint8_t { Day, Month, Year, Hour, Minute, Second, Zone };

constexpr std::int64_t k_seconds_per_day = 86400;

bool all_digits(std::string_view token)
{
    if (token.empty()) {
        return false;
    }
    for (char c : token) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// A token of digits only, at most max_digits of them.
std::optional<int> number(std::string_view token, std::size_t max_digits)
{
    // At most four digits are ever requested, so the digits always fit in an int.
    if (!all_digits(token) || token.size() > max_digits) {
        return std::nullopt;
    }
    int value = 0;
    std::from_chars(token.data(), token.data() + token.size(), value);
    return value;
}

std::string lower(std::string_view token)
{
    std::string text { token };
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::optional<int> month_index(std::string_view token)
{
    static constexpr std::array<std::string_view, 12> k_names { "january", "february", "march", "april", "may", "june",
        "july", "august", "september", "october", "november", "december" };
    std::string const name = lower(token);
    for (std::size_t i = 0; i < k_names.size(); ++i) {
        // The match ignores case and takes either the full name or its first three letters: "Jul"
        // and "JULY" both give 7, while "Sept" matches nothing.
        if (name == k_names[i] || name == k_names[i].substr(0, 3)) {
            return static_cast<int>(i) + 1;
        }
    }
    return std::nullopt;
}

// Two- and three-digit years as mail has written them: 00-49 are 20xx,
// 50-999 count from 1900.
std::optional<int> full_year(std::string_view token)
{
    auto year = number(token, 4);
    if (!year) {
        return std::nullopt;
    }
    if (token.size() <= 2) {
        // "03" gives 2003, "99" gives 1999, and the three-digit "103" gives 2003.
        return *year < 50 ? 2000 + *year : 1900 + *year;
    }
    if (token.size() == 3) {
        return 1900 + *year;
    }
    return year;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t year, int month, int day)
{
    // Years are counted from March so that the leap day ends a year. For 1970-01-01 this gives
    // year 1969, month index 10, day of year 306 and day of era 135080 in era 4, and 4 * 146097 +
    // 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    std::int64_t const era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t const year_of_era = year - era * 400;
    int const shifted_month = month > 2 ? month - 3 : month + 9;
    std::int64_t const day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
    std::int64_t const day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// The zone's offset east of UTC in seconds; nothing for a malformed offset.
std::optional<std::int64_t> zone_offset(std::string_view token)
{
    if (token[0] == '+' || token[0] == '-') {
        auto digits = number(token.substr(1), 4);
        // The offset must be exactly a sign and four digits, with hours up to 23 and minutes up to
        // 59: "+0530" gives 5 * 3600 + 30 * 60 = 19800, and "+530" fails on the size check.
        if (!digits || token.size() != 5 || *digits / 100 > 23 || *digits % 100 > 59) {
            return std::nullopt;
        }
        std::int64_t const offset = (*digits / 100) * 3600 + (*digits % 100) * 60;
        return token[0] == '-' ? -offset : offset;
    }
    struct Named {
        std::string_view name;
        int hours;
    };
    static constexpr std::array<Named, 8> k_named { { { "est", -5 }, { "edt", -4 }, { "cst", -6 }, { "cdt", -5 },
        { "mst", -7 }, { "mdt", -6 }, { "pst", -8 }, { "pdt", -7 } } };
    std::string const name = lower(token);
    for (auto const& zone : k_named) {
        if (name == zone.name) {
            // "EST" gives -5 * 3600 = -18000.
            return std::int64_t { zone.hours } * 3600;
        }
    }
    // UT, GMT, Z, military letters and names nobody agrees on read as UTC.
    return 0;
}

bool is_separator(char c)
{
    // The colon is a separator, so "10:52:37" splits into three tokens, one for each time field.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':';
}

} // namespace

std::optional<std::int64_t> parse_date(std::string_view text)
{
    Field field = Field::Day;
    int day = 0;
    int month = 0;
    std::int64_t result = 0;

    std::size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && is_separator(text[position])) {
            ++position;
        }
        std::size_t const end = [&] {
            std::size_t e = position;
            while (e < text.size() && !is_separator(text[e])) {
                ++e;
            }
            return e;
        }();
        std::string_view const token = text.substr(position, end - position);
        position = end;
        // Only trailing separators remain, so the loop ends with the fields read so far.
        if (token.empty()) {
            break;
        }

        switch (field) {
        case Field::Day:
            // Words before the day (the day of the week) are passed over.
            if (!all_digits(token)) {
                continue;
            }
            // A day of more than two digits, or one outside 1 to 31, rejects the whole date.
            if (auto value = number(token, 2); value && *value >= 1 && *value <= 31) {
                day = *value;
                field = Field::Month;
                continue;
            }
            return std::nullopt;
        case Field::Month:
            if (auto value = month_index(token)) {
                month = *value;
                field = Field::Year;
                continue;
            }
            return std::nullopt;
        case Field::Year:
            if (auto year = full_year(token)) {
                // The day count is worked out here, once month and day are known: for 1 Jul 2003
                // it is 12234 days, or 1057017600 seconds.
                result = days_from_civil(*year, month, day) * k_seconds_per_day;
                field = Field::Hour;
                continue;
            }
            return std::nullopt;
        case Field::Hour:
            if (auto hour = number(token, 2); hour && *hour <= 23) {
                result += std::int64_t { *hour } * 3600;
                field = Field::Minute;
                continue;
            }
            return std::nullopt;
        case Field::Minute:
            if (auto minute = number(token, 2); minute && *minute <= 59) {
                result += std::int64_t { *minute } * 60;
                field = Field::Second;
                continue;
            }
            return std::nullopt;
        case Field::Second:
            // Seconds are optional; anything else here is the zone.
            if (all_digits(token)) {
                auto second = number(token, 2);
                // 60 is accepted so that a leap second still parses.
                if (!second || *second > 60) {
                    return std::nullopt;
                }
                result += *second;
                field = Field::Zone;
                continue;
            }
            // A token that is not all digits, such as "+0200" or "GMT", falls into the zone case
            // without consuming a second.
            [[fallthrough]];
        case Field::Zone: {
            // The offset is east of UTC, so it is subtracted: 10:52:37 +0200 becomes 08:52:37 UTC.
            auto offset = zone_offset(token);
            if (!offset) {
                return std::nullopt;
            }
            // Whatever follows the zone (a comment, usually) is not read.
            return result - *offset;
        }
        }
    }
    // A text that ends before any zone is read as UTC.
    return result;
}

} // namespace tavrin::mail
