/*
 * Runs update checks one at a time on a worker thread and publishes the outcome as properties with
 * change signals. checkForUpdates sets the checking flag and starts the worker, which works on
 * copies and posts its result to the event loop, where apply clears the flag and stores the
 * status. refreshCanCheck derives availability from that flag and the stored feed address, so it
 * must run after either changes.
 */
#include "Orvane/core/updates/SoftwareUpdater.hpp"

#include <QCoreApplication>
#include <QPointer>

#include "Orvane/core/settings/UserDefaults.hpp"

namespace Orvane {

SoftwareUpdater::SoftwareUpdater(UserDefaults& defaults,
                                 std::shared_ptr<const BuildKit::EngineHTTPTransport> transport,
                                 std::string currentVersion, QObject* parent)
    : QObject(parent), defaults_(defaults), checker_(std::move(transport)),
      currentVersion_(std::move(currentVersion)) {
    automaticallyChecks_ = defaults_.boolForKey(automaticallyChecksKey);
    refreshCanCheck();
    // The feed address may be set or cleared in the settings window at any time.
    connect(&defaults_, &UserDefaults::changed, this, &SoftwareUpdater::refreshCanCheck);
}

// The worker is joined before the object goes; its result finds no object and is dropped.
SoftwareUpdater::~SoftwareUpdater() = default;

std::optional<std::string> SoftwareUpdater::feedURLOverride() const {
    const auto value = defaults_.stringForKey(feedURLKey);
    if (!value || value->isEmpty())
        return std::nullopt;
    return value->toStdString();
}

void SoftwareUpdater::start() {
    if (automaticallyChecks_)
        checkForUpdates();
}

void SoftwareUpdater::setAutomaticallyChecks(bool on) {
    // Stored before the comparison, so a choice equal to the current one still becomes an explicit
    // setting.
    defaults_.setBool(automaticallyChecksKey, on);
    if (on == automaticallyChecks_)
        return;
    automaticallyChecks_ = on;
    emit automaticallyChecksChanged();
}

void SoftwareUpdater::checkForUpdates() {
    if (checking_)
        return;
    const auto feed = feedURLOverride();
    if (!feed) {
        apply(UpdateStatus{});
        return;
    }
    checking_ = true;
    refreshCanCheck();
    // The flag was clear, so the previous worker has already posted its result and this join is
    // short.
    if (worker_.joinable())
        worker_.join();
    QPointer<SoftwareUpdater> self(this);
    // The worker captures no raw this: it has its own checker, address and version, and self is
    // tested only in the posted call, on the application's thread.
    worker_ = std::jthread([self, checker = checker_, feed, version = currentVersion_] {
        const UpdateStatus status = checker.check(feed, version);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, status] {
                if (self)
                    self->apply(status);
            },
            Qt::QueuedConnection);
    });
}

void SoftwareUpdater::apply(const UpdateStatus& status) {
    // Cleared before the equality test below, so a second check with the same result still makes
    // checking available again.
    checking_ = false;
    refreshCanCheck();
    if (status == updateStatus_)
        return;
    updateStatus_ = status;
    emit updateStatusChanged();
}

void SoftwareUpdater::refreshCanCheck() {
    const bool can = !checking_ && feedURLOverride().has_value();
    if (can == canCheckForUpdates_)
        return;
    canCheckForUpdates_ = can;
    emit canCheckForUpdatesChanged();
}

} // namespace Orvane
