#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/DesktopStandIns.hpp"
#include "Orvane/tests/support/PostedEvents.hpp"
#include "Orvane/tests/support/ScriptedDialogs.hpp"
#include "Orvane/views/main/ContentView.hpp"
#include "Orvane/views/main/MainWindow.hpp"
#include "testing/qt/EventLoop.hpp"

namespace MainWindowTesting {

// The real main window over a private user, with panels the test answers, a fixed disk list, a
// file manager that only records, and a clipboard the test reads.
struct Harness {
    AppCoreTestSupport::IsolatedUser user;
    std::shared_ptr<AppCoreTestSupport::ScriptedDialogs> dialogs =
        std::make_shared<AppCoreTestSupport::ScriptedDialogs>();
    std::shared_ptr<AppCoreTestSupport::FixedDiskService> disks =
        std::make_shared<AppCoreTestSupport::FixedDiskService>();
    std::shared_ptr<AppCoreTestSupport::RecordingReveal> reveal =
        std::make_shared<AppCoreTestSupport::RecordingReveal>();
    // When set before show(), the window shows files through it instead of the recorder.
    std::shared_ptr<Orvane::Reveal> revealService;
    std::vector<std::string> copied;
    std::vector<std::string> opened; // scenes asked for
    std::set<std::string> openable;  // scenes this "version" can show
    std::unique_ptr<Orvane::MainWindow> window;

    // Makes and shows the window at `width` x `height` once the settings are as the test wants.
    Orvane::MainWindow& show(int width = 1280, int height = 800) {
        Orvane::MainWindowServices services;
        services.canOpenWindow = [this](const std::string& scene) { return openable.count(scene) > 0; };
        services.openWindow = [this](const std::string& scene) { opened.push_back(scene); };
        services.canCheckForUpdates = [] { return false; };
        services.dialogs = dialogs;
        services.reveal = revealService ? revealService : reveal;
        services.copyText = [this](const std::string& text) { copied.push_back(text); };
        Orvane::MainWindow::Dependencies dependencies{user.defaults.get(), &user.secrets, services, disks};
        window = std::make_unique<Orvane::MainWindow>(std::move(dependencies));
        window->resize(width, height);
        window->show();
        settle();
        return *window;
    }
    ~Harness() { window.reset(); }

    Orvane::MainViewModel& vm() const { return window->viewModel(); }
    Orvane::ContentView& content() const { return *window->contentView(); }

    // Lets queued updates (model changes, the disk list) reach the widgets.
    static void settle() {
        AppCoreTestSupport::deliverPostedEvents();
        QApplication::processEvents();
    }

    template <class T> T* find(const char* name) const { return window->findChild<T*>(name); }

    // clock-ok: the least hang limit of spinUntil, which never gives up sooner than a minute
    bool logged(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return OrvaneTesting::spinUntil(
            [&] {
                const auto& lines = vm().log().lines();
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            },
            timeout);
    }
    bool loggedPrefix(const std::string& prefix,
                      // clock-ok: the least hang limit of spinUntil, as above
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return OrvaneTesting::spinUntil(
            [&] {
                for (const auto& line : vm().log().lines())
                    if (line.rfind(prefix, 0) == 0)
                        return true;
                return false;
            },
            timeout);
    }
};

// Whether a widget would be seen: it and all its parents up to the window are visible.
inline bool shown(const QWidget* widget) {
    return widget && widget->isVisible();
}

} // namespace MainWindowTesting
