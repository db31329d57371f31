/*
 * Repairs two startup scripts of a system by passing their text through pure transforms and
 * writing the result back. Each fix looks the script up, reads it within the size limit, and stops
 * without a write or flush when the script is missing or the transform returns none. The image
 * overloads only open the device and hand over to the device overloads.
 */
#include "buildkit/bootmenu/MenuReturn.hpp"
#include "buildkit/bootmenu/SystemAdjustments.hpp"
#include "buildkit/bootmenu/SystemVolume.hpp"
#include "buildkit/inspect/StartupScriptFixes.hpp"
#include "buildkit/inspect/VolumeFiles.hpp"
#include "diskkit/device/AmigaText.hpp"

// The scripts are read one byte per character (ISO Latin-1) and written back the same way, so
// every byte outside the changed lines stays as it was.

namespace BuildKit::SystemAdjustments {

using DiskKit::Bytes;

namespace {

std::string latin1Text(const Bytes& bytes) {
    return DiskKit::latin1ToUtf8(bytes);
}

} // namespace

void applyApolloBoardCheckFix(const BootMenuPlan::Entry& entry, const Image& image, const BuildLog& log) {
    applyApolloBoardCheckFix(entry, DiskKit::BlockDevice::open(image, 512, false), log);
}

void applyApolloBoardCheckFix(const BootMenuPlan::Entry& entry, const Device& device, const BuildLog& log) {
    SystemVolume system(entry, device, log);
    const auto script = system.file("S", "Startup-Sequence");
    if (!script)
        return;
    // The stored spelling is used from here on, so the script keeps the letter case it has on the
    // volume.
    const std::string path = "S/" + script->name;
    const Bytes old = system.read(path, *script, maxScriptBytes);
    const auto fixed = StartupScriptFixes::fixApolloBoardCheck(latin1Text(old));
    if (!fixed)
        return;
    // The backup holds the bytes as read, not the converted text, and is written before the script
    // changes. An entry of any kind with that name, even a folder, prevents it, so an earlier
    // original is not overwritten.
    if (!system.any("S", script->name + ".orig"))
        system.write(path + ".orig", old, script->metadata());
    system.write(path, NativeBuildCore::amigaTextData(*fixed), script->metadata());
    system.flush();
    system.progress("Apollo board check fixed for the PiStorm (S:Startup-Sequence)");
}

void fixStartupMobility(const BootMenuPlan::Entry& entry, const Image& image, const BuildLog& log) {
    fixStartupMobility(entry, DiskKit::BlockDevice::open(image, 512, false), log);
}

void fixStartupMobility(const BootMenuPlan::Entry& entry, const Device& device, const BuildLog& log) {
    SystemVolume system(entry, device, log);
    const auto script = system.file("S", "Startup-Mobility");
    if (!script)
        return;
    const std::string path = "S/" + script->name;
    const auto fixed =
        StartupScriptFixes::fixEmu68InfoDetect(latin1Text(system.read(path, *script, maxScriptBytes)));
    if (!fixed)
        return;
    // The script's own metadata goes back with it; without that argument the write would use
    // default metadata.
    system.write(path, NativeBuildCore::amigaTextData(*fixed), script->metadata());
    system.flush();
    system.progress("its PiStorm detection made to work under Emu68 1.1 (S:Startup-Mobility)");
}

} // namespace BuildKit::SystemAdjustments
