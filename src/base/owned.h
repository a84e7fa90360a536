#pragma once
// The one owner of a C handle: Owned<T, release> holds a T* and calls
// release(handle) once when it goes (never for null). It is a
// std::unique_ptr, so it moves and never copies; the release function is
// part of the type, so no handle kind gets a second hand-written deleter.
//
//     base::Owned<GBytes, g_bytes_unref> const body{g_bytes_new(...)};
//     base::Owned<sqlite3_stmt, sqlite3_finalize> statement{raw};
//
// A handle whose release takes more than the handle (a list freed with its
// elements, a stream closed before it is freed) gets a small named function
// beside its use, which is then the release.

#include <memory>

namespace tavrin::base {

template<auto release> struct ReleaseWith {
    template<typename T> void operator()(T* handle) const noexcept
    {
        static_cast<void>(release(handle));
    }
};

template<typename T, auto release> using Owned = std::unique_ptr<T, ReleaseWith<release>>;

} // namespace tavrin::base
