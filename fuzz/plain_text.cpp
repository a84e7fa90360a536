// The MIME reading of a whole message for the reader: parse, pick the first
// plain-text part, remove its transfer encoding and decode its charset.
// Property: the text handed to the store is well-formed UTF-8.

#include "provider/plain_text.h"

#include "base/utf8.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace tavrin;
    auto const message = provider::ParsedMessage::parse(fuzz::as_text(data, size));
    if (!message) {
        return 0;
    }
    if (auto const text = provider::find_plain_text(*message)) {
        fuzz::require(base::is_valid_utf8(*text), "plain text is well-formed UTF-8");
    }
    return 0;
}
