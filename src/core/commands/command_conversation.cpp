// conversation: the messages that share identifiers with one message of the
// current account, the message itself first. The account mutex is released
// before the store mutex is taken.

#include "base/json_write.h"
#include "base/try.h"
#include "core/commands/account_step.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/commands/record_json.h"
#include "storage/conversation.h"

namespace tavrin::core {

namespace {
std::string conversation_to_json(storage::Conversation const& conversation)
{
    std::string text;
    base::JsonObjectWriter { text }
        .raw("messages", core::header_list_to_json(conversation.messages))
        .boolean("truncated", conversation.truncated)
        .close();
    return text;
}

} // namespace

host::CommandResult conversation_command(AppState& state, host::Arguments const& args)
{
    auto const header = TRY(args.decode("header", header_from_json));
    auto const account = TRY(copy_current_account(state));
    if (account.id != header.account) {
        return std::unexpected(std::string { k_message_of_another_account });
    }
    auto const found
        = TRY(store_step(state, [&](storage::MailStore& store) { return storage::load_conversation(store, header); }));
    return conversation_to_json(found);
}

} // namespace tavrin::core
