#pragma once
// The provider's one-byte failure code. Every provider operation succeeds or
// returns exactly one of these; the command layer shows only the text.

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

[[nodiscard]] std::string_view provider_error_text(ProviderError error);
// The code's own name, for the log.
[[nodiscard]] std::string_view provider_error_name(ProviderError error);

template<typename T> using ProviderResult = std::expected<T, ProviderError>;

} // namespace tavrin::provider
