#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "diskkit/device/Precondition.hpp"

namespace Orvane {

// Thrown on a worker when the object it works for has gone (its window closed); the worker
// unwinds and ends without touching anything of it.
struct OwnerGone {};

// Runs `f(owner)` on the main thread and waits for its answer, from a worker thread; `f`'s
// exception comes back here. Throws OwnerGone when the owner (or the application) is gone
// before `f` can run. The main thread never waits for a worker that hops, so this cannot
// deadlock while the event loop runs.
template <typename Owner, typename F>
auto runOnMainThread(const QPointer<Owner>& owner, F f) -> std::invoke_result_t<F&, Owner&> {
    using R = std::invoke_result_t<F&, Owner&>;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        throw OwnerGone{};
    DISKKIT_PRECONDITION(QThread::currentThread() != app->thread(),
                         "a main-thread hop made on the main thread");
    auto promise = std::make_shared<std::promise<R>>();
    auto answer = promise->get_future();
    QMetaObject::invokeMethod(
        app,
        [owner, f = std::move(f), promise]() mutable {
            if (!owner) {
                promise->set_exception(std::make_exception_ptr(OwnerGone{}));
                return;
            }
            try {
                if constexpr (std::is_void_v<R>) {
                    f(*owner);
                    promise->set_value();
                } else {
                    promise->set_value(f(*owner));
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // The application went away with the request still queued.
        throw OwnerGone{};
    }
}

} // namespace Orvane
