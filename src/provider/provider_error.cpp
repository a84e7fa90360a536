/*
 * Turns each ProviderError into two strings: a sentence shown to the user and the enumerator's own
 * name. In both switches, a value that matches no case falls through to a fixed answer after the
 * switch.
 */
#include "provider/provider_error.h"

namespace tavrin::provider {

// These texts are shown to the user verbatim.
std::string_view provider_error_text(ProviderError error)
{
    switch (error) {
    case ProviderError::ConnectionFailed:
        return "Connection failed. Check hostname, port and network.";
    case ProviderError::TlsFailed:
        return "TLS certificate validation or handshake failed.";
    case ProviderError::AuthenticationFailed:
        return "Authentication failed. Check account configuration.";
    case ProviderError::OperationFailed:
        // Leaves the switch so that OperationFailed shares the retry text below with values
        // outside the enum.
        break;
    case ProviderError::InvalidInput:
        return "Invalid message or account configuration.";
    case ProviderError::SubmissionRejected:
        return "The mail server rejected this submission. Review account and recipient settings.";
    case ProviderError::OutcomeUnknown:
        return "Submission outcome is unknown. Review before retrying.";
    }
    // OperationFailed, and the generic answer for a value outside the enum,
    // which cannot come from our code.
    return "Provider operation failed. Sync can be retried.";
}

// The enumerator spelled exactly as in code; a value cast from an integer that no case matches
// gives "unknown".
std::string_view provider_error_name(ProviderError error)
{
    switch (error) {
    case ProviderError::ConnectionFailed:
        return "ConnectionFailed";
    case ProviderError::TlsFailed:
        return "TlsFailed";
    case ProviderError::AuthenticationFailed:
        return "AuthenticationFailed";
    case ProviderError::OperationFailed:
        return "OperationFailed";
    case ProviderError::InvalidInput:
        return "InvalidInput";
    case ProviderError::SubmissionRejected:
        return "SubmissionRejected";
    case ProviderError::OutcomeUnknown:
        return "OutcomeUnknown";
    }
    return "unknown";
}

} // namespace tavrin::provider
