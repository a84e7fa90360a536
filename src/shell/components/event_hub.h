#pragma once
// Named events between the shell and the page: the page listens with a
// channel and gets every event of that name emitted afterwards, from the
// page itself or from the shell (menu and status-icon activations). Main
// thread only.

#include "host/command_call.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::shell {

// Event names are short words: letters, digits and "-", "_", "/", ":".
[[nodiscard]] bool is_event_name(std::string_view name);

class EventHub {
public:
    // The listener's id, for unlisten.
    std::uint64_t listen(std::string event, std::string window, std::shared_ptr<host::ProgressChannel> channel);
    // False when no such listener of that event exists.
    bool unlisten(std::string_view event, std::uint64_t id);

    // To every listener of `event`.
    void emit(std::string_view event, nlohmann::json const& payload);
    // To the listeners in the window named `window` only.
    void emit_to(std::string_view window, std::string_view event, nlohmann::json const& payload);

private:
    struct Listener {
        std::uint64_t id;
        std::string event;
        std::string window;
        std::shared_ptr<host::ProgressChannel> channel;
    };

    void deliver(Listener const& listener, nlohmann::json const& payload);

    std::vector<Listener> m_listeners;
    std::uint64_t m_next = 1;
};

} // namespace tavrin::shell
