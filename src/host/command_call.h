#pragma once
// A command call as a host hands it to the command modules (core, updates):
// the desktop shell, or the headless host used by tests and the developer
// tool. The modules never see a window toolkit; everything they need from
// their host goes through the types here, so a host implements them and
// nothing else.
//
// JSON travels as text: arguments arrive as the text of one JSON object and
// results leave as the text of one JSON value. The modules parse arguments
// themselves, so duplicate keys and the exact form of numbers reach their
// readers.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::host {

// The most a host takes for one call: the arguments text (the window's
// bridge) or the whole request line (the headless host). A larger call is
// refused before anything parses it. The largest call the page makes is a
// draft or a message whose body may quote a whole fetched body (at most
// 5 MiB) beside a few short fields; even with every character of it
// written as a six-character JSON escape it stays below this.
inline constexpr std::size_t k_max_call_bytes = std::size_t { 32 } << 20;
inline constexpr std::string_view k_oversized_call_text
    = "The call is too large: a command takes at most 32 MiB of arguments.";

// An ordered one-way stream of JSON messages from a running command to the
// page (download progress). Messages arrive in the order sent and all before
// the command's answer. Safe to call from any thread.
class ProgressChannel {
public:
    virtual ~ProgressChannel() = default;
    // Queues one JSON value. False when the page side is gone; the command
    // goes on regardless.
    virtual bool send(std::string json) = 0;
};

// The host side of one command call: where its single answer goes. The
// core calls exactly one of resolve and reject, at most once, from any
// thread (CommandCall enforces this). When a call is destroyed unanswered
// (its task was cut off), neither is called.
class CallAnswer {
public:
    virtual ~CallAnswer() = default;
    virtual void resolve(std::string json) = 0;
    virtual void reject(std::string text) = 0;
    // The channel the page passed as the argument `key`, or null when that
    // argument is missing or is not a channel.
    [[nodiscard]] virtual std::shared_ptr<ProgressChannel> channel(std::string_view key) const
    {
        static_cast<void>(key);
        return nullptr;
    }
};

// One call of a named command: the name, the arguments object as JSON text,
// and the answer slot. Move-only; the first answer wins and every later
// attempt is ignored, so a call can never be answered twice. The arguments
// may carry a password (connect), so their text is wiped when the call goes.
class CommandCall {
public:
    CommandCall(std::string name, std::string arguments_json, std::unique_ptr<CallAnswer> answer);

    CommandCall(CommandCall&&) noexcept = default;
    CommandCall& operator=(CommandCall&& other) noexcept;
    CommandCall(CommandCall const&) = delete;
    CommandCall& operator=(CommandCall const&) = delete;
    ~CommandCall();

    [[nodiscard]] std::string const& name() const
    {
        return m_name;
    }
    // The text of the JSON object whose members are the arguments by key.
    [[nodiscard]] std::string const& arguments_json() const
    {
        return m_arguments_json;
    }

    void resolve(std::string json);
    void reject(std::string text);
    [[nodiscard]] bool answered() const
    {
        return m_answer == nullptr;
    }
    [[nodiscard]] std::shared_ptr<ProgressChannel> channel(std::string_view key) const;

private:
    std::string m_name;
    std::string m_arguments_json;
    std::unique_ptr<CallAnswer> m_answer;
};

} // namespace tavrin::host
