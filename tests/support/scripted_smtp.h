#pragma once
// Runs the test services' scripted SMTP server (tests/servers/scripted-smtp)
// for the faults a real server will not produce on request: a refused step,
// a missing STARTTLS, silence after DATA, a certificate that must not be
// trusted. It serves one client and reports every line it receives the
// moment it arrives, so a test can check what went on the wire and act on
// how far the client got. Started with posix_spawn so a test may still fork
// afterwards.

#include "base/unique_fd.h"

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tavrin::test_smtp {

// One line the server received, and whether it came after STARTTLS.
struct ReceivedLine {
    bool over_tls = false;
    std::string text;

    bool operator==(ReceivedLine const&) const = default;
};

struct ScriptedSmtpOptions {
    // normal, no-starttls, silent-after-data, garbage-then-close,
    // implicit-tls or close-after-end-of-data
    std::string scenario = "normal";
    // step (greeting, ehlo, starttls, auth, mail, rcpt, data, end-of-data,
    // quit) and the reply line that replaces the normal one
    std::vector<std::pair<std::string, std::string>> replies;
    // what EHLO offers after STARTTLS; empty: no AUTH line at all
    std::string auth_mechanisms = "PLAIN LOGIN";
    // certificate name in TAVRIN_TEST_CERT_DIR
    std::string certificate = "server";
};

// The normal conversation but for one thing.
[[nodiscard]] ScriptedSmtpOptions scenario(std::string name);
[[nodiscard]] ScriptedSmtpOptions replying(std::string step, std::string line);
[[nodiscard]] ScriptedSmtpOptions offering(std::string mechanisms);
[[nodiscard]] ScriptedSmtpOptions presenting(std::string certificate);

class ScriptedSmtpServer {
public:
    // Starts the server; fails the test when the test CA's environment is
    // missing or the server cannot start, leaving port() at 0.
    explicit ScriptedSmtpServer(ScriptedSmtpOptions const& options = {});
    // Stops the server if its conversation has not ended.
    ~ScriptedSmtpServer();
    ScriptedSmtpServer(ScriptedSmtpServer const&) = delete;
    ScriptedSmtpServer& operator=(ScriptedSmtpServer const&) = delete;

    [[nodiscard]] unsigned short port() const
    {
        return m_port;
    }

    // Waits until the server has received `line`; false when its client went
    // away, or the server gave up waiting, without that line.
    [[nodiscard]] bool wait_for(ReceivedLine const& line);

    // Waits for the conversation to end and returns every line the client
    // sent, those wait_for() has seen included.
    [[nodiscard]] std::vector<ReceivedLine> finish();

private:
    // False once the server has closed its output.
    bool receive_next();

    pid_t m_pid = -1;
    base::UniqueFd m_output;
    unsigned short m_port = 0;
    std::vector<ReceivedLine> m_received;
};

} // namespace tavrin::test_smtp
