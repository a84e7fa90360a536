/*
 * Validates a date-time with a cursor that each helper advances only on success. The text is read
 * left to right: the date, 'T', the time, an optional fraction, then 'Z' or a numeric offset, with
 * nothing allowed after it.
 */
#include "updates/rfc3339.h"

#include <optional>

namespace tavrin::updates {

namespace {

// Reads exactly `count` digits from the front of `text`.
std::optional<int> digits(std::string_view& text, std::size_t count)
{
    // The text is shortened only after all `count` digits are read, so a failure leaves it
    // untouched.
    if (text.size() < count) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char const c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    text.remove_prefix(count);
    return value;
}

bool take(std::string_view& text, char expected)
{
    if (text.empty() || text.front() != expected) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

bool take_either(std::string_view& text, char upper, char lower)
{
    return take(text, upper) || take(text, lower);
}

int days_in_month(int year, int month)
{
    constexpr int k_days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    bool const leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is already known to be 1 to 12 by the check before this call, so the index stays
    // within the table.
    return month == 2 && leap ? 29 : k_days[month - 1];
}

bool in_range(std::optional<int> value, int lowest, int highest)
{
    return value && *value >= lowest && *value <= highest;
}

} // namespace

bool is_rfc3339_date_time(std::string_view text)
{
    auto const year = digits(text, 4);
    if (!year || !take(text, '-')) {
        return false;
    }
    auto const month = digits(text, 2);
    if (!in_range(month, 1, 12) || !take(text, '-')) {
        return false;
    }
    auto const day = digits(text, 2);
    if (!in_range(day, 1, days_in_month(*year, *month)) || !take_either(text, 'T', 't')) {
        return false;
    }
    if (!in_range(digits(text, 2), 0, 23) || !take(text, ':') || !in_range(digits(text, 2), 0, 59) || !take(text, ':')
        || !in_range(digits(text, 2), 0, 60)) {
        return false;
    }
    if (take(text, '.')) {
        // At least one digit must follow '.', and the loop below takes any number after it.
        if (!digits(text, 1)) {
            return false;
        }
        while (digits(text, 1)) { }
    }
    if (take_either(text, 'Z', 'z')) {
        return text.empty();
    }
    if (!take(text, '+') && !take(text, '-')) {
        return false;
    }
    // The offset allows hours 0 to 23 and minutes 0 to 59, and nothing may follow it.
    return in_range(digits(text, 2), 0, 23) && take(text, ':') && in_range(digits(text, 2), 0, 59) && text.empty();
}

} // namespace tavrin::updates
