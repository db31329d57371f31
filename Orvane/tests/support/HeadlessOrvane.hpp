#pragma once

// The shipped program as a terminal without a desktop starts it, for the tests that run the real
// binary: for the test binaries that know the program (ORVANE_EXECUTABLE).

#include <string>
#include <vector>

namespace OrvaneCoreTesting {

// `env` with no display to find, downloads only from this machine, then `environment`
// ("NAME=VALUE": the fault seam's settings, TMPDIR…), the program and its `arguments`: the command
// to hand to OrvaneTesting::runTool.
inline std::vector<std::string> headlessOrvane(const std::vector<std::string>& arguments,
                                               const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{
        "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "ORVANE_LOOPBACK_ONLY=1"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(ORVANE_EXECUTABLE);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

} // namespace OrvaneCoreTesting
