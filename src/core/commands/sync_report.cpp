/*
 * Writes the sync answer as compact JSON: the report object nests the progress object and the
 * kind's quoted enum name, then the fetched count, always in this order.
 */
#include "core/commands/sync_report.h"

#include "base/enum_names.h"
#include "base/json_write.h"

namespace tavrin::core {

std::string sync_kind_to_json(mail::SyncKind kind)
{
    return base::json_string(base::enum_name(kind));
}

std::string sync_progress_to_json(storage::SyncProgress const& progress)
{
    std::string text;
    base::JsonObjectWriter { text }
        .unsigned_number("metadata", progress.metadata)
        .unsigned_number("bodies", progress.bodies)
        .unsigned_number("server_count", progress.server_count)
        .boolean("history_complete", progress.history_complete)
        .signed_number("last_sync", progress.last_sync)
        .close();
    return text;
}

std::string sync_report_to_json(SyncReport const& report)
{
    std::string text;
    // The nested forms are already JSON text, so they go in raw and are not quoted again.
    base::JsonObjectWriter { text }
        .raw("progress", sync_progress_to_json(report.progress))
        .raw("kind", sync_kind_to_json(report.kind))
        .unsigned_number("fetched", report.fetched)
        .close();
    return text;
}

} // namespace tavrin::core
