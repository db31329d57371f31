#include "diskkit/ffs/FFSDeviceWriter.hpp"

#include <utility>

#include "diskkit/device/DiskFaultWatch.hpp"

namespace DiskKit {

namespace {

// Handed-over bytes the thread may fall behind by before hand() waits for it: a slow disk must
// not make a large copy hold the whole tree in memory.
constexpr int64_t kQueuedLimit = int64_t{8} << 20;

int64_t bytesOf(const FFSDeviceWriter::Write& write) {
    int64_t total = 0;
    for (const ByteView& part : write.parts) {
        total += static_cast<int64_t>(part.size());
    }
    return total;
}

} // namespace

FFSDeviceWriter::~FFSDeviceWriter() {
    stopThread();
}

void FFSDeviceWriter::perform(const Write& write) {
    if (!write.parts.empty()) {
        device_.writeGathered(write.parts, write.offset);
    }
    if (write.writeBackLength > 0) {
        device_.startWriteBack(write.offset, write.writeBackLength);
    }
}

void FFSDeviceWriter::hand(Write write) {
    const int64_t bytes = bytesOf(write);
    std::vector<Write> done;
    std::unique_lock lock(mutex_);
    if (thread_.joinable()) {
        changed_.wait(lock, [&] { return queuedBytes_ < kQueuedLimit || failure_ != nullptr; });
    }
    queue_.push_back(std::move(write));
    queuedBytes_ += bytes;
    done.swap(done_);
    changed_.notify_all();
    lock.unlock();
    // `done` goes here, on the thread that allocated its buffers: giving memory back to another
    // thread's arena costs far more.
}

bool FFSDeviceWriter::idle() {
    std::lock_guard lock(mutex_);
    return queue_.empty();
}

void FFSDeviceWriter::wait() {
    std::vector<Write> done;
    std::unique_lock lock(mutex_);
    if (thread_.joinable()) {
        changed_.wait(lock, [&] { return (queue_.empty() && !busy_) || failure_ != nullptr; });
        done.swap(done_);
        if (failure_) {
            // Passed on once; the thread tries the failed write again.
            const std::exception_ptr failure = std::exchange(failure_, nullptr);
            changed_.notify_all();
            std::rethrow_exception(failure);
        }
        return;
    }
    while (!queue_.empty()) {
        perform(queue_.front());
        queuedBytes_ -= bytesOf(queue_.front());
        queue_.pop_front();
    }
}

void FFSDeviceWriter::startThread() {
    if (!thread_.joinable()) {
        stopping_ = false;
        // The writes are the work of whoever started them: a failing disk is theirs to hear of.
        thread_ = std::thread(DiskFaultWatch::carried([this] { run(); }));
    }
}

void FFSDeviceWriter::stopThread() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    // Whatever failed is tried again, in the caller, by the next wait().
    failure_ = nullptr;
}

void FFSDeviceWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || (!queue_.empty() && failure_ == nullptr); });
        if (stopping_) {
            return;
        }
        // Stays put while it is written: hand() only appends, which moves no element of a deque.
        const Write& write = queue_.front();
        busy_ = true;
        lock.unlock();
        std::exception_ptr failure;
        try {
            perform(write);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        busy_ = false;
        if (failure) {
            failure_ = failure;
        } else {
            queuedBytes_ -= bytesOf(queue_.front());
            done_.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        changed_.notify_all();
    }
}

} // namespace DiskKit
