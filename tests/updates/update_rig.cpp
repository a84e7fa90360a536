/*
 * Drives updater commands in tests: UpdateRig builds UpdaterSettings aimed at its own temporary
 * data folder, registers shared state and an UpdaterComponent in a new StateRegistry per call, and
 * dispatches the command on a runtime it owns. Each call's answer lands in an AnswerBox through a
 * ChannelAnswer, which also hands out a RecordingChannel for "onProgress" and fulfils an optional
 * promise when destroyed. call waits for the answer, while run_to_end waits for the command's task
 * to end and then peeks at whatever answer came. InstallRecord stands in for the installer hooks,
 * recording starts and exit statuses or refusing or throwing on demand.
 */
#include "update_rig.h"

#include "support/process_tag.h"
#include "support/signing.h"
#include "updates/staging.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tavrin::updates::testing {

namespace fs = std::filesystem;

namespace {

// The answer slot of a test call, with the channel the call was given. It
// goes when the call does, at the end of the command's task; `ended` then
// learns of it.
class ChannelAnswer final : public host::CallAnswer {
public:
    ChannelAnswer(std::shared_ptr<core::testing::AnswerBox> box, std::shared_ptr<RecordingChannel> channel,
        std::shared_ptr<std::promise<void>> ended)
        : m_box(std::move(box))
        , m_channel(std::move(channel))
        , m_ended(std::move(ended))
    {
    }
    ChannelAnswer(ChannelAnswer const&) = delete;
    ChannelAnswer& operator=(ChannelAnswer const&) = delete;
    ~ChannelAnswer() override
    {
        // When no promise was given, the destructor signals nothing; copying is deleted, so the
        // promise is set at most once by this object.
        if (m_ended) {
            m_ended->set_value();
        }
    }
    void resolve(std::string json) override
    {
        m_box->put(true, std::move(json));
    }
    void reject(std::string text) override
    {
        m_box->put(false, std::move(text));
    }
    [[nodiscard]] std::shared_ptr<host::ProgressChannel> channel(std::string_view key) const override
    {
        // Only the key "onProgress" yields the recording channel; any other key gets null, and so
        // does "onProgress" when the test passed no channel.
        return key == "onProgress" ? m_channel : nullptr;
    }

private:
    std::shared_ptr<core::testing::AnswerBox> m_box;
    std::shared_ptr<RecordingChannel> m_channel;
    std::shared_ptr<std::promise<void>> m_ended;
};

} // namespace

// Every message is recorded even after the page is gone; the return value tells the sender whether
// a page still listens, false once m_page_gone is set.
bool RecordingChannel::send(std::string json)
{
    std::lock_guard const lock { m_mutex };
    m_messages.push_back(std::move(json));
    // Wakes any wait_for caller so it can recheck the message count.
    m_arrived.notify_all();
    return !m_page_gone;
}

std::vector<std::string> RecordingChannel::messages() const
{
    std::lock_guard const lock { m_mutex };
    return m_messages;
}

bool RecordingChannel::wait_for(std::size_t count, std::chrono::seconds limit) const
{
    std::unique_lock lock { m_mutex };
    // Returns false if fewer than count messages have arrived when limit runs out; the predicate
    // also counts messages that came before the wait began.
    return m_arrived.wait_for(lock, limit, [&] { return m_messages.size() >= count; });
}

// The folder name joins the process tag and this rig's address, so rigs in parallel processes, or
// several in one process, get separate data folders; the app folder sits one level below so
// teardown can remove the whole parent.
UpdateRig::UpdateRig()
    : m_local_data(fs::temp_directory_path()
          / ("tavrin-updates-" + test_names::process_tag() + "-"
              + std::to_string(reinterpret_cast<std::uintptr_t>(this)))
          / "dev.tavrin.mail")
    , m_runtime(std::make_unique<host::Runtime>(2, 4))
{
}

UpdateRig::~UpdateRig()
{
    m_runtime.reset(); // no task outlives what it uses
    std::error_code ignored;
    // Removal errors are ignored rather than thrown during teardown.
    fs::remove_all(m_local_data.parent_path(), ignored);
}

UpdaterSettings UpdateRig::settings(std::string endpoint) const
{
    UpdaterSettings settings;
    settings.endpoint = std::move(endpoint);
    settings.public_key = test_key().public_key;
    settings.current_version = "0.1.1";
    settings.user_agent = "tavrin-mail/0.1.1";
    // The folder lookup is a callable; this one always succeeds with the rig's folder.
    settings.local_data_folder = [folder = m_local_data]() -> std::expected<fs::path, std::string> {
        return folder;
    };
    // Every settings object made here shares the rig's single InstallRecord, so installs from any
    // call show up in m_installs.
    settings.install_hooks = InstallRecord::hooks(m_installs);
    return settings;
}

fs::path UpdateRig::staging_file() const
{
    return m_local_data / k_staging_folder_name / k_staging_file_name;
}

std::shared_ptr<core::testing::AnswerBox> UpdateRig::start(std::string name, std::string arguments,
    UpdaterSettings settings, std::shared_ptr<RecordingChannel> channel, std::shared_ptr<std::promise<void>> ended)
{
    host::StateRegistry* states = nullptr;
    {
        // Registries stay alive for the rig's whole life, so a task still running after its answer
        // keeps valid state; the mutex guards the list when start runs on several threads.
        std::lock_guard const lock { m_mutex };
        states = m_registries.emplace_back(std::make_unique<host::StateRegistry>()).get();
    }
    // m_state is shared by every registry, while each call gets its own UpdaterComponent built
    // from its own settings.
    EXPECT_TRUE(states->manage(m_state));
    EXPECT_TRUE(states->manage(std::make_shared<UpdaterComponent>(std::move(settings))));
    auto box = std::make_shared<core::testing::AnswerBox>();
    host::CommandCall call { std::move(name), std::move(arguments),
        std::make_unique<ChannelAnswer>(box, std::move(channel), std::move(ended)) };
    // If dispatch fails, the box is filled here with a failure so waiters do not hang.
    if (!core::dispatch_command(call, *states, *m_runtime)) {
        box->put(false, "not dispatched");
    }
    return box;
}

core::testing::Answer UpdateRig::call(
    std::string name, std::string arguments, UpdaterSettings settings, std::shared_ptr<RecordingChannel> channel)
{
    // The name is copied before being moved into start so the failure message can still name the
    // command.
    auto const label = name;
    auto answer = start(std::move(name), std::move(arguments), std::move(settings), std::move(channel))->wait();
    if (!answer) {
        ADD_FAILURE() << label << " was not answered";
        return core::testing::Answer { false, "no answer", 0 };
    }
    return *answer;
}

core::testing::Answer UpdateRig::download(
    std::string const& version, UpdaterSettings settings, std::shared_ptr<RecordingChannel> channel)
{
    return call("download_update", download_arguments(version), std::move(settings), std::move(channel));
}

Finished UpdateRig::run_to_end(std::string name, std::string arguments, UpdaterSettings settings)
{
    auto ended = std::make_shared<std::promise<void>>();
    auto done = ended->get_future();
    // No progress channel is given; the promise rides inside ChannelAnswer and is fulfilled only
    // when that answer object is destroyed at the end of the command's task.
    auto const box = start(std::move(name), std::move(arguments), std::move(settings), nullptr, std::move(ended));
    if (done.wait_for(std::chrono::seconds { 30 }) != std::future_status::ready) {
        ADD_FAILURE() << "the command's task did not end";
        return {};
    }
    // Peeks rather than waits, since the task has ended; count 0 means the command ended without
    // answering, reported as false in Finished.
    auto const answer = box->peek();
    return { answer.count > 0, answer };
}

std::string install_arguments(std::string_view version)
{
    // For example "0.2.0" gives {"version":"0.2.0"}.
    return nlohmann::json { { "version", version } }.dump();
}

InstallHooks InstallRecord::hooks(std::shared_ptr<InstallRecord> const& self)
{
    // The lambdas hold self by shared_ptr, so the record lives as long as any hooks copied into
    // settings.
    return {
        [self](InstallerStart const& start) -> std::expected<void, std::error_code> {
            std::lock_guard const lock { self->m_mutex };
            // The throw check comes first, so throw_on_start wins when a refusal is also set; a
            // refused or failed start is not recorded.
            if (self->m_throw) {
                throw std::runtime_error { "the start failed inside" };
            }
            if (self->m_refusal) {
                return std::unexpected(self->m_refusal);
            }
            self->m_starts.push_back(start);
            return {};
        },
        [self](int status) {
            std::lock_guard const lock { self->m_mutex };
            // Statuses are appended in the order the end hook reports them.
            self->m_ends.push_back(status);
        },
    };
}

std::vector<InstallerStart> InstallRecord::starts() const
{
    std::lock_guard const lock { m_mutex };
    return m_starts;
}

std::vector<int> InstallRecord::ends() const
{
    std::lock_guard const lock { m_mutex };
    return m_ends;
}

void InstallRecord::refuse_starts(std::error_code refusal)
{
    std::lock_guard const lock { m_mutex };
    m_refusal = refusal;
}

void InstallRecord::throw_on_start()
{
    std::lock_guard const lock { m_mutex };
    m_throw = true;
}

std::string download_arguments(std::string_view version)
{
    // The channel itself travels beside the arguments, as the host hands it over.
    return nlohmann::json { { "version", version }, { "onProgress", { { "__channel", 1 } } } }.dump();
}

} // namespace tavrin::updates::testing
