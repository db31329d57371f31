/*
 * Holds turned-away connections on one detached thread and answers them once poll() shows a
 * request, an end or a passed deadline. take() queues under the lock and writes a byte to a pipe;
 * run() polls that pipe beside the connections, moves the queue into its own list and works on
 * that list unlocked. The thread starts with the first connection taken and never ends, so the
 * desk must live as long as the process.
 */
#include "diskhelper/helper/RefusalDesk.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "diskhelper/kit/DescriptorPassing.hpp"
#include "diskhelper/kit/HelperProtocol.hpp"

namespace OrvaneDiskHelper {

using namespace DiskHelperKit;

namespace {

// On the non-blocking sockets take() leaves, a full buffer shows up as MessageError, so the answer
// is dropped rather than holding up the others.
void answerAndClose(int connection, const std::string& text) {
    HelperReply answer;
    answer.error = text;
    try {
        sendMessage(connection, encodeReply(answer));
    } catch (const MessageError&) {
        // The client went away; nothing is left to tell it.
    }
    ::close(connection);
}

} // namespace

bool RefusalDesk::take(int connection, const std::string& text) {
    const std::lock_guard hold(lock_);
    // On false the connection still belongs to the caller; nothing about it has changed.
    if (waiting_ >= capacity)
        return false;
    if (!running_) {
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
            ::close(wake_[0]);
            ::close(wake_[1]);
            return false;
        }
        running_ = true;
    }
    // Its answer is short and its buffer empty: sending it later never blocks the desk.
    ::fcntl(connection, F_SETFL, ::fcntl(connection, F_GETFL) | O_NONBLOCK);
    incoming_.push_back({connection, text, std::chrono::steady_clock::now() + patience});
    ++waiting_;
    // The byte stays in the pipe until drained, so an arrival between the thread's pickup and its
    // poll() still wakes it.
    const char byte = 1;
    (void)!::write(wake_[1], &byte, 1);
    return true;
}

void RefusalDesk::run() {
    std::vector<Waiting> waiting;
    for (;;) {
        {
            const std::lock_guard hold(lock_);
            for (auto& entry : incoming_)
                waiting.push_back(std::move(entry));
            incoming_.clear();
        }
        std::vector<pollfd> entries{{wake_[0], POLLIN, 0}};
        auto soonest = std::chrono::steady_clock::time_point::max();
        for (const auto& entry : waiting) {
            entries.push_back({entry.connection, POLLIN, 0});
            soonest = std::min(soonest, entry.until);
        }
        int timeout = -1;
        if (!waiting.empty())
            timeout =
                static_cast<int>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          soonest - std::chrono::steady_clock::now())
                                                          .count()));
        const int ready = ::poll(entries.data(), entries.size(), timeout);
        if (ready < 0 && errno != EINTR)
            continue;
        if (entries[0].revents & POLLIN) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        const auto now = std::chrono::steady_clock::now();
        size_t done = 0;
        for (size_t k = 0; k < waiting.size();) {
            // Its request (or its end) has come, or it waited long enough; the request itself is
            // not read: its answer is the same whatever it asks.
            const short events = entries[k + 1].revents;
            if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 || waiting[k].until <= now) {
                answerAndClose(waiting[k].connection, waiting[k].text);
                waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(k));
                // Both lists shrink together, so that connection k stays at entry k + 1, after the
                // pipe at entry 0.
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(k + 1));
                ++done;
            } else {
                ++k;
            }
        }
        // Places are freed after the closing, so `capacity` also bounds the connections the desk
        // holds open.
        if (done > 0) {
            const std::lock_guard hold(lock_);
            waiting_ -= done;
        }
    }
}

} // namespace OrvaneDiskHelper
