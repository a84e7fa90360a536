// Charset decoding of text parts and the UTF-8 repair every server text
// goes through. The first line is the charset label, the rest the bytes.
// Properties: the output is always well-formed UTF-8, well-formed input
// comes through the repair unchanged, and repairing twice changes nothing.

#include "provider/charset_decode.h"

#include "base/utf8.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace tavrin;
    auto const [label, bytes] = fuzz::split_line(fuzz::as_text(data, size));
    fuzz::require(base::is_valid_utf8(provider::decode_charset(bytes, label)), "decoded text is well-formed UTF-8");

    std::string const repaired = provider::well_formed_utf8(bytes);
    fuzz::require(base::is_valid_utf8(repaired), "repaired text is well-formed UTF-8");
    fuzz::require(provider::well_formed_utf8(repaired) == repaired, "repairing twice changes nothing");
    if (base::is_valid_utf8(bytes)) {
        fuzz::require(repaired == bytes, "well-formed text comes through unchanged");
    }
    return 0;
}
