/*
 * Worker 0 runs on the calling thread and the rest through std::async; every future is then
 * collected before the first error kept is thrown on.
 */
#include "diskkit/device/SideBySide.hpp"

#include <exception>
#include <future>
#include <vector>

namespace DiskKit {

void sideBySide(size_t workers, const std::function<void(size_t)>& work) {
    std::vector<std::future<void>> others;
    for (size_t k = 1; k < workers; ++k)
        others.push_back(std::async(std::launch::async, work, k));
    std::exception_ptr error;
    try {
        if (workers > 0)
            work(0);
    } catch (...) {
        error = std::current_exception();
    }
    for (auto& other : others) {
        try {
            // get() waits for the thread and rethrows its exception, so later failures are
            // swallowed here.
            other.get();
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace DiskKit
