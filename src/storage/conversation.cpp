#include "storage/conversation.h"

#include "base/try.h"
#include "storage/messages.h"
#include "storage/rows.h"

#include <deque>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>

namespace tavrin::storage {

namespace {

constexpr std::string_view k_exists_sql
    = "SELECT EXISTS(SELECT 1 FROM messages m JOIN cursors c ON c.account=m.account AND c.folder=m.folder AND "
      "c.validity=m.validity WHERE m.account=? AND m.folder=? AND m.validity=? AND m.uid=?)";
constexpr std::string_view k_links_sql
    = "SELECT reference FROM message_links WHERE account=? AND folder=? AND validity=? AND uid=?";
constexpr std::string_view k_owners_sql
    = "SELECT count(*) FROM (SELECT 1 FROM message_links l INDEXED BY thread_owners JOIN cursors c ON "
      "c.account=l.account AND c.folder=l.folder AND c.validity=l.validity WHERE l.account=? AND l.reference=? AND "
      "l.own=1 LIMIT 2)";
constexpr auto k_members_sql = join_sql("SELECT ", k_header_columns,
    " FROM message_links l INDEXED BY thread_reference CROSS JOIN messages m ON m.account=l.account AND "
    "m.folder=l.folder AND m.validity=l.validity AND m.uid=l.uid CROSS JOIN cursors c ON "
    "c.account=m.account AND c.folder=m.folder AND c.validity=m.validity WHERE l.account=? AND "
    "l.reference=? ORDER BY m.uid DESC LIMIT 201");

// The members query asks for one row more than it uses, to learn whether an
// identifier has more members than fit.
constexpr std::size_t k_members_used = 200;

// Within one account a message is identified by folder, validity and UID.
struct SeenKey {
    std::string folder;
    std::uint32_t validity = 0;
    std::uint32_t uid = 0;

    bool operator==(SeenKey const&) const = default;
};

struct SeenKeyHash {
    std::size_t operator()(SeenKey const& key) const
    {
        std::size_t const folder = std::hash<std::string> {}(key.folder);
        std::size_t const numbers = std::hash<std::uint64_t> {}(std::uint64_t { key.validity } << 32 | key.uid);
        return folder ^ (numbers + 0x9e3779b97f4a7c15ULL + (folder << 6) + (folder >> 2));
    }
};

SeenKey key_of(mail::Header const& header)
{
    return { header.folder.value(), header.uid_validity.value(), header.uid.value() };
}

StorageResult<bool> is_current_message(MailStore& store, mail::Header const& header)
{
    auto query = TRY(store.query(k_exists_sql, header.account, header.folder, header.uid_validity, header.uid));
    TRY(query.step_row());
    return query.flag(0);
}

StorageResult<std::vector<std::string>> links_of(MailStore& store, mail::Header const& header)
{
    auto query = TRY(store.query(k_links_sql, header.account, header.folder, header.uid_validity, header.uid));
    return collect_rows(query, [](Statement const& row) { return row.text(0); });
}

StorageResult<std::uint32_t> count_owners(MailStore& store, mail::AccountId const& account, std::string_view reference)
{
    auto query = TRY(store.query(k_owners_sql, account, reference));
    TRY(query.step_row());
    return query.u32(0);
}

// One member row: its key, and its header unless that row was read whole
// earlier in the walk.
struct Member {
    SeenKey key;
    std::optional<mail::Header> header;
};

StorageResult<SeenKey> member_key(Statement const& row)
{
    auto folder = TRY(row.text(1));
    auto validity = TRY(row.u32(2));
    auto uid = TRY(row.u32(3));
    return SeenKey { std::move(folder), validity, uid };
}

// The members of an identifier, in the query's order. The members of a
// conversation's identifiers are mostly the same messages again, so a row
// the walk has already taken (the same row: the key is the table's) is not
// read whole a second time.
StorageResult<std::vector<Member>> members_of(MailStore& store, mail::AccountId const& account,
    std::string_view reference, std::unordered_set<SeenKey, SeenKeyHash> const& taken)
{
    auto query = TRY(store.query(k_members_sql, account, reference));
    return collect_rows(query, [&](Statement const& row) -> StorageResult<Member> {
        auto key = TRY(member_key(row));
        if (taken.contains(key)) {
            return Member { std::move(key), std::nullopt };
        }
        auto header = TRY(header_from_row(row));
        return Member { std::move(key), std::move(header) };
    });
}

} // namespace

StorageResult<Conversation> load_conversation(MailStore& store, mail::Header const& requested)
{
    auto current = TRY(is_current_message(store, requested));
    if (!current) {
        return std::unexpected(StorageError::no_row());
    }

    Conversation conversation;
    std::deque<mail::Header> queue;
    std::unordered_set<SeenKey, SeenKeyHash> seen;
    // Keys of member rows the walk has handled with their header.
    std::unordered_set<SeenKey, SeenKeyHash> taken;
    std::unordered_set<std::string> examined;
    queue.push_back(requested);
    seen.insert(key_of(requested));

    while (!queue.empty()) {
        mail::Header header = std::move(queue.front());
        queue.pop_front();
        auto links = TRY(links_of(store, header));
        conversation.messages.push_back(std::move(header));
        mail::AccountId const& account = requested.account;

        for (std::string& reference : links) {
            if (examined.size() >= k_max_examined_identifiers) {
                conversation.truncated = true;
                break;
            }
            if (!examined.insert(reference).second) {
                continue;
            }
            auto owners = TRY(count_owners(store, account, reference));
            if (owners >= 2) {
                continue; // two stored messages claim this id: it proves nothing
            }
            auto members = TRY(members_of(store, account, reference, taken));
            if (members.size() > k_members_used) {
                conversation.truncated = true;
                members.resize(k_members_used);
            }
            for (Member& member : members) {
                if (member.header) {
                    taken.insert(member.key);
                }
                if (seen.contains(member.key)) {
                    continue;
                }
                // A member taken before without being seen was over the
                // bound then, and the bound still holds.
                if (seen.size() >= k_max_conversation || !member.header) {
                    conversation.truncated = true;
                    continue;
                }
                seen.insert(std::move(member.key));
                queue.push_back(std::move(*member.header));
            }
        }
    }
    return conversation;
}

} // namespace tavrin::storage
