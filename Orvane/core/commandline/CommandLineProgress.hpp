#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "buildkit/model/CopyProgressLine.hpp"

namespace Orvane {

// How the command line shows a long copy's progress among the build's log lines: on a terminal,
// one line that rewrites itself and stays, at its last state, above the next log line; elsewhere
// (a pipe, a file) a plain line at the start of each phase and at every tenth of it.
class CommandLineProgress {
public:
    CommandLineProgress(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

    // One line of the build log as it comes, progress or not; each is written at once.
    void line(const std::string& line);

private:
    std::ostream& out_;
    bool terminal_;
    // A progress line stands on the terminal without its line end.
    bool open_ = false;
    std::optional<BuildKit::CopyProgressLine> last_;
    // The last progress line was written out (into a pipe only some are).
    bool lastShown_ = false;
};

} // namespace Orvane
