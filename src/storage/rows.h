#pragma once
// Reading every row of a query into a list, one reader call per row; the
// first row the reader refuses ends the read with its failure.

#include "base/try.h"
#include "storage/statement.h"
#include "storage/storage_error.h"

#include <type_traits>
#include <vector>

namespace tavrin::storage {

// `read` takes the statement positioned on a row and answers a
// StorageResult<T>; the answer is the list of every T, in row order.
template<typename Read>
[[nodiscard]] auto collect_rows(Statement& statement, Read read)
    -> StorageResult<std::vector<typename std::invoke_result_t<Read&, Statement const&>::value_type>>
{
    using Value = typename std::invoke_result_t<Read&, Statement const&>::value_type;
    std::vector<Value> values;
    while (true) {
        auto row = TRY(statement.step());
        if (!row) {
            return values;
        }
        auto value = TRY(read(static_cast<Statement const&>(statement)));
        values.push_back(std::move(value));
    }
}

} // namespace tavrin::storage
