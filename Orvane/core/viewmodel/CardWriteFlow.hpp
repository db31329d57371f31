#pragma once

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "Orvane/core/desktop/Disk.hpp"

namespace Orvane {

class MainViewModel;

// Putting a finished image onto a card: after a build whose destination is the card, or on its
// own from the flash-existing mode. It checks the target, asks for confirmation, unmounts the
// card, opens it, writes and verifies the image, mounts the card again and reports in the build
// log and the build screen's error text. The device work runs on the flow's own thread (the
// build's thread after a build); everything it reads or changes of the view model, it does on the
// main thread. Owned by the main view model.
class CardWriteFlow {
public:
    explicit CardWriteFlow(MainViewModel& model);
    ~CardWriteFlow();
    CardWriteFlow(const CardWriteFlow&) = delete;
    CardWriteFlow& operator=(const CardWriteFlow&) = delete;

    // After a successful build, on the build's thread: true when no card write is wanted or it
    // succeeded, false when the image did not reach the card.
    bool writeImageToCardAfterBuild(std::stop_token stop);
    // "Write to Card" in the flash-existing mode; main thread; returns at once.
    void flashSelectedImage();
    // The confirmation sheet's answer; main thread. Without a pending question, nothing happens.
    void resolveConfirm(bool answer);
    // Ends waits and joins the flow's own thread; the view model calls it before it goes.
    void shutDown();

    // The card write itself, on a thread that is not the main thread; `afterBuild` when the image is
    // the one the running build has just made.
    bool writeImageToCard(const std::filesystem::path& image, const std::string& diskID, bool full,
                          bool verify, const std::string& title, std::stop_token stop,
                          bool afterBuild = false);

private:
    template <typename F> auto onMain(F work) -> decltype(work());
    bool confirm(const std::string& diskID, const std::string& imageName, std::stop_token stop);

    MainViewModel& model_;
    std::atomic<bool> shuttingDown_ = false;
    std::atomic<bool> flashing_ = false; // a flash-existing write is between its start and its end
    std::mutex answerLock_;
    std::shared_ptr<std::promise<bool>> pendingAnswer_;
    std::jthread flashThread_;
};

} // namespace Orvane
