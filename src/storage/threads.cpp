#include "storage/threads.h"

#include "base/try.h"
#include "base/utf8.h"

#include <set>

namespace tavrin::storage {

namespace {

constexpr std::string_view k_drop_links
    = "DELETE FROM message_links WHERE account=? AND folder=? AND validity=? AND uid=?";
constexpr std::string_view k_add_link = "INSERT INTO message_links VALUES(?,?,?,?,?,?)";

} // namespace

std::optional<std::string> normalize_message_id(std::string_view piece)
{
    auto const close = piece.find('>');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view const candidate = piece.substr(0, close);
    if (candidate.size() >= k_max_identifier_bytes || candidate.find('@') == std::string_view::npos
        || base::contains_unicode_white_space(candidate))
        return std::nullopt;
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
        if (auto identifier = normalize_message_id(piece))
            identifiers.push_back(std::move(*identifier));
        open = next;
    }
    return identifiers;
}

StorageResult<void> rewrite_message_links(MailStore& store, mail::Header const& header)
{
    TRY(store.execute(k_drop_links, header.account, header.folder, header.uid_validity, header.uid));

    auto const own = extract_message_ids(header.message_id);
    auto const referenced = extract_message_ids(header.references);

    // The newest references matter most for threading: keep the last 100.
    std::set<std::string> linked;
    std::size_t taken = 0;
    for (auto it = referenced.rbegin(); it != referenced.rend() && taken < k_max_linked_references; ++it, ++taken)
        linked.insert(*it);
    // Two own identifiers make the message's identity ambiguous: no own row.
    std::optional<std::string> const own_id = own.size() == 1 ? std::optional { own.front() } : std::nullopt;
    if (own_id)
        linked.insert(*own_id);

    for (std::string const& reference : linked) {
        bool const is_own = own_id && reference == *own_id;
        TRY(store.execute(
            k_add_link, header.account, header.folder, header.uid_validity, header.uid, reference, is_own));
    }
    return {};
}

} // namespace tavrin::storage
