#pragma once
// A small client of the browser-automation driver (WebKitWebDriver), used to
// drive the real program from outside: start it, run script in its page,
// take a screenshot, end it. Loopback only.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavrin::shell::testing {

class WebDriver {
public:
    // Starts the driver on a free loopback port and waits until it listens.
    [[nodiscard]] static std::expected<WebDriver, std::string> start();

    WebDriver(WebDriver&& other) noexcept;
    WebDriver& operator=(WebDriver&&) = delete;
    WebDriver(WebDriver const&) = delete;
    WebDriver& operator=(WebDriver const&) = delete;
    ~WebDriver(); // stops the driver by its pid

    // Launches `binary` with `args` under automation; the session id.
    [[nodiscard]] std::expected<std::string, std::string> new_session(
        std::string const& binary, std::vector<std::string> const& args);
    // Runs `script` as an async function body; `done(value)` ends it.
    [[nodiscard]] std::expected<nlohmann::json, std::string> execute_async(
        std::string const& session, std::string const& script);
    // Resizes the program's window to `width` by `height` logical pixels.
    [[nodiscard]] std::expected<void, std::string> set_window_size(std::string const& session, int width, int height);
    // The text of the page's open alert or confirmation, once one is open;
    // fails when none opens within `seconds`.
    [[nodiscard]] std::expected<std::string, std::string> wait_for_alert(std::string const& session, double seconds);
    // Answers the open alert or confirmation with its OK or its Cancel.
    [[nodiscard]] std::expected<void, std::string> accept_alert(std::string const& session);
    [[nodiscard]] std::expected<void, std::string> dismiss_alert(std::string const& session);
    // The current view as PNG bytes.
    [[nodiscard]] std::expected<std::string, std::string> screenshot_png(std::string const& session);
    void delete_session(std::string const& session);

private:
    WebDriver(pid_t pid, int port)
        : m_pid(pid)
        , m_port(port)
    {
    }
    [[nodiscard]] std::expected<void, std::string> answer_alert(std::string const& session, char const* answer);
    [[nodiscard]] std::expected<nlohmann::json, std::string> request(
        char const* method, std::string const& path, nlohmann::json const* body, long timeout_seconds);

    pid_t m_pid;
    int m_port;
};

} // namespace tavrin::shell::testing
