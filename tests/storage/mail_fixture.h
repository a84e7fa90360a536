#pragma once
// A fresh store with helpers to fill it the way sync does: headers built
// from a few fields, and batches planned from the stored checkpoint exactly
// as the header fetch plans them.

#include "mail/records.h"
#include "mail/sync_batch.h"
#include "mail/sync_planner.h"
#include "storage/store.h"
#include "storage/store_test_support.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::storage::testing {

inline mail::AccountId const k_account { "acct" };
inline mail::FolderName const k_inbox { "INBOX" };

struct HeaderFields {
    std::uint32_t uid = 1;
    std::string subject = "subject";
    std::string message_id {};
    std::string references {};
    std::string date = "Tue, 1 Jul 2003 10:52:37 +0200";
    std::uint32_t validity = 7;
    std::string folder = k_inbox.value();
    std::string account = k_account.value();
};

[[nodiscard]] mail::Header make_header(HeaderFields const& fields);

class MailStoreTest : public ::testing::Test {
protected:
    void SetUp() override;

    [[nodiscard]] MailStore& store()
    {
        return *m_store;
    }
    [[nodiscard]] RawDb& raw()
    {
        return *m_raw;
    }

    // The batch the fetch would hand over for this mailbox, planned from the
    // stored checkpoint with the given batch size, carrying `headers`.
    [[nodiscard]] mail::SyncBatch plan_batch(mail::MailboxStatus const& mailbox, std::vector<mail::Header> headers,
        std::uint32_t batch_size = 200, mail::FolderName const& folder = k_inbox);

    // Syncs the folder of these headers (all of one folder and validity)
    // from scratch, batch by batch, so they become its current messages;
    // stored messages of that folder and validity not in the list go. Fails
    // the test when the store refuses.
    void sync_headers(std::vector<mail::Header> const& headers);

    // Every row of every table the store writes, for "nothing changed" checks.
    [[nodiscard]] std::vector<std::vector<std::string>> dump();

private:
    test_folders::TempFolder m_dir { "tavrin-store" };
    std::optional<MailStore> m_store;
    std::optional<RawDb> m_raw;
};

} // namespace tavrin::storage::testing
