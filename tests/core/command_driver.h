#pragma once
// Drives the core the way a host does: runs the setup hook on a profile
// folder, then sends named command calls with JSON arguments through the
// dispatcher and waits for their answers. Synchronous commands are sent from
// the test's thread, like the host's main thread; asynchronous ones answer
// from task threads.
//
// Needs the private Secret Service of the test services (the database key
// and the account passwords live there).

#include "base/app_folders.h"
#include "core/app_state.h"
#include "core/dispatcher.h"
#include "core/setup.h"
#include "host/command_call.h"
#include "host/runtime.h"
#include "host/state_registry.h"
#include "support/recording_answer.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tavrin::core::testing {

class FixedFolder final : public base::FolderResolver {
public:
    explicit FixedFolder(std::filesystem::path folder)
        : m_folder(std::move(folder))
    {
    }
    [[nodiscard]] std::expected<std::filesystem::path, base::FolderError> app_data_folder() const override
    {
        return m_folder;
    }

private:
    std::filesystem::path m_folder;
};

class CommandDriver {
public:
    // Starts the core on `data_folder` (created by the setup hook when
    // missing). A second driver on the same folder is a restart.
    //
    // NOTE: The database key entry is the folder's own. Tests run side by
    // side on one keyring; sharing the one default entry, two first starts
    // at the same moment would each make and store a key, and the one whose
    // key was overwritten could not open its database again on a restart.
    explicit CommandDriver(std::filesystem::path data_folder)
        : m_folders(data_folder)
    {
        base::SecretString key;
        auto const started = setup_app_with(m_folders, m_states, "profile:" + data_folder.string(), key);
        m_started = started.has_value();
        if (!started) {
            ADD_FAILURE() << "setup failed: " << started.error().text;
        }
    }
    CommandDriver(CommandDriver const&) = delete;
    CommandDriver& operator=(CommandDriver const&) = delete;

    [[nodiscard]] bool started() const
    {
        return m_started;
    }

    // Sends the call and returns where its answer will land.
    std::shared_ptr<AnswerBox> start(std::string name, std::string arguments = "{}")
    {
        auto [call, box] = make_call(std::move(name), std::move(arguments));
        if (!dispatch_command(call, m_states, m_runtime)) {
            box->put(false, "not dispatched");
        }
        return box;
    }

    // Sends the call and waits for its answer; a missing answer fails the
    // test and comes back as a rejection.
    Answer call(
        std::string name, std::string arguments = "{}", std::chrono::seconds limit = std::chrono::seconds { 90 })
    {
        auto const label = name;
        auto answer = start(std::move(name), std::move(arguments))->wait(limit);
        if (!answer) {
            ADD_FAILURE() << label << " gave no answer within " << limit.count() << " s";
            return Answer { false, "no answer", 0 };
        }
        return *answer;
    }

    [[nodiscard]] std::shared_ptr<AppState> state() const
    {
        return m_states.find<AppState>();
    }

private:
    FixedFolder m_folders;
    host::StateRegistry m_states;
    // Declared last: its threads stop before the state they use goes away.
    host::Runtime m_runtime;
    bool m_started = false;
};

} // namespace tavrin::core::testing
