#pragma once

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Orvane/core/updates/UpdateFeedChecker.hpp"

namespace Orvane {

class UserDefaults;

// The application's view of software updates: whether checks run by themselves, whether a
// check may start now, and what the last check found. Started only in the windowed mode.
// Main thread only; checks run on a worker thread and come back through the event loop.
class SoftwareUpdater : public QObject {
    Q_OBJECT
public:
    // The feed address; no value (or an empty one) turns checks off.
    static constexpr char feedURLKey[] = "updateFeedURL";
    static constexpr char automaticallyChecksKey[] = "updateAutomaticallyChecks";

    SoftwareUpdater(UserDefaults& defaults, std::shared_ptr<const BuildKit::EngineHTTPTransport> transport,
                    std::string currentVersion, QObject* parent = nullptr);
    ~SoftwareUpdater() override;

    // Runs one check when automatic checks are on.
    void start();
    void checkForUpdates();

    std::optional<std::string> feedURLOverride() const;
    bool automaticallyChecks() const { return automaticallyChecks_; }
    // Every write is stored; observers hear only of a change.
    void setAutomaticallyChecks(bool on);
    // False while a check runs or when no feed is set.
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    const UpdateStatus& updateStatus() const { return updateStatus_; }

signals:
    void automaticallyChecksChanged();
    void canCheckForUpdatesChanged();
    void updateStatusChanged();

private:
    void refreshCanCheck();
    void apply(const UpdateStatus& status);

    UserDefaults& defaults_;
    UpdateFeedChecker checker_;
    std::string currentVersion_;
    bool automaticallyChecks_ = false;
    bool canCheckForUpdates_ = false;
    bool checking_ = false;
    UpdateStatus updateStatus_;
    std::jthread worker_;
};

} // namespace Orvane
