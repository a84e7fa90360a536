#pragma once
// The three records every module passes around, and the kinds of value that
// key a message. Plain values: each owns its texts, none carries a password.
// Their JSON forms for the page live in core/commands/record_json.h.

#include "base/strong_type.h"

#include <cstdint>
#include <string>

namespace tavrin::mail {

// A message's UID within its folder, as the server numbers it.
using Uid = base::StrongType<struct UidTag, std::uint32_t>;
// The folder's UIDVALIDITY: UIDs of one value say nothing about another's.
using UidValidity = base::StrongType<struct UidValidityTag, std::uint32_t>;
// The user's own name for an account, the key of everything stored for it.
using AccountId = base::StrongType<struct AccountIdTag, std::string>;
// A folder's name exactly as the server spells it.
using FolderName = base::StrongType<struct FolderNameTag, std::string>;

// The account without its password. Nothing is enforced here; the session
// checks (imap_session) and message building (smtp_submission) validate.
struct AccountConfig {
    AccountId id;
    std::string email;
    std::string imap_host;
    std::uint16_t imap_port = 0;
    std::string smtp_host;
    std::uint16_t smtp_port = 0;
    std::string username;

    bool operator==(AccountConfig const&) const = default;
};

// One message's header row. account, folder, uid_validity and uid form the
// key that identifies the message everywhere.
struct Header {
    AccountId account;
    FolderName folder;
    UidValidity uid_validity;
    Uid uid;
    std::string subject;
    std::string from;
    std::string date;
    std::string message_id;
    std::string references;
    bool unread = false;
    std::uint32_t size = 0;

    bool operator==(Header const&) const = default;
};

// A message to send; also the shape of the single draft.
struct Outgoing {
    std::string to;
    std::string subject;
    std::string body;

    bool operator==(Outgoing const&) const = default;
};

} // namespace tavrin::mail
