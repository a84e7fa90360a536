#pragma once
// A blocking TLS client connection for the mail sessions: one resolved
// address, a bounded connect, bounded reads and writes, and certificate
// checks against the host name exactly as the account spells it. This is the
// only TLS the provider speaks; the IMAP library reads and writes through it.

#include "provider/provider_error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tavrin::provider {

inline constexpr std::chrono::seconds k_connect_time_limit { 10 };
inline constexpr std::chrono::seconds k_io_time_limit { 15 };

using Deadline = std::chrono::steady_clock::time_point;

class TlsStream {
public:
    TlsStream(TlsStream&&) noexcept;
    TlsStream& operator=(TlsStream&&) noexcept;
    TlsStream(TlsStream const&) = delete;
    TlsStream& operator=(TlsStream const&) = delete;
    ~TlsStream();

    // Resolves host:port, connects to the first address only, sets the read
    // and write limits, then runs the TLS handshake (TLS 1.2 or newer, the
    // system's trusted roots, host name checked). Resolution, connect and the
    // socket limits fail with ConnectionFailed; TLS set-up and handshake with
    // TlsFailed. A handshake still running at `deadline` fails with
    // OperationFailed, however steadily the server sends.
    [[nodiscard]] static ProviderResult<TlsStream> connect(
        std::string const& host, std::uint16_t port, std::optional<Deadline> deadline = std::nullopt);

    // Up to size bytes; 0 at the end of the stream, -1 on failure or time-out.
    [[nodiscard]] std::ptrdiff_t read(void* buffer, std::size_t size);
    // All of size bytes or -1.
    [[nodiscard]] std::ptrdiff_t write(void const* data, std::size_t size);
    [[nodiscard]] int native_handle() const;
    // Whether the handshake resumed an earlier session with this host and
    // port instead of running in full.
    [[nodiscard]] bool resumed() const;

    // Each read and write still waits at most the read or write limit, and
    // none goes on past the deadline: a server that sends one byte just
    // inside each limit cannot keep the stream busy for longer. Nothing
    // clears it but another call.
    void set_deadline(std::optional<Deadline> deadline);
    // True once a read or write failed because the deadline had passed.
    [[nodiscard]] bool deadline_passed() const;

private:
    struct State;
    explicit TlsStream(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

#ifdef TAVRIN_TEST_HOOKS
// Test builds only: drops every kept session, so the next connection to any
// host runs the full handshake.
void forget_tls_sessions();
#endif

} // namespace tavrin::provider
