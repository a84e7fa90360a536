#include "storage/account_setting.h"

#include "base/json_decode.h"
#include "base/json_value.h"
#include "base/json_write.h"
#include "base/try.h"
#include "base/utf8.h"

#include <array>

namespace tavrin::storage {

namespace {

constexpr std::string_view k_load = "SELECT value FROM settings WHERE key='account'";
constexpr std::string_view k_save
    = "INSERT INTO settings VALUES('account',?) ON CONFLICT(key) DO UPDATE SET value=excluded.value";

// The JSON library skips a leading byte-order mark; the stored form allows
// only JSON white space before the value.
constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

// NOTE: the stored form is written out here, not taken from the page's
// form of the account (src/core/commands/record_json), though the two read alike
// today: what databases already hold must keep reading back whatever the
// page's form becomes.
std::string stored_form(mail::AccountConfig const& account)
{
    std::string out;
    base::JsonObjectWriter(out)
        .text("id", account.id.value())
        .text("email", account.email)
        .text("imap_host", account.imap_host)
        .unsigned_number("imap_port", account.imap_port)
        .text("smtp_host", account.smtp_host)
        .unsigned_number("smtp_port", account.smtp_port)
        .text("username", account.username)
        .close();
    return out;
}

std::optional<mail::AccountConfig> from_stored_form(base::JsonValue const& value)
{
    mail::AccountConfig account;
    std::array const fields {
        base::field_into("id", account.id, base::read_string),
        base::field_into("email", account.email, base::read_string),
        base::field_into("imap_host", account.imap_host, base::read_string),
        base::field_into("imap_port", account.imap_port, base::read_u16),
        base::field_into("smtp_host", account.smtp_host, base::read_string),
        base::field_into("smtp_port", account.smtp_port, base::read_u16),
        base::field_into("username", account.username, base::read_string),
    };
    if (!base::decode_struct(value, "AccountConfig", fields)) {
        return std::nullopt;
    }
    return account;
}

} // namespace

std::optional<std::string> write_account_setting(mail::AccountConfig const& account)
{
    // The writer would replace stray bytes with U+FFFD, so the account read
    // back would differ from the one saved.
    for (std::string_view const text : { std::string_view { account.id.value() }, std::string_view { account.email },
             std::string_view { account.imap_host }, std::string_view { account.smtp_host },
             std::string_view { account.username } }) {
        if (!base::is_valid_utf8(text)) {
            return std::nullopt;
        }
    }
    return stored_form(account);
}

std::optional<mail::AccountConfig> read_account_setting(std::string_view text)
{
    if (text.starts_with(k_byte_order_mark)) {
        return std::nullopt;
    }
    auto const value = base::parse_json(text);
    if (!value) {
        return std::nullopt;
    }
    return from_stored_form(*value);
}

StorageResult<std::optional<mail::AccountConfig>> load_account(MailStore& store)
{
    auto const text = TRY(store.query_optional(k_load, [](Statement const& row) { return row.text(0); }));
    if (!text) {
        return std::optional<mail::AccountConfig> {};
    }
    auto account = read_account_setting(*text);
    if (!account) {
        return std::unexpected(StorageError::refused());
    }
    return account;
}

StorageResult<void> save_account(MailStore& store, mail::AccountConfig const& account)
{
    auto const text = write_account_setting(account);
    if (!text) {
        return std::unexpected(StorageError::refused());
    }
    TRY(store.execute(k_save, *text));
    return {};
}

} // namespace tavrin::storage
