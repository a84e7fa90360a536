// The whole road of a mailbox through the commands, against the test
// Dovecot and Postfix: connect, sync the history batch by batch, page,
// search, follow a conversation, read and prefetch bodies, and see new mail,
// an expunge and a UIDVALIDITY change arrive.

#include "base/secret_string.h"
#include "command_driver.h"
#include "mail_json.h"
#include "provider/smtp_submission.h"
#include "support/mailbox.h"
#include "support/test_env.h"

#include <ctime>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::core::testing {
namespace {

using nlohmann::json;

constexpr std::uint32_t k_seeded = 2500;
constexpr std::uint32_t k_thread_uid = k_seeded + 1; // three messages of one conversation follow the bulk

std::string rfc5322_now()
{
    std::time_t const now = std::time(nullptr);
    std::tm utc {};
    ::gmtime_r(&now, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

// Three messages linked by References and In-Reply-To, dated now.
std::string thread_messages()
{
    auto const date = rfc5322_now();
    json messages = json::array();
    auto message = [&](char const* id, char const* subject, char const* refs_name, char const* refs, char const* body) {
        json headers = json::array({ json::array({ "From", "Planner <planner@example.test>" }),
            json::array({ "Subject", subject }), json::array({ "Date", date }), json::array({ "Message-ID", id }) });
        if (refs_name != nullptr) {
            headers.push_back(json::array({ refs_name, refs }));
        }
        messages.push_back({ { "headers", headers }, { "body", body } });
    };
    message("<budget-1@example.test>", "Quarterly budget review", nullptr, nullptr, "Opening the budget thread.\n");
    message("<budget-2@example.test>", "Re: Quarterly budget review", "References", "<budget-1@example.test>",
        "Numbers attached below.\n");
    message("<budget-3@example.test>", "Re: Re: Quarterly budget review", "In-Reply-To", "<budget-2@example.test>",
        "Agreed on all points.\n");
    return json { { "messages", messages } }.dump();
}

class SyncRoad : public ::testing::Test {
protected:
    json sync()
    {
        auto const answer = m_driver.call("sync");
        EXPECT_TRUE(answer.resolved) << answer.text;
        return answer.resolved ? json::parse(answer.text) : json {};
    }
    json call_json(std::string const& command, json const& arguments)
    {
        auto const answer = m_driver.call(command, args(arguments));
        EXPECT_TRUE(answer.resolved) << command << ": " << answer.text;
        return answer.resolved ? json::parse(answer.text) : json {};
    }
    json newest_page()
    {
        return call_json("headers", { { "account", m_account.id }, { "before", 4294967295U } });
    }
    json header_with_uid(std::uint32_t uid)
    {
        for (auto const& header : newest_page()) {
            if (header.at("uid") == uid) {
                return header;
            }
        }
        return {};
    }

    TestMailbox m_mailbox { "road" };
    mail::AccountConfig m_account = m_mailbox.account(TestMailbox::Submission::Postfix);
    TempFolder m_profile;
    CommandDriver m_driver { m_profile.path() };
};

TEST_F(SyncRoad, FromFirstSyncToUidValidityChange)
{
    m_mailbox.bulk(k_seeded);
    m_mailbox.add(thread_messages());
    auto const total = k_seeded + 3;

    auto const connected = m_driver.call(
        "connect", args({ { "config", account_json(m_account) }, { "password", m_mailbox.password() } }));
    ASSERT_TRUE(connected.resolved) << connected.text;

    // History: one Reset of the newest window, then History down to UID 1.
    std::vector<std::string> kinds;
    std::uint32_t fetched = 0;
    json report;
    for (int i = 0; i < 60; ++i) {
        report = sync();
        if (report.is_null()) {
            FAIL() << "sync failed";
        }
        kinds.push_back(report.at("kind"));
        fetched += report.at("fetched").get<std::uint32_t>();
        if (report.at("progress").at("history_complete") == true) {
            break;
        }
    }
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), "Reset");
    EXPECT_EQ(kinds.size(), 1U + (total - 100 + 99) / 100);
    for (std::size_t i = 1; i < kinds.size(); ++i) {
        EXPECT_EQ(kinds[i], "History") << "batch " << i;
    }
    EXPECT_EQ(report.at("progress").at("metadata"), total);
    EXPECT_EQ(report.at("progress").at("server_count"), total);
    EXPECT_EQ(fetched, total);

    // Pages: newest first, 50 a page, the bound exclusive.
    auto const first = newest_page();
    ASSERT_EQ(first.size(), 50U);
    EXPECT_EQ(first.front().at("uid"), total);
    auto const lowest = first.back().at("uid").get<std::uint32_t>();
    auto const second = call_json("headers", { { "account", m_account.id }, { "before", lowest } });
    ASSERT_EQ(second.size(), 50U);
    EXPECT_EQ(second.front().at("uid"), lowest - 1);
    EXPECT_EQ(call_json("headers", { { "account", m_account.id }, { "before", 1 } }).size(), 0U);

    // Search: all terms must match, over subjects and senders.
    auto const found = call_json("search_mail", { { "account", m_account.id }, { "query", "  quarterly   budget " } });
    std::set<std::uint32_t> found_uids;
    for (auto const& header : found) {
        found_uids.insert(header.at("uid").get<std::uint32_t>());
    }
    EXPECT_EQ(found_uids, (std::set<std::uint32_t> { k_thread_uid, k_thread_uid + 1, k_thread_uid + 2 }));
    EXPECT_EQ(call_json("search_mail", { { "account", m_account.id }, { "query", "budget nosuchword" } }).size(), 0U);

    // The conversation of the first message reaches the two replies.
    auto const opening = header_with_uid(k_thread_uid);
    ASSERT_FALSE(opening.is_null());
    auto const conversation = call_json("conversation", { { "header", opening } });
    ASSERT_EQ(conversation.at("messages").size(), 3U);
    EXPECT_EQ(conversation.at("messages")[0].at("uid"), k_thread_uid);
    EXPECT_EQ(conversation.at("truncated"), false);

    // A body is fetched once, stored and stamped opened (so protected).
    auto const reply = header_with_uid(k_thread_uid + 1);
    ASSERT_FALSE(reply.is_null());
    auto const body = call_json("body", { { "header", reply } });
    EXPECT_EQ(body, "Numbers attached below.\r\n");
    auto const usage = call_json("cache_usage", { { "account", m_account.id } });
    EXPECT_GT(usage.at("bytes").get<std::uint64_t>(), 0U);
    EXPECT_EQ(usage.at("protected_bytes"), usage.at("bytes"));

    // Prefetch: five candidates a run, newest first, stored without the
    // opened stamp. One of them is gone from the server: it is skipped and
    // the others are still stored.
    m_mailbox.expunge(k_seeded);
    auto const full_offline = json { { "mode", "FullOffline" }, { "days", 60 }, { "quota", 262144000 } };
    EXPECT_TRUE(
        m_driver.call("set_cache_policy", args({ { "account", m_account.id }, { "policy", full_offline } })).resolved);
    EXPECT_EQ(call_json("cache_policy", { { "account", m_account.id } }).at("mode"), "FullOffline");
    EXPECT_EQ(m_driver.call("cache_recent").text, "4");
    auto const after_prefetch = call_json("cache_usage", { { "account", m_account.id } });
    EXPECT_GT(after_prefetch.at("bytes"), usage.at("bytes"));
    EXPECT_EQ(after_prefetch.at("protected_bytes"), usage.at("protected_bytes"));
    EXPECT_EQ(call_json("sync_progress", { { "account", m_account.id } }).at("bodies"), 5);

    // Once the server no longer has the message, its body still comes from
    // the cache: it was not fetched again.
    m_mailbox.expunge(k_thread_uid + 1);
    EXPECT_EQ(call_json("body", { { "header", reply } }), body);

    // New mail through Postfix.
    mail::Outgoing const incoming { m_mailbox.address(), "Fresh arrival", "Just delivered." };
    base::SecretString const password { m_mailbox.password() };
    ASSERT_TRUE(provider::submit_message(m_account, password, incoming, std::nullopt).has_value());
    bool new_mail = false;
    for (int i = 0; i < 100 && !new_mail; ++i) {
        report = sync();
        if (report.is_null()) {
            break;
        }
        new_mail = report.at("kind") == "NewMail";
        if (!new_mail) {
            std::this_thread::sleep_for(std::chrono::milliseconds { 100 });
        }
    }
    ASSERT_TRUE(new_mail);
    EXPECT_EQ(report.at("fetched"), 1);
    EXPECT_EQ(newest_page().front().at("subject"), "Fresh arrival");

    // The expunged messages disappear when a Reconcile sweep covers them.
    bool gone = false;
    for (int i = 0; i < 40 && !gone; ++i) {
        report = sync();
        if (report.is_null()) {
            break;
        }
        EXPECT_EQ(report.at("kind"), "Reconcile");
        gone = header_with_uid(k_thread_uid + 1).is_null();
    }
    EXPECT_TRUE(gone);
    EXPECT_TRUE(header_with_uid(k_seeded).is_null());
    EXPECT_EQ(report.at("progress").at("metadata"), total - 1); // two expunged, one arrived

    // A new UIDVALIDITY starts over with a Reset; the old rows are hidden.
    m_mailbox.set_uid_validity(4242);
    report = sync();
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report.at("kind"), "Reset");
    EXPECT_EQ(report.at("progress").at("metadata"), report.at("fetched"));
    EXPECT_EQ(report.at("progress").at("history_complete"), false);
    for (auto const& header : newest_page()) {
        EXPECT_EQ(header.at("uid_validity"), 4242);
    }
    EXPECT_EQ(m_driver.call("conversation", args({ { "header", opening } })).text, k_storage_text);

    // Without the right account only the cache answers; nothing is fetched.
    auto const uncached = newest_page().front();
    auto state = m_driver.state();
    **state->account.lock()
        = mail::AccountConfig { mail::AccountId { "someone-else" }, "else@localhost", "127.0.0.1", 1, "", 0, "x" };
    EXPECT_EQ(m_driver.call("body", args({ { "header", uncached } })).text, "Account mismatch.");
    auto unreachable = m_account;
    unreachable.imap_port = 1;
    **state->account.lock() = unreachable;
    EXPECT_EQ(m_driver.call("body", args({ { "header", uncached } })).text,
        "Connection failed. Check hostname, port and network.");
    **state->account.lock() = std::nullopt;
    EXPECT_EQ(
        m_driver.call("body", args({ { "header", uncached } })).text, "Body is not cached. Reconnect to fetch it.");
    // A prefetched body of the old validity is still served from the cache.
    EXPECT_EQ(call_json("body", { { "header", opening } }), "Opening the budget thread.\r\n");
}

TEST(SyncEmptyInbox, AnswersEmptyWithNothingFetched)
{
    TestMailbox mailbox { "empty" };
    auto const account = mailbox.account(TestMailbox::Submission::None);
    TempFolder profile;
    CommandDriver driver { profile.path() };
    ASSERT_TRUE(
        driver.call("connect", args({ { "config", account_json(account) }, { "password", mailbox.password() } }))
            .resolved);
    auto const answer = driver.call("sync");
    ASSERT_TRUE(answer.resolved) << answer.text;
    auto const report = json::parse(answer.text);
    EXPECT_EQ(report.at("kind"), "Empty");
    EXPECT_EQ(report.at("fetched"), 0);
    EXPECT_EQ(report.at("progress").at("metadata"), 0);
}

} // namespace
} // namespace tavrin::core::testing
