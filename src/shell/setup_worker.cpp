#include "shell/setup_worker.h"

#include <atomic>
#include <glib.h>
#include <optional>
#include <system_error>
#include <utility>

namespace tavrin::shell {

// Owned by the worker and the main loop alike, so that either may go first.
struct SetupWorker::Shared {
    Hook hook; // read by the worker thread only
    std::optional<Outcome> outcome; // written before the hand-back is queued
    Done done; // main thread only; empty once abandoned
    std::atomic<bool> returned = false; // the hook has returned and its outcome is queued
};

namespace {

using SharedPtr = std::shared_ptr<SetupWorker::Shared>;

gboolean deliver(gpointer data)
{
    SharedPtr const& shared = *static_cast<SharedPtr*>(data);
    if (shared->done) {
        SetupWorker::Done const done = std::exchange(shared->done, nullptr);
        done(std::move(*shared->outcome));
    }
    return G_SOURCE_REMOVE;
}

// Queued at default priority: ahead of idle work queued meanwhile, as if the
// hook had returned in the loop itself.
void hand_back(SharedPtr const& shared)
{
    g_idle_add_full(G_PRIORITY_DEFAULT, &deliver, new SharedPtr(shared),
        [](gpointer data) { delete static_cast<SharedPtr*>(data); });
    shared->returned = true;
}

} // namespace

SetupWorker::SetupWorker(Hook hook, Done done)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->hook = std::move(hook);
    m_shared->done = std::move(done);
    try {
        m_thread = std::thread([shared = m_shared] {
            shared->outcome.emplace(shared->hook());
            hand_back(shared);
        });
    } catch (std::system_error const& error) {
        m_shared->outcome.emplace(
            std::unexpected(host::SetupFailure { std::string("cannot start the setup thread: ") + error.what() }));
        hand_back(m_shared);
    }
}

SetupWorker::~SetupWorker()
{
    m_shared->done = nullptr;
    if (!m_thread.joinable()) {
        return;
    }
    if (m_shared->returned) {
        m_thread.join(); // only its return is left
    } else {
        m_thread.detach();
    }
}

} // namespace tavrin::shell
