#pragma once
// The resident memory of this process as the kernel counts it, for the
// benchmarks that report what an operation costs in memory.

#include <fstream>
#include <malloc.h>
#include <string>
#include <string_view>

namespace tavrin::bench {

// VmHWM (peak) or VmRSS of this process, in KiB.
inline double status_kib(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field)) {
            return std::stod(line.substr(field.size()));
        }
    }
    return 0;
}

// Lets the kernel count the peak anew from the current size.
inline void reset_peak()
{
    std::ofstream { "/proc/self/clear_refs" } << "5";
}

// The resident size once the allocator has handed its free pages back, so
// that what is counted is what is still held.
inline double held_kib()
{
    ::malloc_trim(0);
    return status_kib("VmRSS:");
}

} // namespace tavrin::bench
