/*
 * Diagnoses and repairs a card whose three records of the Kickstart choice have drifted apart.
 * Small text parsers pull the KICKSLOT line, the named ROM files and the Emu68 profile out of the
 * configuration texts. inspect() feeds them from the Amiga menu partition and the FAT volume into
 * a BootMenuCardState, whose methods turn that snapshot into user messages. repair() starts from
 * the same snapshot and writes in a fixed order: kickstart.cfg first, then the block number in the
 * menu configuration, since that number depends on where the new file landed, and config.txt last.
 */
#include "buildkit/bootmenu/BootMenuRepair.hpp"

#include <algorithm>
#include <charconv>

#include "buildkit/bootmenu/KickstartSlotInstall.hpp"
#include "buildkit/bootmenu/MenuReturn.hpp"
#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/emu68/Emu68Inspect.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/inspect/VolumeFiles.hpp"
#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/TextSplit.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

namespace BuildKit {

using DiskKit::Bytes;
using DiskKit::FAT32Volume;

namespace {

constexpr const char* configTxtName = "config.txt";
// Fallback path for the write in repair(); when the directory lists the file, the spelling stored
// there is used instead.
constexpr const char* menuConfigPath = "S/Kestrand.cfg";

// Splits on spaces and tabs and drops empty pieces, so indentation and runs of blanks don't
// matter: "  KICK  a.rom" gives {"KICK", "a.rom"}. An empty line gives an empty vector, which is
// why callers check the size before they index.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    std::string token;
    // The appended space ends the last word, so no separate push is needed after the loop.
    for (const char c : line + " ") {
        if (c == ' ' || c == '\t') {
            if (!token.empty())
                out.push_back(std::move(token));
            // The string may just have been moved from; clear() brings it back to a known empty
            // state.
            token.clear();
        } else {
            token += c;
        }
    }
    return out;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return lowercasedText(a) == lowercasedText(b);
}

// The whole text must be a number that fits 64 bits: "4096" gives 4096, while "4096x", "+5" and an
// empty text give nothing.
std::optional<int64_t> decimal(const std::string& text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool containsIgnoringCase(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return sameIgnoringCase(n, name); });
}

// Kestrand's configuration and profiles are ISO Latin-1.
std::string readMenuText(DiskKit::AmigaVolumeOperations& volume, const std::string& path) {
    return DiskKit::latin1ToUtf8(Emu68Update::readAmigaBytes(volume, path, Emu68Update::maxTextBytes));
}

// A lookup that throws counts as absent, so inspect() can report on a damaged boot partition
// instead of stopping at it.
bool fatHas(FAT32Volume& fat, const std::string& name) {
    try {
        return fat.exists(name);
    } catch (const std::exception&) {
        return false;
    }
}

// Missing and unreadable both come back as nullopt. Where that difference matters, as for
// config.txt in repair(), the file is read directly instead.
std::optional<std::string> readFATTextOrNothing(FAT32Volume& fat, const std::string& name) {
    try {
        return Emu68Update::readFATText(fat, name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Turns the byte offset of the file's data into a 512-byte block number: offset 1048576 is block
// 2048. The division rounds down and alignment is not tested here; repair() does its own test
// before it records a block.
std::optional<int64_t> slotBlock(FAT32Volume& fat) {
    try {
        if (const auto placed = fat.fileDataOffset(BootMenuPlan::kickSlotFile))
            return placed->first / 512;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

// ---- the state ----

bool BootMenuCardState::slotNotHandedBack() const {
    // A kept system is meant to stay selected, and without a readable ROM name there is nothing to
    // compare.
    if (systemKept || !slotNames)
        return false;
    if (!sameIgnoringCase(*slotNames, defaultFile))
        return true;
    // Profiles are compared only if the KICKSLOT line names one. A slot without a profile then
    // counts as different, and the comparison is case-sensitive, unlike that of the ROM names.
    return defaultProfile && slotProfile != defaultProfile;
}

// Without a recorded block there is no slot to check, so the list stays empty. Three independent
// groups follow (config.txt, the block, the selected ROM), each adding at most one message, with
// the more basic fault hiding the ones after it.
std::vector<std::string> BootMenuCardState::problems() const {
    std::vector<std::string> out;
    if (!recordedBlock)
        return out;
    if (!configIncludesSlot)
        out.push_back(localized(
            "config.txt does not include kickstart.cfg: the boot menu's Kickstart choice is never read."));
    else if (!configHasFallback)
        out.push_back(localized(
            "config.txt names no Kickstart of its own: a damaged choice would leave the card without one."));
    if (!actualBlock)
        out.push_back(localized("kickstart.cfg is missing from the boot partition."));
    else if (*actualBlock != *recordedBlock)
        out.push_back(localized(
            "kickstart.cfg has moved: the boot menu looks for it at block %lld, it is at block %lld.",
            {static_cast<long long>(*recordedBlock), static_cast<long long>(*actualBlock)}));
    else if (!slotNames)
        out.push_back(localized("kickstart.cfg holds no Kickstart the boot menu can read."));
    // A missing ROM hides the milder message that the choice was not handed back. In that second
    // branch slotNames is set as well, because slotNotHandedBack() returns false without it.
    if (slotROMMissing && slotNames)
        out.push_back(
            localized("The card is set to start %@, and that file is not on the boot partition: nothing is "
                      "loaded and the card does not start.",
                      {*slotNames}));
    else if (slotNotHandedBack())
        out.push_back(localized("The card is still set to a system's Kickstart (%@) instead of its own: a "
                                "system was picked and the card "
                                "has not been back in the boot menu since. If it no longer starts, the "
                                "repair gives the card its own "
                                "Kickstart and Emu68 back.",
                                {*slotNames + (slotProfile ? ", Emu68 " + *slotProfile : std::string())}));
    return out;
}

std::vector<std::string> BootMenuCardState::missingROMProblems() const {
    if (!recordedBlock)
        return {};
    std::vector<std::string> names;
    // The ROM selected in kickstart.cfg is left out here because problems() already reports it
    // through slotROMMissing; otherwise allProblems() would name it twice.
    for (const auto& name : missingROMs)
        if (!slotNames || !sameIgnoringCase(name, *slotNames))
            names.push_back(name);
    if (names.empty())
        return {};
    return {localized(
        "The boot menu names Kickstart files that are not on the boot partition: %@. Copy them back, "
        "or write the card again.",
        {joinedText(names, ", ")})};
}

std::vector<std::string> BootMenuCardState::allProblems() const {
    auto all = problems();
    const auto missing = missingROMProblems();
    all.insert(all.end(), missing.begin(), missing.end());
    return all;
}

// ---- the error ----

BootMenuRepairError BootMenuRepairError::defaultROMMissing(const std::string& name) {
    return {Kind::defaultROMMissing,
            localized(
                "The card's own Kickstart, %@, is not on the boot partition. Copy it back or write the card "
                "again — without it there is nothing to fall back to.",
                {name})};
}

BootMenuRepairError BootMenuRepairError::noBootMenu() {
    return {Kind::noBootMenu, localized("There is no boot menu on this card.")};
}

BootMenuRepairError BootMenuRepairError::slotNotPlaceable() {
    return {Kind::slotNotPlaceable,
            localized("kickstart.cfg could not be placed on a block boundary. Write the card again.")};
}

BootMenuRepairError BootMenuRepairError::configUnreadable(const std::string& reason) {
    return {
        Kind::configUnreadable,
        localized("config.txt on the boot partition cannot be read (%@); nothing was changed.", {reason})};
}

namespace BootMenuRepair {

// ---- the texts ----

std::optional<std::pair<size_t, std::vector<std::string>>> kickSlotLine(const std::string& config) {
    const auto lines = splitText(config, '\n');
    for (size_t i = 0; i < lines.size(); ++i) {
        auto words = tokens(lines[i]);
        // Shorter KICKSLOT lines are passed over, so callers may index words 0 to 3 unchecked. The
        // fifth word, the profile, is optional and needs its own size check.
        if (words.size() >= 4 && sameIgnoringCase(words[0], "KICKSLOT"))
            return std::pair{i, std::move(words)};
    }
    return std::nullopt;
}

// Collects the second word of KICK lines and the fourth of KICKSLOT lines, in file order. Names
// that differ only in case are kept once, in the spelling met first, so later lookups in this list
// must ignore case too.
std::vector<std::string> referencedKickFiles(const std::string& config) {
    std::vector<std::string> names;
    for (const auto& line : splitText(config, '\n')) {
        const auto words = tokens(line);
        std::optional<std::string> name;
        if (words.size() >= 2 && sameIgnoringCase(words[0], "KICK"))
            name = words[1];
        else if (words.size() >= 4 && sameIgnoringCase(words[0], "KICKSLOT"))
            name = words[3];
        if (name && !containsIgnoringCase(names, *name))
            names.push_back(*name);
    }
    return names;
}

std::optional<std::string> slotKickFile(const std::string& slot) {
    // Looks at the first line alone: "initramfs kick.rom" yields "kick.rom", but the same text
    // further down is not found. Without a newline, find() returns npos and substr() takes the
    // whole text.
    const auto words = tokens(slot.substr(0, slot.find('\n')));
    if (words.size() >= 2 && lowercasedText(words[0]) == "initramfs")
        return words[1];
    return std::nullopt;
}

std::optional<std::string> slotProfile(const std::string& slot) {
    for (const auto& line : splitText(slot, '\n')) {
        const auto words = tokens(line);
        // The profile is carried in a comment line. "# Emu68 fast" yields "fast"; the "#" has to
        // stand apart as a word of its own.
        if (words.size() >= 3 && words[0] == "#" && lowercasedText(words[1]) == "emu68")
            return words[2];
    }
    return std::nullopt;
}

bool hasConfigLine(const std::string& line, const std::string& config) {
    const std::string wanted = lowercasedText(line);
    for (const auto& l : splitText(config, '\n')) {
        // Blanks and case of the configuration line are evened out before comparing, so "  Include
        // kickstart.cfg" matches "include kickstart.cfg". The argument is only lowercased and must
        // already be single-spaced. The entire line has to match, so a commented-out line or one
        // with extra words does not count.
        if (joinedText(tokens(lowercasedText(l)), " ") == wanted)
            return true;
    }
    return false;
}

// Replaces the second word of the KICKSLOT line and leaves the other lines as they were: with
// block 4096, "KICKSLOT 2048 512 kick.rom" becomes "KICKSLOT 4096 512 kick.rom". The index from
// kickSlotLine() fits `lines` because both split the same text the same way. Without such a line
// no number is changed.
std::string settingSlotBlock(int64_t block, const std::string& config) {
    auto lines = splitText(config, '\n');
    if (const auto slot = kickSlotLine(config)) {
        auto words = slot->second;
        words[1] = std::to_string(block);
        lines[slot->first] = joinedText(words, " ");
    }
    return joinedText(lines, "\n");
}

// ---- the card ----

MenuPartition findMenuPartition(DiskKit::BlockDevice& device) {
    auto names = Emu68Update::rdbPartitionNames(device);
    const auto menu = std::find_if(names.begin(), names.end(), [](const std::string& n) {
        return sameIgnoringCase(n, BootMenuPlan::partitionName);
    });
    // Tries the partition with the menu's usual name first and keeps the others in their order
    // behind it, so a menu on a differently named partition is still found.
    if (menu != names.end())
        std::rotate(names.begin(), menu, menu + 1);
    // The volume needs a shared device; this one is only borrowed for the look-up.
    const std::shared_ptr<DiskKit::BlockDevice> borrowed(&device, [](DiskKit::BlockDevice*) {});
    for (const auto& name : names) {
        try {
            const auto volume = DiskKit::openAmigaVolume(borrowed, name);
            const auto file = VolumeFiles::fileEntry(*volume, "S", "Kestrand.cfg");
            if (!file)
                continue;
            std::string text = readMenuText(*volume, "S/" + file->name);
            // The file name alone is not enough; a configuration without "MENU " is passed over
            // and the search goes on. A partition that throws is skipped in the same way, and
            // noBootMenu is raised once all names are used up.
            if (text.find("MENU ") != std::string::npos)
                return {name, std::move(text)};
        } catch (const std::exception&) {
        }
    }
    throw BootMenuRepairError::noBootMenu();
}

// A missing menu or a FAT volume that cannot be opened ends the inspection with an exception.
// Failures on single files after that only leave their fields empty or false.
BootMenuCardState inspect(const DiskKit::BlockDevicePtr& device) {
    const auto menu = findMenuPartition(*device);
    BootMenuCardState state;
    state.menuPartition = menu.name;
    if (const auto slot = kickSlotLine(menu.config)) {
        const auto& words = slot->second;
        // A block that is not a number leaves recordedBlock empty. The state then reports no
        // problems, and repair() refuses with noBootMenu.
        state.recordedBlock = decimal(words[1]);
        state.slotBytes = decimal(words[2]).value_or(512);
        state.defaultFile = words[3];
        if (words.size() >= 5)
            state.defaultProfile = words[4];
    }
    FAT32Volume fat(device, 0);
    const std::string config = readFATTextOrNothing(fat, configTxtName).value_or("");
    state.actualBlock = slotBlock(fat);
    if (const auto slot = readFATTextOrNothing(fat, BootMenuPlan::kickSlotFile)) {
        state.slotNames = slotKickFile(*slot);
        state.slotProfile = slotProfile(*slot);
    }
    // If the volume or its S directory cannot be read, systemKept stays false and the card is
    // judged as one that resets its choice.
    try {
        const auto volume = DiskKit::openAmigaVolume(device, menu.name);
        for (const auto& e : volume->listEntries("S"))
            state.systemKept = state.systemKept || sameIgnoringCase(e.name, "Kestrand.keep");
    } catch (const std::exception&) {
    }
    for (const auto& name : referencedKickFiles(menu.config))
        if (!fatHas(fat, name))
            state.missingROMs.push_back(name);
    state.configIncludesSlot = hasConfigLine("include kickstart.cfg", config);
    state.configHasFallback = hasConfigLine("initramfs kick.rom", config);
    state.slotROMMissing = state.slotNames && !fatHas(fat, *state.slotNames);
    return state;
}

std::vector<std::string> repair(const DiskKit::BlockDevicePtr& device, const std::filesystem::path& workDir,
                                const BuildLog& log) {
    (void)workDir; // every file goes straight to its volume, replaced in one step
    // This snapshot is taken before any write and is not refreshed; the comparisons below rely on
    // the old recorded block.
    const BootMenuCardState state = inspect(device);
    if (!state.recordedBlock)
        throw BootMenuRepairError::noBootMenu();
    // Checked before the first write, since a slot pointing at an absent default ROM would leave
    // nothing to start. Case is ignored because the list may hold another spelling of the same
    // name.
    if (containsIgnoringCase(state.missingROMs, state.defaultFile))
        throw BootMenuRepairError::defaultROMMissing(state.defaultFile);
    FAT32Volume fat(device, 0);
    const auto volume = DiskKit::openAmigaVolume(device, state.menuPartition);

    // config.txt is read before anything changes: one that is there but cannot be read must not
    // be replaced by the three closing lines alone, or the card loses its kernel and overlays.
    std::string config;
    if (fatHas(fat, configTxtName)) {
        try {
            config = Emu68Update::readFATText(fat, configTxtName);
        } catch (const std::exception& error) {
            throw BootMenuRepairError::configUnreadable(error.what());
        }
    }

    std::optional<std::pair<std::string, std::string>> profile;
    // An unreadable profile does not stop the repair: the slot text is then built without one, and
    // the log warns.
    if (state.defaultProfile) {
        try {
            profile = std::pair{*state.defaultProfile,
                                readMenuText(*volume, BootMenuPlan::profilePath(*state.defaultProfile))};
        } catch (const std::exception&) {
            log(localized("WARN: the Emu68 profile %@ is missing from the menu partition",
                          {*state.defaultProfile}));
        }
    }

    std::vector<std::string> changes;
    const std::string slot = BootMenuPlan::kickSlotText(state.defaultFile, profile, state.slotBytes);
    // An absent or unreadable slot file compares unequal to any text, so it is written as well.
    if (readFATTextOrNothing(fat, BootMenuPlan::kickSlotFile) != slot) {
        Emu68Update::replaceFATFile(fat, BootMenuPlan::kickSlotFile, Bytes(slot.begin(), slot.end()));
        changes.push_back(localized("kickstart.cfg written again, with %@", {state.defaultFile}));
    }
    // Asked again after the write, because replacing the file can move its data; state.actualBlock
    // may be out of date by now.
    const auto placed = fat.fileDataOffset(BootMenuPlan::kickSlotFile);
    if (!placed || placed->first % 512 != 0)
        throw BootMenuRepairError::slotNotPlaceable();
    const int64_t block = placed->first / 512;
    bool menuChanged = false;
    if (block != *state.recordedBlock) {
        // The entry's stored name and metadata are reused so that the rewrite keeps the file's
        // spelling and attributes.
        const auto entry = VolumeFiles::fileEntry(*volume, "S", "Kestrand.cfg");
        const std::string path = entry ? "S/" + entry->name : std::string(menuConfigPath);
        const std::string text = settingSlotBlock(block, readMenuText(*volume, path));
        volume->writeFile(path, NativeBuildCore::amigaTextData(text),
                          entry ? entry->metadata() : DiskKit::AmigaEntryMetadata{});
        menuChanged = true;
        changes.push_back(localized("the boot menu now looks for the choice at block %lld",
                                    {static_cast<long long>(block)}));
    }
    // If config.txt does not exist, `config` is empty here and the file is built from nothing. An
    // unchanged text causes no write.
    const std::string rewritten = NativeBuildCore::configWithKickstartChoice(config);
    if (rewritten != config) {
        Emu68Update::replaceFATFile(fat, configTxtName, Bytes(rewritten.begin(), rewritten.end()));
        changes.push_back(localized(
            "config.txt includes the Kickstart choice again, with the card's own ROM as a fallback"));
    }
    if (menuChanged)
        volume->flush();
    // Logged after the flush, so a repair that throws earlier reports none of its changes as done.
    for (const auto& change : changes)
        log("==> " + localized("Boot menu repair: %@", {change}));
    // The repair has no copy of these ROMs, so it warns about them and leaves them out of the
    // returned changes.
    std::vector<std::string> others;
    for (const auto& name : state.missingROMs)
        if (!sameIgnoringCase(name, state.defaultFile))
            others.push_back(name);
    if (!others.empty()) {
        log(localized("WARN: the boot menu names Kickstart files that are not on the boot partition: %@ — "
                      "those systems "
                      "will not start until the files are back",
                      {joinedText(others, ", ")}));
    }
    return changes;
}

} // namespace BootMenuRepair

} // namespace BuildKit
