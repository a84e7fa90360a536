#pragma once
// Internal to the provider: reading bytes as a MIME message.

#include "base/glib_owned.h"
#include "provider/gmime_library.h"

#include <gmime/gmime.h>
#include <string_view>

namespace tavrin::provider {

// Parses bytes as one message; null when the parser cannot make a message
// of them. The bytes are copied.
[[nodiscard]] base::GObjectPtr<GMimeMessage> parse_gmime_message(std::string_view bytes);

} // namespace tavrin::provider
