#pragma once
// The windows a program shows on the test display, seen from outside as a
// window manager sees them, and closed the way its close button does.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavrin::shell::testing {

struct ShownWindow {
    unsigned long id = 0;
    std::string title;
    // WM_CLASS: what desktops match against a desktop entry.
    std::string instance_name;
    std::string class_name;
};

// The mapped top-level windows of process `pid` on $DISPLAY; none when the
// display cannot be opened.
[[nodiscard]] std::vector<ShownWindow> shown_windows_of(pid_t pid);

// Sends the window the request a window manager sends for its close button
// (WM_DELETE_WINDOW); false when the display cannot be opened.
bool ask_to_close(unsigned long window);

} // namespace tavrin::shell::testing
