/*
 * Relays TCP between clients on a loopback port and an upstream loopback port, and can hold back
 * the server's bytes once a set total has passed. The constructor listens on a port the kernel
 * picks and starts accept_loop, which connects each client upstream and gives the pair its own
 * relay thread. hold_after, release and wait_until_held set and watch the gate under m_mutex,
 * while relays ask may_pass with m_server_bytes, a count shared by every connection. The
 * destructor stops the loops, lifts any hold and joins all threads.
 */
#include "gated_proxy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrin::core::testing {

namespace {

// Polls wake at least this often so both loops see m_stopping.
constexpr int k_poll_ms = 50;

int connect_loopback(std::uint16_t port)
{
    int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool write_all(int fd, char const* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
        auto const written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

GatedProxy::GatedProxy(std::uint16_t upstream_port)
    : m_upstream_port(upstream_port)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int const on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 16);
    // The address has port 0, so the kernel picks one; getsockname reads back the port clients
    // must use.
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread { [this] {
        accept_loop();
    } };
}

GatedProxy::~GatedProxy()
{
    // Stopping is set before release so held relays leave their loop, and the acceptor is joined
    // first so no relay is added while the list is joined.
    m_stopping.store(true);
    release();
    m_acceptor.join();
    ::close(m_listener);
    std::lock_guard const lock { m_relays_mutex };
    for (auto& relay : m_relays) {
        relay.join();
    }
}

void GatedProxy::hold_after(std::size_t server_bytes)
{
    std::lock_guard const lock { m_mutex };
    m_holding = true;
    m_held = false;
    // The hold counts bytes over all relays, and m_held is cleared so wait_until_held waits for
    // this hold.
    m_hold_at = server_bytes;
}

bool GatedProxy::wait_until_held(int seconds)
{
    std::unique_lock lock { m_mutex };
    return m_changed.wait_for(lock, std::chrono::seconds { seconds }, [&] { return m_held; });
}

void GatedProxy::release()
{
    std::lock_guard const lock { m_mutex };
    m_holding = false;
    m_held = false;
    m_changed.notify_all();
}

bool GatedProxy::may_pass(std::size_t passed)
{
    std::lock_guard const lock { m_mutex };
    // At or past the hold point the first caller sets m_held and wakes waiters; later calls only
    // refuse.
    if (!m_holding || passed < m_hold_at) {
        return true;
    }
    if (!m_held) {
        m_held = true;
        m_changed.notify_all();
    }
    return false;
}

void GatedProxy::accept_loop()
{
    while (!m_stopping.load()) {
        pollfd waiting { m_listener, POLLIN, 0 };
        if (::poll(&waiting, 1, k_poll_ms) <= 0) {
            continue;
        }
        int const client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        int const server = connect_loopback(m_upstream_port);
        if (server < 0) {
            ::close(client);
            continue;
        }
        std::lock_guard const lock { m_relays_mutex };
        m_relays.emplace_back([this, client, server] { relay(client, server); });
    }
}

void GatedProxy::relay(int client, int server)
{
    std::array<char, 16384> buffer {};
    bool open = true;
    while (open && !m_stopping.load()) {
        // The server side is polled only while its bytes may pass, so a
        // held connection leaves them waiting in the socket.
        bool const pass = may_pass(m_server_bytes.load());
        std::array<pollfd, 2> fds { pollfd { client, POLLIN, 0 },
            pollfd { server, static_cast<short>(pass ? POLLIN : 0), 0 } };
        if (::poll(fds.data(), fds.size(), k_poll_ms) <= 0) {
            continue;
        }
        // Client bytes always pass; a hang-up or error makes recv return zero or less, which ends
        // the relay.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            auto const got = ::recv(client, buffer.data(), buffer.size(), 0);
            open = got > 0 && write_all(server, buffer.data(), static_cast<std::size_t>(got));
        }
        if (open && pass && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            // Never pass beyond the hold point within one read.
            std::size_t room = buffer.size();
            {
                std::lock_guard const lock { m_mutex };
                // With the hold at 100 and 60 bytes passed, at most 40 are read, so the count
                // stops exactly at the hold.
                if (m_holding && m_hold_at > m_server_bytes.load()) {
                    room = std::min(room, m_hold_at - m_server_bytes.load());
                }
            }
            auto const got = ::recv(server, buffer.data(), room, 0);
            open = got > 0 && write_all(client, buffer.data(), static_cast<std::size_t>(got));
            if (got > 0) {
                m_server_bytes.fetch_add(static_cast<std::size_t>(got));
            }
        }
    }
    ::close(client);
    ::close(server);
}

} // namespace tavrin::core::testing
