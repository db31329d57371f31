// Opens the software manager window on the screen it is given, for the Xvfb smoke run:
// `orvane-manage-window-smoke IMAGE REPORT` opens the window through the application's window
// factory, has its image chooser answered with IMAGE and shows the window once the image is open.
// SIGTERM ends it as it ends the application: the window is closed, and REPORT tells whether the
// image was open and marked as managed, and whether closing the window released that mark.

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "Orvane/app/windows/QuitOnSignals.hpp"
#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/desktop/WindowRegistry.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/views/main/ViewsWindowFactory.hpp"
#include "Orvane/views/manage/ManageSoftwareWindow.hpp"
#include "testing/HangLimit.hpp"

namespace {

// The user picking IMAGE in the image chooser.
class ChoosingDialogs : public Orvane::FileDialogs {
public:
    explicit ChoosingDialogs(std::filesystem::path image) : image_(std::move(image)) {}
    void showOpenPanel(const Orvane::OpenPanelRequest&, Orvane::PanelCompletion done) override {
        done(image_);
    }
    void showSavePanel(const Orvane::SavePanelRequest&, Orvane::PanelCompletion done) override {
        done(std::nullopt);
    }

private:
    std::filesystem::path image_;
};

// Runs the event loop until `done` holds, or gives up at the hang limit for `atLeast`.
template <typename F> bool spinUntil(F done, std::chrono::milliseconds atLeast) {
    const OrvaneTesting::HangDeadline deadline(atLeast);
    while (!done()) {
        if (deadline.expired())
            return done();
        QEventLoop loop;
        // clock-ok: a poll's pace; the deadline above ends the wait
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: orvane-manage-window-smoke IMAGE REPORT\n";
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    const std::filesystem::path image = argv[1];
    const std::string imageKey = Orvane::BuildActivityState::standardizedPath(image);
    Orvane::BuildActivityState& activity = Orvane::BuildActivityState::shared();
    std::ofstream report(argv[2]);

    Orvane::ViewsWindowFactory factory;
    Orvane::WindowRegistry registry(factory, false);
    QPointer<Orvane::ManageSoftwareWindow> window;
    factory.registerScene("manage-software", [&](const Orvane::Scene&, const std::optional<QUuid>&) {
        auto made = std::make_unique<Orvane::ManageSoftwareWindow>(Orvane::ManageSoftwareWindow::Dependencies{
            Orvane::ManageEnvironment::standard(), std::make_shared<ChoosingDialogs>(image), {}});
        window = made.get();
        // The window comes up with the image open, so that what is on the screen is the open image.
        made->openImageAction()->trigger();
        const Orvane::ManageSoftwareModel& model = made->model();
        spinUntil([&] { return model.runningOperations() == 0; }, std::chrono::minutes(2));
        report << "opened: " << (model.hasTarget() ? "yes" : "no") << "\n";
        report << "marked: " << (activity.managedImagePath() == imageKey ? "yes" : "no") << "\n";
        if (model.lastError())
            report << "error: " << *model.lastError() << "\n";
        report.flush();
        return made;
    });
    if (!registry.open("manage-software")) {
        std::cerr << "no window for manage-software\n";
        return 2;
    }
    int status = 0;
    {
        QuitOnSignals quitOnSignals;
        status = app.exec();
    }
    if (window)
        window->close();
    const bool released = spinUntil([&] { return !activity.managedImagePath(); }, std::chrono::seconds(4));
    report << "released: " << (released ? "yes" : "no") << "\n";
    report.flush();
    Orvane::BackgroundWork::waitUntilIdle();
    return status;
}
