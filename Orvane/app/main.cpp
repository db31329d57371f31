// The Orvane program: an unattended build from a profile (`--build-profile FILE`) on a
// QCoreApplication, without the window libraries, whose loading alone took a command-line build
// about a tenth of its time; for the windows it becomes `orvane-windows`, installed beside it.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <unistd.h>

#include "Orvane/app/ProgramStart.hpp"

int main(int argc, char** argv) {
    if (const auto status = OrvaneApp::runWithoutWindows(argc, argv))
        return *status;
    if (!OrvaneApp::displayAvailable()) {
        std::cerr << OrvaneApp::noDisplayMessage << std::flush;
        return 1;
    }
    // The same process goes on as the windowed program with the same arguments, so a file
    // manager or link that started Orvane finds the window it waits for under the process it ran.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path windows = self.parent_path() / "orvane-windows";
    if (!ec)
        ::execv(windows.c_str(), argv);
    const int error = ec ? ec.value() : errno;
    std::cerr << "Orvane: cannot start the windows (" << windows.string() << "): " << std::strerror(error)
              << "; reinstall Orvane, or use --build-profile to build without a window.\n"
              << std::flush;
    return 1;
}
