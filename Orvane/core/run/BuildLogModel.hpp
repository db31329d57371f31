#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/run/BuildLog.hpp"
#include "Orvane/core/run/SerialWorkQueue.hpp"

namespace Orvane {

class Reveal;

// The application's build log. Lines may be appended from any thread; they reach the main thread
// in batches (at most one drain per 0.1 s of activity), where each goes to the line handler,
// into the in-memory list, to the display model and, through a serial file queue, into the log
// file of the current build ("orvane-yyyy-MM-dd_HHmmss.log", one line per line, never trimmed,
// never deleted). A copy's progress lines (CopyProgressLine) go to the line handler only.
// Everything but append() and appender() runs on the main thread.
class BuildLogModel : public QObject {
    Q_OBJECT
public:
    using LineHandler = std::function<void(const std::string&)>;
    // A thread-safe way to append that holds the model weakly: once the model is gone the lines
    // are dropped. Engines get this as their log.
    using Appender = std::function<void(const std::string&)>;

    static constexpr size_t trimThreshold = 5000;
    static constexpr size_t trimHead = 500;
    static constexpr size_t trimTail = 3500;
    static inline const std::string trimMarker = "[… log trimmed …]";

    // Folder for log files; nothing means no file is ever written.
    explicit BuildLogModel(std::optional<std::filesystem::path> directory, QObject* parent = nullptr);
    ~BuildLogModel() override;

    // "Logs" in the application's data folder; nothing when the system names none. Not created.
    static std::optional<std::filesystem::path> logDirectory();

    // Any thread; returns at once, never waiting for the main thread.
    void append(std::string line);
    Appender appender() const;

    LineHandler onLine;

    // Begins the log of a new build: drops undrained lines (unless asked to keep them as the new
    // log's first lines), empties the list and the display, and opens a new log file.
    void reset(bool keepUndrained = false);
    // Hands on the lines appended so far at once (main thread), as the next drain would.
    void drainNow() { drain(); }
    // Makes the current log complete on disk.
    void save();
    // Shows the current log file selected, or the log folder.
    void revealLogs(Reveal& reveal);
    // Copies the log to `destination`; reports the outcome as a log line.
    void exportLog(const std::filesystem::path& destination);
    // A name for the export panel to propose: the current file's, else a fresh log file name.
    std::string proposedExportName() const;

    const std::vector<std::string>& lines() const { return lines_; }
    BuildLog* display() const { return display_; }
    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
    const std::optional<std::filesystem::path>& directory() const { return directory_; }

    // Tests use a fixed clock for file names; the local time otherwise.
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

signals:
    // After each drain that handed on at least one line.
    void drained();

private:
    struct Pending;
    struct LogFile;

    void scheduleDrain();
    void drain();
    void openLogFile();
    std::optional<std::filesystem::path> newFileURL() const;
    void flushFile();

    std::vector<std::string> lines_;
    BuildLog* display_;
    std::shared_ptr<Pending> pending_;
    std::shared_ptr<LogFile> file_;
    std::optional<std::filesystem::path> fileURL_;
    std::optional<std::filesystem::path> directory_;
    std::function<QDateTime()> now_;
    QTimer* drainTimer_;
    SerialWorkQueue fileQueue_;
};

} // namespace Orvane
