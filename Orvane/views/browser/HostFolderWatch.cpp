#include "Orvane/views/browser/HostFolderWatch.hpp"

#include <QFile>
#include <QFileInfo>

#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"

namespace Orvane {

HostFolderWatch::HostFolderWatch(DiskBrowserPaneModel& pane, QObject* parent)
    : QObject(parent), pane_(&pane) {
    setObjectName("hostFolderWatch");
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (pane_)
            pane_->noticeOutsideChange();
        // A folder removed and made again is watched no more: it is taken up again.
        follow();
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
    if (watchedFolder() == wanted)
        return;
    if (const QStringList old = watcher_.directories(); !old.isEmpty())
        watcher_.removePaths(old);
    if (!wanted.isEmpty() && QFileInfo(wanted).isDir())
        watcher_.addPath(wanted);
}

} // namespace Orvane
