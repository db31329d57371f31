#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fleetkit/agent/AmigaClient.hpp"
#include "fleetkit/fleet/Executor.hpp"
#include "fleetkit/fleet/Observable.hpp"

namespace FleetKit {

struct ScreenSize {
    double width = 640;
    double height = 256;
    bool operator==(const ScreenSize&) const = default;
};

// The model behind the screenshot window: every half second it asks the agent for the screen's
// hash and fetches a screenshot only when the hash differs from the frame on show; it forwards
// clicks, text and keys, forgetting the hash after each so that the next poll shows their effect.
// Lives on the main executor; agent calls run on the workers.
class ScreenSession : public std::enable_shared_from_this<ScreenSession> {
public:
    static constexpr std::chrono::milliseconds pollInterval{500};
    static constexpr std::chrono::milliseconds clickSettle{150};
    static constexpr double screenshotTimeout = 60;

    static std::shared_ptr<ScreenSession> make(std::shared_ptr<Executor> main,
                                               std::shared_ptr<WorkerPool> workers);

    Observable<std::shared_ptr<const AmigaScreenshot>> image;
    Observable<ScreenSize> screenSize;
    Observable<std::string> statusLine{"connecting\u2026"};
    Observable<bool> paused{false};

    // Starts the polling loop with this client, unless one runs.
    void start(AmigaClient client);
    // Ends the loop once its current round is done; image, size, status and hash stay.
    void stop();
    bool running() const { return loop_ != nullptr; }
    void click(double x, double y, uint8_t button, int count);
    void type(const std::string& text);
    void press(const std::string& key);
    void invalidateFrame() { lastHash_.reset(); }
    std::optional<uint32_t> lastHash() const { return lastHash_; }

private:
    struct Loop;
    ScreenSession(std::shared_ptr<Executor> main, std::shared_ptr<WorkerPool> workers);
    void capture(std::shared_ptr<Loop> loop, std::function<void()> then);
    void sleepThenPoll(std::shared_ptr<Loop> loop);
    void poll(std::shared_ptr<Loop> loop);
    void sendInput(std::function<void(const AmigaClient&)> send, std::chrono::milliseconds settle);

    std::shared_ptr<Executor> main_;
    std::shared_ptr<WorkerPool> workers_;
    std::optional<AmigaClient> client_;
    std::shared_ptr<Loop> loop_;
    std::optional<uint32_t> lastHash_;
};

} // namespace FleetKit
