#include "fleetkit/ui/qt/QtExecutor.hpp"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

namespace FleetKit {

QtExecutor::QtExecutor() : context_(new QObject) {}

QtExecutor::~QtExecutor() {
    // The last owner may be a worker: the context goes on its own thread.
    context_->deleteLater();
}

void QtExecutor::post(std::function<void()> work) {
    QMetaObject::invokeMethod(
        context_, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

void QtExecutor::postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    if (delay.count() <= 0) {
        post(std::move(work));
        return;
    }
    // Timers start on the context's thread, whichever thread asks.
    QObject* context = context_;
    QMetaObject::invokeMethod(
        context, [context, delay, work = std::move(work)] { QTimer::singleShot(delay, context, work); },
        Qt::QueuedConnection);
}

} // namespace FleetKit
