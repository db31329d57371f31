/*
 * Writes files and folders to the host by path, and keeps the log that hands out host names and
 * collects what an extraction could not carry over as it was. A caller obtains a folder's names,
 * places each entry through them, and records skips, links and cross-linked files as it goes. The
 * names present on the host and the names placed are kept per folder under the same key, so both
 * ways of placing see the same collisions. Calling finish() last turns a non-empty record into
 * HostExtractionIncomplete, whose message lists the entries.
 */
#include "diskkit/volume/HostExtraction.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/DiskFault.hpp"

#include "diskkit/device/HostFileDate.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/formats/ShownText.hpp"
#include "diskkit/formats/TextEncoding.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace DiskKit {

namespace fs = std::filesystem;

void makeHostFolder(const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself, and a path that does not exist yet counts as no
    // link. The test is needed because create_directories accepts a link that leads to an existing
    // directory.
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        throw fs::filesystem_error("refusing to follow a symbolic link inside the extraction folder", path,
                                   std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    fs::create_directories(path);
}

void writeHostFile(const fs::path& path, ByteView data,
                   const std::optional<std::chrono::system_clock::time_point>& modified) {
    // O_TRUNC empties an existing file at once, so a write that fails later does not leave the old
    // contents. With O_NOFOLLOW a link at the last component makes the open fail.
    const int fd =
        DiskKit::HostIO::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw fs::filesystem_error("cannot create host file", path,
                                   std::error_code(errno, std::generic_category()));
    }
    // The descriptor belongs to writeAndCloseHostFile from here on, so it must not be closed again
    // on failure.
    if (const int code = writeAndCloseHostFile(fd, data, modified); code != 0)
        throw fs::filesystem_error("cannot write host file", path,
                                   std::error_code(code, std::generic_category()));
}

int writeAndCloseHostFile(int fd, ByteView data,
                          const std::optional<std::chrono::system_clock::time_point>& modified) {
    size_t done = 0;
    while (done < data.size()) {
        // A write may take less than it was given: of 10000 bytes with 4096 taken, the next round
        // starts at offset 4096 and asks for 5904.
        const ssize_t n = DiskKit::HostIO::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Kept before close, which may set errno itself and hide the reason the write failed.
            const int saved = errno;
            ::close(fd);
            return saved;
        }
        done += static_cast<size_t>(n);
    }
    // The date is set after the last write, since writing would move the modification time to now.
    if (const int saved = setHostFileDate(fd, modified)) {
        ::close(fd);
        return saved;
    }
    // Some file systems report a failed write only at close, so its result counts as part of the
    // write.
    return ::close(fd) != 0 ? errno : 0;
}

} // namespace DiskKit

namespace DiskKit {

namespace {
// The first line counts skips and renames even when they are zero, links and cross-linked files
// only when there are some. The entries follow in the order skipped, links, cross-linked, renamed.
std::string describeExtraction(const std::vector<HostCopyFailure>& skipped,
                               const std::vector<HostCopyFailure>& renamed,
                               const std::vector<HostLinkNotMade>& links,
                               const std::vector<std::string>& crossLinked) {
    std::string text = "extraction incomplete: " + std::to_string(skipped.size()) + " item(s) skipped, " +
                       std::to_string(renamed.size()) + " renamed";
    if (!links.empty())
        text += ", " + std::to_string(links.size()) + " link(s) not made";
    if (!crossLinked.empty())
        text += ", " + std::to_string(crossLinked.size()) + " cross-linked";
    // One line per entry whatever its name holds: a line feed in a name cannot pass for an entry.
    for (const auto& s : skipped)
        text += "\n  skipped " + shownLine(s.hostPath) + ": " + shownLine(s.reason);
    for (const auto& l : links)
        text += "\n  " + shownLine(describeLinkNotMade(l));
    for (const auto& c : crossLinked)
        text += "\n  " + shownLine(describeCrossLinked(c));
    for (const auto& r : renamed)
        text += "\n  renamed " + shownLine(r.hostPath) + ": " + shownLine(r.reason);
    return text;
}

// Works byte by byte and independently of the locale: only A to Z change, so the bytes of a
// multi-byte UTF-8 letter pass through untouched.
std::string lowerASCII(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}
} // namespace

std::string describeLinkNotMade(const HostLinkNotMade& link) {
    return std::string(link.soft ? "soft link " : "hard link ") + link.amigaPath + " \u2192 " + link.target +
           ": not made";
}

namespace {
// Keeps the order of the renames; the Amiga path goes into the field called hostPath.
std::vector<HostCopyFailure> describedRenames(const std::vector<HostRename>& renamed) {
    std::vector<HostCopyFailure> described;
    described.reserve(renamed.size());
    for (const auto& rename : renamed)
        described.push_back({rename.sourcePath, describeHostRename(rename)});
    return described;
}
} // namespace

std::string describeCrossLinked(const std::string& amigaPath) {
    return "cross-linked " + amigaPath +
           ": its data blocks belong to another file too; written as the volume holds it";
}

// The base class is initialized first, so the message is built while the parameters still hold
// their contents. Members follow in the order the class declares them: renamed_ reads hostNames_,
// not the emptied parameter, and must stay declared after it.
HostExtractionIncomplete::HostExtractionIncomplete(std::vector<HostCopyFailure> skipped,
                                                   std::vector<HostRename> renamed,
                                                   std::vector<HostLinkNotMade> links,
                                                   std::vector<std::string> crossLinked)
    : std::runtime_error(describeExtraction(skipped, describedRenames(renamed), links, crossLinked)),
      skipped_(std::move(skipped)), hostNames_(std::move(renamed)), renamed_(describedRenames(hostNames_)),
      links_(std::move(links)), crossLinked_(std::move(crossLinked)) {}

HostExtractionLog::FolderNames HostExtractionLog::namesOf(const ExtractionFolder& folder) {
    const std::string& key = folder.namesKey();
    const bool madeNow = folder.madeNow();
    // listNow is true only for the first call with this key; later calls reuse the names found
    // then.
    auto [found, listNow] = cache_.namesByDirectory.try_emplace(key);
    // As HostPathResolver::namesIn keeps them: the first of names that fold alike stands for all.
    if (listNow && !madeNow)
        for (auto& name : folder.presentNames())
            found->second.emplace(lowercasedText(name), std::move(name));
    return namesWith(found->second, key, madeNow);
}

HostExtractionLog::FolderNames HostExtractionLog::namesWith(std::map<std::string, std::string>& present,
                                                            const std::string& key, bool madeNow) {
    auto& taken = placed_[key];
    // Freshness is worked out at each call: once a name has been placed in the folder, a new
    // FolderNames for it is no longer fresh.
    return {&present, &taken, madeNow && present.empty() && taken.empty()};
}

// Names placed earlier are forgotten too, so a later entry in the same folder would no longer be
// kept apart from them.
void HostExtractionLog::forget(const ExtractionFolder& folder) {
    cache_.namesByDirectory.erase(folder.namesKey());
    placed_.erase(folder.namesKey());
}

fs::path HostExtractionLog::place(const std::string& amigaFolder, const std::string& amigaName,
                                  const fs::path& hostFolder) {
    // Normalized so that different spellings of one folder, such as "out/./a" and "out/a", share
    // one set of names.
    const std::string key = hostFolder.lexically_normal().string();
    auto& present = HostPathResolver::namesIn(hostFolder, key, cache_);
    return hostFolder / place(amigaFolder, amigaName, namesWith(present, key, false));
}

std::string HostExtractionLog::place(const std::string& amigaFolder, const std::string& amigaName,
                                     FolderNames names) {
    const std::string safe = hostSafeName(amigaName);
    // In a folder made by this extraction, a plain ASCII name found among the names present is
    // one placed before, whose fold `taken` holds as well: the collision is found there, and the
    // names present need not hold it (a name with other letters folds to other letters; what
    // volumes hold is Latin-1, which folds within itself).
    const bool plain = isPlainASCII(safe);
    std::string chosen = names.fresh && plain ? safe : HostPathResolver::resolveName(safe, *names.present);
    auto& taken = *names.taken;
    // Host file systems may fold case (and macOS's also normalizes), so names are compared
    // folded; a plain ASCII fold is enough to keep "~N" suffixes apart.
    // The suffix depends only on the entries before it, so extracting again, or writing the
    // sidecars afterwards, arrives at the same names.
    auto placed = taken.insert(lowerASCII(chosen));
    // Example: "Readme" is placed in a fresh folder, then "README" comes. Both fold to "readme",
    // the insert fails, and "README" is tried with "~2", then "~3", until the fold is not taken.
    if (!placed.second) {
        for (int n = 2;; ++n) {
            std::string suffix(1, '~');
            suffix += std::to_string(n);
            // Built from the safe name each time, so suffixes do not pile up as "~2~3".
            chosen = hostNameWithSuffix(safe, suffix);
            if (taken.count(lowerASCII(chosen)) == 0)
                break;
        }
        // An earlier extraction may have left the suffixed name on the host in another case; its
        // spelling is then reused.
        chosen = HostPathResolver::resolveName(chosen, *names.present);
        placed = taken.insert(lowerASCII(chosen));
    }
    // A difference in ASCII case alone is not reported: "README" written over an existing "readme"
    // is no rename. placed.first points to the fold of the chosen name, whichever insert supplied
    // it.
    if (chosen != amigaName && *placed.first != lowerASCII(amigaName)) {
        const std::string amigaPath = amigaFolder.empty() ? amigaName : amigaFolder + "/" + amigaName;
        renamed_.push_back({amigaPath, chosen});
    }
    return chosen;
}

void HostExtractionLog::skip(const std::string& amigaPath, const std::string& reason) {
    skipped_.push_back({amigaPath, reason});
}

void HostExtractionLog::skipLink(HostLinkNotMade link) {
    links_.push_back(std::move(link));
}

void HostExtractionLog::crossLinked(const std::string& amigaPath) {
    crossLinked_.push_back(amigaPath);
}

// Returns normally for an error that concerns one entry only, so the caller can go on to record
// the skip.
void HostExtractionLog::rethrowIfFatal(const fs::filesystem_error& error) {
    if (isDiskFaultError(error.code().value()))
        throw error;
}

void HostExtractionLog::finish() const {
    // A single cross-linked file or link left out is enough to throw, even when nothing was
    // skipped or renamed. The lists are copied, so the log keeps its own.
    if (!skipped_.empty() || !renamed_.empty() || !links_.empty() || !crossLinked_.empty())
        throw HostExtractionIncomplete(skipped_, renamed_, links_, crossLinked_);
}

} // namespace DiskKit
