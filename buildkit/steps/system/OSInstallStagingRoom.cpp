// What the OS staging puts into the staged system, for the room check before a build.

#include <map>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/system/BackdropPresets.hpp"
#include "buildkit/steps/system/ExtractionPlanBuilder.hpp"
#include "buildkit/steps/system/OSInstallStagingContext.hpp"
#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/archives/LZWCompress.hpp"
#include "diskkit/archives/ZipCryptoArchive.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/iso9660/ISO9660Image.hpp"

namespace BuildKit::OSInstallStaging {

namespace fs = std::filesystem;

namespace {

std::string lastName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return lowercasedText(slash == std::string::npos ? path : path.substr(slash + 1));
}

bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* one : names)
        if (name == one)
            return true;
    return false;
}

// The trees of an OS 3.9 CD the staging copies, with the Reboot command of its install tools.
void addCDSystem(const std::string& isoPath, BuildWrites& writes) {
    try {
        DiskKit::ISO9660Image image{fs::path(isoPath)};
        image.walk([&](const std::string& path, const DiskKit::ISO9660Image::Entry& entry) {
            const std::string lower = lowercasedText(path);
            std::string inSystem;
            for (const char* tree : {"os-version3.9/workbench3.5/", "os-version3.9/workbench3.9/"})
                if (lower.starts_with(tree))
                    inSystem = lower.substr(std::string(tree).size());
            if (lower.starts_with("locale/"))
                inSystem = lower;
            if (lower == "os-version3.9/install-tools/reboot")
                inSystem = "c/reboot";
            if (inSystem.empty())
                return;
            if (entry.isDirectory) {
                ++writes.system.folders;
            } else {
                writes.system.addFile(entry.size);
                writes.systemListing.push_back({inSystem, entry.size});
            }
        });
    } catch (const std::exception&) {
        // The engine refuses a CD it cannot read before the staging.
    }
}

// A Boing Bag: an archive holding the update as a ZIP payload, unpacked into the staging folder on
// its way into the system.
void addBoingBag(const fs::path& archive, BuildWrites& writes) {
    try {
        const DiskKit::LHAArchive lha(archive);
        for (const auto& member : lha.members()) {
            if (member.isDirectory || !lowercasedText(member.path).ends_with("amigaos-update"))
                continue;
            WrittenFiles payload;
            payload.addFile(member.originalSize);
            writes.addScratch(payload);
            const DiskKit::ZipCryptoArchive zip(lha.decompressMember(member));
            for (const auto& entry : zip.entries())
                if (entry.isDirectory)
                    ++writes.system.folders;
                else
                    writes.system.addFile(entry.uncompressedSize);
            return;
        }
    } catch (const std::exception&) {
        // A bag that does not read is not applied.
    }
}

// The install disks' files, and the copies the staging's fixes make of some of them: the stock
// backdrops stashed and installed as presets, HDToolBox placed into Tools, the core Workbench
// files restored (and kept unpacked) on classic machines and cards, ".Z" files unpacked where the
// target needs them, the picture that fits the screen.
void addDisks(FullBuildContext& context, const fs::path& folder, BuildWrites& writes) {
    const auto& settings = context.settings;
    const bool classic = settings.targetPlatform == TargetPlatform::classic;
    const bool restores = classic || context.hasFatRoot;
    const bool unpacksZ = classic || (context.hasFatRoot && context.isOS32Media);
    const auto plan = ExtractionPlanBuilder::build(folder, settings, context.hasFatRoot);
    // What the staging records for the later rows, as it records it.
    context.installPlan = plan;
    context.workbenchADF = plan.workbenchADF;
    if (plan.resolvedVersion)
        context.resolvedADFVersion =
            std::vector<int>(plan.resolvedVersion->begin(), plan.resolvedVersion->end());
    const auto fileName = [](const std::optional<fs::path>& file) {
        return file ? std::optional(file->filename().string()) : std::nullopt;
    };
    context.detectedWBVersion = workbenchVersionLine(fileName(plan.workbenchADF), plan.highestVersion(),
                                                     fileName(plan.latestVersionADF()))
                                    .first;
    WrittenFiles& system = writes.system;
    for (const auto& disk : plan.extractionOrder()) {
        int64_t folders = 0;
        const auto files = floppyFiles(disk, &folders);
        system.folders += folders;
        std::shared_ptr<DiskKit::FFSFileSystem> volume;
        for (const auto& file : files) {
            system.addFile(file.bytes);
            const std::string name = lastName(file.path);
            writes.systemListing.push_back({lowercasedText(file.path), file.bytes});
            if (isOneOf(name, {"default_pal.iff", "default_ntsc.iff", "default.pal.iff", "default.ntsc.iff",
                               "pattern.iff"})) {
                system.addFile(file.bytes);
                writes.staged.addFile(file.bytes);
            }
            if (isOneOf(name, {"hdtoolbox", "hdtools", "hdtoolbox.info", "hdtools.info"}))
                system.addFile(file.bytes);
            if (restores && isOneOf(name, {"font", "font.info", "font.z", "cli", "cli.info", "cli.z", "shell",
                                           "shell.info", "shell.z", "format", "format.info", "format.z",
                                           "workbench", "workbench.info", "workbench.z", "startup-sequence",
                                           "startup-sequence.info", "startup-sequence.z"}))
                system.addFile(file.bytes);
            if (unpacksZ && name.ends_with(".z")) {
                try {
                    if (!volume)
                        volume = DiskKit::FFSFileSystem::openADF(disk, true);
                    const auto bytes = volume->readFile(file.path);
                    system.addFile(
                        int64_t(DiskKit::LZWCompress::decompress(bytes, maxDecompressedBytes).size()));
                } catch (const std::exception&) {
                    // A file that does not unpack stays as it is.
                }
            }
        }
    }
    if (restores && plan.workbenchADF)
        writes.staged.addFloppy(*plan.workbenchADF);
    if (!settings.screenModeIDHex.empty())
        if (const auto backdrops = ResolutionBackdrop::findBackdropsADF(folder)) {
            WrittenFiles unpacked;
            int64_t largestPicture = 0;
            int64_t folders = 0;
            for (const auto& file : floppyFiles(*backdrops, &folders)) {
                unpacked.addFile(file.bytes);
                if (lastName(file.path).ends_with(".png"))
                    largestPicture = std::max(largestPicture, file.bytes);
            }
            unpacked.folders = folders;
            writes.addScratch(std::move(unpacked));
            system.addFile(largestPicture);
        }
    if (context.detectedWBVersion == "3.9")
        for (const auto& bag : {settings.boingBag1Path, settings.boingBag2Path})
            if (bag && !bag->empty())
                addBoingBag(*bag, writes);
}

} // namespace

void plannedSystem(FullBuildContext& context, BuildWrites& writes) {
    const auto& settings = context.settings;
    if (context.is39ISO && settings.isoPath) {
        context.detectedWBVersion = "3.9";
        addCDSystem(*settings.isoPath, writes);
        for (const auto& bag : {settings.boingBag1Path, settings.boingBag2Path})
            if (bag && !bag->empty())
                addBoingBag(*bag, writes);
    } else if (context.effectiveADFDir) {
        addDisks(context, *context.effectiveADFDir, writes);
    }
    // The fat95 handler of the assets, and the floppy switch with its placeholder.
    std::error_code ec;
    for (const char* name : {"fat95", "FAT95"})
        if (const fs::path handler = context.assetsRoot / "AmigaFiles" / "L" / name;
            fs::is_regular_file(handler, ec)) {
            writes.system.addFile(int64_t(fs::file_size(handler, ec)));
            break;
        }
    writes.system.addFile(BuildWrites::smallFileBytes);
    writes.system.addFile(BuildWrites::smallFileBytes);
    writes.staged.add(writes.system);
}

} // namespace BuildKit::OSInstallStaging
