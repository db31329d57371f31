/*
 * Turns a throw into data: capture() runs the job at once on the calling thread and stores what it
 * returned or threw, failure() wraps an exception already in hand, and value() raises it again on
 * the reader's thread. The void form stores only the exception, so success there is merely its
 * absence.
 */
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace Orvane {

// What a job handed back across threads: its value or the exception it threw. value() gives the
// value or rethrows.
template <typename T> class Outcome {
public:
    template <typename Job> static Outcome capture(Job&& job) {
        Outcome out;
        try {
            out.value_.emplace(job());
        } catch (...) {
            out.error_ = std::current_exception();
        }
        return out;
    }
    // `error` must not be null: ok() would then be true with no value stored, and value() would
    // dereference an empty optional.
    static Outcome failure(std::exception_ptr error) {
        Outcome out;
        out.error_ = std::move(error);
        return out;
    }
    bool ok() const { return !error_; }
    const std::exception_ptr& error() const { return error_; }
    T& value() {
        if (error_)
            std::rethrow_exception(error_);
        return *value_;
    }

private:
    std::optional<T> value_;
    std::exception_ptr error_;
};

template <> class Outcome<void> {
public:
    template <typename Job> static Outcome capture(Job&& job) {
        Outcome out;
        try {
            job();
        } catch (...) {
            out.error_ = std::current_exception();
        }
        return out;
    }
    static Outcome failure(std::exception_ptr error) {
        Outcome out;
        out.error_ = std::move(error);
        return out;
    }
    bool ok() const { return !error_; }
    const std::exception_ptr& error() const { return error_; }
    void value() const {
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    std::exception_ptr error_;
};

} // namespace Orvane
