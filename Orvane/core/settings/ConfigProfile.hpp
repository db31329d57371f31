#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/SettingsStore.hpp"

namespace AmigaPkg {
class JsonValue;
}

namespace Orvane {

// The older, flat form of a saved build profile: loose settings and a partition list in one JSON
// object. Read only; profiles are written in the current format. Optional members are absent
// values here, not defaults: applying the profile decides what an absent member means. The format
// has no member for a secret.
struct ConfigProfile {
    struct PartitionProfileEntry {
        std::string name;
        std::string label;
        int64_t sizeMiB = 0;
        std::string fileSystemID;
        int64_t blockSize = 0;
        bool bootable = false;
        int64_t bootPriority = 0;
        bool usesRemainingSpace = false;
        std::optional<std::string> sourceDirectoryPath;
        std::optional<bool> autoSizeFromSource;

        static PartitionProfileEntry decode(const AmigaPkg::JsonValue& value);
    };

    // Profiles come from other people: bounded like current profiles, and at most this many
    // partitions (an RDB holds far fewer).
    static constexpr size_t maxFileBytes = BuildKit::BuildProfileFile::maxProfileBytes;
    static constexpr int maxDepth = BuildKit::BuildProfileFile::maxProfileDepth;
    static constexpr size_t maxPartitions = 128;

    std::string name;
    std::optional<std::string> buildMode;
    std::string targetPlatform;
    std::string classicMachine;
    std::string classicAccelerator;
    std::string classicRTGCard;
    std::string classicNetworkCard;
    std::string classicUSBCard;
    std::optional<std::string> usbDriverArchivePath;
    std::optional<bool> pistormUSBEnabled;
    std::optional<std::string> pistormBoard;
    std::optional<std::string> classicMaxTransfer;
    std::optional<std::string> classicMask;
    std::optional<bool> misterSharedFolderEnabled;
    std::optional<bool> misterMouseWheelEnabled;
    std::optional<std::string> emulatorProfile;
    std::optional<std::string> emulatorCPU;
    std::optional<bool> emulatorEnableRTG;
    int64_t totalImageGB = 0;
    int64_t sizeReductionMB = 0;
    int64_t fatPartitionMiB = 0;
    int64_t dh0PartitionMiB = 0;
    bool dh1UsesRemainingSpace = false;
    int64_t dh1PartitionMiB = 0;
    std::string dh0FileSystem;
    std::string dh1FileSystem;
    std::string selectedScreenModeID;
    bool useCustomScreenMode = false;
    int64_t customScreenWidth = 0;
    int64_t customScreenHeight = 0;
    int64_t customScreenFramerate = 0;
    bool customScreenInterlace = false;
    int64_t wbColorDepth = 0;
    bool backdropEnabled = false;
    bool unicamEnabled = false;
    std::string unicamMode;
    std::string unicamAdapterType;
    bool unicamAutostart = false;
    int64_t unicamScaling = 0;
    int64_t unicamBrightness = 0;
    int64_t unicamContrast = 0;
    int64_t unicamSizeW = 0;
    int64_t unicamSizeH = 0;
    int64_t unicamOffsetX = 0;
    int64_t unicamOffsetY = 0;
    std::string networkStack;
    std::string wifiSSID;
    std::string emu68BootMode;
    std::string iconSet;
    std::string emu68BootURLOverride;
    std::optional<bool> emu68UsePrereleases;
    std::optional<bool> exposeAminetPackagesInSysRoot;
    bool hasFloppy = false;
    std::string installMediaVersionChoice;
    bool blankAmigaPartitionsEnabled = false;
    std::optional<std::string> assetsRootPath;
    std::optional<std::string> installMediaPath;
    std::optional<std::string> adfFolderPath;
    std::optional<std::string> kickstartPath;
    std::optional<std::string> builtImagePath;
    std::optional<std::string> transferFolderPath;
    std::optional<std::string> transferTargetPartitionName;
    std::optional<std::string> whdGamesFolderPath;
    std::optional<std::string> whdGamesTargetPartitionName;
    std::optional<std::string> whdGamesDrawerName;
    std::optional<std::string> ibrowseKeyFilePath;
    std::optional<std::string> govdKeyFilePath;
    std::optional<std::string> imp3RegCode;
    std::optional<std::string> imp3RegFilePath;
    std::optional<std::string> whdloadKickstartsPath;
    std::optional<std::string> boingBag1Path;
    std::optional<std::string> boingBag2Path;
    std::optional<std::string> roadshowFullPath;
    std::optional<std::string> roadshowDemoPath;
    std::vector<std::string> selectedAssetPackages;
    std::vector<std::string> selectedAminetPackages;
    std::optional<std::vector<std::string>> selectedPackageIDs;
    std::optional<std::vector<std::string>> dockExcludedPackageIDs;
    std::optional<std::string> p96IcompArchivePath;
    std::vector<std::string> selectedLocales;
    std::optional<std::vector<PartitionProfileEntry>> partitions;

    // Strict reading of the members in their order; the first problem is thrown as a
    // AmigaPkg::JsonDecodeError naming the member ("unicamMode: expected a string, found
    // null", "document: missing member \"unicamAdapterType\"").
    static ConfigProfile decode(const AmigaPkg::JsonValue& value);

    // Reads a flat profile file: a regular file within the size and depth caps. A file that fails
    // only for lack of members older versions did not write (the Unicam mode, size and offsets,
    // the blank-partitions flag) is read again with their defaults; otherwise the error stands.
    static ConfigProfile readProfileFile(const std::filesystem::path& file);
    // The same, from bytes already read.
    static ConfigProfile readProfileBytes(std::string_view bytes);

    // The configuration this profile describes, on top of `given`: fields the profile does not
    // name keep their values, the Wi-Fi password and the two tokens among them. Unknown texts of
    // enumerated members leave their field alone or take the member's default. Default partition
    // names come from `userDefaults`.
    BuildKit::BuildConfiguration apply(const BuildKit::BuildConfiguration& given,
                                       const BuildKit::SettingsStore& userDefaults) const;

    // The text trimmed of white space and line breaks, as a path; relative paths resolve against
    // the current folder; nothing for an absent or blank text. No tilde expansion.
    static std::optional<std::filesystem::path> fileURL(const std::optional<std::string>& path);
};

} // namespace Orvane
