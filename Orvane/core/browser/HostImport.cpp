/*
 * Imports host files and folders into a volume or a host folder, in two stages. First the given
 * paths are walked into a flat list, and each file is opened once so that unreadable input ends
 * the import before anything is written. Then the target paths are worked out, questions about
 * replacing are put if there is an asker, and the items are written in batches through the
 * destination session. Items, targets and skip marks share one index, so none of these lists may
 * be reordered or filtered on its own.
 */
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Orvane/core/browser/HostItems.hpp"
#include "Orvane/core/browser/PlainName.hpp"
#include "Orvane/core/browser/ReplaceQuestions.hpp"
#include "Orvane/core/browser/TransferEngine.hpp"
#include "Orvane/core/browser/TransferSkips.hpp"
#include "diskkit/device/HostInput.hpp"
#include "diskkit/volume/AmigaVolumeCopy.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using DiskKit::joinAmigaPath;

namespace TransferEngine {

namespace {

[[noreturn]] void unreadable(const fs::path& path, const char* what, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Fails now, before anything is written, for what the import could not read later: a missing
// target of a link, a FIFO or socket, a file this user may not open.
int64_t readableFileSize(const fs::path& path) {
    // Comes before the open, because opening a FIFO for reading would wait for a writer.
    DiskKit::requireFileInput(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        unreadable(path, "cannot read", errno);
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    // A size that cannot be read counts as 0 and does not stop the import.
    return known ? int64_t(st.st_size) : 0;
}

DiskKit::AmigaTimePoint modifiedOf(const struct stat& st) {
    return DiskKit::AmigaTimePoint(std::chrono::duration_cast<DiskKit::AmigaTimePoint::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Appends a folder before its contents, so the writing loop has made each folder by the time it
// reaches what belongs inside. A folder "Work" holding "b" and "A" gives "Work", "Work/A",
// "Work/b". For a link to a file, the size is that of the target but the date is that of the link.
void collectItem(const fs::path& url, const std::string& relativePath, int depth,
                 std::vector<HostImportItem>& into) {
    struct stat st {};
    if (::lstat(url.c_str(), &st) != 0)
        unreadable(url, "cannot read", errno);
    if (!S_ISDIR(st.st_mode)) {
        // A link is read through for a file; one to a folder is not followed (it could lead to a
        // folder above and never end), and reading it as a file fails here.
        into.push_back({url, relativePath, false, readableFileSize(url), modifiedOf(st)});
        return;
    }
    // The given items are at depth 1, and a folder at exactly maxTreeDepth is still accepted. Only
    // folders are tested, so files may lie one level deeper.
    if (depth > DiskKit::AmigaVolumeCopy::maxTreeDepth)
        throw BrowserError::treeTooDeep(relativePath);
    into.push_back({url, relativePath, true, 0, modifiedOf(st)});
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(url)) {
        const std::string name = entry.path().filename().string();
        // Hidden items are left out only below a given folder; a path named directly by the caller
        // does not pass this test.
        if (!name.empty() && name.front() != '.')
            names.push_back(name);
    }
    // Plain byte order of UTF-8 is the order of code points: "B" before "a".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        collectItem(url / name, relativePath + "/" + name, depth + 1, into);
}

} // namespace

std::vector<HostImportItem> collectHostItems(const std::vector<fs::path>& urls) {
    std::vector<HostImportItem> items;
    for (const fs::path& url : urls) {
        // A trailing slash leaves the file name empty: "/home/Work/" becomes "/home/Work", which
        // yields the name "Work".
        const fs::path plain = url.has_filename() ? url : url.parent_path();
        const std::string name = plain.filename().string();
        requirePlainName(name);
        collectItem(plain, name, 1, items);
    }
    return items;
}

void importHostItems(const std::vector<fs::path>& urls, const TransferEndpoint& to,
                     const ProgressSink& progress, std::stop_token stop, const RenameSink& renamed,
                     const SkipSink& skipped, const ReplaceAsker& ask) {
    const std::vector<HostImportItem> items = collectHostItems(urls);
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (const HostImportItem& item : items)
        paths.push_back(item.relativePath);
    // All targets are worked out in one session job before the first write, so items written later
    // in this import cannot influence them.
    const std::vector<std::string> targets =
        to.session->sync([&](SourceSession& s) { return destinationPaths(s, to, paths); });
    TransferProgress snapshot;
    // Folders add neither a file nor bytes: a folder with files of 100 and 50 bytes gives totals
    // of 2 and 150.
    for (const HostImportItem& item : items) {
        snapshot.filesTotal += item.isDirectory ? 0 : 1;
        snapshot.bytesTotal += item.size;
    }
    ItemSkips<HostImportItem> skips(items, skipped, snapshot);
    HostTargetsAsAsked asAsked;
    if (ask) {
        // Looks up what is already there in one session job, but puts the questions outside it, so
        // the session is not occupied while an answer is awaited.
        const auto present = to.session->sync([&](SourceSession& s) { return presentAt(s, to, targets); });
        asAsked = HostTargetsAsAsked(to, items, targets);
        askAboutReplacing(items, present, ask, skips);
    }
    progress(snapshot);
    flushingDestination(to, [&] {
        // Only the inner loop advances i, which it captures by reference. With batches of 4, ten
        // items run as 0 to 3, 4 to 7 and 8 to 9, and the session is released between the jobs.
        for (size_t i = 0; i < items.size();) {
            const size_t end = std::min(items.size(), i + itemsPerJob);
            to.session->sync([&](SourceSession& s) {
                for (; i < end; ++i) {
                    const HostImportItem& item = items[i];
                    if (skips.isLeftOut(i))
                        continue;
                    // Tested before each item, so a stop request takes effect between items and
                    // this loop does not break off a copy halfway.
                    checkStop(stop);
                    snapshot.currentName = item.relativePath;
                    progress(snapshot);
                    const std::string& target = targets[i];
                    const bool written = skips.attempt(i, [&] {
                        if (to.hostRoot) {
                            const fs::path destination =
                                hostPathBelow(*to.hostRoot, joinAmigaPath(to.directory, target), true);
                            // Sits inside the attempt, directly before the write, so a refusal
                            // here is treated like a failed copy of this one item.
                            asAsked.requireAsAsked(i);
                            if (item.isDirectory)
                                DiskKit::makeHostFolder(destination);
                            else
                                copyHostItem(item.sourceURL, destination);
                        } else {
                            const std::string path = joinAmigaPath(to.directory, target);
                            auto backend = s.backend(to.partitionID);
                            if (item.isDirectory)
                                backend->makeDirectory(path);
                            else
                                backend->copyFromHost(item.sourceURL, path);
                        }
                    });
                    // An item that was not written reports no rename and does not raise the done
                    // counts, so these can end below the totals.
                    if (!written) {
                        progress(snapshot);
                        continue;
                    }
                    tellRename(renamed, item.relativePath, target);
                    if (!item.isDirectory) {
                        snapshot.filesDone += 1;
                        snapshot.bytesDone += item.size;
                        progress(snapshot);
                    }
                }
            });
        }
    });
}

} // namespace TransferEngine

} // namespace Orvane
