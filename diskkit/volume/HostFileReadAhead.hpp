#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/volume/HostCopySupport.hpp"

namespace DiskKit {

// Opens and reads the plain files of a host tree copy ahead of the copy, on a few helper
// threads, so the system calls for thousands of small files overlap with building the volume.
//
// The copy still takes every file itself, in its own order, and gets at that moment what opening
// and reading the file gave: the file, or the very error it would have had reading it itself. A
// file the helpers have not started yet is read by the caller of take(), so a slow or stuck
// helper never holds the copy up and the copy never waits on a file it does not need.
// What is read ahead and not yet taken is bounded in bytes and files; large files and the
// excluded file are only opened (their status is checked on the open file) and read by the copy.
// The helpers stop and are joined when the object goes, also when the copy fails half-way.
class HostFileReadAhead {
public:
    // `exclude`: a file with this identity (the image being written) is never read ahead.
    explicit HostFileReadAhead(std::optional<HostFileIdentity> exclude);
    ~HostFileReadAhead();

    HostFileReadAhead(const HostFileReadAhead&) = delete;
    HostFileReadAhead& operator=(const HostFileReadAhead&) = delete;

    // One folder's files as queued; what was not taken is given up when it goes.
    class Folder {
    public:
        Folder(HostFileReadAhead& owner, size_t id) : owner_(owner), id_(id) {}
        ~Folder() { owner_.release(id_); }
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;

        // File `index`, opened (and read, unless it is large); rethrows what opening or
        // reading it threw. Each file is taken at most once.
        std::unique_ptr<HostFileToCopy> take(size_t index) { return owner_.take(id_, index); }

    private:
        HostFileReadAhead& owner_;
        size_t id_;
    };

    // One folder's plain files, in the order they will be taken. They are read before
    // anything queued earlier: a copy finishes a folder before it goes back to its parent.
    Folder queue(std::vector<std::string> files);

    // Folders the copy will list later (after the files queued so far), listed by the helpers
    // in the meantime.
    void listAhead(std::vector<std::string> folders);
    // The folder's entries (listHostFolder): as a helper listed them, or listed now when none
    // has finished it, also for a folder never handed to listAhead(). Rethrows what listing it
    // threw. Each folder listed ahead is taken at most once.
    std::vector<HostFolderEntry> list(const std::string& folder);

private:
    enum class State { waiting, reading, ready, gone };
    // What opening (and perhaps reading) one file gave.
    struct Opened {
        std::unique_ptr<HostFileToCopy> file;
        std::exception_ptr error;
        int64_t bytes = 0;
    };
    struct Job {
        std::string path;
        // Changed under the lock; take() also watches it without the lock while a helper reads.
        std::atomic<State> state = State::waiting;
        Opened opened;
    };

    struct Listing {
        std::string path;
        State state = State::waiting;
        std::vector<HostFolderEntry> entries;
        std::exception_ptr error;
    };

    std::unique_ptr<HostFileToCopy> take(size_t folder, size_t index);
    void startHelpers();
    void listOne(std::unique_lock<std::mutex>& lock);
    void release(size_t folder);
    // `slab`: the calling helper's, for small files.
    Opened open(const std::string& path, HostReadSlab* slab) const;
    void work();
    bool hasRoom() const;
    void madeRoom();

    std::optional<HostFileIdentity> exclude_;
    std::mutex mutex_;
    // Helpers wait here for work, and for room once what waits is at the limit.
    std::condition_variable helpersWake_;
    int helpersWithoutRoom_ = 0;
    std::deque<std::shared_ptr<Job>> waiting_;
    std::map<size_t, std::vector<std::shared_ptr<Job>>> folders_;
    std::deque<std::shared_ptr<Listing>> listingsWaiting_;
    std::map<std::string, std::shared_ptr<Listing>> listings_;
    size_t nextFolder_ = 0;
    int64_t readyBytes_ = 0;
    size_t readyFiles_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

} // namespace DiskKit
