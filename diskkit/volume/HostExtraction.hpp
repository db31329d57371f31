#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/HostNames.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"
#include "diskkit/volume/ExtractionFolder.hpp"
#include "diskkit/volume/HostCopyReport.hpp"
#include "diskkit/volume/HostPathResolver.hpp"

namespace DiskKit {

// Writing an Amiga tree into a host folder, the same way for every Amiga filesystem: nothing may
// land outside the target folder, and no symbolic link in it is followed.

// Amiga names become host names through hostSafeName (diskkit/formats/HostNames.hpp).

// Creates the folder with its parents; refuses when the folder itself is a symbolic link.
void makeHostFolder(const std::filesystem::path& path);

// Creates or replaces the file without following a symbolic link at its last component; an
// entry's date, when given, becomes the file's (setHostFileDate).
void writeHostFile(const std::filesystem::path& path, ByteView data,
                   const std::optional<std::chrono::system_clock::time_point>& modified = std::nullopt);
// Writes all of `data` into `fd`, a file just created for writing, gives it `modified` when set,
// and closes it either way: 0, or the errno of the write or close that failed.
int writeAndCloseHostFile(
    int fd, ByteView data,
    const std::optional<std::chrono::system_clock::time_point>& modified = std::nullopt);

// A link of the volume that the host tree does not get: an extraction makes files and folders
// only, so a link never points the host somewhere the volume's owner chose.
struct HostLinkNotMade {
    std::string amigaPath;
    std::string target; // what the link names: a soft link's stored path, a hard link's entry name
    bool soft = true;   // false: a hard link to a folder

    bool operator==(const HostLinkNotMade&) const = default;
};

// "soft link s → readme.txt: not made": how a link left out is reported to the user.
std::string describeLinkNotMade(const HostLinkNotMade& link);

// Thrown by extractToHost after everything else was extracted, when entries of a damaged or
// hostile volume could not be written as they are: some were skipped (unreadable data,
// directory loops, host errors), some had to be given other host names ("..", names holding
// "/", names that clash), links were not made. The host tree then differs from the volume,
// which its caller must hear. `hostPath` of each item holds the Amiga path.
class HostExtractionIncomplete : public std::runtime_error {
public:
    HostExtractionIncomplete(std::vector<HostCopyFailure> skipped, std::vector<HostRename> renamed = {},
                             std::vector<HostLinkNotMade> links = {},
                             std::vector<std::string> crossLinked = {});
    const std::vector<HostCopyFailure>& skipped() const noexcept { return skipped_; }
    // Each rename as "extracted as 'NAME'".
    const std::vector<HostCopyFailure>& renamed() const noexcept { return renamed_; }
    // The same with the host name each entry was given.
    const std::vector<HostRename>& hostNames() const noexcept { return hostNames_; }
    const std::vector<HostLinkNotMade>& links() const noexcept { return links_; }
    // The Amiga paths of files written from data blocks that another file (or the file itself)
    // names too: what they hold may belong to the other.
    const std::vector<std::string>& crossLinked() const noexcept { return crossLinked_; }

private:
    std::vector<HostCopyFailure> skipped_;
    std::vector<HostRename> hostNames_;
    std::vector<HostCopyFailure> renamed_;
    std::vector<HostLinkNotMade> links_;
    std::vector<std::string> crossLinked_;
};

// The state of one extraction: host names handed out per folder, and what was renamed or
// skipped. Two Amiga entries may map to one host name (a file ".." beside a folder "..", names
// that differ only in case on a damaged volume); the second gets a distinct name instead of
// overwriting or failing on the first, and both renames are reported.
class HostExtractionLog {
public:
    // The names of one host folder within this extraction, found once for all its entries. The
    // maps stay where they are for as long as the log lives.
    struct FolderNames {
        std::map<std::string, std::string>* present; // on the host (lower-cased -> name), listed once
        std::unordered_set<std::string>* taken;      // placed by this extraction, lower-cased
        // Made by this extraction and empty when its names were found: nothing in it but what
        // the extraction placed there.
        bool fresh = false;
    };
    // The names present are the folder's own (ExtractionFolder::presentNames), asked only when
    // the extraction did not just make it.
    FolderNames namesOf(const ExtractionFolder& folder);
    // Lets go of the folder's names once nothing more is placed in it (a walk that visits each
    // folder once, at the end of the folder's walk): a large tree does not hold every name to the
    // end. The FolderNames of the folder are no longer valid.
    void forget(const ExtractionFolder& folder);

    // Where the entry `amigaName` of the Amiga folder `amigaFolder` goes inside `hostFolder`.
    // An existing host entry whose name matches without regard to case is reused (extracting
    // over an earlier extraction), unless this extraction already placed another entry there.
    // The folder is listed by its path, the first time a name is placed in it.
    std::filesystem::path place(const std::string& amigaFolder, const std::string& amigaName,
                                const std::filesystem::path& hostFolder);
    // The same as a plain name inside the folder whose names these are.
    std::string place(const std::string& amigaFolder, const std::string& amigaName, FolderNames names);

    // Records an entry left out; the extraction goes on with the rest.
    void skip(const std::string& amigaPath, const std::string& reason);
    // Records a link left out, as a link.
    void skipLink(HostLinkNotMade link);
    // Records a file written from data blocks another file names too.
    void crossLinked(const std::string& amigaPath);

    // Rethrows host errors that would hit every later entry too (disk full, read-only target).
    static void rethrowIfFatal(const std::filesystem::filesystem_error& error);

    // Ends the extraction: throws HostExtractionIncomplete when anything was skipped or renamed.
    void finish() const;

    const std::vector<HostRename>& renamed() const { return renamed_; }

private:
    FolderNames namesWith(std::map<std::string, std::string>& present, const std::string& key, bool madeNow);

    HostNameCache cache_;
    std::map<std::string, std::unordered_set<std::string>> placed_; // host folder -> lower-cased names
    std::vector<HostRename> renamed_;
    std::vector<HostCopyFailure> skipped_;
    std::vector<HostLinkNotMade> links_;
    std::vector<std::string> crossLinked_;
};

// "cross-linked PATH: ...": how a file written from shared data blocks is reported.
std::string describeCrossLinked(const std::string& amigaPath);

// Runs one entry's extraction step; an error of the volume or a non-fatal host error is
// recorded as a skipped entry instead of ending the extraction.
template <typename Step>
void extractEntrySafely(HostExtractionLog& log, const std::string& amigaPath, Step step) {
    try {
        step();
    } catch (const AmigaDiskError& error) {
        log.skip(amigaPath, error.what());
    } catch (const std::filesystem::filesystem_error& error) {
        HostExtractionLog::rethrowIfFatal(error);
        log.skip(amigaPath, error.what());
    }
}

// The same for the entry `amigaName` of the Amiga folder `amigaFolder`, whose path is put together
// only when the entry is skipped: most entries of a large tree never need it.
template <typename Step>
void extractEntrySafely(HostExtractionLog& log, const std::string& amigaFolder, const std::string& amigaName,
                        Step step) {
    try {
        step();
    } catch (const AmigaDiskError& error) {
        log.skip(joinAmigaPath(amigaFolder, amigaName), error.what());
    } catch (const std::filesystem::filesystem_error& error) {
        HostExtractionLog::rethrowIfFatal(error);
        log.skip(joinAmigaPath(amigaFolder, amigaName), error.what());
    }
}

} // namespace DiskKit
