#pragma once

#include <sys/stat.h>

namespace OrvaneTesting {

// Sets the process's umask for one scope, as a user's shell would have set it, and gives the
// earlier one back after.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : earlier_(::umask(mask)), mask_(mask) {}
    ~ScopedUmask() { ::umask(earlier_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

    // The mode a new file asked for with 0666 gets under it.
    mode_t newFileMode() const { return 0666 & ~mask_; }

private:
    mode_t earlier_;
    mode_t mask_;
};

} // namespace OrvaneTesting
