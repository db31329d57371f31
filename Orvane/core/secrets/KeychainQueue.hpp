#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Orvane {

// The one thread every keychain call of the process runs on, one call at a time in the order
// given, so that a read asked after a write finds what was written, whoever asked. A keychain
// call may wait as long as its desktop prompt is open. A call is either a write the user asked
// for (a token typed, a machine saved or removed) or anything else (reads, checks, a move of an
// older version's token); at the end of the program the others are dropped and only the writes
// are waited for.
class KeychainQueue {
public:
    enum class Kind { write, other };

    // `writesChanged` hears, on any thread, that the number of writes left changed.
    explicit KeychainQueue(std::function<void()> writesChanged = {});
    // Makes every call still queued, then ends the thread.
    ~KeychainQueue();
    KeychainQueue(const KeychainQueue&) = delete;
    KeychainQueue& operator=(const KeychainQueue&) = delete;

    // Queues `call`. `dropped` runs instead (on the thread that drops it) when it is dropped.
    void run(Kind kind, std::function<void()> call, std::function<void()> dropped = {});
    // Drops every queued call that is not a write; the one running goes on.
    void dropQueuedOthers();
    // Writes queued or running.
    size_t writesLeft() const;
    // Calls of any kind queued or running: those the keychain has not answered yet.
    size_t callsLeft() const;
    // Waits until no write is left, or the deadline has passed; true when none is left.
    bool waitForWrites(std::chrono::steady_clock::time_point deadline) const;
    // True on the queue's own thread (a call there must not wait for the queue).
    static bool onQueueThread();

private:
    struct Call {
        Kind kind;
        std::function<void()> run;
        std::function<void()> dropped;
    };
    void loop();

    std::function<void()> writesChanged_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::condition_variable writesDone_;
    std::deque<Call> queue_;
    size_t writes_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_; // last: it starts once the rest is made
};

} // namespace Orvane
