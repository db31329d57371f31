/*
 * Collects the warning lines logged during a build step and enters them in the build's outcome
 * when the step ends. The wrapped log feeds heard(), which may run on any thread, so the list is
 * guarded by a lock; begin() and end() must bracket each step.
 */
#include "VivovUveziRev/engine/StepWarnings.hpp"

#include "VivovUveziRev/model/BuildOutcome.hpp"

namespace VivovUveziRev {

BuildLog StepWarnings::watching(BuildLog inner, const std::shared_ptr<StepWarnings>& warnings) {
    // The shared pointer is captured by value, so the collector lives as long as the log function
    // does.
    return [inner = std::move(inner), warnings](const std::string& line) {
        warnings->heard(line);
        if (inner)
            inner(line);
    };
}

std::string StepWarnings::warningText(const std::string& line) {
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos)
        return {};
    if (line.compare(at, 4, "==> ") == 0)
        at += 4;
    // Serves as both flag and length of the mark found. In "==> WARN: disk full", `at` is 4 and
    // the mark 5 long, so the text starts at 10.
    size_t mark = 0;
    for (const char* word : {"WARN:", "ERROR:"})
        if (line.compare(at, std::char_traits<char>::length(word), word) == 0)
            mark = std::char_traits<char>::length(word);
    if (mark == 0)
        return {};
    at = line.find_first_not_of(' ', at + mark);
    return at == std::string::npos ? std::string{} : line.substr(at);
}

void StepWarnings::heard(const std::string& line) {
    std::string text = warningText(line);
    if (text.empty())
        return;
    std::lock_guard guard(lock_);
    lines_.push_back(std::move(text));
}

void StepWarnings::begin(const BuildOutcome& outcome) {
    std::lock_guard guard(lock_);
    lines_.clear();
    shortfallsBefore_ = outcome.shortfalls();
}

void StepWarnings::end(BuildOutcome& outcome, const std::string& name) {
    std::vector<std::string> lines;
    {
        // The lines are taken out under the lock and reported after it is released, so logging
        // threads do not wait on the outcome.
        std::lock_guard guard(lock_);
        lines.swap(lines_);
    }
    // A changed count means the step told the outcome itself, and its warnings are dropped rather
    // than listed twice.
    if (lines.empty() || outcome.shortfalls() != shortfallsBefore_)
        return;
    for (const auto& line : lines)
        outcome.leftOut(name, line);
}

} // namespace VivovUveziRev
