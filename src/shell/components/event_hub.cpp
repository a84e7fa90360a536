/*
 * Keeps a flat list of listeners, each holding an id, an event name, a window label and a progress
 * channel. Each emitted event goes to the matching listeners as one JSON text of event, id and
 * payload. Ids come from a counter that starts at 1 and only grows, so unlisten can name one
 * listener exactly.
 */
#include "shell/components/event_hub.h"

#include <algorithm>

namespace tavrin::shell {

bool is_event_name(std::string_view name)
{
    // A name passes when it has 1 to 200 characters, all from the allowed set; for example
    // menus/activated passes, while an empty name or one with a space fails.
    constexpr std::size_t k_longest = 200;
    return !name.empty() && name.size() <= k_longest && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '/' || c == ':';
    });
}

std::uint64_t EventHub::listen(std::string event, std::string window, std::shared_ptr<host::ProgressChannel> channel)
{
    std::uint64_t const id = m_next++;
    // Listens are not merged: the same channel listening twice to one event gets each emit twice,
    // once under each id.
    m_listeners.push_back(Listener { id, std::move(event), std::move(window), std::move(channel) });
    return id;
}

bool EventHub::unlisten(std::string_view event, std::uint64_t id)
{
    return std::erase_if(m_listeners, [&](Listener const& listener) {
        // Both the id and the event must match, so an id given with the wrong event name removes
        // nothing and answers false.
        return listener.id == id && listener.event == event;
    }) > 0;
}

void EventHub::deliver(Listener const& listener, nlohmann::json const& payload)
{
    nlohmann::json const message { { "event", listener.event }, { "id", listener.id }, { "payload", payload } };
    // Invalid UTF-8 in the payload is replaced while dumping rather than throwing, so one bad text
    // cannot stop an emit.
    listener.channel->send(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void EventHub::emit(std::string_view event, nlohmann::json const& payload)
{
    for (Listener const& listener : m_listeners) {
        if (listener.event == event) {
            deliver(listener, payload);
        }
    }
}

void EventHub::emit_to(std::string_view window, std::string_view event, nlohmann::json const& payload)
{
    for (Listener const& listener : m_listeners) {
        if (listener.event == event && listener.window == window) {
            deliver(listener, payload);
        }
    }
}

} // namespace tavrin::shell
