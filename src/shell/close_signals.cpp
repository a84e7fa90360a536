#include "shell/close_signals.h"

#include <csignal>
#include <glib-unix.h>

namespace tavrin::shell {

namespace {

constexpr int k_close_signals[] = { SIGTERM, SIGINT, SIGHUP };

gboolean on_close_signal(gpointer close)
{
    (*static_cast<std::function<void()>*>(close))();
    // A second signal while closing asks again; closing twice is harmless.
    return G_SOURCE_CONTINUE;
}

} // namespace

CloseSignals::CloseSignals(std::function<void()> close)
    : m_close(std::move(close))
{
    for (int const signal : k_close_signals) {
        m_sources.push_back(g_unix_signal_add(signal, &on_close_signal, &m_close));
    }
}

CloseSignals::~CloseSignals()
{
    // Removing the last GLib source of a signal puts back its default action.
    for (unsigned const source : m_sources) {
        g_source_remove(source);
    }
}

} // namespace tavrin::shell
