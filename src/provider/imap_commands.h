#pragma once
// Internal to the provider: every IMAP command line the session sends, built
// here and nowhere else. Each builder takes typed arguments and answers the
// line without tag and CRLF; quoting, and refusing a text that a command
// cannot carry, happen only here.

#include "base/secret_string.h"
#include "mail/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::provider::imap_command {

// LOGIN with both arguments as quoted strings. The line carries the
// password, so it is a secret. Nothing when either text holds CR or LF.
[[nodiscard]] std::optional<base::SecretString> login(std::string_view username, base::SecretString const& password);

// LIST "" *: every folder of the account.
[[nodiscard]] std::string_view list_all_folders();

// SELECT with the folder name as a quoted string. Nothing when the name
// holds CR or LF.
[[nodiscard]] std::optional<std::string> select(mail::FolderName const& folder);

// UID SEARCH UID first:last.
[[nodiscard]] std::string uid_search(mail::Uid first, mail::Uid last);

// UID FETCH first:last of the UID, the flags, the size and the header fields
// a header row keeps (peeking, so nothing is marked read).
[[nodiscard]] std::string uid_fetch_headers(mail::Uid first, mail::Uid last);

// UID FETCH uid RFC822.SIZE.
[[nodiscard]] std::string uid_fetch_size(mail::Uid uid);

// UID FETCH uid BODY.PEEK[]: the whole message, not marking it read.
[[nodiscard]] std::string uid_fetch_message(mail::Uid uid);

} // namespace tavrin::provider::imap_command
