#include "Orvane/core/cardread/DiskSourcePickerModel.hpp"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "Orvane/core/fleet/FleetStorage.hpp"
#include "Orvane/core/secrets/ApplicationIdentifier.hpp"
#include "Orvane/core/secrets/KeychainSecretBackend.hpp"
#include "Orvane/tests/support/AnswerCountingSecretBackend.hpp"
#include "fleetkit/agent/AmigaWireError.hpp"
#include "fleetkit/fleet/MachineList.hpp"
#include "fleetkit/tests/FleetTestSupport.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"

using namespace Orvane;
using FleetKit::FleetEndpoint;
using OrvaneTesting::spinFor; // clock-ok: a declaration; each use gives its own reason
using OrvaneTesting::spinUntil;

namespace {

constexpr auto pickerPatience = std::chrono::seconds(120);

Disk card(const std::string& id, const std::string& name) {
    Disk d;
    d.id = id;
    d.name = name;
    d.sizeBytes = 32'000'000'000;
    d.isRemovable = true;
    d.isInternal = false;
    return d;
}

FleetEndpoint machine(const std::string& name) {
    return {DiskKit::Uuid::random(), name, FleetKit::AmigaClient("127.0.0.1", 1, ""), {}};
}

bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A stand-in world for the picker: the disks attached, the saved machines and what each
// machine's agent answers, with gates that hold a machine's answer or a read of the saved
// machines back (as a keychain waiting for its user does).
struct PickerWorld : std::enable_shared_from_this<PickerWorld> {
    std::mutex mutex;
    std::condition_variable released;
    std::vector<Disk> disks{card("sdb", "SD Card"), card("sdc", "")};
    std::vector<FleetEndpoint> machines{machine("A1200"), machine("A4000")};
    std::map<std::string, std::function<FleetKit::AmigaDevices()>> answers;
    std::set<std::string> held;
    // The reads of the saved machines, numbered from 0: those held, and how many have answered.
    std::set<int> heldReads;
    int reads = 0;
    int readsAnswered = 0;
    FleetKit::FleetDiskImageRequest request;

    DiskSourcePickerModel::Services services() {
        DiskSourcePickerModel::Services s;
        // The listings run on threads that may end after the test: they keep the world alive.
        auto self = shared_from_this();
        s.listDisks = [self] {
            std::lock_guard lock(self->mutex);
            return self->disks;
        };
        s.savedMachines = [self] {
            std::unique_lock lock(self->mutex);
            const int read = self->reads++;
            auto machines = self->machines; // as the list was when the read began
            // A held read on the main thread would never be released: the window would freeze.
            EXPECT_FALSE(onMainThread()) << "the saved machines were read on the main thread";
            if (!onMainThread())
                self->released.wait(lock, [&] { return !self->heldReads.count(read); });
            ++self->readsAnswered;
            return machines;
        };
        s.listDevices = [self](const FleetKit::AmigaClient& client) {
            std::unique_lock lock(self->mutex);
            const std::string host = client.host;
            self->released.wait(lock, [&] { return !self->held.count(host); });
            auto answer = self->answers.at(host);
            lock.unlock();
            return answer();
        };
        s.fleetRequest = &self->request;
        return s;
    }
    void answer(FleetEndpoint& m, std::function<FleetKit::AmigaDevices()> devices) {
        m.client.host = m.name; // the key the stand-in agent answers under
        std::lock_guard lock(mutex);
        answers[m.name] = std::move(devices);
    }
    void holdNextRead() {
        std::lock_guard lock(mutex);
        heldReads.insert(reads);
    }
    void releaseAll() {
        {
            std::lock_guard lock(mutex);
            held.clear();
            heldReads.clear();
        }
        released.notify_all();
    }
    int startedReads() {
        std::lock_guard lock(mutex);
        return reads;
    }
    int answeredReads() {
        std::lock_guard lock(mutex);
        return readsAnswered;
    }
};

// The saved machines are read and the chosen one's disks listed.
bool settled(const DiskSourcePickerModel& picker) {
    return spinUntil([&] { return !picker.loadingMachines() && !picker.loadingNet(); }, pickerPatience);
}

bool pickedNetworkDisk(const DiskSourcePickerModel& picker) {
    return picker.picked() && std::holds_alternative<NetworkDisk>(*picker.picked());
}

FleetKit::AmigaDevices oneDisk(const std::string& device) {
    return {{{device, 0, 0, 512, 1'000'000}, {"trackdisk.device", 0, 0, 512, 1760}}, {}};
}

} // namespace

TEST(CardReadPicker, ListsLocalDisksAndPublishesTheFirstAtOnce) {
    auto worldPtr = std::make_shared<PickerWorld>();
    PickerWorld& world = *worldPtr;
    DiskSourcePickerModel picker(world.services(), false);
    EXPECT_TRUE(picker.loadingDisks()) << "the progress indicator shows until the first listing ends";
    picker.shown();
    ASSERT_TRUE(spinUntil([&] { return !picker.loadingDisks(); }, pickerPatience));
    ASSERT_TRUE(picker.picked());
    EXPECT_EQ(std::get<Disk>(*picker.picked()).id, "sdb");

    picker.selectDisk("sdc");
    EXPECT_EQ(std::get<Disk>(*picker.picked()).id, "sdc");
    // Refresh keeps a disk still attached; a removed one gives way to the first.
    picker.loadDisks();
    ASSERT_TRUE(spinUntil([&] { return !picker.loadingDisks(); }, pickerPatience));
    EXPECT_EQ(picker.selectedDisk(), "sdc");
    {
        std::lock_guard lock(world.mutex);
        world.disks = {card("sdd", "USB")};
    }
    picker.loadDisks();
    ASSERT_TRUE(spinUntil([&] { return !picker.loadingDisks(); }, pickerPatience));
    EXPECT_EQ(picker.selectedDisk(), "sdd");
    {
        std::lock_guard lock(world.mutex);
        world.disks.clear();
    }
    picker.loadDisks();
    ASSERT_TRUE(spinUntil([&] { return !picker.loadingDisks(); }, pickerPatience));
    EXPECT_FALSE(picker.picked()) << "only internal disks: nothing to pick";
}

TEST(CardReadPicker, NetworkModeListsTheChosenMachineAndDropsStaleListings) {
    auto worldPtr = std::make_shared<PickerWorld>();
    PickerWorld& world = *worldPtr;
    world.answer(world.machines[0], [] { return oneDisk("scsi.device"); });
    world.answer(world.machines[1], [] { return oneDisk("ide.device"); });
    world.held.insert("A1200");
    DiskSourcePickerModel picker(world.services(), false);
    picker.shown();
    ASSERT_TRUE(spinUntil([&] { return !picker.loadingDisks(); }, pickerPatience));

    picker.setMode(DiskSourcePickerModel::Mode::network);
    ASSERT_TRUE(spinUntil([&] { return !picker.loadingMachines(); }, pickerPatience));
    EXPECT_EQ(picker.machineID(), world.machines[0].id) << "the first machine is chosen once they are read";
    EXPECT_TRUE(picker.loadingNet());
    EXPECT_FALSE(picker.picked());
    // Another machine is chosen while the first still answers: its late answer is dropped.
    picker.chooseMachine(world.machines[1].id);
    ASSERT_TRUE(spinUntil([&] { return !picker.loadingNet(); }, pickerPatience));
    world.releaseAll();
    // clock-ok: a while for the first machine's late answer, which must NOT replace the list
    spinFor(std::chrono::milliseconds(300));
    ASSERT_EQ(picker.netDisks().size(), 1u) << "the floppy is not offered";
    EXPECT_EQ(picker.netDisks()[0].unit.device, "ide.device");
    ASSERT_TRUE(picker.picked());
    EXPECT_EQ(std::get<NetworkDisk>(*picker.picked()).machine, "A4000");

    // Back to the local mode: its choice comes back without a new listing.
    picker.setMode(DiskSourcePickerModel::Mode::local);
    EXPECT_EQ(std::get<Disk>(*picker.picked()).id, "sdb");
}

TEST(CardReadPicker, AgentErrorsBecomeTheirMessages) {
    const auto authRequired = []() -> FleetKit::AmigaDevices {
        throw FleetKit::AmigaWireError::authRequired();
    };
    const std::string locked = "cannot read the token of A1200: the keyring is locked";
    struct Case {
        std::function<FleetKit::AmigaDevices()> answer;
        std::string message;
        // The keychain's reason when it gave no token: said with the failure it causes.
        std::optional<std::string> tokenProblem;
    };
    const std::vector<Case> cases{
        {[]() -> FleetKit::AmigaDevices { throw FleetKit::AmigaWireError::refused("unknown command 21"); },
         "This Amiga runs an rovik older than 0.14. Update it on the Amiga: bundra upgrade rovik",
         std::nullopt},
        {authRequired, "agent wants a token (AUTH_REQUIRED)", std::nullopt},
        {authRequired, "agent wants a token (AUTH_REQUIRED)\n" + locked, locked},
        {[] {
             return FleetKit::AmigaDevices{{{"trackdisk.device", 0, 0, 512, 1760}}, {}};
         },
         "No disk found on this Amiga.", std::nullopt},
        {[] { return oneDisk("scsi.device"); }, "", locked}, // an agent that wants no token lists
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto worldPtr = std::make_shared<PickerWorld>();
        PickerWorld& world = *worldPtr;
        world.machines.resize(1);
        world.machines[0].tokenProblem = c.tokenProblem;
        world.answer(world.machines[0], c.answer);
        DiskSourcePickerModel picker(world.services(), false);
        picker.setMode(DiskSourcePickerModel::Mode::network);
        ASSERT_TRUE(settled(picker));
        EXPECT_EQ(picker.error().value_or(""), c.message);
        EXPECT_EQ(picker.netDisks().empty(), !c.message.empty());
        EXPECT_EQ(pickedNetworkDisk(picker), c.message.empty());
    }

    auto nonePtr = std::make_shared<PickerWorld>();
    PickerWorld& none = *nonePtr;
    none.machines.clear();
    DiskSourcePickerModel empty(none.services(), false);
    empty.setMode(DiskSourcePickerModel::Mode::network);
    ASSERT_TRUE(settled(empty));
    EXPECT_TRUE(empty.machines().empty());
    EXPECT_FALSE(empty.machineID());
    EXPECT_FALSE(empty.picked());
}

TEST(CardReadPicker, SavedMachinesAreReadOffTheMainThreadAndOnlyTheLatestReadCounts) {
    auto worldPtr = std::make_shared<PickerWorld>();
    PickerWorld& world = *worldPtr;
    world.answer(world.machines[0], [] { return oneDisk("scsi.device"); });
    world.answer(world.machines[1], [] { return oneDisk("ide.device"); });
    world.holdNextRead();
    auto picker = std::make_unique<DiskSourcePickerModel>(world.services(), false);
    picker->setMode(DiskSourcePickerModel::Mode::network);
    EXPECT_TRUE(picker->loadingMachines()) << "the picker says it waits for the saved machines";
    EXPECT_TRUE(picker->machines().empty());
    EXPECT_FALSE(picker->machineID());

    // The list changes and is read again while the first read still waits: the newer read
    // answers, and the older one's list, coming later, is dropped.
    ASSERT_TRUE(spinUntil([&] { return world.startedReads() == 1; }, pickerPatience));
    {
        std::lock_guard lock(world.mutex);
        world.machines.erase(world.machines.begin());
    }
    picker->loadMachines();
    ASSERT_TRUE(settled(*picker));
    world.releaseAll();
    ASSERT_TRUE(spinUntil([&] { return world.answeredReads() == 2; }, pickerPatience));
    // clock-ok: a while for the older list, which must NOT replace the newer
    spinFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(picker->loadingMachines());
    ASSERT_EQ(picker->machines().size(), 1u);
    EXPECT_EQ(picker->machines()[0].name, "A4000");
    EXPECT_EQ(picker->machineID(), world.machines[0].id);
    ASSERT_TRUE(pickedNetworkDisk(*picker));
    EXPECT_EQ(std::get<NetworkDisk>(*picker->picked()).machine, "A4000");

    // A read that answers after the picker has gone is dropped (under the sanitizers, a use of
    // the gone picker fails the test).
    world.holdNextRead();
    picker->loadMachines();
    picker.reset();
    world.releaseAll();
    ASSERT_TRUE(spinUntil([&] { return world.answeredReads() == 3; }, pickerPatience));
    // clock-ok: a while for the answer to the gone picker, which must NOT touch it
    spinFor(std::chrono::milliseconds(300));
}

TEST(CardReadPicker, FleetRequestsAreTakenOnlyWhenAskedAndNotBusy) {
    auto worldPtr = std::make_shared<PickerWorld>();
    PickerWorld& world = *worldPtr;
    world.answer(world.machines[0], [] { return oneDisk("scsi.device"); });
    world.answer(world.machines[1], [] { return oneDisk("ide.device"); });

    DiskSourcePickerModel importPicker(world.services(), false);
    world.request.machineID.set(world.machines[1].id);
    importPicker.shown();
    EXPECT_EQ(world.request.machineID.get(), world.machines[1].id) << "card import leaves it pending";

    DiskSourcePickerModel exportPicker(world.services(), true);
    exportPicker.setDisabled(true);
    exportPicker.shown();
    EXPECT_TRUE(world.request.machineID.get()) << "held back while busy";
    exportPicker.setDisabled(false);
    EXPECT_FALSE(world.request.machineID.get());
    ASSERT_TRUE(spinUntil([&] { return pickedNetworkDisk(exportPicker); }, pickerPatience));
    EXPECT_EQ(exportPicker.mode(), DiskSourcePickerModel::Mode::network);
    EXPECT_EQ(exportPicker.machineID(), world.machines[1].id);
    EXPECT_EQ(std::get<NetworkDisk>(*exportPicker.picked()).machine, "A4000");

    // A machine that is not saved: taken, nothing else changes.
    world.request.machineID.set(DiskKit::Uuid::random());
    EXPECT_FALSE(world.request.machineID.get());
    ASSERT_TRUE(settled(exportPicker));
    EXPECT_EQ(exportPicker.machineID(), world.machines[1].id);
}

TEST(CardReadPicker, AFleetRequestIsAnsweredOnceTheSavedMachinesAreRead) {
    auto worldPtr = std::make_shared<PickerWorld>();
    PickerWorld& world = *worldPtr;
    world.answer(world.machines[0], [] { return oneDisk("scsi.device"); });
    world.answer(world.machines[1], [] { return oneDisk("ide.device"); });
    DiskSourcePickerModel picker(world.services(), true);
    picker.shown();
    ASSERT_TRUE(spinUntil([&] { return !picker.loadingDisks(); }, pickerPatience));

    world.holdNextRead();
    world.request.machineID.set(world.machines[1].id);
    EXPECT_FALSE(world.request.machineID.get()) << "taken at once";
    EXPECT_TRUE(picker.loadingMachines());
    EXPECT_EQ(picker.mode(), DiskSourcePickerModel::Mode::local) << "nothing to choose yet";
    world.releaseAll();
    ASSERT_TRUE(spinUntil([&] { return pickedNetworkDisk(picker); }, pickerPatience));
    EXPECT_EQ(picker.mode(), DiskSourcePickerModel::Mode::network);
    EXPECT_EQ(picker.machineID(), world.machines[1].id);
    EXPECT_EQ(std::get<NetworkDisk>(*picker.picked()).machine, "A4000");

    // The host turns busy while the machines are read: the request waits for it again.
    picker.setMode(DiskSourcePickerModel::Mode::local);
    ASSERT_TRUE(settled(picker));
    world.holdNextRead();
    world.request.machineID.set(world.machines[0].id);
    EXPECT_FALSE(world.request.machineID.get());
    picker.setDisabled(true);
    world.releaseAll();
    ASSERT_TRUE(spinUntil([&] { return !picker.loadingMachines(); }, pickerPatience));
    EXPECT_EQ(world.request.machineID.get(), world.machines[0].id);
    EXPECT_EQ(picker.mode(), DiskSourcePickerModel::Mode::local);
    picker.setDisabled(false);
    ASSERT_TRUE(spinUntil([&] { return picker.machineID() == world.machines[0].id; }, pickerPatience));
    ASSERT_TRUE(settled(picker));
    EXPECT_FALSE(world.request.machineID.get());
    EXPECT_EQ(picker.mode(), DiskSourcePickerModel::Mode::network);
    ASSERT_TRUE(pickedNetworkDisk(picker));
    EXPECT_EQ(std::get<NetworkDisk>(*picker.picked()).machine, "A1200");
}

TEST(CardReadPicker, ListsTheDisksOfARealAgent) {
    OrvaneTesting::FakeAgent agent;
    agent.setDevicesText("UNIT\tscsi.device\t0\t0\t512\t2000000\nUNIT\ttrackdisk.device\t0\t0\t512\t1760\n"
                         "PART\tDH0\tscsi.device\t0\t0\t512\t16\t63\t2\t999\t444F5303\t0\n");
    FleetEndpoint endpoint{DiskKit::Uuid::random(), "A1200", FleetKitTests::clientOf(agent), {}};
    DiskSourcePickerModel::Services services;
    services.savedMachines = [&] { return std::vector<FleetEndpoint>{endpoint}; };
    FleetKit::FleetDiskImageRequest request;
    services.fleetRequest = &request;
    DiskSourcePickerModel picker(services, false);
    picker.setMode(DiskSourcePickerModel::Mode::network);
    ASSERT_TRUE(settled(picker));
    ASSERT_EQ(picker.netDisks().size(), 1u) << picker.error().value_or("");
    EXPECT_EQ(picker.netDisks()[0].drives, std::vector<std::string>{"DH0"});
    EXPECT_EQ(picker.netDisks()[0].sizeBytes, 1'024'000'000);
}

namespace {

// The saved machines as the application reads them (main.cpp), their tokens in a keyring that
// answers only once its user has answered the desktop's prompt: the picker goes on meanwhile,
// and lists the machine's disks with the token the keyring gives once it answers.
void pickWhileTheKeyringWaitsForItsUser() {
    // Kept to the end of the process: the bus clients end the process when their bus goes away.
    auto& session = *new OrvaneTesting::PrivateDesktopSession(
        OrvaneTesting::PrivateDesktopSession::Services::secretService);
    auto keyring = std::make_shared<AppCoreTestSupport::AnswerCountingSecretBackend>(
        std::make_shared<KeychainSecretBackend>(QString(applicationIdentifier)));
    SecretStore secretStore(keyring);
    auto settings = std::make_shared<FleetKit::InMemoryFleetSettings>();
    auto secrets = std::make_shared<SecretStoreFleetSecrets>(secretStore);
    OrvaneTesting::FakeAgent agent({.tls = false, .token = "late-t0ken"});
    agent.setDevicesText("UNIT\tscsi.device\t0\t0\t512\t2000000\n");
    const FleetKit::Machine saved{FleetKit::Uuid::random(),       "A1200", agent.host(), agent.port(), "",
                                  FleetKit::AgentTransport::plain};
    settings->setText(FleetKit::MachineList::settingsKey, FleetKit::MachineList::encode({saved}));
    ASSERT_TRUE(secrets->write("late-t0ken", FleetKit::MachineList::tokenAccount(saved.id)).ok);

    DiskSourcePickerModel::Services services;
    services.savedMachines = [settings, secrets] { return FleetEndpoint::saved(*settings, *secrets); };
    FleetKit::FleetDiskImageRequest request;
    services.fleetRequest = &request;
    DiskSourcePickerModel picker(services, false);

    // The keyring answers nothing until it is let go below (a call waiting on it ends only at the
    // bus's own limit): a picker that came back with no call answered did not wait for one.
    const int answeredBefore = keyring->answered();
    session.holdSecretService(true);
    picker.setMode(DiskSourcePickerModel::Mode::network);
    EXPECT_EQ(keyring->answered(), answeredBefore) << "the picker waited for the keyring on the main thread";
    ASSERT_TRUE(spinUntil([&] { return keyring->asked() > answeredBefore; }))
        << "the picker never asked the keyring for the token";

    OrvaneTesting::EventLoopBeats ticks;
    EXPECT_TRUE(spinUntil([&ticks] { return ticks.count() >= 30; })) << "the event loop stood still";
    EXPECT_EQ(keyring->answered(), answeredBefore) << "the event loop turned only once the keyring answered";
    EXPECT_TRUE(picker.loadingMachines());
    EXPECT_TRUE(picker.machines().empty());

    session.holdSecretService(false);
    EXPECT_TRUE(spinUntil([&] { return !picker.loadingMachines() && !picker.loadingNet(); }));
    ASSERT_EQ(picker.machines().size(), 1u);
    EXPECT_EQ(picker.machines()[0].client.token, "late-t0ken");
    EXPECT_EQ(picker.machines()[0].tokenProblem, std::nullopt);
    EXPECT_EQ(picker.machineID(), saved.id);
    ASSERT_EQ(picker.netDisks().size(), 1u) << picker.error().value_or("") << " (the agent wants the token)";
    EXPECT_EQ(picker.netDisks()[0].unit.device, "scsi.device");
}

} // namespace

TEST(CardReadPicker, AKeyringThatAnswersLateHoldsUpNothingAndGivesTheMachines) {
    ORVANE_IN_FRESH_PROCESS(pickWhileTheKeyringWaitsForItsUser());
}
