#include "core/commands/command_table.h"

#include "updates/update_command.h"

#include <array>

namespace tavrin::core {

namespace {
// Command names are 4 to 16 bytes long; anything else cannot match.
constexpr std::size_t k_shortest_name = 4;
constexpr std::size_t k_longest_name = 16;
} // namespace

std::span<host::CommandEntry const> command_table()
{
    static std::array const table {
        current_account_command(),
        connect_command(),
        load_draft_command(),
        save_draft_command(),
        queue_message_command(),
        undo_queued_command(),
        discard_queued_command(),
        outbox_command(),
        pause_sync_command(),
        headers_command(),
        search_mail_command(),
        conversation_command(),
        body_command(),
        cache_policy_command(),
        set_cache_policy_command(),
        cache_usage_command(),
        cache_recent_command(),
        sync_command(),
        sync_progress_command(),
        submit_queued_command(),
        send_command(),
        updates::check_update_command(),
        updates::download_update_command(),
        updates::install_update_command(),
    };
    return table;
}

host::CommandEntry const* find_command(std::span<host::CommandEntry const> table, std::string_view name)
{
    if (name.size() < k_shortest_name || name.size() > k_longest_name)
        return nullptr;
    for (auto const& entry : table) {
        if (entry.name.size() == name.size() && entry.name == name)
            return &entry;
    }
    return nullptr;
}

} // namespace tavrin::core
