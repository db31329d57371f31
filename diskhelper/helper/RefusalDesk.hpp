#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace OrvaneDiskHelper {

// Answers the connections the helper turns away. A client sends its request first and reads the
// answer after: an answer given and the connection closed before the request arrived makes the
// client's send fail, and the reason is lost. Here each waits, on one thread for all of them,
// until its request has come (or it closed, or `patience` passed), then gets its answer and is
// closed. At most `capacity` wait at once, so that turned-away connections cost the helper no
// more than that.
class RefusalDesk {
public:
    static constexpr size_t capacity = 64;
    static constexpr std::chrono::milliseconds patience{2000};

    // Takes `connection` (and its closing) with the answer `text`; false when the desk is full,
    // and the caller answers it at once.
    bool take(int connection, const std::string& text);

private:
    struct Waiting {
        int connection;
        std::string text;
        std::chrono::steady_clock::time_point until;
    };
    void run();

    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Waiting> incoming_;
    size_t waiting_ = 0; // incoming and being waited on
    bool running_ = false;
    int wake_[2] = {-1, -1};
};

} // namespace OrvaneDiskHelper
