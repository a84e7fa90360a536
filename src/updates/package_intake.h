#pragma once
// Where a package's bytes go as the network hands them over: into its
// check (the hash a signature signs) and into its file in the staging
// folder. Both run on a thread of their own, so receiving never waits for
// the hash or the disk and the three overlap; bytes are passed on in
// buffers of a fixed size, and only a few of them are ever held.

#include "updates/package_check.h"
#include "updates/staging.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrin::updates {

class PackageIntake {
public:
    // Feeds `check` and `package`, which must outlive it.
    PackageIntake(StreamedPackageCheck& check, IncomingPackage& package);
    PackageIntake(PackageIntake const&) = delete;
    PackageIntake& operator=(PackageIntake const&) = delete;
    // Stops the thread; what was not yet handed on is dropped.
    ~PackageIntake();

    // Takes the next bytes of the package, of `total` bytes in all when the
    // server said so. Waits while the thread is behind by the most buffers
    // held. False once a write has failed or memory had no room for the
    // package: nothing more will be written.
    [[nodiscard]] bool take(std::span<std::uint8_t const> bytes, std::optional<std::uint64_t> total = std::nullopt);

    // Hands on what is left and waits until everything taken is hashed and
    // written. The error of the first write that failed, if one did
    // (not_enough_memory when memory had no room for the package).
    [[nodiscard]] std::expected<void, std::error_code> finish();

private:
    void run();
    void run_steps();
    void hand_on(std::unique_lock<std::mutex>& lock);
    [[nodiscard]] bool prepare(std::optional<std::uint64_t> total);
    void fail(std::error_code error);

    // The caller's until the first buffer is handed on (prepare), then the
    // thread's only, until finish.
    StreamedPackageCheck& m_check;
    IncomingPackage& m_package; // the thread's only, until finish
    std::vector<std::uint8_t> m_filling; // the caller's only
    bool m_prepared = false; // the caller's only

    std::mutex m_mutex; // guards all below
    std::condition_variable m_changed;
    std::deque<std::vector<std::uint8_t>> m_full; // handed on, oldest first
    std::vector<std::vector<std::uint8_t>> m_spare; // emptied, to be filled again
    bool m_closing = false; // no more buffers come
    std::error_code m_error; // the first write that failed

    std::jthread m_thread; // last: started once the rest is ready
};

} // namespace tavrin::updates
