#include "Orvane/core/fleet/FleetStorage.hpp"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Orvane/core/secrets/ApplicationIdentifier.hpp"
#include "Orvane/core/secrets/KeychainSecretBackend.hpp"
#include "Orvane/tests/support/AnswerCountingSecretBackend.hpp"
#include "Orvane/tests/support/HeldSecretBackend.hpp"
#include "fleetkit/fleet/FleetEndpoint.hpp"
#include "fleetkit/fleet/FleetStore.hpp"
#include "fleetkit/fleet/MachineList.hpp"
#include "fleetkit/fleet/VncPassword.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"

using namespace Orvane;

namespace {

// The fleet store's main thread on the running Qt event loop, as in the application.
class EventLoopExecutor : public FleetKit::Executor {
public:
    void post(std::function<void()> work) override {
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    }
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override {
        QTimer::singleShot(delay, qApp, std::move(work)); // clock-ok: the delay the code under test asks for
    }
};

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// A keyring that answers only once its user has answered the desktop's prompt: the save goes on
// while the event loop keeps turning, and the token is in the keyring once it answers.
void saveWhileTheKeyringWaitsForItsUser() {
    // Kept to the end of the process: the bus clients end the process when their bus goes away.
    auto& session = *new OrvaneTesting::PrivateDesktopSession(
        OrvaneTesting::PrivateDesktopSession::Services::secretService);
    auto keyring = std::make_shared<AppCoreTestSupport::AnswerCountingSecretBackend>(
        std::make_shared<KeychainSecretBackend>(QString(applicationIdentifier)));
    SecretStore secretStore(keyring);
    auto settings = std::make_shared<FleetKit::InMemoryFleetSettings>();
    auto store = FleetKit::FleetStore::make(
        std::make_shared<EventLoopExecutor>(), std::make_shared<FleetKit::WorkerPool>(2), settings,
        std::make_shared<SecretStoreFleetSecrets>(secretStore), std::make_shared<FleetKit::TlsPins>(settings),
        {.polling = false});
    const FleetKit::Machine machine{FleetKit::Uuid::random(),       "A1200", "127.0.0.1", 1, "late-t0ken",
                                    FleetKit::AgentTransport::plain};

    // The keyring answers nothing until it is let go below (a call waiting on it ends only at the
    // bus's own limit): a save that came back with no call answered did not wait for one.
    const int answeredBefore = keyring->answered();
    session.holdSecretService(true);
    std::optional<std::optional<std::string>> heard;
    store->add(machine, [&heard](const std::optional<std::string>& problem) { heard = problem; });
    EXPECT_EQ(keyring->answered(), answeredBefore) << "the save waited for the keyring on the main thread";
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return keyring->asked() > answeredBefore; }))
        << "the save never reached the keyring";

    OrvaneTesting::EventLoopBeats ticks;
    EXPECT_TRUE(OrvaneTesting::spinUntil([&ticks] { return ticks.count() >= 30; }))
        << "the event loop stood still";
    EXPECT_EQ(keyring->answered(), answeredBefore) << "the event loop turned only once the keyring answered";
    EXPECT_FALSE(heard.has_value());
    EXPECT_TRUE(store->askingKeychain.get());

    session.holdSecretService(false);
    EXPECT_TRUE(OrvaneTesting::spinUntil([&heard] { return heard.has_value(); }));
    EXPECT_EQ(heard.value_or("no answer"), std::nullopt);
    EXPECT_FALSE(store->askingKeychain.get());
    const auto peer = session.secretTool(
        {"lookup", "server", applicationIdentifier, "user", FleetKit::MachineList::tokenAccount(machine.id)});
    EXPECT_EQ(peer.exitCode, 0) << peer.err;
    EXPECT_EQ(peer.out, "late-t0ken");
}

} // namespace

TEST(FleetStorage, KeepsTheMachineListInTheDefaultsAndTokensInTheKeychain) {
    OrvaneTesting::TempDir dir;
    auto defaults = std::make_shared<UserDefaults>(dir.path() / "settings.json");
    auto backend = std::make_shared<InMemorySecretBackend>();
    SecretStore secretStore(backend);
    auto settings = std::make_shared<UserDefaultsFleetSettings>(defaults);
    auto secrets = std::make_shared<SecretStoreFleetSecrets>(secretStore);
    auto store = FleetKit::FleetStore::make(
        std::make_shared<EventLoopExecutor>(), std::make_shared<FleetKit::WorkerPool>(1), settings, secrets,
        std::make_shared<FleetKit::TlsPins>(settings), {.polling = false});
    const auto keychainAnswered = [&store] {
        return OrvaneTesting::spinUntil([&store] { return !store->askingKeychain.get(); });
    };
    const FleetKit::Machine machine{FleetKit::Uuid::random(), "A1200", "127.0.0.1", 1, "s3cret"};
    store->add(machine);
    ASSERT_TRUE(keychainAnswered());
    ASSERT_TRUE(defaults->synchronize());

    const std::string account = FleetKit::MachineList::tokenAccount(machine.id);
    EXPECT_TRUE(backend->hasItem(QString::fromStdString(account)));
    const std::string saved = fileText(dir.path() / "settings.json");
    EXPECT_NE(saved.find("varnel.machines"), std::string::npos);
    EXPECT_NE(saved.find("A1200"), std::string::npos);
    EXPECT_EQ(saved.find("s3cret"), std::string::npos);

    const auto endpoints = FleetKit::FleetEndpoint::saved(*settings, *secrets);
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_EQ(endpoints[0].client.token, "s3cret");
    EXPECT_EQ(endpoints[0].client.host, "127.0.0.1");

    // A keychain that fails is reported through the store and the fleet library alike.
    QSignalSpy failed(&secretStore, &SecretStore::writeFailed);
    backend->setFailWrites(true);
    store->update({machine.id, "A1200", "127.0.0.1", 1, "changed"});
    ASSERT_TRUE(keychainAnswered());
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(store->storeProblem.get().has_value());
    EXPECT_EQ(fileText(dir.path() / "settings.json").find("changed"), std::string::npos);
    EXPECT_THROW(FleetKit::VncPassword::get(*secrets), std::runtime_error);
    backend->setFailWrites(false);
    const std::string password = FleetKit::VncPassword::get(*secrets);
    EXPECT_EQ(FleetKit::VncPassword::get(*secrets), password);
}

TEST(FleetStorage, AKeyringThatAnswersLateHoldsUpNothingAndTakesTheToken) {
    ORVANE_IN_FRESH_PROCESS(saveWhileTheKeyringWaitsForItsUser());
}

// The disk source picker reads the saved machines' tokens on a thread of its own: that read takes
// its turn after a token write the fleet asked for before it, even while the keychain holds the
// write up, so it finds the new token and never the one the edit replaced.
TEST(FleetStorage, ThePickersTokenReadComesAfterTheFleetsWriteBeforeIt) {
    auto backend = std::make_shared<AppCoreTestSupport::HeldSecretBackend>();
    SecretStore secretStore(backend);
    auto settings = std::make_shared<FleetKit::InMemoryFleetSettings>();
    auto secrets = std::make_shared<SecretStoreFleetSecrets>(secretStore);
    auto store = FleetKit::FleetStore::make(
        std::make_shared<EventLoopExecutor>(), std::make_shared<FleetKit::WorkerPool>(2), settings, secrets,
        std::make_shared<FleetKit::TlsPins>(settings), {.polling = false});
    FleetKit::Machine machine{FleetKit::Uuid::random(),       "A1200", "127.0.0.1", 1, "old-t0ken",
                              FleetKit::AgentTransport::plain};
    store->add(machine);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&store] { return !store->askingKeychain.get(); }));

    backend->setWritesHeld(true);
    machine.token = "new-t0ken";
    store->update(machine);
    backend->waitUntilWaiting();
    std::optional<std::vector<FleetKit::FleetEndpoint>> picked;
    std::thread picker([&] { picked = FleetKit::FleetEndpoint::saved(*settings, *secrets); });
    std::thread user([&backend] {
        // A read that starts only after the write is let go finds the new token as well.
        // clock-ok: only gives the picker's read a head start behind the held write
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        backend->setWritesHeld(false);
    });
    picker.join();
    user.join();
    ASSERT_TRUE(picked.has_value());
    ASSERT_EQ(picked->size(), 1u);
    EXPECT_EQ(picked->at(0).client.token, "new-t0ken");
    EXPECT_TRUE(OrvaneTesting::spinUntil([&store] { return !store->askingKeychain.get(); }));
}
