#include "Orvane/core/secrets/ApplicationIdentifier.hpp"
#include "Orvane/core/secrets/KeychainSecretBackend.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"

#include <QSignalSpy>

#include <sstream>

#include <gtest/gtest.h>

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
    EXPECT_EQ(store.get("rovik-token").status, SecretRead::Status::failed);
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

TEST(SecretStorePeer, BusWithoutSecretService) {
    ORVANE_IN_FRESH_PROCESS(PrivateDesktopSession session(PrivateDesktopSession::Services::busOnly);
                            expectNoSecretService(session););
}

TEST(SecretStorePeer, NoSessionBusAtAll) {
    ORVANE_IN_FRESH_PROCESS(PrivateDesktopSession session(PrivateDesktopSession::Services::noBus);
                            expectNoSecretService(session););
}
