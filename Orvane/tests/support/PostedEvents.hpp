#pragma once

#include <QCoreApplication>
#include <QEventLoop>

namespace AppCoreTestSupport {

// Delivers what this thread's event loop has been handed so far, and what that hands on in turn
// (queued signals, layout and paint requests, zero-length timers), without
// waiting for anything that has not been handed to it: a settled window, decided by what was
// posted, never by how long the machine took. Work of another thread is waited for with
// OrvaneTesting::spinUntil instead.
inline void deliverPostedEvents() {
    // A handler may post again; a few rounds deliver the chains the windows make.
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace AppCoreTestSupport
