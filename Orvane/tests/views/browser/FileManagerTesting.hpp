#pragma once

// The file manager window of the view tests: its own busy record, settings, private cache and
// scripted file panels; waits for pane work; and small fixtures (a floppy with icons and
// Workbench default icons, a host folder).

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/tests/browser/BrowserTestSupport.hpp"
#include "Orvane/tests/support/DesktopStandIns.hpp"
#include "Orvane/tests/support/PostedEvents.hpp"
#include "Orvane/tests/support/ScriptedDialogs.hpp"
#include "Orvane/views/browser/DiskBrowserWindow.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

namespace FileManagerTesting {

namespace fs = std::filesystem;

// A 46 × 23 Workbench icon of the given type with tool types and a default tool.
inline DiskKit::Bytes toolIcon(uint8_t type = 3,
                               std::vector<std::string> toolTypes = {"DONOTWAIT", "STACK=8000"},
                               std::optional<std::string> defaultTool = std::nullopt) {
    OrvaneTesting::IconSpec spec;
    spec.type = type;
    OrvaneTesting::PlanarImageSpec image;
    image.width = 46;
    image.height = 23;
    image.depth = 2;
    for (int i = 0; i < 46 * 23; ++i)
        image.indices.push_back(uint8_t((i / 3 + i / 46) % 4));
    spec.normal = image;
    spec.toolTypes = std::move(toolTypes);
    spec.defaultTool = std::move(defaultTool);
    spec.currentX = 12;
    spec.currentY = 34;
    spec.stackSize = 4096;
    return OrvaneTesting::buildIcon(spec);
}

// The names of a menu's actions in order ("-" for a separator), disabled ones in brackets.
inline std::vector<std::string> menuItems(const QMenu& menu) {
    std::vector<std::string> items;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            items.push_back("-");
        else
            items.push_back(action->isEnabled() ? action->text().toStdString()
                                                : "[" + action->text().toStdString() + "]");
    }
    return items;
}

inline QAction* menuAction(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The top-level widget of that name shown now (dialogs, sheets, alerts, popups).
template <typename W = QWidget> W* shownWindow(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name && widget->isVisible())
            if (auto* typed = dynamic_cast<W*>(widget)) // the file manager's own widgets have no meta-object
                return typed;
    return nullptr;
}

template <typename W = QWidget> W* waitForWindow(const QString& name) {
    W* found = nullptr;
    OrvaneTesting::spinUntil([&] { return (found = shownWindow<W>(name)) != nullptr; });
    return found;
}

// Presses the button of an alert or dialog by its text.
inline bool pressButton(QWidget* dialog, const QString& text) {
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == text) {
            button->click();
            return true;
        }
    return false;
}

struct FileManager {
    BrowserTestSupport::IsolatedCache cache;
    OrvaneTesting::TempDir dir;
    Orvane::BuildActivityState activity;
    Orvane::UserDefaults defaults{dir / "settings.json"};
    std::shared_ptr<AppCoreTestSupport::ScriptedDialogs> dialogs =
        std::make_shared<AppCoreTestSupport::ScriptedDialogs>();
    std::shared_ptr<BrowserTestSupport::StandInDevices> devices =
        std::make_shared<BrowserTestSupport::StandInDevices>();
    std::shared_ptr<AppCoreTestSupport::RecordingReveal> reveal =
        std::make_shared<AppCoreTestSupport::RecordingReveal>();
    std::vector<std::string> opened;
    std::unique_ptr<Orvane::DiskBrowserWindow> window;

    explicit FileManager(std::optional<QString> mode = std::nullopt,
                         std::shared_ptr<Orvane::FloppyBackend> floppy = nullptr,
                         Orvane::OpenedURLHandler* handOver = nullptr,
                         std::shared_ptr<Orvane::DiskService> disks = nullptr) {
        if (mode)
            defaults.setObject(Orvane::DiskBrowserWindow::viewModeKey, *mode);
        Orvane::DiskBrowserWindow::Dependencies dependencies;
        dependencies.devices = devices;
        dependencies.activity = &activity;
        dependencies.defaults = &defaults;
        dependencies.services.dialogs = dialogs;
        dependencies.services.disks = std::move(disks);
        dependencies.services.activity = &activity;
        dependencies.services.reveal = reveal;
        dependencies.services.openWindow = [this](const std::string& scene) { opened.push_back(scene); };
        dependencies.floppyBackend = std::move(floppy);
        dependencies.openedURLs = handOver;
        window = std::make_unique<Orvane::DiskBrowserWindow>(std::move(dependencies));
        window->resize(1150, 720);
    }
    ~FileManager() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != window.get() && widget->isVisible() && widget->window() == widget)
                widget->close();
        window->close();
        OrvaneTesting::spinUntil([&] { return activity.browserOpenKeys().empty(); },
                                 std::chrono::seconds(60));
        window.reset();
    }

    Orvane::DiskBrowserModel& model() { return window->model(); }

    // Opens the source in the pane as the window's panels do, and waits; answers the pane's error.
    std::optional<std::string> open(Orvane::DiskBrowserPaneModel& pane,
                                    const Orvane::BrowserSourceDescriptor& source, bool readOnly = false) {
        pane.runBusy([&pane, source, readOnly](Orvane::Completion done) {
            pane.open(source, nullptr, readOnly, done);
        });
        EXPECT_TRUE(BrowserTestSupport::Window::settle(pane));
        OrvaneTesting::spinUntil([&] { return !pane.isBusy(); });
        return pane.errorMessage();
    }
    // Opens the source in the window's model only, as a drop or the sidebar finds it.
    Orvane::OpenSourcePtr openSource(const Orvane::BrowserSourceDescriptor& source, bool readOnly = false) {
        std::optional<Orvane::Outcome<Orvane::OpenSourcePtr>> answer;
        model().openSource(source, nullptr, readOnly, [&](auto outcome) { answer = std::move(outcome); });
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return answer.has_value(); }));
        return answer && answer->ok() ? answer->value() : nullptr;
    }
    void showPartition(Orvane::DiskBrowserPaneModel& pane, const std::string& id) {
        pane.showPartition(id);
        AppCoreTestSupport::deliverPostedEvents();
        EXPECT_TRUE(BrowserTestSupport::Window::settle(pane));
    }
    void select(Orvane::DiskBrowserPaneModel& pane, std::set<std::string> names) {
        pane.setSelection(std::move(names));
    }
    bool transferEnded() {
        return OrvaneTesting::spinUntil(
            [&] { return !model().transferProgress() && !model().hasActiveTransfer(); },
            std::chrono::seconds(60));
    }
};

// A floppy with a tool and its icon, a music module, a drawer and an archive, and the Workbench
// default icons of music and projects.
inline fs::path iconFloppy(const fs::path& at, bool withDefaults = true) {
    std::vector<OrvaneTesting::AdfFile> files{
        {"Tool", OrvaneTesting::pseudoRandomBytes(700, 1)},
        {"tool.INFO", toolIcon(3, {"DONOTWAIT", "STACK=8000"}, "SYS:Utilities/More")},
        {"song.MOD", OrvaneTesting::pseudoRandomBytes(3000, 2)},
        {"Docs/readme.txt", DiskKit::Bytes{'h', 'i', '\n'}},
        {"pack.lha", OrvaneTesting::pseudoRandomBytes(200, 3)},
    };
    if (withDefaults) {
        files.push_back({"Prefs/Env-Archive/Sys/def_music.info", toolIcon(4, {})});
        files.push_back({"Prefs/Env-Archive/Sys/def_project.info", toolIcon(4, {})});
        files.push_back({"Prefs/Env-Archive/Sys/def_drawer.info", toolIcon(2, {})});
    }
    OrvaneTesting::makeAdf(at, "Icons", files);
    return at;
}

} // namespace FileManagerTesting
