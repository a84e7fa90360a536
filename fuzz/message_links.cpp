// Message-ID normalisation and the rewriting of a message's conversation
// links. The input is the Message-ID value, a line feed, the References
// value, a line feed and the In-Reply-To value, each made well-formed the way
// the header reader makes them. Properties: every identifier found is one
// '<' ... '>' holding an '@', no white space and fewer than 1001 bytes, and
// the store takes the links of any such header.

#include "base/utf8.h"
#include "fuzz_support.h"
#include "provider/charset_decode.h"
#include "provider/header_fields.h"
#include "storage/threads.h"

namespace {

using namespace tavrin;
using fuzz::require;

// The message whose links each run rewrites, stored once; then a
// transaction that is never committed holds every run, so no run waits for
// the disk.
storage::MailStore& links_store()
{
    static storage::MailStore& store = []() -> storage::MailStore& {
        storage::MailStore& scratch = fuzz::scratch_store();
        fuzz::store_first_batch(scratch, { fuzz::inbox_header(1) });
        require(scratch.execute_batch("BEGIN").has_value(), "the runs' transaction begins");
        return scratch;
    }();
    return store;
}

void require_identifiers(std::vector<std::string> const& identifiers)
{
    require(identifiers.size() <= storage::k_max_examined_pieces, "at most 200 pieces give identifiers");
    for (std::string const& identifier : identifiers) {
        require(identifier.size() >= 3 && identifier.front() == '<' && identifier.back() == '>',
            "an identifier is enclosed in '<' and '>'");
        std::string_view const inner = std::string_view { identifier }.substr(1, identifier.size() - 2);
        require(inner.size() < storage::k_max_identifier_bytes, "an identifier is shorter than 999 bytes inside");
        require(inner.find('@') != std::string_view::npos, "an identifier holds an '@'");
        require(inner.find('>') == std::string_view::npos, "an identifier ends at its first '>'");
        require(!base::contains_unicode_white_space(inner), "an identifier holds no white space");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const [message_id, rest] = fuzz::split_line(fuzz::as_text(data, size));
    auto const [references, in_reply_to] = fuzz::split_line(rest);

    mail::Header header = fuzz::inbox_header(1);
    header.message_id = provider::well_formed_utf8(message_id);
    header.references
        = provider::join_references(provider::well_formed_utf8(references), provider::well_formed_utf8(in_reply_to));

    require_identifiers(storage::extract_message_ids(header.message_id));
    require_identifiers(storage::extract_message_ids(header.references));
    require(storage::rewrite_message_links(links_store(), header).has_value(), "the store takes the links");
    return 0;
}
