#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Orvane/core/run/BuildProgress.hpp"
#include "Orvane/core/run/BuildTask.hpp"
#include "buildkit/model/BuildOutcome.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/pipeline/ImageStaging.hpp"
#include "diskkit/device/BlockDevice.hpp"

namespace Orvane {

class BuildActivityState;
class BuildStatusNotifier;

// The state of the one build that can run at a time, and the same closing of every build
// whatever started it: a success, failure or cancel line in the log, a status text, an error
// message for the window, a notification, and the question what happens to an image a failed or
// cancelled build left behind. It does no build work itself. Main thread only.
class BuildController : public QObject {
    Q_OBJECT
public:
    struct UnfinishedImage {
        BuildKit::Uuid id; // fresh for every record: every left-behind image is a new question
        std::filesystem::path url;
        int64_t bytes = 0;
        bool wasCancelled = false;
        // The image that was at the build's output before it began, which stays as it was.
        std::optional<std::filesystem::path> earlierImage;
        // What the file at `url` was when it was set aside: "Delete" removes only that file, not
        // one that another build or the command line has finished under the name since.
        std::optional<DiskKit::HostFileIdentity> identity;
    };

    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // The build step: runs on the build's thread, throws what ended the build; a stop request on
    // the token is the user's cancel.
    using BuildStep = std::function<void(std::stop_token)>;
    // The delivery step (the card write when one is wanted): runs on the build's thread after a
    // successful build step; answers whether the image reached its destination. It should not
    // throw; if it does, the image counts as not delivered.
    using DeliverStep = std::function<bool(std::stop_token)>;

    // Without a notifier the shared one is used outside the command-line mode; without an
    // activity state the shared one.
    explicit BuildController(bool isHeadless, BuildStatusNotifier* notifier = nullptr,
                             BuildActivityState* activity = nullptr, QObject* parent = nullptr);
    ~BuildController() override;

    bool isBuilding() const { return isBuilding_; }
    // How the last build since the program started ended; none before the first one ends.
    enum class Ending { none, succeeded, cancelled, failed };
    Ending lastEnding() const { return lastEnding_; }
    bool isCancellingBuild() const { return isCancellingBuild_; }
    BuildProgress* progress() const { return progress_; }
    const std::optional<UnfinishedImage>& unfinishedImage() const { return unfinishedImage_; }
    bool isHeadless() const { return isHeadless_; }
    const std::optional<std::filesystem::path>& imageURL() const { return imageURL_; }
    // Where the build writes until its image is complete: a fresh hidden name beside imageURL for
    // every build, moved over it only by a build that succeeded.
    const std::optional<std::filesystem::path>& workingImageURL() const { return workingImageURL_; }
    // The output as this build resolved it when it began, which the engine dispatch writes and
    // an unfinished image is set aside in; none without an image.
    const std::shared_ptr<BuildKit::ImageStaging::Target>& stagingTarget() const { return target_; }
    std::chrono::system_clock::time_point startedAt() const { return startedAt_; }
    bool hasTask() const { return task_ != nullptr; }

    // Wired by the owner: append a log line, make the log complete on disk, show (or clear) the
    // build error of the window.
    std::function<void(const std::string&)> log;
    std::function<void()> saveLog;
    std::function<void(const std::optional<std::string>&)> reportError;

    void setClock(Clock clock) { now_ = std::move(clock); }
    // A cancelled build's unfinished image is removed instead of set aside: nobody is there to
    // ask, and a build stopped by a signal was meant to leave nothing behind.
    void setRemovesCancelledImage(bool removes) { removesCancelledImage_ = removes; }

    // Starts a build that will write `imageURL`.
    void begin(const std::optional<std::filesystem::path>& imageURL);
    // Starts the build's task: `build`, then `deliver`, on a thread of their own; the ending comes
    // back to the main thread, goes through finish() or finishSucceeded(), clears the task and
    // emits buildEnded().
    void run(BuildStep build, DeliverStep deliver);
    // Ends a build that failed or was cancelled.
    void finish(std::exception_ptr error);
    // Ends a build whose image was built; `delivered`: it also reached its destination.
    void finishSucceeded(bool delivered);
    void requestCancel();
    void resolveUnfinishedImage(bool keep);

    // The record of the build that runs or ran last, fresh when a build begins: what it was asked
    // for, and what each step installed, left out and copied. The build's threads report into it
    // (it locks itself); a build that succeeds ends with its account.
    const std::shared_ptr<BuildKit::BuildOutcome>& outcome() const { return outcome_; }
    // "Done", or what a finished build left out ("Done — left out: RiVA, CLICon", "Done — left
    // out: RiVA, CLICon and 3 more").
    std::string doneText() const;

    // "1h 2m 5s", "2m 3s", "9s".
    static std::string durationText(int64_t seconds);
    // Whether an error ends a build as a cancel rather than a failure.
    static bool isCancellation(std::exception_ptr error);
    // Whether an error stopped the build before it wrote anything, for what it lacks: a refusal,
    // which the command line ends as it ends a build its check refused.
    static bool isRefusal(std::exception_ptr error);

signals:
    void isBuildingChanged(bool building);
    void isCancellingBuildChanged(bool cancelling);
    void unfinishedImageChanged();
    void buildEnded();

private:
    void setIsBuilding(bool building);
    void setIsCancellingBuild(bool cancelling);
    void setUnfinishedImage(std::optional<UnfinishedImage> image);
    std::string elapsedText() const;
    void examineUnfinishedImage(bool cancelled);
    void writeLog(const std::string& line) const;
    void report(const std::optional<std::string>& message) const;
    BuildStatusNotifier* notifier() const;

    bool isBuilding_ = false;
    Ending lastEnding_ = Ending::none;
    bool isCancellingBuild_ = false;
    BuildProgress* progress_;
    std::optional<UnfinishedImage> unfinishedImage_;
    bool isHeadless_;
    bool removesCancelledImage_ = false;
    std::optional<std::filesystem::path> imageURL_;
    std::optional<std::filesystem::path> workingImageURL_;
    std::shared_ptr<BuildKit::ImageStaging::Target> target_;
    std::chrono::system_clock::time_point startedAt_;
    std::unique_ptr<BuildTask> task_;
    BuildStatusNotifier* notifier_;
    BuildActivityState* activity_;
    Clock now_;
    std::shared_ptr<BuildKit::BuildOutcome> outcome_;
};

} // namespace Orvane
