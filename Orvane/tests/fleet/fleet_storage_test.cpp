#include "Orvane/core/fleet/FleetStorage.hpp"

#include <QSignalSpy>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "VarnelKit/fleet/FleetEndpoint.hpp"
#include "VarnelKit/fleet/FleetStore.hpp"
#include "VarnelKit/fleet/MachineList.hpp"
#include "VarnelKit/fleet/VncPassword.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;

namespace {

// The fleet store's main thread for these tests: work runs when the test drains it.
class QueueExecutor : public VarnelKit::Executor {
public:
    void post(std::function<void()> work) override { queue_.push_back(std::move(work)); }
    void postAfter(std::chrono::milliseconds, std::function<void()> work) override {
        later_.push_back(std::move(work));
    }

private:
    std::vector<std::function<void()>> queue_;
    std::vector<std::function<void()>> later_;
};

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

TEST(FleetStorage, KeepsTheMachineListInTheDefaultsAndTokensInTheKeychain) {
    OrvaneTesting::TempDir dir;
    auto defaults = std::make_shared<UserDefaults>(dir.path() / "settings.json");
    auto backend = std::make_shared<InMemorySecretBackend>();
    SecretStore secretStore(backend);
    auto settings = std::make_shared<UserDefaultsFleetSettings>(defaults);
    auto secrets = std::make_shared<SecretStoreFleetSecrets>(secretStore);
    auto store = VarnelKit::FleetStore::make(
        std::make_shared<QueueExecutor>(), std::make_shared<VarnelKit::WorkerPool>(1), settings, secrets,
        std::make_shared<VarnelKit::TlsPins>(settings), {.polling = false});
    const VarnelKit::Machine machine{VarnelKit::Uuid::random(), "A1200", "127.0.0.1", 1, "s3cret"};
    store->add(machine);
    ASSERT_TRUE(defaults->synchronize());

    const std::string account = VarnelKit::MachineList::tokenAccount(machine.id);
    EXPECT_TRUE(backend->hasItem(QString::fromStdString(account)));
    const std::string saved = fileText(dir.path() / "settings.json");
    EXPECT_NE(saved.find("varnel.machines"), std::string::npos);
    EXPECT_NE(saved.find("A1200"), std::string::npos);
    EXPECT_EQ(saved.find("s3cret"), std::string::npos);

    const auto endpoints = VarnelKit::FleetEndpoint::saved(*settings, *secrets);
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_EQ(endpoints[0].client.token, "s3cret");
    EXPECT_EQ(endpoints[0].client.host, "127.0.0.1");

    // A keychain that fails is reported through the store and the fleet library alike.
    QSignalSpy failed(&secretStore, &SecretStore::writeFailed);
    backend->setFailWrites(true);
    store->update({machine.id, "A1200", "127.0.0.1", 1, "changed"});
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(store->storeProblem.get().has_value());
    EXPECT_EQ(fileText(dir.path() / "settings.json").find("changed"), std::string::npos);
    EXPECT_THROW(VarnelKit::VncPassword::get(*secrets), std::runtime_error);
    backend->setFailWrites(false);
    const std::string password = VarnelKit::VncPassword::get(*secrets);
    EXPECT_EQ(VarnelKit::VncPassword::get(*secrets), password);
}
