#include "Orvane/views/main/MainWindow.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/core/desktop/WindowRegistry.hpp"
#include "Orvane/core/run/BuildController.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/ScrollWheelGuard.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/main/ContentView.hpp"
#include "Orvane/views/main/SheetKeys.hpp"
#include "buildkit/model/AppVersion.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace {

// The end of a build outside the window's content: a badge in the title ("OK — Orvane"; the
// toolkit adds the program's name after a title that does not already end in it) and the
// desktop's attention request.
class TitleDockTile : public DockTile {
public:
    explicit TitleDockTile(QWidget* window) : window_(window) {}
    void setBadgeLabel(const std::optional<std::string>& label) override {
        if (window_)
            window_->setWindowTitle(label ? QString::fromStdString(*label) + " — Orvane"
                                          : QStringLiteral("Orvane"));
    }
    void requestCriticalAttention() override {
        if (window_)
            QApplication::alert(window_, 0);
    }

private:
    QPointer<QWidget> window_;
};

// The question a window has open (a sheet that holds its input), if any.
QDialog* openQuestion(QWidget* window) {
    for (QDialog* dialog : window->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            return dialog;
    return nullptr;
}

} // namespace

MainWindow::MainWindow(Dependencies dependencies, QWidget* parent)
    : QMainWindow(parent), dependencies_(std::move(dependencies)) {
    setObjectName("mainWindow");
    setWindowTitle("Orvane");
    ScrollWheelGuard::install();
    vm_ = std::make_unique<MainViewModel>(false, *dependencies_.defaults, *dependencies_.secrets);
    if (dependencies_.disks)
        vm_->setDiskService(dependencies_.disks);
    vm_->setFileDialogs(dependencies_.services.dialogs);
    context_ =
        std::make_unique<BuildScreenContext>(*vm_, *dependencies_.defaults, dependencies_.services.dialogs);
    model_ = std::make_unique<MainWindowModel>(*context_);
    content_ = new ContentView(*model_, dependencies_.services, this);
    setCentralWidget(content_);
    buildMenus();
    addSheetKeys(this);
}

MainWindow::~MainWindow() {
    // The views go before the models they observe.
    delete takeCentralWidget();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!vm_->buildController().isBuilding()) {
        // The application ends with this window, so the others go first; one that stays (a copy
        // it asks about, a question waiting for its answer) keeps this one open as the way back.
        if (!closeTheOtherWindows()) {
            event->ignore();
            return;
        }
        QMainWindow::closeEvent(event);
        return;
    }
    // Quitting under a running build would leave a half-written image or card behind unasked.
    event->ignore();
    if (!closeWhenBuildEnds_)
        askToStopTheBuild();
}

void MainWindow::askToStopTheBuild() {
    if (stopQuestion_)
        return;
    const QString title = uiText("Stop the build and quit?");
    stopQuestion_ = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    stopQuestion_->setObjectName("stopBuildAndQuit");
    stopQuestion_->setStyleSheet("QLabel#qt_msgbox_informativelabel { min-width: 340px; }");
    stopQuestion_->setAttribute(Qt::WA_DeleteOnClose);
    stopQuestion_->setInformativeText(
        uiText("A build is running. Quitting stops it at its next safe point and closes Orvane once "
               "it has stopped; an unfinished image it leaves is kept beside the output."));
    QPushButton* stop = stopQuestion_->addButton(uiText("Stop Build and Quit"), QMessageBox::DestructiveRole);
    stop->setObjectName("stopAndQuit");
    QPushButton* keep = stopQuestion_->addButton(uiText("Keep Building"), QMessageBox::RejectRole);
    keep->setObjectName("keepBuilding");
    stopQuestion_->setDefaultButton(keep);
    stopQuestion_->setEscapeButton(keep);
    stopQuestion_->setWindowModality(Qt::WindowModal);
    // A build that ends on its own leaves nothing to stop: the question would ask about a build
    // that is gone.
    QMessageBox* question = stopQuestion_;
    connect(&vm_->buildController(), &BuildController::buildEnded, question,
            [question] { question->reject(); });
    connect(stopQuestion_, &QMessageBox::finished, this, [this, stop] {
        const bool stopping = stopQuestion_->clickedButton() == stop;
        stopQuestion_ = nullptr;
        BuildController& controller = vm_->buildController();
        if (!stopping)
            return;
        // It ended on its own while the question was open.
        if (!controller.isBuilding()) {
            QApplication::closeAllWindows();
            return;
        }
        closeWhenBuildEnds_ = true;
        connect(
            &controller, &BuildController::buildEnded, this,
            [this] {
                // Nobody stays to answer whether to keep it: it is kept, as when the question is closed.
                vm_->buildController().resolveUnfinishedImage(true);
                QApplication::closeAllWindows();
            },
            Qt::QueuedConnection);
        controller.requestCancel();
    });
    stopQuestion_->open();
}

bool MainWindow::closeTheOtherWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == this || window->parentWidget() != nullptr || !window->isVisible())
            continue;
        // A window with a question open is not closed under it: it is brought forward with the
        // question (or the one its close asks), for the user to answer first.
        if (openQuestion(window) == nullptr && window->close())
            continue;
        window->raise();
        window->activateWindow();
        if (QDialog* question = openQuestion(window)) {
            question->raise();
            question->activateWindow();
        }
        return false;
    }
    return true;
}

std::shared_ptr<DockTile> MainWindow::dockTile() {
    if (!dockTile_)
        dockTile_ = std::make_shared<TitleDockTile>(this);
    return dockTile_;
}

void MainWindow::buildMenus() {
    QMenu* app = menuBar()->addMenu(uiText("&Orvane"));
    // What this is, then whether a newer one exists, then its settings.
    QAction* about = app->addAction(uiText("About Orvane"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);
    for (const MenuCommand& command : menuCommands()) {
        if (!command.opensScene.empty())
            continue;
        QAction* check = app->addAction(QString::fromStdString(command.title));
        sceneActions_.emplace_back(check, "");
    }
    app->addSeparator();
    QAction* settings = app->addAction(uiText("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    sceneActions_.emplace_back(settings, "settings");
    app->addSeparator();
    QAction* quit = app->addAction(uiText("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    QMenu* windows = menuBar()->addMenu(uiText("&Window"));
    for (const MenuCommand& command : menuCommands()) {
        if (command.opensScene.empty())
            continue;
        QAction* action = windows->addAction(QString::fromStdString(command.title));
        if (!command.shortcut.empty())
            action->setShortcut(QKeySequence(QString::fromStdString(command.shortcut)));
        sceneActions_.emplace_back(action, command.opensScene);
    }
    windows->addSeparator();
    // Ctrl+W closes this window as it closes every other one; Esc does not, here: it would end the
    // application on a stray key.
    QAction* closeWindow = windows->addAction(uiText("Close Window"));
    closeWindow->setObjectName("closeMainWindow");
    closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    for (QMenu* menu : {app, windows}) {
        menu->setToolTipsVisible(true);
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::refreshMenus);
    }
    for (const auto& [action, scene] : sceneActions_) {
        const std::string target = scene;
        connect(action, &QAction::triggered, this, [this, target] {
            const MainWindowServices& s = dependencies_.services;
            if (target.empty()) {
                if (s.checkForUpdates)
                    s.checkForUpdates();
            } else if (s.openWindow) {
                s.openWindow(target);
            }
        });
    }
    refreshMenus();
}

void MainWindow::refreshMenus() {
    const MainWindowServices& s = dependencies_.services;
    for (const auto& [action, scene] : sceneActions_) {
        const bool enabled = scene.empty() ? s.canCheckForUpdates && s.canCheckForUpdates()
                                           : s.canOpenWindow && s.canOpenWindow(scene);
        action->setEnabled(enabled);
        QString note;
        if (!enabled)
            note =
                scene.empty() ? uiText("No update feed is set, or a check is running.") : notYetAvailable();
        action->setToolTip(note.isEmpty() ? action->text() : note);
    }
}

void MainWindow::showAbout() {
    // Window-modal and not waited for: the main window's work goes on behind it.
    auto* box =
        new QMessageBox(QMessageBox::Information, uiText("About Orvane"),
                        QString::fromStdString("Orvane " + BuildKit::appVersion()), QMessageBox::Ok, this);
    box->setObjectName("aboutOrvane");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIconPixmap(windowIcon().pixmap(64, 64));
    box->setInformativeText(uiText("Builds, writes and maintains the disks of Amiga computers.<br><br>"
                                   "© 2026 The Orvane developers. All rights reserved: this copy may be "
                                   "installed and run; the source carries no licence that grants more."));
    box->setTextFormat(Qt::RichText);
    box->open();
}

QAction* MainWindow::menuAction(const QString& title) const {
    for (QAction* menu : menuBar()->actions())
        if (menu->menu())
            for (QAction* action : menu->menu()->actions())
                if (action->text() == title)
                    return action;
    return nullptr;
}

} // namespace Orvane
