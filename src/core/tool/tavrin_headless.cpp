// tavrin-headless: the mail core without a window, for development and
// scripted checks. Starts exactly as the desktop program does (the updater
// registered, data folder under $XDG_DATA_HOME, key from the Secret Service,
// mail.db), then reads one JSON command call per line from standard input
// and writes one JSON line per answer to standard output. See
// core/headless_host.h for the forms.

#include "core/headless_host.h"
#include "core/xdg_folders.h"
#include "updates/built_in.h"
#include "updates/register_updater.h"

#include <iostream>
#include <string>

int main()
{
    tavrin::core::HeadlessHost host{[](std::string const& line) { std::cout << line << '\n' << std::flush; }};
    if (!tavrin::updates::register_updater(host.states(), tavrin::updates::built_in_updater_settings())) {
        std::cerr << "the updater was registered twice\n";
        return 1;
    }
    if (auto const started = host.start(tavrin::core::XdgFolders{}); !started) {
        std::cerr << "Failed to setup app: " << started.error().text << '\n';
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        host.handle_line(line);
    }
    host.wait_until_answered();
    return 0;
}
