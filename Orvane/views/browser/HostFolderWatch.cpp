#include "Orvane/views/browser/HostFolderWatch.hpp"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"

namespace Orvane {

HostFolderWatch::HostFolderWatch(DiskBrowserPaneModel& pane, QObject* parent)
    : QObject(parent), pane_(&pane) {
    setObjectName("hostFolderWatch");
    // A program that writes a file of the folder on and on (a download, a log) would keep the
    // pane listing, and so busy, all the time: its notices are gathered into one listing a
    // moment later.
    gather_.setSingleShot(true);
    gather_.setInterval(kGatherMilliseconds);
    connect(&gather_, &QTimer::timeout, this, [this] {
        if (pane_)
            pane_->noticeOutsideChange();
    });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!gather_.isActive())
            gather_.start();
        // A folder removed and made again is watched no more: it is taken up again.
        follow();
    });
    // A file replaced or removed is watched no more; the listing that follows takes up what is
    // there then.
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
        if (!gather_.isActive())
            gather_.start();
    });
    // Each listing too: the folder may have been made again since it was last watched.
    for (auto signal : {&DiskBrowserPaneModel::levelsChanged, &DiskBrowserPaneModel::entriesChanged})
        connect(&pane, signal, this, [this] { follow(); });
    follow();
}

QString HostFolderWatch::watchedFolder() const {
    const QStringList folders = watcher_.directories();
    return folders.isEmpty() ? QString() : folders.front();
}

void HostFolderWatch::follow() {
    const auto folder = pane_ ? pane_->watchedHostFolder() : std::nullopt;
    const QString wanted = folder ? QFile::decodeName(folder->c_str()) : QString();
    if (watchedFolder() != wanted) {
        if (const QStringList old = watcher_.directories(); !old.isEmpty())
            watcher_.removePaths(old);
        if (!wanted.isEmpty() && QFileInfo(wanted).isDir())
            watcher_.addPath(wanted);
    }
    followFiles(watchedFolder().isEmpty() ? std::nullopt : folder);
}

void HostFolderWatch::followFiles(const std::optional<std::filesystem::path>& folder) {
    QSet<QString> wanted;
    if (pane_ && folder)
        for (const BrowserEntry& entry : pane_->entries()) {
            if (wanted.size() >= kMostFiles)
                break;
            if (!entry.isDirectory)
                wanted.insert(QFile::decodeName((*folder / entry.name).c_str()));
        }
    const QStringList watched = watcher_.files();
    QStringList gone;
    for (const QString& file : watched)
        if (!wanted.remove(file))
            gone.push_back(file);
    // What is left in `wanted` is not watched yet (or was let go when its file was replaced).
    if (!gone.isEmpty())
        watcher_.removePaths(gone);
    if (!wanted.isEmpty())
        watcher_.addPaths(QStringList(wanted.begin(), wanted.end()));
}

} // namespace Orvane
