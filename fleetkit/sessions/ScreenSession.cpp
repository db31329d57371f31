/*
 * Runs a chain of callbacks in which one step starts the next, so a run has at most one hash or
 * screenshot request under way. After the first capture, sleepThenPoll waits, poll compares
 * hashes, capture fetches a frame if needed, and control returns to sleepThenPoll. Blocking calls
 * go to the workers, and their results change the session on the main executor. The callbacks hold
 * the session weakly, so dropping it ends the chain.
 */
#include "fleetkit/sessions/ScreenSession.hpp"

#include <algorithm>
#include <cmath>

namespace FleetKit {

// One run of the chain. Its callbacks share this object rather than read loop_, so when a start
// follows a stop at once, the old run still sees its own cancelled flag and does not go on beside
// the new one.
struct ScreenSession::Loop {
    AmigaClient client;
    bool cancelled = false;
};

std::shared_ptr<ScreenSession> ScreenSession::make(std::shared_ptr<Executor> main,
                                                   std::shared_ptr<WorkerPool> workers) {
    // The constructor is private and so out of reach for make_shared. The shared_ptr is needed, as
    // weak_from_this yields nothing usable without an owner.
    return std::shared_ptr<ScreenSession>(new ScreenSession(std::move(main), std::move(workers)));
}

ScreenSession::ScreenSession(std::shared_ptr<Executor> main, std::shared_ptr<WorkerPool> workers)
    : main_(std::move(main)), workers_(std::move(workers)) {}

void ScreenSession::start(AmigaClient client) {
    if (loop_)
        return;
    client_ = client;
    loop_ = std::make_shared<Loop>(Loop{std::move(client), false});
    auto loop = loop_;
    // The first frame comes at once, without waiting for a hash.
    capture(loop, [weak = weak_from_this(), loop] {
        if (auto self = weak.lock())
            self->sleepThenPoll(loop);
    });
}

void ScreenSession::stop() {
    // Resetting loop_ alone would not stop the run, as pending callbacks hold the Loop too.
    // client_ stays set, so input is still sent after a stop.
    if (loop_)
        loop_->cancelled = true;
    loop_.reset();
}

void ScreenSession::sleepThenPoll(std::shared_ptr<Loop> loop) {
    // The one place that tests the flag. A poll already posted still does its round and ends when
    // it comes back here.
    if (loop->cancelled)
        return;
    main_->postAfter(pollInterval, [weak = weak_from_this(), loop] {
        if (auto self = weak.lock())
            self->poll(loop);
    });
}

void ScreenSession::poll(std::shared_ptr<Loop> loop) {
    // A paused run keeps its timer going without asking the agent, so it notices the end of the
    // pause at its next tick.
    if (paused.get()) {
        sleepThenPoll(loop);
        return;
    }
    std::weak_ptr<ScreenSession> weak = weak_from_this();
    runBlocking<uint32_t>(
        *workers_, main_, [client = loop->client] { return client.regionHash(); },
        [weak, loop](Outcome<uint32_t> outcome) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!outcome.ok()) {
                self->statusLine.set("offline: " + outcome.errorText());
                self->sleepThenPoll(loop);
                return;
            }
            // An empty lastHash_ equals no value, so the first answer, and the first after a
            // reset, leads to a capture.
            if (self->lastHash_ == *outcome.value) {
                self->sleepThenPoll(loop);
                return;
            }
            self->lastHash_ = *outcome.value;
            self->capture(loop, [weak, loop] {
                if (auto again = weak.lock())
                    again->sleepThenPoll(loop);
            });
        });
}

void ScreenSession::capture(std::shared_ptr<Loop> loop, std::function<void()> then) {
    // Taken before the work is queued, so the time shown includes any wait for a free worker.
    const auto started = std::chrono::steady_clock::now();
    std::weak_ptr<ScreenSession> weak = weak_from_this();
    runBlocking<AmigaScreenshot>(
        *workers_, main_, [client = loop->client] { return client.screenshot(screenshotTimeout); },
        [weak, started, then = std::move(then)](Outcome<AmigaScreenshot> outcome) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!outcome.ok()) {
                self->statusLine.set("capture failed: " + outcome.errorText());
            } else {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - started)
                                    .count();
                auto shot = std::make_shared<const AmigaScreenshot>(std::move(*outcome.value));
                // The size first, so that scaling and click mapping follow a new screen mode.
                self->screenSize.set({double(shot->width), double(shot->height)});
                self->statusLine.set(std::to_string(shot->width) + "\u00d7" + std::to_string(shot->height) +
                                     " \u2014 frame in " + std::to_string(ms) + " ms");
                self->image.set(std::move(shot));
            }
            // Runs after a failed capture too; otherwise one failure would end the polling.
            then();
        });
}

void ScreenSession::sendInput(std::function<void(const AmigaClient&)> send,
                              std::chrono::milliseconds settle) {
    if (!client_)
        return;
    std::weak_ptr<ScreenSession> weak = weak_from_this();
    auto main = main_;
    runBlocking<Done>(
        *workers_, main_,
        [client = *client_, send = std::move(send)] {
            try {
                send(client);
            } catch (const std::exception&) {
                // Lost input is not reported; the next frame shows what happened.
            }
            return Done{};
        },
        [weak, main, settle](Outcome<Done>) {
            // Forgetting the hash makes the next successful poll capture even if the hash is
            // unchanged. The executor is held on its own, since the session may be gone by the
            // time this runs.
            main->postAfter(settle, [weak] {
                if (auto self = weak.lock())
                    self->lastHash_.reset();
            });
        });
}

void ScreenSession::click(double x, double y, uint8_t button, int count) {
    const auto size = screenSize.get();
    // Cuts toward zero and keeps the result within 0 to extent - 1: at a width of 640, both 639.8
    // and 700 give 639, and -3 gives 0.
    const auto clamp = [](double value, double extent) {
        const int64_t v = int64_t(std::trunc(value));
        return std::max<int64_t>(0, std::min<int64_t>(v, int64_t(extent) - 1));
    };
    const int64_t cx = clamp(x, size.width);
    const int64_t cy = clamp(y, size.height);
    const uint8_t clicks = uint8_t(std::clamp(count, 0, 3));
    sendInput([=](const AmigaClient& client) { client.click(cx, cy, button, clicks); }, clickSettle);
}

void ScreenSession::type(const std::string& text) {
    sendInput([text](const AmigaClient& client) { client.type(text); }, std::chrono::milliseconds(0));
}

void ScreenSession::press(const std::string& key) {
    const auto found = amigaRawkeys().find(key);
    if (found == amigaRawkeys().end())
        return;
    const uint8_t code = found->second;
    sendInput([code](const AmigaClient& client) { client.pressKey(code, 0); }, std::chrono::milliseconds(0));
}

} // namespace FleetKit
