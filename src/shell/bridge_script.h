#pragma once
// The script the shell puts into its own pages before any of their code
// runs. It sets the marker global and offers the command call and the
// per-call message channel.

#include <string_view>

namespace tavrin::shell {

// The global the page checks to know it runs inside the shell.
inline constexpr std::string_view k_bridge_global = "__tavrinHost";
// The script message handler the bridge posts command calls to.
inline constexpr std::string_view k_bridge_handler = "tavrinHost";
// How a channel travels inside the arguments: {"__tavrinChannel": id}.
inline constexpr std::string_view k_channel_token = "__tavrinChannel";

[[nodiscard]] std::string_view bridge_script();

}  // namespace tavrin::shell
