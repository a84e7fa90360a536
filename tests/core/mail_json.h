/*
 * Converts mail records to and from the JSON objects the command tests send and get back, and
 * holds one expected text. header_json and header_from use the same keys, so a header read from an
 * answer can be sent again unchanged. account_json and outgoing_json build request arguments, and
 * args turns a finished object into the argument string.
 */
#pragma once
// Small builders for the JSON arguments the tests send and readers for the
// answers they get back.

#include "mail/records.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace tavrin::base {

// The JSON the tests send carries a typed value as its plain one, as the
// page does.
template<typename Tag, typename T> void to_json(nlohmann::json& json, StrongType<Tag, T> const& value)
{
    // Found by argument-dependent lookup, so nlohmann::json can hold any StrongType directly, for
    // example an account id placed straight into an argument object.
    json = value.value();
}

} // namespace tavrin::base

namespace tavrin::core::testing {

// Kept here so tests can compare an answer's text against it.
inline constexpr char const* k_storage_text
    = "Local storage is unavailable. Unlock your OS credential store and retry.";

inline nlohmann::json header_json(mail::Header const& header)
{
    return { { "account", header.account.value() }, { "folder", header.folder.value() },
        { "uid_validity", header.uid_validity.value() }, { "uid", header.uid.value() }, { "subject", header.subject },
        { "from", header.from }, { "date", header.date }, { "message_id", header.message_id },
        { "references", header.references }, { "unread", header.unread }, { "size", header.size } };
}

inline mail::Header header_from(nlohmann::json const& value)
{
    mail::Header header;
    // at() throws if a key is missing, and get<>() throws if a value has the wrong JSON type, so a
    // malformed answer fails the test by exception.
    header.account = mail::AccountId { value.at("account").get<std::string>() };
    header.folder = mail::FolderName { value.at("folder").get<std::string>() };
    header.uid_validity = mail::UidValidity { value.at("uid_validity").get<std::uint32_t>() };
    header.uid = mail::Uid { value.at("uid").get<std::uint32_t>() };
    header.subject = value.at("subject").get<std::string>();
    header.from = value.at("from").get<std::string>();
    header.date = value.at("date").get<std::string>();
    header.message_id = value.at("message_id").get<std::string>();
    header.references = value.at("references").get<std::string>();
    header.unread = value.at("unread").get<bool>();
    header.size = value.at("size").get<std::uint32_t>();
    return header;
}

inline nlohmann::json account_json(mail::AccountConfig const& account)
{
    return { { "id", account.id.value() }, { "email", account.email }, { "imap_host", account.imap_host },
        { "imap_port", account.imap_port }, { "smtp_host", account.smtp_host }, { "smtp_port", account.smtp_port },
        { "username", account.username } };
}

inline nlohmann::json outgoing_json(mail::Outgoing const& outgoing)
{
    return { { "to", outgoing.to }, { "subject", outgoing.subject }, { "body", outgoing.body } };
}

inline std::string args(nlohmann::json const& object)
{
    // dump() with no indent gives compact single-line text.
    return object.dump();
}

} // namespace tavrin::core::testing
