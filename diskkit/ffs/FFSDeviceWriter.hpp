#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"

namespace DiskKit {

// The device writes of a volume's write-backs, done in exactly the order they were handed over:
// a write reaches the device only after every write handed over before it has succeeded.
//
// Without a thread, wait() does them in the caller. While a large change runs, a thread of its
// own does them, so building the volume and the system's copying of the written bytes overlap;
// wait() then waits for it. A failed write and every write after it stay queued and are tried
// again (by the thread once wait() has passed the failure on, or by the next wait() without one).
class FFSDeviceWriter {
public:
    struct Write {
        int64_t offset = 0;
        // What `parts` point into (they may also point at memory that outlives the writer).
        std::vector<Bytes> buffers;
        std::vector<std::shared_ptr<const void>> owners;
        std::vector<ByteView> parts;
        // After the parts: this range is handed on to the disk (see BlockDevice::startWriteBack).
        int64_t writeBackLength = 0;
    };

    explicit FFSDeviceWriter(BlockDevice& device) : device_(device) {}
    // Stops the thread; writes still queued are dropped (the volume's own destructor writes
    // what it can first).
    ~FFSDeviceWriter();
    FFSDeviceWriter(const FFSDeviceWriter&) = delete;
    FFSDeviceWriter& operator=(const FFSDeviceWriter&) = delete;

    void hand(Write write);
    void wait();
    bool idle();

    void startThread();
    // Joins the thread after the write it is doing; what is left is done by the next wait().
    void stopThread();
    bool threaded() const { return thread_.joinable(); }

private:
    void run();
    void perform(const Write& write);

    BlockDevice& device_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Write> queue_;
    // Written by the thread, freed by the next hand() or wait().
    std::vector<Write> done_;
    int64_t queuedBytes_ = 0;
    std::exception_ptr failure_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace DiskKit
