/*
 * Words the warnings button and the note under a shortened list, from counts the caller passes in.
 */
#include "Orvane/core/buildscreen/LogSectionText.hpp"

#include "buildkit/model/Localization.hpp"

namespace Orvane::LogSectionText {

using BuildKit::localized;

std::string warningsButtonTitle(int64_t warningCount) {
    return warningCount == 1 ? localized("1 Warning") : localized("%lld Warnings", {warningCount});
}

std::optional<std::string> warningsNote(int64_t kept, int64_t warningCount) {
    // Equal counts need no note; 2000 kept of 2500 does.
    if (kept >= warningCount)
        return std::nullopt;
    return localized("The first %lld of %lld; the log file has them all.", {kept, warningCount});
}

} // namespace Orvane::LogSectionText
