// Mail written to hurt the client, among ordinary messages in the test
// Dovecot's INBOX: header values holding bytes of the old UTF-8 forms above
// U+10FFFF, raw or inside an encoded word of a charset nobody knows. Anyone
// who can send the user a mail can deliver these, so a sync must store them
// like any other message (the bad bytes shown as U+FFFD) and move on.

#include "base/glib_owned.h"
#include "command_driver.h"
#include "mail_json.h"
#include "support/mailbox.h"
#include "support/test_env.h"

#include <cstdint>
#include <glib.h>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tavrin::core::testing {
namespace {

using nlohmann::json;

constexpr char const* k_replacement = "\xEF\xBF\xBD";

struct HostileForm {
    char const* name;
    std::string written; // as it stands in the header value
    std::string shown; // what the store keeps for it
};

std::string replacements(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += k_replacement;
    }
    return text;
}

std::vector<HostileForm> hostile_forms()
{
    return {
        { "raw-f4", "\xF4\x90\x80\x80", replacements(4) },
        { "raw-f5", "\xF5\x98\x98\x98", replacements(4) },
        { "raw-five-byte", "\xF8\x88\x80\x80\x80", replacements(5) },
        { "raw-six-byte", "\xFC\x84\x80\x80\x80\x80", replacements(6) },
        { "unknown-charset-b", "=?x-unknown?B?9JCAgA==?=", replacements(4) },
        { "unknown-charset-q", "=?x-unknown?Q?=F8=88=80=80=80?=", replacements(5) },
    };
}

std::string ordinary_message(int index)
{
    std::string const n = std::to_string(index);
    return "From: Friend " + n + " <friend@example.test>\r\nSubject: Ordinary " + n
        + "\r\nDate: Tue, 1 Jul 2003 10:52:37 +0200\r\nMessage-ID: <ordinary-" + n
        + "@example.test>\r\n\r\nNothing to see.\r\n";
}

// Every one of the six kept fields holds the form; the message also answers
// the first ordinary one, so its conversation reaches it.
std::string hostile_message(HostileForm const& form)
{
    std::string const bad = form.written;
    return "From: " + bad + " <mallory@example.test>\r\nSubject: Hostile " + form.name + " " + bad + "\r\nDate: " + bad
        + "\r\nMessage-ID: <" + std::string { form.name } + "-" + bad
        + "@example.test>\r\nReferences: <ordinary-0@example.test> <" + bad + "@example.test>\r\nIn-Reply-To: <" + bad
        + "@example.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBody " + bad + "\r\n";
}

std::string base64(std::string const& bytes)
{
    base::GCharPtr const text { g_base64_encode(reinterpret_cast<guchar const*>(bytes.data()), bytes.size()) };
    return text.get();
}

TEST(HostileMail, IllFormedHeaderBytesNeverStopTheSync)
{
    TestMailbox mailbox { "hostile" };
    auto const account = mailbox.account(TestMailbox::Submission::None);
    auto const forms = hostile_forms();

    // Ordinary and hostile messages take turns, UIDs 1, 2, 3, ...
    json messages = json::array();
    for (std::size_t i = 0; i < forms.size(); ++i) {
        messages.push_back({ { "raw_base64", base64(ordinary_message(static_cast<int>(i))) } });
        messages.push_back({ { "raw_base64", base64(hostile_message(forms[i])) } });
    }
    messages.push_back({ { "raw_base64", base64(ordinary_message(static_cast<int>(forms.size()))) } });
    mailbox.add(json { { "messages", messages } }.dump());
    auto const total = messages.size();

    TempFolder profile;
    CommandDriver driver { profile.path() };
    ASSERT_TRUE(
        driver.call("connect", args({ { "config", account_json(account) }, { "password", mailbox.password() } }))
            .resolved);

    auto const synced = driver.call("sync");
    ASSERT_TRUE(synced.resolved) << synced.text;
    auto const report = json::parse(synced.text);
    EXPECT_EQ(report.at("fetched"), total);
    EXPECT_EQ(report.at("progress").at("metadata"), total);
    EXPECT_EQ(report.at("progress").at("history_complete"), true);

    auto const page = driver.call("headers", args({ { "account", account.id }, { "before", 4294967295U } }));
    ASSERT_TRUE(page.resolved) << page.text;
    auto const stored = json::parse(page.text);
    ASSERT_EQ(stored.size(), total);
    std::set<std::string> subjects;
    json first_ordinary;
    json hostile_header;
    for (auto const& header : stored) {
        subjects.insert(header.at("subject").get<std::string>());
        if (header.at("uid") == 1) {
            first_ordinary = header;
        }
        if (header.at("uid") == 2) {
            hostile_header = header;
        }
    }
    for (auto const& form : forms) {
        SCOPED_TRACE(form.name);
        EXPECT_TRUE(subjects.contains("Hostile " + std::string { form.name } + " " + form.shown));
    }
    ASSERT_FALSE(hostile_header.is_null());
    EXPECT_EQ(hostile_header.at("from").get<std::string>(), forms[0].shown + " <mallory@example.test>");
    EXPECT_EQ(hostile_header.at("message_id").get<std::string>(), "<raw-f4-" + forms[0].shown + "@example.test>");

    // Stored rows take part in everything else like any other.
    auto const found = driver.call("search_mail", args({ { "account", account.id }, { "query", "hostile" } }));
    ASSERT_TRUE(found.resolved) << found.text;
    EXPECT_EQ(json::parse(found.text).size(), forms.size());
    // A NUL typed into the query separates terms like a blank.
    auto const nul_query
        = driver.call("search_mail", args({ { "account", account.id }, { "query", std::string("hostile\0raw", 11) } }));
    ASSERT_TRUE(nul_query.resolved) << nul_query.text;
    EXPECT_EQ(json::parse(nul_query.text).size(), 4U);

    ASSERT_FALSE(first_ordinary.is_null());
    auto const conversation = driver.call("conversation", args({ { "header", first_ordinary } }));
    ASSERT_TRUE(conversation.resolved) << conversation.text;
    EXPECT_EQ(json::parse(conversation.text).at("messages").size(), 1 + forms.size());

    auto const body = driver.call("body", args({ { "header", hostile_header } }));
    ASSERT_TRUE(body.resolved) << body.text;
    EXPECT_EQ(json::parse(body.text), "Body " + forms[0].shown + "\r\n");
}

} // namespace
} // namespace tavrin::core::testing
