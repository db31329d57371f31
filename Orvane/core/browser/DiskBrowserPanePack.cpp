#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/core/browser/HostItems.hpp"
#include "Orvane/core/browser/NamesApart.hpp"
#include "Orvane/core/browser/PlainName.hpp"
#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"
#include "Orvane/core/model/HeldHostFiles.hpp"
#include "diskkit/archives/LHAWriter.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using DiskKit::joinAmigaPath;

namespace {

[[noreturn]] void cannotWrite(const fs::path& path, int error) {
    throw fs::filesystem_error("cannot write the archive", path,
                               std::error_code(error, std::generic_category()));
}

// Writes the archive beside the destination, makes it durable and renames it into place: a
// failure leaves whatever was there before.
void writeBesideAndRename(const fs::path& destination, const DiskKit::Bytes& data) {
    std::string pattern = (destination.parent_path() /
                           std::string(".").append(destination.filename().string()).append(".XXXXXX"))
                              .string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        cannotWrite(destination, errno);
    const fs::path temporary = pattern;
    size_t done = 0;
    int error = 0;
    while (done < data.size() && error == 0) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += size_t(n);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::fchmodat(AT_FDCWD, temporary.c_str(), 0644, 0) != 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), destination.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        cannotWrite(destination, error);
    }
}

using PackedArchive = DiskBrowserPaneModel::PackedArchive;

// The files below the staging folder that the archive holds (links are left out), "/"-joined.
std::vector<std::string> stagedFiles(const fs::path& staging) {
    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(staging); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && !it->is_symlink())
            files.push_back(it->path().lexically_relative(staging).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

// Archives the staging folder and writes the result. Members that one Amiga volume would take for
// one (names differing in case only) are refused before the archive is written: unpacked there,
// one would replace the other.
PackedArchive finishPack(const fs::path& staging, const fs::path& destination) {
    const std::vector<std::string> files = stagedFiles(staging);
    requireNamesApart(files, DiskKit::amigaPathsOf(files));
    // The one file manager write whose target a save panel chose, not a pane's folder.
    HeldHostFiles::requireNotHeld(destination);
    PackedArchive packed;
    const DiskKit::Bytes archive = DiskKit::LHAWriter::archive(staging, {}, &packed.renamed);
    writeBesideAndRename(destination, archive);
    packed.bytes = int64_t(archive.size());
    return packed;
}

template <typename Done> void answerOnMainThread(Done done, Outcome<PackedArchive> outcome) {
    onMainThread([done, outcome]() mutable { done(std::move(outcome)); });
}

} // namespace

void DiskBrowserPaneModel::packAsLHA(const std::vector<BrowserEntry>& entries, const fs::path& destination,
                                     std::function<void(Outcome<PackedArchive>)> done) {
    std::shared_ptr<ScopedTemporaryFolder> staging;
    try {
        for (const BrowserEntry& entry : entries)
            requirePlainName(entry.name);
        staging = std::make_shared<ScopedTemporaryFolder>("lha-pack-");
    } catch (...) {
        return done(Outcome<PackedArchive>::failure(std::current_exception()));
    }
    // What is packed is fixed now: navigating meanwhile changes nothing.
    if (const auto host = currentHostFolderURL()) {
        fs::path folder;
        try {
            folder = hostPathBelow(*host, currentDirectory(), false);
        } catch (...) {
            return done(Outcome<PackedArchive>::failure(std::current_exception()));
        }
        BackgroundWork::start([staging, folder, entries, destination, done]() mutable {
            auto outcome = Outcome<PackedArchive>::capture([&] {
                for (const BrowserEntry& entry : entries)
                    copyHostItem(folder / entry.name, staging->path() / entry.name);
                return finishPack(staging->path(), destination);
            });
            staging.reset(); // gone before anyone hears the answer
            answerOnMainThread(done, std::move(outcome));
        });
        return;
    }
    const auto session = currentSession();
    if (!session || levels_.empty() || !levels_.back().partitionID)
        return done(Outcome<PackedArchive>::failure(std::make_exception_ptr(BrowserError::notMounted())));
    const std::string partition = *levels_.back().partitionID;
    const std::string directory = currentDirectory();
    // The volume work is a job of the session; the packing follows on a worker, so the session
    // is free for others meanwhile.
    session->call(
        this,
        [staging, partition, directory, entries](SourceSession& s) {
            auto backend = s.backend(partition);
            for (const BrowserEntry& entry : entries) {
                if (entry.isDirectory)
                    s.exportRecursively(*backend, entry.name, true, directory,
                                        hostPathBelow(staging->path(), entry.name, true));
                else
                    backend->extractToHost(joinAmigaPath(directory, entry.name),
                                           staging->path() / entry.name);
            }
        },
        [staging, destination, done](Outcome<void> staged) {
            if (!staged.ok())
                return done(Outcome<PackedArchive>::failure(staged.error()));
            BackgroundWork::start([staging, destination, done]() mutable {
                auto outcome =
                    Outcome<PackedArchive>::capture([&] { return finishPack(staging->path(), destination); });
                staging.reset();
                answerOnMainThread(done, std::move(outcome));
            });
        });
}

} // namespace Orvane
