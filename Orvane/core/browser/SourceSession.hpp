#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/core/browser/BrowserValues.hpp"
#include "Orvane/core/browser/BrowserVolumeBackend.hpp"
#include "Orvane/core/browser/OpenedFileStamp.hpp"
#include "Orvane/core/browser/Outcome.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "Orvane/core/run/SerialWorkQueue.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/Precondition.hpp"
#include "diskkit/formats/HostNames.hpp"
#include "diskkit/partitions/PartitionBlock.hpp"

namespace Orvane {

// Serves one opened source of the file manager: opens the image, ADF, disk, host folder or LHA
// archive its descriptor names, finds the partitions on it, hands out one volume back-end per
// partition and keeps it, and offers the tree walks the file manager needs.
//
// All its work runs on its own serial queue, one job at a time in the order asked: the
// operations below marked "queue" may only be called from a job of this session (sync() or
// call()), and so may the back-ends they hand out. Jobs never wait on the session they run in.
class SourceSession : public std::enable_shared_from_this<SourceSession> {
public:
    SourceSession(BrowserSourceDescriptor descriptor,
                  std::unique_ptr<DiskKit::FileDescriptor> pendingFileHandle, bool isReadOnly);
    ~SourceSession();
    SourceSession(const SourceSession&) = delete;
    SourceSession& operator=(const SourceSession&) = delete;

    // Fixed at creation; any thread.
    const BrowserSourceDescriptor& descriptor() const { return descriptor_; }
    // As asked at creation, or true from the first open() of an image or ADF this user may not
    // write (its permissions, a read-only file system): it is then opened for reading only, and
    // every change is refused before it is asked about. Any thread.
    bool isReadOnly() const { return readOnly_; }

    // Runs `job(session)` on the queue and waits for it; its exception is rethrown here. For
    // worker threads and tests, never from a job of this session.
    template <typename Job> auto sync(Job&& job) -> std::invoke_result_t<Job&, SourceSession&>;
    // Runs `job(session)` on the queue and returns at once; `done(Outcome)` follows on the main
    // thread, unless `context` is gone by then.
    template <typename Job, typename Done> void call(QObject* context, Job job, Done done);
    bool isOnQueue() const { return queue_->isCurrentThread(); }

    // ---- queue ----

    // Opens the source on the first call; later calls answer the same partitions without
    // touching it. A failure caches nothing, so the next call tries again (for a disk, whose
    // opened device node is used up by the first try, with BrowserError::deviceAccessDenied).
    std::vector<BrowserPartition> open();
    // Keeps the device and reads its tables (DiskImage::walk): the FAT32 entries of the MBR and
    // the Rigid Disk Block of its first Amiga slice.
    std::vector<BrowserPartition> scanPartitions(DiskKit::BlockDevicePtr device);
    // The partition's back-end, opened on first use and kept. Refused with
    // BrowserError::imageReplaced once a writable image's or ADF's file was written by another
    // program, or its name names another file or none (deleted or moved away), since it was
    // opened or last written by a job of this session (requireUnchangedFile).
    BrowserVolumeBackendPtr backend(const std::string& partitionID);
    // Deletes an entry, a drawer with everything in it (children first, in listing order). A
    // link to a drawer is one entry. The first failure stops it; what went stays gone.
    void removeRecursively(BrowserVolumeBackend& backend, const std::string& path, bool isDirectory);
    // Copies the entry at `baseDirectory` + `relativePath` (a drawer with its tree) to `hostURL`.
    // Soft links and links to drawers are left out; links to files are copied as files. Names
    // holding "/" cannot be read and throw BrowserError::invalidName. Without `names` every entry
    // below keeps its own name; with it, each takes the host name the chooser gives (control
    // characters replaced, too long a name shortened), and the renames are kept there.
    void exportRecursively(BrowserVolumeBackend& backend, const std::string& relativePath, bool isDirectory,
                           const std::string& baseDirectory, const std::filesystem::path& hostURL,
                           DiskKit::HostNameChooser* names = nullptr);
    // flush() of every back-end opened so far; the first failure is thrown. Refused as backend()
    // is, before anything is written.
    void flushAll();
    // Flushes, then lets go of back-ends and device; only the first call does anything. When the
    // flush fails the error is thrown and back-ends and device stay until the session goes. A file
    // changed from outside is let go of unflushed: what the session still held back belongs to
    // the file as it was, and would only damage it as it is now.
    void close();

    const std::vector<BrowserPartition>& partitions() const { return partitions_; }
    // The block device of an image or disk; none before the scan, for other sources and after
    // close().
    const DiskKit::BlockDevicePtr& device() const { return device_; }
    bool isClosed() const { return closed_; }
    int64_t sliceStartLBA() const { return sliceStartLBA_; }

private:
    void requireQueue() const {
        DISKKIT_PRECONDITION(queue_->isCurrentThread(), "source session used outside its queue");
    }
    void holdHostFile(const std::filesystem::path& file);
    // `open(readOnly)` for reading and writing unless read-only; when the file refuses to be
    // written, for reading, and the session is read-only from then on.
    template <typename Open> auto openWritableIfAllowed(Open open) -> std::invoke_result_t<Open, bool>;
    // The writable image's or ADF's file, stamped as it is now, with the device its writes go
    // through.
    void watchOpenedFile(const std::filesystem::path& file, DiskKit::BlockDevicePtr device);
    // Throws BrowserError::imageReplaced when the watched file is not as stamped. Checked once
    // per job: the job's own writes move the stamp, which is taken again when the job ends.
    void requireUnchangedFile();
    void beginJob();
    void endJob();
    void removeTree(BrowserVolumeBackend& backend, const std::string& path, bool isDirectory, int depth);
    void exportTree(BrowserVolumeBackend& backend, const std::string& relativePath, bool isDirectory,
                    const std::string& baseDirectory, const std::filesystem::path& hostURL, int depth,
                    DiskKit::HostNameChooser* names);

    const BrowserSourceDescriptor descriptor_;
    std::atomic<bool> readOnly_;
    std::unique_ptr<DiskKit::FileDescriptor> pendingFileHandle_;
    DiskKit::BlockDevicePtr device_;
    int64_t sliceStartLBA_ = 0;
    std::vector<BrowserPartition> partitions_;
    // The partition block of each Amiga partition, by id: two blocks with one drive name (a
    // damaged or foreign disk) each open as themselves.
    std::map<std::string, DiskKit::PartitionBlock> amigaPartitions_;
    std::map<std::string, BrowserVolumeBackendPtr> backends_;
    bool closed_ = false;
    // The host file of an image, ADF or archive, held while the session is open, and the file
    // an image or ADF was opened as (writes stop once its name names another or none).
    std::shared_ptr<void> heldFile_;
    struct WatchedFile {
        std::filesystem::path path;
        DiskKit::BlockDevicePtr device;
        OpenedFileStamp stamp;
        uint64_t writesStamped = 0; // the device's write count when the stamp was taken
    };
    std::optional<WatchedFile> watched_;
    bool checkedThisJob_ = false;
    std::unique_ptr<SerialWorkQueue> queue_;
};

using SourceSessionPtr = std::shared_ptr<SourceSession>;

template <typename Job> auto SourceSession::sync(Job&& job) -> std::invoke_result_t<Job&, SourceSession&> {
    DISKKIT_PRECONDITION(!queue_->isCurrentThread(), "a source session job waited for its own session");
    using R = std::invoke_result_t<Job&, SourceSession&>;
    std::optional<Outcome<R>> outcome;
    queue_->sync([&] {
        beginJob();
        outcome = Outcome<R>::capture([&]() -> R { return job(*this); });
        endJob();
    });
    if constexpr (std::is_void_v<R>)
        outcome->value();
    else
        return std::move(outcome->value());
}

template <typename Job, typename Done> void SourceSession::call(QObject* context, Job job, Done done) {
    using R = std::invoke_result_t<Job&, SourceSession&>;
    queue_->async([self = shared_from_this(), job = std::move(job), done = std::move(done),
                   guard = QPointer<QObject>(context)]() mutable {
        self->beginJob();
        auto outcome = std::make_shared<Outcome<R>>(Outcome<R>::capture([&]() -> R { return job(*self); }));
        self->endJob();
        // The answer travels through the application object, which outlives every window; the
        // guard is read on the main thread, where `context` lives and dies.
        onMainThread([guard, done = std::move(done), outcome]() mutable {
            if (guard)
                done(std::move(*outcome));
        });
    });
}

} // namespace Orvane
