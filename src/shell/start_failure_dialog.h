#pragma once
// A start that fails after the display is open says so on screen as well:
// launched from the desktop menu, nobody reads the standard error stream.

#include <filesystem>
#include <optional>
#include <string>

typedef struct _GList GList;
typedef struct _GtkApplication GtkApplication;

namespace tavrin::shell {

struct StartFailure {
    std::string title; // the product name, the dialog's title
    std::string message; // exactly what the standard error stream was given
    std::optional<std::filesystem::path> data_folder; // when it could be resolved
};

// Shows an error dialog with the message and the data folder as a window of
// `application`, which therefore keeps running until it is closed; closing
// it (its button, the window manager, Escape) quits the application.
// `icons` (GdkPixbuf list, may be null) become its icons.
void show_start_failure(GtkApplication* application, StartFailure const& failure, GList* icons);

} // namespace tavrin::shell
