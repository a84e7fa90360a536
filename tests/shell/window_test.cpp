// The real window with the real embedded page, under the test display.

#include "page_harness.h"
#include "policy_source.h"

#include "shell/asset_map.h"
#include "shell_config.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tavrin::shell {
namespace {

using testing::run_in_page;
using testing::k_ui_wait_seconds;
using testing::spin_until;
using testing::with_loaded_page;

std::pair<int, int> window_size(GtkWindow* window)
{
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    return {width, height};
}

TEST(MainWindow, OpensTitledAtItsSizeAndCannotShrinkBelowTheMinimum)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        GtkWindow* window = app.main_window();
        EXPECT_STREQ(gtk_window_get_title(window), "TAVRIN/mail");
        EXPECT_TRUE(gtk_window_get_resizable(window));
        EXPECT_EQ(window_size(window), std::make_pair(1366, 850));
        EXPECT_NE(gtk_window_get_icon_list(window), nullptr) << "the window has no icon of its own";

        gtk_window_resize(window, 500, 400);
        spin_until([&] { return window_size(window) != std::make_pair(1366, 850); }, k_ui_wait_seconds);
        EXPECT_EQ(window_size(window), std::make_pair(1000, 680));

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
        EXPECT_EQ(run_in_page(view, "return document.documentElement.lang;"), "\"en\"");
        EXPECT_EQ(run_in_page(view, "return getComputedStyle(document.querySelector('.sidebar')).width;"),
                  "\"226px\"");
        EXPECT_EQ(run_in_page(view, "return typeof window.__tavrinHost.invoke;"), "\"function\"");
    });
}

TEST(MainWindow, ServesThePolicyWithTheHashOfTheDecodedScript)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        // The policy in force, as the view received it with the document.
        const std::string policy_json = run_in_page(app.main_view(), R"(
            const violation = new Promise((done) => document.addEventListener('securitypolicyviolation',
                (e) => done(e.originalPolicy), { once: true }));
            const s = document.createElement('script');
            s.textContent = '1;';
            document.head.appendChild(s);
            return await violation;)");
        const auto parsed = nlohmann::json::parse(policy_json, nullptr, false);
        ASSERT_TRUE(parsed.is_string()) << policy_json;
        const std::string policy = parsed.get<std::string>();

        const AssetMap assets(k_page_assets);
        std::optional<std::vector<std::uint8_t>> script;
        for (const AssetEntry& entry : assets.iter()) {
            if (entry.path.ends_with(".js")) {
                script = assets.get(entry.path);
            }
        }
        ASSERT_TRUE(script.has_value());
        const std::string hash = testing::sha256_policy_source(*script);
        EXPECT_EQ(hash.size(), 53U);
        EXPECT_EQ(policy, std::string(k_security_policy) + " " + hash);
    });
}

// The command lines of this process's children.
std::vector<std::string> child_command_lines()
{
    std::vector<std::string> lines;
    const std::string parent = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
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
        std::ranges::replace(line, '\0', ' ');
        lines.push_back(line);
    }
    return lines;
}

TEST(MainWindow, RunsThePageInAConfinedWebProcess)
{
    with_loaded_page(nullptr, [](DesktopApp&) {
        const auto children = child_command_lines();
        const bool confined = std::ranges::any_of(children, [](const std::string& line) {
            return line.starts_with("/usr/bin/bwrap ") && line.find("WebKitWebProcess") != std::string::npos;
        });
        EXPECT_TRUE(confined) << "no web process started inside the sandbox among " << children.size()
                              << " child processes";
    });
}

// Each probe runs in the page and reports what the browser did with it.
struct PolicyProbe {
    const char* name;
    const char* body;
    const char* expected;
};

constexpr PolicyProbe k_policy_probes[] = {
    {"an inline script does not run",
     R"(const blocked = new Promise((done) => document.addEventListener('securitypolicyviolation',
            (e) => done(e.effectiveDirective), { once: true }));
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true;';
        document.head.appendChild(s);
        const directive = await blocked;
        return [window.__inlineRan === true, directive];)",
     R"([false,"script-src-elem"])"},
    {"a data: image loads",
     R"(const img = new Image();
        const loaded = new Promise((done) => { img.onload = () => done(true); img.onerror = () => done(false); });
        img.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==';
        return [await loaded, img.naturalWidth];)",
     "[true,1]"},
    {"an inline style attribute applies",
     R"(const probe = document.createElement('div');
        probe.setAttribute('style', 'width: 37px; height: 5px;');
        document.body.appendChild(probe);
        return getComputedStyle(probe).width;)",
     R"("37px")"},
    {"fetch to another origin is refused by the policy",
     R"(const refused = new Promise((done) => document.addEventListener('securitypolicyviolation',
            (e) => done(e.effectiveDirective), { once: true }));
        let fetched = 'no answer';
        try { await fetch('http://127.0.0.1:9/'); fetched = 'answered'; } catch (e) { fetched = 'failed'; }
        return [fetched, await refused];)",
     R"(["failed","connect-src"])"},
};

TEST(MainWindow, EnforcesTheSecurityPolicyInTheView)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        for (const PolicyProbe& probe : k_policy_probes) {
            EXPECT_EQ(run_in_page(app.main_view(), probe.body), probe.expected) << probe.name;
        }
    });
}

}  // namespace
}  // namespace tavrin::shell

namespace tavrin::shell {
namespace {

// A page elsewhere on loopback that any browser would show: so a refused
// navigation is the window's doing, not a load that failed by itself.
class ElsewherePage {
public:
    ElsewherePage()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(m_socket, 8) == 0 &&
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            m_port = ntohs(address.sin_port);
        }
        m_thread = std::thread([this] { serve(); });
    }
    ~ElsewherePage()
    {
        m_stop = true;
        m_thread.join();
        close(m_socket);
    }
    ElsewherePage(const ElsewherePage&) = delete;
    ElsewherePage& operator=(const ElsewherePage&) = delete;

    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    void serve() const
    {
        constexpr std::string_view k_answer =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<p>elsewhere</p>";
        while (!m_stop) {
            pollfd waiting{m_socket, POLLIN, 0};
            if (poll(&waiting, 1, 50) != 1) {
                continue;
            }
            const int client = accept(m_socket, nullptr, nullptr);
            if (client < 0) {
                continue;
            }
            // The browser may open a connection ahead and send nothing on it.
            const timeval patience{1, 0};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            char request[4096];
            [[maybe_unused]] const auto got = read(client, request, sizeof request);
            [[maybe_unused]] const auto sent = write(client, k_answer.data(), k_answer.size());
            close(client);
        }
    }

    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

TEST(MainWindow, StaysOnItsOwnPageWhateverThePageTriesToOpen)
{
    const ElsewherePage elsewhere;
    with_loaded_page(nullptr, [&](DesktopApp& app) {
        WebKitWebView* view = app.main_view();
        const std::string target = "'" + elsewhere.url() + "'";
        const std::string attempts[] = {
            "location.href = " + target + ";",
            "window.open(" + target + ");",
            "const a = document.createElement('a'); a.href = " + target +
                "; a.target = '_blank'; document.body.appendChild(a); a.click();",
            "location.href = 'data:text/html,<p>elsewhere</p>';",
        };
        for (const std::string& attempt : attempts) {
            run_in_page(view, attempt + " return true;");
            spin_until([] { return false; }, 0.5);
            EXPECT_STREQ(webkit_web_view_get_uri(view), "tavrin://app/index.html") << attempt;
            EXPECT_EQ(run_in_page(view, "return !!document.querySelector('.app') && !!window.__tavrinHost;"), "true")
                << attempt;
        }
    });
}

}  // namespace
}  // namespace tavrin::shell
