#include "Orvane/core/secrets/DebouncedSecretWrites.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"

#include <QSignalSpy>

#include <thread>

#include <gtest/gtest.h>

#include "Orvane/tests/support/HeldSecretBackend.hpp"
#include "buildkit/model/SettingsStore.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/MessageCapture.hpp"

using namespace std::chrono_literals;
using namespace Orvane;

namespace {

struct StoreFixture {
    std::shared_ptr<InMemorySecretBackend> backend = std::make_shared<InMemorySecretBackend>();
    SecretStore store{backend};
    QSignalSpy changes{&store, &SecretStore::didChange};
    QSignalSpy failures{&store, &SecretStore::writeFailed};
};

QString valueOf(const SecretRead& r) {
    return r.isFound() ? r.value : QString("<none>");
}

} // namespace

TEST(SecretStore, SetWritesOrDeletesAndAnnouncesOnlyWhatTook) {
    StoreFixture f;
    f.store.set("token-1", "rovik-token");
    EXPECT_EQ(valueOf(f.store.get("rovik-token")), "token-1");
    ASSERT_EQ(f.changes.count(), 1);
    EXPECT_EQ(f.changes.at(0).at(0).toString(), "rovik-token");

    f.store.set("", "rovik-token");
    EXPECT_EQ(f.store.get("rovik-token").status, SecretRead::Status::notFound);
    f.store.set("", "never-stored");
    EXPECT_EQ(f.changes.count(), 3) << "an empty value deletes and is announced even without an item";
    EXPECT_EQ(f.failures.count(), 0);

    f.backend->setFailWrites(true);
    OrvaneTesting::MessageCapture log;
    const auto result = f.store.set("secret-value", "diz2ur-token");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(f.changes.count(), 3) << "a failed write announced a change";
    ASSERT_EQ(f.failures.count(), 1);
    EXPECT_EQ(f.failures.at(0).at(0).toString(), "diz2ur-token");
    ASSERT_EQ(log.containing("[Orvane] keychain write failed for diz2ur-token: ").size(), 1);
    EXPECT_TRUE(log.containing("secret-value").isEmpty());

    // The table's own saves report failures the same way but announce nothing.
    f.backend->setFailWrites(false);
    EXPECT_TRUE(f.store.writeQuietly("quiet", "rovik-token").ok);
    EXPECT_TRUE(f.store.removeQuietly("rovik-token").ok);
    EXPECT_EQ(f.changes.count(), 3);
}

TEST(SecretStore, FailedAndUndecodableReadsAreNotMissingItems) {
    StoreFixture f;
    f.backend->setItem("rovik-token", QByteArray("\xff\xfe", 2));
    OrvaneTesting::MessageCapture log;
    EXPECT_EQ(f.store.get("rovik-token").status, SecretRead::Status::failed);
    f.backend->setFailReads(true);
    EXPECT_EQ(f.store.get("diz2ur-token").status, SecretRead::Status::failed);
    EXPECT_EQ(log.containing("[Orvane] keychain read failed for").size(), 2);
}

TEST(SecretStore, MigrationOfPlainTextTokens) {
    struct Case {
        const char* what;
        std::optional<QString> inDefaults;
        std::optional<QString> inKeychain;
        bool failReads, failWrites;
        QString keychainAfter; // "<none>" for no item
        bool keyRemains;
        bool keychainTouched;
    };
    const std::vector<Case> cases{
        {"moves into an empty keychain", "plain", std::nullopt, false, false, "plain", false, true},
        {"keychain value wins", "plain", "kept", false, false, "kept", false, true},
        {"empty text is just removed", "", "kept", false, false, "kept", false, false},
        {"nothing stored", std::nullopt, std::nullopt, false, false, "<none>", false, false},
        {"failing write leaves the key", "plain", std::nullopt, false, true, "<none>", true, true},
        {"failing read leaves the key", "plain", std::nullopt, true, false, "<none>", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreFixture f;
        OrvaneTesting::TempDir dir;
        UserDefaults defaults(dir / "settings.json");
        if (c.inDefaults)
            defaults.setString("emu68.rovikToken", *c.inDefaults);
        if (c.inKeychain)
            f.backend->setItem("rovik-token", c.inKeychain->toUtf8());
        f.backend->setFailReads(c.failReads);
        f.backend->setFailWrites(c.failWrites);
        f.store.migrateFromDefaults("emu68.rovikToken", "rovik-token", defaults);
        f.backend->setFailReads(false);
        EXPECT_EQ(f.backend->calls().isEmpty(), !c.keychainTouched)
            << f.backend->calls().join(", ").toStdString();
        EXPECT_EQ(valueOf(f.store.get("rovik-token")), c.keychainAfter);
        EXPECT_EQ(defaults.objectForKey("emu68.rovikToken").has_value(), c.keyRemains);
        EXPECT_EQ(f.changes.count(), 0) << "migration announces nothing";
    }
}

TEST(SecretStore, DebouncedWritesKeepTheLastValuePerAccount) {
    StoreFixture f;
    {
        DebouncedSecretWrites writes(f.store);
        writes.schedule("first", "rovik-token", 80ms);
        writes.schedule("second", "rovik-token", 80ms);
        writes.schedule("other", "diz2ur-token", 40ms);
        ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return f.changes.count() == 2; }, 5s));
        // clock-ok: a while for a write that must NOT come after the two; a slow machine only misses it
        OrvaneTesting::spinFor(150ms);
        EXPECT_EQ(f.changes.count(), 2);
        EXPECT_EQ(f.backend->calls(), (QStringList{"write diz2ur-token", "write rovik-token"}));
        EXPECT_EQ(valueOf(f.store.get("rovik-token")), "second");

        // An empty value deletes, and is still announced.
        f.backend->clearCalls();
        writes.schedule("", "rovik-token", 10ms);
        ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return f.changes.count() == 3; }, 5s));
        EXPECT_EQ(f.backend->calls(), QStringList{"remove rovik-token"});

        // Flush writes at once; the wait it cut short writes nothing later.
        f.backend->clearCalls();
        writes.flush();
        EXPECT_TRUE(f.backend->calls().isEmpty());
        writes.schedule("flushed", "rovik-token", 30ms);
        writes.flush();
        EXPECT_EQ(f.backend->calls(), QStringList{"write rovik-token"});
        // clock-ok: a while for a second write that must NOT come; a slow machine only misses it
        OrvaneTesting::spinFor(80ms);
        EXPECT_EQ(f.backend->calls().size(), 1);
        EXPECT_EQ(f.changes.count(), 4);

        writes.schedule("dropped", "rovik-token", 30ms);
    }
    // Gone before its delay ended: nothing written.
    // clock-ok: a while for the dropped write, which must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(80ms);
    EXPECT_EQ(valueOf(f.store.get("rovik-token")), "flushed");
    EXPECT_EQ(f.changes.count(), 4);
}

// The windows' calls wait for the keychain on one worker, in the order they were made: a read
// asked after two writes finds the second, a plain-text token moves before the read that follows
// it, and the store says it is asking until the last answer has arrived. At the end of the
// program what is still queued reaches the keychain.
TEST(SecretStore, LaterCallsWaitForTheKeychainInTheOrderTheyWereMade) {
    auto backend = std::make_shared<AppCoreTestSupport::HeldSecretBackend>();
    SecretStore store(backend);
    QSignalSpy asking(&store, &SecretStore::askingChanged);
    QSignalSpy changes(&store, &SecretStore::didChange);
    BuildKit::InMemorySettingsStore defaults;
    defaults.setStringValue("emu68.diz2urToken", "plain-text token");
    QObject context;
    std::vector<std::pair<QString, QString>> heard;
    const auto hear = [&](const QString& account) {
        store.getLater(account, &context,
                       [&heard, account](const SecretRead& r) { heard.emplace_back(account, valueOf(r)); });
    };

    backend->setHeld(true);
    store.setLater("first", "rovik-token");
    store.writeQuietlyLater("second", "rovik-token");
    hear("rovik-token");
    store.migrateFromDefaultsLater("emu68.diz2urToken", "diz2ur-token", defaults);
    hear("diz2ur-token");
    store.writeQuietlyLater("", "rovik-token");
    EXPECT_TRUE(store.isAsking());
    // clock-ok: the keychain is held until released below, so nothing may be heard however long this takes
    OrvaneTesting::spinFor(150ms); // the event loop turns while the keychain waits
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(defaults.stringValue("emu68.diz2urToken"), "plain-text token");

    backend->setHeld(false);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !store.isAsking(); }));
    EXPECT_EQ(heard, (std::vector<std::pair<QString, QString>>{{"rovik-token", "second"},
                                                               {"diz2ur-token", "plain-text token"}}));
    EXPECT_EQ(backend->calls(), (QStringList{"write rovik-token", "write rovik-token", "read rovik-token",
                                             "read diz2ur-token", "write diz2ur-token", "read diz2ur-token",
                                             "read diz2ur-token", "remove rovik-token"}));
    ASSERT_EQ(changes.count(), 1) << "only set() announces";
    EXPECT_EQ(changes.at(0).at(0).toString(), "rovik-token");
    EXPECT_EQ(defaults.stringValue("emu68.diz2urToken"), std::nullopt);
    ASSERT_EQ(asking.count(), 2);
    EXPECT_TRUE(asking.at(0).at(0).toBool());
    EXPECT_FALSE(asking.at(1).at(0).toBool());

    backend->setHeld(true);
    store.setLater("typed at the end", "rovik-token");
    std::thread user([&backend] {
        // clock-ok: only paces the release; finishPendingCalls waits for it however late it comes
        std::this_thread::sleep_for(100ms);
        backend->setHeld(false);
    });
    EXPECT_TRUE(store.finishPendingCalls(OrvaneTesting::hangLimit()));
    user.join();
    EXPECT_EQ(valueOf(backend->read("rovik-token")), "typed at the end");
}

// At the end of the program only the writes the user asked for are waited for, and only as long
// as the caller allows: queued reads and an older version's token move are dropped (its plain-text
// key stays for the next start), and a caller on another thread is let go at once.
TEST(SecretStore, AtTheEndOnlyTheUsersWritesAreWaitedFor) {
    auto backend = std::make_shared<AppCoreTestSupport::HeldSecretBackend>();
    SecretStore store(backend);
    QSignalSpy writesLeft(&store, &SecretStore::writesLeftChanged);
    BuildKit::InMemorySettingsStore defaults;
    defaults.setStringValue("emu68.diz2urToken", "plain-text token");
    QObject context;
    int answers = 0;
    const auto count = [&answers](const SecretRead&) { ++answers; };

    backend->setHeld(true);
    store.getLater("rovik-token", &context, count); // under way when the program ends
    backend->waitUntilWaiting();
    store.setLater("typed", "rovik-token");
    store.getLater("wifi:Home", &context, count);
    store.migrateFromDefaultsLater("emu68.diz2urToken", "diz2ur-token", defaults);
    store.writeQuietlyLater("saved", "diz2ur-token");
    EXPECT_EQ(store.writesLeft(), 2);
    const auto lastWritesLeft = [&writesLeft] {
        return writesLeft.isEmpty() ? -1 : writesLeft.last().at(0).toInt();
    };
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return lastWritesLeft() == 2; }));

    store.prepareToQuit();
    std::optional<SecretRead> late;
    std::thread([&] { late = store.get("wifi:Office"); }).join();
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->problem, KeychainProblem::notAnswered) << "a caller on another thread was held up";
    // clock-ok: must run out, as the keychain holds its answers
    EXPECT_FALSE(store.finishPendingCalls(200ms)) << "the keychain has not answered: the wait has its bound";

    backend->setHeld(false);
    EXPECT_TRUE(store.finishPendingCalls(OrvaneTesting::hangLimit()));
    // The late caller's own call still takes its turn, after the writes.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !store.isAsking() && backend->calls().size() == 4; }));
    EXPECT_EQ(backend->calls(), (QStringList{"read rovik-token", "write rovik-token", "write diz2ur-token",
                                             "read wifi:Office"}));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(defaults.stringValue("emu68.diz2urToken"), "plain-text token");
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return lastWritesLeft() == 0; }));
}

// A write the keychain did not answer in time is neither saved nor failed: the store reads it back
// (at once, and again while the keychain still does not answer) and only then says which.
TEST(SecretStore, AWriteTheKeychainDidNotAnswerIsReadBackBeforeItIsCalledEither) {
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "the keychain took it later" : "the keychain lost it");
        StoreFixture f;
        f.store.setCheckInterval(10ms);
        QSignalSpy unconfirmed(&f.store, &SecretStore::writeUnconfirmed);
        QSignalSpy confirmed(&f.store, &SecretStore::writeConfirmed);
        f.backend->setNotAnswering(true);
        f.store.setLater("t0ken", "rovik-token");
        ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return unconfirmed.count() == 1; }));
        // Asked again while the keychain still does not answer: nothing is said either way.
        ASSERT_TRUE(
            OrvaneTesting::spinUntil([&] { return f.backend->calls().count("read rovik-token") >= 3; }));
        EXPECT_EQ(f.failures.count(), 0);
        EXPECT_EQ(f.changes.count(), 0);

        if (!kept)
            f.backend->setItem("rovik-token", "an older token");
        f.backend->setNotAnswering(false);
        if (kept) {
            ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return f.changes.count() == 1; }));
            EXPECT_EQ(confirmed.count(), 1);
            EXPECT_EQ(f.failures.count(), 0);
        } else {
            ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return f.failures.count() == 1; }));
            EXPECT_EQ(f.failures.at(0).at(1).toString(), "the keychain did not keep it");
            EXPECT_EQ(f.changes.count(), 0);
        }
        const int reads = f.backend->calls().count("read rovik-token");
        // clock-ok: a while for a read that must NOT come; a slow machine only misses it
        OrvaneTesting::spinFor(50ms);
        EXPECT_EQ(f.backend->calls().count("read rovik-token"), reads) << "asked again once it was known";
    }
}

// Every caller's keychain calls take their turn in the one queue: a read made on another thread
// (the disk source picker reading the saved machines' tokens) comes after a write asked before it,
// even while that write waits for the keychain.
TEST(SecretStore, ACallFromAnotherThreadTakesItsTurnAfterTheWritesBeforeIt) {
    auto backend = std::make_shared<AppCoreTestSupport::HeldSecretBackend>();
    SecretStore store(backend);
    backend->setItem("machine-token", "old");
    backend->setWritesHeld(true);
    store.writeQuietlyLater("new", "machine-token");
    backend->waitUntilWaiting();
    std::optional<SecretRead> seen;
    std::thread picker([&] { seen = store.get("machine-token"); });
    std::thread user([&backend] {
        // clock-ok: gives the read a head start behind the held write; a later read finds it too
        std::this_thread::sleep_for(100ms);
        backend->setWritesHeld(false);
    });
    picker.join();
    user.join();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(valueOf(*seen), "new");
}
