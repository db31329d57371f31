#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QString>

namespace Orvane {

class DiskBrowserPaneModel;

// Watches the folder of this computer a pane lists (DiskBrowserPaneModel::watchedHostFolder) and
// tells the pane when another program adds, removes or renames something in it, so the listing
// follows without a Refresh.
class HostFolderWatch : public QObject {
    Q_OBJECT
public:
    HostFolderWatch(DiskBrowserPaneModel& pane, QObject* parent);

    // The folder watched now; empty when none is.
    QString watchedFolder() const;

private:
    void follow();

    QPointer<DiskBrowserPaneModel> pane_;
    QFileSystemWatcher watcher_;
};

} // namespace Orvane
