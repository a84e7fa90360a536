#pragma once
// A host::CallAnswer for tests: records the one answer and lets the test wait for
// it, since asynchronous commands answer from a task thread.

#include "host/command_call.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tavrin::core::testing {

struct Answer {
    bool resolved = false;
    std::string text; // the JSON result, or the rejection text
    int count = 0; // how many times the host was asked to answer
};

class AnswerBox {
public:
    void put(bool resolved, std::string text)
    {
        std::lock_guard const lock { m_mutex };
        m_answer.count += 1;
        if (m_answer.count == 1) {
            m_answer.resolved = resolved;
            m_answer.text = std::move(text);
        }
        m_ready.notify_all();
    }

    // The answer, or nothing when none came within the wait.
    std::optional<Answer> wait(std::chrono::seconds limit = std::chrono::seconds { 30 })
    {
        std::unique_lock lock { m_mutex };
        if (!m_ready.wait_for(lock, limit, [&] { return m_answer.count > 0; })) {
            return std::nullopt;
        }
        return m_answer;
    }

    Answer peek()
    {
        std::lock_guard const lock { m_mutex };
        return m_answer;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    Answer m_answer;
};

class RecordingAnswer final : public host::CallAnswer {
public:
    explicit RecordingAnswer(std::shared_ptr<AnswerBox> box)
        : m_box(std::move(box))
    {
    }
    void resolve(std::string json) override
    {
        m_box->put(true, std::move(json));
    }
    void reject(std::string text) override
    {
        m_box->put(false, std::move(text));
    }

private:
    std::shared_ptr<AnswerBox> m_box;
};

// A call whose answer lands in the returned box.
inline std::pair<host::CommandCall, std::shared_ptr<AnswerBox>> make_call(
    std::string name, std::string arguments = "{}")
{
    auto box = std::make_shared<AnswerBox>();
    return { host::CommandCall { std::move(name), std::move(arguments), std::make_unique<RecordingAnswer>(box) }, box };
}

} // namespace tavrin::core::testing
