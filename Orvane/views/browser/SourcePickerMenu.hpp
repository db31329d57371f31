#pragma once

#include <QDialog>
#include <QPointer>
#include <QToolButton>

#include <optional>
#include <vector>

#include "Orvane/core/desktop/Disk.hpp"
#include "Orvane/views/browser/BrowserServices.hpp"

class QMenu;

namespace Orvane {

class DiskBrowserPaneModel;

// The panels that open a disk image or an ADF (`adf`) or a folder of this computer in a pane.
void openImagePanel(bool adf, DiskBrowserPaneModel& pane, const BrowserServices& services);
void openFolderPanel(DiskBrowserPaneModel& pane, const BrowserServices& services);

// The question before a disk of this computer is browsed: its volumes are unmounted and the
// system asks for authorization. "Browse Read-Only" is the default.
class DeviceConfirmSheet : public QDialog {
public:
    enum class Choice { cancel, readWrite, readOnly };
    DeviceConfirmSheet(const Disk& disk, QWidget* parent = nullptr);
    Choice choice() const { return choice_; }

private:
    Choice choice_ = Choice::cancel;
};

// The menu at the top of a pane that chooses what it shows: an image, an ADF, a folder, the last
// built image, a source already open in the window, or a disk of this computer (listed on a
// worker thread when the menu comes on screen and on "Refresh List").
class SourcePickerMenu : public QToolButton {
public:
    SourcePickerMenu(DiskBrowserPaneModel& pane, BrowserServices services, QWidget* parent = nullptr);

    // Rebuilds the entries from what is open now (called before the menu shows).
    void rebuild();
    QMenu* menu() const { return menu_; }
    const std::vector<Disk>& availableDisks() const { return availableDisks_; }
    // Lists the disks again, off the main thread.
    void refreshDisks();
    // Asks about the disk and opens it as chosen (the confirmation sheet, window-modal).
    void chooseDisk(const Disk& disk);
    DeviceConfirmSheet* pendingSheet() const { return sheet_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<DiskBrowserPaneModel> pane_;
    BrowserServices services_;
    QMenu* menu_;
    std::vector<Disk> availableDisks_;
    uint64_t listing_ = 0;
    bool shownOnce_ = false;
    QPointer<DeviceConfirmSheet> sheet_;
};

} // namespace Orvane
