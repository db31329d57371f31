#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "Orvane/core/floppy/FloppyBackend.hpp"

namespace Orvane {

class UserDefaults;

// The floppy operations of one file manager window: reading a floppy into an ADF or an SCP flux
// image and writing one back, one at a time, on a worker thread, with progress, a status line and
// the text of the last failure. Lives on the main thread; every call and signal is there.
//
// Nothing half-done is left behind: a read goes to a temporary file beside the chosen one and is
// renamed over it only once every track has been read, so a failure or a cancel leaves no image;
// a write refuses a file of the wrong kind before the drive is touched.
class FloppyController : public QObject {
    Q_OBJECT
public:
    // Settings are read from `defaults` (the standard ones when null) as each operation starts.
    explicit FloppyController(
        std::shared_ptr<FloppyBackend> backend = std::make_shared<UnsupportedFloppyBackend>(),
        UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~FloppyController() override;

    bool isBusy() const { return busy_; }
    // The status of the current or last operation.
    const std::optional<QString>& statusLine() const { return statusLine_; }
    // The text of the last failure, until the user dismisses it.
    const std::optional<QString>& lastError() const { return lastError_; }
    // How far the current (or last) operation got, from 0 to 1; it never goes back while one runs.
    double progress() const { return progress_; }

    void dismissLastError();

    // Each starts an operation and returns true, or returns false at once: while another runs
    // (nothing changes then), or when the files are unusable (lastError says why; the drive is
    // not touched). A read calls `onRead` once, on the main thread, with the finished file.
    // Without `highDensity` a read takes the density of the settings.
    using ReadHandler = std::function<void(const std::filesystem::path&)>;
    bool readADF(const std::filesystem::path& destination, std::optional<bool> highDensity = std::nullopt,
                 ReadHandler onRead = {});
    bool writeADF(const std::filesystem::path& source);
    bool readSCP(const std::filesystem::path& destination, ReadHandler onRead = {});
    bool writeSCP(const std::filesystem::path& source);

    // Asks the running operation to stop; it ends as cancelled, leaving nothing.
    void cancel();

signals:
    void busyChanged(bool busy);
    void statusLineChanged();
    void lastErrorChanged();
    void progressChanged(double progress);

private:
    struct Outcome {
        bool succeeded = false;
        bool cancelled = false;
        QString error;
    };
    // The backend's part of an operation, on the worker thread.
    using Work = std::function<void(const FloppyDriveSettings&, const FloppyBackend::ProgressHandler&,
                                    std::stop_token)>;

    bool refuse(const QString& error);
    bool startRead(const std::filesystem::path& destination, std::optional<int64_t> expectedSize,
                   std::function<void(const std::filesystem::path& temporary, const FloppyDriveSettings&,
                                      const FloppyBackend::ProgressHandler&, std::stop_token)>
                       read,
                   ReadHandler onRead);
    bool startWrite(const std::filesystem::path& source, DiskKit::Bytes bytes,
                    std::function<void(DiskKit::ByteView, const FloppyDriveSettings&,
                                       const FloppyBackend::ProgressHandler&, std::stop_token)>
                        write);
    // Runs `work` on the worker; `conclude` (also on the worker) turns its end into the outcome
    // and `done` takes it on the main thread.
    void run(const QString& status, Work work,
             std::function<Outcome(std::optional<QString> error, bool stopped)> conclude,
             std::function<void(const Outcome&)> done);
    void setBusy(bool busy);
    void setStatusLine(const std::optional<QString>& line);
    void setLastError(const std::optional<QString>& error);
    void setProgress(double progress);

    std::shared_ptr<FloppyBackend> backend_;
    UserDefaults* defaults_;
    bool busy_ = false;
    std::optional<QString> statusLine_;
    std::optional<QString> lastError_;
    double progress_ = 0;
    std::jthread worker_;
};

} // namespace Orvane
