#pragma once
// Runs tests/servers/scripted-smtp for one conversation and collects what it
// received, so a test can check both the outcome and what went on the wire.

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tavrin::provider::testing {

struct ReceivedLine {
    bool over_tls = false;
    std::string text;
};

struct ScriptedSmtpOptions {
    std::string scenario = "normal";
    // step (greeting, ehlo, starttls, auth, mail, rcpt, data, end-of-data,
    // quit)
    // and the reply line that replaces the normal one
    std::vector<std::pair<std::string, std::string>> replies;
    // what EHLO offers after STARTTLS; empty: no AUTH line at all
    std::string auth_mechanisms = "PLAIN LOGIN";
    // certificate name in TAVRIN_TEST_CERT_DIR
    std::string certificate = "server";
};

class ScriptedSmtpServer {
public:
    // Starts the server; fails the test when the test CA's environment is
    // missing, and ADD_FAILURE()s with port() left at 0 when it cannot start.
    explicit ScriptedSmtpServer(ScriptedSmtpOptions const& options);
    ~ScriptedSmtpServer();
    ScriptedSmtpServer(ScriptedSmtpServer const&) = delete;
    ScriptedSmtpServer& operator=(ScriptedSmtpServer const&) = delete;

    [[nodiscard]] unsigned short port() const { return m_port; }
    // Waits for the conversation to end and returns what the client sent.
    [[nodiscard]] std::vector<ReceivedLine> finish();

private:
    pid_t m_pid = -1;
    int m_output = -1;
    unsigned short m_port = 0;
};

} // namespace tavrin::provider::testing
