#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "diskkit/device/BlockDevice.hpp"

namespace BuildKit {

// What a written boot-menu card says about its Kickstart choice, in the three places that must
// agree: the KICKSLOT line of S:Kestrand.cfg, kickstart.cfg on the boot partition and config.txt.
struct BootMenuCardState {
    std::string menuPartition;
    std::optional<int64_t> recordedBlock; // of the KICKSLOT line
    std::optional<int64_t> actualBlock;   // where kickstart.cfg's data lies now
    int64_t slotBytes = 512;
    std::string defaultFile = "kick.rom";
    std::optional<std::string> defaultProfile;
    std::optional<std::string> slotNames; // the Kickstart kickstart.cfg names now
    bool configIncludesSlot = false;
    bool configHasFallback = false;
    std::vector<std::string> missingROMs;
    bool slotROMMissing = false;
    std::optional<std::string> slotProfile;
    bool systemKept = false; // S/Kestrand.keep: a kept system skips the reset

    bool hasKickSlot() const { return recordedBlock.has_value(); }
    bool slotNotHandedBack() const;
    // What the repair puts right.
    std::vector<std::string> problems() const;
    // Kickstart files the menu names that are gone; only the user can bring them back.
    std::vector<std::string> missingROMProblems() const;
    std::vector<std::string> allProblems() const;
    bool isHealthy() const { return allProblems().empty(); }
    bool isRepairable() const { return !problems().empty(); }

    bool operator==(const BootMenuCardState&) const = default;
};

class BootMenuRepairError : public std::exception {
public:
    enum class Kind { defaultROMMissing, noBootMenu, slotNotPlaceable, configUnreadable };

    static BootMenuRepairError defaultROMMissing(const std::string& name);
    static BootMenuRepairError noBootMenu();
    static BootMenuRepairError slotNotPlaceable();
    // config.txt is there but cannot be read: rewriting it would lose the card's own lines.
    static BootMenuRepairError configUnreadable(const std::string& reason);

    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    BootMenuRepairError(Kind kind, std::string description)
        : kind_(kind), description_(std::move(description)) {}
    Kind kind_;
    std::string description_;
};

namespace BootMenuRepair {

// Reads only.
BootMenuCardState inspect(const DiskKit::BlockDevicePtr& device);
// Puts the three places back in step; returns the changes made (empty when they agreed).
std::vector<std::string> repair(const DiskKit::BlockDevicePtr& device, const std::filesystem::path& workDir,
                                const BuildLog& log);

// The pieces, for the software manager and the tests.
struct MenuPartition {
    std::string name;
    std::string config; // S:Kestrand.cfg as text
};
MenuPartition findMenuPartition(DiskKit::BlockDevice& device);
// Index and tokens of the first KICKSLOT line with at least four tokens.
std::optional<std::pair<size_t, std::vector<std::string>>> kickSlotLine(const std::string& config);
std::vector<std::string> referencedKickFiles(const std::string& config);
std::optional<std::string> slotKickFile(const std::string& slot);
std::optional<std::string> slotProfile(const std::string& slot);
bool hasConfigLine(const std::string& line, const std::string& config);
// The configuration with the KICKSLOT line's block set to `block`.
std::string settingSlotBlock(int64_t block, const std::string& config);

} // namespace BootMenuRepair

} // namespace BuildKit
