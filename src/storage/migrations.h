#pragma once
// Brings a database to the current schema. The step scripts are the file
// format: each older version is defined by the steps it has run, so their
// texts never change once released. Everything here runs inside one
// transaction; an opening never leaves an intermediate version behind.

#include "storage/storage_error.h"
#include "storage/store.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::storage {

inline constexpr std::int64_t k_schema_version = 6;
inline constexpr int k_migration_steps = 6;

// The statements of one step (1..6), in order; empty for any other number.
[[nodiscard]] std::span<std::string_view const> migration_step_statements(int step);
// The same statements joined into the one script the migration runs.
[[nodiscard]] std::string migration_step_script(int step);

// Reads the stored version, refuses one above the current version without
// writing anything, then in one transaction runs the missing steps, the
// link backfill after step 5, creates the speed-only indexes a file lacks,
// and recovers interrupted submissions.
[[nodiscard]] StorageResult<void> migrate(MailStore& store);

// Turns every outbox entry still "submitting" into "uncertain": its
// submission was cut off by the end of the process. Answers the changed rows.
[[nodiscard]] StorageResult<std::int64_t> recover_interrupted_submissions(MailStore& store);

} // namespace tavrin::storage
