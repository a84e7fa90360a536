#pragma once
// Internal to the provider: the MIME library's one-time set-up and owners
// for its objects.

#include <gmime/gmime.h>

#include <memory>
#include <string_view>

namespace tavrin::provider {

// Initialises the MIME library once per process; safe from any thread.
void ensure_gmime();

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Parses bytes as one message; null when the parser cannot make a message
// of them. The bytes are copied.
[[nodiscard]] GObjectPtr<GMimeMessage> parse_gmime_message(std::string_view bytes);

} // namespace tavrin::provider
