#pragma once

// A boot-menu card for the tests: an MBR with the FAT32 boot partition in slot 0 and, when asked,
// an Amiga slice (a diskwright RDB with the menu partition and one system) in slot 1.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "InspectCardHelpers.hpp"
#include "buildkit/bootmenu/KickstartSlotInstall.hpp"
#include "buildkit/model/BootMenuPlan.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace BootMenuCard {

namespace fs = std::filesystem;

inline constexpr int64_t fatStart = 2048;
inline constexpr int64_t fatSectors = 143360;
inline constexpr int64_t rdbStart = fatStart + fatSectors;
inline constexpr int64_t rdbSectors = 32768;

// `menuFiles` go onto BOOTMENU ("S/Kestrand.cfg" -> text); none makes a card without an Amiga slice.
// `systemPart` is the system's partition as diskwright's --part takes it (":boot:0" makes it bootable).
inline fs::path make(const fs::path& folder, const std::string& config,
                     const std::map<std::string, std::string>& menuFiles = {},
                     const std::string& systemPart = "DH0:DOS3:6") {
    fs::create_directories(folder);
    const fs::path image = folder / "card.img";
    DiskKit::BlockDevice::createBlank(image, (rdbStart + rdbSectors) * 512);
    std::string table = "label: dos\n" + std::to_string(fatStart) + "," + std::to_string(fatSectors) + ",c\n";
    if (!menuFiles.empty())
        table += std::to_string(rdbStart) + "," + std::to_string(rdbSectors) + ",76\n";
    OrvaneTesting::sfdiskWrite(image, table);
    if (!menuFiles.empty()) {
        const fs::path slice = folder / "slice.hdf";
        InspectTesting::diskwright({"disk", "rdb-build", slice.string(), std::to_string(rdbSectors * 512),
                                    "--part", systemPart, "--part", "BOOTMENU:DOS3:6"});
        InspectTesting::diskwright({"disk", "rdb-format", slice.string(), "DH0", "Workbench"});
        InspectTesting::diskwright({"disk", "rdb-format", slice.string(), "BOOTMENU", "BootMenu"});
        const fs::path host = folder / "menu";
        for (const auto& [path, text] : menuFiles)
            OrvaneTesting::writeText(host / path, text);
        for (const auto& top : fs::directory_iterator(host))
            InspectTesting::diskwright({"disk", "fs", "copy", slice.string(), "BOOTMENU", top.path().string(),
                                        top.path().filename().string()});
        const auto dd =
            OrvaneTesting::runTool({"dd", "if=" + slice.string(), "of=" + image.string(), "bs=512",
                                    "seek=" + std::to_string(rdbStart), "conv=notrunc,sparse", "status=none"},
                                   "coreutils");
        if (dd.exitCode != 0)
            throw std::runtime_error("dd failed: " + dd.err);
    }
    const auto device = DiskKit::BlockDevice::open(image, 512, false);
    DiskKit::FAT32Formatter::format(device, fatStart * 512, fatSectors * 512, "EMU68BOOT",
                                    // clock-ok: a timestamp written into the new volume
                                    std::chrono::system_clock::now());
    DiskKit::FAT32Volume volume(device, 0);
    volume.writeFile(DiskKit::Bytes(config.begin(), config.end()), {"config.txt"});
    return image;
}

// A menu card as a build leaves it: `config` and kick.rom on the FAT, a Kickstart slot holding a
// 256 KiB "system.rom" made in `folder`, and S:Kestrand.cfg naming the slot's block, which is
// answered in `block`.
inline fs::path makeWithKickstartSlot(const fs::path& folder, const std::string& config, int64_t& block,
                                      const std::string& systemPart = "DH0:DOS3:6") {
    fs::create_directories(folder);
    OrvaneTesting::writeFile(folder / "system.rom", OrvaneTesting::pseudoRandomBytes(262144, 9));
    const auto image = make(folder, config, {{"S/Kestrand.cfg", "; placeholder\n"}}, systemPart);
    DiskKit::FAT32Volume(DiskKit::BlockDevice::open(image, 512, false), 0)
        .writeFile(OrvaneTesting::pseudoRandomBytes(524288, 8), {"kick.rom"});
    BuildKit::BootMenuPlan plan;
    plan.kickstarts = {(folder / "system.rom").string()};
    const auto slot = BuildKit::NativeBuildCore::installKickstartSlots(plan, image, std::nullopt,
                                                                       std::nullopt, [](auto&) {});
    block = slot->block;
    const std::string text = "MENU BOOTMENU 10\nTIMEOUT 10\nKICKSLOT " + std::to_string(slot->block) + " " +
                             std::to_string(slot->bytes) + " kick.rom\nKICK KICK1.ROM\n";
    const auto volume = DiskKit::openAmigaVolume(image, "BOOTMENU", std::nullopt, false);
    volume->writeFile("S/Kestrand.cfg", DiskKit::Bytes(text.begin(), text.end()), {});
    volume->flush();
    return image;
}

inline std::string mtoolsTarget(const fs::path& image) {
    return image.string() + "@@" + std::to_string(fatStart * 512);
}

inline std::string mtype(const fs::path& image, const std::string& file) {
    const auto r = OrvaneTesting::runTool({"mtype", "-i", mtoolsTarget(image), "::" + file}, "mtools");
    if (r.exitCode != 0)
        throw std::runtime_error("mtype " + file + ": " + r.err);
    return r.out;
}

// `mcopy -o` of a host file onto the boot partition.
inline void mcopy(const fs::path& image, const fs::path& file, const std::string& name) {
    const auto r = OrvaneTesting::runTool(
        {"mcopy", "-o", "-i", mtoolsTarget(image), file.string(), "::" + name}, "mtools");
    if (r.exitCode != 0)
        throw std::runtime_error("mcopy " + name + ": " + r.err);
}

inline std::string ddBytes(const fs::path& image, int64_t block, int64_t bytes) {
    const auto r =
        OrvaneTesting::runTool({"dd", "if=" + image.string(), "bs=1", "skip=" + std::to_string(block * 512),
                                "count=" + std::to_string(bytes), "status=none"},
                               "coreutils");
    if (r.exitCode != 0)
        throw std::runtime_error("dd failed: " + r.err);
    return r.out;
}

// fsck.fat -n on the boot partition cut out of the card.
inline int fsckFat(const fs::path& image, const fs::path& scratch, std::string& output) {
    const fs::path slot = scratch / "fat-slot.img";
    OrvaneTesting::ddExtract(image, fatStart, fatSectors, slot);
    const auto fsck = OrvaneTesting::runTool({"fsck.fat", "-n", slot.string()}, "dosfstools");
    fs::remove(slot);
    output = fsck.out + fsck.err;
    return fsck.exitCode;
}

} // namespace BootMenuCard
