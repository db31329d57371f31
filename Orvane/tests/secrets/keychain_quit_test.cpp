#include "Orvane/core/secrets/KeychainQuitWait.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Orvane/tests/support/HeldSecretBackend.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace std::chrono_literals;
using namespace Orvane;

// The end of the program with tokens still on their way to a keychain that does not answer: the
// wait says how many, and ends when they are saved, when its limit passes, or when the user quits
// anyway, whichever comes first. A read under way is no reason to wait.
TEST(SecretStoreQuit, EndsWhenTheWritesAreSavedItsLimitPassesOrTheUserQuitsAnyway) {
    enum class Ending { saved, limit, quitAnyway };
    for (const Ending ending : {Ending::saved, Ending::limit, Ending::quitAnyway}) {
        SCOPED_TRACE(int(ending));
        auto backend = std::make_shared<AppCoreTestSupport::HeldSecretBackend>();
        SecretStore store(backend);
        QObject context;
        backend->setHeld(true);
        store.getLater("wifi:Home", &context, [](const SecretRead&) {});
        backend->waitUntilWaiting();
        store.setLater("typed", "rovik-token");
        store.setLater("also typed", "diz2ur-token");
        store.prepareToQuit();

        // clock-ok: the short limit must run out, as the keychain holds every write
        const auto limit = ending == Ending::limit ? 300ms : OrvaneTesting::hangLimit(10min);
        // The text is read on a clock that stands still: the seconds it names are the limit's.
        const auto now = std::chrono::steady_clock::now(); // clock-ok: only the clock's fixed reading
        KeychainQuitWait wait(store, limit, nullptr, [now] { return now; });
        QSignalSpy finished(&wait, &KeychainQuitWait::finished);
        wait.start();
        EXPECT_EQ(wait.headline(), "The keychain is still saving 2 tokens.");
        const auto latest = ending == Ending::limit ? 1s : std::chrono::ceil<std::chrono::seconds>(limit);
        EXPECT_TRUE(wait.detail().contains(QString("at the latest in %1 s").arg(latest.count())))
            << wait.detail().toStdString();
        EXPECT_FALSE(wait.isFinished());
        switch (ending) {
        case Ending::saved:
            backend->setHeld(false);
            ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return finished.count() == 1; }));
            EXPECT_TRUE(wait.allSaved());
            EXPECT_EQ(backend->calls().filter("write").size(), 2);
            break;
        case Ending::limit:
            ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return finished.count() == 1; }));
            EXPECT_FALSE(wait.allSaved());
            break;
        case Ending::quitAnyway:
            wait.quitAnyway();
            EXPECT_EQ(finished.count(), 1);
            EXPECT_FALSE(wait.allSaved());
            break;
        }
        backend->setHeld(false);
        EXPECT_TRUE(store.finishPendingCalls(OrvaneTesting::hangLimit()));
        // clock-ok: a while for a second end that must NOT come; a slow machine only misses it
        OrvaneTesting::spinFor(20ms);
        EXPECT_EQ(finished.count(), 1) << "ended twice";
    }

    // Nothing the user asked for is left: nothing to wait for.
    auto backend = std::make_shared<AppCoreTestSupport::HeldSecretBackend>();
    SecretStore store(backend);
    KeychainQuitWait wait(store, OrvaneTesting::hangLimit());
    QSignalSpy finished(&wait, &KeychainQuitWait::finished);
    wait.start();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(wait.allSaved());
}
