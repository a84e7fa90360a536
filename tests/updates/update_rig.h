#pragma once
// Drives the update commands through the core's dispatcher the way a host
// does, with one UpdateState for the whole test and the updater settings
// chosen per call: each call gets a registry of its own holding the shared
// state and a component with those settings, so a test can point one call
// at one server answer and the next at another.

#include "core/dispatcher.h"
#include "host/command_call.h"
#include "host/runtime.h"
#include "host/state_registry.h"
#include "support/recording_answer.h"
#include "updates/update_state.h"
#include "updates/updater.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrin::updates::testing {

// A progress channel that keeps every message. While `page_gone` is set it
// still records them but reports them as not delivered, as a channel whose
// page went away does.
class RecordingChannel final : public host::ProgressChannel {
public:
    explicit RecordingChannel(bool page_gone = false)
        : m_page_gone(page_gone)
    {
    }

    bool send(std::string json) override;
    [[nodiscard]] std::vector<std::string> messages() const;
    // Waits until at least `count` messages came; false after `limit`.
    [[nodiscard]] bool wait_for(std::size_t count, std::chrono::seconds limit = std::chrono::seconds { 30 }) const;

private:
    bool m_page_gone;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<std::string> m_messages;
};

// The installation hooks of a rig: they record each installer start and
// each end of the process instead of doing either. A start fails with
// `refusal` while one is set, or throws while `throw_on_start` is set.
class InstallRecord {
public:
    [[nodiscard]] static InstallHooks hooks(std::shared_ptr<InstallRecord> const& self);
    [[nodiscard]] std::vector<InstallerStart> starts() const;
    [[nodiscard]] std::vector<int> ends() const;
    void refuse_starts(std::error_code refusal);
    void throw_on_start();

private:
    mutable std::mutex m_mutex;
    std::vector<InstallerStart> m_starts;
    std::vector<int> m_ends;
    std::error_code m_refusal;
    bool m_throw = false;
};

// A call run to the end of its task: the answer, if it got one.
struct Finished {
    bool answered = false;
    core::testing::Answer answer;
};

class UpdateRig {
public:
    UpdateRig();
    UpdateRig(UpdateRig const&) = delete;
    UpdateRig& operator=(UpdateRig const&) = delete;
    ~UpdateRig();

    // The settings of a test build asking `endpoint`: the test-only key,
    // version 0.1.1, this rig's folder as the local data folder, and the
    // rig's recording installation hooks.
    [[nodiscard]] UpdaterSettings settings(std::string endpoint) const;

    // Dispatches one call; the box receives its answer. `channel` is the
    // call's onProgress channel (none: the call has no channel).
    std::shared_ptr<core::testing::AnswerBox> start(std::string name, std::string arguments, UpdaterSettings settings,
        std::shared_ptr<RecordingChannel> channel = nullptr, std::shared_ptr<std::promise<void>> ended = nullptr);
    // The same, waiting for the answer; a missing answer fails the test.
    core::testing::Answer call(std::string name, std::string arguments, UpdaterSettings settings,
        std::shared_ptr<RecordingChannel> channel = nullptr);

    // Dispatches one call and waits until its task has ended, answered or
    // not (a successful installation leaves its call unanswered).
    Finished run_to_end(std::string name, std::string arguments, UpdaterSettings settings);

    core::testing::Answer check(std::string const& endpoint)
    {
        return call("check_update", "{}", settings(endpoint));
    }
    core::testing::Answer download(std::string const& version, UpdaterSettings settings,
        std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>());

    [[nodiscard]] UpdateState& state()
    {
        return *m_state;
    }
    [[nodiscard]] InstallRecord& installs()
    {
        return *m_installs;
    }
    [[nodiscard]] std::filesystem::path const& local_data_folder() const
    {
        return m_local_data;
    }
    [[nodiscard]] std::filesystem::path staging_file() const;

private:
    std::shared_ptr<UpdateState> m_state = std::make_shared<UpdateState>();
    std::shared_ptr<InstallRecord> m_installs = std::make_shared<InstallRecord>();
    std::filesystem::path m_local_data;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<host::StateRegistry>> m_registries;
    // Last: its threads stop before the registries and the state go.
    std::unique_ptr<host::Runtime> m_runtime;
};

// The `version` argument of install_update.
[[nodiscard]] std::string install_arguments(std::string_view version);

// The `version` and `onProgress` arguments of download_update.
[[nodiscard]] std::string download_arguments(std::string_view version);

} // namespace tavrin::updates::testing
