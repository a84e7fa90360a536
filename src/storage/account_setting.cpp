#include "storage/account_setting.h"

#include "base/try.h"
#include "provider/json_value.h"
#include "provider/record_json.h"
#include "storage/utf8.h"

namespace tavrin::storage {

namespace {

constexpr std::string_view k_load = "SELECT value FROM settings WHERE key='account'";
constexpr std::string_view k_save =
    "INSERT INTO settings VALUES('account',?) ON CONFLICT(key) DO UPDATE SET value=excluded.value";

// The JSON library skips a leading byte-order mark; the stored form allows
// only JSON white space before the value.
constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

} // namespace

std::optional<std::string> write_account_setting(provider::AccountConfig const& account)
{
    // The writer would replace stray bytes with U+FFFD, so the account read
    // back would differ from the one saved.
    for (std::string_view const text :
        {account.id, account.email, account.imap_host, account.smtp_host, account.username}) {
        if (!is_valid_utf8(text))
            return std::nullopt;
    }
    return provider::account_to_json(account);
}

std::optional<provider::AccountConfig> read_account_setting(std::string_view text)
{
    if (text.starts_with(k_byte_order_mark))
        return std::nullopt;
    auto const value = provider::parse_json(text);
    if (!value)
        return std::nullopt;
    auto account = provider::account_from_json(*value);
    if (!account)
        return std::nullopt;
    return std::move(*account);
}

StorageResult<std::optional<provider::AccountConfig>> load_account(MailStore& store)
{
    auto const text = TRY(store.query_optional(k_load, [](Statement const& row) { return row.text(0); }));
    if (!text)
        return std::optional<provider::AccountConfig>{};
    auto account = read_account_setting(*text);
    if (!account)
        return std::unexpected(StorageError::refused());
    return account;
}

StorageResult<void> save_account(MailStore& store, provider::AccountConfig const& account)
{
    auto const text = write_account_setting(account);
    if (!text)
        return std::unexpected(StorageError::refused());
    TRY(store.execute(k_save, *text));
    return {};
}

} // namespace tavrin::storage
