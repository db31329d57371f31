#pragma once

#include <exception>
#include <iosfwd>
#include <string>

namespace diskwright {

// Ends the current command with a status. Commands throw it instead of calling exit() so the
// whole tool can run in-process in tests and every stream is flushed the same way.
struct CommandExit {
    int status;
};

// Writes "Usage: diskwright " + text to standard error and ends with status 1.
[[noreturn]] void exitWithUsage(std::ostream& err, const std::string& text);

// Writes the line to standard error and ends with the status.
[[noreturn]] void fail(std::ostream& err, const std::string& line, int status);

// The error's text for a message: its own description, "not enough memory" when memory ran out.
std::string describeError(const std::exception& error);

// Writes "<prefix>: <what>" and ends with the status the manual gives the failure: 1 for a
// partition, MBR slot or path asked for and not there (and an extraction that had to skip
// entries), 2 for every other failure of the kit or the host.
[[noreturn]] void failWithKitError(std::ostream& err, const std::string& prefix, const std::exception& error);

} // namespace diskwright
