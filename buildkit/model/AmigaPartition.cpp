/*
 * Holds the rules for planned Amiga partitions: filesystem properties, the derived answers of a
 * partition row, and the conversion of rows and their image sources to and from JSON. Optional
 * fields stay absent through a save and load, because encode leaves them out and decode sets them
 * only when present. Choices that depend on several fields, such as sizing or boot menu
 * membership, are worked out on demand and not stored, so they cannot go stale.
 */
#include "buildkit/model/AmigaPartition.hpp"

#include <limits>

#include "buildkit/model/PartitionNaming.hpp"
#include "buildkit/model/TextTrim.hpp"

namespace BuildKit {

// The enumerator's value is the index, here and in dosType and shortName. The tables must keep the
// order of AmigaFileSystem, and a new filesystem needs an entry in all three, or the lookup reads
// past the end. The SFS texts hold a backslash and two digits, not a zero byte.
std::string dosTypeText(AmigaFileSystem fs) {
    static constexpr const char* texts[] = {"DOS1", "DOS3", "SFS\\00", "SFS\\02", "PDS3"};
    return texts[static_cast<size_t>(fs)];
}

// Three ASCII letters followed by a number byte: 0x444F5301 is "DOS" and 1, 0x50445303 is "PDS"
// and 3.
uint32_t dosType(AmigaFileSystem fs) {
    static constexpr uint32_t types[] = {0x444F5301, 0x444F5303, 0x53465300, 0x53465302, 0x50445303};
    return types[static_cast<size_t>(fs)];
}

std::string shortName(AmigaFileSystem fs) {
    static constexpr const char* names[] = {"FFS", "FFS-I", "SFS", "SFS2", "PFS3"};
    return names[static_cast<size_t>(fs)];
}

int64_t defaultBlockSize(AmigaFileSystem fs) {
    return fs == AmigaFileSystem::ffs || fs == AmigaFileSystem::ffsIntl ? 2048 : 512;
}

// The lists are static, so the returned reference stays valid. Both contain the value that
// defaultBlockSize gives for their filesystems: 2048 for the FFS pair, 512 for the others.
const std::vector<int64_t>& allowedBlockSizes(AmigaFileSystem fs) {
    static const std::vector<int64_t> ffsSizes{512, 1024, 2048, 4096};
    static const std::vector<int64_t> otherSizes{512, 1024};
    return fs == AmigaFileSystem::ffs || fs == AmigaFileSystem::ffsIntl ? ffsSizes : otherSizes;
}

bool isBuildPipelineSupported(AmigaFileSystem fs) {
    return fs == AmigaFileSystem::ffs || fs == AmigaFileSystem::ffsIntl || fs == AmigaFileSystem::pfs3;
}

std::string PartitionFSConfig::engineFSArg(AmigaFileSystem fs) {
    switch (fs) {
    case AmigaFileSystem::ffsIntl:
        return "FfsIntl";
    case AmigaFileSystem::pfs3:
        return "Pfs3";
    // SFS and SFS2 land here, so the word alone cannot tell them from FFS;
    // isBuildPipelineSupported can. A new enumerator would also become "Ffs" without a warning
    // from the switch.
    default:
        return "Ffs";
    }
}

PartitionFSConfig PartitionFSConfig::decode(const JsonValue& v) {
    return PartitionFSConfig{decodeEnum<AmigaFileSystem>(v.member("fileSystem")),
                             v.member("blockSize").int64()};
}

Json PartitionFSConfig::encode() const {
    return Json{{"fileSystem", rawString(fileSystem)}, {"blockSize", blockSize}};
}

// Leaves system, longNameCount, sourceSizeBytes and sliceStartLBA absent; a caller that knows them
// sets them afterwards.
PartitionImageSource PartitionImageSource::make(std::string imagePath, std::string partitionName,
                                                std::string volumeName, uint32_t dosType,
                                                int64_t contentBytes, int64_t entryCount) {
    PartitionImageSource s;
    s.imagePath = std::move(imagePath);
    s.partitionName = std::move(partitionName);
    s.volumeName = std::move(volumeName);
    s.dosType = dosType;
    s.contentBytes = contentBytes;
    s.entryCount = entryCount;
    return s;
}

std::string PartitionImageSource::displayName() const {
    const auto slash = imagePath.find_last_of('/');
    // A path without a slash is already a file name and is used whole.
    const std::string file = slash == std::string::npos ? imagePath : imagePath.substr(slash + 1);
    return volumeName + " (" + partitionName + " in " + file + ")";
}

bool PartitionImageSource::needsLongNames() const {
    // A positive count is enough by itself. A count that is zero or absent does not rule long
    // names out, since the source's DOS type can still call for them.
    if (longNameCount && *longNameCount > 0)
        return true;
    // These are DOS types 6 and 7, the FFS variants with long file names.
    return dosType == 0x444F5306 || dosType == 0x444F5307;
}

int64_t PartitionImageSource::footprintBytes(int64_t blockSize) const {
    // Sizes come from profiles, so the products are checked rather than trusted.
    int64_t metadata = 0;
    int64_t total = 0;
    // Multiplies by three before halving, so the half block is not lost: 1 entry at 512 bytes
    // gives 512 * 3 / 2 = 768, and 10 entries give 7680, plus the content. The steps must stay in
    // this order, as the second product starts from the first. On overflow the result is the
    // largest int64, which reads as too big to fit and not as a small or negative size.
    if (__builtin_mul_overflow(entryCount, blockSize, &metadata) ||
        __builtin_mul_overflow(metadata, int64_t{3}, &metadata) ||
        __builtin_add_overflow(contentBytes, metadata / 2, &total))
        return std::numeric_limits<int64_t>::max();
    return total;
}

PartitionImageSource PartitionImageSource::decode(const JsonValue& v) {
    PartitionImageSource s;
    s.imagePath = v.member("imagePath").string();
    s.partitionName = v.member("partitionName").string();
    s.volumeName = v.member("volumeName").string();
    s.dosType = v.member("dosType").integer<uint32_t>();
    s.contentBytes = v.member("contentBytes").int64();
    s.entryCount = v.member("entryCount").int64();
    // From here on the members may be absent, and the field then stays empty. The key names must
    // match those in encode, or a value would be lost on the next load.
    if (const auto system = v.optional("system"))
        s.system = KickstartCompatibility::SystemFacts::decode(*system);
    if (const auto count = v.optional("longNameCount"))
        s.longNameCount = count->int64();
    if (const auto size = v.optional("sourceSizeBytes"))
        s.sourceSizeBytes = size->int64();
    if (const auto lba = v.optional("sliceStartLBA"))
        s.sliceStartLBA = lba->int64();
    return s;
}

Json PartitionImageSource::encode() const {
    Json out{{"imagePath", imagePath}, {"partitionName", partitionName}, {"volumeName", volumeName},
             {"dosType", dosType},     {"contentBytes", contentBytes},   {"entryCount", entryCount}};
    // A key is written only for a value that is set, so a count of 0 stays distinct from an
    // unknown count.
    if (system)
        out["system"] = system->encode();
    if (longNameCount)
        out["longNameCount"] = *longNameCount;
    if (sourceSizeBytes)
        out["sourceSizeBytes"] = *sourceSizeBytes;
    if (sliceStartLBA)
        out["sliceStartLBA"] = *sliceStartLBA;
    return out;
}

AmigaPartition AmigaPartition::make(std::string name, std::string label, int64_t sizeMiB,
                                    AmigaFileSystem fileSystem, bool bootable, int64_t bootPriority,
                                    bool usesRemainingSpace, std::optional<std::string> sourceDirectoryPath,
                                    bool autoSizeFromSource) {
    AmigaPartition p;
    // The identity is random, so two rows made from the same arguments do not compare equal.
    p.id = Uuid::random();
    p.name = std::move(name);
    p.label = std::move(label);
    p.sizeMiB = sizeMiB;
    // The filesystem is stored as its text from EnumTable, the same form that fileSystem() looks
    // up again.
    p.fileSystemID = rawString(fileSystem);
    p.blockSize = defaultBlockSize(fileSystem);
    p.bootable = bootable;
    p.bootPriority = bootPriority;
    p.usesRemainingSpace = usesRemainingSpace;
    p.sourceDirectoryPath = std::move(sourceDirectoryPath);
    p.autoSizeFromSource = autoSizeFromSource;
    return p;
}

std::vector<AmigaPartition> AmigaPartition::defaultLayout(TargetPlatform platform) {
    const auto defaults = standardSettingsStore();
    // The numbers 0 and 1 select the first and second device name of the platform. "Work" has a
    // size of 0 because usesRemainingSpace is set, which makes sizingMode report remaining.
    // "Workbench" gets boot priority 1 and "Work" 0.
    return {make(PartitionNamingDefaults::deviceName(platform, 0, *defaults), "Workbench", 2048,
                 AmigaFileSystem::ffs, true, 1, false),
            make(PartitionNamingDefaults::deviceName(platform, 1, *defaults), "Work", 0, AmigaFileSystem::ffs,
                 false, 0, true)};
}

AmigaFileSystem AmigaPartition::fileSystem() const {
    // The fallback affects only the answer: fileSystemID keeps its unknown text, and encode writes
    // that text back.
    return fromRawValue<AmigaFileSystem>(fileSystemID).value_or(AmigaFileSystem::ffs);
}

PartitionSizingMode AmigaPartition::sizingMode() const {
    // Remaining space wins when both flags are set, so autoSizeFromSource matters only without it.
    if (usesRemainingSpace)
        return PartitionSizingMode::remaining;
    return autoSizeFromSource ? PartitionSizingMode::autoFromSource : PartitionSizingMode::fixed;
}

bool AmigaPartition::mountsAtBoot() const {
    // An absent noMount means the partition mounts; only an explicit true keeps it from doing so.
    return !(noMount && *noMount);
}

bool AmigaPartition::isBootMenuEntry() const {
    // An explicit false also counts, and takes a bootable imported partition out of the menu.
    if (inBootMenu)
        return *inBootMenu;
    return bootable && imageSource.has_value();
}

std::optional<std::string> AmigaPartition::normalizedSourceDirectoryPath() const {
    if (!sourceDirectoryPath)
        return std::nullopt;
    // A path of only spaces or newlines counts as no path. The stored text is left as it was, so
    // callers that need the usable path should ask here and not read the field.
    std::string path = trimmed(*sourceDirectoryPath, TrimSet::spacesAndNewlines);
    if (path.empty())
        return std::nullopt;
    return path;
}

AmigaPartition AmigaPartition::decode(const JsonValue& v) {
    AmigaPartition p;
    const JsonValue idValue = v.member("id");
    const auto id = Uuid::parse(idValue.string());
    // The lines below dereference id, so fail must not return.
    if (!id)
        idValue.fail("\"" + idValue.string() + "\" is not a UUID");
    p.id = *id;
    p.name = v.member("name").string();
    p.label = v.member("label").string();
    p.sizeMiB = v.member("sizeMiB").int64();
    p.fileSystemID = v.member("fileSystemID").string();
    p.blockSize = v.member("blockSize").int64();
    p.bootable = v.member("bootable").boolean();
    p.bootPriority = v.member("bootPriority").int64();
    p.usesRemainingSpace = v.member("usesRemainingSpace").boolean();
    if (const auto path = v.optional("sourceDirectoryPath"))
        p.sourceDirectoryPath = path->string();
    p.autoSizeFromSource = v.member("autoSizeFromSource").boolean();
    if (const auto source = v.optional("imageSource"))
        p.imageSource = PartitionImageSource::decode(*source);
    if (const auto flag = v.optional("noMount"))
        p.noMount = flag->boolean();
    if (const auto flag = v.optional("inBootMenu"))
        p.inBootMenu = flag->boolean();
    if (const auto text = v.optional("menuTitle"))
        p.menuTitle = text->string();
    if (const auto text = v.optional("kickstartPath"))
        p.kickstartPath = text->string();
    if (const auto map = v.optional("adjustments")) {
        // Built apart and then moved in, so an object without members gives a present but empty
        // map, which differs from an absent one. When a key occurs twice, the later value wins.
        std::map<std::string, bool> choices;
        for (const auto& [key, value] : map->members())
            choices[key] = value.boolean();
        p.adjustments = std::move(choices);
    }
    if (const auto text = v.optional("belongsToImagePath"))
        p.belongsToImagePath = text->string();
    if (const auto line = v.optional("emu68"))
        p.emu68 = decodeEnum<Emu68Line>(*line);
    return p;
}

Json AmigaPartition::encode() const {
    // These members are written in every case, because decode asks for them without a fallback.
    // The optional ones below are added only when set.
    Json out{{"id", id.text()},
             {"name", name},
             {"label", label},
             {"sizeMiB", sizeMiB},
             {"fileSystemID", fileSystemID},
             {"blockSize", blockSize},
             {"bootable", bootable},
             {"bootPriority", bootPriority},
             {"usesRemainingSpace", usesRemainingSpace},
             {"autoSizeFromSource", autoSizeFromSource}};
    if (sourceDirectoryPath)
        out["sourceDirectoryPath"] = *sourceDirectoryPath;
    // The source nests as an object of its own, with the layout that PartitionImageSource::decode
    // reads.
    if (imageSource)
        out["imageSource"] = imageSource->encode();
    if (noMount)
        out["noMount"] = *noMount;
    if (inBootMenu)
        out["inBootMenu"] = *inBootMenu;
    if (menuTitle)
        out["menuTitle"] = *menuTitle;
    if (kickstartPath)
        out["kickstartPath"] = *kickstartPath;
    if (adjustments)
        out["adjustments"] = *adjustments;
    if (belongsToImagePath)
        out["belongsToImagePath"] = *belongsToImagePath;
    if (emu68)
        out["emu68"] = rawString(*emu68);
    return out;
}

} // namespace BuildKit
