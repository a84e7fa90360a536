// Keeps the program's own log out of a fuzz run. The readers under test log
// every failure they see (a malformed IMAP answer is a warning), and a
// fuzzer feeds them failures without end: over an hour those warnings would
// fill hundreds of megabytes and bury libFuzzer's own lines. What a run has
// to show, a crash, a sanitizer report or a broken property, comes through
// other channels and stays.

#include <cstddef>
#include <glib.h>

namespace {

GLogWriterOutput drop_entry(GLogLevelFlags, GLogField const*, gsize, gpointer)
{
    return G_LOG_WRITER_HANDLED;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_log_set_writer_func(&drop_entry, nullptr, nullptr);
    return 0;
}
