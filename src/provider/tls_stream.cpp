#include "provider/tls_stream.h"

#include "base/log.h"
#include "base/owned.h"
#include "base/sys.h"
#include "base/try.h"
#include "base/unique_fd.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netdb.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <system_error>
#include <unistd.h>

namespace tavrin::provider {
namespace {

using SessionPtr = base::Owned<SSL_SESSION, SSL_SESSION_free>;

// What the socket BIO reads and writes through: the descriptor and the
// deadline of the operation in progress, if there is one.
struct BioSocket {
    int fd = -1;
    std::optional<Deadline> deadline;
    bool deadline_passed = false;
};

BioSocket& socket_of(BIO* bio)
{
    return *static_cast<BioSocket*>(BIO_get_data(bio));
}

// Waits until the socket is ready for `events` without passing the deadline;
// without one, the socket's own read and write limits do the waiting.
bool wait_ready(BioSocket& socket, short events)
{
    if (!socket.deadline) {
        return true;
    }
    for (;;) {
        auto const left
            = std::chrono::ceil<std::chrono::milliseconds>(*socket.deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            socket.deadline_passed = true;
            return false;
        }
        auto const wait = std::min<std::chrono::milliseconds>(left, k_io_time_limit);
        pollfd ready { socket.fd, events, 0 };
        auto const result = base::sys::poll(&ready, 1, static_cast<int>(wait.count()));
        if (result && *result > 0) {
            return true;
        }
        if (!result && result.error().code != EINTR) {
            return false;
        }
        // The read or write limit, not the deadline, ran out.
        if (result && *result == 0 && wait < left) {
            return false;
        }
    }
}

// The socket BIO of OpenSSL writes with write(2), which raises SIGPIPE when
// the server has gone; a mail session must fail, not end the process. This
// BIO sends with MSG_NOSIGNAL and otherwise behaves like the socket BIO.
int bio_write(BIO* bio, char const* data, int size)
{
    BIO_clear_retry_flags(bio);
    BioSocket& socket = socket_of(bio);
    if (!wait_ready(socket, POLLOUT)) {
        return -1;
    }
    auto const sent = base::sys::send(socket.fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    return sent ? static_cast<int>(*sent) : -1;
}

int bio_read(BIO* bio, char* buffer, int size)
{
    BIO_clear_retry_flags(bio);
    BioSocket& socket = socket_of(bio);
    if (!wait_ready(socket, POLLIN)) {
        return -1;
    }
    auto const got = base::sys::recv(socket.fd, buffer, static_cast<std::size_t>(size), 0);
    return got ? static_cast<int>(*got) : -1;
}

long bio_ctrl(BIO*, int command, long, void*)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bio_create(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* socket_method()
{
    // Built once and never changed afterwards.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tavrin socket");
        if (m != nullptr) {
            BIO_meth_set_write(m, bio_write);
            BIO_meth_set_read(m, bio_read);
            BIO_meth_set_ctrl(m, bio_ctrl);
            BIO_meth_set_create(m, bio_create);
        }
        return m;
    }();
    return method;
}

bool is_ip_literal(std::string const& host)
{
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Connects to exactly this address within the connect limit. A refusal or a
// wait that runs out is the connect's own failure.
base::sys::SysResult<void> connect_bounded(int fd, addrinfo const& address)
{
    auto const started = base::sys::connect(fd, address.ai_addr, address.ai_addrlen);
    if (started || started.error().code != EINPROGRESS) {
        return started;
    }
    pollfd waiting { fd, POLLOUT, 0 };
    auto const limit_ms = static_cast<int>(std::chrono::milliseconds(k_connect_time_limit).count());
    auto ready = base::sys::poll(&waiting, 1, limit_ms);
    while (!ready && ready.error().code == EINTR) {
        ready = base::sys::poll(&waiting, 1, limit_ms);
    }
    if (!ready) {
        return std::unexpected(ready.error());
    }
    if (*ready == 0) {
        return std::unexpected(base::sys::system_failure("connect", ETIMEDOUT));
    }
    int const pending = TRY(base::sys::socket_error(fd));
    if (pending != 0) {
        return std::unexpected(base::sys::system_failure("connect", pending));
    }
    return {};
}

base::sys::SysResult<void> set_io_limits(int fd)
{
    int const flags = TRY(base::sys::fcntl_flags(fd));
    TRY(base::sys::set_fcntl_flags(fd, flags & ~O_NONBLOCK));
    return base::sys::set_socket_timeouts(fd, k_io_time_limit);
}

} // namespace

struct TlsStream::State {
    base::UniqueFd socket;
    base::Owned<SSL_CTX, SSL_CTX_free> context;
    // Host and port as connected; sessions the server hands out are kept
    // under it. The connection reads it as its app data, so it outlives ssl.
    std::string session_key;
    base::Owned<SSL, SSL_free> ssl;
    // The BIO reads and writes through this, so it lives as long as ssl.
    BioSocket bio_socket;
    bool established = false;

    explicit State(base::UniqueFd descriptor)
        : socket(std::move(descriptor))
        , bio_socket { socket.get(), std::nullopt, false }
    {
    }
    State(State const&) = delete;
    State& operator=(State const&) = delete;
    ~State()
    {
        // Tell the server we are done; no reply is awaited.
        if (established) {
            SSL_shutdown(ssl.get());
        }
    }
};

TlsStream::TlsStream(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}
TlsStream::TlsStream(TlsStream&&) noexcept = default;
TlsStream& TlsStream::operator=(TlsStream&&) noexcept = default;
TlsStream::~TlsStream() = default;

namespace {

// Sessions the servers handed out, by the host and port they were made for,
// so the next connection to the same place resumes instead of repeating the
// full handshake. Every mail operation opens a connection of its own, and a
// full handshake is most of what logging in costs. A session is only ever
// offered to the host name it was verified for. TLS 1.3 sessions are used
// once each (the server sends fresh ones on every connection); a TLS 1.2
// session stays until a newer one replaces it.
class SessionCache {
public:
    void remember(std::string const& key, SessionPtr session)
    {
        std::lock_guard const lock { m_mutex };
        std::deque<SessionPtr>& kept = m_sessions[key];
        kept.push_back(std::move(session));
        while (kept.size() > k_sessions_per_place) {
            kept.pop_front();
        }
    }

    // The newest session usable for `key`, with a reference for the caller.
    SessionPtr take(std::string const& key)
    {
        std::lock_guard const lock { m_mutex };
        auto found = m_sessions.find(key);
        if (found == m_sessions.end()) {
            return nullptr;
        }
        std::deque<SessionPtr>& kept = found->second;
        while (!kept.empty() && SSL_SESSION_is_resumable(kept.back().get()) != 1) {
            kept.pop_back();
        }
        if (kept.empty()) {
            return nullptr;
        }
        if (SSL_SESSION_get_protocol_version(kept.back().get()) == TLS1_3_VERSION) {
            SessionPtr session = std::move(kept.back());
            kept.pop_back();
            return session;
        }
        if (SSL_SESSION_up_ref(kept.back().get()) != 1) {
            return nullptr;
        }
        return SessionPtr { kept.back().get() };
    }

    void clear()
    {
        std::lock_guard const lock { m_mutex };
        m_sessions.clear();
    }

private:
    static constexpr std::size_t k_sessions_per_place = 4;
    std::mutex m_mutex;
    std::map<std::string, std::deque<SessionPtr>> m_sessions;
};

SessionCache& client_sessions()
{
    static SessionCache cache;
    return cache;
}

// OpenSSL hands each new session of a connection here, during the handshake
// or (TLS 1.3) when the server's ticket arrives after it. Returning 1 keeps
// the reference OpenSSL passed.
int remember_session(SSL* ssl, SSL_SESSION* session)
{
    auto const* key = static_cast<std::string const*>(SSL_get_app_data(ssl));
    if (key == nullptr) {
        return 0;
    }
    client_sessions().remember(*key, SessionPtr { session });
    return 1;
}

// The client context every connection shares, with one reference for the
// caller (or null when it cannot be made). Reading the trusted roots costs
// tens of milliseconds and every mail operation opens a connection of its
// own, so they are read once per process. Once made, the context is only
// read: OpenSSL lets any number of connections use it at the same time.
SSL_CTX* shared_client_context()
{
    static std::mutex mutex;
    static SSL_CTX* shared = nullptr;
    std::lock_guard const lock { mutex };
    if (shared == nullptr) {
        SSL_CTX* made = SSL_CTX_new(TLS_client_method());
        if (made == nullptr || SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION) != 1
            || SSL_CTX_set_default_verify_paths(made) != 1) {
            SSL_CTX_free(made);
            return nullptr;
        }
        SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
        // Sessions are kept in our own cache, by place; OpenSSL's would be
        // keyed by session id, which a client never looks up.
        SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(made, remember_session);
        shared = made;
    }
    if (SSL_CTX_up_ref(shared) != 1) {
        return nullptr;
    }
    return shared;
}

void log_connect_failure(std::string_view step, long code, std::string_view detail)
{
    base::log_library_failure(base::k_log_provider, "TLS connection failed:", step, code, detail);
}

// The failed call names the step.
void log_system_failure(base::FailureCause const& cause)
{
    log_connect_failure(cause.kind, cause.code, cause.detail);
}

// Why the handshake failed: the certificate check, the deadline, or the
// TLS library's own error.
void log_handshake_failure(SSL* ssl, int result, bool deadline_passed)
{
    if (auto const verified = SSL_get_verify_result(ssl); verified != X509_V_OK) {
        log_connect_failure("certificate check", verified, X509_verify_cert_error_string(verified));
        return;
    }
    if (deadline_passed) {
        log_connect_failure("handshake", ETIMEDOUT, "the deadline passed");
        return;
    }
    std::array<char, 256> text {};
    ERR_error_string_n(ERR_peek_last_error(), text.data(), text.size());
    log_connect_failure("handshake", SSL_get_error(ssl, result), text.data());
}

} // namespace

ProviderResult<TlsStream> TlsStream::connect(
    std::string const& host, std::uint16_t port, std::optional<Deadline> deadline)
{
    if (host.find('\0') != std::string::npos) {
        return std::unexpected(ProviderError::ConnectionFailed);
    }

    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (int const resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        resolved != 0 || found == nullptr) {
        log_connect_failure("resolve", resolved, resolved != 0 ? gai_strerror(resolved) : "no address");
        return std::unexpected(ProviderError::ConnectionFailed);
    }
    base::Owned<addrinfo, freeaddrinfo> const addresses(found);

    // Only the first address is ever tried.
    addrinfo const& first = *addresses;
    auto made = base::sys::socket(first.ai_family, first.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, first.ai_protocol);
    if (!made) {
        log_system_failure(made.error());
        return std::unexpected(ProviderError::ConnectionFailed);
    }
    int const fd = made->get();
    auto state = std::make_unique<State>(std::move(*made));
    if (auto const connected = connect_bounded(fd, first); !connected) {
        log_system_failure(connected.error());
        return std::unexpected(ProviderError::ConnectionFailed);
    }
    if (auto const limited = set_io_limits(fd); !limited) {
        log_system_failure(limited.error());
        return std::unexpected(ProviderError::ConnectionFailed);
    }

    SSL_CTX* context = shared_client_context();
    if (context == nullptr) {
        return std::unexpected(ProviderError::TlsFailed);
    }
    state->context.reset(context);

    state->ssl.reset(SSL_new(context));
    SSL* ssl = state->ssl.get();
    BIO_METHOD* method = socket_method();
    if (ssl == nullptr || method == nullptr) {
        return std::unexpected(ProviderError::TlsFailed);
    }
    X509_VERIFY_PARAM* checks = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(checks, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (is_ip_literal(host)) {
        // Server names are host names only; an address is checked against the
        // certificate's IP entries instead.
        if (X509_VERIFY_PARAM_set1_ip_asc(checks, host.c_str()) != 1) {
            return std::unexpected(ProviderError::TlsFailed);
        }
    } else if (SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str()))
            != 1
        || X509_VERIFY_PARAM_set1_host(checks, host.c_str(), host.size()) != 1) {
        return std::unexpected(ProviderError::TlsFailed);
    }

    BIO* bio = BIO_new(method);
    if (bio == nullptr) {
        return std::unexpected(ProviderError::TlsFailed);
    }
    state->bio_socket.deadline = deadline;
    BIO_set_data(bio, &state->bio_socket);
    SSL_set_bio(ssl, bio, bio);

    // The exact host text and port: a session is never offered to a name
    // other than the one its certificate was checked against.
    state->session_key = host + '\n' + std::to_string(port);
    SSL_set_app_data(ssl, &state->session_key);
    if (SessionPtr earlier = client_sessions().take(state->session_key)) {
        SSL_set_session(ssl, earlier.get());
    }

    if (int const shaken = SSL_connect(ssl); shaken != 1 || SSL_get_verify_result(ssl) != X509_V_OK) {
        log_handshake_failure(ssl, shaken, state->bio_socket.deadline_passed);
        return std::unexpected(
            state->bio_socket.deadline_passed ? ProviderError::OperationFailed : ProviderError::TlsFailed);
    }
    state->established = true;
    return TlsStream(std::move(state));
}

std::ptrdiff_t TlsStream::read(void* buffer, std::size_t size)
{
    int const chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    int got = SSL_read(m_state->ssl.get(), buffer, chunk);
    if (got > 0) {
        return got;
    }
    if (SSL_get_error(m_state->ssl.get(), got) == SSL_ERROR_ZERO_RETURN) {
        return 0;
    }
    // A failed or timed-out stream cannot be used again, not even to say
    // goodbye.
    m_state->established = false;
    return -1;
}

std::ptrdiff_t TlsStream::write(void const* data, std::size_t size)
{
    auto const* bytes = static_cast<unsigned char const*>(data);
    std::size_t done = 0;
    while (done < size) {
        std::size_t left = size - done;
        int const chunk = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        int sent = SSL_write(m_state->ssl.get(), bytes + done, chunk);
        if (sent <= 0) {
            m_state->established = false;
            return -1;
        }
        done += static_cast<std::size_t>(sent);
    }
    return static_cast<std::ptrdiff_t>(size);
}

int TlsStream::native_handle() const
{
    return m_state->bio_socket.fd;
}

void TlsStream::set_deadline(std::optional<Deadline> deadline)
{
    m_state->bio_socket.deadline = deadline;
}

bool TlsStream::deadline_passed() const
{
    return m_state->bio_socket.deadline_passed;
}

bool TlsStream::resumed() const
{
    return SSL_session_reused(m_state->ssl.get()) == 1;
}

#ifdef TAVRIN_TEST_HOOKS
void forget_tls_sessions()
{
    client_sessions().clear();
}
#endif

} // namespace tavrin::provider
