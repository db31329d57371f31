/*
 * Assembles the report as up to three paragraphs in a fixed order (how many files arrived, what
 * was left out, what was renamed) and joins them with blank lines. Each paragraph depends only on
 * the ending passed in, and when none applies there is no report at all.
 */
#include "Orvane/core/browser/TransferReport.hpp"

#include "Orvane/core/browser/RenameNotice.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/NameLists.hpp"

namespace Orvane {

using BuildKit::localized;

std::optional<std::string> transferReport(const TransferEnding& ending) {
    std::vector<std::string> parts;
    const auto arrived = static_cast<long long>(ending.progress.filesDone);
    // A stop takes precedence over the plain count, so the two never appear together. Files that
    // ItemSkips left out are already off filesTotal: 10 planned, 2 left out and 3 arrived reads "3
    // of 8".
    if (ending.stopped) {
        parts.push_back(localized("The copy was stopped: %lld of %lld files arrived; what arrived stays.",
                                  {arrived, static_cast<long long>(ending.progress.filesTotal)}));
    } else if (!ending.skipped.empty()) {
        parts.push_back(localized("Files copied: %lld.", {arrived}));
    }
    if (!ending.skipped.empty()) {
        std::vector<std::string> items;
        items.reserve(ending.skipped.size());
        for (const auto& skip : ending.skipped)
            items.push_back(skip.isDirectory
                                ? localized("“%@” with everything in it (%@)", {skip.path, skip.reason})
                                : localized("“%@” (%@)", {skip.path, skip.reason}));
        parts.push_back(localized("Left out (%lld): %@", {static_cast<long long>(ending.skipped.size()),
                                                          BuildKit::firstFewNames(items)}));
    }
    if (!ending.renamed.empty())
        parts.push_back(renameNotice(ending.renamed));
    if (parts.empty())
        return std::nullopt;
    std::string report;
    // An empty report marks the first part, so the blank line goes only between parts.
    for (const std::string& part : parts)
        report += (report.empty() ? "" : "\n\n") + part;
    return report;
}

} // namespace Orvane
