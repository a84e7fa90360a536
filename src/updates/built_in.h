#pragma once
// The updater's values as this build compiled them in (build settings
// TAVRIN_UPDATE_ENDPOINT and TAVRIN_UPDATE_PUBLIC_KEY), for start-up to
// register the updater component with. Nothing is read from a file.

#include "updates/updater.h"

#include <string_view>

namespace tavrin::updates {

// The running version, which the shell configuration names too.
[[nodiscard]] std::string_view running_version();

// The built-in endpoint and key, the running version, the user agent
// "tavrin-mail/<version>", the time limits, the cache folder of the
// freedesktop rules, the package kind this copy was installed from, and an
// installation that really starts the installer and ends the program.
//
// Test builds only (TAVRIN_TEST_HOOKS): a non-empty TAVRIN_TEST_UPDATE_ENDPOINT
// in the environment replaces the built-in endpoint, so test runs side by
// side each point the program at their own release server.
[[nodiscard]] UpdaterSettings built_in_updater_settings();

} // namespace tavrin::updates
