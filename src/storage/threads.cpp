#include "storage/threads.h"

#include "base/try.h"
#include "base/utf8.h"
#include "storage/header_columns.h"
#include "storage/rows.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace tavrin::storage {

namespace {

constexpr std::string_view k_drop_links
    = "DELETE FROM message_links WHERE account=? AND folder=? AND validity=? AND uid=?";
// The UIDs of a batch come as one JSON array of integers, so one statement
// text serves a batch of any size; the range around them lets the engine
// read the few stored rows there instead of looking each UID up.
constexpr char k_batch_uids[] = " WHERE account=? AND folder=? AND validity=? AND uid BETWEEN ? AND ? AND +uid IN "
                                "(SELECT value FROM json_each(?))";
constexpr auto k_stored_batch_links
    = join_sql("SELECT uid,reference,own FROM message_links", k_batch_uids, " ORDER BY uid,reference");
constexpr auto k_drop_batch_links = join_sql("DELETE FROM message_links", k_batch_uids);
constexpr std::string_view k_add_link = "INSERT INTO message_links VALUES(?,?,?,?,?,?)";
constexpr std::string_view k_add_link_row = ",(?,?,?,?,?,?)";
constexpr int k_link_columns = 6;
// Rows go in pieces of 64, 32, ..., 1 rows, so seven statement texts serve
// any number of rows and each batch runs only a few statements.
constexpr std::size_t k_most_links_per_insert = 64;

struct LinkRow {
    mail::Header const* header;
    std::string reference;
    bool own;
};

// The rows of one header, in the order they are added.
void add_link_rows(mail::Header const& header, std::vector<LinkRow>& rows)
{
    auto const own = extract_message_ids(header.message_id);
    auto const referenced = extract_message_ids(header.references);

    // The newest references matter most for threading: keep the last 100.
    std::set<std::string> linked;
    std::size_t taken = 0;
    for (auto it = referenced.rbegin(); it != referenced.rend() && taken < k_max_linked_references; ++it, ++taken) {
        linked.insert(*it);
    }
    // Two own identifiers make the message's identity ambiguous: no own row.
    std::optional<std::string> const own_id = own.size() == 1 ? std::optional { own.front() } : std::nullopt;
    if (own_id) {
        linked.insert(*own_id);
    }

    for (auto it = linked.begin(); it != linked.end();) {
        auto node = linked.extract(it++);
        bool const is_own = own_id && node.value() == *own_id;
        rows.push_back(LinkRow { &header, std::move(node.value()), is_own });
    }
}

std::string add_links_sql(std::size_t rows)
{
    std::string sql { k_add_link };
    for (std::size_t i = 1; i < rows; ++i) {
        sql.append(k_add_link_row);
    }
    return sql;
}

StorageResult<void> add_links(MailStore& store, std::span<LinkRow const> rows)
{
    while (!rows.empty()) {
        std::size_t piece = k_most_links_per_insert;
        while (piece > rows.size()) {
            piece /= 2;
        }
        auto statement = TRY(store.prepare(add_links_sql(piece)));
        int first = 1;
        for (LinkRow const& row : rows.first(piece)) {
            mail::Header const& header = *row.header;
            TRY(statement.bind_all_from(
                first, header.account, header.folder, header.uid_validity, header.uid, row.reference, row.own));
            first += k_link_columns;
        }
        TRY(statement.run());
        rows = rows.subspan(piece);
    }
    return {};
}

// The UIDs of the headers that can be rewritten together (all of one
// account, folder and validity), as the statements above take them.
struct BatchUids {
    std::uint32_t lowest;
    std::uint32_t highest;
    std::string json;
};

BatchUids batch_uids(std::span<mail::Header const* const> headers)
{
    BatchUids uids { headers.front()->uid.value(), headers.front()->uid.value(), "[" };
    for (mail::Header const* header : headers) {
        std::uint32_t const uid = header->uid.value();
        uids.lowest = std::min(uids.lowest, uid);
        uids.highest = std::max(uids.highest, uid);
        if (uids.json.size() > 1) {
            uids.json += ',';
        }
        uids.json += std::to_string(uid);
    }
    uids.json += ']';
    return uids;
}

struct StoredLink {
    std::uint32_t uid;
    std::string reference;
    bool own;
};

// The link rows stored for these messages, by UID, each message's by
// reference (the order add_link_rows gives its rows).
StorageResult<std::vector<StoredLink>> stored_links(MailStore& store, mail::Header const& first, BatchUids const& uids)
{
    auto query = TRY(store.query(
        k_stored_batch_links, first.account, first.folder, first.uid_validity, uids.lowest, uids.highest, uids.json));
    return collect_rows(query, [](Statement const& row) -> StorageResult<StoredLink> {
        auto const uid = TRY(row.u32(0));
        auto reference = TRY(row.text(1));
        auto const own = TRY(row.flag(2));
        return StoredLink { uid, std::move(reference), own };
    });
}

bool same_links(std::span<LinkRow const> wanted, std::span<StoredLink const> stored)
{
    return std::ranges::equal(wanted, stored, [](LinkRow const& row, StoredLink const& link) {
        return row.reference == link.reference && row.own == link.own;
    });
}

} // namespace

std::optional<std::string> normalize_message_id(std::string_view piece)
{
    auto const close = piece.find('>');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view const candidate = piece.substr(0, close);
    if (candidate.size() >= k_max_identifier_bytes || candidate.find('@') == std::string_view::npos
        || base::contains_unicode_white_space(candidate)) {
        return std::nullopt;
    }
    std::string identifier;
    identifier.reserve(candidate.size() + 2);
    identifier += '<';
    identifier += candidate;
    identifier += '>';
    return identifier;
}

std::vector<std::string> extract_message_ids(std::string_view text)
{
    std::vector<std::string> identifiers;
    auto open = text.find('<');
    for (std::size_t examined = 0; open != std::string_view::npos && examined < k_max_examined_pieces; ++examined) {
        auto const next = text.find('<', open + 1);
        std::string_view const piece
            = next == std::string_view::npos ? text.substr(open + 1) : text.substr(open + 1, next - open - 1);
        if (auto identifier = normalize_message_id(piece)) {
            identifiers.push_back(std::move(*identifier));
        }
        open = next;
    }
    return identifiers;
}

StorageResult<void> rewrite_message_links(MailStore& store, mail::Header const& header)
{
    TRY(store.execute(k_drop_links, header.account, header.folder, header.uid_validity, header.uid));
    std::vector<LinkRow> rows;
    add_link_rows(header, rows);
    for (LinkRow const& row : rows) {
        TRY(store.execute(
            k_add_link, header.account, header.folder, header.uid_validity, header.uid, row.reference, row.own));
    }
    return {};
}

StorageResult<void> rewrite_batch_links(MailStore& store, std::span<mail::Header const> headers)
{
    if (headers.empty()) {
        return {};
    }
    std::vector<mail::Header const*> all;
    std::unordered_set<std::uint32_t> distinct;
    for (mail::Header const& header : headers) {
        all.push_back(&header);
        distinct.insert(header.uid.value());
    }
    if (distinct.size() < headers.size()) {
        return std::unexpected(StorageError::refused());
    }
    mail::Header const& first = headers.front();
    // Rows that cannot be read as this build writes them are simply
    // replaced, as they always were.
    auto const stored = stored_links(store, first, batch_uids(all));
    std::unordered_map<std::uint32_t, std::span<StoredLink const>> stored_by_uid;
    if (stored) {
        for (auto at = stored->begin(); at != stored->end();) {
            auto const end
                = std::find_if(at, stored->end(), [&](StoredLink const& link) { return link.uid != at->uid; });
            stored_by_uid.emplace(at->uid, std::span<StoredLink const> { at, end });
            at = end;
        }
    }

    // A message whose stored rows are already the ones it should have is
    // left alone (a sweep over mail that has not changed writes nothing);
    // the others lose their rows and get the new ones.
    std::vector<LinkRow> added;
    std::vector<mail::Header const*> dropped;
    for (mail::Header const& header : headers) {
        std::size_t const own_first = added.size();
        add_link_rows(header, added);
        if (!stored) {
            dropped.push_back(&header);
            continue;
        }
        auto const found = stored_by_uid.find(header.uid.value());
        std::span<StoredLink const> const current
            = found == stored_by_uid.end() ? std::span<StoredLink const> {} : found->second;
        if (same_links(std::span<LinkRow const> { added }.subspan(own_first), current)) {
            added.erase(added.begin() + static_cast<std::ptrdiff_t>(own_first), added.end());
            continue;
        }
        if (!current.empty()) {
            dropped.push_back(&header);
        }
    }
    if (!dropped.empty()) {
        BatchUids const uids = batch_uids(dropped);
        TRY(store.execute(
            k_drop_batch_links, first.account, first.folder, first.uid_validity, uids.lowest, uids.highest, uids.json));
    }
    return add_links(store, added);
}

} // namespace tavrin::storage
