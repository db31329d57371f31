#include "Orvane/core/cardread/DiskSourcePickerModel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "VarnelKit/agent/AmigaWireError.hpp"
#include "VarnelKit/tests/FleetTestSupport.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using OrvaneTesting::spinFor;
using OrvaneTesting::spinUntil;
using VarnelKit::FleetEndpoint;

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
    return {VadozIrezEve::Uuid::random(), name, VarnelKit::AmigaClient("127.0.0.1", 1, ""), {}};
}

// A stand-in world for the picker: the disks attached, the saved machines and what each
// machine's agent answers, with a gate that holds a machine's answer back.
struct PickerWorld : std::enable_shared_from_this<PickerWorld> {
    std::mutex mutex;
    std::condition_variable released;
    std::vector<Disk> disks{card("sdb", "SD Card"), card("sdc", "")};
    std::vector<FleetEndpoint> machines{machine("A1200"), machine("A4000")};
    std::map<std::string, std::function<VarnelKit::AmigaDevices()>> answers;
    std::set<std::string> held;
    VarnelKit::FleetDiskImageRequest request;

    DiskSourcePickerModel::Services services() {
        DiskSourcePickerModel::Services s;
        // The listings run on threads that may end after the test: they keep the world alive.
        auto self = shared_from_this();
        s.listDisks = [self] {
            std::lock_guard lock(self->mutex);
            return self->disks;
        };
        s.savedMachines = [self] { return self->machines; };
        s.listDevices = [self](const VarnelKit::AmigaClient& client) {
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
    void answer(FleetEndpoint& m, std::function<VarnelKit::AmigaDevices()> devices) {
        m.client.host = m.name; // the key the stand-in agent answers under
        std::lock_guard lock(mutex);
        answers[m.name] = std::move(devices);
    }
};

VarnelKit::AmigaDevices oneDisk(const std::string& device) {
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
    EXPECT_EQ(picker.machineID(), world.machines[0].id) << "the first machine is chosen at once";
    EXPECT_TRUE(picker.loadingNet());
    EXPECT_FALSE(picker.picked());
    // Another machine is chosen while the first still answers: its late answer is dropped.
    picker.chooseMachine(world.machines[1].id);
    ASSERT_TRUE(spinUntil([&] { return !picker.loadingNet(); }, pickerPatience));
    {
        std::lock_guard lock(world.mutex);
        world.held.clear();
    }
    world.released.notify_all();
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
    struct Case {
        std::function<VarnelKit::AmigaDevices()> answer;
        std::string message;
    };
    const std::vector<Case> cases{
        {[]() -> VarnelKit::AmigaDevices { throw VarnelKit::AmigaWireError::refused("unknown command 21"); },
         "This Amiga runs an rovik older than 0.14. Update it on the Amiga: bundra upgrade rovik"},
        {[]() -> VarnelKit::AmigaDevices { throw VarnelKit::AmigaWireError::authRequired(); },
         "agent wants a token (AUTH_REQUIRED)"},
        {[] {
             return VarnelKit::AmigaDevices{{{"trackdisk.device", 0, 0, 512, 1760}}, {}};
         },
         "No disk found on this Amiga."},
    };
    for (const auto& c : cases) {
        auto worldPtr = std::make_shared<PickerWorld>();
        PickerWorld& world = *worldPtr;
        world.machines.resize(1);
        world.answer(world.machines[0], c.answer);
        DiskSourcePickerModel picker(world.services(), false);
        picker.setMode(DiskSourcePickerModel::Mode::network);
        ASSERT_TRUE(spinUntil([&] { return !picker.loadingNet(); }, pickerPatience));
        EXPECT_EQ(picker.error(), c.message);
        EXPECT_TRUE(picker.netDisks().empty());
        EXPECT_FALSE(picker.picked());
    }

    auto nonePtr = std::make_shared<PickerWorld>();
    PickerWorld& none = *nonePtr;
    none.machines.clear();
    DiskSourcePickerModel empty(none.services(), false);
    empty.setMode(DiskSourcePickerModel::Mode::network);
    EXPECT_TRUE(empty.machines().empty());
    EXPECT_FALSE(empty.picked());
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
    EXPECT_EQ(exportPicker.mode(), DiskSourcePickerModel::Mode::network);
    EXPECT_EQ(exportPicker.machineID(), world.machines[1].id);
    ASSERT_TRUE(spinUntil(
        [&] { return exportPicker.picked() && std::holds_alternative<NetworkDisk>(*exportPicker.picked()); },
        pickerPatience));
    EXPECT_EQ(std::get<NetworkDisk>(*exportPicker.picked()).machine, "A4000");

    // A machine that is not saved: taken, nothing else changes.
    world.request.machineID.set(VadozIrezEve::Uuid::random());
    EXPECT_FALSE(world.request.machineID.get());
    EXPECT_EQ(exportPicker.machineID(), world.machines[1].id);
}

TEST(CardReadPicker, ListsTheDisksOfARealAgent) {
    OrvaneTesting::FakeAgent agent;
    agent.setDevicesText("UNIT\tscsi.device\t0\t0\t512\t2000000\nUNIT\ttrackdisk.device\t0\t0\t512\t1760\n"
                         "PART\tDH0\tscsi.device\t0\t0\t512\t16\t63\t2\t999\t444F5303\t0\n");
    FleetEndpoint endpoint{VadozIrezEve::Uuid::random(), "A1200", VarnelKitTests::clientOf(agent), {}};
    DiskSourcePickerModel::Services services;
    services.savedMachines = [&] { return std::vector<FleetEndpoint>{endpoint}; };
    VarnelKit::FleetDiskImageRequest request;
    services.fleetRequest = &request;
    DiskSourcePickerModel picker(services, false);
    picker.setMode(DiskSourcePickerModel::Mode::network);
    ASSERT_TRUE(spinUntil([&] { return !picker.loadingNet(); }, pickerPatience));
    ASSERT_EQ(picker.netDisks().size(), 1u) << picker.error().value_or("");
    EXPECT_EQ(picker.netDisks()[0].drives, std::vector<std::string>{"DH0"});
    EXPECT_EQ(picker.netDisks()[0].sizeBytes, 1'024'000'000);
}
