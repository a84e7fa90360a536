#pragma once
// The failure of every store operation. Callers outside the store only ever
// turn it into one user-facing text; the kinds matter to the store's own
// callers (an optional answer turns NoRow into "none", for instance).

#include "base/enum_names.h"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tavrin::storage {

enum class StorageErrorKind : std::uint8_t {
    // The engine or the SQL layer failed; code and message say how.
    Database,
    // A query that must yield one row yielded none.
    NoRow,
    // A rule of the store refused the operation.
    Refused,
    // The database key is not exactly 64 hexadecimal digits.
    InvalidKey,
};

// The kinds' names, for the log.
constexpr std::array<base::EnumName<StorageErrorKind>, 4> enum_names(base::EnumType<StorageErrorKind>)
{
    return { {
        { StorageErrorKind::Database, "Database" },
        { StorageErrorKind::NoRow, "NoRow" },
        { StorageErrorKind::Refused, "Refused" },
        { StorageErrorKind::InvalidKey, "InvalidKey" },
    } };
}
static_assert(base::enum_table_is_dense<StorageErrorKind>());

inline constexpr std::string_view k_invalid_key_text = "Invalid encryption key";

struct StorageError {
    StorageErrorKind kind = StorageErrorKind::Database;
    // The engine's extended result code (Database only; 0 otherwise).
    int code = 0;
    // The engine's message (Database) or the fixed text (InvalidKey).
    std::string message;

    [[nodiscard]] static StorageError database(int code, std::string message);
    [[nodiscard]] static StorageError no_row();
    [[nodiscard]] static StorageError refused();
    [[nodiscard]] static StorageError invalid_key();

    // The primary result code (SQLITE_CONSTRAINT for every constraint
    // failure, SQLITE_NOTADB for a key that does not fit the file).
    [[nodiscard]] int primary_code() const
    {
        return code & 0xff;
    }

    bool operator==(StorageError const&) const = default;
};

template<typename T> using StorageResult = std::expected<T, StorageError>;

} // namespace tavrin::storage
