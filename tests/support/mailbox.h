#pragma once
// A Dovecot mailbox of the test's own, changed through the seeding tool of
// the test services: add a login, seed messages, expunge, change the
// folder's UIDVALIDITY. Each test uses a user name nobody else uses, so
// parallel tests never share a mailbox.

#include "mail/records.h"
#include "support/process_tag.h"
#include "support/test_env.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace tavrin::core::testing {

// Single-quotes a word for the shell.
inline std::string shell_word(std::string const& text)
{
    std::string quoted { "'" };
    for (char const c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

class TestMailbox {
public:
    // A fresh login named after `stem`, this process and a counter.
    explicit TestMailbox(std::string const& stem)
        : m_tool(required_env("TAVRIN_TEST_MAILSEED"))
    {
        static std::atomic<int> made { 0 };
        m_user = stem + "-" + test_names::process_tag() + "-" + std::to_string(made.fetch_add(1));
        m_password = m_user + "-pw";
        // Returns once Dovecot knows the user (it rereads its user list at
        // most once a second), so a login right after cannot miss it.
        run("adduser " + shell_word(m_user) + " " + shell_word(m_password));
    }

    [[nodiscard]] std::string const& user() const
    {
        return m_user;
    }
    [[nodiscard]] std::string const& password() const
    {
        return m_password;
    }
    [[nodiscard]] std::string address() const
    {
        return m_user + "@localhost";
    }

    // Whether the account's submission server is the test Postfix; tests
    // that never send leave it unset (port 0 refuses any submission).
    enum class Submission : bool { None, Postfix };

    // The account the core connects with: IMAP of the test Dovecot (or a
    // relay in front of it) and, when asked, SMTP of the test Postfix.
    [[nodiscard]] mail::AccountConfig account(Submission submission, std::uint16_t imap_port = 0) const
    {
        mail::AccountConfig config;
        config.id = mail::AccountId { "acct-" + m_user };
        config.email = address();
        config.imap_host = required_env("TAVRIN_TEST_IMAP_HOST");
        config.imap_port = imap_port != 0 ? imap_port : port_of("TAVRIN_TEST_IMAP_PORT");
        config.smtp_host = "127.0.0.1";
        if (submission == Submission::Postfix) {
            config.smtp_host = required_env("TAVRIN_TEST_SMTP_HOST");
            config.smtp_port = port_of("TAVRIN_TEST_SMTP_PORT");
        }
        config.username = m_user;
        return config;
    }

    void bulk(std::uint32_t count, std::string const& options = {}) const
    {
        run("bulk " + shell_word(m_user) + " " + std::to_string(count) + " " + options);
    }
    // Messages described by the tool's JSON form.
    void add(std::string const& description) const
    {
        auto const file = std::filesystem::temp_directory_path() / ("tavrin-messages-" + m_user + ".json");
        std::ofstream { file } << description;
        run("add " + shell_word(m_user) + " < " + shell_word(file.string()));
        std::filesystem::remove(file);
    }
    void expunge(std::uint32_t uid) const
    {
        run("expunge " + shell_word(m_user) + " " + std::to_string(uid));
    }
    void set_uid_validity(std::uint32_t value) const
    {
        run("uid-validity " + shell_word(m_user) + " " + std::to_string(value));
    }

    static std::uint16_t port_of(char const* name)
    {
        return static_cast<std::uint16_t>(std::stoul("0" + required_env(name)));
    }

private:
    void run(std::string const& arguments) const
    {
        auto const command = shell_word(m_tool) + " " + arguments;
        int const status = std::system(command.c_str());
        ASSERT_EQ(status, 0) << "mailbox tool failed: " << command;
    }

    std::string m_tool;
    std::string m_user;
    std::string m_password;
};

} // namespace tavrin::core::testing
