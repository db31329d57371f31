#pragma once

#include <functional>

namespace OrvaneTesting {

// Runs `work` in a process of its own, then `whileRunning` here while that process still holds what
// `work` left open, then ends the process with SIGKILL, as a user or the system kills a program in
// the middle of its job: nothing of its own clean-up runs. Returns after the process is gone; false
// when it could not be started or did not get through `work`.
bool runThenKill(const std::function<void()>& work, const std::function<void()>& whileRunning = {});

} // namespace OrvaneTesting
