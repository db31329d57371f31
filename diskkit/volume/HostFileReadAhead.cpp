#include "diskkit/volume/HostFileReadAhead.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "diskkit/device/DiskFaultWatch.hpp"

namespace DiskKit {

namespace {

// Opening a file is mostly path lookup in the kernel; a few helpers keep ahead of the copy
// without taking the machine from other work.
constexpr unsigned kMaxHelpers = 3;
// What may wait, read and not yet taken. The file limit also bounds the descriptors held open
// for large files, well below the 256 a process may have by default on some systems.
constexpr int64_t kReadyByteLimit = int64_t{16} << 20;
constexpr size_t kReadyFileLimit = 64;
// Larger files are left to the copy: reading them ahead gains nothing and costs memory.
constexpr int64_t kLargestReadAhead = int64_t{1} << 20;
// How long the copy waits for a file a helper is reading right now before reading it itself: a
// small file takes a helper a few microseconds, and reading it twice costs the copy more than
// the wait. A helper that was put aside by the system is not waited for.
constexpr auto kLongestWaitForHelper = std::chrono::microseconds(30);

void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

} // namespace

HostFileReadAhead::HostFileReadAhead(std::optional<HostFileIdentity> exclude) : exclude_(exclude) {}

HostFileReadAhead::~HostFileReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    helpersWake_.notify_all();
    for (auto& helper : helpers_) {
        helper.join();
    }
}

HostFileReadAhead::Opened HostFileReadAhead::open(const std::string& path, HostReadSlab* slab) const {
    Opened opened;
    try {
        opened.file = std::make_unique<HostFileToCopy>(path);
        const struct stat& status = opened.file->status();
        const HostFileIdentity identity{static_cast<int64_t>(status.st_dev),
                                        static_cast<uint64_t>(status.st_ino)};
        if (status.st_size <= kLargestReadAhead && !(exclude_ && identity == *exclude_)) {
            opened.file->readAhead(slab);
            opened.bytes = status.st_size;
        }
    } catch (...) {
        opened.file.reset();
        opened.error = std::current_exception();
    }
    return opened;
}

HostFileReadAhead::Folder HostFileReadAhead::queue(std::vector<std::string> files) {
    std::vector<std::shared_ptr<Job>> jobs;
    jobs.reserve(files.size());
    for (auto& path : files) {
        jobs.push_back(std::make_shared<Job>());
        jobs.back()->path = std::move(path);
    }
    std::lock_guard lock(mutex_);
    const size_t folder = nextFolder_++;
    const size_t count = jobs.size();
    // The first file is the copy's to read: it wants it at once, before a helper could wake.
    if (!jobs.empty()) {
        waiting_.insert(waiting_.begin(), jobs.begin() + 1, jobs.end());
    }
    folders_.emplace(folder, std::move(jobs));
    if (count > 1) {
        startHelpers();
    }
    helpersWake_.notify_all();
    return Folder(*this, folder);
}

void HostFileReadAhead::startHelpers() {
    if (helpers_.empty()) {
        const unsigned helpers = std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMaxHelpers);
        for (unsigned k = 0; k < helpers; ++k) {
            // Their reads are the copy's: a failing disk is the copy's to hear of.
            helpers_.emplace_back(DiskFaultWatch::carried([this] { work(); }));
        }
    }
}

void HostFileReadAhead::listAhead(std::vector<std::string> folders) {
    if (folders.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    for (std::string& path : folders) {
        auto listing = std::make_shared<Listing>();
        listing->path = path;
        if (listings_.emplace(std::move(path), listing).second) {
            listingsWaiting_.push_back(std::move(listing));
        }
    }
    startHelpers();
    helpersWake_.notify_all();
}

void HostFileReadAhead::listOne(std::unique_lock<std::mutex>& lock) {
    const std::shared_ptr<Listing> listing = std::move(listingsWaiting_.front());
    listingsWaiting_.pop_front();
    if (listing->state != State::waiting) {
        return;
    }
    listing->state = State::reading;
    lock.unlock();
    std::vector<HostFolderEntry> entries;
    std::exception_ptr error;
    try {
        entries = listHostFolder(listing->path);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    if (listing->state == State::gone) {
        return;
    }
    listing->entries = std::move(entries);
    listing->error = error;
    listing->state = State::ready;
}

std::vector<HostFolderEntry> HostFileReadAhead::list(const std::string& folder) {
    std::unique_lock lock(mutex_);
    if (const auto found = listings_.find(folder); found != listings_.end()) {
        const std::shared_ptr<Listing> listing = found->second;
        listings_.erase(found);
        if (listing->state == State::ready) {
            listing->state = State::gone;
            if (listing->error) {
                std::rethrow_exception(listing->error);
            }
            return std::move(listing->entries);
        }
        // Not listed yet: as with files, listing it here beats waiting for a helper.
        listing->state = State::gone;
    }
    lock.unlock();
    return listHostFolder(folder);
}

bool HostFileReadAhead::hasRoom() const {
    return readyBytes_ < kReadyByteLimit && readyFiles_ < kReadyFileLimit;
}

void HostFileReadAhead::work() {
    HostReadSlab slab;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) {
            return;
        }
        // Files first (the copy wants them sooner), folders when no file may be read.
        if ((waiting_.empty() || !hasRoom()) && !listingsWaiting_.empty()) {
            listOne(lock);
            continue;
        }
        if (waiting_.empty()) {
            helpersWake_.wait(lock);
            continue;
        }
        if (!hasRoom()) {
            // Woken once half of what waits has been taken: waking for every file taken
            // would cost more in thread switches than the reading saves.
            ++helpersWithoutRoom_;
            helpersWake_.wait(lock);
            --helpersWithoutRoom_;
            continue;
        }
        const std::shared_ptr<Job> job = std::move(waiting_.front());
        waiting_.pop_front();
        if (job->state != State::waiting) {
            continue;
        }
        job->state = State::reading;
        lock.unlock();
        Opened opened = open(job->path, &slab);
        lock.lock();
        if (job->state == State::gone) {
            // Taken or released while it was being read: this copy is not needed.
            continue;
        }
        job->opened = std::move(opened);
        job->state = State::ready;
        readyBytes_ += job->opened.bytes;
        readyFiles_ += 1;
    }
}

void HostFileReadAhead::madeRoom() {
    if (helpersWithoutRoom_ > 0 && readyBytes_ <= kReadyByteLimit / 2 && readyFiles_ <= kReadyFileLimit / 2) {
        helpersWake_.notify_all();
    }
}

std::unique_ptr<HostFileToCopy> HostFileReadAhead::take(size_t folder, size_t index) {
    std::unique_lock lock(mutex_);
    const std::shared_ptr<Job> job = folders_.at(folder).at(index);
    if (job->state == State::reading) {
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kLongestWaitForHelper;
        while (job->state.load(std::memory_order_acquire) == State::reading &&
               std::chrono::steady_clock::now() < until) {
            spinPause();
        }
        lock.lock();
    }
    Opened opened;
    if (job->state == State::ready) {
        job->state = State::gone;
        readyBytes_ -= job->opened.bytes;
        readyFiles_ -= 1;
        madeRoom();
        opened = std::move(job->opened);
    } else if (job->state == State::gone) {
        throw std::logic_error("a read-ahead file was taken twice");
    } else {
        // Not read yet: reading it here is quicker than waiting for a helper that may not even
        // be running. A helper busy with it throws its copy away.
        job->state = State::gone;
        lock.unlock();
        opened = open(job->path, nullptr);
    }
    if (opened.error) {
        std::rethrow_exception(opened.error);
    }
    return std::move(opened.file);
}

void HostFileReadAhead::release(size_t folder) {
    std::lock_guard lock(mutex_);
    const auto found = folders_.find(folder);
    if (found == folders_.end()) {
        return;
    }
    for (const auto& job : found->second) {
        if (job->state == State::ready) {
            readyBytes_ -= job->opened.bytes;
            readyFiles_ -= 1;
            job->opened = {};
        }
        job->state = State::gone;
    }
    folders_.erase(found);
    // Jobs not started stay in the queue until a helper skips them; drop them now so the
    // queue does not grow with folders that are done.
    std::erase_if(waiting_, [](const auto& job) { return job->state == State::gone; });
    madeRoom();
}

} // namespace DiskKit
