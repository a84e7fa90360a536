#pragma once
// The host of tavrin-headless, the second host beside the desktop shell: the
// core without a window, the same setup_app and dispatcher the window uses,
// with command calls read as JSON lines and answers written as JSON lines.
// Tests drive it through the program.
//
// Input, one call per line:   {"id":ID,"command":"NAME","args":{...}}
// Output, one line each:      {"id":ID,"result":JSON}
//                             {"id":ID,"error":"TEXT"}
//                             {"id":ID,"channel":"KEY","message":JSON}
// ID is echoed back as given. Channel messages of a call come before its
// answer. Every argument a command asks to use as a channel gets one.

#include "base/app_folders.h"
#include "core/setup.h"
#include "host/command_call.h"
#include "host/runtime.h"
#include "host/state_registry.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tavrin::app {

class HeadlessHost {
public:
    // Receives each output line without its line break; calls are
    // serialised by the host, from whichever thread answers.
    using LineSink = std::function<void(std::string const& line)>;

    explicit HeadlessHost(LineSink sink, std::size_t task_threads = 0);
    HeadlessHost(HeadlessHost const&) = delete;
    HeadlessHost& operator=(HeadlessHost const&) = delete;
    ~HeadlessHost();

    // Runs setup_app once, with the given folders.
    [[nodiscard]] std::expected<void, host::SetupFailure> start(base::FolderResolver const& folders);

    // Handles one input line; a line that is not a call, or is longer than
    // host::k_max_call_bytes, is answered with an error line whose id is
    // null.
    void handle_line(std::string_view line);
    // Answers a line longer than host::k_max_call_bytes that was read past
    // without being kept, as handle_line answers one it is given.
    void refuse_oversized_line();

    // Waits until every call handled so far has been answered (or dropped
    // unanswered by its task).
    void wait_until_answered();

    [[nodiscard]] host::StateRegistry& states()
    {
        return m_states;
    }
    [[nodiscard]] host::Runtime& runtime()
    {
        return m_runtime;
    }

    // Shared with every call's answer slot, so it outlives the host's own
    // member order.
    struct Output;

private:
    std::shared_ptr<Output> m_output;
    host::StateRegistry m_states;
    // Declared after the registry: tasks are stopped before the state goes.
    host::Runtime m_runtime;
};

} // namespace tavrin::app
