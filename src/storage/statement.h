#pragma once
// A prepared statement lent out by the connection's statement cache. While
// the lease lives the statement is the caller's alone; when it ends, the
// statement is reset, its bindings cleared, and it goes back to the cache.
// A lease must not outlive the MailStore it came from.
//
// Column readers are strict: a value of another storage class than the one
// asked for, an integer out of the target range, or text that is not UTF-8
// fails with a Database error instead of being coerced.

#include "base/enum_names.h"
#include "base/owned.h"
#include "base/strong_type.h"
#include "storage/storage_error.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace tavrin::storage {

class StatementCache;

// sqlite3_finalize, kept out of this header with the engine's.
void finalize_statement(sqlite3_stmt* statement);
using StatementPtr = base::Owned<sqlite3_stmt, finalize_statement>;

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as in the SQL text.
    [[nodiscard]] StorageResult<void> bind_text(int index, std::string_view value);
    [[nodiscard]] StorageResult<void> bind_integer(int index, std::int64_t value);
    [[nodiscard]] StorageResult<void> bind_null(int index);
    // Hands the engine's own function at `index` a pointer of the kind it
    // names with `type` (how an extension answers with its interface); the
    // pointer must outlive the step.
    [[nodiscard]] StorageResult<void> bind_pointer(int index, void* pointer, char const* type);

    // Binds the values to parameters 1, 2, ... in order. Accepted: anything
    // that converts to std::string_view, integers that fit a signed 64-bit
    // value, bool (0/1), nullptr, a StrongType of those (as its plain
    // value), and std::optional of those (none = NULL).
    template<typename... Args> [[nodiscard]] StorageResult<void> bind_all(Args const&... args)
    {
        return bind_all_from(1, args...);
    }

    // As bind_all, to parameters first, first + 1, ... (one row of a
    // statement that inserts several).
    template<typename... Args> [[nodiscard]] StorageResult<void> bind_all_from(int first, Args const&... args)
    {
        StorageResult<void> result;
        int index = first - 1;
        // Stops at the first failure; later values are not bound.
        (void)((result = bind_value(++index, args), result.has_value()) && ...);
        return result;
    }

    // One step: true when a row is ready to be read, false when done.
    [[nodiscard]] StorageResult<bool> step();
    // One step that must yield a row: NoRow when the statement is done.
    [[nodiscard]] StorageResult<void> step_row();
    // Steps until done, ignoring any rows (for changes).
    [[nodiscard]] StorageResult<void> run();

    [[nodiscard]] StorageResult<std::string> text(int column) const;
    [[nodiscard]] StorageResult<std::optional<std::string>> optional_text(int column) const;
    [[nodiscard]] StorageResult<std::int64_t> integer(int column) const;
    [[nodiscard]] StorageResult<std::optional<std::int64_t>> optional_integer(int column) const;
    [[nodiscard]] StorageResult<std::uint32_t> u32(int column) const;
    // An integer column read as a flag: 0 is false, anything else true.
    [[nodiscard]] StorageResult<bool> flag(int column) const;

    [[nodiscard]] std::string_view sql() const
    {
        return m_sql;
    }

private:
    friend class StatementCache;
    Statement(StatementCache* cache, sqlite3* db, std::string sql, StatementPtr statement);

    [[nodiscard]] StorageError engine_error(int code) const;
    [[nodiscard]] StorageError column_error(int column, std::string_view problem) const;
    void release();

    template<typename T> [[nodiscard]] StorageResult<void> bind_value(int index, T const& value)
    {
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
            return bind_null(index);
        } else if constexpr (std::is_same_v<T, bool>) {
            return bind_integer(index, value ? 1 : 0);
        } else if constexpr (std::is_integral_v<T>) {
            static_assert(std::in_range<std::int64_t>(std::numeric_limits<T>::max()),
                "integers are stored as signed 64-bit values");
            return bind_integer(index, static_cast<std::int64_t>(value));
        } else if constexpr (std::is_convertible_v<T const&, std::string_view>) {
            return bind_text(index, std::string_view { value });
        } else if constexpr (base::NamedEnum<T>) {
            return bind_text(index, base::enum_name(value));
        } else if constexpr (base::is_strong_type_v<T>) {
            return bind_value(index, value.value());
        } else {
            static_assert(std::is_same_v<T, std::optional<typename T::value_type>>, "unsupported parameter type");
            if (!value) {
                return bind_null(index);
            }
            return bind_value(index, *value);
        }
    }

    StatementCache* m_cache = nullptr;
    sqlite3* m_db = nullptr;
    std::string m_sql;
    StatementPtr m_statement;
};

} // namespace tavrin::storage
