/*
 * Announces the end of a build on the dock tile and as a desktop notification. Each notify method
 * sets the badge first and then hands its texts to post, the one place that talks to the
 * notification service. post may return early, when the setting is off or the bus is not
 * connected, and the badge is already set by then. The start of the next build takes the badge
 * away again.
 */
#include "Orvane/core/run/BuildStatusNotifier.hpp"

#include <QDBusMessage>
#include <QUrl>
#include <QVariantMap>

#include "Orvane/core/desktop/ApplicationIcon.hpp"
#include "Orvane/core/desktop/DockTile.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace {

// The urgency levels of the desktop notification specification, where 1 is normal and 2 is
// critical.
constexpr uint8_t normalUrgency = 1;
constexpr uint8_t criticalUrgency = 2;

} // namespace

BuildStatusNotifier::BuildStatusNotifier(QDBusConnection bus, std::shared_ptr<UserDefaults> defaults,
                                         std::shared_ptr<DockTile> dockTile, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), defaults_(std::move(defaults)), dockTile_(std::move(dockTile)) {}

BuildStatusNotifier& BuildStatusNotifier::shared() {
    // Made by the first call and never destroyed, so no destructor runs while the process ends. It
    // has no dock tile until setDockTile gives it one; the methods that use the tile test for
    // that.
    static BuildStatusNotifier* instance =
        new BuildStatusNotifier(QDBusConnection::sessionBus(), UserDefaults::standardShared());
    return *instance;
}

bool BuildStatusNotifier::isEnabled() const {
    if (!defaults_)
        return true;
    const auto value = defaults_->objectForKey(QString::fromLatin1(notificationsEnabledKey));
    // A value of another type counts as on, even the text "false"; so does a notifier without
    // defaults.
    if (!value || value->typeId() != QMetaType::Bool)
        return true;
    return value->toBool();
}

void BuildStatusNotifier::clearDockBadge() {
    if (dockTile_)
        dockTile_->setBadgeLabel(std::nullopt);
}

void BuildStatusNotifier::buildDidStart() {
    clearDockBadge();
}

void BuildStatusNotifier::notifyFinished(const std::string& imageName, const std::string& duration) {
    if (dockTile_)
        dockTile_->setBadgeLabel("OK");
    post(BuildKit::localized("Build Finished"),
         BuildKit::localized("%@ is ready. Build time: %@.", {imageName, duration}), normalUrgency);
}

void BuildStatusNotifier::notifyFinishedWithout(const std::string& imageName, const std::string& duration,
                                                const std::string& missing) {
    if (dockTile_)
        dockTile_->setBadgeLabel("!");
    post(BuildKit::localized("Build Finished Without Some of What Was Chosen"),
         BuildKit::localized("%@ is ready, but without %@ (see the build log). Build time: %@.",
                             {imageName, missing, duration}),
         normalUrgency);
}

void BuildStatusNotifier::notifyFailed(const std::string& message, const std::string& duration) {
    if (dockTile_) {
        dockTile_->setBadgeLabel("!");
        dockTile_->requestCriticalAttention();
    }
    post(BuildKit::localized("Build Failed"), message + " (" + duration + ")", criticalUrgency);
}

void BuildStatusNotifier::post(const std::string& title, const std::string& body, uint8_t urgency) {
    if (!isEnabled() || !bus_.isConnected())
        return;
    // Notify expects its arguments in a fixed order and with fixed D-Bus types: name, replaced id,
    // icon, title, body, actions, hints, timeout. The explicit uint, the empty QStringList and the
    // int below keep to that signature; a timeout of -1 leaves the duration to the server.
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify");
    QVariantMap hints;
    // The urgency hint has to travel as a D-Bus byte; a plain int would be sent as a 32-bit
    // number.
    hints.insert("urgency", QVariant::fromValue<uchar>(urgency));
    hints.insert("desktop-entry", QString::fromLatin1(applicationIconName));
    // The picture is passed as a file URL, and the hint is left out when there is none.
    if (const auto picture = notificationIconPicture())
        hints.insert("image-path", QUrl::fromLocalFile(QString::fromStdString(picture->string())).toString());
    // Every notification is a new one (replaces id 0): two builds leave two notifications.
    call << QStringLiteral("Orvane") << uint(0) << QString::fromLatin1(applicationIconName)
         << QString::fromStdString(title) << QString::fromStdString(body) << QStringList() << hints
         << int(-1);
    // The build never waits for the notification server.
    bus_.send(call);
}

} // namespace Orvane
