#pragma once
// The script the shell puts into its own pages before any of their code
// runs. It sets the marker global and offers the command call and the
// per-call message channel.

#include <string>
#include <string_view>

namespace tavrin::shell {

// The global the page checks to know it runs inside the shell.
inline constexpr std::string_view k_bridge_global = "__tavrinHost";
// The script message handler the bridge posts command calls to.
inline constexpr std::string_view k_bridge_handler = "tavrinHost";
// How a channel travels inside the arguments: {"__tavrinChannel": id}.
inline constexpr std::string_view k_channel_token = "__tavrinChannel";

// The message member that carries the page key with every call.
inline constexpr std::string_view k_page_key_member = "pageKey";

// The script with `page_key` (hexadecimal digits) kept inside it, out of
// reach of the page's own code, and sent with every call. Only documents the
// script was put into know the key: a message without it came from some
// other document.
[[nodiscard]] std::string bridge_script(std::string_view page_key);

} // namespace tavrin::shell
