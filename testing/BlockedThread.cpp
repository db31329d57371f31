#include "testing/BlockedThread.hpp"

#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "testing/HangLimit.hpp"

namespace OrvaneTesting {

pid_t currentThreadId() {
    return ::gettid();
}

bool awaitBlockedInSystemCall(pid_t thread, long number) {
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
    for (const HangDeadline guard; !guard.expired();) {
        // "running" while the thread runs; the call's number and arguments while it is blocked in one.
        std::ifstream file(path);
        std::string first;
        if (file >> first && first == std::to_string(number))
            return true;
        // clock-ok: a poll; the loop ends on the event
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace OrvaneTesting
