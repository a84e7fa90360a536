#include "update_rig.h"

#include "process_tag.h"
#include "signing.h"
#include "updates/staging.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrin::updates::testing {

namespace fs = std::filesystem;

namespace {

// The answer slot of a test call, with the channel the call was given.
class ChannelAnswer final : public core::CallAnswer {
public:
    ChannelAnswer(std::shared_ptr<core::testing::AnswerBox> box, std::shared_ptr<RecordingChannel> channel)
        : m_box(std::move(box))
        , m_channel(std::move(channel))
    {
    }
    void resolve(std::string json) override { m_box->put(true, std::move(json)); }
    void reject(std::string text) override { m_box->put(false, std::move(text)); }
    [[nodiscard]] std::shared_ptr<core::ProgressChannel> channel(std::string_view key) const override
    {
        return key == "onProgress" ? m_channel : nullptr;
    }

private:
    std::shared_ptr<core::testing::AnswerBox> m_box;
    std::shared_ptr<RecordingChannel> m_channel;
};

} // namespace

bool RecordingChannel::send(std::string json)
{
    std::lock_guard const lock{m_mutex};
    m_messages.push_back(std::move(json));
    m_arrived.notify_all();
    return !m_page_gone;
}

std::vector<std::string> RecordingChannel::messages() const
{
    std::lock_guard const lock{m_mutex};
    return m_messages;
}

bool RecordingChannel::wait_for(std::size_t count, std::chrono::seconds limit) const
{
    std::unique_lock lock{m_mutex};
    return m_arrived.wait_for(lock, limit, [&] { return m_messages.size() >= count; });
}

UpdateRig::UpdateRig()
    : m_local_data(fs::temp_directory_path() / ("tavrin-updates-" + test_names::process_tag() + "-" +
                                                std::to_string(reinterpret_cast<std::uintptr_t>(this))) /
                   "dev.tavrin.mail")
    , m_runtime(std::make_unique<core::Runtime>(2, 4))
{
}

UpdateRig::~UpdateRig()
{
    m_runtime.reset(); // no task outlives what it uses
    std::error_code ignored;
    fs::remove_all(m_local_data.parent_path(), ignored);
}

UpdaterSettings UpdateRig::settings(std::string endpoint) const
{
    UpdaterSettings settings;
    settings.endpoint = std::move(endpoint);
    settings.public_key = test_key().public_key;
    settings.current_version = "0.1.1";
    settings.user_agent = "tavrin-mail/0.1.1";
    settings.local_data_folder = [folder = m_local_data]() -> std::expected<fs::path, std::string> { return folder; };
    return settings;
}

fs::path UpdateRig::staging_file() const
{
    return m_local_data / k_staging_folder_name / k_staging_file_name;
}

std::shared_ptr<core::testing::AnswerBox> UpdateRig::start(std::string name, std::string arguments,
                                                           UpdaterSettings settings,
                                                           std::shared_ptr<RecordingChannel> channel)
{
    core::StateRegistry* states = nullptr;
    {
        std::lock_guard const lock{m_mutex};
        states = m_registries.emplace_back(std::make_unique<core::StateRegistry>()).get();
    }
    EXPECT_TRUE(states->manage(m_state));
    EXPECT_TRUE(states->manage(std::make_shared<UpdaterComponent>(std::move(settings))));
    auto box = std::make_shared<core::testing::AnswerBox>();
    core::CommandCall call{std::move(name), std::move(arguments),
                           std::make_unique<ChannelAnswer>(box, std::move(channel))};
    if (!core::dispatch_command(call, *states, *m_runtime))
        box->put(false, "not dispatched");
    return box;
}

core::testing::Answer UpdateRig::call(std::string name, std::string arguments, UpdaterSettings settings,
                                      std::shared_ptr<RecordingChannel> channel)
{
    auto const label = name;
    auto answer = start(std::move(name), std::move(arguments), std::move(settings), std::move(channel))->wait();
    if (!answer) {
        ADD_FAILURE() << label << " was not answered";
        return core::testing::Answer{false, "no answer", 0};
    }
    return *answer;
}

core::testing::Answer UpdateRig::download(std::string const& version, UpdaterSettings settings,
                                          std::shared_ptr<RecordingChannel> channel)
{
    return call("download_update", download_arguments(version), std::move(settings), std::move(channel));
}

std::string download_arguments(std::string_view version)
{
    // The channel itself travels beside the arguments, as the host hands it over.
    return nlohmann::json{{"version", version}, {"onProgress", {{"__channel", 1}}}}.dump();
}

} // namespace tavrin::updates::testing
