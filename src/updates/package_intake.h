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

    // Takes the next bytes of the package. Waits while the thread is behind
    // by the most buffers held. False once a write has failed: nothing
    // more will be written.
    [[nodiscard]] bool take(std::span<std::uint8_t const> bytes);

    // Hands on what is left and waits until everything taken is hashed and
    // written. The error of the first write that failed, if one did.
    [[nodiscard]] std::expected<void, std::error_code> finish();

private:
    void run();
    void hand_on(std::unique_lock<std::mutex>& lock);

    StreamedPackageCheck& m_check; // the thread's only, until finish
    IncomingPackage& m_package; // the thread's only, until finish
    std::vector<std::uint8_t> m_filling; // the caller's only

    std::mutex m_mutex; // guards all below
    std::condition_variable m_changed;
    std::deque<std::vector<std::uint8_t>> m_full; // handed on, oldest first
    std::vector<std::vector<std::uint8_t>> m_spare; // emptied, to be filled again
    bool m_closing = false; // no more buffers come
    std::error_code m_error; // the first write that failed

    std::jthread m_thread; // last: started once the rest is ready
};

} // namespace tavrin::updates
