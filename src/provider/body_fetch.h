#pragma once
// Fetches one message for the reader, without marking it read on the
// server, and returns the text to show: its first plain-text part, or a
// fixed notice when it has none.

#include "mail/records.h"
#include "provider/imap_session.h"
#include "provider/provider_error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::provider {

// The largest RFC822.SIZE fetched; a message of exactly this size is.
inline constexpr std::uint32_t k_max_body_size = 5242880;

enum class ValidityCheck : bool { Skip, Require };

// Uses only the header's folder, uid and uid_validity, and always requires
// the folder's UIDVALIDITY to match: an older UID may now name another
// message.
[[nodiscard]] ProviderResult<std::string> fetch_body(ImapSession& session, mail::Header const& header);

// SELECT, check the validity if asked, ask for the size, then fetch the
// whole message with BODY.PEEK[] and pick its text, all within the session's
// body time limit.
[[nodiscard]] ProviderResult<std::string> fetch_body_by_uid(ImapSession& session, mail::FolderName const& folder,
    mail::Uid uid, ValidityCheck check, mail::UidValidity expected_validity);

} // namespace tavrin::provider
