/*
 * Checks provider_error_text for the seven codes in the table, each against its exact text. The
 * length column is a second check on the same string, giving the expected byte count independently
 * of the text, for example 52 for ConnectionFailed.
 */
#include "provider/provider_error.h"

#include <gtest/gtest.h>

namespace tavrin::provider {
namespace {

TEST(ProviderErrorText, EachCodeHasItsExactText)
{
    struct Row {
        ProviderError code;
        std::string_view text;
        std::size_t length;
    };
    Row const rows[] = {
        { ProviderError::ConnectionFailed, "Connection failed. Check hostname, port and network.", 52 },
        { ProviderError::TlsFailed, "TLS certificate validation or handshake failed.", 47 },
        { ProviderError::AuthenticationFailed, "Authentication failed. Check account configuration.", 51 },
        { ProviderError::OperationFailed, "Provider operation failed. Sync can be retried.", 47 },
        { ProviderError::InvalidInput, "Invalid message or account configuration.", 41 },
        { ProviderError::SubmissionRejected,
            "The mail server rejected this submission. Review account and recipient settings.", 80 },
        { ProviderError::OutcomeUnknown, "Submission outcome is unknown. Review before retrying.", 54 },
    };
    // Both expectations run for every row, so a wrong text is also reported with its length.
    for (auto const& row : rows) {
        EXPECT_EQ(provider_error_text(row.code), row.text);
        EXPECT_EQ(provider_error_text(row.code).size(), row.length);
    }
}

} // namespace
} // namespace tavrin::provider
