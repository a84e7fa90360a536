#pragma once
// Runs the setup hook on a thread of its own while the main loop keeps
// turning, and hands its outcome back on the main loop. The hook may wait as
// long as the user takes to unlock or create their keyring; meanwhile the
// window must still close, by its button or by a termination signal.
//
// Everything here but the hook itself runs on the main thread.

#include "host/setup_failure.h"

#include <expected>
#include <functional>
#include <memory>
#include <thread>

namespace tavrin::shell {

class SetupWorker {
public:
    using Outcome = std::expected<void, host::SetupFailure>;
    using Hook = std::function<Outcome()>;
    using Done = std::function<void(Outcome)>;

    // Starts `hook` on a new thread. `done` gets its outcome on the default
    // main context, unless this object is gone by then.
    SetupWorker(Hook hook, Done done);
    // `done` is never called after this. A hook still waiting is left to end
    // with the process: nothing may hold the program's end on a keyring that
    // never answers.
    ~SetupWorker();
    SetupWorker(SetupWorker const&) = delete;
    SetupWorker& operator=(SetupWorker const&) = delete;

    struct Shared; // what the worker and the main loop share

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace tavrin::shell
