#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace FleetKit {

// Where the store and the sessions live: the main thread in the application (the windows give a
// Qt executor), a manual executor with virtual time in tests. Work posted runs there, one piece
// at a time, in order.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> work) = 0;
    virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// Threads for the blocking calls (agent exchanges, RFB reads, file writes). It grows up to
// `maxThreads` while work waits, so that a sweep's 48 probes run side by side; later work queues.
class WorkerPool {
public:
    explicit WorkerPool(size_t maxThreads = 64);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void run(std::function<void()> work);

private:
    void loop();

    size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

// Work run on the pool one piece at a time, in the order it was given: the input events of a
// session, so that a key-up never overtakes its key-down on the wire. It holds the pool weakly:
// work given after the pool has gone is dropped.
class SerialQueue {
public:
    explicit SerialQueue(std::weak_ptr<WorkerPool> workers);
    void run(std::function<void()> work);

private:
    struct State {
        std::mutex mutex;
        std::deque<std::function<void()>> queue;
        bool draining = false;
    };
    std::weak_ptr<WorkerPool> workers_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The outcome of a blocking call: its value or what it threw.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    bool ok() const { return value.has_value(); }
    // The error's text (what()), or "" for a value.
    std::string errorText() const {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "unknown error";
        }
        return {};
    }
};

// Runs `work` on a worker and hands its outcome to `done` on the executor.
template <typename T>
void runBlocking(WorkerPool& workers, std::shared_ptr<Executor> executor, std::function<T()> work,
                 std::function<void(Outcome<T>)> done) {
    workers.run([executor = std::move(executor), work = std::move(work), done = std::move(done)]() mutable {
        auto outcome = std::make_shared<Outcome<T>>();
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        executor->post([done = std::move(done), outcome] { done(std::move(*outcome)); });
    });
}

// For calls without a value.
struct Done {
    bool operator==(const Done&) const = default;
};

} // namespace FleetKit
