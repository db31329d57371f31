/*
 * Drives one build from start to ending. begin() sets up the state, run() puts the build step and
 * then the delivery step on a thread of their own, and the ending comes back to this object
 * through a queued call. There an error goes to finish() and anything else to finishSucceeded();
 * both let go of the output, write the log and notify the user, and buildEnded() follows.
 * requestCancel() only asks the thread to stop, so a cancelled build ends along the same path.
 * What a broken build leaves on disk is examined by finish() and settled later by
 * resolveUnfinishedImage().
 */
#include "Orvane/core/run/BuildController.hpp"

#include <QDateTime>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "Orvane/core/model/BuildError.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/run/BuildStatusNotifier.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/nativecore/TextSplit.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::localized;

namespace {

// An exception_ptr can't be inspected directly, so the helpers here rethrow it and let the catch
// clauses pick out the type.
std::string userDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string technicalDescription(std::exception_ptr error) {
    try {
        // BuildError has to be caught ahead of std::exception, so that the log gets its
        // technical() text and not the what() shown to the user.
        std::rethrow_exception(error);
    } catch (const BuildError& e) {
        return e.technical();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The time of day as the user's locale writes it, with seconds and without a time zone.
std::string timeOfDay(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const QTime time = QDateTime::fromMSecsSinceEpoch(ms).time();
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::LongFormat);
    // In a Qt time format "t" stands for the time zone. Removing " t" first takes the space before
    // it along, so "HH:mm:ss t" becomes "HH:mm:ss"; the second removal catches every "t" that is
    // left.
    format.remove(QLatin1String(" t")).remove(QLatin1Char('t'));
    return locale.toString(time, format.trimmed()).toStdString();
}

} // namespace

BuildController::BuildController(bool isHeadless, BuildStatusNotifier* notifier, BuildActivityState* activity,
                                 QObject* parent)
    : QObject(parent), progress_(new BuildProgress(this)), isHeadless_(isHeadless),
      startedAt_(std::chrono::system_clock::now()), notifier_(notifier),
      activity_(activity ? activity : &BuildActivityState::shared()),
      now_([] { return std::chrono::system_clock::now(); }),
      outcome_(std::make_shared<BuildKit::BuildOutcome>()) {}

BuildController::~BuildController() {
    // The build's thread must not outlive what it reports to.
    if (task_)
        task_->cancel();
    // This waits for the thread, so the cancel has to come first or the wait would last as long as
    // the build. An ending already queued is dropped by Qt together with this object, and then
    // neither finish() nor buildEnded() runs.
    task_.reset();
}

// None for a headless build, so callers have to test the result before they notify.
BuildStatusNotifier* BuildController::notifier() const {
    if (isHeadless_)
        return nullptr;
    return notifier_ ? notifier_ : &BuildStatusNotifier::shared();
}

void BuildController::writeLog(const std::string& line) const {
    if (log)
        log(line);
}

void BuildController::report(const std::optional<std::string>& message) const {
    if (reportError)
        reportError(message);
}

// `imageURL_` must be set before this is called with true, since the path to hold is taken from
// it. The record is updated before the signal, so a listener to isBuildingChanged() finds the hold
// already taken or released.
void BuildController::setIsBuilding(bool building) {
    // Every assignment refreshes the activity record, even of the value it already had.
    activity_->setBuildingImagePath(building && imageURL_
                                        ? std::optional(BuildActivityState::standardizedPath(*imageURL_))
                                        : std::nullopt);
    if (isBuilding_ == building)
        return;
    isBuilding_ = building;
    emit isBuildingChanged(building);
}

void BuildController::setIsCancellingBuild(bool cancelling) {
    if (isCancellingBuild_ == cancelling)
        return;
    isCancellingBuild_ = cancelling;
    emit isCancellingBuildChanged(cancelling);
}

void BuildController::setUnfinishedImage(std::optional<UnfinishedImage> image) {
    unfinishedImage_ = std::move(image);
    emit unfinishedImageChanged();
}

std::string BuildController::durationText(int64_t s) {
    // 3725 seconds give "1h 2m 5s". Smaller units are written even when zero, so 3600 gives "1h 0m
    // 0s" and 60 gives "1m 0s".
    const int64_t h = s / 3600, m = (s % 3600) / 60, r = s % 60;
    if (s >= 3600)
        return std::to_string(h) + "h " + std::to_string(m) + "m " + std::to_string(r) + "s";
    if (s >= 60)
        return std::to_string(m) + "m " + std::to_string(r) + "s";
    return std::to_string(r) + "s";
}

std::string BuildController::elapsedText() const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now_() - startedAt_).count();
    // The system clock can be set back during a build, which would make the difference negative;
    // it then counts as zero.
    return durationText(std::max<int64_t>(elapsed, 0));
}

bool BuildController::isCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const BuildKit::BuildCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A refusal can come from either of two error types, each with its own kind. Any other exception
// counts as a failure.
bool BuildController::isRefusal(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const BuildError& e) {
        return e.kind() == BuildError::Kind::refused;
    } catch (const BuildKit::NativeBuildEngineError& e) {
        return e.kind() == BuildKit::NativeBuildEngineError::Kind::refused;
    } catch (...) {
        return false;
    }
}

void BuildController::begin(const std::optional<fs::path>& imageURL) {
    imageURL_ = imageURL;
    // Resolved once, here, as the checks before the build found it: a link at the output that
    // changes while the build runs changes nothing of where it writes.
    target_ = imageURL ? BuildKit::ImageStaging::target(*imageURL) : nullptr;
    // The build writes to this path and not to the output's own name, so an image already there
    // survives a build that breaks off.
    workingImageURL_ = target_ ? std::optional(target_->workingPath()) : std::nullopt;
    startedAt_ = now_();
    // A fresh object for each build, so that the summary can't list what an earlier one installed
    // or left out.
    outcome_ = std::make_shared<BuildKit::BuildOutcome>();
    // Comes after `imageURL_` and `target_` are set, because the activity record takes its hold
    // from the image path.
    setIsBuilding(true);
    if (auto* n = notifier())
        n->buildDidStart();
    progress_->reset();
    progress_->setStatusText(localized("Starting…"));
}

// Sets up none of the state that the endings read, such as the start time, the image and the
// outcome; that is the work of begin().
void BuildController::run(BuildStep build, DeliverStep deliver) {
    // One build at a time: starting a second would leave the first one's ending unaccounted for.
    if (task_)
        std::abort();
    QPointer<BuildController> self(this);
    task_ = std::make_unique<BuildTask>(
        [self, build = std::move(build), deliver = std::move(deliver)](std::stop_token stop) {
            std::exception_ptr error;
            bool delivered = false;
            try {
                build(stop);
            } catch (...) {
                error = std::current_exception();
            }
            if (!error) {
                try {
                    // Without a delivery step there is nothing that could fail, so the build
                    // counts as delivered.
                    delivered = deliver ? deliver(stop) : true;
                } catch (...) {
                    // An exception here doesn't make the build a failed one: the image is
                    // complete, and finishSucceeded() reports that the card does not hold it.
                    delivered = false;
                }
            }
            // The controller joins this thread before it goes away, so `self` is still there; the
            // ending is handled on the main thread.
            QMetaObject::invokeMethod(
                self.data(),
                [self, error, delivered] {
                    if (!self)
                        return;
                    if (error)
                        self->finish(error);
                    else
                        self->finishSucceeded(delivered);
                    // The build's thread has posted this as its last act: joining it is immediate.
                    self->task_.reset();
                    // Emitted after `task_` is cleared, so a listener may start the next build at
                    // once; with the task still set, run() would abort the program.
                    emit self->buildEnded();
                },
                Qt::QueuedConnection);
        });
}

// Runs for every build step that threw. The steps below depend on their order: the cancel flag is
// read before it is cleared, the leftover image is examined while `target_` still exists, and the
// log is saved last so that it holds all lines.
void BuildController::finish(std::exception_ptr error) {
    const std::string duration = elapsedText();
    // A step interrupted by the cancel may throw some other error, such as a failed write. Once a
    // cancel was requested, any error therefore ends as cancelled and not as failed.
    const bool cancelled = isCancellation(error) || isCancellingBuild_;
    // Set before setIsBuilding() emits, so that a listener can already read how the build ended.
    lastEnding_ = cancelled ? Ending::cancelled : Ending::failed;
    setIsBuilding(false);
    setIsCancellingBuild(false);
    if (cancelled) {
        // Passes no message, because a cancel is not an error to show.
        report(std::nullopt);
        writeLog("⏹ Build cancelled after " + duration);
        progress_->setStatusText(localized("Cancelled"));
    } else if (isRefusal(error)) {
        const std::string message = userDescription(error);
        report(localized("Build refused: %@", {message}));
        writeLog("❌ Build refused after " + duration + ": " + technicalDescription(error));
        if (auto* n = notifier())
            n->notifyFailed(message, duration);
    } else {
        const std::string message = userDescription(error);
        report(localized("Build failed: %@", {message}));
        writeLog("❌ Build failed after " + duration + ": " + technicalDescription(error));
        if (auto* n = notifier())
            n->notifyFailed(message, duration);
    }
    examineUnfinishedImage(cancelled);
    // The folder the output lies in is held open only while the build needs it: a card or stick
    // holding it can be ejected once the build has ended.
    target_.reset();
    if (saveLog)
        saveLog();
}

// Decides what becomes of the partly written image. An empty one is removed without a word, a
// cancelled one is removed if `removesCancelledImage_` is set, and any other is set aside and
// reported.
void BuildController::examineUnfinishedImage(bool cancelled) {
    if (!imageURL_ || !workingImageURL_)
        return;
    struct stat st {};
    // No file at the working path means that the build broke off before creating one, so nothing
    // is left to settle.
    if (::stat(workingImageURL_->c_str(), &st) != 0)
        return;
    // An image can be sparse, with a length far above what was written, so the space really
    // allocated is measured. st_blocks counts units of 512 bytes: 2048 blocks are 1 MiB, whatever
    // the file's length.
    const int64_t allocated = static_cast<int64_t>(st.st_blocks) * 512;
    // The length stands in where the file system reports no allocated blocks, so that a file with
    // content isn't taken for an empty one.
    const int64_t bytes = allocated > 0 ? allocated : static_cast<int64_t>(st.st_size);
    if (bytes <= 0) {
        std::error_code ignored;
        fs::remove(*workingImageURL_, ignored);
        return;
    }
    if (cancelled && removesCancelledImage_) {
        std::error_code ec;
        fs::remove(*workingImageURL_, ec);
        std::error_code absent;
        // symlink_status() doesn't follow links, so a link at the output counts as present even
        // when its target is gone. A status that can't be read counts as present too.
        const bool earlier = fs::symlink_status(*imageURL_, absent).type() != fs::file_type::not_found;
        writeLog(ec ? "WARN: could not remove the incomplete image " + workingImageURL_->string() + ": " +
                          ec.message()
                    : "Removed the incomplete image" +
                          (earlier ? "; " + imageURL_->filename().string() + " was not changed." : "."));
        return;
    }
    // Never over the image that was there, and never under the output's own name, where it would
    // later pass for a finished build.
    const fs::path url = target_ ? BuildKit::ImageStaging::setAside(*target_) : *workingImageURL_;
    std::error_code ec;
    const std::optional<fs::path> earlier =
        fs::symlink_status(*imageURL_, ec).type() != fs::file_type::not_found ? imageURL_ : std::nullopt;
    const std::string name = url.filename().string();
    const std::string size = DiskKit::byteCountText(bytes);
    const std::string unchanged = earlier ? "; " + earlier->filename().string() + " was not changed" : "";
    // A headless build only logs the leftover. It records no UnfinishedImage, so
    // resolveUnfinishedImage() has nothing to act on.
    if (isHeadless_) {
        writeLog("NOTE: " + name + " (" + size + ") is INCOMPLETE and was left in place" + unchanged + ".");
        return;
    }
    writeLog("NOTE: " + name + " (" + size + ") is incomplete" + unchanged + ".");
    // The identity is taken now, so that resolveUnfinishedImage() can tell later whether the name
    // still leads to this same file.
    setUnfinishedImage(UnfinishedImage{BuildKit::Uuid::random(), url, bytes, cancelled, earlier,
                                       DiskKit::HostFileIdentity::ofPath(url)});
}

// Runs when the build step did not throw. `delivered` false means that the image was made but the
// delivery step returned false or threw.
void BuildController::finishSucceeded(bool delivered) {
    const std::string duration = elapsedText();
    const std::string time = timeOfDay(now_());
    const std::string name = imageURL_ ? imageURL_->filename().string() : "image";
    // One snapshot serves the summary, the names left out and the choice of the closing line, so
    // these agree with each other.
    const auto account = outcome_->account();
    const std::string missing = BuildKit::joinedText(account.missingNames(), ", ");
    progress_->setStatusText(doneText());
    // Closes the hold on the output's folder before the ending is announced, so that its volume
    // can be ejected from then on.
    target_.reset();
    // Speaks of the image alone, so it is also set when the delivery to the card failed.
    lastEnding_ = Ending::succeeded;
    setIsBuilding(false);
    setIsCancellingBuild(false);
    // The closing summary: what the build installed, what it left out and why, what it copied.
    const auto summary = account.lines();
    if (!summary.empty()) {
        writeLog(localized("Summary of %@:", {name}));
        for (const auto& line : summary)
            writeLog("  " + line);
    }
    // Names left out matter here only after a delivery. If the card does not hold the image, that
    // is the closing line, and the missing names appear in the summary and the status text.
    if (delivered && !account.complete()) {
        writeLog("⚠️ Build complete without " + missing + ": " + name + " [" + time + "] — " + duration +
                 " (see the summary above).");
        if (auto* n = notifier())
            n->notifyFinishedWithout(name, duration, missing);
    } else if (delivered) {
        writeLog("✅ Build complete: " + name + " [" + time + "] — " + duration);
        if (auto* n = notifier())
            n->notifyFinished(name, duration);
    } else {
        // Not "not written": a write that failed part-way has changed the card, and the lines
        // above say how.
        writeLog("⚠️ Image built: " + name + " [" + time + "] — " + duration +
                 ", but the card does not hold it (see above).");
        if (auto* n = notifier())
            n->notifyFailed(localized("%@ was built, but the card does not hold it.", {name}), duration);
    }
    if (saveLog)
        saveLog();
}

std::string BuildController::doneText() const {
    const auto account = outcome_->account();
    if (account.complete())
        return localized("Done");
    // A status beside the build buttons: the first names, and how many more the summary holds.
    auto names = account.missingNames();
    if (names.size() <= 2)
        return localized("Done — left out: %@", {BuildKit::joinedText(names, ", ")});
    // Counted before the list is cut: with five names the text shows the first two "and 3 more".
    const auto more = static_cast<long long>(names.size() - 2);
    names.resize(2);
    return localized("Done — left out: %@ and %lld more", {BuildKit::joinedText(names, ", "), more});
}

void BuildController::requestCancel() {
    // A repeated request does nothing. `isBuilding_` stays true until the thread has really ended,
    // as the build may take a while to reach a point where it can stop.
    if (!isBuilding_ || isCancellingBuild_)
        return;
    setIsCancellingBuild(true);
    writeLog("⏹ Cancel requested — stopping at the next safe point…");
    progress_->setStatusText(localized("Cancelling…"));
    if (task_)
        task_->cancel();
}

// Keeping leaves the file where it was set aside and only drops the record.
void BuildController::resolveUnfinishedImage(bool keep) {
    if (!unfinishedImage_)
        return;
    if (!keep) {
        const fs::path url = unfinishedImage_->url;
        const std::string name = url.filename().string();
        // Time may have passed since the build ended, and another file may lie under this name by
        // now. It is spared if both identities are known and differ; if either is unknown, the
        // removal is tried.
        const auto now = DiskKit::HostFileIdentity::ofPath(url);
        std::error_code ec;
        if (now && unfinishedImage_->identity && *now != *unfinishedImage_->identity)
            writeLog("WARN: " + name + " was not removed: it is another file now, not the incomplete image.");
        else if (fs::remove(url, ec) && !ec)
            writeLog("Removed the incomplete image " + name + ".");
        else
            writeLog("WARN: could not remove " + name + ": " +
                     (ec ? ec.message() : std::string("No such file or directory")));
    }
    // Cleared even after a failed removal, so the same leftover can't be settled twice.
    setUnfinishedImage(std::nullopt);
}

} // namespace Orvane
