/*
 * Lowers the soft limits for address space and CPU time and turns the CPU-time signal into a
 * message and exit status 1. applyProcessLimits prepares the message, then the handler, then the
 * limit, so that reaching the new limit finds both ready; a ceiling of 0 is skipped.
 * liftCpuTimeLimit raises the CPU limit again and leaves the handler installed.
 */
#include "diskkit/device/ProcessLimits.hpp"

#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DISKKIT_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DISKKIT_ADDRESS_SANITIZER 1
#endif

namespace DiskKit {

namespace {

// Written once before the handler is installed; the handler only reads it.
char cpuLimitMessage[160];

// May interrupt the program in the middle of an allocation, so it only writes text prepared
// beforehand and leaves through _exit, which runs no exit handlers or destructors.
void onCpuLimit(int) {
    const ssize_t ignored = ::write(STDERR_FILENO, cpuLimitMessage, std::strlen(cpuLimitMessage));
    (void)ignored;
    ::_exit(1);
}

void lowerSoftLimit(int resource, rlim_t value) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0)
        return;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= value)
        return;
    // A soft limit may not exceed the hard one: asking for 60 under a hard limit of 40 sets 40.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < value)
        value = limit.rlim_max;
    limit.rlim_cur = value;
    ::setrlimit(resource, &limit);
}

} // namespace

void applyProcessLimits(const ProcessLimits& limits, const char* toolName) {
#if !defined(DISKKIT_ADDRESS_SANITIZER)
    if (limits.addressSpaceBytes > 0)
        lowerSoftLimit(RLIMIT_AS, rlim_t(limits.addressSpaceBytes));
#endif
    if (limits.cpuSeconds > 0) {
        const std::string text = std::string(toolName) + ": stopped after " +
                                 std::to_string(limits.cpuSeconds) + " s of CPU time\n";
        // At most 159 characters are copied; the last byte keeps its initial zero and ends a
        // longer text.
        std::strncpy(cpuLimitMessage, text.c_str(), sizeof cpuLimitMessage - 1);
        struct sigaction action {};
        action.sa_handler = onCpuLimit;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGXCPU, &action, nullptr);
        lowerSoftLimit(RLIMIT_CPU, rlim_t(limits.cpuSeconds));
    }
}

void liftCpuTimeLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_CPU, &limit) != 0)
        return;
    // The hard limit is as far as a process can go without privilege, and it stays in force.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_CPU, &limit);
}

} // namespace DiskKit
