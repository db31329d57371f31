/*
 * Turns the record of one folder copy into the words a user reads. Items that failed are grouped
 * by reason: reasonKind cuts the item's own names out of each reason, so that equal causes compare
 * equal, and notCopiedGroups adds up the files and names under each. tellFolderCopy ends the copy
 * by building the log line from those groups and handing the same facts to the build outcome, if
 * there is one. hostFilesBelow stands apart and counts files and bytes on the host's disk.
 */
#include "buildkit/nativecore/FolderCopy.hpp"

#include <algorithm>

#include "buildkit/model/BuildOutcome.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/TextSplit.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

void eraseQuoted(std::string& text, const std::string& name) {
    // An empty name would make the pattern a bare pair of quotes and strip those from the reason.
    if (name.empty())
        return;
    for (const char quote : {'\'', '"'}) {
        const std::string quoted = std::string(1, quote) + name + quote;
        // The search starts over after each cut and ends because every cut shortens the text.
        for (size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted)) {
            // One space before the quote goes too, so "cannot read 'a' now" becomes "cannot read
            // now" without a double space.
            const size_t from = at > 0 && text[at - 1] == ' ' ? at - 1 : at;
            text.erase(from, at + quoted.size() - from);
        }
    }
}

// A reason told once for all the items it names: "same name on the Amiga volume as 'x'", "invalid
// name 'a:b': contains ':'" and a system error's "[/path]" without the names in them.
std::string reasonKind(const std::string& reason, const fs::path& item, const std::string& amigaName) {
    if (const size_t as = reason.find(" as '"); as != std::string::npos)
        return reason.substr(0, as) + localized(" as another item");
    // The steps below cut only names, never the cause. For "invalid name 'Transfer/a:b': contains
    // ':'" the cut starts at 12, the space before the quote, and takes 15 characters, leaving
    // "invalid name: contains ':'".
    std::string text = reason;
    // An error about two paths ends in two brackets, "[/a] [/b]", hence a loop from the back.
    while (text.size() > 2 && text.back() == ']') {
        const size_t open = text.rfind(" [");
        if (open == std::string::npos)
            break;
        text.erase(open);
    }
    // The volume's "invalid name 'Transfer/a:b': ..." may quote the name with its folders.
    if (const std::string invalid = "invalid name '"; text.starts_with(invalid))
        if (const size_t close = text.find("': ", invalid.size()); close != std::string::npos)
            text.erase(invalid.size() - 2, close + 1 - (invalid.size() - 2));
    eraseQuoted(text, item.filename().string());
    eraseQuoted(text, amigaName);
    return text;
}

} // namespace

int64_t FolderCopy::filesNotCopied() const {
    // Counts files, not items: a folder that held 98 files adds 98.
    int64_t total = 0;
    for (const auto& item : notCopied)
        total += item.files;
    return total;
}

std::string FolderCopy::shown(const fs::path& item) const {
    if (folder.empty())
        return item.string();
    // Compares the paths as text only, so the item need not exist any more. With folder "/home/T",
    // "/home/T/sub/x" gives "sub/x", while "/home/U/x" gives "../U/x" and is shown in full.
    const fs::path relative = item.lexically_normal().lexically_relative(folder.lexically_normal());
    if (relative.empty() || *relative.begin() == "..")
        return item.string();
    return relative.generic_string();
}

std::vector<FolderCopy::ReasonGroup> FolderCopy::notCopiedGroups() const {
    std::vector<ReasonGroup> groups;
    for (const auto& item : notCopied) {
        // The reason may quote the name on the volume instead of the host's, so a renamed item
        // needs both names removed.
        const auto renamedAs = std::find_if(renamed.begin(), renamed.end(),
                                            [&](const Renamed& r) { return r.item == item.item; });
        const std::string kind = reasonKind(
            item.reason, item.item, renamedAs == renamed.end() ? std::string() : renamedAs->amigaName);
        // A linear search over a vector keeps the groups in the order first met, which a sorted
        // map would lose.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.reason == kind; });
        if (it == groups.end())
            it = groups.insert(groups.end(), ReasonGroup{kind, 0, {}});
        it->files += item.files;
        it->items.push_back(shown(item.item));
    }
    return groups;
}

std::vector<std::pair<std::string, int64_t>> FolderCopy::notCopiedByReason() const {
    std::vector<std::pair<std::string, int64_t>> counts;
    for (const auto& group : notCopiedGroups())
        counts.emplace_back(localized("%@: %@", {group.reason, firstFewNames(group.items)}), group.files);
    return counts;
}

std::pair<int64_t, int64_t> hostFilesBelow(const fs::path& item, bool followLinks) {
    const auto isFile = [&](const fs::path& path, const fs::directory_entry* entry, std::error_code& error) {
        // Inside the walk the directory entry answers, which can spare a second look at the disk;
        // the starting item has only its path.
        if (entry)
            return followLinks ? entry->is_regular_file(error)
                               : fs::is_regular_file(entry->symlink_status(error));
        return fs::is_regular_file(followLinks ? fs::status(path, error) : fs::symlink_status(path, error));
    };
    std::error_code ec;
    if (isFile(item, nullptr, ec)) {
        // A file whose size cannot be read still counts as one file of 0 bytes. On error file_size
        // returns the largest unsigned value, which the cast would turn into -1.
        std::error_code sizeError;
        const auto size = fs::file_size(item, sizeError);
        return {1, sizeError ? 0 : static_cast<int64_t>(size)};
    }
    int64_t files = 0, bytes = 0;
    // Failing to open or advance the walk ends it with the counts so far; a missing item gives 0
    // and 0.
    for (fs::recursive_directory_iterator it(item, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so that one unreadable entry is passed over without ending the walk.
        std::error_code statusError;
        if (!isFile(it->path(), &*it, statusError) || statusError)
            continue;
        ++files;
        std::error_code sizeError;
        const auto size = it->file_size(sizeError);
        bytes += sizeError ? 0 : static_cast<int64_t>(size);
    }
    return {files, bytes};
}

std::string renamedLine(const std::string& shownItem, const std::string& amigaName,
                        const std::string& partition) {
    return localized("==> Renamed %@ to “%@” on %@: its name has characters AmigaDOS names cannot hold",
                     {shownItem, amigaName, partition});
}

void tellFolderCopy(const FolderCopy& copy, const std::string& what, const std::string& destination,
                    const BuildLog& log, BuildOutcome* outcome) {
    const std::string size = DiskKit::byteCountText(copy.bytes);
    std::string line = localized("%@ → %@: %lld files copied (%@)", {what, destination, copy.files, size});
    // Used twice: in the log line's clause and in the outcome's account.
    std::vector<std::string> renames;
    for (const auto& item : copy.renamed)
        renames.push_back(copy.shown(item.item) + " \u2192 " + item.amigaName);
    line += renamedForAmigaDOSClause(renames);
    // The warning depends on files, not items. If only items holding 0 files failed, the plain
    // line is logged, though the outcome below still receives their reasons.
    if (const int64_t lost = copy.filesNotCopied(); lost > 0) {
        std::vector<std::string> why;
        for (const auto& group : copy.notCopiedGroups())
            why.push_back(localized("%@ (%lld)", {group.reason, group.files}));
        // Each item was warned of by name as the copy met it.
        log("==> WARN: " + line +
            localized(", %lld not copied (see above): %@", {lost, joinedText(why, "; ")}));
    } else {
        log("==> " + line);
    }
    if (outcome)
        outcome->copied({what, destination, copy.files, copy.bytes, copy.notCopiedByReason(), renames});
}

} // namespace BuildKit
