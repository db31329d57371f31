/*
 * Edits Amiga system partitions in two independent ways: it adds a block to a start-up script that
 * resets the boot menu, and it adds a DOSDriver that mounts the exchange partition. For the reset,
 * both scripts are read and checked before one of them is rewritten: User-Startup when
 * Startup-Sequence mentions it, otherwise Startup-Sequence itself. Searches may use a decoded
 * copy, but edits work on the raw bytes, so the rest of a script keeps its encoding. A system that
 * lacks a needed file or drawer is logged and skipped.
 */
#include "buildkit/bootmenu/MenuReturn.hpp"

#include <algorithm>
#include <vector>

#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/inspect/VolumeFiles.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

namespace BuildKit::NativeBuildCore {

using DiskKit::AmigaVolumeEntry;
using DiskKit::AmigaVolumeOperations;
using DiskKit::Bytes;
using DiskKit::ByteView;

namespace {

// For searching only: bytes that are not valid UTF-8, as in Latin-1 scripts with accented letters,
// are replaced in decoding, so this text must not be written back.
std::string textOf(ByteView bytes) {
    return lowercasedText(decodeUtf8Replacing(bytes));
}

// Compares raw bytes and respects letter case, unlike a search through textOf.
bool contains(ByteView bytes, std::string_view needle) {
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

// A script read for an edit; a larger one is no script of a real system and is left alone.
std::optional<Bytes> readScript(AmigaVolumeOperations& volume, const AmigaVolumeEntry& entry,
                                const std::string& path) {
    // No value means too large, which callers must keep apart from an empty script. The size comes
    // from the directory entry, so the file is not read to find out.
    if (entry.byteSize > VolumeFiles::maxReadBytes)
        return std::nullopt;
    return volume.readFile(path);
}

// `at` must lie between 0 and the size of `bytes`. Inserting "x" into "AB" at 1 gives "AxB"; 0
// puts the block in front of everything.
Bytes prefixed(ByteView block, ByteView bytes, size_t at) {
    Bytes out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return out;
}

} // namespace

// An empty result for text that is not empty is taken as a failed Latin-1 conversion, and the
// text's own bytes are used instead. Empty text stays empty.
Bytes amigaTextData(std::string_view text) {
    Bytes latin1 = DiskKit::amigaLatin1Bytes(text);
    if (latin1.empty() && !text.empty())
        return Bytes(text.begin(), text.end());
    return latin1;
}

// Gives the byte offset at which the first line beginning with LoadWB starts: "C:SetPatch", a line
// break and "LoadWB" give 11. Each line is cut out before it is decoded, so the offset counts raw
// bytes and can be used directly for inserting.
std::optional<int64_t> loadWBLineOffset(ByteView startup) {
    int64_t lineStart = 0;
    const auto size = static_cast<int64_t>(startup.size());
    while (lineStart <= size) {
        int64_t end = lineStart;
        while (end < size && startup[static_cast<size_t>(end)] != '\n')
            ++end;
        std::string line = decodeUtf8Replacing(
            startup.subspan(static_cast<size_t>(lineStart), static_cast<size_t>(end - lineStart)));
        // Indentation and letter case do not matter and arguments may follow, as in "  loadwb
        // -debug". A line such as ";LoadWB" does not count, because the word has to come first.
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string::npos && lowercasedText(line.substr(first)).rfind("loadwb", 0) == 0)
            return lineStart;
        if (end == size)
            break;
        lineStart = end + 1;
    }
    return std::nullopt;
}

void installMenuReset(const BootMenuPlan::Entry& entry, const std::filesystem::path& image,
                      const BuildLog& log) {
    installMenuReset(entry, DiskKit::BlockDevice::open(image, 512, false), log);
}

void installMenuReset(const BootMenuPlan::Entry& entry, const DiskKit::BlockDevicePtr& device,
                      const BuildLog& log) {
    const std::string partition = entry.storedName();
    const auto volume = DiskKit::openAmigaVolume(device, partition);
    const auto startupEntry = VolumeFiles::fileEntry(*volume, "S", "Startup-Sequence");
    if (!startupEntry) {
        log(localized(
            "WARN: %@ (%@) has no S:Startup-Sequence; after starting it, the boot menu returns only "
            "after \"BootMenu:C/Kestrand RESET\"",
            {partition, entry.title}));
        return;
    }
    // The path takes the entry's own name, so the script is rewritten under the spelling the
    // volume has.
    const std::string startupPath = "S/" + startupEntry->name;
    const auto startup = readScript(*volume, *startupEntry, startupPath);
    const auto userEntry = VolumeFiles::fileEntry(*volume, "S", "User-Startup");
    const std::string userPath = userEntry ? "S/" + userEntry->name : "S/User-Startup";
    // A missing User-Startup counts as an empty script and can be created below; only one that is
    // too large ends up without a value.
    const auto user = userEntry ? readScript(*volume, *userEntry, userPath) : std::optional<Bytes>(Bytes{});
    if (!startup || !user) {
        log(localized(
            "WARN: %@ (%@): %@ is larger than %lld bytes and is left as it is; the boot menu returns "
            "only after \"BootMenu:C/Kestrand RESET\"",
            {partition, entry.title, startup ? userPath : startupPath,
             static_cast<long long>(VolumeFiles::maxReadBytes)}));
        return;
    }
    // Both scripts are tested, as an earlier run may have used either one. This keeps a repeated
    // run from adding a second block.
    if (contains(*startup, BootMenuPlan::resetMarker) || contains(*user, BootMenuPlan::resetMarker)) {
        log("    " + partition + ": already resets the boot menu");
        return;
    }
    const Bytes block = amigaTextData(BootMenuPlan::resetBlock());
    // Any mention in the text counts, also in the middle of a line. User-Startup then takes the
    // block and Startup-Sequence is not written.
    if (textOf(*startup).find("s:user-startup") == std::string::npos) {
        const auto loadWB = loadWBLineOffset(*startup);
        // The block goes in front of the LoadWB line, so the reset runs before Workbench is
        // loaded. Without such a line the offset falls back to 0, the top of the script.
        volume->writeFile(startupPath, prefixed(block, *startup, static_cast<size_t>(loadWB.value_or(0))),
                          startupEntry->metadata());
        if (loadWB)
            log("    " + partition + ": " + entry.title + " (before LoadWB)");
        else
            log(localized(
                "WARN: %@ (%@): its Startup-Sequence neither runs S:User-Startup nor LoadWB; the boot menu "
                "reset is at its top, so a system that reboots itself while starting returns to the "
                "menu. A system that installs itself on first boot: pick it with K in the menu until "
                "it is done, a kept system skips the reset",
                {partition, entry.title}));
    } else {
        // At the top, the reset does not depend on the commands below it, which may end the script
        // early or never return. A User-Startup created here gets default metadata.
        volume->writeFile(userPath, prefixed(block, *user, 0),
                          userEntry ? userEntry->metadata() : DiskKit::AmigaEntryMetadata{});
        log("    " + partition + ": " + entry.title + " (S:User-Startup)");
    }
    volume->flush();
}

std::string exchangeDriverText(const std::string& deviceName) {
    const std::vector<std::pair<std::string, std::string>> lines{
        {"Device", deviceName},
        {"FileSystem", "L:fat95"},
        {"Flags", "0"},
        {"MaxTransfer", "0x1FE00"},
        {"LowCyl", "0"},
        {"HighCyl", "0"},
        {"Surfaces", "1"},
        {"BlocksPerTrack", "1"},
        {"Buffers", "100"},
        {"Stacksize", "4096"},
        {"GlobVec", "-1"},
        {"Priority", "5"},
        {"BufMemType", "5"},
        {"UNIT", "0"},
        {"DOSTYPE", "0x46415402"},
        {"ACTIVATE", "1"},
    };
    std::string text;
    for (const auto& [key, value] : lines) {
        std::string padded = key;
        // Pads the key to 16 columns, so "Device" is followed by 10 spaces and then "= ". The
        // maximum keeps a longer key whole, since resize would cut it.
        padded.resize(std::max<size_t>(16, key.size()), ' ');
        text += padded + "= " + value + "\n";
    }
    return text;
}

void installExchangeMount(const BootMenuPlan::Entry& entry, const std::string& deviceName,
                          const std::filesystem::path& image, const BuildLog& log) {
    installExchangeMount(entry, deviceName, DiskKit::BlockDevice::open(image, 512, false), log);
}

void installExchangeMount(const BootMenuPlan::Entry& entry, const std::string& deviceName,
                          const DiskKit::BlockDevicePtr& device, const BuildLog& log) {
    const auto volume = DiskKit::openAmigaVolume(device, entry.storedName());
    // The driver text names L:fat95 as its file system, so a system without that file could not
    // use the mount. Nothing has been created when this check turns a system away.
    const auto fat95 = VolumeFiles::entry(*volume, "L", "fat95");
    const auto devs = VolumeFiles::entry(*volume, "", "Devs");
    if (!fat95 || !devs || !devs->isDirectory) {
        log(localized("    %@: no L:fat95 — the exchange partition is not mounted there", {entry.title}));
        return;
    }
    // A missing DOSDrivers drawer is created, but a file of that name is left in place and ends
    // the installation for this system.
    const auto drivers = VolumeFiles::entry(*volume, devs->name, "DOSDrivers");
    if (!drivers)
        volume->makeDirectory(devs->name + "/DOSDrivers");
    else if (!drivers->isDirectory) {
        log(localized("    %@: %@/%@ is a file — the exchange partition is not mounted there",
                      {entry.title, devs->name, drivers->name}));
        return;
    }
    const std::string folder = devs->name + "/" + (drivers ? drivers->name : std::string("DOSDrivers"));
    // An existing EXCHANGE entry is kept, so a repeated run changes nothing and a driver adjusted
    // by hand survives.
    if (VolumeFiles::entry(*volume, folder, "EXCHANGE"))
        return;
    const std::string text = exchangeDriverText(deviceName);
    volume->writeFile(devs->name + "/DOSDrivers/EXCHANGE", Bytes(text.begin(), text.end()),
                      DiskKit::AmigaEntryMetadata{});
    volume->flush();
    log("    " + entry.title + ": DEVS:DOSDrivers/EXCHANGE");
}

} // namespace BuildKit::NativeBuildCore
