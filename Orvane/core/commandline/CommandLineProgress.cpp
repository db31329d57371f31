#include "Orvane/core/commandline/CommandLineProgress.hpp"

namespace Orvane {

using VivovUveziRev::CopyProgressLine;

void CommandLineProgress::line(const std::string& line) {
    const auto progress = CopyProgressLine::parse(line);
    if (!progress) {
        if (open_)
            out_ << '\n';
        open_ = false;
        last_.reset();
        out_ << line << std::endl;
        return;
    }
    const bool samePhase = last_ && last_->phase == progress->phase && last_->what == progress->what;
    if (terminal_) {
        // Back to the line's start and clear it: the new text may be shorter.
        out_ << "\r\033[K" << progress->text() << std::flush;
        open_ = true;
    } else if (!samePhase || last_->percent() / 10 != progress->percent() / 10) {
        out_ << progress->text() << std::endl;
    }
    last_ = progress;
}

} // namespace Orvane
