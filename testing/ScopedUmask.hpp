#pragma once

#include <sys/stat.h>

namespace OrvaneTesting {

// Sets the process's umask for the life of the object and puts the old one back afterwards, so a
// test of the modes of new files holds whatever umask the machine's shell has.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

} // namespace OrvaneTesting
