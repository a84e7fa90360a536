#include "updates/package_intake.h"

#include <algorithm>
#include <new>

namespace tavrin::updates {

namespace {

// One buffer's size; the network hands over far smaller chunks, so each
// buffer gathers many of them into one write.
constexpr std::size_t k_buffer_bytes = std::size_t { 1 } << 20;
// Buffers waiting for the thread before the receiver waits in turn.
constexpr std::size_t k_most_waiting = 2;

} // namespace

PackageIntake::PackageIntake(StreamedPackageCheck& check, IncomingPackage& package)
    : m_check(check)
    , m_package(package)
    , m_thread([this] { run(); })
{
    m_filling.reserve(k_buffer_bytes);
    // Every buffer there can be, so the thread never allocates.
    m_spare.reserve(k_most_waiting + 2);
}

PackageIntake::~PackageIntake()
{
    {
        std::lock_guard const lock { m_mutex };
        m_closing = true;
        m_full.clear();
    }
    m_changed.notify_all();
}

bool PackageIntake::take(std::span<std::uint8_t const> bytes, std::optional<std::uint64_t> total)
{
    if (!prepare(total)) {
        return false;
    }
    while (!bytes.empty()) {
        auto const room = k_buffer_bytes - m_filling.size();
        auto const part = bytes.first(std::min(room, bytes.size()));
        m_filling.insert(m_filling.end(), part.begin(), part.end());
        bytes = bytes.subspan(part.size());
        if (m_filling.size() == k_buffer_bytes) {
            std::unique_lock lock { m_mutex };
            m_changed.wait(lock, [&] { return m_full.size() < k_most_waiting || m_error; });
            if (m_error) {
                return false;
            }
            hand_on(lock);
        }
    }
    std::lock_guard const lock { m_mutex };
    return !m_error;
}

// Before the first buffer is handed on, the check is still the caller's:
// told the size the server stated, it takes the room for the whole package
// at once instead of growing as it goes.
bool PackageIntake::prepare(std::optional<std::uint64_t> total)
{
    if (m_prepared) {
        return true;
    }
    m_prepared = true;
    if (total && !m_check.expect(*total)) {
        fail(std::make_error_code(std::errc::not_enough_memory));
        return false;
    }
    return true;
}

void PackageIntake::fail(std::error_code error)
{
    {
        std::lock_guard const lock { m_mutex };
        if (!m_error) {
            m_error = error;
        }
        m_full.clear();
    }
    m_changed.notify_all();
}

// Queues the buffer being filled and takes a spare one (or a new one) in its
// place.
void PackageIntake::hand_on(std::unique_lock<std::mutex>& lock)
{
    m_full.push_back(std::move(m_filling));
    if (!m_spare.empty()) {
        m_filling = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        m_filling = {};
    }
    lock.unlock();
    m_changed.notify_all();
    m_filling.clear();
    m_filling.reserve(k_buffer_bytes);
}

std::expected<void, std::error_code> PackageIntake::finish()
{
    {
        std::unique_lock lock { m_mutex };
        if (!m_filling.empty()) {
            hand_on(lock);
        }
    }
    {
        std::lock_guard const lock { m_mutex };
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
    if (m_error) {
        return std::unexpected(m_error);
    }
    return {};
}

// NOTE: nothing may leave the thread: an exception would end the program.
// Memory without room for the package is an answer like a full disk.
void PackageIntake::run()
{
    try {
        run_steps();
    } catch (std::bad_alloc const&) {
        fail(std::make_error_code(std::errc::not_enough_memory));
    }
}

void PackageIntake::run_steps()
{
    std::unique_lock lock { m_mutex };
    for (;;) {
        m_changed.wait(lock, [&] { return !m_full.empty() || m_closing; });
        if (m_full.empty()) {
            return;
        }
        auto buffer = std::move(m_full.front());
        m_full.pop_front();
        lock.unlock();
        std::expected<void, std::error_code> written
            = std::unexpected(std::make_error_code(std::errc::not_enough_memory));
        if (m_check.add(buffer)) {
            written = m_package.append(buffer);
        }
        lock.lock();
        if (!written) {
            m_error = written.error();
            m_full.clear();
            m_changed.notify_all();
            return;
        }
        m_spare.push_back(std::move(buffer));
        m_changed.notify_all();
    }
}

} // namespace tavrin::updates
