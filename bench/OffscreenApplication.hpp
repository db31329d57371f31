#pragma once

#include <QApplication>

// The one application every view benchmark draws in, offscreen: Qt allows one per process, and
// the benchmarks of a program run one after another in the same process.
inline QApplication& offscreenApplication() {
    static int argc = 1;
    static char name[] = "orvane_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}
