/*
 * Holds the dispatcher's commands as one constant array of rows, each pairing a name with either a
 * synchronous runner or an asynchronous one, the other left null. A compile-time check demands
 * strictly ascending names. command_table hands the array out, and find_command relies on that
 * order for its binary search. A row added out of place, or a name added twice, therefore fails
 * the build.
 */
#include "core/commands/command_table.h"

#include "core/commands/command_bodies.h"
#include "updates/update_command.h"

#include <algorithm>

namespace tavrin::core {

namespace {

// One row per command, sorted by name: the check below refuses to build a
// table out of order or with a name twice. That each row has exactly one
// body is checked by the dispatcher's tests: GCC cannot compare the address
// of a template's instance with null at compile time.
constexpr host::CommandEntry k_commands[] = {
    { "body", nullptr, run_async_command<&body_command> },
    { "cache_policy", &run_sync_command<&cache_policy_command>, nullptr },
    { "cache_recent", nullptr, run_async_command<&cache_recent_command> },
    { "cache_usage", &run_sync_command<&cache_usage_command>, nullptr },
    { "check_update", nullptr, updates::run_update_command<&updates::check_update_command> },
    { "connect", nullptr, run_async_command<&connect_command> },
    { "conversation", &run_sync_command<&conversation_command>, nullptr },
    { "current_account", &run_sync_command<&current_account_command>, nullptr },
    { "discard_queued", &run_sync_command<&discard_queued_command>, nullptr },
    { "download_update", nullptr, updates::run_update_command<&updates::download_update_command> },
    { "headers", &run_sync_command<&headers_command>, nullptr },
    { "install_update", nullptr, updates::run_update_command<&updates::install_update_command> },
    { "load_draft", &run_sync_command<&load_draft_command>, nullptr },
    { "outbox", &run_sync_command<&outbox_command>, nullptr },
    { "pause_sync", &run_sync_command<&pause_sync_command>, nullptr },
    { "queue_message", &run_sync_command<&queue_message_command>, nullptr },
    { "save_draft", &run_sync_command<&save_draft_command>, nullptr },
    { "search_mail", &run_sync_command<&search_mail_command>, nullptr },
    { "send", nullptr, run_async_command<&send_command> },
    { "set_cache_policy", &run_sync_command<&set_cache_policy_command>, nullptr },
    { "submit_queued", nullptr, run_async_command<&submit_queued_command> },
    { "sync", nullptr, run_async_command<&sync_command> },
    { "sync_progress", &run_sync_command<&sync_progress_command>, nullptr },
    { "undo_queued", &run_sync_command<&undo_queued_command>, nullptr },
};

// Compares each row only with the one before it, so one pass over n rows makes n−1 comparisons. A
// table of zero or one row passes.
consteval bool names_sorted_and_unique(std::span<host::CommandEntry const> table)
{
    for (std::size_t i = 1; i < table.size(); ++i) {
        // Demands strictly less than, so equal neighbours fail as well as reversed ones. For
        // example, "send" before "set_cache_policy" passes because 'n' sorts below 't', and "sync"
        // before "sync_progress" passes because a prefix sorts first.
        if (!(table[i - 1].name < table[i].name)) {
            return false;
        }
    }
    return true;
}

static_assert(names_sorted_and_unique(k_commands), "command names: sorted by byte, each once");

} // namespace

std::span<host::CommandEntry const> command_table()
{
    return k_commands;
}

host::CommandEntry const* find_command(std::span<host::CommandEntry const> table, std::string_view name)
{
    // Binary search on the name field yields the first row whose name is not below `name`. This is
    // the right row only if the table is sorted.
    auto const found = std::ranges::lower_bound(table, name, {}, &host::CommandEntry::name);
    // lower_bound also lands on a larger neighbour. For example, "sync_p" lands on
    // "sync_progress", and "zzz" lands on end. Both cases must answer null rather than that row.
    if (found == table.end() || found->name != name) {
        return nullptr;
    }
    // Points into the caller's table. For command_table() that is the constant array, which lives
    // as long as the program.
    return &*found;
}

} // namespace tavrin::core
