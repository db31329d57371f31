#pragma once

#include <QDBusConnection>
#include <QObject>

#include <memory>
#include <string>

namespace Orvane {

class DockTile;
class UserDefaults;

// Tells the user outside the window that a build has ended: a desktop notification ("Build
// Finished" or "Build Failed") through org.freedesktop.Notifications, with the application's icon
// by its theme name and as a picture (for a server that finds no theme icon), and a badge and attention
// request on the application's dock tile. The user can switch the notifications off; the badge
// and the attention request do not depend on that. Main thread only; used by the windowed
// application, never by the command-line build.
class BuildStatusNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* notificationsEnabledKey = "emu68.buildNotificationsEnabled";

    // Notifications go over `bus`; when it is not connected nothing is posted. The dock tile may
    // be absent.
    BuildStatusNotifier(QDBusConnection bus, std::shared_ptr<UserDefaults> defaults,
                        std::shared_ptr<DockTile> dockTile = {}, QObject* parent = nullptr);

    // The process's notifier: the session bus and the standard user defaults.
    static BuildStatusNotifier& shared();

    void setDockTile(std::shared_ptr<DockTile> dockTile) { dockTile_ = std::move(dockTile); }

    void buildDidStart();
    void notifyFinished(const std::string& imageName, const std::string& duration);
    // A finished build that left out what the user chose: `missing` names it.
    void notifyFinishedWithout(const std::string& imageName, const std::string& duration,
                               const std::string& missing);
    void notifyFailed(const std::string& message, const std::string& duration);
    // Called by the executable when the application becomes active.
    void clearDockBadge();

    // The setting is on unless it holds a Boolean false.
    bool isEnabled() const;

private:
    void post(const std::string& title, const std::string& body, uint8_t urgency);

    QDBusConnection bus_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<DockTile> dockTile_;
};

} // namespace Orvane
