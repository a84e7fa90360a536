// Journeys a user makes in the real program, driven from outside through the
// automation driver, against the test Dovecot and the SMTP servers: the
// page syncs a saved account's inbox of a few thousand messages on its own
// schedule, reads, searches, replies, sends with the undo window, and
// reviews the outbox; a submission the server refuses stays in the outbox.

#include "base/app_folders.h"
#include "core/app_state.h"
#include "core/setup.h"
#include "program_profile.h"
#include "storage/outbox.h"
#include "support/mailbox.h"
#include "support/process_tag.h"
#include "support/scripted_smtp.h"
#include "support/webdriver_client.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;
using core::testing::shell_word;
using core::testing::TestMailbox;
using test_smtp::ScriptedSmtpServer;
using testing::WebDriver;
using Clock = std::chrono::steady_clock;

// Helpers every script of the journeys starts with.
constexpr std::string_view k_page_helpers = R"(
    const text = (selector) => document.querySelector(selector)?.textContent ?? null;
    const valueOf = (selector) => document.querySelector(selector)?.value ?? null;
    const button = (name, scope = document) =>
        [...scope.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
    const fill = (element, value) => {
        element.value = value;
        element.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const until = (condition, then, limit = 20000) => {
        const since = Date.now();
        const wait = () => {
            const met = condition();
            met || Date.now() - since > limit ? then(!!met) : setTimeout(wait, 50);
        };
        wait();
    };
    // The status line of the shared dialog, which keeps the page's messages
    // once the status bar shows the sync status.
    const dialogStatus = () => text('.modal .modalstatus');
)";

// A driven program and the page in its window.
class Window {
public:
    Window(WebDriver& driver, std::string session)
        : m_driver(driver)
        , m_session(std::move(session))
    {
    }

    // Runs `body` (which ends by calling done(value)) after the helpers.
    nlohmann::json run(std::string const& body)
    {
        auto value = m_driver.execute_async(m_session, std::string(k_page_helpers) + body);
        EXPECT_TRUE(value.has_value()) << value.error();
        return value ? *value : nlohmann::json();
    }

    // Waits until `condition` holds in the page, up to `seconds`, and
    // returns `report` as seen then, or null when it never held.
    nlohmann::json wait_for(std::string const& condition, std::string const& report, double seconds)
    {
        auto const deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (true) {
            // In slices: the driver gives one script 30 s at most.
            auto const seen = run("until(() => " + condition + ", (met) => done({ met, report: " + report + " }));");
            if (seen.value("met", false)) {
                return seen["report"];
            }
            if (Clock::now() > deadline || !seen.is_object()) {
                ADD_FAILURE() << "never held: " << condition << "; last seen " << seen.dump();
                return nullptr;
            }
        }
    }

    // Clicks `name` once the script that does it has returned, since the
    // click opens the page's confirmation and a driver command cannot
    // wait for a page that waits for the user.
    void click_later(std::string const& name)
    {
        run("const b = button(" + nlohmann::json(name).dump() + "); setTimeout(() => b.click()); done(!!b);");
    }

    // The question the page asks, answered with OK or Cancel.
    std::string answer_confirmation(bool accept)
    {
        auto question = m_driver.wait_for_alert(m_session, 30);
        EXPECT_TRUE(question.has_value()) << question.error();
        auto answered = accept ? m_driver.accept_alert(m_session) : m_driver.dismiss_alert(m_session);
        EXPECT_TRUE(answered.has_value()) << answered.error();
        return question.value_or("");
    }

private:
    WebDriver& m_driver;
    std::string m_session;
};

// The page's calls to the core, counted from here on by command name: the
// script wraps the handler that the page's bridge posts its calls to.
constexpr char const* k_count_calls = R"(
    const handler = window.webkit?.messageHandlers?.tavrinHost;
    const counts = {};
    if (handler) {
        const post = handler.postMessage.bind(handler);
        handler.postMessage = (message) => {
            counts[message.command] = (counts[message.command] ?? 0) + 1;
            return post(message);
        };
        window.__journeyCalls = counts;
    }
    done({ counting: !!handler && handler.postMessage !== undefined, status: text('.statusbar .statustext') });
)";

// `count` messages in threads of three, the newest thread last: each
// reply names its thread's first message in References. The newest
// message comes from `newest_from`, about the harbour.
std::string threaded_inbox(int count, std::string const& newest_from)
{
    nlohmann::json messages = nlohmann::json::array();
    for (int n = 1; n <= count; ++n) {
        int const root = n - (n - 1) % 3;
        bool const newest_thread = root + 2 >= count;
        std::string const topic = newest_thread ? "Harbour lights" : "Topic " + std::to_string(root);
        nlohmann::json headers = nlohmann::json::array({
            { "From", n == count ? newest_from : "Person " + std::to_string(n % 7) + " <person@example.com>" },
            { "To", "tester@example.com" },
            { "Subject", n == root ? topic : "Re: " + topic },
            { "Date", "Mon, 01 Sep 2025 10:00:00 +0000" },
            { "Message-ID", "<journey-" + std::to_string(n) + "@example.com>" },
        });
        if (n != root) {
            headers.push_back({ "References", "<journey-" + std::to_string(root) + "@example.com>" });
        }
        std::string const body = n == count ? "Can you look over the harbour plan before Friday?\n"
                                            : "Message " + std::to_string(n) + "\n";
        messages.push_back({ { "headers", headers }, { "body", body }, { "flags", "S" } });
    }
    return nlohmann::json { { "messages", messages } }.dump();
}

// The whole delivered message, or nothing when it did not arrive.
std::optional<std::string> delivered(TestMailbox const& mailbox, std::string const& message_id)
{
    return testing::output_of(shell_word(TAVRIN_TEST_SERVERS_DIR "/imap-fetch") + " "
        + shell_word(core::testing::required_env("TAVRIN_TEST_IMAP_HOST")) + " "
        + shell_word(core::testing::required_env("TAVRIN_TEST_IMAP_PORT")) + " " + shell_word(mailbox.user()) + " "
        + shell_word(mailbox.password()) + " " + shell_word(message_id) + " 30");
}

// The outbox of `account` as the program left it, each entry with its
// stored Message-ID: read through the program's own start-up, once the
// window has closed and the data folder is free again.
struct StoredEntry {
    storage::OutboxEntry entry;
    std::string message_id;
};
std::vector<StoredEntry> stored_outbox(mail::AccountId const& account)
{
    host::StateRegistry states;
    base::UserFolders const folders;
    std::vector<StoredEntry> found;
    // The program may take a moment to let go of the data folder.
    std::optional<host::SetupFailure> failure;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto set_up = core::setup_app(folders, states, {});
        if (set_up) {
            failure.reset();
            break;
        }
        failure = set_up.error();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(failure.has_value()) << failure->text;
    auto state = states.find<core::AppState>();
    if (!state) {
        return found;
    }
    auto store = state->store.lock();
    EXPECT_TRUE(store.has_value());
    if (!store) {
        return found;
    }
    auto entries = storage::list_outbox(**store, account, std::numeric_limits<std::int64_t>::max(), 50);
    EXPECT_TRUE(entries.has_value());
    for (auto const& entry : entries.value_or(std::vector<storage::OutboxEntry> {})) {
        auto message_id = storage::load_outbox_message_id(**store, account, entry.id);
        found.push_back({ entry, message_id.value_or("") });
    }
    return found;
}

void require_services()
{
    for (char const* name : { "DISPLAY", "TAVRIN_TEST_MAILSEED", "TAVRIN_TEST_IMAP_HOST", "TAVRIN_TEST_SMTP_HOST" }) {
        ASSERT_NE(std::getenv(name), nullptr) << name << " is not set: start the test services first";
    }
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

TEST(PageJourney, SyncsAFewThousandMessagesThenReadsSearchesRepliesUndoesAndSends)
{
    require_services();
    auto const journey_start = Clock::now();
    testing::ProgramProfile const profile(
        fs::temp_directory_path() / ("tavrin-page-journey-" + test_names::process_tag()));
    ASSERT_TRUE(profile.started()) << "the private keyring did not start";

    constexpr int k_messages = 3000;
    TestMailbox const recipient("journey-rcpt");
    // The page sends only to a domain with a dot.
    std::string const recipient_address
        = recipient.user() + "@" + core::testing::required_env("TAVRIN_TEST_SMTP_DOTTED_DOMAIN");
    TestMailbox const mailbox("journey");
    mailbox.add(threaded_inbox(k_messages, "Rita Rowe <" + recipient_address + ">"));
    auto const account = mailbox.account(TestMailbox::Submission::Postfix);
    auto const connected = profile.connect(account, mailbox.password());
    ASSERT_TRUE(connected.contains("result")) << connected.dump();

    auto driver = WebDriver::start();
    ASSERT_TRUE(driver.has_value()) << driver.error();
    auto const launch = Clock::now();
    auto session = driver->new_session(TAVRIN_MAIL_EXE, { "--automation" });
    ASSERT_TRUE(session.has_value()) << session.error();
    Window window(*driver, *session);
    auto const counting = window.run(k_count_calls);
    ASSERT_EQ(counting.value("counting", false), true) << counting.dump();

    // The schedule syncs the whole history on its own; the list and the
    // status text follow every batch.
    auto const synced = window.wait_for("document.querySelector('.listpane')?.dataset.history === 'complete'",
        "({ status: text('.statusbar .statustext'), inbox: text('.sidebar .view.current .count'),"
        "   first: text('#mail-option-0 .subject'), calls: window.__journeyCalls,"
        "   total: new Intl.NumberFormat().format(3000) })",
        240);
    double const synced_after = seconds_since(launch);
    ASSERT_TRUE(synced.is_object());
    // Grouped the way the page's locale groups digits.
    std::string const total = synced.value("total", "");
    EXPECT_TRUE(std::regex_match(
        synced.value("status", ""), std::regex(total + " / " + total + " headers · [0-9]+ bodies cached")))
        << synced.dump();
    EXPECT_EQ(synced["inbox"], "50");
    EXPECT_EQ(synced["first"], "Re: Harbour lights · 3");
    int const sync_calls = synced["calls"].value("sync", 0);
    // One batch is at most 100 headers.
    EXPECT_GE(sync_calls, k_messages / 100);
    std::cout << "launch to the synced list of " << k_messages << " messages: " << synced_after << " s, " << sync_calls
              << " sync calls (page calls: " << synced["calls"].dump()
              << "; status when counting began: " << counting["status"] << ")\n";

    // Open the newest conversation: its body comes from the server, its
    // conversation from the store.
    auto const opened = window.run(R"(
        document.querySelector('#mail-option-0 .message').click();
        until(() => text('.readerbody')?.startsWith('Can you'), () => done({
            subject: text('.readersubject'),
            body: text('.readerbody'),
            sender: text('.readersender'),
            address: text('.senderaddress'),
            to: text('.readerto'),
            conversation: [...document.querySelectorAll('.conversationitem')].map((b) => b.textContent),
            count: text('.conversationcount'),
        }));)");
    EXPECT_EQ(opened,
        (nlohmann::json {
            { "subject", "Re: Harbour lights" },
            { "body", "Can you look over the harbour plan before Friday?\r\n" },
            { "sender", "Rita Rowe" },
            { "address", recipient_address },
            { "to", "to " + account.email },
            { "conversation",
                { "Rita Rowe · Re: Harbour lights", "Person 3 · Re: Harbour lights", "Person 2 · Harbour lights" } },
            { "count", "3 cached messages" },
        }));

    // The core's full-text search finds it among the few thousand.
    auto const found = window.run(R"(
        fill(document.querySelector('input[type=search]'), 'harbour');
        until(() => text('.tabcount') === '1 conversations', () => {
            const seen = [text('.tabcount'), text('#mail-option-0 .subject')];
            fill(document.querySelector('input[type=search]'), '');
            done(seen);
        });)");
    EXPECT_EQ(found, (nlohmann::json { "1 conversations", "Harbour lights · 3" }));

    // Reply; declining the question leaves compose as it was.
    auto const replying = window.run(R"(
        button('Reply').click();
        until(() => document.querySelector('.composeform'), () => {
            fill(document.querySelector('.composebody'), 'Looks good to me.');
            done({ to: document.querySelector('input[type=email]').value,
                   subject: document.querySelector('.composeform input[type=text]').value });
        });)");
    // "Re: " once more, as a reply always adds it.
    EXPECT_EQ(replying, (nlohmann::json { { "to", recipient_address }, { "subject", "Re: Re: Harbour lights" } }));
    std::string const question = "Send this message to " + recipient_address + " through " + account.email + "?";
    window.click_later("Review & send");
    EXPECT_EQ(window.answer_confirmation(false), question);
    EXPECT_EQ(window.run("done([!!document.querySelector('.composeform'), valueOf('.composebody'), dialogStatus()]);"),
        (nlohmann::json {
            true, "Looks good to me.", "Cached inbox restored · provider connection checked on refresh" }));

    // Send, then take it back within the hold: the draft returns to
    // compose, disabled until the held submission has ended, and no
    // error follows.
    window.click_later("Review & send");
    EXPECT_EQ(window.answer_confirmation(true), question);
    auto const undone = window.run(R"(
        until(() => button('Undo send'), (shown) => {
            button('Undo send').click();
            until(() => document.querySelector('.composeform') && !button('Undo send'), () => done({
                shown,
                status: dialogStatus(),
                body: valueOf('.composebody'),
                disabled: document.querySelector('.composebody').disabled,
            }));
        });)");
    EXPECT_EQ(undone,
        (nlohmann::json { { "shown", true }, { "status", "Send cancelled. Your message is restored as a draft." },
            { "body", "Looks good to me." }, { "disabled", true } }));
    auto const after_hold = window.wait_for(
        "!document.querySelector('.composebody').disabled", "[dialogStatus(), valueOf('.composebody')]", 60);
    EXPECT_EQ(
        after_hold, (nlohmann::json { "Send cancelled. Your message is restored as a draft.", "Looks good to me." }));

    // Send again and let the hold pass: the provider accepts it.
    window.click_later("Review & send");
    EXPECT_EQ(window.answer_confirmation(true), question);
    window.run("until(() => !document.querySelector('.composeform'), () => "
               "document.querySelector('.newmessage').click()); done(0);");
    auto const accepted
        = window.wait_for("dialogStatus() === 'Message accepted by the SMTP provider.'", "!!button('Undo send')", 60);
    EXPECT_EQ(accepted, false);

    // The outbox lists it as accepted.
    auto const outbox = window.run(R"(
        document.querySelector('[aria-label="Close dialog"]').click();
        button('Outbox').click();
        until(() => document.querySelector('.outboxentry'), () => done(
            [...document.querySelectorAll('.outboxentry')].map((e) => [...e.children].map((c) => c.textContent))));)");
    EXPECT_EQ(
        outbox, (nlohmann::json { { "Re: Re: Harbour lights", recipient_address, "Accepted by the mail server" } }));

    driver->delete_session(*session);
    double const window_seconds = seconds_since(launch);

    // It arrived in the recipient's inbox with the Message-ID it was queued with.
    auto const entries = stored_outbox(account.id);
    ASSERT_EQ(entries.size(), 1U) << "the undone send left no entry behind, the sent one stays";
    EXPECT_EQ(entries[0].entry.state, storage::OutboxState::Sent);
    ASSERT_FALSE(entries[0].message_id.empty());
    auto const message = delivered(recipient, entries[0].message_id);
    ASSERT_TRUE(message.has_value()) << "the sent message did not arrive";
    EXPECT_NE(message->find("Message-ID: " + entries[0].message_id), std::string::npos) << *message;
    EXPECT_NE(message->find("Subject: Re: Re: Harbour lights"), std::string::npos) << *message;
    EXPECT_NE(message->find("Looks good to me."), std::string::npos) << *message;

    std::cout << "journey: " << seconds_since(journey_start) << " s in all, " << window_seconds
              << " s with the window open\n";
    profile.remove_program_files();
}

TEST(PageJourney, ARefusedSubmissionShowsItsTextAndStaysInTheOutbox)
{
    require_services();
    testing::ProgramProfile const profile(
        fs::temp_directory_path() / ("tavrin-page-refused-" + test_names::process_tag()));
    ASSERT_TRUE(profile.started()) << "the private keyring did not start";

    TestMailbox const mailbox("journey-refused");
    mailbox.add(threaded_inbox(6, "Rita Rowe <rita@example.com>"));
    // A server that refuses the recipient: a real one would not on demand.
    std::optional<ScriptedSmtpServer> smtp(std::in_place, test_smtp::replying("rcpt", "554 5.7.1 Recipient refused"));
    auto account = mailbox.account(TestMailbox::Submission::None);
    account.smtp_host = "127.0.0.1";
    account.smtp_port = smtp->port();
    auto const connected = profile.connect(account, mailbox.password());
    ASSERT_TRUE(connected.contains("result")) << connected.dump();

    auto driver = WebDriver::start();
    ASSERT_TRUE(driver.has_value()) << driver.error();
    auto session = driver->new_session(TAVRIN_MAIL_EXE, { "--automation" });
    ASSERT_TRUE(session.has_value()) << session.error();
    Window window(*driver, *session);
    ASSERT_TRUE(window.wait_for("document.querySelector('.listpane')?.dataset.history === 'complete'", "true", 120)
            .is_boolean());

    // Review & send: the server refuses it after the hold.
    window.run(R"(
        document.querySelector('.newmessage').click();
        until(() => document.querySelector('.composeform'), () => {
            fill(document.querySelector('input[type=email]'), 'someone@example.com');
            fill(document.querySelector('.composeform input[type=text]'), 'Refused');
            fill(document.querySelector('.composebody'), 'This one will not pass.');
            done(0);
        });)");
    window.click_later("Review & send");
    EXPECT_EQ(
        window.answer_confirmation(true), "Send this message to someone@example.com through " + account.email + "?");
    window.run("until(() => !document.querySelector('.composeform'), () => "
               "document.querySelector('.newmessage').click()); done(0);");
    std::string const refused = "The mail server rejected this submission. Review account and recipient settings.";
    EXPECT_EQ(window.wait_for("dialogStatus()?.startsWith('Submission stopped.')", "dialogStatus()", 60),
        "Submission stopped. Review the existing entry in Outbox. " + refused);
    EXPECT_TRUE(smtp->wait_for({ .over_tls = true, .text = "RCPT TO:<someone@example.com>" }));
    // From here on nothing listens on the account's submission port.
    smtp.reset();

    // Queue another for later; the outbox holds both, the refused one
    // without actions.
    auto const listed = window.run(R"(
        fill(document.querySelector('input[type=email]'), 'later@example.com');
        fill(document.querySelector('.composeform input[type=text]'), '');
        button('Queue for later').click();
        until(() => !document.querySelector('.composeform'), () => {
            button('Outbox').click();
            until(() => document.querySelectorAll('.outboxentry').length === 2, () => done(
                [...document.querySelectorAll('.outboxentry')].map((e) => [...e.children].map((c) => c.textContent))));
        });)");
    EXPECT_EQ(listed,
        (nlohmann::json {
            { "(No subject)", "later@example.com", "Queued · waiting for submission",
                "Review & submitDiscard queued message" },
            { "Refused", "someone@example.com",
                "Not submitted · the server rejected the message or local preparation failed" },
        }));

    // Declining the discard keeps it; submitting it finds no server: busy
    // through the hold, then the core's text, and it stays, marked as a
    // submission whose outcome nobody can know.
    window.click_later("Discard queued message");
    EXPECT_EQ(window.answer_confirmation(false), "Discard the queued message to later@example.com?");
    window.click_later("Review & submit");
    EXPECT_EQ(window.answer_confirmation(true), "Submit this queued message to later@example.com?");
    auto const busy = window.run(R"(
        until(() => text('.outboxdialog .modalstatus') === 'Reading local outbox…', (met) => done({
            met,
            enabled: [...document.querySelectorAll('.outboxdialog button')].filter((b) => !b.disabled)
                .map((b) => b.textContent || b.getAttribute('aria-label')),
        }));)");
    EXPECT_EQ(busy, (nlohmann::json { { "met", true }, { "enabled", { "Close outbox" } } }));
    auto const stopped = window.wait_for("text('.outboxdialog .modalstatus') !== 'Reading local outbox…'",
        "[text('.outboxdialog .modalstatus'), [...document.querySelectorAll('.outboxentry .state')].map((s) => "
        "s.textContent)]",
        60);
    EXPECT_EQ(stopped,
        (nlohmann::json { "Submission outcome is unknown. Review before retrying.",
            { "Delivery uncertain · check your provider’s Sent folder before sending again",
                "Not submitted · the server rejected the message or local preparation failed" } }));

    driver->delete_session(*session);
    profile.remove_program_files();
}

} // namespace tavrin::shell
