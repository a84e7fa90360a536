/*
 * Drives the draft and outbox commands through the fixture's dispatcher and compares each answer's
 * resolved flag and exact text. Most tests hand a list of Step rows to run, which sets or clears
 * the current account before every call while the store keeps its rows from one step to the next.
 * The rows pin the order of checks: arguments are decoded first, then the account is required
 * (load_draft and save_draft work without one), then the message itself is checked. Queuing clears
 * the draft, an undo moves the entry back into an empty draft, and outbox pages hold at most fifty
 * entries below `before`, newest first.
 */
#include "core/failure_texts.h"
#include "core_fixture.h"
#include "storage/outbox.h"

#include <gtest/gtest.h>

namespace tavrin::core {
namespace {

using testing::CoreFixture;

// Copies of the shared failure texts as std::string, so a Step can hold them and they compare
// directly with an answer's text.
std::string const k_storage { k_storage_unavailable };
std::string const k_connect_first { k_connect_account_first };
// Answer for a message that cannot be built, such as one with an empty recipient.
std::string const k_invalid_message = "Invalid message or account configuration.";

// One dispatcher call with the resolved flag and exact text it must answer.
struct Step {
    char const* command;
    char const* arguments;
    bool resolved;
    // The full answer text: a JSON result when resolved, the failure message otherwise.
    std::string text;
    bool with_account = true; // whether the current account is set first
};

class DraftAndOutboxCommands : public CoreFixture {
protected:
    // Numbers the steps from 1, so a mismatch names its row and command.
    void run(std::initializer_list<Step> steps)
    {
        int number = 0;
        for (auto const& step : steps) {
            ++number;
            // The account is set again before every step, so a step with with_account false never
            // inherits the account of the step before it.
            set_account(step.with_account ? std::optional { testing::sample_account() } : std::nullopt);
            auto const answer = call(step.command, step.arguments);
            // EXPECT rather than ASSERT, so every later step still runs after a mismatch and the
            // store keeps advancing as the table expects.
            EXPECT_EQ(answer.resolved, step.resolved) << "step " << number << ": " << step.command;
            EXPECT_EQ(answer.text, step.text) << "step " << number << ": " << step.command << " " << step.arguments;
        }
    }
};

// Without an account, load_draft and save_draft still resolve, and the draft keeps quotes,
// non-ASCII bytes and newlines exactly; the queue, undo, discard and outbox commands answer the
// connect text.
TEST_F(DraftAndOutboxCommands, WithoutAnAccountOnlyTheDraftWorks)
{
    run({
        { "load_draft", "{}", true, "null", false },
        // The account is checked before the message: this one could not be built.
        { "queue_message", R"({"outgoing":{"to":"","subject":"s","body":"b"}})", false, k_connect_first, false },
        { "undo_queued", R"({"id":1})", false, k_connect_first, false },
        { "discard_queued", R"({"id":1})", false, k_connect_first, false },
        { "outbox", R"({"before":100})", false, k_connect_first, false },
        { "save_draft", R"({"outgoing":{"to":"a@x.test","subject":"Sü \"q\"","body":"line\nline"}})", true, "null",
            false },
        { "load_draft", "{}", true, R"(["a@x.test","Sü \"q\"","line\nline"])", false },
        // Arguments are decoded before the account is looked at.
        { "undo_queued", R"({"id":"7"})", false,
            "invalid args `id` for command `undo_queued`: invalid type: string \"7\", expected i64", false },
    });
}

// Queue entry 1 is undone back into the draft and deleted, so a second undo finds nothing; the
// next queued message is numbered 1 again, which shows ids start over once the outbox is empty.
TEST_F(DraftAndOutboxCommands, QueueUndoDiscardAndListInOrder)
{
    run({
        { "save_draft", R"({"outgoing":{"to":"a@x.test","subject":"S","body":"B"}})", true, "null" },
        { "queue_message", R"({"outgoing":{"to":"","subject":"s","body":"b"}})", false, k_invalid_message },
        { "load_draft", "{}", true, R"(["a@x.test","S","B"])" },
        { "queue_message", R"({"outgoing":{"to":"Bob <bob@x.test>","subject":"Hi","body":"text"}})", true, "1" },
        { "load_draft", "{}", true, "null" },
        { "outbox", R"({"before":9223372036854775807})", true,
            R"([{"id":1,"recipient":"Bob <bob@x.test>","subject":"Hi","state":"queued"}])" },
        { "undo_queued", R"({"id":1})", true, R"({"to":"Bob <bob@x.test>","subject":"Hi","body":"text"})" },
        { "undo_queued", R"({"id":1})", false, k_storage },
        { "outbox", R"({"before":100})", true, "[]" },
        { "load_draft", "{}", true, R"(["Bob <bob@x.test>","Hi","text"])" },
        { "queue_message", R"({"outgoing":{"to":"c@x.test","subject":"Two","body":""}})", true, "1" },
        { "save_draft", R"({"outgoing":{"to":"","subject":"x","body":""}})", true, "null" },
        // A non-empty draft is in the way of an undo; nothing changes.
        { "undo_queued", R"({"id":1})", false, k_storage },
        { "outbox", R"({"before":2})", true, R"([{"id":1,"recipient":"c@x.test","subject":"Two","state":"queued"}])" },
        { "discard_queued", R"({"id":1})", true, "null" },
        { "discard_queued", R"({"id":1})", false, k_storage },
        { "outbox", R"({"before":100})", true, "[]" },
        { "outbox", R"({"before":-1})", true, "[]" },
        { "undo_queued", R"({"id":1.5})", false,
            "invalid args `id` for command `undo_queued`: invalid type: floating point `1.5`, expected i64" },
    });
}

// Entry 2 is moved to Sent behind the commands' back; discard and undo then refuse it, and another
// account sees neither entry.
TEST_F(DraftAndOutboxCommands, EntriesOfOtherAccountsAndFinishedEntriesStayPut)
{
    set_account(testing::sample_account("acct-1"));
    ASSERT_EQ(call("queue_message", R"({"outgoing":{"to":"a@x.test","subject":"1","body":""}})").text, "1");
    ASSERT_EQ(call("queue_message", R"({"outgoing":{"to":"a@x.test","subject":"2","body":""}})").text, "2");
    {
        // Takes the store directly, as no command can move an entry to Submitting or Sent; the
        // lock is dropped at the closing brace so the calls below can take it again.
        auto store = m_state->store.lock();
        ASSERT_TRUE(store.has_value());
        ASSERT_TRUE(storage::set_outbox_state(**store, 2, storage::OutboxState::Submitting).has_value());
        ASSERT_TRUE(storage::set_outbox_state(**store, 2, storage::OutboxState::Sent).has_value());
    }
    EXPECT_EQ(call("discard_queued", R"({"id":2})").text, k_storage);
    EXPECT_EQ(call("undo_queued", R"({"id":2})").text, k_storage);

    // Ids are per store, not per account: id 1 exists, yet acct-2 cannot discard it.
    set_account(testing::sample_account("acct-2"));
    EXPECT_EQ(call("outbox", R"({"before":100})").text, "[]");
    EXPECT_EQ(call("discard_queued", R"({"id":1})").text, k_storage);

    set_account(testing::sample_account("acct-1"));
    // The finished entry is still listed, first because its id is higher, with state "sent".
    EXPECT_EQ(call("outbox", R"({"before":100})").text,
        R"([{"id":2,"recipient":"a@x.test","subject":"2","state":"sent"},)"
        R"({"id":1,"recipient":"a@x.test","subject":"1","state":"queued"}])");
}

// With ids 1 to 55 queued, a page below 1000 holds 55 down to 6, exactly fifty, and the page below
// 6 holds the last five.
TEST_F(DraftAndOutboxCommands, OutboxPagesHoldFiftyNewestFirst)
{
    set_account(testing::sample_account());
    for (int i = 1; i <= 55; ++i) {
        ASSERT_EQ(
            call("queue_message", R"({"outgoing":{"to":"a@x.test","subject":"s","body":""}})").text, std::to_string(i));
    }
    // Collects the ids in page order by finding each `"id":` in the text and reading the digits
    // after its five characters with std::stoi.
    auto ids_of = [&](char const* arguments) {
        auto const answer = call("outbox", arguments);
        EXPECT_TRUE(answer.resolved);
        std::vector<int> ids;
        for (std::size_t at = answer.text.find("\"id\":"); at != std::string::npos;
            at = answer.text.find("\"id\":", at + 1)) {
            ids.push_back(std::stoi(answer.text.substr(at + 5)));
        }
        return ids;
    };
    auto const first = ids_of(R"({"before":1000})");
    ASSERT_EQ(first.size(), 50U);
    EXPECT_EQ(first.front(), 55);
    EXPECT_EQ(first.back(), 6);
    // The second page starts below the first page's last id, 6, so paging never repeats or skips
    // an entry.
    EXPECT_EQ(ids_of(R"({"before":6})"), (std::vector<int> { 5, 4, 3, 2, 1 }));
}

// Once the store mutex is marked failed, every draft and outbox command answers the storage text,
// including load_draft.
TEST_F(DraftAndOutboxCommands, MarkedStoreMutexAnswersTheStorageTextFromThenOn)
{
    set_account(testing::sample_account());
    mark_failed(m_state->store);
    // Two rounds show the mark lasts: answering once does not clear it.
    for (int round = 0; round < 2; ++round) {
        run({
            { "load_draft", "{}", false, k_storage },
            { "save_draft", R"({"outgoing":{"to":"a","subject":"b","body":"c"}})", false, k_storage },
            { "queue_message", R"({"outgoing":{"to":"a@x.test","subject":"b","body":"c"}})", false, k_storage },
            { "undo_queued", R"({"id":1})", false, k_storage },
            { "discard_queued", R"({"id":1})", false, k_storage },
            { "outbox", R"({"before":1})", false, k_storage },
        });
    }
    // The account mutex is a separate one and still answers.
    EXPECT_TRUE(call("current_account").resolved);
}

} // namespace
} // namespace tavrin::core
