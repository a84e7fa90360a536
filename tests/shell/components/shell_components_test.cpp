// The shell's own components as the page in the real window reaches them
// through the bridge: what they answer, and how they refuse bad input.

#include "page_harness.h"
#include "private_bus.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <webkit2/webkit2.h>

namespace tavrin::shell {
namespace {

using Json = nlohmann::json;
using testing::run_in_page;
using testing::with_loaded_page;

// Binds h to the host object for the body. Parsing without exceptions turns a result that is not
// JSON into a discarded value, so the comparison fails instead of aborting the test.
Json page_result(WebKitWebView* view, std::string const& body)
{
    return Json::parse(run_in_page(view, "const h = window.__tavrinHost;\n" + body), nullptr, false);
}

// args is a JavaScript object literal pasted verbatim into the page script, so it uses single
// quotes and unquoted keys, not JSON.
struct ComponentCase {
    char const* name;
    char const* args;
    Json expected; // {"ok": value} or {"refused": text}
};

// ok and refused build the two shapes that the try block in the case loop returns.
Json ok(Json value)
{
    return Json { { "ok", std::move(value) } };
}

Json refused(char const* text)
{
    return Json { { "refused", text } };
}

TEST(ShellComponents, AnswerThePagesQueries)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        // The expected folders come from XDG_DATA_HOME as the test environment sets it: app_data
        // is that folder plus the identifier, and data is the folder itself.
        std::string const data_home = std::getenv("XDG_DATA_HOME");
        // Each case calls one component once. Besides answers, the list covers refusals for an
        // unknown folder kind, a non-list argument, unknown view and window names, and an x that
        // is not a whole number in the 32-bit range. extname gives only the part after the last
        // dot, and null for a name without one.
        ComponentCase const cases[] = {
            { "application.version", "{}", ok("0.1.1") },
            { "application.name", "{}", ok("TAVRIN Mail") },
            { "application.identifier", "{}", ok("dev.tavrin.mail") },
            { "application.package_kind", "{}", ok("unpackaged") },
            { "application.multiple_windows", "{}", ok(false) },
            { "paths.join", "{ paths: ['/a', 'b', 'c.txt'] }", ok("/a/b/c.txt") },
            { "paths.basename", "{ path: '/a/b/c.txt' }", ok("c.txt") },
            { "paths.dirname", "{ path: '/a/b/c.txt' }", ok("/a/b") },
            { "paths.extname", "{ path: '/a/b/c.tar.gz' }", ok("gz") },
            { "paths.extname", "{ path: '/a/b/README' }", ok(nullptr) },
            { "paths.is_absolute", "{ path: 'a/b' }", ok(false) },
            { "paths.normalize", "{ path: 'a/./b/../c//d' }", ok("a/c/d") },
            { "paths.resolve", "{ paths: ['/x/y', '../z', 'w'] }", ok("/x/z/w") },
            { "paths.folder", "{ kind: 'app_data' }", ok(data_home + "/dev.tavrin.mail") },
            { "paths.folder", "{ kind: 'data' }", ok(data_home) },
            { "paths.folder", "{ kind: 'nowhere' }", refused("There is no folder of the kind nowhere") },
            { "paths.join", "{ paths: 'a' }", refused("paths.join needs the argument paths as a list of texts") },
            { "views.list", "{}", ok(Json::parse(R"([{"label":"main","window":"main"}])")) },
            { "views.size", "{}", ok(Json { { "width", 1366 }, { "height", 850 } }) },
            { "views.position", "{}", ok(Json { { "x", 0 }, { "y", 0 } }) },
            { "views.size", "{ view: 'other' }", refused("There is no view named other") },
            { "windows.list", "{}", ok(Json::array({ "main" })) },
            { "windows.scale_factor", "{}", ok(1) },
            { "windows.is_resizable", "{}", ok(true) },
            { "windows.is_maximizable", "{}", ok(true) },
            { "windows.is_closable", "{}", ok(true) },
            { "windows.is_decorated", "{}", ok(true) },
            { "windows.is_visible", "{}", ok(true) },
            { "windows.is_fullscreen", "{}", ok(false) },
            { "windows.title", "{ window: 'other' }", refused("There is no window named other") },
            { "windows.monitor_at_point", "{ x: 'left', y: 0 }",
                refused("windows.monitor_at_point needs the argument x as a whole number from -2147483648 to "
                        "2147483647") },
            { "resources.close", "{ id: 4000 }", refused("There is nothing with the id 4000") },
        };
        // EXPECT_EQ does not stop the loop, so every case runs even after one fails.
        for (ComponentCase const& c : cases) {
            // The name and args are spliced into the script. A resolved value comes back under ok
            // and a rejection's value under refused, so one comparison covers both outcomes.
            Json const answer = page_result(app.main_view(),
                "try { return { ok: await h.invoke('" + std::string(c.name) + "', " + c.args
                    + ") }; } catch (e) { return { refused: e }; }");
            // Streaming the name and args identifies which case failed.
            EXPECT_EQ(answer, c.expected) << c.name << " " << c.args;
        }

        // The window's places and monitors agree with each other.
        Json const places = page_result(app.main_view(), R"(
            const monitors = await h.invoke('windows.monitors', {});
            const current = await h.invoke('windows.current_monitor', {});
            const inner = await h.invoke('windows.inner_position', {});
            const at = await h.invoke('windows.monitor_at_point', inner);
            const outer = await h.invoke('windows.outer_size', {});
            return [monitors.length >= 1, JSON.stringify(at) === JSON.stringify(current),
                    outer.width >= 1366 && outer.height >= 850];)");
        // The script returns booleans instead of raw values, so the check does not depend on the
        // machine's monitors: there is at least one monitor, the monitor at the inner position
        // matches the current one (compared as JSON text), and the outer size is at least the 1366
        // by 850 that views.size reports.
        EXPECT_EQ(places, Json::parse("[true,true,true]"));
    });
}

TEST(ShellComponents, ImagesKeepTheirPixelsThroughEveryForm)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        // Two RGBA pixels, the second with alpha 128, go through from_rgba, png, atob back to
        // bytes, and from_bytes. Reading back the size and rgba shows that the round trip kept the
        // half-transparent pixel unchanged. After decoded is closed, each of three calls must be
        // refused, and only the text before the first colon of each refusal is kept.
        Json const result = page_result(app.main_view(), R"(
            const pixels = [255, 0, 0, 255, 0, 0, 255, 128];
            const raw = await h.invoke('images.from_rgba', { rgba: pixels, width: 2, height: 1 });
            const png = await h.invoke('images.png', { id: raw });
            const bytes = Array.from(atob(png), (c) => c.charCodeAt(0));
            const decoded = await h.invoke('images.from_bytes', { bytes });
            const out = [await h.invoke('images.size', { id: decoded }), await h.invoke('images.rgba', { id: decoded }),
                         png.startsWith('iVBORw0KGgo')];
            await h.invoke('resources.close', { id: decoded });
            for (const call of [() => h.invoke('images.size', { id: decoded }),
                                () => h.invoke('images.from_rgba', { rgba: [1, 2, 3], width: 1, height: 1 }),
                                () => h.invoke('images.from_bytes', { bytes: [1, 2, 3] })]) {
              try { await call(); out.push('answered'); } catch (e) { out.push(e.split(':')[0]); }
            }
            return out;)");
        // The refusal names id 2 for the closed decoded image. The three-byte rgba falls short of
        // the 4 bytes that a 1 by 1 image needs.
        EXPECT_EQ(result, Json::parse(R"([{"width":2,"height":1},[255,0,0,255,0,0,255,128],true,
            "There is no image with the id 2",
            "The rgba of images.from_rgba must hold 4 bytes for each of the 1 by 1 pixels",
            "The bytes are not an image"])"));
    });
}

TEST(ShellComponents, MenusTellThePageWhichEntryWasChosen)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        // The separator is inserted at position 1 between open and more, so kinds reads item,
        // separator, submenu. A plain item reports checked as null, and the check item reports
        // true. The four refusals come from putting outer inside inner (which already holds it),
        // reusing wrap which more already holds, appending to a plain item, and an unknown
        // accelerator. remove_at gives back the separator's id and leaves 2 entries.
        Json const result = page_result(app.main_view(), R"(
            const got = [];
            const listener = await h.invoke('events.listen',
                { event: 'menus/activated', handler: new h.Channel((m) => got.push([m.payload.key, m.payload.checked])) });
            const open = await h.invoke('menus.new', { kind: 'item', key: 'open', text: 'Open', accelerator: '<Control>o' });
            const wrap = await h.invoke('menus.new', { kind: 'check', key: 'wrap', text: 'Wrap lines' });
            const more = await h.invoke('menus.new', { kind: 'submenu', key: 'more', text: 'More', items: [wrap] });
            const line = await h.invoke('menus.new', { kind: 'separator' });
            const menu = await h.invoke('menus.new', { kind: 'menu', items: [open, more] });
            await h.invoke('menus.insert', { id: menu, items: [line], position: 1 });
            const kinds = (await h.invoke('menus.items', { id: menu })).map((e) => e.kind);
            const found = await h.invoke('menus.get', { id: menu, key: 'wrap' }) === wrap;
            await h.invoke('menus.set_text', { id: open, text: 'Open…' });
            const text = await h.invoke('menus.text', { id: open });

            await h.invoke('menus.activate', { id: open });
            await h.invoke('menus.activate', { id: wrap });
            await h.invoke('menus.set_checked', { id: wrap, checked: false });
            const checked = await h.invoke('menus.is_checked', { id: wrap });
            await h.invoke('menus.set_enabled', { id: open, enabled: false });
            const enabled = await h.invoke('menus.is_enabled', { id: open });

            const refusals = [];
            const inner = await h.invoke('menus.new', { kind: 'submenu', text: 'Inner' });
            const outer = await h.invoke('menus.new', { kind: 'submenu', text: 'Outer', items: [inner] });
            for (const args of [['menus.append', { id: inner, items: [outer] }],
                                ['menus.append', { id: menu, items: [wrap] }],
                                ['menus.append', { id: open, items: [line] }],
                                ['menus.set_accelerator', { id: open, accelerator: '<Nonsense>' }]]) {
              try { await h.invoke(...args); refusals.push('answered'); } catch (e) { refusals.push(e); }
            }
            const removed = await h.invoke('menus.remove_at', { id: menu, position: 1 }) === line;
            const left = (await h.invoke('menus.items', { id: menu })).length;

            const deadline = Date.now() + 10000;
            while (got.length < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
            await h.invoke('events.unlisten', { event: 'menus/activated', id: listener });
            return { kinds, found, text, got, checked, enabled, refusals, removed, left };)");
        // Activations reach the page through the channel, not as invoke replies, so the script
        // polls every 20 ms for up to 10 seconds until both have arrived before comparing.
        EXPECT_EQ(result, Json::parse(R"({
            "kinds": ["item", "separator", "submenu"], "found": true, "text": "Open…",
            "got": [["open", null], ["wrap", true]], "checked": false, "enabled": false,
            "refusals": ["A submenu cannot be put inside itself", "The entry is already in a menu",
                         "The item holds no entries", "The accelerator <Nonsense> is not a key combination"],
            "removed": true, "left": 2})"));
    });
}

TEST(ShellComponents, EventsReachTheListenersOfTheirNameAndWindow)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        // emit reaches the notes/saved listener, and emit_to main reaches it again. emit_to second
        // goes nowhere, as main is the only window. Unlisten answers true once and false for the
        // same id again. An event name with a space is refused. An id from
        // application.add_listener is unknown to events.unlisten and can be removed only once
        // through application.remove_listener.
        Json const result = page_result(app.main_view(), R"(
            const got = [];
            const listen = (event) => h.invoke('events.listen',
                { event, handler: new h.Channel((m) => got.push([m.event, m.payload])) });
            const first = await listen('notes/saved');
            await listen('notes/other');
            await h.invoke('events.emit', { event: 'notes/saved', payload: { n: 1 } });
            await h.invoke('events.emit_to', { target: 'main', event: 'notes/saved', payload: 2 });
            await h.invoke('events.emit_to', { target: 'second', event: 'notes/saved', payload: 3 });
            const deadline = Date.now() + 10000;
            while (got.length < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
            const removed = [await h.invoke('events.unlisten', { event: 'notes/saved', id: first }),
                             await h.invoke('events.unlisten', { event: 'notes/saved', id: first })];
            await h.invoke('events.emit', { event: 'notes/saved', payload: 4 });
            // A marker on another name, emitted last, shows the fourth went nowhere.
            await h.invoke('events.emit', { event: 'notes/other', payload: 'end' });
            while (got.length < 3 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
            let bad;
            try { await h.invoke('events.emit', { event: 'no spaces' }); } catch (e) { bad = e; }
            // The application's own listeners are kept apart from the page's events.
            const app = await h.invoke('application.add_listener',
                                       { event: 'notes/saved', handler: new h.Channel(() => {}) });
            const appRemoved = [await h.invoke('events.unlisten', { event: 'notes/saved', id: app }),
                                await h.invoke('application.remove_listener', { event: 'notes/saved', id: app }),
                                await h.invoke('application.remove_listener', { event: 'notes/saved', id: app })];
            return { got, removed, bad, appRemoved };)");
        EXPECT_EQ(result, Json::parse(R"json({
            "got": [["notes/saved", {"n": 1}], ["notes/saved", 2], ["notes/other", "end"]],
            "removed": [true, false],
            "bad": "events.emit needs the argument event as an event name (letters, digits, -, _, / and :)",
            "appRemoved": [false, true, false]})json"));
    });
}

TEST(ShellComponents, TheApplicationsListenersHearOfALaterLaunch)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        WebKitWebView* view = app.main_view();
        // This script returns only after the listener is added, so the listener is in place before
        // the activation below runs.
        run_in_page(view, R"(
            window.launches = [];
            await window.__tavrinHost.invoke('application.add_listener', { event: 'activated',
                handler: new window.__tavrinHost.Channel((m) => window.launches.push(m.event)) });
            return 0;)");
        // What a second launch of the program sends the running one.
        g_application_activate(g_application_get_default());
        // The second script polls up to 10 seconds, as the launch reaches the page through the
        // channel.
        Json const heard = page_result(view, R"(
            const deadline = Date.now() + 10000;
            while (window.launches.length < 1 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
            return window.launches;)");
        EXPECT_EQ(heard, Json::array({ "activated" }));
    });
}

TEST(ShellComponents, AStatusIconWithoutANotificationAreaFailsClearly)
{
    // A bus of its own with no StatusNotifierWatcher on it, as on a desktop
    // without a notification area.
    testing::PrivateSessionBus const bus_of_this_test;
    // The ASSERT stops the test if no private bus started, and the bus object outlives
    // with_loaded_page.
    ASSERT_FALSE(bus_of_this_test.address().empty()) << "no session bus of the test's own";
    with_loaded_page(nullptr, [](DesktopApp& app) {
        Json const result = page_result(app.main_view(), R"(
            try { return ['answered', await h.invoke('status_icons.new', { key: 'mail', title: 'TAVRIN Mail' })]; }
            catch (e) { return [e, await h.invoke('status_icons.get', { key: 'mail' })]; })");
        // Besides the exact refusal, status_icons.get answering null shows that a failed creation
        // leaves nothing registered under the key.
        EXPECT_EQ(result,
            Json::parse(
                R"(["No notification area runs on this desktop: nothing answers as StatusNotifierWatcher",
                                  null])"));
    });
}

} // namespace
} // namespace tavrin::shell

namespace tavrin::shell {
namespace {

TEST(ShellComponents, AMenuPopsUpOverThePageAndTheInspectorTogglesWhereBuiltIn)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        // The menu is popped up at 20, 30 in the page, so is_open reads true, and after popdown it
        // reads false.
        Json const popup = page_result(app.main_view(), R"(
            const item = await h.invoke('menus.new', { kind: 'item', text: 'Reply' });
            const menu = await h.invoke('menus.new', { kind: 'menu', items: [item] });
            await h.invoke('menus.popup', { id: menu, x: 20, y: 30 });
            const open = await h.invoke('menus.is_open', { id: menu });
            await h.invoke('menus.popdown', { id: menu });
            return [open, await h.invoke('menus.is_open', { id: menu })];)");
        EXPECT_EQ(popup, Json::parse("[true,false]"));

        // Each toggle returns the inspector's new state. Where the developer tools are missing,
        // the first call's refusal is caught and returned as text.
        Json const toggled = page_result(app.main_view(), R"(
            try { return [await h.invoke('views.toggle_inspector', {}), await h.invoke('views.toggle_inspector', {})]; }
            catch (e) { return e; })");
        // Reading the view's settings lets the expectation follow what this build enables.
        bool const built_in
            = webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(app.main_view())) != FALSE;
        EXPECT_EQ(
            toggled, built_in ? Json::parse("[true,false]") : Json("The developer tools are not part of this build"));
    });
}

} // namespace
} // namespace tavrin::shell
