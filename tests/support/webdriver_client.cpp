/*
 * Drives a WebKitWebDriver process over HTTP on loopback. start picks a free port, spawns the
 * driver there and polls until it accepts connections. Each command then builds a JSON body and
 * goes through request, which sends it with libcurl and unwraps the driver's "value" member, or
 * turns a transport, parse or driver error into a message. new_session returns an id that every
 * later call takes, and delete_session ends that session. The destructor terminates the programs
 * the driver spawned, then the driver itself, and reaps it; a moved-from object with pid 0 does
 * nothing.
 */
#include "support/webdriver_client.h"

#include <arpa/inet.h>
#include <chrono>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// environ is passed to posix_spawnp, so the driver inherits this process's whole environment.
extern char** environ;

namespace tavrin::shell::testing {

namespace {

// Deadline in seconds for each HTTP request to the driver. Every call except the screenshot
// attempts uses it, including session creation, which launches the program.
constexpr long k_launch_timeout_seconds = 60;

// Gets a port by binding to port 0 on loopback and reading back the number the kernel assigned
// with getsockname. The socket is closed before returning, so the driver binds the port afresh.
// Returns 0 when binding or reading fails, and start treats 0 as no port.
int free_loopback_port()
{
    int const fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// True when a TCP connect to the loopback port succeeds, that is, when something listens there.
// The connection is closed at once.
bool accepts(int port)
{
    int const fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool const ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
}

// libcurl write callback. It appends each received chunk to the std::string given as WRITEDATA and
// reports all size * count bytes as consumed, since returning fewer would make libcurl abort the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Lets unique_ptr release the easy handle with curl_easy_cleanup on every return path of request.
struct CurlDeleter {
    void operator()(CURL* curl) const
    {
        curl_easy_cleanup(curl);
    }
};

} // namespace

std::expected<WebDriver, std::string> WebDriver::start()
{
    int const port = free_loopback_port();
    if (port == 0) {
        return std::unexpected("no free loopback port for the driver");
    }
    std::string const port_arg = "--port=" + std::to_string(port);
    std::string const host_arg = "--host=127.0.0.1";
    // posix_spawnp takes non-const char pointers, but the strings are only read. port_arg and
    // host_arg live until after the spawn call.
    char* argv[] = { const_cast<char*>("WebKitWebDriver"), const_cast<char*>(port_arg.c_str()),
        const_cast<char*>(host_arg.c_str()), nullptr };
    pid_t pid = 0;
    // posix_spawnp searches PATH for the driver. A nonzero result means it could not be started.
    if (posix_spawnp(&pid, "WebKitWebDriver", nullptr, nullptr, argv, environ) != 0) {
        return std::unexpected("cannot start WebKitWebDriver (package webkit2gtk-driver)");
    }
    // The object is built before polling, so returning the error below destroys it and the
    // destructor stops the spawned driver.
    WebDriver driver(pid, port);
    // Up to 30 s: on a loaded machine the driver may take a while to listen.
    for (int i = 0; i < 600 && !accepts(port); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Checked again after the loop because the loop ends both on success and when it runs out of
    // attempts; only a connect tells which.
    if (!accepts(port)) {
        return std::unexpected("WebKitWebDriver did not listen on port " + std::to_string(port));
    }
    return driver;
}

// Clears other's pid so that only the new object stops the driver; the destructor skips pids of 0
// or less.
WebDriver::WebDriver(WebDriver&& other) noexcept
    : m_pid(other.m_pid)
    , m_port(other.m_port)
{
    other.m_pid = 0;
}

namespace {

// The processes the driver started (the program under automation).
std::vector<pid_t> children_of(pid_t parent)
{
    // Reads the first four fields of every /proc entry's stat file: pid, command name, state and
    // parent pid. Entries without a stat file fail to parse and are skipped. For example, a line
    // starting "4242 (prog) S 4100" is taken when parent is 4100.
    std::vector<pid_t> children;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid;
        std::string name;
        std::string state;
        pid_t ppid = 0;
        if (stat >> pid >> name >> state >> ppid && ppid == parent) {
            children.push_back(static_cast<pid_t>(std::stol(pid)));
        }
    }
    return children;
}

} // namespace

WebDriver::~WebDriver()
{
    // An object that was moved from owns no driver.
    if (m_pid <= 0) {
        return;
    }
    // A program the driver did not end must not outlive the test: it would
    // hold the test's output open.
    auto const programs = children_of(m_pid);
    for (pid_t const program : programs) {
        kill(program, SIGTERM);
    }
    kill(m_pid, SIGTERM);
    // Blocks until the driver exits, reaping it.
    waitpid(m_pid, nullptr, 0);
    for (pid_t const program : programs) {
        // Gives each program up to 2 s (100 polls of 20 ms) to exit on SIGTERM; kill with signal 0
        // only tests whether the pid still exists. SIGKILL is sent after the wait in every case.
        for (int i = 0; i < 100 && kill(program, 0) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(program, SIGKILL);
    }
}

// Sends one HTTP request to the driver and returns the "value" member of its JSON reply. Failures
// come in three forms, each prefixed with method and path: a libcurl error, including
// timeout_seconds running out; a reply that is not JSON or has no "value"; and a "value" object
// that carries an "error" member.
std::expected<nlohmann::json, std::string> WebDriver::request(
    char const* method, std::string const& path, nlohmann::json const* body, long timeout_seconds)
{
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        return std::unexpected("curl_easy_init failed");
    }
    std::string const url = "http://127.0.0.1:" + std::to_string(m_port) + path;
    // payload stays in this scope because CURLOPT_POSTFIELDS stores the pointer without copying,
    // so the buffer must live until curl_easy_perform returns.
    std::string const payload = body != nullptr ? body->dump() : "";
    std::string response;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // CUSTOMREQUEST sets the verb, and POSTFIELDS, when set, supplies the body. GET and DELETE
    // calls pass no body.
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    // NOPROXY "*" keeps any proxy configured in the environment out of the loopback traffic.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeout_seconds);
    if (body != nullptr) {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.c_str());
    }
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response);
    CURLcode const code = curl_easy_perform(curl.get());
    // The header list is freed only after the transfer, since libcurl reads it during
    // curl_easy_perform.
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
        return std::unexpected(std::string(method) + " " + path + ": " + curl_easy_strerror(code));
    }
    // Parsing with exceptions off yields a discarded value on bad JSON instead of throwing.
    auto parsed = nlohmann::json::parse(response, nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("value")) {
        return std::unexpected(std::string(method) + " " + path + ": not a driver answer: " + response);
    }
    if (parsed["value"].is_object() && parsed["value"].contains("error")) {
        return std::unexpected(std::string(method) + " " + path + ": " + parsed["value"].dump());
    }
    return parsed["value"];
}

std::expected<std::string, std::string> WebDriver::new_session(
    std::string const& binary, std::vector<std::string> const& args)
{
    // Builds
    // {"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":…,"args":[…]}}}}, which
    // tells the driver to start binary with args under automation.
    nlohmann::json const body { { "capabilities",
        { { "alwaysMatch", { { "webkitgtk:browserOptions", { { "binary", binary }, { "args", args } } } } } } } };
    auto value = request("POST", "/session", &body, k_launch_timeout_seconds);
    if (!value) {
        return std::unexpected(value.error());
    }
    // The id's type is checked first so that get<std::string> cannot throw on an unexpected reply.
    if (!value->contains("sessionId") || !(*value)["sessionId"].is_string()) {
        return std::unexpected("no session id in " + value->dump());
    }
    return (*value)["sessionId"].get<std::string>();
}

std::expected<nlohmann::json, std::string> WebDriver::execute_async(
    std::string const& session, std::string const& script)
{
    // Binds done to the last argument, which the driver appends as the callback for async scripts.
    // With args empty it is the only argument, and the value passed to done becomes the result.
    nlohmann::json const body { { "script", "const done = arguments[arguments.length - 1];\n" + script },
        { "args", nlohmann::json::array() } };
    return request("POST", "/session/" + session + "/execute/async", &body, k_launch_timeout_seconds);
}

std::expected<void, std::string> WebDriver::set_window_size(std::string const& session, int width, int height)
{
    nlohmann::json const body { { "width", width }, { "height", height } };
    // The reply's value is dropped; only success or the error text reaches the caller.
    auto value = request("POST", "/session/" + session + "/window/rect", &body, k_launch_timeout_seconds);
    if (!value) {
        return std::unexpected(value.error());
    }
    return {};
}

std::expected<std::string, std::string> WebDriver::wait_for_alert(std::string const& session, double seconds)
{
    // Polls every 50 ms until alert text appears or the deadline passes. Each poll is a separate
    // request with its own 60 s timeout, so a driver that hangs can stretch the wait past seconds.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        auto value = request("GET", "/session/" + session + "/alert/text", nullptr, k_launch_timeout_seconds);
        if (value && value->is_string()) {
            return value->get<std::string>();
        }
        // Only "no such alert" means the page has not asked yet.
        if (value || value.error().find("no such alert") == std::string::npos) {
            // Any other outcome ends the wait at once instead of retrying; for example, a null
            // value yields "the alert text is not text: null".
            return std::unexpected(value ? "the alert text is not text: " + value->dump() : value.error());
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return std::unexpected("no alert opened within " + std::to_string(seconds) + " s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::expected<void, std::string> WebDriver::accept_alert(std::string const& session)
{
    return answer_alert(session, "accept");
}

std::expected<void, std::string> WebDriver::dismiss_alert(std::string const& session)
{
    return answer_alert(session, "dismiss");
}

// answer is the last path segment, "accept" or "dismiss" from the two public callers. An empty
// JSON object is posted as the body.
std::expected<void, std::string> WebDriver::answer_alert(std::string const& session, char const* answer)
{
    nlohmann::json const body = nlohmann::json::object();
    auto value = request("POST", "/session/" + session + "/alert/" + answer, &body, k_launch_timeout_seconds);
    if (!value) {
        return std::unexpected(value.error());
    }
    return {};
}

std::expected<std::string, std::string> WebDriver::screenshot_png(std::string const& session)
{
    // Under a heavily loaded machine the driver now and then never hears back
    // from the view about a snapshot taken just after a resize; a fresh
    // request is answered. Each attempt gets a shorter deadline so three fit
    // where one used to.
    constexpr int k_attempts = 3;
    constexpr long k_attempt_timeout_seconds = 25;
    auto value = request("GET", "/session/" + session + "/screenshot", nullptr, k_attempt_timeout_seconds);
    // Retries only while the previous attempt failed, making up to k_attempts requests in all: 3 ×
    // 25 s = 75 s at most.
    for (int attempt = 1; !value && attempt < k_attempts; ++attempt) {
        value = request("GET", "/session/" + session + "/screenshot", nullptr, k_attempt_timeout_seconds);
    }
    if (!value) {
        return std::unexpected(value.error());
    }
    if (!value->is_string()) {
        return std::unexpected("the screenshot is not text");
    }
    std::string const base64 = value->get<std::string>();
    // Sized for the decoder, which writes 3 bytes for every 4 input characters. For 8 characters
    // it writes 6, plus 3 bytes of slack.
    std::string png((base64.size() / 4) * 3 + 3, '\0');
    // Returns the number of bytes written, or -1 on invalid input.
    int const length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
        reinterpret_cast<unsigned char const*>(base64.data()), static_cast<int>(base64.size()));
    if (length < 0) {
        return std::unexpected("the screenshot is not Base64");
    }
    // The decoder counts the padding as bytes; drop them again.
    std::size_t padding = 0;
    // Counts up to two trailing '='. For "QUI=" the decoder reports 3 bytes, one of which is
    // padding, so the result is 2 bytes long.
    for (auto at = base64.rbegin(); at != base64.rend() && *at == '=' && padding < 2; ++at) {
        ++padding;
    }
    png.resize(static_cast<std::size_t>(length) - padding);
    return png;
}

void WebDriver::delete_session(std::string const& session)
{
    // Any error is ignored; the caller gets no result.
    static_cast<void>(request("DELETE", "/session/" + session, nullptr, k_launch_timeout_seconds));
}

} // namespace tavrin::shell::testing
