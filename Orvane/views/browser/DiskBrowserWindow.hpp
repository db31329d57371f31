#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/browser/DiskBrowserModel.hpp"
#include "Orvane/views/browser/BrowserServices.hpp"

class QAction;
class QButtonGroup;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace Orvane {

class BrowserDeviceAccess;
class BrowserModeView;
class DiskBrowserPaneView;
class FloppyBackend;
class FloppyController;
class OpenedURLHandler;
class UserDefaults;

// Whether a copy button may copy from one pane into the other: no transfer runs, something is
// selected, the destination can change and the source is not busy.
bool canCopy(const DiskBrowserModel& model, const DiskBrowserPaneModel& from, const DiskBrowserPaneModel& to);

// The file manager window: two panes with the command column between them, or the sidebar layout
// (the user default "emu68.diskBrowserViewMode": "browser"; any other value gives two panes); the
// toolbar (layout, "Save Card as Image", the floppy menu, the sidebar layout's commands), the
// transfer bar while files are copied and the floppy bar. It opens the file the application
// hands over, and closes every source it opened when it closes.
class DiskBrowserWindow : public QWidget {
public:
    struct Dependencies {
        std::shared_ptr<BrowserDeviceAccess> devices;
        BuildActivityState* activity = nullptr;
        UserDefaults* defaults = nullptr;
        BrowserServices services;
        // None: floppy drives are not served, the menu is shown disabled.
        std::shared_ptr<FloppyBackend> floppyBackend;
        OpenedURLHandler* openedURLs = nullptr; // the files handed over to the file manager
        DiskBrowserModel::LateErrorReporter lateErrors;
    };

    explicit DiskBrowserWindow(Dependencies dependencies, QWidget* parent = nullptr);
    ~DiskBrowserWindow() override;

    static constexpr const char* viewModeKey = "emu68.diskBrowserViewMode";

    DiskBrowserModel& model() { return *model_; }
    DiskBrowserPaneView* leftView() const { return leftView_; }
    DiskBrowserPaneView* rightView() const { return rightView_; }
    BrowserModeView* browserModeView() const { return browserView_; }
    FloppyController* floppy() const { return floppy_.get(); }
    bool isBrowserMode() const;
    void setViewMode(const QString& mode);

    // The pane commands act on: the browser pane in the sidebar layout, else the focused one.
    DiskBrowserPaneModel& targetPane();
    // The prompts of the window's commands.
    void promptNewDrawer();
    void confirmDelete();
    void openPendingFile();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void followLayout();
    void followCommands();
    void followTransfer();
    void checkPendingFile();
    void openInTargetPane(const BrowserSourceDescriptor& descriptor);
    void closeEverything();

    Dependencies dependencies_;
    DiskBrowserModel* model_;
    std::unique_ptr<FloppyController> floppy_;
    QString viewMode_;
    bool shown_ = false;
    bool closed_ = false;
    // Asks whether to stop a running copy and close; the window closes only once it is answered so.
    void askToStopTheCopy();
    QPointer<QMessageBox> stopQuestion_;

    QButtonGroup* layoutButtons_;
    QToolButton* dualButton_;
    QToolButton* browserButton_;
    QWidget* browserCommands_;
    QAction* browserCommandsAction_;
    QToolButton* browserNewDrawer_;
    QToolButton* browserDelete_;
    QToolButton* browserRefresh_;
    QStackedWidget* layouts_;
    DiskBrowserPaneView* leftView_;
    DiskBrowserPaneView* rightView_;
    BrowserModeView* browserView_;
    QPushButton* copyRight_;
    QPushButton* copyLeft_;
    QPushButton* newDrawer_;
    QPushButton* rename_;
    QPushButton* delete_;
    QPushButton* refresh_;
    QWidget* transferBar_;
    QProgressBar* transferProgress_;
    QLabel* transferCaption_;
};

} // namespace Orvane
