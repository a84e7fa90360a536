// The core's decoding of a command call's JSON arguments, as the page sends
// them. Properties: any text gives a value or a rejection text, and every
// text handed to a command is well-formed UTF-8. (A rejection may quote the
// bytes it refused; both hosts repair texts on their way out.)

#include "host/arguments.h"

#include "base/utf8.h"
#include "core/commands/record_json.h"
#include "fuzz_support.h"
#include "storage/cache_policy.h"

#include <initializer_list>

namespace {

using namespace tavrin;
using fuzz::require;

void require_texts(std::initializer_list<std::string const*> texts)
{
    for (std::string const* text : texts) {
        require(base::is_valid_utf8(*text), "decoded texts are well-formed UTF-8");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const arguments = host::Arguments::parse("sync", fuzz::as_text(data, size));
    if (!arguments) {
        return 0;
    }
    // Every key a command reads, each with every reader: a command may name
    // any of them.
    for (char const* key :
        { "account", "query", "before", "config", "password", "header", "outgoing", "policy", "id" }) {
        auto const text = arguments->text(key);
        if (text) {
            require_texts({ &*text });
        }
        auto const secret = arguments->secret(key);
        if (secret) {
            require(base::is_valid_utf8(secret->view()), "secrets are well-formed UTF-8");
        }
        static_cast<void>(arguments->i64(key));
        static_cast<void>(arguments->u32(key));
        static_cast<void>(arguments->decode(key, storage::cache_policy_from_json));
        auto const account = arguments->decode(key, core::account_from_json);
        if (account) {
            require_texts({ &account->id.value(), &account->email, &account->imap_host, &account->smtp_host,
                &account->username });
        }
        auto const outgoing = arguments->decode(key, core::outgoing_from_json);
        if (outgoing) {
            require_texts({ &outgoing->to, &outgoing->subject, &outgoing->body });
        }
        auto const header = arguments->decode(key, core::header_from_json);
        if (header) {
            require_texts({ &header->account.value(), &header->folder.value(), &header->subject, &header->from,
                &header->date, &header->message_id, &header->references });
        }
    }
    return 0;
}
