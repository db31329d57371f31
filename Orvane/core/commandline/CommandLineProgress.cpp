#include "Orvane/core/commandline/CommandLineProgress.hpp"

namespace Orvane {

using BuildKit::CopyProgressLine;

void CommandLineProgress::line(const std::string& line) {
    const auto progress = CopyProgressLine::parse(line);
    const bool samePhase =
        progress && last_ && last_->phase == progress->phase && last_->what == progress->what;
    // Into a pipe, a phase ends on the counts it ended with, whether or not they make a tenth.
    if (!terminal_ && last_ && !lastShown_ && !samePhase)
        out_ << last_->text() << std::endl;
    if (!progress) {
        if (open_)
            out_ << '\n';
        open_ = false;
        last_.reset();
        out_ << line << std::endl;
        return;
    }
    if (terminal_) {
        // Back to the line's start and clear it: the new text may be shorter.
        out_ << "\r\033[K" << progress->text() << std::flush;
        open_ = true;
    } else {
        lastShown_ = !samePhase || last_->percent() / 10 != progress->percent() / 10;
        if (lastShown_)
            out_ << progress->text() << std::endl;
    }
    last_ = progress;
}

} // namespace Orvane
