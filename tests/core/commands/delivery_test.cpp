// Delivery through the dispatcher against the test Postfix and Dovecot: the
// hold, undo and discard during it, at most one submission per entry, and
// the outcome recorded for a refusing server, a server that goes silent and
// a process killed while it submits. The 10-second holds of one test run
// side by side.

#include "command_driver.h"
#include "mail_json.h"
#include "storage/outbox.h"
#include "support/mailbox.h"
#include "support/scripted_smtp.h"
#include "support/test_env.h"

#include <chrono>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavrin::core::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;
using test_smtp::ScriptedSmtpServer;

constexpr char const* k_unknown_outcome = "Submission outcome is unknown. Review before retrying.";
constexpr char const* k_rejected = "The mail server rejected this submission. Review account and recipient settings.";

bool connect(CommandDriver& driver, mail::AccountConfig const& account, std::string const& password)
{
    auto const answer = driver.call("connect", args({ { "config", account_json(account) }, { "password", password } }));
    EXPECT_TRUE(answer.resolved) << answer.text;
    return answer.resolved;
}

std::int64_t queue(CommandDriver& driver, mail::Outgoing const& outgoing)
{
    auto const answer = driver.call("queue_message", args({ { "outgoing", outgoing_json(outgoing) } }));
    EXPECT_TRUE(answer.resolved) << answer.text;
    return answer.resolved ? json::parse(answer.text).get<std::int64_t>() : -1;
}

json outbox(CommandDriver& driver)
{
    return json::parse(driver.call("outbox", args({ { "before", 9223372036854775807LL } })).text);
}

std::string state_of(json const& entries, std::int64_t id)
{
    for (auto const& entry : entries) {
        if (entry.at("id") == id) {
            return entry.at("state");
        }
    }
    return "absent";
}

std::string stored_message_id(CommandDriver& driver, mail::AccountId const& account_id, std::int64_t id)
{
    auto state = driver.state();
    auto store = state->store.lock();
    if (!store) {
        return {};
    }
    auto const message_id = storage::load_outbox_message_id(**store, account_id, id);
    return message_id ? *message_id : std::string {};
}

// Syncs until the INBOX holds a message with `message_id`; how many it holds.
int arrived_copies(CommandDriver& driver, mail::AccountId const& account_id, std::string const& message_id)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto const synced = driver.call("sync");
        int copies = 0;
        if (synced.resolved) {
            auto const page = json::parse(
                driver.call("headers", args({ { "account", account_id }, { "before", 4294967295U } })).text);
            for (auto const& header : page) {
                copies += header.at("message_id") == message_id ? 1 : 0;
            }
        }
        if (copies > 0) {
            return copies;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds { 100 });
    }
    return 0;
}

TEST(Delivery, HoldUndoDiscardAndRefusalAgainstPostfix)
{
    TestMailbox mailbox { "deliver" };
    TempFolder profile;
    CommandDriver driver { profile.path() };
    auto const account = mailbox.account(TestMailbox::Submission::Postfix);
    ASSERT_TRUE(connect(driver, account, mailbox.password()));

    auto const delivered = queue(driver, { mailbox.address(), "Delivered once", "The one that goes out." });
    auto const undone = queue(driver, { mailbox.address(), "Taken back", "Undo me." });
    // The draft must be empty again for the undo to restore into it.
    auto const discarded = queue(driver, { mailbox.address(), "Thrown away", "Discard me." });
    auto const refused = queue(driver, { "no-such-user-" + mailbox.user() + "@localhost", "Nobody home", "Bounce." });
    auto const message_id = stored_message_id(driver, account.id, delivered);
    ASSERT_FALSE(message_id.empty());

    auto const started = std::chrono::steady_clock::now();
    auto first = driver.start("submit_queued", args({ { "id", delivered } }));
    auto again = driver.start("submit_queued", args({ { "id", delivered } }));
    auto undo_loser = driver.start("submit_queued", args({ { "id", undone } }));
    auto discard_loser = driver.start("submit_queued", args({ { "id", discarded } }));
    auto refusal = driver.start("submit_queued", args({ { "id", refused } }));
    auto sent_directly = driver.start("send",
        args({ { "outgoing", outgoing_json({ mailbox.address(), "Sent in one call", "Queued and delivered." }) } }));

    // During the hold the page still wins.
    auto const restored = driver.call("undo_queued", args({ { "id", undone } }));
    EXPECT_TRUE(restored.resolved);
    EXPECT_EQ(json::parse(restored.text), outgoing_json({ mailbox.address(), "Taken back", "Undo me." }));
    EXPECT_EQ(driver.call("discard_queued", args({ { "id", discarded } })).text, "null");
    EXPECT_EQ(state_of(outbox(driver), delivered), "queued");
    // A pause is for sync and prefetch only: every delivery below goes on.
    EXPECT_EQ(driver.call("pause_sync").text, "null");

    auto const wait = [](std::shared_ptr<AnswerBox> const& box) {
        auto answer = box->wait(seconds { 120 });
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(Answer {});
    };
    auto const a = wait(first);
    auto const b = wait(again);
    auto const elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, seconds { 10 });
    // Exactly one of the two deliveries of the same id submits.
    EXPECT_NE(a.resolved, b.resolved);
    EXPECT_EQ((a.resolved ? b : a).text, k_storage_text);
    EXPECT_EQ((a.resolved ? a : b).text, "null");
    EXPECT_EQ(wait(undo_loser).text, k_storage_text);
    EXPECT_EQ(wait(discard_loser).text, k_storage_text);
    EXPECT_EQ(wait(refusal).text, k_rejected);
    EXPECT_EQ(wait(sent_directly).text, "null");

    auto const entries = outbox(driver);
    EXPECT_EQ(state_of(entries, delivered), "sent");
    EXPECT_EQ(state_of(entries, undone), "absent");
    EXPECT_EQ(state_of(entries, discarded), "absent");
    EXPECT_EQ(state_of(entries, refused), "failed");
    // The page may undo nothing any more.
    EXPECT_EQ(driver.call("discard_queued", args({ { "id", delivered } })).text, k_storage_text);

    // The queued message arrives once, with the Message-ID it was queued with.
    EXPECT_EQ(arrived_copies(driver, account.id, message_id), 1);
}

TEST(Delivery, SilenceAfterData_LeavesTheEntryUncertainAndNeverResubmits)
{
    ScriptedSmtpServer server { test_smtp::scenario("silent-after-data") };
    TestMailbox mailbox { "silent" };
    TempFolder profile;
    CommandDriver driver { profile.path() };
    auto account = mailbox.account(TestMailbox::Submission::None);
    account.smtp_port = server.port();
    ASSERT_TRUE(connect(driver, account, mailbox.password()));
    auto const id = queue(driver, { mailbox.address(), "Into the void", "Nobody answers." });

    auto const answer = driver.call("submit_queued", args({ { "id", id } }), seconds { 120 });
    EXPECT_EQ(answer.text, k_unknown_outcome);
    EXPECT_EQ(state_of(outbox(driver), id), "uncertain");
    // An uncertain entry is final: a second delivery submits nothing.
    EXPECT_EQ(driver.call("submit_queued", args({ { "id", id } }), seconds { 60 }).text, k_storage_text);
}

TEST(Delivery, ProcessKilledWhileSubmitting_LeavesTheEntryUncertainAfterRestart)
{
    // Everything before the fork runs without threads of our own.
    ScriptedSmtpServer server { test_smtp::scenario("silent-after-data") };
    TestMailbox mailbox { "killed" };
    TempFolder profile;
    auto account = mailbox.account(TestMailbox::Submission::None);
    account.smtp_port = server.port();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);

    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The submitting process. It tells the parent once the delivery has
        // started and is killed while the server keeps silent.
        ::close(ready[0]);
        CommandDriver driver { profile.path() };
        bool const connected = driver.started() && connect(driver, account, mailbox.password());
        auto const id = connected ? queue(driver, { mailbox.address(), "Cut off", "Half way." }) : -1;
        if (id > 0) {
            driver.start("submit_queued", args({ { "id", id } }));
        }
        char const started = id > 0 ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &started, 1));
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char started = 'n';
    static_cast<void>(::read(ready[0], &started, 1));
    ::close(ready[0]);
    // The hold ends after 10 s; then the silent server keeps the submission
    // waiting after DATA, with the entry "submitting". Killed right there.
    bool const saw_data = started == 'y' && server.wait_for({ .over_tls = true, .text = "DATA" });
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_EQ(started, 'y') << "the child could not start the delivery";
    EXPECT_TRUE(saw_data) << "the submission had not reached DATA when the process was killed";

    CommandDriver restarted { profile.path() };
    auto const entries = outbox(restarted);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].at("state"), "uncertain");
}

} // namespace
} // namespace tavrin::core::testing
