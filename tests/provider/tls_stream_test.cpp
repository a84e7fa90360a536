// TLS sessions against the test Dovecot: a second connection to the same
// host resumes the first one's session, and a session is never offered to
// another host name, whose certificate is checked in full.
#include "mail_server_fixture.h"
#include "provider/tls_stream.h"

#include <gtest/gtest.h>
#include <string>

// The tests start from an empty session cache, which only test builds can ask for.
#ifdef TAVRIN_TEST_HOOKS
namespace tavrin::provider {
namespace {

using testing::required_env;

std::uint16_t imap_port()
{
    return static_cast<std::uint16_t>(std::stoul(required_env("TAVRIN_TEST_IMAP_PORT")));
}

// Reads the server's greeting line. Reading is also what takes in the
// session tickets a TLS 1.3 server sends after the handshake.
std::string greeting(TlsStream& stream)
{
    std::string line;
    char c = 0;
    while (!line.ends_with("\r\n") && stream.read(&c, 1) == 1) {
        line.push_back(c);
    }
    return line;
}

TEST(TlsStream, SecondConnectionToTheSameHostResumesAndOtherNamesDoNot)
{
    forget_tls_sessions();
    std::string const host = required_env("TAVRIN_TEST_IMAP_HOST");
    {
        auto first = TlsStream::connect(host, imap_port());
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(first->resumed());
        ASSERT_TRUE(greeting(*first).starts_with("* OK"));
    }
    auto second = TlsStream::connect(host, imap_port());
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->resumed());
    EXPECT_TRUE(greeting(*second).starts_with("* OK"));

    // The same server under another name it holds a good certificate for:
    // a full handshake, not the session made for the address.
    auto by_name = TlsStream::connect("localhost", imap_port());
    ASSERT_TRUE(by_name.has_value());
    EXPECT_FALSE(by_name->resumed());

    // Addresses whose certificate does not fit are still refused while a
    // session of the good address is at hand.
    for (char const* variable : { "TAVRIN_TEST_IMAP_WRONG_HOST_HOST", "TAVRIN_TEST_IMAP_UNTRUSTED_HOST" }) {
        SCOPED_TRACE(variable);
        auto refused = TlsStream::connect(required_env(variable), imap_port());
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), ProviderError::TlsFailed);
    }
}

} // namespace
} // namespace tavrin::provider
#endif
