#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <optional>

namespace Orvane {

class DiskBrowserPaneModel;

// Watches the folder of this computer a pane lists (DiskBrowserPaneModel::watchedHostFolder) and
// tells the pane when another program adds, removes or renames something in it, or writes into
// one of its files, so the listing (names, sizes, dates) follows without a Refresh. A folder's
// own watch says nothing of writes into its files, so its files are watched too, up to a number
// the system's watch limit spares; in a folder of more only names are followed.
class HostFolderWatch : public QObject {
    Q_OBJECT
public:
    HostFolderWatch(DiskBrowserPaneModel& pane, QObject* parent);

    // The folder watched now; empty when none is.
    QString watchedFolder() const;
    // Files whose writes are followed, at most this many.
    static constexpr int kMostFiles = 4096;
    // Notices that come within this long of the first are one listing.
    static constexpr int kGatherMilliseconds = 200;

private:
    void follow();
    void followFiles(const std::optional<std::filesystem::path>& folder);

    QPointer<DiskBrowserPaneModel> pane_;
    QFileSystemWatcher watcher_;
    QTimer gather_;
};

} // namespace Orvane
