#pragma once

#include <cstddef>
#include <functional>

namespace DiskKit {

// Runs `work(k)` for every k below `workers` at once: k = 0 on the calling thread, the others on
// threads of their own. Returns once all have ended; the first failure (the calling thread's
// first) is then thrown, after every worker stopped, so no worker outlives what it shares with
// the caller. Nothing runs for `workers` 0.
void sideBySide(size_t workers, const std::function<void(size_t)>& work);

} // namespace DiskKit
