/*
 * Fetches a folder's headers over IMAP in UID ranges. fetch_headers selects the folder and turns
 * after and count into a range bounded by UIDNEXT and k_max_uids_per_fetch. It then runs one UID
 * FETCH and builds a mail::Header from each item through read_item and read_header_fields.
 * fetch_sync_batch selects as well, asks the planner for a window and runs UID SEARCH over it. It
 * then calls fetch_headers for the same range and accepts the result only if validity and the UID
 * set match the search.
 */
#include "provider/header_fetch.h"

#include "base/try.h"
#include "provider/header_fields.h"
#include "provider/imap_commands.h"
#include "provider/imap_wire.h"

#include <algorithm>
#include <limits>
#include <string>

namespace tavrin::provider {
namespace {

constexpr std::uint32_t k_uid_max = std::numeric_limits<std::uint32_t>::max();

// Clamps the sum to the largest UID so a start cannot wrap to 0; 4294967295 + 1 stays 4294967295.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b)
{
    return a > k_uid_max - b ? k_uid_max : a + b;
}

// What one FETCH item carried of the attributes we asked for.
struct FetchItem {
    // Empty when the item carried no UID attribute, which fetch_headers treats as a failed
    // operation.
    std::optional<std::uint32_t> uid;
    // Turns true once any flag list in the item holds \Seen, and never turns back.
    bool seen = false;
    // The RFC822.SIZE value; stays 0 when the server sent none.
    std::uint32_t size = 0;
    // Null when the item had no header section.
    char const* header_section = nullptr;
    // Read together with header_section as one string view by fetch_headers.
    std::size_t header_length = 0;
};

// A null attribute or flag list gives false; entries of any kind other than a plain flag are
// skipped.
bool flags_hold_seen(mailimap_msg_att_dynamic const* dynamic)
{
    if (dynamic == nullptr || dynamic->att_list == nullptr) {
        return false;
    }
    for (clistiter* it = clist_begin(dynamic->att_list); it != nullptr; it = clist_next(it)) {
        auto const* fetched = static_cast<mailimap_flag_fetch const*>(clist_content(it));
        if (fetched->fl_type == MAILIMAP_FLAG_FETCH_OTHER && fetched->fl_flag != nullptr
            && fetched->fl_flag->fl_type == MAILIMAP_FLAG_SEEN) {
            return true;
        }
    }
    return false;
}

// Walks every attribute of one FETCH item: dynamic ones feed seen, static ones fill uid, size and
// the header section, and anything else is ignored. A later static attribute of the same kind
// overwrites an earlier one.
FetchItem read_item(mailimap_msg_att const& attributes)
{
    FetchItem item;
    for (clistiter* it = clist_begin(attributes.att_list); it != nullptr; it = clist_next(it)) {
        auto const* entry = static_cast<mailimap_msg_att_item const*>(clist_content(it));
        if (entry->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC) {
            item.seen = item.seen || flags_hold_seen(entry->att_data.att_dyn);
            continue;
        }
        if (entry->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC) {
            continue;
        }
        mailimap_msg_att_static const* value = entry->att_data.att_static;
        switch (value->att_type) {
        case MAILIMAP_MSG_ATT_UID:
            item.uid = value->att_data.att_uid;
            break;
        case MAILIMAP_MSG_ATT_RFC822_SIZE:
            item.size = value->att_data.att_rfc822_size;
            break;
        case MAILIMAP_MSG_ATT_BODY_SECTION:
            // A body section with no body part leaves header_section null, which fetch_headers
            // reports as invalid input.
            if (value->att_data.att_body_section != nullptr
                && value->att_data.att_body_section->sec_body_part != nullptr) {
                item.header_section = value->att_data.att_body_section->sec_body_part;
                item.header_length = value->att_data.att_body_section->sec_length;
            }
            break;
        default:
            break;
        }
    }
    return item;
}

} // namespace

// Duplicate UIDs collapse into one entry, so the set can be smaller than the list.
std::set<mail::Uid> header_uid_set(std::span<mail::Header const> headers)
{
    std::set<mail::Uid> uids;
    for (mail::Header const& header : headers) {
        uids.insert(header.uid);
    }
    return uids;
}

ProviderResult<FetchedHeaders> fetch_headers(ImapSession& session, mail::AccountId const& account,
    mail::FolderName const& folder, mail::Uid after, std::uint32_t count)
{
    ImapSession::Connection& connection = session.connection();
    OperationDeadline const deadline(connection, connection.limits.header_batch);
    std::optional<SelectedFolder> selected = select_folder(connection, folder);
    // Zero values are accepted here; only the presence of both codes counts.
    if (!selected || !selected->uid_validity || !selected->uid_next) {
        return std::unexpected(ProviderError::OperationFailed);
    }
    mail::UidValidity const validity = *selected->uid_validity;

    // When after is already the largest UID, start equals it and still exceeds top, because top is
    // at most UIDNEXT - 1.
    std::uint32_t const start = saturating_add(after.value(), 1);
    std::uint32_t const uid_next = selected->uid_next->value();
    // A UIDNEXT of 0 gives top 0, and since start is at least 1 the range is then always empty.
    std::uint32_t const top = uid_next == 0 ? 0 : uid_next - 1;
    if (start > top) {
        // Nothing new on the server: no headers, and last_uid stays at after.
        return FetchedHeaders { {}, validity, after };
    }
    // For example, start 101, count 500 and top 1000 clamp count to 200, so end = min(1000, 300) =
    // 300; with top 250 the end is 250; with count 0 only start is asked for.
    std::uint32_t const end
        = count == 0 ? start : std::min(top, saturating_add(start, std::min(count, k_max_uids_per_fetch) - 1));

    CommandResponse answer
        = run_command(connection, imap_command::uid_fetch_headers(mail::Uid { start }, mail::Uid { end }));
    if (!answer.ok()) {
        return std::unexpected(ProviderError::OperationFailed);
    }

    // last_uid moves to end even when fewer items come back than UIDs were asked for.
    FetchedHeaders fetched { {}, validity, mail::Uid { end } };
    mailimap_response_info const* info = answer.response_info();
    // No fetch list gives an empty result that still reports end as last_uid.
    if (info == nullptr || info->rsp_fetch_list == nullptr) {
        return fetched;
    }
    for (clistiter* it = clist_begin(info->rsp_fetch_list); it != nullptr; it = clist_next(it)) {
        FetchItem item = read_item(*static_cast<mailimap_msg_att const*>(clist_content(it)));
        // A missing UID fails the operation, while a missing or unreadable header section is
        // reported as bad input; either way no partial list is returned.
        if (!item.uid) {
            return std::unexpected(ProviderError::OperationFailed);
        }
        if (item.header_section == nullptr) {
            return std::unexpected(ProviderError::InvalidInput);
        }
        std::optional<HeaderFields> fields = read_header_fields({ item.header_section, item.header_length });
        if (!fields) {
            return std::unexpected(ProviderError::InvalidInput);
        }
        // unread is the inverse of \Seen; the parsed fields are moved into the row.
        fetched.headers.push_back(mail::Header {
            .account = account,
            .folder = folder,
            .uid_validity = validity,
            .uid = mail::Uid { *item.uid },
            .subject = std::move(fields->subject),
            .from = std::move(fields->from),
            .date = std::move(fields->date),
            .message_id = std::move(fields->message_id),
            .references = std::move(fields->references),
            .unread = !item.seen,
            .size = item.size,
        });
    }
    return fetched;
}

ProviderResult<mail::SyncBatch> fetch_sync_batch(ImapSession& session, mail::AccountId const& account,
    mail::FolderName const& folder, mail::SyncCheckpoint const& checkpoint, std::uint32_t batch_size)
{
    ImapSession::Connection& connection = session.connection();
    // fetch_headers runs within this same deadline.
    OperationDeadline const deadline(connection, connection.limits.header_batch);
    std::optional<SelectedFolder> selected = select_folder(connection, folder);
    // Unlike fetch_headers, a UIDVALIDITY or UIDNEXT of 0 counts as missing here and fails the
    // step.
    if (!selected || selected->uid_validity.value_or(mail::UidValidity { 0 }) == mail::UidValidity { 0 }
        || selected->uid_next.value_or(mail::Uid { 0 }) == mail::Uid { 0 }) {
        return std::unexpected(ProviderError::OperationFailed);
    }
    // The EXISTS count travels with validity and UIDNEXT to the planner and into the returned
    // batch.
    mail::MailboxStatus const status { *selected->uid_validity, *selected->uid_next, selected->exists };

    std::optional<mail::SyncWindow> window = mail::plan_sync_window(status, checkpoint, batch_size);
    if (!window) {
        return std::unexpected(ProviderError::OperationFailed);
    }
    // An Empty window sends nothing more to the server and returns no headers with the checkpoint
    // unchanged.
    if (window->kind == mail::SyncKind::Empty) {
        return mail::SyncBatch { {}, checkpoint, *window, status };
    }

    CommandResponse search = run_command(connection, imap_command::uid_search(window->start, window->end));
    if (!search.ok()) {
        return std::unexpected(ProviderError::OperationFailed);
    }
    std::set<mail::Uid> searched;
    // A response without a search result leaves searched empty, so the later fetch must find no
    // messages either.
    if (mailimap_response_info const* info = search.response_info(); info != nullptr && info->rsp_search_result) {
        for (clistiter* it = clist_begin(info->rsp_search_result); it != nullptr; it = clist_next(it)) {
            mail::Uid const uid { *static_cast<std::uint32_t const*>(clist_content(it)) };
            // A UID outside the window means the server answered something other than what was
            // asked, so the whole batch fails.
            if (uid < window->start || uid > window->end) {
                return std::unexpected(ProviderError::OperationFailed);
            }
            searched.insert(uid);
        }
    }

    // after = start - 1 and count = the window's width make fetch_headers ask for exactly
    // start..end; a window 101..300 gives after 100 and count 200.
    FetchedHeaders fetched = TRY(fetch_headers(session, account, folder, mail::Uid { window->start.value() - 1 },
        window->end.value() - window->start.value() + 1));
    // A different validity means the folder was reset between the two
    // SELECTs; a different set means it changed between SEARCH and FETCH.
    if (fetched.uid_validity != status.uid_validity || header_uid_set(fetched.headers) != searched
        || fetched.headers.size() != searched.size()) {
        return std::unexpected(ProviderError::OperationFailed);
    }
    // The batch carries the checkpoint it was given, not an advanced one.
    return mail::SyncBatch { std::move(fetched.headers), checkpoint, *window, status };
}

} // namespace tavrin::provider
