// What the page in the real window may ask of the shell itself: granted
// component operations answer, the rest are refused and change nothing, the
// program's own commands and channels pass unchecked, and a window of
// another name gets no grant at all.

#include "app/shell_config.h"
#include "core/commands/command_table.h"
#include "core/dispatcher.h"
#include "page_harness.h"
#include "updates/built_in.h"
#include "updates/register_updater.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>
#include <webkit2/webkit2.h>

namespace tavrin::shell {
namespace {

using Json = nlohmann::json;
using testing::run_in_page;
using testing::with_loaded_page;

// Calls `name` from the page: {"ok": value} or {"refused": text}.
Json call_from_page(WebKitWebView* view, std::string const& name, std::string const& args_js = "{}")
{
    // The name is JSON-encoded so any quote in it stays inside a string literal, while args_js
    // goes in as raw JavaScript source, so it can be an object literal or hold a live Channel. A
    // rejected invoke is caught and its thrown value is returned under "refused" instead of
    // escaping the script.
    std::string const answer = run_in_page(view,
        "try { return { ok: await window.__tavrinHost.invoke(" + Json(name).dump() + ", " + args_js
            + ") }; } catch (e) { return { refused: e }; }");
    // Parsing is done with exceptions off: an answer that is not JSON becomes a discarded value,
    // which equals none of the expected objects, so the comparison fails instead of the test
    // aborting.
    return Json::parse(answer, nullptr, false);
}

// The same shape call_from_page returns when the page's invoke rejects with a plain string.
Json refused(std::string const& text)
{
    return Json { { "refused", text } };
}

// The shape call_from_page returns when the invoke resolves, with the resolved value under "ok".
Json answered(Json value)
{
    return Json { { "ok", std::move(value) } };
}

// One page call: the operation name and its argument object written as JavaScript source.
struct PageCall {
    char const* name;
    char const* args;
};

// Each of these makes, changes, hides or ends a window, view or the program, or drives the
// updater; none is in the main window's grants, so each must come back with the ACL refusal and
// have no effect.
constexpr PageCall k_refused_calls[] = {
    { "windows.set_title", "{ title: 'changed by the page' }" },
    { "windows.close", "{}" },
    { "windows.destroy", "{}" },
    { "windows.hide", "{}" },
    { "windows.create", "{ label: 'second', url: 'index.html' }" },
    { "views.create", "{ label: 'second', url: 'index.html' }" },
    { "views.close", "{}" },
    { "application.exit", "{ code: 0 }" },
    { "application.restart", "{}" },
    { "updates.check", "{}" },
    { "updates.download", "{}" },
    { "updates.install", "{ bytes: [] }" },
    { "updates.download_and_install", "{}" },
};

// Queries are checked before and after the refusals, so a refused call that still ran would show
// up as a changed title, a hidden window or an extra window or view.
TEST(PagePermissions, WindowQueriesAnswerWhileChangesAndTheUpdaterAreRefusedAndChangeNothing)
{
    // No program dispatcher is passed, so only the shell's own component operations can answer
    // here.
    with_loaded_page(nullptr, [](DesktopApp& app) {
        WebKitWebView* view = app.main_view();
        EXPECT_EQ(call_from_page(view, "windows.title"), answered("TAVRIN/mail"));
        EXPECT_EQ(call_from_page(view, "windows.inner_size"), answered(Json { { "width", 1366 }, { "height", 850 } }));

        for (PageCall const& c : k_refused_calls) {
            EXPECT_EQ(call_from_page(view, c.name, c.args),
                refused("Command " + std::string(c.name) + " not allowed by ACL"));
        }
        // Each later call goes round the main loop, after whatever a refused
        // call might have set going.
        EXPECT_EQ(call_from_page(view, "windows.title"), answered("TAVRIN/mail"));
        // The GTK checks that follow only mean something if they look at the window that holds the
        // page's view.
        ASSERT_EQ(app.main_window(), GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
        // GTK is read directly, independent of the shell's own answer, to confirm that the title
        // is unchanged and the window is still shown.
        EXPECT_STREQ(gtk_window_get_title(app.main_window()), "TAVRIN/mail");
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(app.main_window())));
        // Exactly one view and one window are listed, so neither refused create call made a
        // "second".
        EXPECT_EQ(call_from_page(view, "views.list"), answered(Json::parse(R"([{"label":"main","window":"main"}])")));
        EXPECT_EQ(call_from_page(view, "windows.list"), answered(Json::array({ "main" })));
    });
}

// The program's commands: the page's update flow among them.
constexpr char const* k_program_commands[] = {
    "current_account",
    "load_draft",
    "save_draft",
    "headers",
    "search_mail",
    "conversation",
    "queue_message",
    "undo_queued",
    "discard_queued",
    "outbox",
    "pause_sync",
    "sync_progress",
    "cache_policy",
    "set_cache_policy",
    "cache_usage",
    "connect",
    "body",
    "send",
    "submit_queued",
    "sync",
    "cache_recent",
    "check_update",
    "download_update",
    "install_update",
};

TEST(PagePermissions, EveryProgramCommandReachesTheDispatcherUncheckedTheUpdateFlowAmongThem)
{
    // The real dispatcher with the updater registered as start-up does it
    // (without a public key, so nothing goes to the network) and no mail
    // state: each mail command answers with its own failure, which shows it
    // was reached.
    host::StateRegistry states;
    // The updater is registered as at start-up, but with the public key cleared; with no key
    // nothing goes to the network, and check_update answers with "configured" false.
    updates::UpdaterSettings settings = updates::built_in_updater_settings();
    settings.public_key.clear();
    ASSERT_TRUE(updates::register_updater(states, std::move(settings)));
    host::Runtime runtime;
    std::vector<std::string> reached;
    // Captures `reached` by reference and records each name before handing the call to the real
    // dispatcher, so the list can be checked after the page is gone.
    auto dispatcher = [&](host::CommandCall& call) {
        reached.push_back(call.name());
        return core::dispatch_command(call, states, runtime);
    };
    with_loaded_page(dispatcher, [&](DesktopApp& app) {
        // Drops the names the page sent while loading, so only the calls made in this loop are
        // counted.
        reached.clear(); // the page's own start-up calls
        for (char const* name : k_program_commands) {
            Json const answer = call_from_page(app.main_view(), name);
            // ASSERT returns from the lambda, so a page that gives no parseable answer ends the
            // loop at the first such command.
            ASSERT_FALSE(answer.is_discarded()) << name;
            // An answer with no "refused" key yields an empty text, which passes the ACL check
            // below.
            std::string const text = answer.value("refused", "");
            EXPECT_EQ(text.find("not allowed by ACL"), std::string::npos) << name << ": " << text;
            // The "not found" check applies only to names in the command table, since each of
            // those must have reached its handler.
            if (core::find_command(core::command_table(), name) != nullptr) {
                EXPECT_NE(text, "Command " + std::string(name) + " not found") << name;
            }
        }
        // The page's update flow works while the updater's own operations
        // stay out of its reach.
        EXPECT_EQ(call_from_page(app.main_view(), "check_update"),
            answered(Json { { "configured", false }, { "available", nullptr } }));
        EXPECT_EQ(
            call_from_page(app.main_view(), "updates.check"), refused("Command updates.check not allowed by ACL"));
    });
    // Every program command, the three update commands among them, must appear in `reached`, which
    // shows that no permission check stopped it before the dispatcher.
    for (char const* name : k_program_commands) {
        EXPECT_NE(std::ranges::find(reached, name), reached.end()) << name << " never reached the dispatcher";
    }
}

constexpr int k_messages = 20;

TEST(PagePermissions, ChannelMessagesArriveWithoutAnyGrant)
{
    // Returning false leaves every name except download_update unhandled. Returning true takes the
    // call, and the answer comes later from another thread.
    auto streaming = [](host::CommandCall& call) {
        if (call.name() != "download_update") {
            return false;
        }
        // The call is moved into a detached thread, so it outlives the handler, and its messages
        // and its resolution are sent from off the main loop.
        std::thread([call = std::move(call)]() mutable {
            auto const channel = call.channel("onProgress");
            // A missing onProgress channel ends the loop before any message is sent; the call is
            // still resolved.
            for (int i = 0; channel && i < k_messages; ++i) {
                channel->send(Json { { "downloaded", i }, { "total", k_messages } }.dump());
            }
            // The call is resolved only after every send, and the expected array lists 0 to 19 in
            // order, so each message must reach the page, in order, before the awaited invoke
            // returns.
            call.resolve("null");
        }).detach();
        return true;
    };
    with_loaded_page(streaming, [](DesktopApp& app) {
        std::string const seen = run_in_page(app.main_view(), R"(
            const got = [];
            const channel = new window.__tavrinHost.Channel((message) => got.push(message.downloaded));
            await window.__tavrinHost.invoke('download_update', { version: '0.1.2', onProgress: channel });
            return got;)");
        Json expected = Json::array();
        for (int i = 0; i < k_messages; ++i) {
            expected.push_back(i);
        }
        EXPECT_EQ(Json::parse(seen, nullptr, false), expected);
    });
}

TEST(PagePermissions, AWindowOfAnotherNameGetsNoGrantButStillReachesTheProgram)
{
    // The only window in the configuration is renamed "second", while the program's capability
    // names "main", so no grant matches the page.
    AppContext context = generated_context(AssetMap(k_page_assets));
    context.config.windows.front().label = "second";
    // Resolves with its own arguments, so a page call with { n: 1 } answers {"n":1}.
    auto echo = [](host::CommandCall& call) {
        if (call.name() != "echo") {
            return false;
        }
        call.resolve(call.arguments_json());
        return true;
    };
    with_loaded_page(std::move(context), echo, [](DesktopApp& app) {
        WebKitWebView* view = app.main_view();
        // Even queries that sit in the default sets, and events.listen, are refused for this
        // window.
        for (char const* name : { "windows.title", "windows.inner_size", "application.version", "events.listen" }) {
            EXPECT_EQ(call_from_page(view, name), refused("Command " + std::string(name) + " not allowed by ACL"));
        }
        // Program commands skip the permission check, so the echo still answers from a window with
        // no grants.
        EXPECT_EQ(call_from_page(view, "echo", "{ n: 1 }"), answered(Json { { "n", 1 } }));
    });
}

} // namespace
} // namespace tavrin::shell
