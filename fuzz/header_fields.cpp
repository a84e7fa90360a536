// The header reader of a sync batch: one header section as a server may
// send it. Properties: every field is well-formed UTF-8, and every field is
// what the whole-message reader it replaced gave (except where it was meant
// to change: a field over the bound, base64 words the library cut short, a
// charset name outside the label table).

#include "provider/header_fields.h"

#include "base/utf8.h"
#include "fuzz_support.h"
#include "reference_header_reader.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace tavrin;
    std::string_view const section = fuzz::as_text(data, size);
    if (auto const fields = provider::read_header_fields(section)) {
        for (std::string const* text :
            { &fields->subject, &fields->from, &fields->date, &fields->message_id, &fields->references }) {
            fuzz::require(base::is_valid_utf8(*text), "every field is well-formed UTF-8");
        }
    }
    fuzz::require(provider::testing::unexpected_differences(section).empty(),
        "the block reader agrees with the whole-message reader");
    return 0;
}
