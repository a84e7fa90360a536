// The real program with a saved account: its inbox is synced through the
// core first (the headless tool, which starts exactly as the program does),
// then the window opens and the page restores the account and the newest
// stored headers, grouped into conversations.

#include "program_profile.h"
#include "support/mailbox.h"
#include "support/process_tag.h"
#include "support/webdriver_client.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;
using core::testing::TestMailbox;

// 300 messages in threads of three: the root 3k and its two replies, each
// reply naming the root in References. The newest three are unread.
std::string threaded_inbox()
{
    nlohmann::json messages = nlohmann::json::array();
    for (int n = 1; n <= 300; ++n) {
        int const root = n - n % 3;
        std::string const topic = "Topic " + std::to_string(root / 3);
        nlohmann::json headers = nlohmann::json::array({
            { "From", "Person " + std::to_string(n % 5) + " <person" + std::to_string(n % 5) + "@example.com>" },
            { "To", "tester@example.com" },
            { "Subject", n % 3 == 0 ? topic : "Re: " + topic },
            { "Date",
                "Mon, 01 Sep 2026 10:" + std::string(n % 60 < 10 ? "0" : "") + std::to_string(n % 60) + ":00 +0000" },
            { "Message-ID", "<restore-" + std::to_string(n) + "@example.com>" },
        });
        if (n % 3 != 0) {
            headers.push_back({ "References", "<restore-" + std::to_string(root) + "@example.com>" });
        }
        messages.push_back({ { "headers", headers }, { "body", "Message " + std::to_string(n) + "\n" },
            { "flags", n <= 297 ? "S" : "" } });
    }
    return nlohmann::json { { "messages", messages } }.dump();
}

// What the page shows once it has restored the account and its first sync
// run has found the stored history complete, read in the page. The
// restore's own message stays behind the sync status: the shared dialog's
// status line shows it.
constexpr char const* k_restored_page = R"(
    const text = (selector) => document.querySelector(selector)?.textContent ?? null;
    const until = (condition, then) => {
        const since = Date.now();
        const wait = () => condition() || Date.now() - since > 25000 ? then() : setTimeout(wait, 50);
        wait();
    };
    const button = (start) => [...document.querySelectorAll('button')].find((b) => b.textContent.startsWith(start));
    until(() => document.querySelector('.listpane')?.dataset.history === 'complete', () => {
        const shown = {
            status: text('.statusbar .statustext'),
            store: text('.statusbar .where'),
            inbox: text('.sidebar .view.current .count'),
            heading: text('.pageheading h1'),
            tabs: text('.tabcount'),
            account: text('.sidebar .account .label'),
            reader: text('.reader'),
            setsize: document.querySelector('[role=option]')?.getAttribute('aria-setsize') ?? null,
            rows: [...document.querySelectorAll('.virtualrow')].slice(0, 3).map((row) => [
                row.querySelector('.subject').textContent, row.querySelector('.message').className,
                row.querySelector('.snippet').textContent, row.querySelector('.tag').textContent]),
        };
        button('New message').click();
        until(() => document.querySelector('.modal'), () => {
            shown.dialog = text('.modal .modalstatus');
            document.querySelector('[aria-label="Close dialog"]').click();
            done(shown);
        });
    });)";

TEST(PageRestore, ShowsTheNewestStoredHeadersGroupedWithTheReaderEmpty)
{
    for (char const* name : { "DISPLAY", "TAVRIN_TEST_MAILSEED", "TAVRIN_TEST_IMAP_HOST" }) {
        ASSERT_NE(std::getenv(name), nullptr) << name << " is not set: start the test services first";
    }
    fs::path const scratch = fs::temp_directory_path() / ("tavrin-page-restore-" + test_names::process_tag());
    testing::ProgramProfile const profile(scratch);
    ASSERT_TRUE(profile.started()) << "the private keyring did not start";

    TestMailbox const mailbox("page-restore");
    mailbox.add(threaded_inbox());
    auto config = mailbox.account(TestMailbox::Submission::None);
    auto const connected = profile.connect(config, mailbox.password());
    ASSERT_TRUE(connected.contains("result")) << connected.dump();
    // Batches of at most 100 headers: a few calls store the whole history.
    bool complete = false;
    for (int batch = 0; batch < 10 && !complete; ++batch) {
        auto const synced
            = profile.headless_call({ { "id", 1 }, { "command", "sync" }, { "args", nlohmann::json::object() } });
        ASSERT_TRUE(synced.contains("result")) << synced.dump();
        complete = synced["result"]["progress"]["history_complete"] == true;
    }
    ASSERT_TRUE(complete) << "the history did not complete";

    auto driver = testing::WebDriver::start();
    ASSERT_TRUE(driver.has_value()) << driver.error();
    auto session = driver->new_session(TAVRIN_MAIL_EXE, { "--automation" });
    ASSERT_TRUE(session.has_value()) << session.error();
    auto page = driver->execute_async(*session, k_restored_page);
    ASSERT_TRUE(page.has_value()) << page.error();

    // The newest 50 of 300 (UIDs 251 to 300): UID 300 starts a thread of its
    // own, 16 full threads follow, and 251 is a reply whose root is older
    // than the page, so it stands alone: 18 conversations.
    ASSERT_TRUE(page->is_object()) << page->dump();
    // The first sync finds the history stored: all 300 headers, and the
    // few bodies the cache policy fetched.
    EXPECT_TRUE(std::regex_match(page->value("status", ""), std::regex("300 / 300 headers · [0-5] bodies cached")))
        << page->dump();
    page->erase("status");
    nlohmann::json const expected {
        { "dialog", "Cached inbox restored · provider connection checked on refresh" },
        { "store", "Encrypted desktop store" },
        { "inbox", "50" },
        { "heading", "Inbox 18" },
        { "tabs", "18 conversations" },
        { "account", "Test account" + config.email },
        { "reader", "A clear view.Select a message to start reading." },
        { "setsize", "18" },
        { "rows",
            { { "Topic 100", "message unread", "Open to fetch message body", "Test account" },
                { "Re: Topic 99 · 3", "message unread", "Open to fetch message body", "Test account" },
                { "Re: Topic 98 · 3", "message", "Open to fetch message body", "Test account" } } },
    };
    EXPECT_EQ(*page, expected);

    // Older cached headers join the list and its conversations: UIDs 201 to
    // 300 are 33 full threads and UID 300. Then the keyboard opens the
    // second conversation's newest message, whose body the core fetches.
    auto older = driver->execute_async(*session, R"(
        const text = (selector) => document.querySelector(selector)?.textContent ?? null;
        const until = (condition, then) => {
            const since = Date.now();
            const wait = () => condition() || Date.now() - since > 12000 ? then() : setTimeout(wait, 50);
            wait();
        };
        [...document.querySelectorAll('button')].find((b) => b.textContent === 'Load older cached headers').click();
        until(() => text('.sidebar .view.current .count') === '100', () => {
            const counts = [text('.sidebar .view.current .count'), text('.pageheading h1'),
                            document.querySelector('[role=option]').getAttribute('aria-setsize')];
            const list = document.querySelector('[role=listbox]');
            list.focus();
            for (const key of ['ArrowDown', 'Enter']) {
                list.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
            }
            until(() => text('.readerbody')?.startsWith('Message 299'), () =>
                done([...counts, list.getAttribute('aria-activedescendant'), text('.readersubject'),
                      text('.readerbody')?.trim()]));
        });)");
    ASSERT_TRUE(older.has_value()) << older.error();
    EXPECT_EQ(*older, (nlohmann::json { "100", "Inbox 34", "34", "mail-option-1", "Re: Topic 99", "Message 299" }));

    // A search goes to the core's full-text index and lists its answer,
    // grouped; older headers are not offered meanwhile. The answer comes
    // best match first, so the shorter subject leads the conversation.
    auto searched = driver->execute_async(*session, R"(
        const text = (selector) => document.querySelector(selector)?.textContent ?? null;
        const field = document.querySelector('input[type=search]');
        field.value = 'Topic 42';
        field.dispatchEvent(new Event('input', { bubbles: true }));
        const since = Date.now();
        const wait = () => text('.tabcount') === '1 conversations' || Date.now() - since > 20000
            ? done([text('.tabcount'), text('.virtualrow .subject'), text('.loadolder')])
            : setTimeout(wait, 50);
        wait();)");
    ASSERT_TRUE(searched.has_value()) << searched.error();
    EXPECT_EQ(*searched, (nlohmann::json { "1 conversations", "Topic 42 · 3", nullptr }));

    // Screenshots of the window at its opening size and at its narrowest.
    for (int const width : { 1366, 1000 }) {
        ASSERT_TRUE(driver->set_window_size(*session, width, 850).has_value());
        auto const laid_out = driver->execute_async(*session,
            "const since = Date.now();"
            "const wait = () => innerWidth === "
                + std::to_string(width)
                + " || Date.now() - since > 30000 ? requestAnimationFrame(() => done(innerWidth)) : setTimeout(wait, "
                  "50);"
                  "wait();");
        ASSERT_TRUE(laid_out.has_value()) << laid_out.error();
        EXPECT_EQ(*laid_out, width);
        auto png = driver->screenshot_png(*session);
        ASSERT_TRUE(png.has_value()) << png.error();
        EXPECT_EQ(png->substr(1, 3), "PNG");
        fs::path const shot = scratch / ("restored-" + std::to_string(width) + ".png");
        std::ofstream(shot, std::ios::binary) << *png;
        std::cout << "screenshot: " << shot << "\n";
    }
    driver->delete_session(*session);
    // Only the screenshots stay.
    profile.remove_program_files();
}

} // namespace
} // namespace tavrin::shell
