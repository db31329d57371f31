/*
 * Moves floppy images between files and a FloppyBackend, one operation at a time, on a worker
 * thread. The calls that start an operation check their file on the caller's thread, then
 * startRead or startWrite packs the job into closures for run: work and conclude execute on the
 * worker, done on the controller's own thread. The worker changes no field itself; progress and
 * the final outcome come back as queued calls, so fields and signals need no lock. busy_ is the
 * gate: run sets it before the thread starts, and the closing queued call clears it.
 */
#include "Orvane/core/floppy/FloppyController.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "Orvane/core/settings/UserDefaults.hpp"
#include "diskkit/device/HostInput.hpp"

namespace Orvane {

namespace fs = std::filesystem;

namespace {

// SCP flux images of a whole disk stay far below this; anything larger is no floppy image.
constexpr uint64_t largestScpImage = 64ull * 1024 * 1024;

QString nameOf(const fs::path& path) {
    return QString::fromStdString(path.filename().string());
}

QString systemError(const QString& what, int error) {
    return what + ": " + QString::fromLocal8Bit(std::strerror(error));
}

// An empty file beside `destination` for a read to fill, or the reason there can be none.
std::optional<QString> makeTemporaryBeside(const fs::path& destination, fs::path& temporary) {
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return "The folder " + QString::fromStdString(folder.string()) + " does not exist";
    // For "Work.adf" the pattern is ".Work.adf.XXXXXX". The file must lie in the destination's own
    // folder because rename cannot cross file systems.
    std::string pattern =
        (folder / std::string(".").append(destination.filename().string()).append(".XXXXXX")).string();
    // mkstemp replaces the X's in the string itself, so pattern holds the real name afterwards. It
    // creates the file with access for the owner alone, hence the change of mode below.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return systemError("Cannot write in " + QString::fromStdString(folder.string()), errno);
    // A finished image gets the permissions a new file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    temporary = pattern;
    return std::nullopt;
}

// Flushes the finished read and puts it in place of the destination.
std::optional<QString> commit(const fs::path& temporary, const fs::path& destination) {
    // Syncing before the rename keeps a power loss from leaving the final name on data that never
    // reached the disk.
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Kept at once, since close may overwrite errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return systemError("Cannot save " + nameOf(destination), error);
    }
    ::close(fd);
    // rename replaces an existing destination in one step, so a reader sees either the old image
    // or the whole new one. On failure the temporary file remains for startRead's conclude step to
    // remove.
    if (::rename(temporary.c_str(), destination.c_str()) != 0)
        return systemError("Cannot save " + nameOf(destination), errno);
    return std::nullopt;
}

} // namespace

FloppyController::FloppyController(std::shared_ptr<FloppyBackend> backend, UserDefaults* defaults,
                                   QObject* parent)
    : QObject(parent), backend_(std::move(backend)),
      defaults_(defaults ? defaults : &UserDefaults::standard()) {}

// The join has to come before the object goes: the worker posts calls to this controller until its
// end. Calls still queued are dropped by Qt along with the receiver, so no onRead follows
// destruction.
FloppyController::~FloppyController() {
    worker_.request_stop();
    if (worker_.joinable())
        worker_.join();
}

void FloppyController::dismissLastError() {
    setLastError(std::nullopt);
}

// Only raises the stop token; the backend has to notice it. busy_ stays true until the closing
// call arrives, so no new operation can begin in between.
void FloppyController::cancel() {
    if (busy_)
        worker_.request_stop();
}

bool FloppyController::readADF(const fs::path& destination, std::optional<bool> highDensity,
                               ReadHandler onRead) {
    if (busy_)
        return false;
    const bool high = highDensity.value_or(FloppyOptions::readsHighDensity(*defaults_));
    // The closure holds its own reference to the backend, so the worker does not reach into the
    // controller for it.
    auto backend = backend_;
    return startRead(
        destination, high ? adfHighDensityBytes : adfDoubleDensityBytes,
        [backend, high](const fs::path& temporary, const FloppyDriveSettings& settings,
                        const FloppyBackend::ProgressHandler& progress, std::stop_token stop) {
            backend->readADF(temporary, high, settings, progress, stop);
        },
        std::move(onRead));
}

// Passes no expected size, so the length check in startRead is skipped and a flux image of
// whatever length the backend wrote is committed.
bool FloppyController::readSCP(const fs::path& destination, ReadHandler onRead) {
    if (busy_)
        return false;
    auto backend = backend_;
    return startRead(
        destination, std::nullopt,
        [backend](const fs::path& temporary, const FloppyDriveSettings& settings,
                  const FloppyBackend::ProgressHandler& progress,
                  std::stop_token stop) { backend->readSCP(temporary, settings, progress, stop); },
        std::move(onRead));
}

bool FloppyController::writeADF(const fs::path& source) {
    if (busy_)
        return false;
    DiskKit::Bytes bytes;
    try {
        bytes = DiskKit::readFileInput(source, uint64_t(adfHighDensityBytes));
    } catch (const std::exception& error) {
        return refuse(nameOf(source) + " is not an ADF floppy image (" + QString::fromUtf8(error.what()) +
                      ")");
    }
    // An ADF is a bare run of sectors without a signature, so the exact length is the one thing
    // that can be checked here.
    if (int64_t(bytes.size()) != adfDoubleDensityBytes && int64_t(bytes.size()) != adfHighDensityBytes)
        return refuse(nameOf(source) + " is not an ADF floppy image: it holds " +
                      QString::number(bytes.size()) + " bytes, a floppy image " +
                      QString::number(adfDoubleDensityBytes) + " (DD) or " +
                      QString::number(adfHighDensityBytes) + " (HD)");
    auto backend = backend_;
    return startWrite(source, std::move(bytes),
                      [backend](DiskKit::ByteView adf, const FloppyDriveSettings& settings,
                                const FloppyBackend::ProgressHandler& progress,
                                std::stop_token stop) { backend->writeADF(adf, settings, progress, stop); });
}

bool FloppyController::writeSCP(const fs::path& source) {
    if (busy_)
        return false;
    DiskKit::Bytes bytes;
    try {
        bytes = DiskKit::readFileInput(source, largestScpImage);
    } catch (const std::exception& error) {
        return refuse(nameOf(source) + " is not an SCP flux image (" + QString::fromUtf8(error.what()) + ")");
    }
    // The length test comes first so that the three signature bytes are there to be read.
    if (bytes.size() < 16 || bytes[0] != 'S' || bytes[1] != 'C' || bytes[2] != 'P')
        return refuse(nameOf(source) + " is not an SCP flux image");
    auto backend = backend_;
    return startWrite(source, std::move(bytes),
                      [backend](DiskKit::ByteView scp, const FloppyDriveSettings& settings,
                                const FloppyBackend::ProgressHandler& progress,
                                std::stop_token stop) { backend->writeSCP(scp, settings, progress, stop); });
}

// Returns false so that a caller can report and leave in one statement. Status line, progress and
// busy_ keep their values, as no operation has begun.
bool FloppyController::refuse(const QString& error) {
    setLastError(error);
    return false;
}

bool FloppyController::startRead(const fs::path& destination, std::optional<int64_t> expectedSize,
                                 std::function<void(const fs::path&, const FloppyDriveSettings&,
                                                    const FloppyBackend::ProgressHandler&, std::stop_token)>
                                     read,
                                 ReadHandler onRead) {
    // The temporary file is made before run, on the caller's thread, so a missing or unwritable
    // folder is refused at once and the drive stays idle.
    fs::path temporary;
    if (auto problem = makeTemporaryBeside(destination, temporary))
        return refuse(*problem);
    run(
        "Reading the floppy into " + nameOf(destination) + "\u2026",
        [read, temporary](const FloppyDriveSettings& settings, const FloppyBackend::ProgressHandler& progress,
                          std::stop_token stop) { read(temporary, settings, progress, stop); },
        [temporary, destination, expectedSize](std::optional<QString> error, bool stopped) {
            Outcome outcome;
            // A backend can return normally with too few tracks written. The length is compared
            // before commit, so a short image never replaces the destination; a file whose size
            // cannot be read is reported as 0 bytes.
            if (!error && !stopped && expectedSize) {
                std::error_code sizeError;
                const auto size = fs::file_size(temporary, sizeError);
                if (sizeError || int64_t(size) != *expectedSize)
                    error = "The drive gave " + QString::number(sizeError ? 0 : size) +
                            " bytes, not a whole floppy of " + QString::number(*expectedSize);
            }
            // Still on the worker, so a slow fsync does not block the window.
            if (!error && !stopped)
                error = commit(temporary, destination);
            outcome.succeeded = !error && !stopped;
            // An error outranks a stop: with both, the outcome is neither succeeded nor cancelled,
            // and run shows it as a failure with its text. A stop without an error is a cancel.
            outcome.cancelled = stopped && !error;
            outcome.error = error.value_or(QString());
            // Covers a failed read, a cancel, a wrong length and a failed commit alike. After
            // success the temporary name no longer exists.
            if (!outcome.succeeded)
                ::unlink(temporary.c_str());
            return outcome;
        },
        [this, destination, onRead](const Outcome& outcome) {
            if (!outcome.succeeded)
                return;
            // Set before onRead, because busy_ is already false here and onRead may start another
            // operation, whose status line must then stay.
            setStatusLine("Read the floppy into " + nameOf(destination));
            if (onRead)
                onRead(destination);
        });
    return true;
}

bool FloppyController::startWrite(const fs::path& source, DiskKit::Bytes bytes,
                                  std::function<void(DiskKit::ByteView, const FloppyDriveSettings&,
                                                     const FloppyBackend::ProgressHandler&, std::stop_token)>
                                      write) {
    // std::function copies its closure, so the bytes sit behind a shared pointer: copies share one
    // buffer, and it outlives the view handed to the backend.
    auto image = std::make_shared<const DiskKit::Bytes>(std::move(bytes));
    run(
        "Writing " + nameOf(source) + " to the floppy\u2026",
        [write, image](const FloppyDriveSettings& settings, const FloppyBackend::ProgressHandler& progress,
                       std::stop_token stop) { write(*image, settings, progress, stop); },
        [](std::optional<QString> error, bool stopped) {
            // A write made no file, so there is nothing to remove, whatever the end.
            Outcome outcome;
            outcome.succeeded = !error && !stopped;
            outcome.cancelled = stopped && !error;
            outcome.error = error.value_or(QString());
            return outcome;
        },
        [this, source](const Outcome& outcome) {
            if (outcome.succeeded)
                setStatusLine("Wrote " + nameOf(source) + " to the floppy");
        });
    return true;
}

// Callers must have seen busy_ false; otherwise the join below would wait for a whole operation.
void FloppyController::run(const QString& status, Work work,
                           std::function<Outcome(std::optional<QString> error, bool stopped)> conclude,
                           std::function<void(const Outcome&)> done) {
    if (worker_.joinable())
        worker_.join(); // the last operation's thread, already at its end
    // Taken once, before the thread starts, so changing the settings midway does not affect the
    // running operation.
    const FloppyDriveSettings settings = FloppyOptions::driveSettings(*defaults_);
    setLastError(std::nullopt);
    // Must be reset here, since the steps of the new operation can only raise the value. All
    // resets precede setBusy, so a busyChanged listener finds fresh state.
    setProgress(0);
    setStatusLine(status);
    setBusy(true);
    worker_ = std::jthread([this, settings, work = std::move(work), conclude = std::move(conclude),
                            done = std::move(done)](std::stop_token stop) {
        // Called by the backend off the main thread, so it only computes and posts. 40 of 160
        // gives 0.25; a total of 0 gives 0, which leaves the shown progress as it is.
        const FloppyBackend::ProgressHandler progress = [this](const FloppyBackend::Progress& step) {
            const double fraction = step.total > 0 ? double(step.done) / double(step.total) : 0.0;
            const QString line = QString::fromStdString(step.status);
            QMetaObject::invokeMethod(
                this,
                [this, fraction, line] {
                    // A step delivered after the closing call must not overwrite the final status.
                    if (!busy_)
                        return;
                    // With 0.5 shown, a step of 0.4 leaves 0.5, and one of 1.3 counts as 1.
                    setProgress(std::max(progress_, std::clamp(fraction, 0.0, 1.0)));
                    if (!line.isEmpty())
                        setStatusLine(line);
                },
                Qt::QueuedConnection);
        };
        std::optional<QString> error;
        // An exception leaving a thread function ends the program, so a failure is carried on as
        // text.
        try {
            work(settings, progress, stop);
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
        // The token is read after work returns, so a stop requested just as the work finishes
        // still counts as a cancel, and a read is then discarded.
        const Outcome outcome = conclude(error, stop.stop_requested());
        QMetaObject::invokeMethod(
            this,
            [this, outcome, done] {
                // Success is shown as 1 even if the last step fell short; a cancel or failure
                // leaves progress where it stopped.
                if (outcome.succeeded)
                    setProgress(1);
                else if (outcome.cancelled)
                    setStatusLine("Cancelled");
                else {
                    setStatusLine("Failed");
                    setLastError(outcome.error);
                }
                // Cleared before done, so that a handler called from there can start the next
                // operation.
                setBusy(false);
                done(outcome);
            },
            Qt::QueuedConnection);
    });
}

// This and the setters below store first and emit second, and only on a change, so slots read the
// new value and repeated values cause no signal.
void FloppyController::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged(busy);
}

void FloppyController::setStatusLine(const std::optional<QString>& line) {
    if (statusLine_ == line)
        return;
    statusLine_ = line;
    emit statusLineChanged();
}

void FloppyController::setLastError(const std::optional<QString>& error) {
    if (lastError_ == error)
        return;
    lastError_ = error;
    emit lastErrorChanged();
}

void FloppyController::setProgress(double progress) {
    if (progress_ == progress)
        return;
    progress_ = progress;
    emit progressChanged(progress);
}

} // namespace Orvane
