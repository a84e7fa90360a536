#pragma once
// Runs the real shell with the real embedded page under the test display,
// so tests can look at the window and talk to the page as it runs.

#include "shell/desktop_app.h"

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace tavrin::shell::testing {

// Starts the shell with the program's own context and `handler` for the
// page's commands, waits until the page has loaded, runs `body` inside the
// event loop and closes the window. Fails the test when there is no
// display or the page does not load.
void with_loaded_page(CommandHandler handler, std::function<void(DesktopApp&)> const& body);
// The same with a context of the test's making.
void with_loaded_page(AppContext context, CommandHandler handler, std::function<void(DesktopApp&)> const& body);

// Runs `function_body` as an async function in the page and returns its
// result as JSON text, or "error: <message>" when it threw or gave no answer
// within `seconds`.
std::string run_in_page(WebKitWebView* view, std::string const& function_body, double seconds = 30);

// Lets the event loop run until `done` holds or `seconds` pass; returns done().
bool spin_until(std::function<bool()> const& done, double seconds);

// How long a test waits for the window, the page or the bridge to catch up.
// Generous on purpose: a loaded machine may take seconds for what is
// normally instant, and a wait ends as soon as its condition holds.
inline constexpr double k_ui_wait_seconds = 30;

} // namespace tavrin::shell::testing
