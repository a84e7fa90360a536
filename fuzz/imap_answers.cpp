// Everything a server may answer an IMAP session, as raw bytes: the answer
// guard, the IMAP library's parser and our readers of SELECT, SEARCH and
// FETCH answers for a header batch, a body and a folder list. The first
// byte picks the operation; the rest is all the server says, answer after
// answer (the client's tags are 1, 2, 3, ...).
//
// Properties: nothing crashes or grows without bound, a batch keeps its
// promises (UIDs inside the window, none twice, at most 200), and every text
// meant for the store is well-formed UTF-8.

#include "base/utf8.h"
#include "fuzz_support.h"
#include "provider/body_fetch.h"
#include "provider/header_fetch.h"
#include "provider/imap_session.h"
#include "provider/imap_wire.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

using namespace tavrin;
using fuzz::require;

// The server's side of the conversation, held in memory; what the client
// writes is dropped.
class ScriptedTransport final : public provider::WireTransport {
public:
    explicit ScriptedTransport(std::string_view answers)
        : m_answers(answers)
    {
    }

    std::ptrdiff_t read(void* buffer, std::size_t size) override
    {
        std::size_t const taken = std::min(size, m_answers.size());
        std::memcpy(buffer, m_answers.data(), taken);
        m_answers.remove_prefix(taken);
        return static_cast<std::ptrdiff_t>(taken);
    }
    std::ptrdiff_t write(void const*, std::size_t size) override
    {
        return static_cast<std::ptrdiff_t>(size);
    }
    int native_handle() const override
    {
        return -1;
    }
    void set_deadline(std::optional<provider::Deadline>) override { }
    bool deadline_passed() const override
    {
        return false;
    }

private:
    std::string_view m_answers;
};

void require_header_texts(mail::Header const& header)
{
    for (std::string const* text :
        { &header.subject, &header.from, &header.date, &header.message_id, &header.references }) {
        require(base::is_valid_utf8(*text), "header texts are well-formed UTF-8");
    }
}

void check_batch(provider::ProviderResult<mail::SyncBatch> const& batch)
{
    if (!batch) {
        return;
    }
    std::set<mail::Uid> uids;
    for (mail::Header const& header : batch->headers) {
        require(header.uid >= batch->window.start && header.uid <= batch->window.end, "batch UIDs lie in the window");
        require(uids.insert(header.uid).second, "no UID twice in a batch");
        require(header.uid_validity == batch->mailbox.uid_validity, "batch headers carry the folder's validity");
        require_header_texts(header);
    }
    require(batch->headers.size() <= provider::k_max_uids_per_fetch, "at most 200 headers a batch");
}

enum class Operation : std::uint8_t { FirstBatch, LaterBatch, Body, FolderList, Count };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    auto const operation = static_cast<Operation>(data[0] % static_cast<std::uint8_t>(Operation::Count));
    auto connection = provider::open_connection(
        std::make_unique<ScriptedTransport>(fuzz::as_text(data + 1, size - 1)), provider::ImapTimeLimits {});
    require(connection != nullptr, "a connection opens");
    connection->imap->imap_state = MAILIMAP_STATE_AUTHENTICATED;
    provider::ImapSession session(std::move(connection));
    mail::AccountId const account { "acct" };
    mail::FolderName const inbox { "INBOX" };
    mail::SyncCheckpoint const continued { mail::UidValidity { 7 }, mail::Uid { 1000 }, mail::Uid { 901 },
        mail::Uid { 1001 } };

    switch (operation) {
    case Operation::FirstBatch:
        check_batch(provider::fetch_sync_batch(session, account, inbox, mail::SyncCheckpoint {}, 100));
        break;
    case Operation::LaterBatch:
        check_batch(provider::fetch_sync_batch(session, account, inbox, continued, 100));
        break;
    case Operation::Body:
        if (auto body = provider::fetch_body_by_uid(
                session, inbox, mail::Uid { 905 }, provider::ValidityCheck::Require, mail::UidValidity { 7 })) {
            require(base::is_valid_utf8(*body), "a body is well-formed UTF-8");
        }
        break;
    case Operation::FolderList:
        static_cast<void>(provider::list_folders(session));
        break;
    case Operation::Count:
        break;
    }
    return 0;
}
