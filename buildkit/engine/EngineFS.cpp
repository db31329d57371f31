#include "buildkit/engine/EngineFS.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <system_error>

#include "buildkit/engine/ClutterFreeSource.hpp"
#include "buildkit/engine/HostClutter.hpp"
#include "buildkit/engine/UserFolderSource.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/CopyProgressLine.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/AmigaFileNames.hpp"
#include "buildkit/nativecore/PartitionSessionPool.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/HostFolderListing.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "diskkit/formats/TextTransform.hpp"
#include "diskkit/volume/AmigaVolumeCopy.hpp"
#include "diskkit/volume/CountingCopySource.hpp"
#include "diskkit/volume/HostCopyReport.hpp"

namespace BuildKit {

namespace fs = std::filesystem;
using namespace DiskKit;

namespace {

// A disk that fails to read or write, or is full, is no answer of "not there": the questions below
// pass it on, so a step never goes on as if a file it failed to read were missing.
void rethrowIfTheDiskFailed(const std::exception& error) {
    if (DiskKit::isDiskFault(error))
        throw;
}

// Removes a temporary host item when the operation that made it ends, however it ends.
class RemoveOnExit {
public:
    explicit RemoveOnExit(fs::path path) : path_(std::move(path)) {}
    ~RemoveOnExit() { EngineFS::removeHostItem(path_); }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    fs::path path_;
};

void writeHostBytes(const fs::path& path, const std::string& bytes) {
    writeHostFileAtomically(path, Bytes(bytes.begin(), bytes.end()));
}

std::optional<std::string> readHostBytes(const fs::path& path) {
    const auto bytes = readHostFile(path);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::string parentOf(const std::string& amigaPath) {
    const auto slash = amigaPath.find_last_of('/');
    return slash == std::string::npos ? std::string() : amigaPath.substr(0, slash);
}

void setExecutable(const fs::path& path) {
    std::error_code ignored;
    fs::permissions(path, fs::perms(0755), fs::perm_options::replace, ignored);
}

// The regular files below the folder, sorted by path; links are never followed. Listed through
// the kit's host calls, and a folder of the tree that cannot be listed throws: a walk that stopped
// there would leave the rest of the tree out, neither copied nor named.
std::vector<fs::path> regularFilesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    std::function<void(const fs::path&)> walk = [&](const fs::path& dir) {
        for (const HostFolderEntry& entry : listHostFolder(dir.string())) {
            if (entry.folder)
                walk(dir / entry.name);
            else if (entry.file)
                files.push_back(dir / entry.name);
        }
    };
    walk(folder);
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// The progress of one folder copy, told in the log at most once per hundredth and phase.
class EngineFS::Progress {
public:
    Progress(const BuildLog& log, std::string what) : log_(log), what_(std::move(what)) {}

    void begin(CopyProgressLine::Phase phase, std::pair<int64_t, int64_t> total) {
        line_ = {phase, what_, 0, total.second, 0, total.first};
        toldPercent_ = -1;
        tell();
    }
    void set(int64_t files, int64_t bytes) {
        line_.filesDone = std::min(files, line_.filesTotal);
        line_.bytesDone = std::min(bytes, line_.bytesTotal);
        tell();
    }
    // All of it went.
    void end() { set(line_.filesTotal, line_.bytesTotal); }
    // What went of it, when not all did: the counts as they stand.
    void stop() {
        if (const std::string line = line_.line(); line != told_)
            log(line);
    }

private:
    void tell() {
        if (line_.percent() != toldPercent_)
            log(line_.line());
    }
    void log(const std::string& line) {
        toldPercent_ = line_.percent();
        told_ = line;
        log_(line);
    }

    const BuildLog& log_;
    std::string what_;
    CopyProgressLine line_;
    int toldPercent_ = -1;
    std::string told_;
};

EngineFS::EngineFS(PartitionSessionPool& pool, fs::path stage, BuildLog log, std::stop_token stop,
                   const BuildOwnFiles* own)
    : pool_(pool), stage_(std::move(stage)), log_(std::move(log)), stop_(std::move(stop)), own_(own) {}

fs::path EngineFS::temporary(const std::string& prefix) const {
    return stage_ / (prefix + Uuid::random().text());
}

std::string EngineFS::amigaTextBytes(const std::string& text) {
    if (!fitsLatin1(text))
        return text;
    const Bytes bytes = lossyLatin1Bytes(text);
    return std::string(bytes.begin(), bytes.end());
}

void EngineFS::push(const std::string& text, const std::string& partition, const std::string& path,
                    const std::string& prefix, bool script) {
    const fs::path file = temporary(prefix);
    RemoveOnExit cleanup(file);
    writeHostBytes(file, amigaTextBytes(text));
    TextTransform::normalizeEndings(file.string());
    if (script)
        setExecutable(file);
    makeDirectory(partition, parentOf(path));
    pool_.session(partition).copyFromHost(file, path, false);
}

void EngineFS::writeScript(const std::string& text, const std::string& partition, const std::string& path) {
    push(text, partition, path, "push-", true);
}

void EngineFS::writeText(const std::string& text, const std::string& partition, const std::string& path) {
    push(text, partition, path, "pushtext-", false);
}

bool EngineFS::extractFile(const std::string& partition, const std::string& path, const fs::path& hostURL) {
    std::error_code ignored;
    fs::create_directories(hostURL.parent_path(), ignored);
    try {
        auto& volume = pool_.session(partition);
        volume.extractToHost(path, hostURL);
        return true;
    } catch (const std::exception& error) {
        removeHostItem(hostURL);
        rethrowIfTheDiskFailed(error);
        return false;
    }
}

bool EngineFS::exists(const std::string& partition, const std::string& path) {
    AmigaVolumeOperations* volume = nullptr;
    try {
        volume = &pool_.session(partition);
        volume->listEntries(path);
        return true;
    } catch (const AmigaDiskError& error) {
        rethrowIfTheDiskFailed(error);
        if (!volume || error.kind() != AmigaDiskError::Kind::notADirectory)
            return false;
    } catch (const std::exception& error) {
        rethrowIfTheDiskFailed(error);
        return false;
    }
    const auto parts = splitPathComponents(path);
    if (parts.empty())
        return false;
    std::string parent;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        parent += (i ? "/" : "") + parts[i];
    const std::string wanted = lowercasedText(parts.back());
    try {
        for (const auto& entry : volume->listEntries(parent))
            if (lowercasedText(entry.name) == wanted)
                return true;
    } catch (const std::exception& error) {
        rethrowIfTheDiskFailed(error);
    }
    return false;
}

void EngineFS::makeDirectory(const std::string& partition, const std::string& path) {
    if (path.empty())
        return;
    try {
        pool_.session(partition).makeDirectory(path);
    } catch (const std::exception& error) {
        rethrowIfTheDiskFailed(error);
    }
}

// Copies the folder's tree item by item: symbolic links are never followed (a link could lead
// out of the folder or into a loop), and what is neither file nor folder is left out with a
// warning. What cannot be read, or written into the staging folder (a full disk), ends the copy:
// nobody would name what did not arrive.
fs::path EngineFS::makeCleanCopy(const fs::path& folder, const std::string& prefix) {
    const fs::path copy = stage_ / (prefix + "_" + Uuid::random().text());
    fs::create_directories(copy);
    const auto warn = [&](const fs::path& item, const std::string& why) {
        log_(localized("==> WARN: %@ not copied: %@", {item.string(), why}));
    };
    const auto unreadable = [&](const fs::path& item, const std::string& why) {
        throw std::runtime_error(localized("%@ could not be copied: %@", {item.string(), why}));
    };
    std::function<void(const fs::path&, const fs::path&, bool)> copyTree = [&](const fs::path& from,
                                                                               const fs::path& to, bool top) {
        std::error_code ec;
        fs::directory_iterator it(from, ec);
        if (ec) {
            if (top)
                throw fs::filesystem_error("cannot list the folder", from, ec);
            unreadable(from, localized("the folder cannot be read"));
            return;
        }
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) {
                unreadable(from, localized("the folder cannot be read"));
                return;
            }
            const fs::path item = it->path();
            const fs::path target = to / item.filename();
            std::error_code statusError;
            const auto status = fs::symlink_status(item, statusError);
            if (statusError) {
                unreadable(item, localized("it cannot be read"));
            } else if (fs::is_symlink(status)) {
                warn(item, localized("symbolic links are not followed"));
            } else if (fs::is_directory(status)) {
                fs::create_directory(target);
                copyTree(item, target, false);
            } else if (!fs::is_regular_file(status)) {
                warn(item, localized("it is not a file or folder"));
            } else if (!DiskKit::readHostFileStart(item, 0)) {
                unreadable(item, localized("it cannot be read"));
            } else {
                DiskKit::copyHostFile(item, target, fs::copy_options::overwrite_existing);
                std::error_code ignored;
                fs::permissions(target, fs::status(item, ignored).permissions(), fs::perm_options::replace,
                                ignored);
            }
        }
    };
    try {
        copyTree(folder, copy, true);
    } catch (...) {
        removeHostItem(copy);
        throw;
    }
    return copy;
}

// Items the kit could not bring onto the volume are reported one by one, under the name the
// user knows; the rest of the folder is on the volume and the build goes on. Disk-full and device
// errors are not collected by the kit and end the build.
void EngineFS::copyCleaned(const fs::path& hostFolder, const fs::path& cleaned, const std::string& partition,
                           const std::string& path) {
    copyHostTree(
        hostFolder, cleaned, hostCopySource(cleaned, HostFileIdentity::ofPath(pool_.imageURL())),
        [](const fs::path& item) { return hostFilesBelow(item, false); }, partition, path, nullptr, nullptr);
}

void EngineFS::copyHostTree(const fs::path& hostFolder, const fs::path& cleaned,
                            std::unique_ptr<CopySourceItem> source, const FilesBelow& filesBelow,
                            const std::string& partition, const std::string& path, FolderCopy* report,
                            Progress* progress) {
    auto& volume = pool_.session(partition);
    // The listing sets the progress's scale; the report counts what the volume wrote.
    const auto total = progress ? filesBelow(cleaned) : std::pair<int64_t, int64_t>{};
    // Items are named as the user knows them: below the host folder, not the cleaned copy.
    const std::string prefix = cleaned.string();
    const auto onHost = [&](const std::string& location) {
        return location.starts_with(prefix)
                   ? hostFolder / fs::path(location.substr(prefix.size())).relative_path()
                   : fs::path(location);
    };
    const NativeBuildCore::RenameReport renamed = [&](const std::string& location, const std::string& name) {
        const fs::path item = onHost(location);
        log_(renamedLine(item.lexically_relative(hostFolder).generic_string(), name, partition));
        if (report)
            report->renamed.push_back({item, name});
    };
    try {
        if (progress)
            progress->begin(CopyProgressLine::Phase::copying, total);
        if (progress || stop_.stop_possible()) {
            // Told after each file is read and at each step of a large one, before it is written:
            // a stop there leaves the file out whole.
            source = countingCopySource(std::move(source), [this, progress](const CopySourceProgress& done) {
                if (stop_.stop_requested())
                    throw AmigaVolumeCopyCancelled();
                if (progress)
                    progress->set(done.files, done.bytes);
            });
        }
        source = NativeBuildCore::renamedForAmiga(std::move(source), renamed);
        const HostCopyWritten written = volume.copyFromSource(*source, path, false);
        if (report) {
            report->files = written.files;
            report->bytes = written.bytes;
        }
        if (progress)
            progress->end();
    } catch (const AmigaVolumeCopyCancelled&) {
        if (progress)
            progress->stop();
        throw BuildCancelled();
    } catch (const HostCopyIncomplete& incomplete) {
        if (report) {
            report->files = incomplete.written().files;
            report->bytes = incomplete.written().bytes;
        }
        for (const auto& failure : incomplete.failures()) {
            const std::string shown = onHost(failure.hostPath).string();
            log_(localized("==> WARN: %@ not copied: %@", {shown, failure.reason}));
            if (!report)
                continue;
            // A folder that could not go takes every file it holds with it.
            const int64_t files = filesBelow(failure.hostPath).first;
            report->notCopied.push_back({shown, failure.reason, std::max<int64_t>(files, 1)});
        }
        if (progress)
            progress->stop();
        // With no report, nobody would name what did not arrive: the copy fails instead.
        if (!report)
            throw;
    }
}

void EngineFS::copyInPlace(const fs::path& hostURL, const UserFolderFilter& filter,
                           const LeftOutReport& leftOut, const std::string& partition,
                           const std::string& path, FolderCopy* report, Progress* progress) {
    // No shortfall: the build's own files are no part of what the user gave it to copy.
    const PassedOverReport passedOver = [this](const std::string& location) {
        if (const auto line = passedOverLine(location))
            log_(*line);
    };
    auto source = filteredCopySource(hostCopySource(hostURL, HostFileIdentity::ofPath(pool_.imageURL())),
                                     filter, leftOut, passedOver);
    copyHostTree(
        hostURL, hostURL, std::move(source), [&](const fs::path& item) { return filter.filesBelow(item); },
        partition, path, report, progress);
}

FolderCopy EngineFS::copyDirectory(const fs::path& hostURL, const std::string& partition,
                                   const std::string& path, const BuildOwnFiles* own,
                                   const std::string& progressLabel) {
    FolderCopy report;
    report.folder = hostURL;
    if (!isFolder(hostURL))
        return report;
    makeDirectory(partition, path);
    std::optional<Progress> progress;
    if (!progressLabel.empty())
        progress.emplace(log_, progressLabel);
    // The folder goes on from where it is: a copy of it in the staging folder would need its size
    // again in the temporary folder, and leave it there when the build is killed.
    const UserFolderFilter filter(HostClutter::userFolder(), own ? own : own_);
    const LeftOutReport leftOut = [&](const std::string& location, const std::string& why, bool) {
        log_(localized("==> WARN: %@ not copied: %@", {location, why}));
        report.notCopied.push_back({location, why, 1});
    };
    copyInPlace(hostURL, filter, leftOut, partition, path, &report, progress ? &*progress : nullptr);
    return report;
}

void EngineFS::copyDirectoryToRoot(const fs::path& hostURL, const std::string& partition,
                                   const std::optional<std::string>& label) {
    if (label)
        log_(localized("==> Copying %@ from host into image", {*label}));
    // Read where it is, as a user's folder is. What could not be read is lost, not left out by
    // choice: with nobody to name it, the copy fails rather than carry on without it.
    const UserFolderFilter filter(HostClutter::desktopAndEmulator(), own_);
    const LeftOutReport leftOut = [&](const std::string& location, const std::string& why, bool unreadable) {
        if (unreadable)
            throw std::runtime_error(localized("%@ could not be copied: %@", {location, why}));
        log_(localized("==> WARN: %@ not copied: %@", {location, why}));
    };
    copyInPlace(hostURL, filter, leftOut, partition, "", nullptr, nullptr);
}

void EngineFS::copyTreeToRoot(std::unique_ptr<CopySourceItem> tree, const std::string& partition,
                              const std::string& label) {
    log_(localized("==> Copying %@ from host into image", {label}));
    // The tree's items are located by their paths inside it, which is how the log names them.
    copyHostTree(
        {}, {}, clutterFreeCopySource(std::move(tree), HostClutter::desktopAndEmulator()),
        [](const fs::path&) { return std::pair<int64_t, int64_t>{}; }, partition, "", nullptr, nullptr);
}

void EngineFS::copyStagedTreeToRoot(const fs::path& hostURL, const std::string& partition) {
    pruneHostTree(hostURL, HostClutter::desktopAndEmulator());
    copyCleaned(hostURL, hostURL, partition, "");
}

void EngineFS::stageOneTimeRunWBPayload(const fs::path& hostURL, const std::string& partition,
                                        const std::string& path) {
    if (!isFolder(hostURL))
        return;
    log_(localized("==> Stage OneTimeRunWB payload (filtered) from: %@", {hostURL.string()}));
    makeDirectory(partition, path);
    const fs::path cleaned = makeCleanCopy(hostURL, ".otrwb_clean");
    RemoveOnExit cleanup(cleaned);
    pruneHostTree(cleaned, HostClutter::desktopAndEmulator());
    // Text files become scripts on the volume: the kit gives executable non-binaries the script bit.
    for (const fs::path& file : regularFilesBelow(cleaned)) {
        if (file.filename().string().ends_with(".info"))
            continue;
        const auto content = readHostBytes(file);
        if (content && content->find('\0') == std::string::npos)
            setExecutable(file);
    }
    copyCleaned(hostURL, cleaned, partition, path);
}

void EngineFS::overlayDirectory(const fs::path& hostURL, const std::string& partition,
                                const std::string& path) {
    if (!isFolder(hostURL))
        return;
    const fs::path root = hostURL.lexically_normal();
    for (const auto& file : regularFilesBelow(root)) {
        const std::string lower = lowercasedText(file.filename().string());
        if (lower.ends_with(".info") || lower.ends_with(".png"))
            continue;
        // A listed file that cannot be read would be left out with nobody to name it.
        const auto content = readHostBytes(file);
        if (!content)
            throw std::runtime_error(
                localized("%@ could not be copied: %@", {file.string(), localized("it cannot be read")}));
        if (content->find('\0') != std::string::npos)
            continue;
        const std::string relative = file.lexically_relative(root).generic_string();
        const std::string destination = path.empty() ? relative : path + "/" + relative;
        const fs::path temp = temporary("sbt-");
        RemoveOnExit cleanup(temp);
        writeHostBytes(temp, *content);
        TextTransform::normalizeEndings(temp.string());
        setExecutable(temp);
        makeDirectory(partition, parentOf(destination));
        pool_.session(partition).copyFromHost(temp, destination, false);
    }
}

void EngineFS::removeHostItem(const fs::path& url) {
    std::error_code ignored;
    fs::remove_all(url, ignored);
}

bool EngineFS::isHostJunk(const fs::path& pathOrName) {
    const std::string name = pathOrName.filename().string();
    // Told by name alone, "__MACOSX" as the folder it is; any name ending in ".DS_Store" too.
    return HostClutter::userFolder().matches(name, true) || name.ends_with(".DS_Store");
}

void EngineFS::pruneHostTree(const fs::path& folder, const HostClutter& clutter) {
    std::vector<fs::path> doomed;
    std::function<void(const fs::path&)> walk = [&](const fs::path& dir) {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path item = it->path();
            const std::string name = item.filename().string();
            std::error_code statusError;
            const bool directory = fs::is_directory(fs::symlink_status(item, statusError)) && !statusError;
            if (clutter.matches(name, directory))
                doomed.push_back(item);
            else if (directory)
                walk(item);
        }
    };
    walk(folder);
    for (const auto& item : doomed)
        removeHostItem(item);
}

} // namespace BuildKit
