#include "host/command_call.h"

#include "base/secret_string.h"

#include <utility>

namespace tavrin::host {

CommandCall::CommandCall(std::string name, std::string arguments_json, std::unique_ptr<CallAnswer> answer)
    : m_name(std::move(name))
    , m_arguments_json(std::move(arguments_json))
    , m_answer(std::move(answer))
{
}

CommandCall& CommandCall::operator=(CommandCall&& other) noexcept
{
    if (this != &other) {
        base::wipe_string(m_arguments_json);
        m_name = std::move(other.m_name);
        m_arguments_json = std::move(other.m_arguments_json);
        m_answer = std::move(other.m_answer);
    }
    return *this;
}

CommandCall::~CommandCall()
{
    // Also a moved-from call: a short text is copied, not moved, and stays
    // in the old buffer.
    base::wipe_string(m_arguments_json);
}

void CommandCall::resolve(std::string json)
{
    // Take the slot out first: whatever the host does, this call is answered.
    if (auto answer = std::exchange(m_answer, nullptr)) {
        answer->resolve(std::move(json));
    }
}

void CommandCall::reject(std::string text)
{
    if (auto answer = std::exchange(m_answer, nullptr)) {
        answer->reject(std::move(text));
    }
}

std::shared_ptr<ProgressChannel> CommandCall::channel(std::string_view key) const
{
    if (m_answer == nullptr) {
        return nullptr;
    }
    return m_answer->channel(key);
}

} // namespace tavrin::host
