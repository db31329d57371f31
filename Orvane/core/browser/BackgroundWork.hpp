#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace Orvane {

// The file manager's work that outlives the call that starts it: closing and flushing sources,
// mounting cards again, transfers, packing. Each job runs on a thread of its own; the
// application waits for them all before it exits, so that no flush of a card is cut off.
namespace BackgroundWork {

// Runs `job` on a new thread; the job hands its results to the main thread itself.
void start(std::function<void()> job);

// Blocks until every started job has ended, or `limit` has passed; answers whether all ended.
// Jobs never wait for the main thread, so the main thread may wait here.
bool waitUntilIdle(std::chrono::milliseconds limit = std::chrono::minutes(10));

} // namespace BackgroundWork

// Runs `f` on the main thread, later, from any thread; `f` checks for itself what still exists.
// Once the application object is gone nothing runs any more.
template <typename F> void onMainThread(F f) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

} // namespace Orvane
