#include "provider/provider_error.h"

#include <array>

namespace tavrin::provider {

namespace {
// Indexed by the code; these texts are shown to the user verbatim.
constexpr std::array<std::string_view, 7> k_texts{
    "Connection failed. Check hostname, port and network.",
    "TLS certificate validation or handshake failed.",
    "Authentication failed. Check account configuration.",
    "Provider operation failed. Sync can be retried.",
    "Invalid message or account configuration.",
    "The mail server rejected this submission. Review account and recipient settings.",
    "Submission outcome is unknown. Review before retrying.",
};
} // namespace

std::string_view provider_error_text(ProviderError error)
{
    auto const index = static_cast<std::size_t>(error);
    // A value outside the enum cannot come from our code; answer the
    // generic operation failure rather than read out of bounds.
    if (index >= k_texts.size())
        return k_texts[static_cast<std::size_t>(ProviderError::OperationFailed)];
    return k_texts[index];
}

std::string_view provider_error_name(ProviderError error)
{
    switch (error) {
    case ProviderError::ConnectionFailed: return "ConnectionFailed";
    case ProviderError::TlsFailed: return "TlsFailed";
    case ProviderError::AuthenticationFailed: return "AuthenticationFailed";
    case ProviderError::OperationFailed: return "OperationFailed";
    case ProviderError::InvalidInput: return "InvalidInput";
    case ProviderError::SubmissionRejected: return "SubmissionRejected";
    case ProviderError::OutcomeUnknown: return "OutcomeUnknown";
    }
    return "unknown";
}

} // namespace tavrin::provider
