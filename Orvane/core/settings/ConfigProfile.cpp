/*
 * Turns the JSON of a flat profile, from a file or from memory, into a ConfigProfile. Both entry
 * points parse under the same limits and hand the document to fromDocument, which decodes it
 * strictly and, if that fails, fills in a fixed set of members and decodes once more. Decoding
 * goes through small readers that differ in whether a member may be absent and in whether its text
 * is checked as a path. Errors travel as exceptions, so a caller gets a complete profile or none.
 * Resolving a path against the current folder is a separate step, left to whoever uses the
 * profile.
 */
#include "Orvane/core/settings/ConfigProfile.hpp"

#include <QString>

#include "amigapkg/json/StrictJson.hpp"

namespace Orvane {

namespace {

using AmigaPkg::JsonDecodeError;
using AmigaPkg::JsonLimits;
using AmigaPkg::JsonValue;

// Shared by both entry points, so a profile is held to the same limits whether it comes from a
// file or from memory.
JsonLimits profileLimits() {
    JsonLimits limits;
    limits.maxBytes = ConfigProfile::maxFileBytes;
    limits.maxDepth = ConfigProfile::maxDepth;
    return limits;
}

// This reader and the two after it are for required members: an absent one is an error, which is
// what lets fromDocument notice a profile that lacks the later additions.
std::string text(const JsonValue& object, std::string_view key) {
    return object.member(key).string();
}
bool flag(const JsonValue& object, std::string_view key) {
    return object.member(key).boolean();
}
int64_t integer(const JsonValue& object, std::string_view key) {
    return object.member(key).int64();
}

// Passes absence on as nullopt instead of an empty text, because applying the profile treats the
// two differently: an absent path can leave a field alone where a blank one clears it.
std::optional<std::string> optionalText(const JsonValue& object, std::string_view key) {
    const auto v = object.optional(key);
    return v ? std::optional(v->string()) : std::nullopt;
}

// Keeps three states apart: absent, false and true. Folding absent into false would change members
// whose default is true, such as the MiSTer shared folder.
std::optional<bool> optionalFlag(const JsonValue& object, std::string_view key) {
    const auto v = object.optional(key);
    return v ? std::optional(v->boolean()) : std::nullopt;
}

// One element that is not a string fails the entire list. Order and duplicates are kept here; they
// disappear only where a list is later turned into a set.
std::vector<std::string> texts(const JsonValue& list) {
    std::vector<std::string> out;
    for (const auto& element : list.array())
        out.push_back(element.string());
    return out;
}

std::vector<std::string> textList(const JsonValue& object, std::string_view key) {
    return texts(object.member(key));
}

// An absent list and an empty one stay distinct. For selectedPackageIDs, absent means falling back
// to selectedAminetPackages, while empty means that the list names no package.
std::optional<std::vector<std::string>> optionalTextList(const JsonValue& object, std::string_view key) {
    const auto v = object.optional(key);
    return v ? std::optional(texts(*v)) : std::nullopt;
}

// A NUL would end the path early at the system call and name another file.
std::optional<std::string> optionalPath(const JsonValue& object, std::string_view key) {
    const auto v = object.optional(key);
    if (!v)
        return std::nullopt;
    std::string path = v->string();
    // std::string carries embedded NULs along, so the search sees the full text and not just the
    // part before the first one.
    if (path.find('\0') != std::string::npos)
        v->fail("a path must not contain a NUL character");
    return path;
}

} // namespace

// Reads one row of the partition list. Numbers are taken as stored, with no range check here, and
// only autoSizeFromSource and the source path may be missing.
ConfigProfile::PartitionProfileEntry ConfigProfile::PartitionProfileEntry::decode(const JsonValue& v) {
    v.requireObject();
    PartitionProfileEntry e;
    e.name = text(v, "name");
    e.label = text(v, "label");
    e.sizeMiB = integer(v, "sizeMiB");
    e.fileSystemID = text(v, "fileSystemID");
    e.blockSize = integer(v, "blockSize");
    e.bootable = flag(v, "bootable");
    e.bootPriority = integer(v, "bootPriority");
    e.usesRemainingSpace = flag(v, "usesRemainingSpace");
    e.sourceDirectoryPath = optionalPath(v, "sourceDirectoryPath");
    e.autoSizeFromSource = optionalFlag(v, "autoSizeFromSource");
    return e;
}

// Members are read one after another, and the first that fails ends the decoding. A new member
// read with a required reader makes every existing profile without it fail, unless it is also
// added to the list in fromDocument; an optional reader avoids that.
ConfigProfile ConfigProfile::decode(const JsonValue& v) {
    v.requireObject();
    ConfigProfile p;
    p.name = text(v, "name");
    p.buildMode = optionalText(v, "buildMode");
    p.targetPlatform = text(v, "targetPlatform");
    p.classicMachine = text(v, "classicMachine");
    p.classicAccelerator = text(v, "classicAccelerator");
    p.classicRTGCard = text(v, "classicRTGCard");
    p.classicNetworkCard = text(v, "classicNetworkCard");
    p.classicUSBCard = text(v, "classicUSBCard");
    p.usbDriverArchivePath = optionalPath(v, "usbDriverArchivePath");
    p.pistormUSBEnabled = optionalFlag(v, "pistormUSBEnabled");
    p.pistormBoard = optionalText(v, "pistormBoard");
    p.classicMaxTransfer = optionalText(v, "classicMaxTransfer");
    p.classicMask = optionalText(v, "classicMask");
    p.misterSharedFolderEnabled = optionalFlag(v, "misterSharedFolderEnabled");
    p.misterMouseWheelEnabled = optionalFlag(v, "misterMouseWheelEnabled");
    p.emulatorProfile = optionalText(v, "emulatorProfile");
    p.emulatorCPU = optionalText(v, "emulatorCPU");
    p.emulatorEnableRTG = optionalFlag(v, "emulatorEnableRTG");
    p.totalImageGB = integer(v, "totalImageGB");
    p.sizeReductionMB = integer(v, "sizeReductionMB");
    p.fatPartitionMiB = integer(v, "fatPartitionMiB");
    p.dh0PartitionMiB = integer(v, "dh0PartitionMiB");
    p.dh1UsesRemainingSpace = flag(v, "dh1UsesRemainingSpace");
    p.dh1PartitionMiB = integer(v, "dh1PartitionMiB");
    p.dh0FileSystem = text(v, "dh0FileSystem");
    p.dh1FileSystem = text(v, "dh1FileSystem");
    p.selectedScreenModeID = text(v, "selectedScreenModeID");
    p.useCustomScreenMode = flag(v, "useCustomScreenMode");
    p.customScreenWidth = integer(v, "customScreenWidth");
    p.customScreenHeight = integer(v, "customScreenHeight");
    p.customScreenFramerate = integer(v, "customScreenFramerate");
    p.customScreenInterlace = flag(v, "customScreenInterlace");
    p.wbColorDepth = integer(v, "wbColorDepth");
    p.backdropEnabled = flag(v, "backdropEnabled");
    p.unicamEnabled = flag(v, "unicamEnabled");
    p.unicamMode = text(v, "unicamMode");
    p.unicamAdapterType = text(v, "unicamAdapterType");
    p.unicamAutostart = flag(v, "unicamAutostart");
    p.unicamScaling = integer(v, "unicamScaling");
    p.unicamBrightness = integer(v, "unicamBrightness");
    p.unicamContrast = integer(v, "unicamContrast");
    p.unicamSizeW = integer(v, "unicamSizeW");
    p.unicamSizeH = integer(v, "unicamSizeH");
    p.unicamOffsetX = integer(v, "unicamOffsetX");
    p.unicamOffsetY = integer(v, "unicamOffsetY");
    p.networkStack = text(v, "networkStack");
    p.wifiSSID = text(v, "wifiSSID");
    p.emu68BootMode = text(v, "emu68BootMode");
    p.iconSet = text(v, "iconSet");
    p.emu68BootURLOverride = text(v, "emu68BootURLOverride");
    p.emu68UsePrereleases = optionalFlag(v, "emu68UsePrereleases");
    p.exposeAminetPackagesInSysRoot = optionalFlag(v, "exposeAminetPackagesInSysRoot");
    p.hasFloppy = flag(v, "hasFloppy");
    p.installMediaVersionChoice = text(v, "installMediaVersionChoice");
    p.blankAmigaPartitionsEnabled = flag(v, "blankAmigaPartitionsEnabled");
    p.assetsRootPath = optionalPath(v, "assetsRootPath");
    p.installMediaPath = optionalPath(v, "installMediaPath");
    p.adfFolderPath = optionalPath(v, "adfFolderPath");
    p.kickstartPath = optionalPath(v, "kickstartPath");
    p.builtImagePath = optionalPath(v, "builtImagePath");
    p.transferFolderPath = optionalPath(v, "transferFolderPath");
    p.transferTargetPartitionName = optionalText(v, "transferTargetPartitionName");
    p.whdGamesFolderPath = optionalPath(v, "whdGamesFolderPath");
    p.whdGamesTargetPartitionName = optionalText(v, "whdGamesTargetPartitionName");
    p.whdGamesDrawerName = optionalText(v, "whdGamesDrawerName");
    p.ibrowseKeyFilePath = optionalPath(v, "ibrowseKeyFilePath");
    p.govdKeyFilePath = optionalPath(v, "govdKeyFilePath");
    p.imp3RegCode = optionalText(v, "imp3RegCode");
    p.imp3RegFilePath = optionalPath(v, "imp3RegFilePath");
    p.whdloadKickstartsPath = optionalPath(v, "whdloadKickstartsPath");
    p.boingBag1Path = optionalPath(v, "boingBag1Path");
    p.boingBag2Path = optionalPath(v, "boingBag2Path");
    p.roadshowFullPath = optionalPath(v, "roadshowFullPath");
    p.roadshowDemoPath = optionalPath(v, "roadshowDemoPath");
    p.selectedAssetPackages = textList(v, "selectedAssetPackages");
    p.selectedAminetPackages = textList(v, "selectedAminetPackages");
    p.selectedPackageIDs = optionalTextList(v, "selectedPackageIDs");
    p.dockExcludedPackageIDs = optionalTextList(v, "dockExcludedPackageIDs");
    p.p96IcompArchivePath = optionalPath(v, "p96IcompArchivePath");
    p.selectedLocales = textList(v, "selectedLocales");
    // Absent partitions stay nullopt and an empty list becomes an empty vector; applying the
    // profile treats both as "use the two default rows".
    if (const auto list = v.optional("partitions")) {
        const auto entries = list->array();
        // Counted before any row is decoded, so an overlong list costs no row objects: 128 entries
        // pass, 129 fail with both numbers in the message.
        if (entries.size() > maxPartitions)
            list->fail("more than " + std::to_string(maxPartitions) + " partition entries (" +
                       std::to_string(entries.size()) + ")");
        std::vector<PartitionProfileEntry> partitions;
        for (const auto& entry : entries)
            partitions.push_back(PartitionProfileEntry::decode(entry));
        p.partitions = std::move(partitions);
    }
    return p;
}

namespace {

// Takes the document by value because it may have to be amended between the two attempts.
ConfigProfile fromDocument(nlohmann::json document) {
    try {
        return ConfigProfile::decode(JsonValue(document));
    } catch (const JsonDecodeError&) {
        // Members can only be added to an object, so for anything else the first error is final.
        // Other failures fall through, even those the supplied members cannot cure, because the
        // second attempt reports them again.
        if (!document.is_object())
            throw;
    }
    const std::pair<const char*, nlohmann::json> supplied[] = {
        {"unicamMode", "smooth"}, {"unicamSizeW", 320}, {"unicamSizeH", 256},
        {"unicamOffsetX", 0},     {"unicamOffsetY", 0}, {"blankAmigaPartitionsEnabled", false},
    };
    // Only missing members are supplied: one that is present keeps its value, null included.
    for (const auto& [key, value] : supplied)
        if (!document.contains(key))
            document[key] = value;
    // Outside the try block, so an error now reaches the caller. A profile lacking only
    // unicamSizeW gets 320 and decodes; one that also lacks "name" fails again, naming that
    // member.
    return ConfigProfile::decode(JsonValue(document));
}

} // namespace

ConfigProfile ConfigProfile::readProfileBytes(std::string_view bytes) {
    // Bytes that are not JSON, and documents over the size or depth cap, fail in the parser.
    return fromDocument(AmigaPkg::parseJson(bytes, profileLimits()));
}

ConfigProfile ConfigProfile::readProfileFile(const std::filesystem::path& file) {
    // A folder, FIFO or device is refused unopened, and the size is checked before reading.
    return fromDocument(AmigaPkg::readJsonFile(file, profileLimits()));
}

std::optional<std::filesystem::path> ConfigProfile::fileURL(const std::optional<std::string>& path) {
    if (!path)
        return std::nullopt;
    // Trimming comes before the emptiness test, so a path of spaces alone counts as no path.
    const QString trimmed = QString::fromStdString(*path).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The error_code form keeps a failure to find the current folder from throwing; the trimmed
    // path is then returned as written, possibly still relative.
    std::error_code ec;
    const std::filesystem::path p(trimmed.toStdString());
    auto absolute = std::filesystem::absolute(p, ec);
    return ec ? p : absolute;
}

} // namespace Orvane
