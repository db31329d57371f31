#pragma once

#include <cstdint>

namespace DiskKit {

// Ceilings for a short-lived tool that reads one file it cannot trust (a preview or a thumbnail
// of a downloaded file): past the address-space ceiling allocations fail (std::bad_alloc, a clean
// error), past the CPU-time ceiling the process prints "<tool>: stopped after N s of CPU time" on
// standard error and exits with status 1.
struct ProcessLimits {
    uint64_t addressSpaceBytes = 0;
    unsigned cpuSeconds = 0;
};

// Lowers this process's soft limits (never raising a stricter one already set). Sanitizer builds
// leave the address space alone: their shadow memory alone reserves far more than any ceiling.
// `toolName` must outlive the process (a string literal).
void applyProcessLimits(const ProcessLimits& limits, const char* toolName);

// Lifts the CPU-time ceiling again, for a tool that goes on to wait for its user (a window).
void liftCpuTimeLimit();

} // namespace DiskKit
