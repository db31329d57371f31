/*
 * Reads the arguments in one pass from left to right, then checks which options may stand together
 * once all of them are known. Bad input leaves as a UsageError, while --help and --version return
 * at once, so nothing after them is read and the final checks are skipped.
 */
#include "diskhelper/helper/HelperOptions.hpp"

#include <charconv>

namespace OrvaneDiskHelper {

const char* const helperUsage =
    "Usage: OrvaneDiskHelper\n"
    "         Serve the socket that systemd hands over (orvane-diskhelper.socket): members of the\n"
    "         group orvane-disk may open whole disks (SD and CF cards, USB drives) through it.\n"
    "       OrvaneDiskHelper --open-once PATH [--writable]\n"
    "         Open one whole disk and pass its descriptor on standard output, which must be a\n"
    "         socket; Orvane runs this through pkexec when the service is not available.\n"
    "       OrvaneDiskHelper --help | --version\n"
    "Test options (the service unit never passes them):\n"
    "  --socket PATH   listen on PATH, open to every user; the peer check alone decides\n"
    "  --group GID     serve members of this group instead of orvane-disk\n"
    "  --allow-loop    treat loop devices as disks\n"
    "  --idle-exit SECONDS\n"
    "                  end after SECONDS without a connection (0: never; the service ends after 60)\n";

HelperOptions parseHelperOptions(const std::vector<std::string>& arguments) {
    HelperOptions options;
    // Kept apart from openPath so that --writable may come before or after --open-once, and an
    // empty path still counts as given.
    bool openOnce = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Moves the loop's index onto the value, so the loop does not read it again as an option.
        // The value is taken whatever it looks like: "--socket --help" sets the path to "--help".
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size())
                throw UsageError(argument + " needs a value");
            return arguments[++i];
        };
        if (argument == "--help") {
            options.mode = HelperOptions::Mode::help;
            return options;
        } else if (argument == "--version") {
            options.mode = HelperOptions::Mode::version;
            return options;
        } else if (argument == "--open-once") {
            openOnce = true;
            options.openPath = value();
        } else if (argument == "--writable") {
            options.writable = true;
        } else if (argument == "--socket") {
            options.socketPath = value();
        } else if (argument == "--group") {
            const std::string& text = value();
            unsigned long gid = 0;
            // Parsing stops at the first character that is no digit, so "12x" gives 12 with end
            // short of the text and is refused. The upper bound keeps out 0xFFFFFFFF, which is
            // gid_t's -1, the "no group" value in POSIX calls.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), gid);
            if (error != std::errc() || end != text.data() + text.size() || gid > 0xFFFFFFFEul)
                throw UsageError("--group needs a numeric group id, not \"" + text + "\"");
            options.group = static_cast<gid_t>(gid);
        } else if (argument == "--idle-exit") {
            const std::string& text = value();
            int seconds = 0;
            // A signed type parses "-5" without an error, hence the separate check below zero; 0
            // itself is accepted.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            if (error != std::errc() || end != text.data() + text.size() || seconds < 0 || seconds > 86400)
                throw UsageError("--idle-exit needs a number of seconds up to 86400, not \"" + text + "\"");
            options.idleExitSeconds = seconds;
        } else if (argument == "--allow-loop") {
            options.policy.admitLoopDevices = true;
        } else {
            throw UsageError("unknown argument \"" + argument + "\"");
        }
    }
    if (openOnce) {
        // For the two numbers this asks whether the option was given, not its value, so "--group
        // 0" is refused here too.
        if (options.socketPath || options.group || options.idleExitSeconds)
            throw UsageError("--open-once takes no --socket, --group or --idle-exit");
        options.mode = HelperOptions::Mode::openOnce;
    } else if (options.writable) {
        throw UsageError("--writable belongs to --open-once");
    }
    return options;
}

} // namespace OrvaneDiskHelper
