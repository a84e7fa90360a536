/*
 * Reads one message's display text over an IMAP session. It selects the folder and optionally
 * checks its UIDVALIDITY. It then asks only for RFC822.SIZE and refuses anything above
 * k_max_body_size. Next it fetches the whole message with an answer byte cap, parses it, and
 * returns the first plain-text part or the fixed notice. Failed commands map to OperationFailed;
 * unusable sizes or content map to InvalidInput.
 */
#include "provider/body_fetch.h"

#include "provider/imap_commands.h"
#include "provider/imap_wire.h"
#include "provider/plain_text.h"

#include <optional>
#include <string>

namespace tavrin::provider {
namespace {

// Room for the FETCH line and status lines around the message bytes; added to the body limit for
// the second command.
constexpr std::size_t k_body_answer_framing = 64 * 1024;

// The first item of a FETCH answer, if there is one.
mailimap_msg_att const* first_item(CommandResponse const& answer)
{
    // Null when the answer holds no FETCH item; callers then report InvalidInput.
    mailimap_response_info const* info = answer.response_info();
    if (info == nullptr || info->rsp_fetch_list == nullptr || clist_begin(info->rsp_fetch_list) == nullptr) {
        return nullptr;
    }
    return static_cast<mailimap_msg_att const*>(clist_content(clist_begin(info->rsp_fetch_list)));
}

// Visits only static attributes such as size and body sections; other attribute kinds, for example
// flags, are passed over.
template<typename Visit> void for_each_static(mailimap_msg_att const& item, Visit visit)
{
    for (clistiter* it = clist_begin(item.att_list); it != nullptr; it = clist_next(it)) {
        auto const* entry = static_cast<mailimap_msg_att_item const*>(clist_content(it));
        if (entry->att_type == MAILIMAP_MSG_ATT_ITEM_STATIC) {
            visit(*entry->att_data.att_static);
        }
    }
}

std::optional<std::uint32_t> size_of(mailimap_msg_att const& item)
{
    std::optional<std::uint32_t> size;
    for_each_static(item, [&](mailimap_msg_att_static const& value) {
        if (value.att_type == MAILIMAP_MSG_ATT_RFC822_SIZE) {
            // If the server repeats the size, the last one seen wins.
            size = value.att_data.att_rfc822_size;
        }
    });
    return size;
}

std::optional<std::string_view> message_text_of(mailimap_msg_att const& item)
{
    std::optional<std::string_view> text;
    for_each_static(item, [&](mailimap_msg_att_static const& value) {
        if (value.att_type == MAILIMAP_MSG_ATT_BODY_SECTION && value.att_data.att_body_section != nullptr
            && value.att_data.att_body_section->sec_body_part != nullptr) {
            // A view, not a copy: it points at the bytes held by the fetched answer, so it is used
            // only while that answer is still in scope.
            text = std::string_view { value.att_data.att_body_section->sec_body_part,
                value.att_data.att_body_section->sec_length };
        }
    });
    return text;
}

} // namespace

ProviderResult<std::string> fetch_body(ImapSession& session, mail::Header const& header)
{
    // The stored header's validity is always demanded, so a stale UID cannot fetch a different
    // message.
    return fetch_body_by_uid(session, header.folder, header.uid, ValidityCheck::Require, header.uid_validity);
}

ProviderResult<std::string> fetch_body_by_uid(ImapSession& session, mail::FolderName const& folder, mail::Uid uid,
    ValidityCheck check, mail::UidValidity expected_validity)
{
    ImapSession::Connection& connection = session.connection();
    // Created before the select and alive until return, so one time limit spans all three
    // commands.
    OperationDeadline const deadline(connection, connection.limits.body);
    std::optional<SelectedFolder> selected = select_folder(connection, folder);
    if (!selected) {
        return std::unexpected(ProviderError::OperationFailed);
    }
    // With Skip, expected_validity is not looked at.
    if (check == ValidityCheck::Require && selected->uid_validity != expected_validity) {
        return std::unexpected(ProviderError::OperationFailed);
    }

    // The size first, so that nothing above the limit is ever downloaded.
    CommandResponse sized = run_command(connection, imap_command::uid_fetch_size(uid));
    if (!sized.ok()) {
        return std::unexpected(ProviderError::OperationFailed);
    }
    mailimap_msg_att const* size_item = first_item(sized);
    std::optional<std::uint32_t> size = size_item == nullptr ? std::nullopt : size_of(*size_item);
    // E.g. size 5242880 passes, 5242881 gives InvalidInput; a missing size is refused the same
    // way.
    if (!size || *size > k_max_body_size) {
        return std::unexpected(ProviderError::InvalidInput);
    }

    // A server that understates the size still cannot send more than the
    // limit and the few lines around the message text.
    CommandResponse fetched
        = run_command(connection, imap_command::uid_fetch_message(uid), k_max_body_size + k_body_answer_framing);
    if (!fetched.ok()) {
        return std::unexpected(ProviderError::OperationFailed);
    }
    mailimap_msg_att const* message_item = first_item(fetched);
    std::optional<std::string_view> raw = message_item == nullptr ? std::nullopt : message_text_of(*message_item);
    if (!raw) {
        return std::unexpected(ProviderError::InvalidInput);
    }

    // Parsing runs while `fetched` is alive, since raw points into it.
    std::optional<ParsedMessage> message = ParsedMessage::parse(*raw);
    if (!message) {
        return std::unexpected(ProviderError::InvalidInput);
    }
    if (std::optional<std::string> text = find_plain_text(*message)) {
        return std::move(*text);
    }
    // Not an error: a message without a plain-text part still shows something.
    return std::string { no_plain_text_notice() };
}

} // namespace tavrin::provider
