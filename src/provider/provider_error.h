#pragma once
// The provider's one-byte failure code. Every provider operation succeeds or
// returns exactly one of these; the command layer shows only the text.

#include "base/enum_names.h"

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

namespace tavrin::provider {

enum class ProviderError : std::uint8_t {
    ConnectionFailed = 0,
    TlsFailed = 1,
    AuthenticationFailed = 2,
    OperationFailed = 3,
    InvalidInput = 4,
    SubmissionRejected = 5,
    OutcomeUnknown = 6,
};

// Each code: its own name, for the log, and the text shown to the user
// verbatim.
struct ProviderErrorRow {
    ProviderError value;
    std::string_view name;
    std::string_view text;
};

constexpr std::array<ProviderErrorRow, 7> enum_names(base::EnumType<ProviderError>)
{
    return { {
        { ProviderError::ConnectionFailed, "ConnectionFailed", "Connection failed. Check hostname, port and network." },
        { ProviderError::TlsFailed, "TlsFailed", "TLS certificate validation or handshake failed." },
        { ProviderError::AuthenticationFailed, "AuthenticationFailed",
            "Authentication failed. Check account configuration." },
        { ProviderError::OperationFailed, "OperationFailed", "Provider operation failed. Sync can be retried." },
        { ProviderError::InvalidInput, "InvalidInput", "Invalid message or account configuration." },
        { ProviderError::SubmissionRejected, "SubmissionRejected",
            "The mail server rejected this submission. Review account and recipient settings." },
        { ProviderError::OutcomeUnknown, "OutcomeUnknown", "Submission outcome is unknown. Review before retrying." },
    } };
}
static_assert(base::enum_table_is_dense<ProviderError>());

// The row's text; OperationFailed's, the generic answer, for a value outside
// the enum, which cannot come from our code.
[[nodiscard]] constexpr std::string_view provider_error_text(ProviderError error)
{
    auto const* row = base::enum_row(error);
    return (row != nullptr ? row : base::enum_row(ProviderError::OperationFailed))->text;
}

template<typename T> using ProviderResult = std::expected<T, ProviderError>;

} // namespace tavrin::provider
