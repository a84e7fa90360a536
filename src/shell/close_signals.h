#pragma once
// The termination signals a desktop program gets from outside (SIGTERM from
// a session ending or `kill`, SIGINT from the terminal, SIGHUP when the
// terminal goes away), delivered on the GLib main loop instead of killing
// the process on the spot, so the program can close in its own order.

#include <functional>
#include <vector>

namespace tavrin::shell {

class CloseSignals {
public:
    // Calls `close` on the main loop of the default context whenever one of
    // the signals arrives, for as long as this object lives.
    explicit CloseSignals(std::function<void()> close);
    ~CloseSignals(); // the signals get their default action back
    CloseSignals(CloseSignals const&) = delete;
    CloseSignals& operator=(CloseSignals const&) = delete;

private:
    std::function<void()> m_close;
    std::vector<unsigned> m_sources;
};

} // namespace tavrin::shell
