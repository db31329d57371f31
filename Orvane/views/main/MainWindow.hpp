#pragma once

#include <QMainWindow>

#include <memory>

#include <string>
#include <utility>
#include <vector>

#include "Orvane/core/desktop/DockTile.hpp"
#include "Orvane/views/main/MainWindowServices.hpp"

class QAction;
class QCloseEvent;
class QMenu;
class QMessageBox;

namespace Orvane {

class BuildScreenContext;
class ContentView;
class DiskService;
class MainViewModel;
class MainWindowModel;
class SecretStore;
class UserDefaults;

// The application's main window: the build screen and the menu bar ("Settings…", "Check for
// Updates…", Quit, and the commands that open the other windows, each disabled with a note while
// this version cannot open that window). It makes and owns the one view model of the windowed
// application.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Dependencies {
        UserDefaults* defaults = nullptr;
        SecretStore* secrets = nullptr;
        MainWindowServices services;
        // The disk lister of the flash mode; lsblk when none.
        std::shared_ptr<DiskService> disks;
    };

    explicit MainWindow(Dependencies dependencies, QWidget* parent = nullptr);
    ~MainWindow() override;

    MainViewModel& viewModel() const { return *vm_; }
    MainWindowModel& model() const { return *model_; }
    ContentView* contentView() const { return content_; }
    // The menu item of a command, found by its title.
    QAction* menuAction(const QString& title) const;

    // The badge and attention request of the end of a build: the badge rides in the window title.
    std::shared_ptr<DockTile> dockTile();

protected:
    // Closing the window (Ctrl+W, Ctrl+Q, the title bar) ends the application; while a build runs
    // it asks first, and quitting then stops the build and closes every window once it has ended.
    // The other windows close with it; while one of them has a question open or refuses to close
    // (a copy it asks about first), this window stays open too and that one comes forward.
    void closeEvent(QCloseEvent* event) override;

private:
    void askToStopTheBuild();
    // Closes every other window of the application; false, with the first that stayed open
    // brought forward, when one did not close.
    bool closeTheOtherWindows();
    void buildMenus();
    void refreshMenus();
    // The application-information box: version, licence and the project's address.
    void showAbout();

    Dependencies dependencies_;
    std::unique_ptr<MainViewModel> vm_;
    std::unique_ptr<BuildScreenContext> context_;
    std::unique_ptr<MainWindowModel> model_;
    ContentView* content_;
    std::vector<std::pair<QAction*, std::string>> sceneActions_; // scene "" for the update check
    std::shared_ptr<DockTile> dockTile_;
    QMessageBox* stopQuestion_ = nullptr;
    // The user chose to stop the build and quit: the window closes when the build has ended.
    bool closeWhenBuildEnds_ = false;
};

} // namespace Orvane
