// The page bridge in the real view: command calls from the page reach the
// handler, and answers and channel messages come back in order.

#include "host/command_call.h"
#include "page_harness.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <webkit2/webkit2.h>

namespace tavrin::shell {
namespace {

using testing::run_in_page;
using testing::with_loaded_page;

constexpr int k_channel_messages = 100;

// A small command table standing in for the core: answered at once, refused,
// and one answered from another thread after streaming on a channel.
bool test_commands(host::CommandCall& call)
{
    if (call.name() == "echo") {
        call.resolve(call.arguments_json());
        return true;
    }
    if (call.name() == "refuse") {
        call.reject("Refused: the mailbox is read-only ✓");
        return true;
    }
    if (call.name() == "stream") {
        std::thread([call = std::move(call)]() mutable {
            auto const channel = call.channel("onProgress");
            if (!channel) {
                call.reject("no channel in onProgress");
                return;
            }
            for (int i = 0; i < k_channel_messages; ++i) {
                channel->send(nlohmann::json { { "n", i } }.dump());
            }
            call.resolve(R"({"done":true})");
        }).detach();
        return true;
    }
    return false;
}

struct BridgeCase {
    char const* name;
    char const* body;
    char const* expected;
};

constexpr BridgeCase k_cases[] = {
    { "a command resolves with its JSON result",
        "return await window.__tavrinHost.invoke('echo', { account: 'a@b', before: 4294967295, nested: [1, null] });",
        R"({"account":"a@b","before":4294967295,"nested":[1,null]})" },
    { "a command is rejected with its one text",
        "try { await window.__tavrinHost.invoke('refuse', {}); return 'resolved'; } catch (e) { return e; }",
        R"("Refused: the mailbox is read-only ✓")" },
    { "an unknown name is rejected as not found",
        "try { await window.__tavrinHost.invoke('Sync', {}); return 'resolved'; } catch (e) { return e; }",
        R"("Command Sync not found")" },
    { "a name is matched whole, even past a NUL character",
        R"(try { await window.__tavrinHost.invoke('echo\u0000x', {}); return 'resolved'; } catch (e) { return e; })",
        R"("Command echo\u0000x not found")" },
    { "arguments that are not an object are refused naming the command",
        "try { await window.__tavrinHost.invoke('echo', [1, 2]); return 'resolved'; } catch (e) { return e; }",
        R"("The arguments of command echo must be one JSON object")" },
    { "a channel delivers every message in order before the answer",
        R"(const got = [];
        const channel = new window.__tavrinHost.Channel((message) => got.push(message.n));
        const answer = await window.__tavrinHost.invoke('stream', { onProgress: channel });
        const seenAtAnswer = got.length;
        const inOrder = got.every((n, i) => n === i);
        return [answer, seenAtAnswer, inOrder];)",
        R"([{"done":true},100,true])" },
};

TEST(PageBridge, CarriesCallsAnswersAndChannelMessages)
{
    with_loaded_page(test_commands, [](DesktopApp& app) {
        for (BridgeCase const& c : k_cases) {
            // Compared as JSON: member order is not kept on the way back from the page.
            std::string const actual = run_in_page(app.main_view(), c.body);
            EXPECT_EQ(nlohmann::json::parse(actual, nullptr, false), nlohmann::json::parse(c.expected))
                << c.name << ": " << actual;
        }
    });
}

TEST(PageBridge, ChannelsStillDeliverAfterThePageIsReloaded)
{
    // The view's context menu offers "Reload": the new page numbers its
    // channels afresh and must still get every message and the answer.
    BridgeCase const& streaming = *std::ranges::find_if(
        k_cases, [](BridgeCase const& c) { return std::string_view(c.name).starts_with("a channel delivers"); });
    with_loaded_page(test_commands, [&](DesktopApp& app) {
        WebKitWebView* view = app.main_view();
        for (int load = 0; load < 2; ++load) {
            if (load > 0) {
                webkit_web_view_reload(view);
                testing::spin_until([&] { return webkit_web_view_is_loading(view); }, 5);
                ASSERT_TRUE(testing::spin_until([&] { return !webkit_web_view_is_loading(view); }, 30));
            }
            std::string const actual = run_in_page(view, streaming.body);
            EXPECT_EQ(nlohmann::json::parse(actual, nullptr, false), nlohmann::json::parse(streaming.expected))
                << "page load " << load << ": " << actual;
        }
    });
}

struct SizeCase {
    char const* name;
    std::string body; // the page's script; `limit` stands for the limit
    std::string expected;
    int sized; // calls the handler saw
};

// A call over the size limit never reaches the handler: the page's script
// refuses it before it crosses, and the bridge refuses, before parsing it,
// what gets past the script (a text that grows in UTF-8, or a page that
// posts for itself).
TEST(PageBridge, ACallOverTheSizeLimitIsRefusedBeforeItIsHandled)
{
    int sized = 0;
    auto size_of_arguments = [&sized](host::CommandCall& call) {
        if (call.name() != "size") {
            return false;
        }
        ++sized;
        call.resolve(std::to_string(call.arguments_json().size()));
        return true;
    };
    std::string const limit = "const limit = " + std::to_string(host::k_max_call_bytes) + ";\n";
    std::string const refused = nlohmann::json(std::string(host::k_oversized_call_text)).dump();
    auto const answer_of = [](std::string const& call) {
        return "try { return await " + call + "; } catch (e) { return e; }";
    };
    SizeCase const cases[] = {
        { "the largest call is handled",
            answer_of(R"(window.__tavrinHost.invoke('size', { body: 'x'.repeat(limit - '{"body":""}'.length) }))"),
            std::to_string(host::k_max_call_bytes), 1 },
        { "a byte more is refused by the page's script",
            answer_of(R"(window.__tavrinHost.invoke('size', { body: 'x'.repeat(limit - '{"body":""}'.length + 1) }))"),
            refused, 0 },
        { "a text over the limit only in UTF-8 is refused by the bridge",
            answer_of(R"(window.__tavrinHost.invoke('size', { body: '\u20ac'.repeat(limit / 2) }))"), refused, 0 },
        { "a page that posts for itself is refused by the bridge",
            R"(const handler = window.webkit.messageHandlers.tavrinHost;
            const post = handler.postMessage;
            handler.postMessage = function (message) {
              return post.call(this, { ...message, args: JSON.stringify({ body: 'x'.repeat(limit) }) });
            };
            try { return await window.__tavrinHost.invoke('size', {}); } catch (e) { return e; }
            finally { handler.postMessage = post; })",
            refused, 0 },
    };
    // Each case builds and carries tens of MiB through the page, which a
    // loaded machine with sanitizers may take well over the usual wait for.
    constexpr double k_large_call_seconds = 180;
    with_loaded_page(size_of_arguments, [&](DesktopApp& app) {
        for (SizeCase const& c : cases) {
            sized = 0;
            EXPECT_EQ(run_in_page(app.main_view(), limit + c.body, k_large_call_seconds), c.expected) << c.name;
            EXPECT_EQ(sized, c.sized) << c.name;
        }
    });
}

// What the bridge answers a document that posts to its message handler
// directly, as code that never got the bridge script would.
constexpr std::string_view k_direct_call = R"(
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavrinHost;
    if (!handler) return 'no handler';
    return JSON.parse(await handler.postMessage({ command: 'echo', args: '{}' }));)";

constexpr std::string_view k_refusal
    = R"({"ok":false,"error":"Commands are only served to the application's own page","channels":{}})";

// Waits until the view has finished loading the document at `uri`.
void wait_until_shown(WebKitWebView* view, std::string const& uri)
{
    ASSERT_TRUE(testing::spin_until(
        [&] {
            gchar const* now = webkit_web_view_get_uri(view);
            return !webkit_web_view_is_loading(view) && now != nullptr && now == uri;
        },
        testing::k_ui_wait_seconds))
        << uri << " did not load";
}

TEST(PageBridge, OtherDocumentsGetNoAnswers)
{
    // Every document below posts an echo; only the page's own may arrive.
    int echoes = 0;
    auto counted = [&echoes](host::CommandCall& call) {
        echoes += call.name() == "echo" ? 1 : 0;
        return test_commands(call);
    };
    with_loaded_page(counted, [](DesktopApp& app) {
        WebKitWebView* view = app.main_view();
        // The window never shows these documents; with its navigation guard
        // taken off the view they can be put in it, and the bridge must
        // refuse them on its own.
        guint const decide = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
        while (
            gulong const guard = g_signal_handler_find(view, G_SIGNAL_MATCH_ID, decide, 0, nullptr, nullptr, nullptr)) {
            g_signal_handler_disconnect(view, guard);
        }
        for (std::string const uri : { "tavrin://elsewhere/index.html", "tavrin://app/nope.html" }) {
            webkit_web_view_load_uri(view, uri.c_str());
            wait_until_shown(view, uri);
            EXPECT_EQ(run_in_page(view, "return typeof window.__tavrinHost;"), R"("undefined")") << uri;
            EXPECT_EQ(nlohmann::json::parse(run_in_page(view, std::string(k_direct_call)), nullptr, false),
                nlohmann::json::parse(k_refusal))
                << uri;
        }

        // Our page's own address, holding a frame of another origin: the
        // view shows our page, yet the frame's calls are not the page's.
        std::string const own = "tavrin://app/index.html";
        webkit_web_view_load_html(view, "<!doctype html><body></body>", own.c_str());
        wait_until_shown(view, own);
        EXPECT_EQ(run_in_page(view, "return await window.__tavrinHost.invoke('echo', { from: 'page' });"),
            R"({"from":"page"})")
            << "the page itself is served";
        std::string const from_frame = run_in_page(view,
            R"(
            const frame = document.createElement('iframe');
            frame.sandbox = 'allow-scripts';
            frame.srcdoc = '<script>(async () => {' + )"
                + nlohmann::json(std::string(k_direct_call)).dump() + R"( +
                '})().then((a) => parent.postMessage(a, "*"), (e) => parent.postMessage(String(e), "*"));<\/script>';
            const answer = new Promise((done) => addEventListener('message', (e) => done(e.data), { once: true }));
            document.body.appendChild(frame);
            return await answer;)");
        EXPECT_EQ(nlohmann::json::parse(from_frame, nullptr, false), nlohmann::json::parse(k_refusal)) << from_frame;
    });
    EXPECT_EQ(echoes, 1) << "a call of another document reached the core";
}

TEST(PageBridge, PageClientSeesTheShellAndCallsThroughIt)
{
    // The page's own start-up restore goes through the bridge: with no
    // account and no draft the page stays in its demo inbox inside the shell.
    int calls = 0;
    with_loaded_page(
        [&calls](host::CommandCall& call) {
            if (call.name() == "load_draft" || call.name() == "current_account") {
                ++calls;
                call.resolve("null");
                return true;
            }
            return false;
        },
        [&calls](DesktopApp& app) {
            testing::spin_until([&] { return calls == 2; }, testing::k_ui_wait_seconds);
            EXPECT_EQ(calls, 2);
            EXPECT_EQ(run_in_page(app.main_view(), "return document.querySelector('.statusbar .where').textContent;"),
                "\"Encrypted desktop store\"");
        });
}

} // namespace
} // namespace tavrin::shell

namespace tavrin::shell {
namespace {

TEST(PageBridge, PageRestoresTheSavedAccountWithItsNewestHeaders)
{
    std::string const account
        = R"({"id":"local-test","email":"tester@example.com","imap_host":"localhost","imap_port":1993,)"
          R"("smtp_host":"localhost","smtp_port":1587,"username":"tester@example.com"})";
    auto header = [](int uid) {
        return nlohmann::json { { "account", "local-test" }, { "folder", "INBOX" }, { "uid_validity", 7 },
            { "uid", uid }, { "subject", "Restored " + std::to_string(uid) }, { "from", "Mira <mira@example.com>" },
            { "date", "" }, { "message_id", "" }, { "references", "" }, { "unread", false }, { "size", 10 } };
    };
    std::string headers_args;
    auto restore = [&](host::CommandCall& call) {
        if (call.name() == "load_draft") {
            call.reject("Local storage is unavailable. Unlock your OS credential store and retry.");
        } else if (call.name() == "current_account") {
            call.resolve(account);
        } else if (call.name() == "headers") {
            headers_args = call.arguments_json();
            call.resolve(nlohmann::json::array({ header(2), header(1) }).dump());
        } else {
            return false;
        }
        return true;
    };
    with_loaded_page(restore, [&](DesktopApp& app) {
        WebKitWebView* view = app.main_view();
        testing::spin_until(
            [&] { return run_in_page(view, "return document.querySelectorAll('.listpane .message').length;") == "2"; },
            testing::k_ui_wait_seconds);
        EXPECT_EQ(nlohmann::json::parse(headers_args),
            (nlohmann::json { { "account", "local-test" }, { "before", 4294967295U } }));
        EXPECT_EQ(run_in_page(view,
                      "return [...document.querySelectorAll('.listpane .message .subject')].map(e => e.textContent);"),
            R"(["Restored 2","Restored 1"])");
        EXPECT_EQ(run_in_page(view, "return document.querySelector('.account small').textContent;"),
            R"("tester@example.com")");
        EXPECT_EQ(run_in_page(view, "return document.querySelector('.reader .emptyreader strong').textContent;"),
            R"("A clear view.")");
        // Both start-up answers set the status message; whichever came last
        // stays. The page's first sync, which this handler refuses, may have
        // reported by now: its line then holds the status text and the
        // message goes ahead of it.
        std::string const status = run_in_page(view,
            "return (document.querySelector('.statusnote') ?? document.querySelector('.statustext')).textContent;");
        EXPECT_TRUE(status == R"("Cached inbox restored · provider connection checked on refresh")"
            || status == R"("Could not restore draft")")
            << status;
    });
}

} // namespace
} // namespace tavrin::shell
