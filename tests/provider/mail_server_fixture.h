#pragma once
// Access to the test mail servers that tests/servers/start-all runs: their
// addresses from the TAVRIN_TEST_* environment, and the seeding tool that
// gives each test a mailbox of its own. A missing variable fails the test
// with a message naming it; nothing is skipped.

#include "base/secret_string.h"
#include "mail/records.h"
#include "provider/imap_session.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::provider::testing {

// The variable's value; throws (failing the test) when it is not set.
[[nodiscard]] std::string required_env(char const* name);

// A user nobody else has, with an empty mailbox: "fresh-<hint>-<pid>-<n>".
// Its password is "<name>-secret".
[[nodiscard]] std::string fresh_user(std::string_view hint);

// Runs tests/servers/mailseed with these arguments, feeding stdin_text.
// Returns its output; throws when it fails.
std::string mailseed(std::vector<std::string> const& arguments, std::string const& stdin_text = {});

// Seeds one message of raw bytes (any bytes) under this UID; flags as
// maildir letters (S seen, F flagged, R answered). Returns mailseed's output.
std::string seed_raw(std::string const& user, std::uint32_t uid, std::string_view raw, std::string const& flags = {});

// An account on the test Dovecot for this user, on the given host (the good
// certificate's address unless a test picks another).
[[nodiscard]] mail::AccountConfig dovecot_account(std::string const& user, std::string const& host = {});
[[nodiscard]] base::SecretString password_of(std::string const& user);

// A logged-in session of this user on the good address; throws when the
// login fails.
[[nodiscard]] ImapSession open_session(std::string const& user);

} // namespace tavrin::provider::testing
