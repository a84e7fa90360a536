/*
 * Turns each JSON input line into a command call for the core dispatcher, and writes every answer,
 * error and channel message back as one JSON line through a shared Output. handle_line parses and
 * checks the line, writes the id and args back as JSON text, and hands a HeadlessAnswer to
 * dispatch_command. Each answer, and each channel it makes, holds the Output by shared_ptr, so it
 * can still write after the host is destroyed. Output's mutex serialises calls to the sink and
 * guards the pending count. Each HeadlessAnswer raises that count when it is created and lowers it
 * when it is destroyed, and wait_until_answered blocks until the count is zero.
 */
#include "app/headless_host.h"

#include "base/json_decode.h"
#include "base/json_value.h"
#include "base/json_write.h"
#include "core/dispatcher.h"

namespace tavrin::app {

struct HeadlessHost::Output {
    LineSink sink;
    std::mutex mutex;
    std::condition_variable idle;
    // The number of HeadlessAnswer objects alive, read and changed only under mutex.
    std::size_t pending = 0;

    void write(std::string const& line)
    {
        std::lock_guard const lock { mutex };
        sink(line);
    }
};

namespace {

using base::JsonKind;
using base::JsonValue;

// Writes a parsed value back as compact JSON, keeping repeated keys and the
// digits of integers, so the core's own readers see what the caller sent.
void write_value(std::string& out, base::JsonValue const& value)
{
    switch (value.kind()) {
    case base::JsonKind::Null:
        out += "null";
        return;
    case base::JsonKind::Boolean:
        out += value.boolean() ? "true" : "false";
        return;
    case base::JsonKind::Integer:
        out += value.integer_digits();
        return;
    case base::JsonKind::Float:
        out += base::floating_point_text(value.floating());
        return;
    case base::JsonKind::String:
        base::append_json_string(out, value.text());
        return;
    case base::JsonKind::Array: {
        out.push_back('[');
        bool first = true;
        for (auto const& item : value.items()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            write_value(out, item);
        }
        out.push_back(']');
        return;
    }
    case base::JsonKind::Object: {
        out.push_back('{');
        bool first = true;
        for (auto const& member : value.members()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            base::append_json_string(out, member.key);
            out.push_back(':');
            write_value(out, member.value);
        }
        out.push_back('}');
        return;
    }
    }
}

// id_json and json must already be JSON text, while key is placed inside quotes unescaped; for
// example "7", "result" and "[]" give {"id":7,"result":[]}.
std::string line_with(std::string const& id_json, std::string_view key, std::string_view json)
{
    std::string line = "{\"id\":";
    line += id_json;
    line += ",\"";
    line += key;
    line += "\":";
    line += json;
    line += "}";
    return line;
}

class HeadlessChannel final : public host::ProgressChannel {
public:
    HeadlessChannel(std::shared_ptr<HeadlessHost::Output> output, std::string id_json, std::string key)
        : m_output(std::move(output))
        , m_id_json(std::move(id_json))
        , m_key(std::move(key))
    {
    }

    // Always reports success, and the key is escaped here because it comes from the command,
    // unlike line_with's fixed keys.
    bool send(std::string json) override
    {
        std::string line = "{\"id\":" + m_id_json + ",\"channel\":";
        base::append_json_string(line, m_key);
        line += ",\"message\":" + json + "}";
        m_output->write(line);
        return true;
    }

private:
    std::shared_ptr<HeadlessHost::Output> m_output;
    std::string m_id_json;
    std::string m_key;
};

class HeadlessAnswer final : public host::CallAnswer {
public:
    // Counted under the mutex before dispatch, so a wait_until_answered that starts later waits
    // for this answer.
    HeadlessAnswer(std::shared_ptr<HeadlessHost::Output> output, std::string id_json)
        : m_output(std::move(output))
        , m_id_json(std::move(id_json))
    {
        std::lock_guard const lock { m_output->mutex };
        m_output->pending += 1;
    }
    HeadlessAnswer(HeadlessAnswer const&) = delete;
    HeadlessAnswer& operator=(HeadlessAnswer const&) = delete;
    // An answer ends its pending state when it is dropped, whether or not it was resolved, and
    // every waiter is woken to recheck the count.
    ~HeadlessAnswer() override
    {
        std::lock_guard const lock { m_output->mutex };
        m_output->pending -= 1;
        m_output->idle.notify_all();
    }

    void resolve(std::string json) override
    {
        m_output->write(line_with(m_id_json, "result", json));
    }
    void reject(std::string text) override
    {
        m_output->write(line_with(m_id_json, "error", base::json_string(text)));
    }
    [[nodiscard]] std::shared_ptr<host::ProgressChannel> channel(std::string_view key) const override
    {
        return std::make_shared<HeadlessChannel>(m_output, m_id_json, std::string { key });
    }

private:
    std::shared_ptr<HeadlessHost::Output> m_output;
    std::string m_id_json;
};

} // namespace

HeadlessHost::HeadlessHost(LineSink sink, std::size_t task_threads)
    : m_output(std::make_shared<Output>())
    , m_runtime(task_threads)
{
    m_output->sink = std::move(sink);
}

HeadlessHost::~HeadlessHost() = default;

std::expected<void, host::SetupFailure> HeadlessHost::start(base::FolderResolver const& folders)
{
    // It reads its calls from standard input: Ctrl-C is the way to end it.
    return core::setup_app(folders, m_states, core::KeyringWait { "Press Ctrl-C to stop." });
}

void HeadlessHost::handle_line(std::string_view line)
{
    // Refused unread, as the window's bridge refuses such a call.
    if (line.size() > host::k_max_call_bytes) {
        refuse_oversized_line();
        return;
    }
    auto parsed = base::parse_json(line);
    // The request may carry a password (connect): its tree is wiped on
    // every way out.
    struct WipeOnExit {
        base::JsonValue* tree;
        ~WipeOnExit()
        {
            if (tree != nullptr) {
                tree->wipe();
            }
        }
    } const wipe_on_exit { parsed ? &*parsed : nullptr };
    // A parse failure reports the parser's own error text and a valid non-object reports a fixed
    // reason, both with a null id because no id could be read.
    if (!parsed || parsed->kind() != base::JsonKind::Object) {
        std::string const reason = parsed ? "a call must be a JSON object" : parsed.error();
        m_output->write(line_with("null", "error", base::json_string(reason)));
        return;
    }
    std::string id_json = "null";
    // With a repeated key the last one wins, and the id is echoed as rewritten JSON, so 7 stays 7
    // and "a" stays quoted.
    if (auto const* id = parsed->find_last("id")) {
        id_json.clear();
        write_value(id_json, *id);
    }
    auto const* command = parsed->find_last("command");
    if (command == nullptr || command->kind() != base::JsonKind::String) {
        m_output->write(line_with(id_json, "error", base::json_string("a call needs a \"command\" string")));
        return;
    }
    // Missing args become an empty object, while args that are present pass through as written,
    // whatever their kind.
    std::string arguments = "{}";
    if (auto const* args = parsed->find_last("args")) {
        arguments.clear();
        write_value(arguments, *args);
    }

    std::string name { command->text() };
    host::CommandCall call { name, std::move(arguments), std::make_unique<HeadlessAnswer>(m_output, id_json) };
    // An unknown command is rejected through the same answer, so its error line still carries the
    // call's id.
    if (!core::dispatch_command(call, m_states, m_runtime)) {
        call.reject("Command " + name + " not found");
    }
}

void HeadlessHost::refuse_oversized_line()
{
    m_output->write(line_with("null", "error", base::json_string(host::k_oversized_call_text)));
}

void HeadlessHost::wait_until_answered()
{
    std::unique_lock lock { m_output->mutex };
    // The predicate is rechecked on every wakeup, so a spurious wakeup or a notify while other
    // answers remain keeps the wait going.
    m_output->idle.wait(lock, [&] { return m_output->pending == 0; });
}

} // namespace tavrin::app
