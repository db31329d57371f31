/*
 * Turns the current thread's Qt event loop from inside a test, until a condition holds or for a
 * fixed time, and counts its beats.
 */
#include "testing/qt/EventLoop.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

namespace OrvaneTesting {

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds atLeast) {
    const HangDeadline deadline(atLeast);
    while (!done()) {
        // Expiry asks done() one last time, so a condition that came true at the last moment still
        // counts.
        if (deadline.expired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        if (!done())
            QThread::msleep(1);
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration) {
    QDeadlineTimer deadline(duration.count());
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

EventLoopBeats::EventLoopBeats() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { ++count_; });
    timer_.start(10);
}

} // namespace OrvaneTesting
