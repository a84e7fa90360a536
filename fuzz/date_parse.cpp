// The lenient Date reader. Property: any text gives a time stamp or nothing
// without crashing or undefined behaviour (the sanitizers watch).

#include "mail/date_parse.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static_cast<void>(tavrin::mail::parse_date(tavrin::fuzz::as_text(data, size)));
    return 0;
}
