// A new user in the real program: an empty profile starts in demo mode, the
// account is connected from the settings dialog, the page's sync schedule
// fetches the inbox and the list fills; a wrong password is refused with
// the core's text; the storage preferences are read and saved.

#include "page_script.h"
#include "program_profile.h"
#include "support/mailbox.h"
#include "support/process_tag.h"
#include "support/webdriver_client.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;
using core::testing::TestMailbox;
using testing::page_script;

constexpr int k_messages = 250;

// Fills the settings form with the account and `password`, submits it with
// "Test & connect" and reports when the dialog has closed or its status
// line has changed: the dialog, its status line, the password field and
// every status-bar text seen since the click.
std::string connect_script(nlohmann::json const& values, std::string const& password)
{
    return page_script(R"(
        const values = )"
        + values.dump() + R"(;
        if (!document.querySelector('.settings')) button('Open settings').click();
        for (const [name, value] of Object.entries(values)) setField(fieldLabelled(name), String(value));
        setField(fieldLabelled('Password'), )"
        + nlohmann::json(password).dump() + R"();
        const before = text('.modalstatus');
        const seen = [];
        const record = () => seen.at(-1) !== text('.statusbar .statustext') && seen.push(text('.statusbar .statustext'));
        const observer = new MutationObserver(record);
        observer.observe(document.querySelector('.statusbar'), { subtree: true, childList: true, characterData: true });
        button('Test & connect').click();
        until(() => !document.querySelector('.settings') || (text('.modalstatus') !== before && !button('Test & connect')?.disabled), () => {
            observer.disconnect();
            done({
                dialog: !!document.querySelector('.settings'),
                dialogStatus: text('.modalstatus'),
                password: fieldLabelled('Password')?.value ?? null,
                imapPort: fieldLabelled('imap port')?.value ?? null,
                statusSeen: seen,
            });
        });)");
}

TEST(PageNewUser, ConnectsFromSettingsSyncsAndKeepsStoragePreferences)
{
    for (char const* name : { "DISPLAY", "TAVRIN_TEST_MAILSEED", "TAVRIN_TEST_IMAP_HOST", "TAVRIN_TEST_SMTP_HOST",
             "TAVRIN_TEST_RELEASE_URL" }) {
        ASSERT_NE(std::getenv(name), nullptr) << name << " is not set: start the test services first";
    }
    testing::ProgramProfile const profile(
        fs::temp_directory_path() / ("tavrin-page-new-user-" + test_names::process_tag()));
    ASSERT_TRUE(profile.started()) << "the private keyring did not start";
    // The page's own update check finds nothing newer, so no dialog opens by itself.
    std::string const no_release
        = std::string(std::getenv("TAVRIN_TEST_RELEASE_URL")) + "/releases/latest.json?status=204";
    setenv("TAVRIN_TEST_UPDATE_ENDPOINT", no_release.c_str(), 1);

    TestMailbox const mailbox("page-new-user");
    mailbox.bulk(k_messages);
    auto const config = mailbox.account(TestMailbox::Submission::Postfix);
    nlohmann::json const values { { "Account ID", config.id.value() }, { "email", config.email },
        { "username", config.username }, { "imap host", config.imap_host }, { "imap port", config.imap_port },
        { "smtp host", config.smtp_host }, { "smtp port", config.smtp_port } };

    auto driver = testing::WebDriver::start();
    ASSERT_TRUE(driver.has_value()) << driver.error();
    auto const launched = std::chrono::steady_clock::now();
    auto session = driver->new_session(TAVRIN_MAIL_EXE, { "--automation" });
    ASSERT_TRUE(session.has_value()) << session.error();

    // An empty profile: the demo inbox, kept in the encrypted desktop store.
    auto demo = driver->execute_async(*session, page_script(R"(
        until(() => document.querySelector('.virtualrow'), () => done([text('.statusbar .statustext'),
            text('.statusbar .where'), text('.sidebar .view.current .count'), text('.sidebar .account .label')]));)"));
    ASSERT_TRUE(demo.has_value()) << demo.error();
    EXPECT_EQ(*demo,
        (nlohmann::json {
            "Synthetic demo · no account connected", "Encrypted desktop store", "36", "Your workspaceLocal demo" }));

    auto connected = driver->execute_async(*session, connect_script(values, mailbox.password()));
    ASSERT_TRUE(connected.has_value()) << connected.error();
    EXPECT_EQ((*connected)["dialog"], false) << connected->dump();
    EXPECT_EQ((*connected)["statusSeen"][0], "Connected securely · select Refresh to sync 100 UIDs")
        << connected->dump();

    // The schedule runs batches until the history is complete; the list
    // shows the newest page of 50 stored headers.
    std::string const synced_text = std::to_string(k_messages) + " / " + std::to_string(k_messages) + " headers · ";
    nlohmann::json synced;
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto seen = driver->execute_async(*session,
            page_script(R"(
            const synced = () => text('.statusbar .statustext')?.startsWith()"
                + nlohmann::json(synced_text).dump() + R"()
                && text('.sidebar .view.current .count') === '50';
            until(synced, (ok) => done({ ok: !!ok, status: text('.statusbar .statustext'),
                inbox: text('.sidebar .view.current .count'), account: text('.sidebar .account .label'),
                first: text('#mail-option-0 .subject'), reader: text('.reader') }));)"));
        ASSERT_TRUE(seen.has_value()) << seen.error();
        synced = *seen;
        if (synced["ok"] == true) {
            break;
        }
    }
    auto const filled = std::chrono::steady_clock::now();
    ASSERT_EQ(synced["ok"], true) << synced.dump();
    EXPECT_EQ(synced["account"], "Test account" + config.email);
    EXPECT_EQ(synced["first"], "Message " + std::to_string(k_messages));
    EXPECT_EQ(synced["reader"], "A clear view.Select a message to start reading.");
    std::cout << "new user, launch to the first fully synced list: "
              << std::chrono::duration<double>(filled - launched).count() << " s\n";

    // Connecting again with a wrong password: the core's text, in the still
    // open dialog, with every field as typed; the account stays connected.
    auto refused = driver->execute_async(*session, connect_script(values, "not-the-password"));
    ASSERT_TRUE(refused.has_value()) << refused.error();
    refused->erase("statusSeen");
    EXPECT_EQ(*refused,
        (nlohmann::json { { "dialog", true }, { "dialogStatus", "Authentication failed. Check account configuration." },
            { "password", "not-the-password" }, { "imapPort", std::to_string(config.imap_port) } }));

    // Storage preferences: the stored policy and the usage are read, the
    // budget becomes 100 MB and is saved; opened again, the dialog reads it back.
    auto storage = driver->execute_async(*session, page_script(R"(
        const section = () => document.querySelector('[aria-label="Local mail storage"]');
        const read = () => ({ mode: fieldLabelled('Storage mode').value, days: fieldLabelled('Recent message window')?.value,
            budget: fieldLabelled('Body cache budget').value, usage: section().querySelector('.usage')?.textContent ?? null });
        until(() => section().querySelector('.usage'), () => {
            const before = read();
            setField(fieldLabelled('Body cache budget'), '100');
            button('Save storage preferences').click();
            until(() => section().querySelector('[role=status]').textContent !== '', () => {
                const saved = { ...read(), message: section().querySelector('[role=status]').textContent };
                button('Close dialog').click();
                button('Open settings').click();
                until(() => section()?.querySelector('.usage'), () => done({ before, saved, again: read() }));
            });
        });)"));
    ASSERT_TRUE(storage.has_value()) << storage.error();
    std::string const usage_shape = R"(^\d+\.\d MB cached · \d+\.\d MB protected$)";
    for (char const* moment : { "before", "saved", "again" }) {
        EXPECT_TRUE(testing::matches((*storage)[moment]["usage"], usage_shape)) << storage->dump();
    }
    (*storage)["before"].erase("usage");
    (*storage)["saved"].erase("usage");
    (*storage)["again"].erase("usage");
    EXPECT_EQ(*storage,
        (nlohmann::json {
            { "before", { { "mode", "Smart" }, { "days", "60" }, { "budget", "250" } } },
            { "saved",
                { { "mode", "Smart" }, { "days", "60" }, { "budget", "100" },
                    { "message", "Storage preferences saved on this device." } } },
            { "again", { { "mode", "Smart" }, { "days", "60" }, { "budget", "100" } } },
        }));

    driver->delete_session(*session);
    profile.remove_program_files();
}

} // namespace
} // namespace tavrin::shell
