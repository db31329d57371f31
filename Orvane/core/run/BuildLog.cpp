/*
 * Keeps the log text as pieces that stay unchanged once added, beside a capped list of warnings,
 * and signals each change. A batch becomes one piece, so the revision moves once per batch however
 * many lines it has, while the generation moves only when the whole text is replaced.
 */
#include "Orvane/core/run/BuildLog.hpp"

#include <algorithm>

namespace Orvane {

std::string joinedLines(const std::vector<std::string>& lines, bool finalNewline) {
    size_t size = 0;
    for (const auto& line : lines)
        size += line.size() + 1;
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += '\n';
        out += lines[i];
    }
    if (finalNewline && !lines.empty())
        out += '\n';
    return out;
}

void BuildLog::append(const std::vector<std::string>& lines) {
    if (lines.empty())
        return;
    chunks_.push_back(joinedLines(lines));
    emit revisionChanged(++revision_);
}

void BuildLog::replaceAll(const std::string& text) {
    chunks_.clear();
    if (!text.empty())
        chunks_.push_back(text);
    ++generation_;
    emit revisionChanged(++revision_);
}

void BuildLog::addWarnings(const std::vector<std::string>& lines) {
    if (lines.empty())
        return;
    warningCount_ += static_cast<int64_t>(lines.size());
    emit warningCountChanged(warningCount_);
    if (warnings_.size() >= warningsCap)
        return;
    // Past the cap only the list stands still, as the count was raised above: with 1999 kept and 5
    // new lines, room is 1 and the count still grows by 5.
    const size_t room = std::min(warningsCap - warnings_.size(), lines.size());
    warnings_.insert(warnings_.end(), lines.begin(), lines.begin() + static_cast<ptrdiff_t>(room));
    emit warningsChanged();
}

void BuildLog::clearWarnings() {
    if (!warnings_.empty()) {
        warnings_.clear();
        emit warningsChanged();
    }
    if (warningCount_ != 0) {
        warningCount_ = 0;
        emit warningCountChanged(0);
    }
}

} // namespace Orvane
