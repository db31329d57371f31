#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "Orvane/core/desktop/PipeBuffer.hpp"
#include "Orvane/core/run/BuildStatusNotifier.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "testing/TestText.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"

using namespace Orvane;
using OrvaneTesting::spinUntil;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;
using OrvaneTesting::fileText;
using OrvaneTesting::textLines;

// Serves org.freedesktop.Notifications on a test's bus and keeps every Notify call it receives.
class NotificationRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    std::vector<Call> calls;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        Q_UNUSED(actions);
        Q_UNUSED(timeout);
        calls.push_back({appName, replacesId, icon, summary, body, hints});
        return static_cast<uint>(calls.size());
    }
};

namespace {

// A private bus of the test's own (never the user's), a recorder that serves the notification
// interface on it, and dbus-monitor writing what crosses the wire to a file.
class PrivateNotificationBus {
    // Declared first so the bus outlives every connection to it.
    OrvaneTesting::PrivateDesktopSession session_{OrvaneTesting::PrivateDesktopSession::Services::busOnly};

public:
    PrivateNotificationBus() {
        OrvaneTesting::requireTool("dbus-monitor", "dbus-bin");
        address_ = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        monitor_ = std::jthread([this](std::stop_token stop) {
            ToolRunOptions options;
            options.stopToken = stop;
            options.killGrace = std::chrono::milliseconds(200);
            try {
                runTool("/bin/sh",
                        {"-c", "exec dbus-monitor --address \"$0\" > \"$1\" 2>&1", address_, wire_.string()},
                        false, 1024, options);
            } catch (const ToolRunError&) {
            }
        });
        // The monitor is listening once the bus has told it its name.
        EXPECT_TRUE(spinUntil([&] { return fileText(wire_).find("NameAcquired") != std::string::npos; }));
        server_ = QDBusConnection::connectToBus(QString::fromStdString(address_), "orvane-test-recorder");
        EXPECT_TRUE(server_.registerService("org.freedesktop.Notifications"));
        EXPECT_TRUE(server_.registerObject("/org/freedesktop/Notifications", &recorder,
                                           QDBusConnection::ExportAllSlots));
        client_ = QDBusConnection::connectToBus(QString::fromStdString(address_), "orvane-test-notifier");
    }
    ~PrivateNotificationBus() {
        monitor_.request_stop();
        monitor_.join();
        QDBusConnection::disconnectFromBus("orvane-test-notifier");
        QDBusConnection::disconnectFromBus("orvane-test-recorder");
    }

    QDBusConnection client() const { return client_; }
    std::string wire() const { return fileText(wire_); }

    NotificationRecorder recorder;

private:
    TempDir dir_;
    fs::path wire_ = dir_ / "wire.txt";
    std::string address_;
    std::jthread monitor_;
    QDBusConnection server_{QString()};
    QDBusConnection client_{QString()};
};

} // namespace

TEST(BuildStatusNotifierPeer, NotificationsOnTheWire) {
    PrivateNotificationBus bus;
    TempDir dir;
    auto defaults = std::make_shared<UserDefaults>(dir / "settings.json");
    BuildStatusNotifier notifier(bus.client(), defaults);

    // Key absent, then a value that is not a Boolean: notifications are on.
    notifier.notifyFinished("uae_a.hdf", "1m 2s");
    defaults->setString(BuildStatusNotifier::notificationsEnabledKey, "no");
    notifier.notifyFailed("Disk full", "9s");
    ASSERT_TRUE(spinUntil([&] { return bus.recorder.calls.size() == 2; }));
    const auto& finished = bus.recorder.calls[0];
    EXPECT_EQ(finished.appName, "Orvane");
    EXPECT_EQ(finished.replacesId, 0u) << "every build gets a notification of its own";
    EXPECT_EQ(finished.icon, "org.orvane.Orvane") << "the icon the package installs in the hicolor theme";
    EXPECT_EQ(finished.hints.value("desktop-entry").toString(), "org.orvane.Orvane");
    // For a server that finds no theme icon: a picture of it, the same PNG the package installs.
    const QUrl picture(finished.hints.value("image-path").toString());
    ASSERT_TRUE(picture.isLocalFile()) << finished.hints.value("image-path").toString().toStdString();
    const fs::path picturePath = picture.toLocalFile().toStdString();
    EXPECT_EQ(picturePath.filename(), "OrvaneNotificationIcon.png");
    EXPECT_EQ(OrvaneTesting::readFile(picturePath),
              OrvaneTesting::readFile(fs::path(ORVANE_DESKTOP_FILES) /
                                      "icons/hicolor/128x128/apps/org.orvane.Orvane.png"));
    EXPECT_EQ(finished.summary, "Build Finished");
    EXPECT_EQ(finished.body, "uae_a.hdf is ready. Build time: 1m 2s.");
    EXPECT_EQ(finished.hints.value("urgency").value<uchar>(), 1);
    const auto& failed = bus.recorder.calls[1];
    EXPECT_EQ(failed.summary, "Build Failed");
    EXPECT_EQ(failed.body, "Disk full (9s)");
    EXPECT_EQ(failed.hints.value("urgency").value<uchar>(), 2);
    EXPECT_EQ(failed.hints.value("image-path"), finished.hints.value("image-path"));

    // Switched off: nothing more is posted.
    defaults->setBool(BuildStatusNotifier::notificationsEnabledKey, false);
    notifier.notifyFinished("b.hdf", "1s");
    notifier.notifyFailed("x", "1s");
    notifier.buildDidStart();
    // clock-ok: a while for a notification that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(bus.recorder.calls.size(), 2u);

    // dbus-monitor read the same two calls independently.
    const std::string wire = bus.wire();
    size_t notifies = 0;
    for (size_t at = wire.find("member=Notify"); at != std::string::npos;
         at = wire.find("member=Notify", at + 1))
        ++notifies;
    EXPECT_EQ(notifies, 2u) << wire;
    for (const char* text : {"string \"Build Finished\"", "string \"uae_a.hdf is ready. Build time: 1m 2s.\"",
                             "string \"Build Failed\"", "string \"Disk full (9s)\"", "byte 2", "byte 1"})
        EXPECT_NE(wire.find(text), std::string::npos) << text;
}

#include "build_status_notifier_test.moc"
