#pragma once

// Real targets and a real package repository for the software manager's tests: images built by
// the disk kit (a pure-RDB HDF with a bootable FFS "Workbench" on DH0 and "Work" on DH1), LHA
// archives from the kit's writer, an index signed by the OpenSSL command line and served by a
// loopback server, and the model's environment pointing at all of them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Orvane/core/browser/BrowserDeviceAccess.hpp"
#include "Orvane/core/manage/ManageSoftwareModel.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/DownloadTestSupport.hpp"
#include "amigapkg/tests/OpenSSLSigner.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/http/LoopbackHttpServer.hpp"
#include "testing/qt/EventLoop.hpp"

namespace ManageTesting {

namespace fs = std::filesystem;
using AmigaPkg::PackageIndex;
using PackageTestBytes::OpenSSLSigner;

// DH0 ("Workbench", bootable unless told otherwise) and DH1 ("Work"), both FFS, 512-byte blocks.
inline fs::path buildHDF(const fs::path& image, bool bootable = true) {
    using namespace DiskKit;
    auto dh0 = OrvaneTesting::partitionSpec("DH0", KnownDosType::dos3, 40);
    dh0.isBootable = bootable;
    DiskBuilder::build(
        image, 32ll << 20,
        DiskLayout::pureRDB({dh0, OrvaneTesting::partitionSpec("DH1", KnownDosType::dos3, 0)}));
    auto device = BlockDevice::open(image);
    const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, 0);
    FFSFormatter::format(*device, 0, FFSPartition::from(*rdb.findPartition("DH0")),
                         // clock-ok: the volume's date stamp
                         {"Workbench", std::chrono::system_clock::now()});
    FFSFormatter::format(*device, 0, FFSPartition::from(*rdb.findPartition("DH1")),
                         // clock-ok: the volume's date stamp
                         {"Work", std::chrono::system_clock::now()});
    return image;
}

// An LHA archive of the kit's writer holding `files` (path -> text).
inline std::string lhaArchive(const std::vector<std::pair<std::string, std::string>>& files) {
    DiskKit::LHAWriter writer;
    for (const auto& [path, text] : files) {
        const auto bytes = DiskKit::amigaLatin1Bytes(text);
        writer.addFile(path, bytes);
    }
    const auto bytes = writer.finish();
    return std::string(bytes.begin(), bytes.end());
}

// A package whose recipe copies its program drawer to SYS:Programs.
inline PackageIndex::Entry recipeEntry(const std::string& id, const std::string& version) {
    namespace Ops = AmigaPkg::RecipeOps;
    PackageIndex::Entry e;
    e.id = id;
    e.version = version;
    e.name = id;
    e.category = "Utilities";
    e.description = "The " + id + " package";
    e.recipe = AmigaPkg::PackageRecipe{1, {{Ops::CopyTree{id, "Programs/" + id}}}};
    e.requiredCapabilities = AmigaPkg::PackageRecipeCapability::required(*e.recipe);
    return e;
}

// Cards are never touched by the image tests: any use fails the test.
class NoDevices : public Orvane::BrowserDeviceAccess {
public:
    std::unique_ptr<DiskKit::FileDescriptor> openRawDevice(const Orvane::Disk&, bool) override {
        ADD_FAILURE() << "a card was opened";
        throw std::runtime_error("no cards here");
    }
    void unmountDisk(const std::string&, bool) override { ADD_FAILURE() << "a card was unmounted"; }
    void mountDisk(const std::string&) override { ADD_FAILURE() << "a card was mounted"; }
};

// One test's world: a private user, a package cache, a support folder, a loopback repository
// signed at test time, and the model over them.
class ManageWorld {
public:
    ManageWorld() : signer(temp / "signer"), network(server) {
        fs::create_directories(cacheDir);
        repository.schema = 1;
        repository.generated = "2026-12-01";
        repository.indexVersion = 1;
    }

    Orvane::ManageEnvironment environment() {
        Orvane::ManageEnvironment env;
        env.activity = &activity;
        env.defaults = user.defaults.get();
        env.devices = devices;
        env.supportDirectory = [dir = supportDir]() -> std::optional<fs::path> { return dir; };
        env.packageCacheDirectory = [dir = cacheDir] {
            fs::create_directories(dir);
            return dir;
        };
        env.repository.baseURL = server.url("/repo");
        env.repository.publicKeyBase64 = signer.publicKeyBase64;
        env.repoFetch = BuildKit::PackageRepoSync::boundedHTTPFetch();
        env.transport = OrvaneCoreTesting::LoopbackNetwork::loopbackTransport();
        env.network = network.network;
        env.scriptVersion = "9.9";
        return env;
    }

    // Serves the repository index as it stands, signed.
    void publish() {
        const std::string text = repository.encoded();
        server.addFile("/repo/packages.json", text);
        server.addFile("/repo/packages.json.sig", signer.sign(text));
    }
    // Serves an archive and returns its address.
    std::string serveArchive(const std::string& path, const std::string& bytes) {
        server.addFile(path, bytes);
        return server.url(path);
    }

    std::unique_ptr<Orvane::ManageSoftwareModel> makeModel() {
        return std::make_unique<Orvane::ManageSoftwareModel>(environment());
    }

    AppCoreTestSupport::IsolatedUser user;
    OrvaneTesting::TempDir temp;
    fs::path supportDir = temp / "support" / "Orvane";
    fs::path cacheDir = temp / "PackageCache";
    OrvaneTesting::LoopbackHttpServer server;
    OpenSSLSigner signer;
    OrvaneCoreTesting::LoopbackNetwork network;
    Orvane::BuildActivityState activity;
    std::shared_ptr<Orvane::BrowserDeviceAccess> devices = std::make_shared<NoDevices>();
    PackageIndex repository;
};

// Waits for every operation of the model and every close to end.
inline bool
settle(Orvane::ManageSoftwareModel& model,
       std::chrono::milliseconds limit = std::chrono::minutes(2)) { // clock-ok: spinUntil's least hang limit
    return OrvaneTesting::spinUntil(
        [&] { return model.runningOperations() == 0 && model.pendingCloses() == 0; }, limit);
}

// A file written on the boot volume through the package manager's own volume, drawers made.
inline void writeOnVolume(BuildKit::HostPackageManager& manager, const std::string& path,
                          const std::string& text) {
    const auto volume = manager.resolveVolumePath("SYS:" + path)->volume;
    const auto slash = path.rfind('/');
    if (slash != std::string::npos)
        volume->makeDirectory(path.substr(0, slash));
    volume->writeFile(path, DiskKit::amigaLatin1Bytes(text), {});
    volume->flush();
}

inline bool hasLine(const Orvane::ManageSoftwareModel& model, const std::string& line) {
    const auto& lines = model.logLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace ManageTesting

namespace ManageTesting {

// `unadf -lr` of one FFS partition cut out of an image with dd: what an independent reader sees.
inline std::string unadfListing(const fs::path& image, const std::string& partition,
                                const fs::path& scratch) {
    using namespace DiskKit;
    auto device = BlockDevice::open(image, 512, true);
    const auto rdb = RigidDiskBlock::scan(*device, 0);
    const auto* part = rdb.findPartition(partition);
    if (!part)
        throw std::runtime_error("no partition " + partition);
    const int64_t start = int64_t(part->lowCyl) * part->sectorsPerCylinder();
    const fs::path cut = scratch / (partition + ".adf");
    const auto dd = OrvaneTesting::runTool(
        {"dd", "if=" + image.string(), "of=" + cut.string(), "bs=512", "skip=" + std::to_string(start),
         "count=" + std::to_string(part->sizeBytes() / 512), "status=none"},
        "coreutils");
    if (dd.exitCode != 0)
        throw std::runtime_error("dd failed: " + dd.err);
    const auto listing = OrvaneTesting::runTool({"unadf", "-lr", cut.string()}, "unadf");
    fs::remove(cut);
    if (listing.exitCode != 0)
        throw std::runtime_error("unadf failed: " + listing.err);
    return listing.out;
}

// A package known by a pinned archive on the loopback server: `files` packed by the kit's LHA
// writer under "<id>/", copied to SYS:Programs/<id> by its recipe.
inline PackageIndex::Entry pinnedPackage(ManageWorld& world, const std::string& id,
                                         const std::string& version,
                                         const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& [name, text] : files)
        members.emplace_back(id + "/" + name, text);
    const std::string bytes = lhaArchive(members);
    auto entry = recipeEntry(id, version);
    entry.archive =
        PackageIndex::Archive{world.serveArchive("/archives/" + version + "/" + id + ".lha", bytes),
                              {},
                              OrvaneCoreTesting::sha256Of(bytes),
                              std::nullopt};
    return entry;
}

} // namespace ManageTesting
