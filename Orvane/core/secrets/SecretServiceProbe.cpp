#include "Orvane/core/secrets/SecretServiceProbe.hpp"

#include <sys/stat.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>

#include <optional>

namespace Orvane::SecretServiceProbe {

namespace {

constexpr const char* serviceName = "org.freedesktop.secrets";
// The keychain services the keychain library speaks to: the Secret Service, and KDE's wallet.
constexpr const char* keychainServices[] = {serviceName, "org.kde.kwalletd6", "org.kde.kwalletd5",
                                            "org.kde.kwalletd"};
constexpr const char* connectionName = "orvane-secret-service-probe";
// The probe follows a call the Secret Service has just answered (or failed): a service that
// cannot answer this in a few seconds is as good as not there.
constexpr int callLimitMs = 5000;

// The session bus this process would use, without starting one: the address given, or the
// user's bus in the runtime folder.
std::optional<QString> sessionBusAddress() {
    const QByteArray given = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!given.isEmpty())
        return QString::fromLocal8Bit(given);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return std::nullopt;
    const QByteArray socket = runtime + "/bus";
    struct stat info {};
    if (::stat(socket.constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::nullopt;
    return "unix:path=" + QString::fromLocal8Bit(socket);
}

std::optional<QDBusConnection> sessionBus() {
    const auto address = sessionBusAddress();
    if (!address)
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::connectToBus(*address, connectionName);
    if (!bus.isConnected()) {
        // A connection that failed keeps its name: let it go, so the next probe tries again.
        QDBusConnection::disconnectFromBus(connectionName);
        return std::nullopt;
    }
    return bus;
}

QList<QDBusObjectPath> pathsOf(const QVariant& argument) {
    return qdbus_cast<QList<QDBusObjectPath>>(argument.value<QDBusArgument>());
}

} // namespace

bool available() {
    const auto bus = sessionBus();
    if (!bus)
        return false;
    QDBusConnectionInterface* names = bus->interface();
    if (!names)
        return false;
    const QStringList startable = names->activatableServiceNames().value();
    for (const char* name : keychainServices)
        if (names->isServiceRegistered(name).value() || startable.contains(name))
            return true;
    return false;
}

ItemState itemState(const QString& service, const QString& account) {
    const auto bus = sessionBus();
    if (!bus)
        return ItemState::unknown;
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage search = QDBusMessage::createMethodCall(serviceName, "/org/freedesktop/secrets",
                                                         "org.freedesktop.Secret.Service", "SearchItems");
    // QtKeychain's attributes: the service as "server", the account as "user".
    const QMap<QString, QString> attributes{{"server", service}, {"user", account}};
    search << QVariant::fromValue(attributes);
    const QDBusMessage reply = bus->call(search, QDBus::Block, callLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return ItemState::unknown;
    if (!pathsOf(reply.arguments().at(0)).isEmpty())
        return ItemState::unlocked;
    if (!pathsOf(reply.arguments().at(1)).isEmpty())
        return ItemState::locked;
    return ItemState::none;
}

} // namespace Orvane::SecretServiceProbe
