// The real window with the real embedded page, under the test display.

#include "app/shell_config.h"
#include "page_harness.h"
#include "policy_source.h"
#include "shell/page/asset_map.h"
#include "support/process_tag.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <webkit2/webkit2.h>

namespace tavrin::shell {
namespace {

using testing::k_ui_wait_seconds;
using testing::run_in_page;
using testing::spin_until;
using testing::with_loaded_page;

// gtk_window_get_size reports the size GTK last knows, which can trail a resize request; a pair
// makes the before and after comparisons one expression.
std::pair<int, int> window_size(GtkWindow* window)
{
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    return { width, height };
}

// The default size is 1366x850, and the minimum 1000x680 is checked by asking for less than it.
TEST(MainWindow, OpensTitledAtItsSizeAndCannotShrinkBelowTheMinimum)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        GtkWindow* window = app.main_window();
        EXPECT_STREQ(gtk_window_get_title(window), "TAVRIN/mail");
        EXPECT_TRUE(gtk_window_get_resizable(window));
        EXPECT_EQ(window_size(window), std::make_pair(1366, 850));
        EXPECT_NE(gtk_window_get_icon_list(window), nullptr) << "the window has no icon of its own";

        // Asking for 500x400 is answered with the minimum instead; the resize is asynchronous, so
        // the wait is for any change from the default before the size is checked.
        gtk_window_resize(window, 500, 400);
        spin_until([&] { return window_size(window) != std::make_pair(1366, 850); }, k_ui_wait_seconds);
        EXPECT_EQ(window_size(window), std::make_pair(1000, 680));

        // A size above the default is granted as asked, so the limit only bounds the window from
        // below.
        gtk_window_resize(window, 1600, 900);
        spin_until([&] { return window_size(window) == std::make_pair(1600, 900); }, k_ui_wait_seconds);
        EXPECT_EQ(window_size(window), std::make_pair(1600, 900));
    });
}

TEST(MainWindow, ShowsThePageFromTheEmbeddedAssets)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        WebKitWebView* view = app.main_view();
        EXPECT_STREQ(webkit_web_view_get_uri(view), "tavrin://app/index.html");
        // The title comes from the document, the frame from the script, the
        // sidebar width from the style sheet: all three assets were served.
        EXPECT_EQ(run_in_page(view, "return document.title;"), "\"TAVRIN/mail\"");
        // run_in_page returns the JSON text of the value, so strings come back with their quotes.
        EXPECT_EQ(run_in_page(view, "return document.documentElement.lang;"), "\"en\"");
        EXPECT_EQ(run_in_page(view, "return getComputedStyle(document.querySelector('.sidebar')).width;"), "\"226px\"");
        // The host bridge the page calls through must exist once the script has run.
        EXPECT_EQ(run_in_page(view, "return typeof window.__tavrinHost.invoke;"), "\"function\"");
    });
}

// The policy text is read back from the view itself, so this checks what was served, not what the
// code meant to send.
TEST(MainWindow, ServesThePolicyWithTheHashOfTheDecodedScript)
{
    // Adding an inline script trips the policy, and the violation event's originalPolicy carries
    // the full policy text, which the script returns.
    with_loaded_page(nullptr, [](DesktopApp& app) {
        // The policy in force, as the view received it with the document.
        std::string const policy_json = run_in_page(app.main_view(), R"(
            const violation = new Promise((done) => document.addEventListener('securitypolicyviolation',
                (e) => done(e.originalPolicy), { once: true }));
            const s = document.createElement('script');
            s.textContent = '1;';
            document.head.appendChild(s);
            return await violation;)");
        // Parsed without exceptions; a non-string result, such as a timeout message, fails the
        // next assertion and is printed.
        auto const parsed = nlohmann::json::parse(policy_json, nullptr, false);
        ASSERT_TRUE(parsed.is_string()) << policy_json;
        std::string const policy = parsed.get<std::string>();

        AssetMap const assets(k_page_assets);
        std::optional<std::vector<std::uint8_t>> script;
        // Every asset ending in .js is visited and the last one in iteration order is kept, so the
        // test assumes a single script.
        for (AssetEntry const& entry : assets.iter()) {
            if (entry.path.ends_with(".js")) {
                script = assets.get(entry.path);
            }
        }
        ASSERT_TRUE(script.has_value());
        // The hash covers the script's bytes as stored in the asset map, which is the same script
        // the policy is expected to allow.
        std::string const hash = testing::sha256_policy_source(*script);
        EXPECT_EQ(hash.size(), 53U);
        // The served policy must be the fixed policy followed by one space and that hash, with
        // nothing else appended.
        EXPECT_EQ(policy, std::string(k_security_policy) + " " + hash);
    });
}

// The command lines of this process's children.
std::vector<std::string> child_command_lines()
{
    // Each /proc entry's stat file gives pid, name, state and parent pid as its first fields;
    // entries that are not processes have no readable stat and fail the read, so they are skipped.
    std::vector<std::string> lines;
    std::string const parent = std::to_string(getpid());
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid;
        std::string name;
        std::string state;
        std::string ppid;
        if (!(stat >> pid >> name >> state >> ppid) || ppid != parent) {
            continue;
        }
        std::ifstream cmdline(entry.path() / "cmdline");
        std::ostringstream read;
        read << cmdline.rdbuf();
        std::string line = read.str();
        // cmdline separates arguments with NUL bytes; turning them into spaces lets the caller
        // match on a prefix such as "/usr/bin/bwrap ".
        std::ranges::replace(line, '\0', ' ');
        lines.push_back(line);
    }
    return lines;
}

// A child counts as confined when it was started through bwrap and its command line names the web
// process.
TEST(MainWindow, RunsThePageInAConfinedWebProcess)
{
    with_loaded_page(nullptr, [](DesktopApp&) {
        auto const children = child_command_lines();
        bool const confined = std::ranges::any_of(children, [](std::string const& line) {
            return line.starts_with("/usr/bin/bwrap ") && line.find("WebKitWebProcess") != std::string::npos;
        });
        EXPECT_TRUE(confined) << "no web process started inside the sandbox among " << children.size()
                              << " child processes";
    });
}

// The sandbox instance folders of this process's helpers.
std::vector<std::string> sandbox_instances(std::filesystem::path const& runtime)
{
    // The view's helpers name their folders under .flatpak after this process's pid; the
    // error-code form makes a missing .flatpak folder yield an empty list instead of throwing.
    std::vector<std::string> found;
    std::string const prefix = "webkit-" + std::to_string(getpid()) + "-";
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(runtime / ".flatpak", error)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

// Everything under `folder`, as paths relative to it.
std::vector<std::string> contents_of(std::filesystem::path const& folder)
{
    // Iteration stops at the first error, so a missing folder gives an empty list rather than an
    // exception.
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
        !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        found.push_back(std::filesystem::relative(it->path(), folder).string());
    }
    return found;
}

// The page stores nothing, so its view writes no website data or cache
// even when a script tries; and a normal close takes the sandbox folders of
// the view's helpers with it.
TEST(MainWindow, KeepsNoWebsiteDataAndLeavesNoSandboxFoldersOnClose)
{
    // A runtime folder for this process only, so sandbox folders found in it can come only from
    // this test's helpers.
    std::filesystem::path const runtime
        = std::filesystem::temp_directory_path() / ("tavrin-runtime-" + test_names::process_tag());
    std::filesystem::create_directories(runtime);
    // The XDG base directory rules expect the runtime folder to be accessible to its owner only.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // Set before the window starts, so the view's helpers create their folders in it.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    std::vector<std::string> while_open;
    with_loaded_page(nullptr, [&](DesktopApp& app) {
        // What a page could leave behind: local storage, a cookie, a database.
        std::string const stored = run_in_page(app.main_view(), R"(
            try { localStorage.setItem('left', 'behind'); } catch (e) {}
            document.cookie = 'left=behind; max-age=3600';
            await new Promise((done) => {
                try {
                    const request = indexedDB.open('left-behind');
                    request.onsuccess = request.onerror = () => done();
                } catch (e) { done(); }
            });
            return true;)");
        EXPECT_EQ(stored, "true");
        // Captured while the view is open to prove the helpers really used this folder; otherwise
        // an empty result after closing would prove nothing.
        while_open = sandbox_instances(runtime);
        std::filesystem::path const data = std::getenv("XDG_DATA_HOME");
        std::filesystem::path const cache = std::getenv("XDG_CACHE_HOME");
        // The data folder must stay empty even after the page's attempts to store data.
        EXPECT_EQ(contents_of(data), std::vector<std::string> {}) << "website data was written";
        // The toolkit's own caches (shaders, settings) may appear; the
        // view's would be named after the program.
        EXPECT_FALSE(std::filesystem::exists(cache / g_get_prgname())) << "the view keeps a cache";
    });
    EXPECT_FALSE(while_open.empty()) << "no sandbox folders in " << runtime
                                     << ": the view's helpers put them elsewhere";
    // After with_loaded_page has returned the window is closed, and every sandbox folder of this
    // pid must be gone.
    EXPECT_EQ(sandbox_instances(runtime), std::vector<std::string> {});
    std::error_code ignored;
    // Removed whatever is in it, ignoring errors, because setting the environment variable left
    // nothing to undo.
    std::filesystem::remove_all(runtime, ignored);
}

// The real program, started beside this test's window with the same
// environment: the same test bus and the same profile.
struct SecondLaunch {
    // pid is set by the spawn, and status is filled in by the child watch: the exit code, or -1
    // when the child did not exit normally.
    GPid pid = 0;
    std::optional<int> status;

    SecondLaunch() = default;
    SecondLaunch(SecondLaunch const&) = delete;
    SecondLaunch& operator=(SecondLaunch const&) = delete;
    // One that has not ended by itself is not left running after the test.
    ~SecondLaunch()
    {
        // Only a child that is still running is killed and reaped; one the watch has reported has
        // already been reaped.
        if (pid > 0 && !status) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The window is hidden first, so a present request from the second launch shows up as a change of
// visibility.
TEST(MainWindow, ASecondLaunchOnTheProfilePresentsThisWindowAndEnds)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        GtkWindow* window = app.main_window();
        gtk_widget_hide(GTK_WIDGET(window));
        ASSERT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
        std::filesystem::path const data_home = std::getenv("XDG_DATA_HOME");

        SecondLaunch launch;
        gchar* argv[] = { const_cast<gchar*>(TAVRIN_MAIL_EXE), nullptr };
        GError* error = nullptr;
        // G_SPAWN_DO_NOT_REAP_CHILD leaves the child to be reaped by the child watch, which is how
        // its exit status arrives.
        ASSERT_TRUE(
            g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &launch.pid, &error))
            << (error != nullptr ? error->message : "");
        g_child_watch_add(
            launch.pid,
            [](GPid pid, gint wait_status, gpointer data) {
                auto& ended = *static_cast<SecondLaunch*>(data);
                // The watch runs on this thread's loop, so status changes only while spin_until is
                // turning that loop.
                ended.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
                g_spawn_close_pid(pid);
            },
            &launch);
        // This loop must keep running: the launch asks it to present the window.
        ASSERT_TRUE(spin_until([&] { return launch.status.has_value(); }, k_ui_wait_seconds))
            << "the second launch did not end";
        // Status 0 means the second launch handed over and ended normally, not that it failed.
        EXPECT_EQ(launch.status, 0);
        EXPECT_TRUE(spin_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE; }, k_ui_wait_seconds))
            << "the window was not presented";
        // The same window was presented; no second window replaced it.
        EXPECT_EQ(app.main_window(), window);
        EXPECT_STREQ(webkit_web_view_get_uri(app.main_view()), "tavrin://app/index.html");
        // It never got as far as its own start-up.
        EXPECT_FALSE(std::filesystem::exists(data_home / "dev.tavrin.mail"));
    });
}

// Each probe runs in the page and reports what the browser did with it.
struct PolicyProbe {
    // expected is the JSON text run_in_page returns for the body's result, compared as an exact
    // string.
    char const* name;
    char const* body;
    char const* expected;
};

// The probes that are blocked wait for the violation event, so a block is seen with its directive
// rather than merely assumed from a missing result.
constexpr PolicyProbe k_policy_probes[] = {
    { "an inline script does not run",
        R"(const blocked = new Promise((done) => document.addEventListener('securitypolicyviolation',
            (e) => done(e.effectiveDirective), { once: true }));
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true;';
        document.head.appendChild(s);
        const directive = await blocked;
        return [window.__inlineRan === true, directive];)",
        R"([false,"script-src-elem"])" },
    { "a data: image loads",
        R"(const img = new Image();
        const loaded = new Promise((done) => { img.onload = () => done(true); img.onerror = () => done(false); });
        img.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==';
        return [await loaded, img.naturalWidth];)",
        "[true,1]" },
    { "an inline style attribute applies",
        R"(const probe = document.createElement('div');
        probe.setAttribute('style', 'width: 37px; height: 5px;');
        document.body.appendChild(probe);
        return getComputedStyle(probe).width;)",
        R"("37px")" },
    { "fetch to another origin is refused by the policy",
        R"(const refused = new Promise((done) => document.addEventListener('securitypolicyviolation',
            (e) => done(e.effectiveDirective), { once: true }));
        let fetched = 'no answer';
        try { await fetch('http://127.0.0.1:9/'); fetched = 'answered'; } catch (e) { fetched = 'failed'; }
        return [fetched, await refused];)",
        R"(["failed","connect-src"])" },
};

TEST(MainWindow, EnforcesTheSecurityPolicyInTheView)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        // All probes run on one loaded page in order; a probe that changes the page can affect the
        // ones after it.
        for (PolicyProbe const& probe : k_policy_probes) {
            EXPECT_EQ(run_in_page(app.main_view(), probe.body), probe.expected) << probe.name;
        }
    });
}

} // namespace
} // namespace tavrin::shell

namespace tavrin::shell {
namespace {

// A page elsewhere on loopback that any browser would show: so a refused
// navigation is the window's doing, not a load that failed by itself.
class ElsewherePage {
public:
    // Binding to port 0 lets the system pick a free port, and getsockname reads it back; if any
    // step fails, m_port stays 0.
    ElsewherePage()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(m_socket, 8) == 0
            && getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            m_port = ntohs(address.sin_port);
        }
        // The serving thread starts even when setup failed, and then simply finds no connections.
        m_thread = std::thread([this] { serve(); });
    }
    ~ElsewherePage()
    {
        // The serve loop polls with a 50 ms timeout, so it sees the flag soon after it is set and
        // join returns.
        m_stop = true;
        m_thread.join();
        close(m_socket);
    }
    ElsewherePage(ElsewherePage const&) = delete;
    ElsewherePage& operator=(ElsewherePage const&) = delete;

    [[nodiscard]] std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/";
    }

private:
    // Each connection gets the same short HTTP/1.0 page, whatever was asked; the request is read
    // once, up to 4096 bytes, and not parsed.
    void serve() const
    {
        constexpr std::string_view k_answer
            = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<p>elsewhere</p>";
        while (!m_stop) {
            pollfd waiting { m_socket, POLLIN, 0 };
            if (poll(&waiting, 1, 50) != 1) {
                continue;
            }
            int const client = accept(m_socket, nullptr, nullptr);
            if (client < 0) {
                continue;
            }
            // The browser may open a connection ahead and send nothing on it.
            timeval const patience { 1, 0 };
            // With a one-second receive timeout, a silent preconnection cannot hold the loop, and
            // with it the stop, indefinitely.
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            char request[4096];
            [[maybe_unused]] auto const got = read(client, request, sizeof request);
            [[maybe_unused]] auto const sent = write(client, k_answer.data(), k_answer.size());
            close(client);
        }
    }

    int m_socket = -1;
    std::uint16_t m_port = 0;
    // Written by the destructor and read by the serving thread, hence atomic.
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// Every address the view was asked to open, as its navigation guard is
// asked about it: seen before the guard decides, whatever it decides.
class NavigationLog {
public:
    // An emission hook is called for decide-policy on every web view, so record filters for this
    // view.
    explicit NavigationLog(WebKitWebView* view)
        : m_view(view)
        , m_signal(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW))
        , m_hook(g_signal_add_emission_hook(m_signal, 0, &NavigationLog::record, this, nullptr))
    {
    }
    NavigationLog(NavigationLog const&) = delete;
    NavigationLog& operator=(NavigationLog const&) = delete;
    ~NavigationLog()
    {
        // The hook holds a pointer to this log, so it must be removed before the log goes away.
        g_signal_remove_emission_hook(m_signal, m_hook);
    }

    // Exact string match, so a trailing slash or a query makes a different address.
    [[nodiscard]] bool asked_for(std::string_view uri) const
    {
        return std::ranges::find(m_asked, uri) != m_asked.end();
    }
    [[nodiscard]] std::vector<std::string> const& asked() const
    {
        return m_asked;
    }

private:
    // values[0] is the emitting view, values[1] the decision and values[2] its type, which makes
    // count 3; returning TRUE keeps the hook installed for later emissions.
    static gboolean record(GSignalInvocationHint*, guint count, GValue const* values, gpointer self)
    {
        auto& log = *static_cast<NavigationLog*>(self);
        auto const type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2]));
        if (count == 3 && g_value_get_object(&values[0]) == log.m_view
            && (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
                || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
            // Navigation and new-window decisions are both navigation policy decisions, so this
            // cast holds for the two types let through above.
            auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
            WebKitURIRequest* request = webkit_navigation_action_get_request(
                webkit_navigation_policy_decision_get_navigation_action(decision));
            log.m_asked.emplace_back(webkit_uri_request_get_uri(request));
        }
        return TRUE;
    }

    WebKitWebView* m_view;
    guint m_signal;
    gulong m_hook;
    std::vector<std::string> m_asked;
};

// True only while the app's own markup and its host bridge are present, so a page that replaced
// it, even at the same address, makes it false.
constexpr char const* k_own_page_shown = "return !!document.querySelector('.app') && !!window.__tavrinHost;";

TEST(MainWindow, StaysOnItsOwnPageWhateverThePageTriesToOpen)
{
    // Started before the window, so it is already serving when the page tries to go there.
    ElsewherePage const elsewhere;
    with_loaded_page(nullptr, [&](DesktopApp& app) {
        WebKitWebView* view = app.main_view();
        // Created after the page has loaded, so the first load of index.html is not in the log.
        NavigationLog const log(view);
        struct Attempt {
            std::string script;
            std::string target;
        };
        // A link with target _blank asks for a new window rather than a navigation in place.
        std::string const link = "const a = document.createElement('a'); a.href = '" + elsewhere.url()
            + "'; a.target = '_blank'; document.body.appendChild(a); a.click();";
        Attempt const attempts[] = {
            { "location.href = '" + elsewhere.url() + "';", elsewhere.url() },
            { "window.open('" + elsewhere.url() + "');", elsewhere.url() },
            { link, elsewhere.url() },
            { "location.href = 'data:text/html,<p>elsewhere</p>';", "data:text/html,<p>elsewhere</p>" },
            // Our own scheme, but not our page: a path that has no page, and
            // the page itself under another origin.
            { "location.href = 'tavrin://app/nope.html';", "tavrin://app/nope.html" },
            { "location.href = 'tavrin://elsewhere/index.html';", "tavrin://elsewhere/index.html" },
            { "location.href = 'tavrin://app/index.html?elsewhere';", "tavrin://app/index.html?elsewhere" },
        };
        // Each attempt must first reach the guard, then leave the view on its own page at its own
        // address.
        for (Attempt const& attempt : attempts) {
            run_in_page(view, attempt.script + " return true;");
            EXPECT_TRUE(spin_until([&] { return log.asked_for(attempt.target); }, k_ui_wait_seconds))
                << attempt.script << " was never asked about; asked: " << ::testing::PrintToString(log.asked());
            // The page answers after the view has had the guard's decision,
            // so a navigation let through has begun by then; one that has
            // begun is waited for.
            std::string const page_before = run_in_page(view, k_own_page_shown);
            // A navigation that was let through has begun by now, so waiting here lets it finish
            // before the address is read.
            spin_until([&] { return !webkit_web_view_is_loading(view); }, k_ui_wait_seconds);
            EXPECT_STREQ(webkit_web_view_get_uri(view), "tavrin://app/index.html") << attempt.script;
            EXPECT_EQ(page_before, "true") << attempt.script;
            // The page is asked again after loading has settled, so a navigation that completed
            // would show here.
            EXPECT_EQ(run_in_page(view, k_own_page_shown), "true") << attempt.script;
        }
    });
}

} // namespace
} // namespace tavrin::shell
