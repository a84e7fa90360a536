/*
 * Runs the MIME library's start-up once per process, from any thread.
 */
#include "provider/gmime_library.h"

#include <gmime/gmime.h>
#include <mutex>

namespace tavrin::provider {

void ensure_gmime_ready()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

} // namespace tavrin::provider
