// The reader of the stored account setting. Start-up treats an unreadable
// setting as fatal, so whatever it accepts must write back to a text that
// reads as the same account.

#include "storage/account_setting.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace tavrin;
    auto const account = storage::read_account_setting(fuzz::as_text(data, size));
    if (!account) {
        return 0;
    }
    auto const written = storage::write_account_setting(*account);
    fuzz::require(written.has_value(), "an account that was read can be written");
    auto const again = storage::read_account_setting(*written);
    fuzz::require(again.has_value() && *again == *account, "the written account reads back the same");
    return 0;
}
