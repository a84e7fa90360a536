#pragma once
// One way to pass a failure on: TRY(expression) yields the value of a
// std::expected (nothing for std::expected<void, E>), or returns its error
// from the enclosing function at once; CO_TRY does the same with co_return
// inside a coroutine. A failure that must become something else (another
// error type, a fixed text) is still written out by hand, so every
// hand-written return of an error is one that changes it.
//
// NOTE: the operand is consumed: its value or error is moved out, so pass a
// call or a temporary, not an expected that is read again afterwards. The
// statement expression is a GNU extension that GCC and clang both have;
// `__extension__` keeps -Wpedantic quiet about it.

#include <expected>
#include <utility>

#define TAVRIN_TRY_CONCAT_(a, b) a##b
#define TAVRIN_TRY_CONCAT(a, b) TAVRIN_TRY_CONCAT_(a, b)

// The temporary's name is unique per expansion, so a TRY inside another
// TRY's operand shadows nothing.
#define TAVRIN_TRY_WITH(returning, expression, result)                                                                 \
    __extension__({                                                                                                    \
        auto&& result = (expression);                                                                                  \
        if (!result)                                                                                                   \
            returning std::unexpected(std::move(result).error());                                                      \
        std::move(result).value();                                                                                     \
    })

#define TRY(expression) TAVRIN_TRY_WITH(return, expression, TAVRIN_TRY_CONCAT(tavrin_try_, __COUNTER__))
#define CO_TRY(expression) TAVRIN_TRY_WITH(co_return, expression, TAVRIN_TRY_CONCAT(tavrin_try_, __COUNTER__))
