/*
 * Puts a boot menu's Kickstart ROMs on the card's FAT32 boot partition, together with the small
 * slot file that selects one of them. The ROM files and the text of config.txt are checked first;
 * then the ROMs are copied, the slot file is written and its position on the partition is looked
 * up. config.txt is written last, once the slot is known to start on a block boundary and to have
 * the expected length. The result tells the caller where the slot lies.
 */
#include "buildkit/bootmenu/KickstartSlotInstall.hpp"

#include <algorithm>
#include <sys/stat.h>
#include <vector>

#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/nativecore/TextSplit.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"

namespace BuildKit::NativeBuildCore {

namespace fs = std::filesystem;
using DiskKit::BlockDevicePtr;
using DiskKit::FAT32Volume;
using DiskKit::HostFileIdentity;

namespace {

constexpr const char* configFile = "config.txt";

// Lowercases a line and reduces its spaces and tabs to single spaces with none at either end, so "
// Initramfs   KICK.ROM" compares equal to "initramfs kick.rom". The space added to the input ends
// the last token, which would otherwise be lost.
std::string normalForm(const std::string& line) {
    std::string out;
    std::string token;
    for (const char c : lowercasedText(line) + " ") {
        if (c == ' ' || c == '\t') {
            if (!token.empty())
                out += (out.empty() ? "" : " ") + token;
            token.clear();
        } else {
            token += c;
        }
    }
    return out;
}

std::string missingKickstart(const std::string& path, const std::string& reason) {
    return localized("A boot menu system's Kickstart ROM is missing: %@ (%@)", {path, reason});
}

// The size of a Kickstart the card can take. Only regular files count: a FIFO would block the
// build for ever, a folder fail half-way, and the card image itself must never be copied into it.
int64_t kickstartSize(const std::string& path, const BlockDevicePtr& device) {
    struct stat info {};
    // stat follows symbolic links, so the checks below judge the file a link leads to, not the
    // link.
    if (::stat(path.c_str(), &info) != 0)
        throw NativeBuildEngineError::layoutError(
            localized("A boot menu system's Kickstart ROM is missing: %@", {path}));
    if (!S_ISREG(info.st_mode))
        throw NativeBuildEngineError::layoutError(missingKickstart(path, localized("not a regular file")));
    // Device and inode number identify the file itself, so the card image is recognised under
    // another path or through a link too. A device without a backing file skips this test.
    const HostFileIdentity identity{static_cast<int64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    if (device->backingFileID() && *device->backingFileID() == identity)
        throw NativeBuildEngineError::layoutError(missingKickstart(path, localized("it is the card image")));
    return static_cast<int64_t>(info.st_size);
}

// Several systems can share one ROM, and all their titles are listed. Paths are compared as plain
// text, exactly as they stand in the plan.
std::string titlesUsing(const BootMenuPlan& plan, const std::string& path) {
    std::vector<std::string> titles;
    for (const auto& entry : plan.entries)
        if (entry.kickstartPath == path)
            titles.push_back(entry.title);
    return joinedText(titles, ", ");
}

DiskKit::Bytes utf8(const std::string& text) {
    return DiskKit::Bytes(text.begin(), text.end());
}

} // namespace

std::string configWithKickstartChoice(const std::string& text) {
    std::vector<std::string> lines;
    for (auto& line : splitText(text, '\n')) {
        const std::string form = normalForm(line);
        if (form != "initramfs kick.rom" && form != "include kickstart.cfg")
            lines.push_back(std::move(line));
    }
    // Removing the two lines leaves the "[all]" of an earlier run at the end. Dropping it with any
    // blank lines keeps repeated runs from piling up: "a=1", "[all]", "initramfs kick.rom",
    // "include kickstart.cfg" shrinks to "a=1" and then gets the same three lines again.
    while (!lines.empty()) {
        const std::string form = normalForm(lines.back());
        if (!form.empty() && form != "[all]")
            break;
        lines.pop_back();
    }
    // "[all]" ends a conditional section such as "[pi4]" that may still be open above; without it
    // the two lines would count only for that model.
    lines.insert(lines.end(), {"[all]", "initramfs kick.rom", "include kickstart.cfg"});
    return joinedText(lines, "\n") + "\n";
}

std::optional<BootMenuPlan::KickSlot>
installKickstartSlots(const BootMenuPlan& plan, const fs::path& image,
                      const std::optional<BootMenuPlan::Emu68Profiles>& profiles,
                      const std::optional<std::string>& boardConfigBody, const BuildLog& log) {
    if (plan.kickstarts.empty() && !profiles)
        return std::nullopt;
    return installKickstartSlots(plan, DiskKit::BlockDevice::open(image, 512, false), profiles,
                                 boardConfigBody, log);
}

std::optional<BootMenuPlan::KickSlot>
installKickstartSlots(const BootMenuPlan& plan, const BlockDevicePtr& device,
                      const std::optional<BootMenuPlan::Emu68Profiles>& profiles,
                      const std::optional<std::string>& boardConfigBody, const BuildLog& log) {
    if (plan.kickstarts.empty() && !profiles)
        return std::nullopt;
    FAT32Volume volume(device, 0);

    // Everything that can refuse is checked before the first write, so a refusal leaves the card
    // as it was.
    std::vector<int64_t> sizes;
    // sizes[i] belongs to plan.kickstarts[i], and the copy loop below relies on this order.
    for (const auto& path : plan.kickstarts)
        sizes.push_back(kickstartSize(path, device));
    std::string config = Emu68Update::readFATText(volume, configFile);
    if (boardConfigBody) {
        // The overlay text must stand in config.txt byte for byte and end in a line break. It is
        // cut out because the slot carries it from now on; left here, it would apply whichever
        // profile the slot names.
        const std::string body = *boardConfigBody + "\n";
        if (config.find(body) == std::string::npos)
            throw NativeBuildEngineError::layoutError(
                localized("config.txt does not have the Emu68 1.1 overlays this card was built with"));
        // erase pulls the following text up to `at`, so the search resumes at the same position
        // and every copy is removed.
        for (size_t at = config.find(body); at != std::string::npos; at = config.find(body, at))
            config.erase(at, body.size());
    }

    for (size_t i = 0; i < plan.kickstarts.size(); ++i) {
        const std::string& path = plan.kickstarts[i];
        const std::string name = fs::path(path).filename().string();
        // Named after the position in the plan, not the host file, so ROMs with equal names from
        // different folders do not overwrite each other.
        const std::string target = BootMenuPlan::kickFileName(static_cast<int64_t>(i));
        if (std::find(kickstartSizes.begin(), kickstartSizes.end(), sizes[i]) == kickstartSizes.end())
            log(localized(
                "WARN: %@ is %lld bytes; Emu68 starts only 256 KB, 512 KB, 1 MB and 2 MB Kickstart files",
                {name, static_cast<long long>(sizes[i])}));
        volume.copyFromHost(path, target);
        log(localized("==> Boot menu: Kickstart %@ as EMU68BOOT:%@ (%@)",
                      {name, target, titlesUsing(plan, path)}));
    }

    const int64_t slotBytes = profiles ? BootMenuPlan::profileSlotBytes : BootMenuPlan::kickSlotBytes;
    std::optional<std::pair<std::string, std::string>> profile;
    // When no lines are stored under the card's own profile name, the slot is written without a
    // profile but still at the profile size.
    if (profiles)
        if (const auto line = profiles->lines.find(profiles->card); line != profiles->lines.end())
            profile = std::pair{profiles->card, line->second};
    Emu68Update::replaceFATFile(
        volume, BootMenuPlan::kickSlotFile,
        utf8(BootMenuPlan::kickSlotText(BootMenuPlan::defaultKickFile, profile, slotBytes)));
    // Checked before config.txt includes the slot: a card whose config.txt names a slot that
    // Kestrand would write at the wrong block must never be left behind.
    const auto placed = volume.fileDataOffset(BootMenuPlan::kickSlotFile);
    // `placed` holds the byte offset and the length of the file's data. The offset must be a
    // multiple of 512 because the slot is passed on as a block number: 1049600 is block 2050,
    // while 1049700 lies inside a block.
    if (!placed || placed->first % 512 != 0 || placed->second != slotBytes)
        throw NativeBuildEngineError::layoutError(
            localized("kickstart.cfg could not be placed on EMU68BOOT"));

    // `config` has been changed only in memory so far; the removal of the overlay text reaches the
    // card with this write.
    Emu68Update::replaceFATFile(volume, configFile, utf8(configWithKickstartChoice(config)));
    const int64_t block = placed->first / 512;
    log(localized("==> Boot menu: Kickstart choice in EMU68BOOT:%@ (block %lld)",
                  {std::string(BootMenuPlan::kickSlotFile), static_cast<long long>(block)}));
    return BootMenuPlan::KickSlot{block, slotBytes};
}

} // namespace BuildKit::NativeBuildCore
