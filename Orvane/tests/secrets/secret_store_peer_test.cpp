#include "Orvane/core/secrets/ApplicationIdentifier.hpp"
#include "Orvane/core/secrets/KeychainSecretBackend.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"

#include <QSignalSpy>

#include <functional>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/qt/EventLoop.hpp"
#include "testing/qt/MessageCapture.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"

using namespace Orvane;
using OrvaneTesting::PrivateDesktopSession;

namespace {

const std::string service = applicationIdentifier;

int itemCount(const PrivateDesktopSession& session, const std::string& account) {
    const auto r = session.secretTool({"search", "--all", "server", service, "user", account});
    std::istringstream in(r.out + r.err);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.rfind("[/", 0) == 0 ? 1 : 0;
    return n;
}

void storeAsPeer(const PrivateDesktopSession& session, const std::string& account,
                 const std::string& secret) {
    const auto r = session.secretTool({"store", "--label=peer", "xdg:schema", "org.qt.keychain", "server",
                                       service, "user", account, "type", "plaintext"},
                                      secret);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Without a Secret Service every write reports failure, announces nothing and leaves no plain
// text behind; reads fail instead of reading as missing.
void expectNoSecretService(PrivateDesktopSession& session) {
    SecretStore store(std::make_shared<KeychainSecretBackend>(QString(applicationIdentifier)));
    QSignalSpy changes(&store, &SecretStore::didChange);
    QSignalSpy failures(&store, &SecretStore::writeFailed);
    OrvaneTesting::MessageCapture log;
    const auto written = store.set("plain-text-canary-token", "rovik-token");
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(failures.count(), 1);
    EXPECT_EQ(log.containing("[Orvane] keychain write failed for rovik-token: ").size(), 1)
        << log.messages().join("\n").toStdString();
    const SecretRead read = store.get("rovik-token");
    EXPECT_EQ(read.status, SecretRead::Status::failed);
    EXPECT_EQ(read.problem, KeychainProblem::noKeychain) << read.reason.toStdString();
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(failures.at(0).at(1).toString(), "there is no keychain on this desktop");
    EXPECT_FALSE(store.removeQuietly("rovik-token").ok);
    for (const auto& m : log.messages())
        EXPECT_FALSE(m.contains("plain-text-canary-token"));
    EXPECT_TRUE(session.filesContaining("plain-text-canary-token").empty());
}

} // namespace

TEST(SecretStorePeer, KeychainItemsAreSharedWithSecretTool) {
    ORVANE_IN_FRESH_PROCESS(
        PrivateDesktopSession session(PrivateDesktopSession::Services::secretService);
        KeychainSecretBackend backend{QString(applicationIdentifier)};

        EXPECT_EQ(backend.read("rovik-token").status, SecretRead::Status::notFound);
        EXPECT_TRUE(backend.write("first token", "rovik-token").ok);
        EXPECT_EQ(backend.read("rovik-token").value, "first token");
        auto peer = session.secretTool({"lookup", "server", service, "user", "rovik-token"});
        EXPECT_EQ(peer.exitCode, 0) << peer.err; EXPECT_EQ(peer.out, "first token");

        // Update in place: still one item, with the new value.
        EXPECT_TRUE(backend.write("second tökén", "rovik-token").ok);
        EXPECT_EQ(itemCount(session, "rovik-token"), 1); EXPECT_EQ(
            session.secretTool({"lookup", "server", service, "user", "rovik-token"}).out, "second tökén");

        // What the other client stores as QtKeychain items are stored, we read; accounts are apart.
        storeAsPeer(session, "wifi:Home", "peer password");
        EXPECT_EQ(backend.read("wifi:Home").value, "peer password");
        EXPECT_EQ(backend.read("rovik-token").value, "second tökén");

        // An item that is not text is no value, and not a missing one.
        storeAsPeer(session, "diz2ur-token", std::string("\xff\xfe\x01", 3));
        EXPECT_EQ(backend.read("diz2ur-token").status, SecretRead::Status::failed);

        EXPECT_TRUE(backend.remove("rovik-token").ok);
        EXPECT_EQ(backend.read("rovik-token").status, SecretRead::Status::notFound);
        EXPECT_NE(session.secretTool({"lookup", "server", service, "user", "rovik-token"}).exitCode, 0);
        EXPECT_TRUE(backend.remove("rovik-token").ok) << "deleting a missing item is no failure";
        EXPECT_TRUE(session.filesContaining("peer password").empty()) << "a secret was stored in the clear";);
}

// A locked keyring (its unlock prompt dismissed, as there is no prompt in this session) never
// reads as no item: what it holds reads as locked, and a write or delete it refused says so, where
// the keyring library reports the delete as done.
TEST(SecretStorePeer, ALockedKeyringIsNeverAnEmptyOne) {
    ORVANE_IN_FRESH_PROCESS(
        PrivateDesktopSession session(PrivateDesktopSession::Services::secretService);
        KeychainSecretBackend backend{QString(applicationIdentifier)};
        ASSERT_TRUE(backend.write("kept t0ken", "rovik-token").ok); session.lockSecretService();

        const SecretRead read = backend.read("rovik-token");
        EXPECT_EQ(read.status, SecretRead::Status::failed); EXPECT_EQ(read.problem, KeychainProblem::locked);
        EXPECT_EQ(backend.read("diz2ur-token").status, SecretRead::Status::notFound)
        << "an account with no item has none, locked or not";
        const SecretWriteResult written = backend.write("other", "rovik-token"); EXPECT_FALSE(written.ok);
        EXPECT_EQ(written.problem, KeychainProblem::locked);
        const SecretWriteResult removed = backend.remove("rovik-token"); EXPECT_FALSE(removed.ok);
        EXPECT_EQ(removed.problem, KeychainProblem::locked););
}

namespace {

// The keychain, and a word to the test as each write returns.
class WatchedBackend : public SecretBackend {
public:
    explicit WatchedBackend(std::function<void(const SecretWriteResult&)> written)
        : written_(std::move(written)) {}
    SecretRead read(const QString& account) override { return keyring_.read(account); }
    SecretWriteResult write(const QString& value, const QString& account) override {
        const SecretWriteResult result = keyring_.write(value, account);
        written_(result);
        return result;
    }
    SecretWriteResult remove(const QString& account) override { return keyring_.remove(account); }

private:
    KeychainSecretBackend keyring_{QString(applicationIdentifier)};
    std::function<void(const SecretWriteResult&)> written_;
};

// A keyring frozen while a token is written does not answer within the bus's limit on a call
// (about 25 s), but does the write once it goes on: the store reads the token back before it says
// anything, and finds it saved. Never "not saved" for a token the keyring holds.
void writeWhileTheKeyringIsFrozen() {
    // Kept to the end of the process: the bus clients end the process when their bus goes away.
    auto& session = *new PrivateDesktopSession(PrivateDesktopSession::Services::secretService);
    std::optional<SecretWriteResult> firstAnswer;
    auto backend = std::make_shared<WatchedBackend>([&](const SecretWriteResult& result) {
        firstAnswer = result;
        session.holdSecretService(false); // the keyring goes on just after the bus gave up
    });
    SecretStore store(backend);
    QSignalSpy changes(&store, &SecretStore::didChange);
    QSignalSpy failures(&store, &SecretStore::writeFailed);
    QSignalSpy unconfirmed(&store, &SecretStore::writeUnconfirmed);
    EXPECT_EQ(store.get("rovik-token").status, SecretRead::Status::notFound); // its session is open

    session.holdSecretService(true);
    store.setLater("late t0ken", "rovik-token");
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !store.isAsking(); }, std::chrono::minutes(3)));
    ASSERT_TRUE(firstAnswer.has_value());
    EXPECT_TRUE(firstAnswer->isUnknown()) << firstAnswer->reason.toStdString();
    EXPECT_EQ(failures.count(), 0) << "a token the keyring holds was called not saved";
    EXPECT_EQ(unconfirmed.count(), 0);
    EXPECT_EQ(changes.count(), 1);
    const auto peer = session.secretTool({"lookup", "server", service, "user", "rovik-token"});
    EXPECT_EQ(peer.out, "late t0ken") << peer.err;
}

} // namespace

TEST(SecretStorePeer, AWriteTheFrozenKeyringDidNotAnswerIsReadBackNotCalledLost) {
    ORVANE_IN_FRESH_PROCESS(writeWhileTheKeyringIsFrozen());
}

TEST(SecretStorePeer, BusWithoutSecretService) {
    ORVANE_IN_FRESH_PROCESS(PrivateDesktopSession session(PrivateDesktopSession::Services::busOnly);
                            expectNoSecretService(session););
}

TEST(SecretStorePeer, NoSessionBusAtAll) {
    ORVANE_IN_FRESH_PROCESS(PrivateDesktopSession session(PrivateDesktopSession::Services::noBus);
                            expectNoSecretService(session););
}
