#pragma once
// One running instance per user: a launch claims the application's name on
// the session bus and either becomes the running instance or hands itself
// over to the one already running.

#include "base/app_folders.h"
#include "base/glib_owned.h"
#include "shell/app_context.h"

#include <expected>
#include <string>

typedef struct _GtkApplication GtkApplication;

namespace tavrin::shell {

// The name `context`'s application claims on the session bus.
[[nodiscard]] std::string application_id(AppContext const& context, base::FolderResolver const& folders);

enum class Instance {
    Running, // this process is the running instance: `application` is its own
    HandedOver, // a live running instance has been activated in its place
};

// Makes `application` a new application of `id` and claims the name. A
// previous owner that went away while this launch reached it (a program
// that just ended, whose name the bus has not yet let go of) is no
// failure: the claim starts again with a fresh application, for a short
// while. Any other failure, or one that lasts, is returned as its text.
[[nodiscard]] std::expected<Instance, std::string> claim_instance(
    base::GObjectPtr<GtkApplication>& application, std::string const& id);

} // namespace tavrin::shell
