#pragma once
// The three records every module passes around. Plain values: each owns its
// texts, none carries a password. Their JSON forms for the page live in
// core/record_json.h.

#include <cstdint>
#include <string>

namespace tavrin::provider {

// The account without its password. Nothing is enforced here; the session
// checks (imap_session) and message building (smtp_submission) validate.
struct AccountConfig {
    std::string id;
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
    std::string account;
    std::string folder;
    std::uint32_t uid_validity = 0;
    std::uint32_t uid = 0;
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

} // namespace tavrin::provider
