// Drives one window of the application with seeded random input through the X server it is given:
// `orvane-window-exerciser WINDOW SEED SECONDS FOLDER` makes the window's throw-away world in FOLDER,
// opens the window and sends it input for SECONDS, opening it again whenever the input closed it,
// then closes everything as quitting does. Each input is written to FOLDER/actions.log before it
// is sent. Ends with status 0; a crash or a sanitizer's report ends it otherwise. The inputs come
// from a timer, so they reach menus and drags that run an event loop of their own too; an event
// loop that stops turning gets Escape after five seconds, and one stuck for two minutes ends the
// program with "hung".

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "Orvane/tests/views/exerciser/program/ExercisedWindows.hpp"
#include "Orvane/tests/views/exerciser/program/RandomInput.hpp"
#include "testing/HangLimit.hpp"
#include "testing/qt/RealInput.hpp"

namespace {

// Watches the input loop from a thread of its own.
class Watchdog {
public:
    explicit Watchdog(std::atomic<uint64_t>& beats) : beats_(beats), thread_([this] { watch(); }) {}
    ~Watchdog() {
        stop_ = true;
        thread_.join();
    }

private:
    void watch() {
        uint64_t last = beats_;
        // clock-ok: the watchdog's reckoning; it calls a hang only past the hang limit
        auto since = std::chrono::steady_clock::now();
        bool nudged = false;
        while (!stop_) {
            // clock-ok: paces the watchdog's look at the beats
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const uint64_t now = beats_;
            if (now != last) {
                last = now;
                // clock-ok: the watchdog's own reckoning
                since = std::chrono::steady_clock::now();
                nudged = false;
                continue;
            }
            // clock-ok: the watchdog's own reckoning
            const auto stuck = std::chrono::steady_clock::now() - since;
            if (stuck > OrvaneTesting::hangLimit(std::chrono::minutes(2))) {
                std::cerr << "[exerciser] hung: the event loop did not turn for the hang limit" << std::endl;
                std::abort();
            }
            if (stuck > std::chrono::seconds(5) && !nudged) {
                nudged = true;
                try {
                    OrvaneTesting::realKey("Escape");
                } catch (...) {
                }
            }
        }
    }

    std::atomic<uint64_t>& beats_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: orvane-window-exerciser WINDOW SEED SECONDS FOLDER\n";
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    // The input closes the last window often; the exerciser decides when it ends.
    QApplication::setQuitOnLastWindowClosed(false);
    const std::string name = argv[1];
    const uint64_t seed = std::stoull(argv[2]);
    const int seconds = std::stoi(argv[3]);
    const std::filesystem::path folder = argv[4];
    WindowExerciser::RandomInput input(seed, (folder / "actions.log").string());
    input.note("window " + name + ", seed " + std::to_string(seed) + ", " + std::to_string(seconds) + " s");
    auto window = WindowExerciser::makeExercisedWindow(name, folder / "world", input);
    if (!window) {
        std::cerr << "no window " << name << "\n";
        return 2;
    }
    std::atomic<uint64_t> beats{0};
    {
        Watchdog watchdog(beats);
        // clock-ok: how long the run exercises the window, not a check
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        QTimer driver;
        driver.setSingleShot(true);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            ++beats;
            // clock-ok: the end of the run's length, not a check
            if (std::chrono::steady_clock::now() >= end) {
                QCoreApplication::exit(0);
                return;
            }
            // Not while a popup or a held button runs its own loop: a window opened again
            // would replace the one whose menu or drag that is.
            if (!QApplication::activePopupWidget() && QGuiApplication::mouseButtons() == Qt::NoButton)
                window->keepOpen();
            input.step();
            driver.start(input.pause());
        });
        driver.start(0);
        app.exec();
        input.note("closing everything after " + std::to_string(input.steps()) + " inputs");
        window->closeAll();
    }
    window.reset();
    input.note("ended");
    return 0;
}
