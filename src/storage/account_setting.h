#pragma once
// The one stored account (without its password) as JSON text in settings
// under 'account'. Start-up treats any failure to read it back as fatal, so
// only text that reads back is ever written.

#include "mail/records.h"
#include "storage/storage_error.h"
#include "storage/store.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::storage {

// The stored account; none when no account was ever saved. Text that is
// not one of the accepted forms fails with Refused.
[[nodiscard]] StorageResult<std::optional<mail::AccountConfig>> load_account(MailStore& store);

// Replaces the stored account. An account whose texts are not valid UTF-8
// cannot be written faithfully and fails with Refused; nothing is written.
[[nodiscard]] StorageResult<void> save_account(MailStore& store, mail::AccountConfig const& account);

// The compact text save_account stores; none when a text is not UTF-8.
[[nodiscard]] std::optional<std::string> write_account_setting(mail::AccountConfig const& account);

// Reads a stored text by the accepted forms: an object naming the seven
// fields once each in any order (other members skipped whatever their
// value), or an array of exactly seven values in field order; space, tab,
// line feed and carriage return around the value; nesting at most 128 deep.
[[nodiscard]] std::optional<mail::AccountConfig> read_account_setting(std::string_view text);

} // namespace tavrin::storage
