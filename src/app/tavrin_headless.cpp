// tavrin-headless: the mail core without a window, for development and
// scripted checks. Starts exactly as the desktop program does (the updater
// registered, data folder under $XDG_DATA_HOME, key from the Secret Service,
// mail.db), then reads one JSON command call per line from standard input
// and writes one JSON line per answer to standard output. See
// app/headless_host.h for the forms.
//
// Calls run side by side as the window's would: a line is handled as soon
// as it is read. With --in-order each line waits until every call before it
// has been answered, so a script can rely on `connect` having finished
// before its `sync` starts.

#include "app/headless_host.h"
#include "base/app_folders.h"
#include "base/line_reader.h"
#include "base/secret_string.h"
#include "updates/built_in.h"
#include "updates/register_updater.h"

#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr int k_usage_exit = 2;

constexpr std::string_view k_usage = R"(usage: tavrin-headless [--in-order]
Reads one command call per line from standard input,
  {"id":1,"command":"NAME","args":{...}}
and writes one JSON line per answer. Calls run side by side unless
--in-order is given, which answers each line before reading the next.
)";

enum class Order { SideBySide, InOrder };

} // namespace

int main(int argc, char** argv)
{
    Order order = Order::SideBySide;
    for (int i = 1; i < argc; ++i) {
        std::string_view const argument { argv[i] };
        if (argument == "--in-order") {
            order = Order::InOrder;
        } else if (argument == "--help" || argument == "-h") {
            std::cout << k_usage;
            return 0;
        } else {
            std::cerr << "tavrin-headless: unknown option " << argument << '\n' << k_usage;
            return k_usage_exit;
        }
    }

    tavrin::app::HeadlessHost host { [](std::string const& line) {
        std::cout << line << '\n' << std::flush;
    } };
    if (!tavrin::updates::register_updater(host.states(), tavrin::updates::built_in_updater_settings())) {
        std::cerr << "the updater was registered twice\n";
        return 1;
    }
    if (auto const started = host.start(tavrin::base::UserFolders {}); !started) {
        std::cerr << "Failed to setup app: " << started.error().text << '\n';
        if (!started.error().advice.empty()) {
            std::cerr << started.error().advice << '\n';
        }
        return 1;
    }
    // A line past the call limit is read past, not kept: the host refuses
    // it all the same, and a huge line costs no more memory than the limit.
    tavrin::base::LineReader lines { STDIN_FILENO, tavrin::host::k_max_call_bytes };
    std::string line;
    for (auto next = lines.next(line); next != tavrin::base::LineReader::Next::End; next = lines.next(line)) {
        if (next == tavrin::base::LineReader::Next::TooLong) {
            host.refuse_oversized_line();
        } else {
            if (line.find_first_not_of(" \t\r") == std::string::npos) {
                continue;
            }
            host.handle_line(line);
            // The line may have carried a password; the next one reuses the buffer.
            tavrin::base::wipe_string(line);
        }
        if (order == Order::InOrder) {
            host.wait_until_answered();
        }
    }
    host.wait_until_answered();
    return 0;
}
