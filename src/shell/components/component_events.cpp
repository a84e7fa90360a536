// Events between the page and the shell: the page listens with a channel
// and emits to every listener or to the listeners of one window.

#include "shell/components/component_operations.h"

#include <limits>

namespace tavrin::shell {

namespace {

// A missing or wrongly typed "event" fails inside call.text and passes through unchanged; a text
// that is_event_name rejects fails with the allowed characters named.
ArgResult<std::string> event_name(OperationCall const& call)
{
    std::string const event = TRY(call.text("event"));
    if (!is_event_name(event)) {
        return std::unexpected(call.wrong("event", "an event name (letters, digits, -, _, / and :)"));
    }
    return event;
}

// A call without "payload" emits a null JSON value instead of failing.
nlohmann::json payload(OperationCall const& call)
{
    auto const found = call.args.find("payload");
    return found != call.args.end() ? *found : nlohmann::json();
}

OperationResult emit(OperationCall& call)
{
    std::string const event = TRY(event_name(call));
    call.host.events().emit(event, payload(call));
    return nullptr;
}

// "target" is read before the event name, so a call missing both reports the missing target.
OperationResult emit_to(OperationCall& call)
{
    std::string const target = TRY(call.text("target"));
    std::string const event = TRY(event_name(call));
    call.host.events().emit_to(target, event, payload(call));
    return nullptr;
}

// The listener is kept under the calling window's label, and whatever listen returns becomes the
// call's result.
OperationResult listen(OperationCall& call)
{
    std::string const event = TRY(event_name(call));
    auto channel = TRY(call.channel("handler"));
    return call.host.events().listen(event, std::string(call.window), std::move(channel));
}

OperationResult unlisten(OperationCall& call)
{
    std::string const event = TRY(event_name(call));
    // The range 1 to the largest int64 keeps the cast to uint64 from wrapping.
    auto const id = TRY(call.integer("id", 1, std::numeric_limits<std::int64_t>::max()));
    return call.host.events().unlisten(event, static_cast<std::uint64_t>(id));
}

// The names the page calls, each mapped to its handler; events_operations hands out this table as
// it stands.
constexpr OperationEntry k_operations[] = {
    { "emit", &emit },
    { "emit_to", &emit_to },
    { "listen", &listen },
    { "unlisten", &unlisten },
};

} // namespace

std::span<OperationEntry const> events_operations()
{
    return k_operations;
}

} // namespace tavrin::shell
