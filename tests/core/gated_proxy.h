#pragma once
// A TCP relay between the client under test and a real server, which can
// hold the server's bytes back at a chosen point. Under TLS the relay sees
// nothing but bytes, so it stands for a slow or stalled network, not a
// different server: tests use it to pause work while a worker provably
// waits for the server.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin::core::testing {

class GatedProxy {
public:
    explicit GatedProxy(std::uint16_t upstream_port);
    GatedProxy(GatedProxy const&) = delete;
    GatedProxy& operator=(GatedProxy const&) = delete;
    ~GatedProxy();

    [[nodiscard]] std::uint16_t port() const
    {
        return m_port;
    }

    // From now on, hold the server's bytes once `server_bytes` of them have
    // passed to the client in total (0: hold from the first byte).
    void hold_after(std::size_t server_bytes);
    // Waits until a connection is being held; false after `seconds`.
    [[nodiscard]] bool wait_until_held(int seconds = 30);
    // Lets the bytes flow again and stops holding.
    void release();
    [[nodiscard]] std::size_t server_bytes() const
    {
        return m_server_bytes.load();
    }

private:
    void accept_loop();
    void relay(int client, int server);
    bool may_pass(std::size_t passed);

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::uint16_t m_upstream_port = 0;
    std::atomic<bool> m_stopping { false };
    std::atomic<std::size_t> m_server_bytes { 0 };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_held = false;
    std::size_t m_hold_at = 0;

    std::thread m_acceptor;
    std::mutex m_relays_mutex;
    std::vector<std::thread> m_relays;
};

} // namespace tavrin::core::testing
