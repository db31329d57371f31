// The window the program leaves on the screen at its end while tokens are still on their way to
// the keychain.

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "Orvane/core/secrets/KeychainQuitWait.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/tests/support/HeldSecretBackend.hpp"
#include "Orvane/tests/support/PostedEvents.hpp"
#include "Orvane/views/main/KeychainQuitWindow.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace std::chrono_literals;
using namespace Orvane;

TEST(MainWindowView, TheQuitWindowSaysWhatTheKeychainIsSavingAndQuitsAnywayOnTheUsersWord) {
    auto backend = std::make_shared<AppCoreTestSupport::HeldSecretBackend>();
    SecretStore store(backend);
    backend->setHeld(true);
    store.setLater("typed", "rovik-token");
    store.prepareToQuit();
    // A clock that stands still: the seconds the window names are the limit's, however slow the run.
    const auto now = std::chrono::steady_clock::now(); // clock-ok: only the clock's fixed reading
    KeychainQuitWait wait(store, OrvaneTesting::hangLimit(), nullptr, [now] { return now; });
    KeychainQuitWindow window(wait);
    window.show();
    wait.start();
    AppCoreTestSupport::deliverPostedEvents();
    EXPECT_EQ(window.windowTitle(), "Orvane");
    EXPECT_EQ(window.findChild<QLabel*>("headline")->text(), "The keychain is still saving 1 token.");
    EXPECT_TRUE(window.findChild<QLabel*>("detail")->text().startsWith(
        QString("Orvane quits as soon as the keychain has saved it, at the latest in %1 s.")
            .arg(OrvaneTesting::hangLimitSeconds().count())));
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(window, "keychain-quit-window"));

    QSignalSpy finished(&wait, &KeychainQuitWait::finished);
    QTest::mouseClick(window.findChild<QPushButton*>("quitAnyway"), Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(window.isVisible());
    backend->setHeld(false);
    EXPECT_TRUE(store.finishPendingCalls(OrvaneTesting::hangLimit()));
}
