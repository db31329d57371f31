#pragma once

#include <cstdio>
#include <cstdlib>

// Caller errors (an access outside a buffer, a block buffer of the wrong size, overflowing
// block arithmetic) are bugs in the calling code, not conditions a user can cause. They stop
// the program in every build type; release builds must not silently carry on.
#define DISKKIT_PRECONDITION(cond, message)                                                                  \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "precondition failed: %s (%s) at %s:%d\n", message, #cond, __FILE__,        \
                         __LINE__);                                                                          \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)
