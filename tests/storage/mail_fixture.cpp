/*
 * Builds test headers and drives the store's real sync path over them. make_header fills a header
 * from HeaderFields plus a fixed sender, unread flag and size. sync_headers plans one batch at a
 * time through plan_batch from the stored checkpoint, gives each batch the headers inside its
 * window and applies it, until the history reaches UID 1. dump reads every table back so tests can
 * compare store contents.
 */
#include "mail_fixture.h"

#include "storage/sync_store.h"

#include <algorithm>

namespace tavrin::storage::testing {

mail::Header make_header(HeaderFields const& fields)
{
    mail::Header header;
    header.account = mail::AccountId { fields.account };
    header.folder = mail::FolderName { fields.folder };
    header.uid_validity = mail::UidValidity { fields.validity };
    header.uid = mail::Uid { fields.uid };
    header.subject = fields.subject;
    header.from = "Sender <s@example.test>";
    header.date = fields.date;
    header.message_id = fields.message_id;
    header.references = fields.references;
    header.unread = true;
    header.size = 1000;
    return header;
}

void MailStoreTest::SetUp()
{
    // The store opens first, so its schema exists before the raw connection attaches to the same
    // file; a failed open ends SetUp and the test.
    auto opened = open_test_store(m_dir.path() / "mail.db");
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    m_store.emplace(std::move(*opened));
    m_raw.emplace(m_dir.path() / "mail.db");
}

mail::SyncBatch MailStoreTest::plan_batch(mail::MailboxStatus const& mailbox, std::vector<mail::Header> headers,
    std::uint32_t batch_size, mail::FolderName const& folder)
{
    // A failed load or plan is recorded, and the default-constructed value is used so callers
    // still receive a batch.
    auto previous = load_checkpoint(store(), k_account, folder);
    EXPECT_TRUE(previous.has_value());
    auto window = mail::plan_sync_window(mailbox, previous.value_or(mail::SyncCheckpoint {}), batch_size);
    EXPECT_TRUE(window.has_value());
    return { std::move(headers), previous.value_or(mail::SyncCheckpoint {}), window.value_or(mail::SyncWindow {}),
        mailbox };
}

void MailStoreTest::sync_headers(std::vector<mail::Header> const& headers)
{
    ASSERT_FALSE(headers.empty());
    mail::FolderName const& folder = headers.front().folder;
    std::uint32_t const validity = headers.front().uid_validity.value();
    std::uint32_t top = 0;
    for (mail::Header const& header : headers) {
        top = std::max(top, header.uid.value());
    }
    // Forget the folder's checkpoint so the plan starts with a Reset of the
    // newest window, then walk the history down to UID 1.
    raw().exec("DELETE FROM sync_state WHERE folder='" + folder.value() + "'");
    // The next UID is one past the highest, so UIDs 1..150 give 151, and the message count is the
    // list length.
    mail::MailboxStatus const mailbox { mail::UidValidity { validity }, mail::Uid { top + 1 },
        static_cast<std::uint32_t>(headers.size()) };
    while (true) {
        // Each pass plans again from the checkpoint the previous apply stored, so the window moves
        // down the history batch by batch.
        auto batch = plan_batch(mailbox, {}, mail::k_max_batch_size, folder);
        for (mail::Header const& header : headers) {
            if (header.uid >= batch.window.start && header.uid <= batch.window.end) {
                batch.headers.push_back(header);
            }
        }
        auto applied = apply_sync_batch(store(), k_account, folder, batch);
        ASSERT_TRUE(applied.has_value()) << applied.error().message;
        // Stops once history_before has reached UID 1, when no lower UID remains to sync.
        if (batch.window.next.history_before <= mail::Uid { 1 }) {
            return;
        }
    }
}

std::vector<std::vector<std::string>> MailStoreTest::dump()
{
    std::vector<std::vector<std::string>> all;
    // Every row is tagged with its table's letter and every query has a fixed order, so two dumps
    // are equal only when all rows match; search blocks are read as hex so they compare as text.
    for (char const* query :
        { "SELECT 'm',*,rowid FROM messages ORDER BY rowid", "SELECT 'l',* FROM message_links ORDER BY 2,3,4,5,6",
            "SELECT 's',* FROM sync_state ORDER BY 2,3", "SELECT 'c',* FROM cursors ORDER BY 2,3",
            "SELECT 'p',* FROM cache_policy ORDER BY 2", "SELECT 'f',id,hex(block) FROM search_data ORDER BY id",
            "SELECT 'd',* FROM search_docsize ORDER BY id" }) {
        auto rows = raw().rows(query);
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

} // namespace tavrin::storage::testing
