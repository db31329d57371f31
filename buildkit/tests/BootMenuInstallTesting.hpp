#pragma once

// What the tests of the boot menu's installation share: an assets folder with stand-ins for the
// menu program and its preferences tool (load files we cannot ship), install floppies with the
// commands the menu takes, and a system made with the kit to import onto a card.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/tests/BootMenuSystemTesting.hpp"
#include "buildkit/tests/NativeCoreSettings.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/TempFiles.hpp"

namespace BootMenuInstallTesting {

namespace fs = std::filesystem;
using DiskKit::Bytes;

inline Bytes kestrandStub() {
    return BootMenuSystemTesting::hunkFileOf(3000, 0x4B);
}
inline Bytes prefsStub() {
    return BootMenuSystemTesting::hunkFileOf(2000, 0x50);
}

// An assets folder with the menu program and its preferences tool.
inline fs::path menuAssets(const fs::path& folder) {
    OrvaneTesting::writeFile(folder / "AmigaFiles/Kestrand/Kestrand", kestrandStub());
    OrvaneTesting::writeFile(folder / "AmigaFiles/Kestrand/BootMenuPrefs", prefsStub());
    return folder;
}

// A drive icon as def_harddisk.info carries it: the .info magic and the disk type, `mark` inside.
inline Bytes diskIconStub(uint8_t mark) {
    Bytes icon(80, mark);
    icon[0] = 0xE3;
    icon[1] = 0x10;
    icon[48] = 1;
    return icon;
}

// The command stub of one name: a load file that carries the name (and is long enough to count as
// a program).
inline Bytes commandStub(const std::string& name) {
    return OrvaneTesting::handlerBinary("$VER: " + name + " 47.1 " + std::string(64, '.'));
}

// Install floppies holding FastFileSystem and `commands` in C, with asl.library packed as the 3.2
// floppies carry it; `icon` puts a def_harddisk.info on them.
inline fs::path menuADFs(const fs::path& folder, const std::vector<std::string>& commands,
                         const std::optional<Bytes>& icon = std::nullopt) {
    fs::create_directories(folder);
    std::vector<OrvaneTesting::AdfFile> files{
        {"L/FastFileSystem", NativeCoreTestSupport::fastFileSystem("46.1")},
        {"Libs/asl.library.Z", OrvaneTesting::unixCompress(BootMenuSystemTesting::hunkFileOf(4096, 0x41))}};
    for (const auto& name : commands)
        files.push_back({"C/" + name, commandStub(name)});
    if (icon)
        files.push_back({"Prefs/Env-Archive/Sys/def_harddisk.info", *icon});
    OrvaneTesting::makeAdf(folder / "Workbench3.2.adf", "Workbench3.2", files);
    return folder;
}

// A pure RDB image with one bootable DH0 that a PiStorm card can import: a Startup-Sequence that
// ends in LoadWB, L/fat95, Devs and, when given, its own drive icon.
inline fs::path importableSystem(const fs::path& image, const std::optional<Bytes>& icon = std::nullopt) {
    auto settings = NativeCoreTestSupport::blankSettings(
        image, 300 * 1048576, NativeCoreTestSupport::partitionArgs({"DH0:System:remaining:Ffs:512:1:0"}));
    BuildKit::NativeBuildCore::buildDisk(BuildKit::NativeBuildCore::planLayout(settings), settings, image,
                                         [](const std::string&) {});
    const auto volume = DiskKit::openAmigaVolume(image, "DH0", std::nullopt, false);
    volume->makeDirectory("S");
    volume->makeDirectory("L");
    volume->makeDirectory("Devs");
    const std::string startup = "C:SetPatch QUIET\nLoadWB\nEndCLI >NIL:\n";
    volume->writeFile("S/Startup-Sequence", Bytes(startup.begin(), startup.end()), {});
    volume->writeFile("L/fat95", BootMenuSystemTesting::hunkFileOf(2000, 0x46), {});
    if (icon) {
        volume->makeDirectory("Prefs/Env-Archive/Sys");
        volume->writeFile("Prefs/Env-Archive/Sys/def_harddisk.info", *icon, {});
    }
    volume->flush();
    return image;
}

// Protection bits of a file on a volume of the image; none when it is not there.
inline std::optional<uint32_t> protectionOf(const fs::path& image, const std::string& partition,
                                            const std::string& folder, const std::string& name) {
    const auto volume = DiskKit::openAmigaVolume(image, partition, std::nullopt, true);
    for (const auto& entry : volume->listEntries(folder))
        if (entry.name == name)
            return entry.protection;
    return std::nullopt;
}

// The Workbench position stored in an icon.
inline std::pair<int32_t, int32_t> iconPosition(const Bytes& icon) {
    return {static_cast<int32_t>(DiskKit::readBE32(icon, 58)),
            static_cast<int32_t>(DiskKit::readBE32(icon, 62))};
}

} // namespace BootMenuInstallTesting
