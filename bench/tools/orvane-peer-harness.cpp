// Runs one disk-kit job from the command line, so bench/compare-peers can time it beside the
// tool other people use for the same job.
//
//   orvane-peer-harness card-build IMAGE BYTES       MBR (FAT32 + Amiga slot) + RDB, FAT32 formatted
//   orvane-peer-harness native-card IMAGE BYTES      the card engine's disk: 1 GiB FAT32, RDB with two
//                                                    PFS3 partitions, 1 GiB FAT32 exchange at the end
//   orvane-peer-harness profile-build IMAGE PROFILE  the engine dispatch alone on a saved profile
// The disk kit's own jobs are in orvane-kit-harness.

#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/pipeline/NativeBuildDispatch.hpp"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/StreamBytes.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/KnownDosType.hpp"

using namespace DiskKit;
namespace fs = std::filesystem;

namespace {

Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return readStreamBytes(in);
}

void writeAll(const fs::path& path, ByteView data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

int usage() {
    std::fprintf(stderr,
                 "usage: orvane-peer-harness card-build|native-card|profile-build ARGS (see the source)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return usage();
    const std::string job = argv[1];
    const fs::path a = argv[2];
    const std::string b = argv[3];
    try {
        if (job == "card-build") {
            // The layout compare-peers gives sfdisk: a 256 MiB FAT32 slot at 1 MiB, the rest Amiga.
            const int64_t bytes = std::stoll(b);
            const uint32_t fatStart = 2048, fatSectors = 524288;
            PartitionSpec system{"DH0", KnownDosType::dos3, 400, true, 0};
            PartitionSpec work{"DH1", KnownDosType::pfs3, 0};
            DiskBuilder::build(
                a, bytes,
                DiskLayout::mbrPlusRDB(fatStart, fatSectors, fatStart + fatSectors, {system, work}));
            auto device = BlockDevice::open(a);
            FAT32Formatter::format(device, int64_t(fatStart) * 512, int64_t(fatSectors) * 512, "BOOT",
                                   std::chrono::system_clock::now());
        } else if (job == "native-card") {
            // What the blank card engine asks of the disk core, without the Emu68 payload.
            BuildKit::BuildSettings settings;
            settings.totalBytes = std::stoll(b);
            settings.exchangeMiB = 1024;
            settings.partitionArgs = {"--partition", "DH0:Workbench:1024:Pfs3:512:1:0", "--partition",
                                      "DH1:Work:remaining:Pfs3:512:0:0"};
            const fs::path handler = a.string() + ".pfs3aio";
            writeAll(handler, Bytes(2048, 0x4E));
            settings.pfs3AioPath = handler.string();
            const BuildKit::NativeBuildCore::PiStormGeometry geometry{2048, 1024 * 2048 - 2047,
                                                                      1024 * 2048 + 1, "EMU68BOOT"};
            const int64_t cardBytes = (settings.totalBytes - 1024 * 1048576) / 1048576 * 1048576;
            const auto partitions =
                BuildKit::NativeBuildCore::planLayout(settings, cardBytes - int64_t(geometry.rdbLBA) * 512);
            BuildKit::NativeBuildCore::buildDisk(
                partitions, settings, a, [](const std::string&) {}, geometry);
            fs::remove(handler);
        } else if (job == "profile-build") {
            // The engine dispatch alone, on a saved profile: what `Orvane --build-profile` adds
            // start-up, settings and assets to.
            const std::string text = [&] {
                const Bytes bytes = readAll(b);
                return std::string(bytes.begin(), bytes.end());
            }();
            const auto profile = BuildKit::BuildProfileFile::decodeV2(text, "bench");
            if (!profile)
                return usage();
            const auto configuration = profile->configuration.applyingProfile(BuildKit::BuildConfiguration{});
            BuildKit::BuildEnvironment environment;
            environment.builtImageURL = a;
            environment.assetsRootURL = a.parent_path();
            BuildKit::dispatchNativeBuild(
                configuration.makeBuildSettings(environment, BuildKit::AmigaOSVersion::unknown),
                [](const std::string&) {}, {});
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-peer-harness %s: %s\n", job.c_str(), e.what());
        return 1;
    }
    return 0;
}
