#include "Orvane/core/run/BuildLogModel.hpp"

#include <QMetaObject>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "Orvane/core/desktop/Reveal.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/CopyProgressLine.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/ShownText.hpp"

namespace Orvane {

namespace fs = std::filesystem;

// The part of the model that other threads touch, shared with appenders so that they can outlive
// the model. `model` is only used while `alive` is set, under the lock; the model clears it first
// thing in its destructor.
struct BuildLogModel::Pending {
    std::mutex lock;
    std::vector<std::string> lines;
    bool drainScheduled = false;
    bool alive = true;
    BuildLogModel* model = nullptr;

    void append(std::string line) {
        std::lock_guard guard(lock);
        if (!alive)
            return;
        lines.push_back(std::move(line));
        if (drainScheduled)
            return;
        drainScheduled = true;
        // Posting is all this thread does; the timer is started on the main thread.
        BuildLogModel* target = model;
        QMetaObject::invokeMethod(
            target, [target] { target->scheduleDrain(); }, Qt::QueuedConnection);
    }
};

struct BuildLogModel::LogFile {
    int fd;
    explicit LogFile(int descriptor) : fd(descriptor) {}
    ~LogFile() { ::close(fd); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void write(const std::string& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return; // a failing write is ignored: the in-memory log still has the lines
            done += static_cast<size_t>(n);
        }
    }
};

namespace {

bool hasHighBytes(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// Engines pass on names read from Amiga volumes; the log and its file are UTF-8 text, and their
// control characters are shown escaped (shownText), so a name cannot command a terminal showing the file.
std::string validUtf8(std::string line) {
    if (!hasHighBytes(line))
        return line;
    return BuildKit::decodeUtf8Replacing(
        DiskKit::ByteView(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

// Creates a log file that did not exist: file names have a resolution of one second, and a second
// build within that second must not truncate the first one's log. The first free name of
// "NAME.log", "NAME-2.log", "NAME-3.log"... is taken.
struct CreatedFile {
    fs::path path;
    int fd = -1;
};
CreatedFile createUnique(const fs::path& directory, const std::string& base) {
    CreatedFile created;
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? base + ".log" : base + "-" + std::to_string(n) + ".log";
        created.path = directory / name;
        created.fd = ::open(created.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_APPEND, 0644);
        if (created.fd >= 0 || errno != EEXIST)
            return created;
    }
    return created;
}

DiskKit::ByteView bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

} // namespace

BuildLogModel::BuildLogModel(std::optional<fs::path> directory, QObject* parent)
    : QObject(parent), display_(new BuildLog(this)), pending_(std::make_shared<Pending>()),
      directory_(std::move(directory)), now_([] { return QDateTime::currentDateTime(); }),
      drainTimer_(new QTimer(this)) {
    pending_->model = this;
    drainTimer_->setSingleShot(true);
    drainTimer_->setInterval(std::chrono::milliseconds(100));
    connect(drainTimer_, &QTimer::timeout, this, &BuildLogModel::drain);
}

BuildLogModel::~BuildLogModel() {
    std::vector<std::string> undrained;
    {
        std::lock_guard guard(pending_->lock);
        pending_->alive = false;
        undrained.swap(pending_->lines);
    }
    // Lines that never reached the main thread still belong in the file.
    if (!undrained.empty() && file_)
        fileQueue_.async([file = file_, bytes = joinedLines(undrained, true)] { file->write(bytes); });
}

std::optional<fs::path> BuildLogModel::logDirectory() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    return fs::path(data.toStdString()) / "Logs";
}

void BuildLogModel::append(std::string line) {
    pending_->append(DiskKit::shownText(validUtf8(std::move(line))));
}

BuildLogModel::Appender BuildLogModel::appender() const {
    std::weak_ptr<Pending> weak = pending_;
    return [weak](const std::string& line) {
        if (const auto pending = weak.lock())
            pending->append(DiskKit::shownText(validUtf8(line)));
    };
}

void BuildLogModel::scheduleDrain() {
    if (!drainTimer_->isActive())
        drainTimer_->start();
}

void BuildLogModel::drain() {
    std::vector<std::string> batch;
    {
        std::lock_guard guard(pending_->lock);
        batch.swap(pending_->lines);
        pending_->drainScheduled = false;
    }
    if (batch.empty())
        return;

    if (onLine)
        for (const auto& line : batch)
            onLine(line);

    // Progress is shown where it happens and kept nowhere: the log keeps what the build did.
    std::erase_if(batch,
                  [](const std::string& line) { return BuildKit::CopyProgressLine::isProgressLine(line); });
    if (batch.empty())
        return;
    lines_.insert(lines_.end(), batch.begin(), batch.end());

    std::vector<std::string> warnings;
    for (const auto& line : batch)
        if (line.find("WARN") != std::string::npos)
            warnings.push_back(line);
    display_->addWarnings(warnings);

    if (!file_)
        openLogFile();
    if (file_)
        fileQueue_.async([file = file_, bytes = joinedLines(batch, true)] { file->write(bytes); });

    if (lines_.size() <= trimThreshold) {
        display_->append(batch);
    } else {
        std::vector<std::string> kept;
        kept.reserve(trimHead + 1 + trimTail);
        kept.insert(kept.end(), lines_.begin(), lines_.begin() + trimHead);
        kept.push_back(trimMarker);
        kept.insert(kept.end(), lines_.end() - trimTail, lines_.end());
        lines_ = std::move(kept);
        display_->replaceAll(joinedLines(lines_, false));
    }
    emit drained();
}

std::optional<fs::path> BuildLogModel::newFileURL() const {
    if (!directory_)
        return std::nullopt;
    return *directory_ / ("orvane-" + now_().toString("yyyy-MM-dd_HHmmss").toStdString() + ".log");
}

std::string BuildLogModel::proposedExportName() const {
    if (fileURL_)
        return fileURL_->filename().string();
    return "orvane-" + now_().toString("yyyy-MM-dd_HHmmss").toStdString() + ".log";
}

void BuildLogModel::openLogFile() {
    if (file_)
        fileQueue_.async([file = std::move(file_)]() mutable { file.reset(); });
    file_.reset();
    fileURL_.reset();
    if (!directory_)
        return;
    std::error_code ignored;
    fs::create_directories(*directory_, ignored);
    const auto created = createUnique(*directory_, newFileURL()->stem().string());
    fileURL_ = created.path;
    if (created.fd >= 0)
        file_ = std::make_shared<LogFile>(created.fd);
}

void BuildLogModel::reset(bool keepUndrained) {
    {
        std::lock_guard guard(pending_->lock);
        if (!keepUndrained) {
            pending_->lines.clear();
            pending_->drainScheduled = false;
        }
    }
    lines_.clear();
    display_->replaceAll("");
    display_->clearWarnings();
    openLogFile();
}

void BuildLogModel::flushFile() {
    if (file_)
        fileQueue_.sync([file = file_] { ::fsync(file->fd); });
}

void BuildLogModel::save() {
    drain();
    if (file_) {
        flushFile();
        return;
    }
    if (!directory_)
        return;
    std::error_code ignored;
    fs::create_directories(*directory_, ignored);
    const auto created = createUnique(*directory_, newFileURL()->stem().string());
    if (created.fd < 0)
        return;
    ::close(created.fd);
    try {
        DiskKit::writeHostFileAtomically(created.path, bytesOf(joinedLines(lines_, false)));
    } catch (const std::exception&) {
        // A log that cannot be saved must not fail the build it describes.
    }
}

void BuildLogModel::revealLogs(Reveal& reveal) {
    if (!directory_)
        return;
    std::error_code ec;
    fs::create_directories(*directory_, ec);
    if (fileURL_ && fs::exists(*fileURL_, ec))
        reveal.revealFile(*fileURL_);
    else
        reveal.revealFolder(*directory_);
}

void BuildLogModel::exportLog(const fs::path& destination) {
    drain();
    flushFile();
    const std::optional<fs::path> source = fileURL_;
    try {
        std::error_code ec;
        if (source && fs::exists(*source, ec)) {
            const auto from = DiskKit::HostFileIdentity::ofPath(*source);
            const auto to = DiskKit::HostFileIdentity::ofPath(destination);
            // Exporting onto the current log must not destroy it: the file is already there.
            if (!(from && to && *from == *to)) {
                const auto bytes = DiskKit::readHostFile(*source);
                if (!bytes)
                    throw std::system_error(EIO, std::generic_category(), "cannot read " + source->string());
                DiskKit::writeHostFileAtomically(destination, *bytes);
            }
        } else {
            DiskKit::writeHostFileAtomically(destination, bytesOf(joinedLines(lines_, false)));
        }
        append("Log exported to: " + destination.string());
    } catch (const std::system_error& e) {
        append("Failed to export log: " + std::string(e.what()));
    } catch (const std::exception& e) {
        append("Failed to export log: " + std::string(e.what()));
    }
}

} // namespace Orvane
