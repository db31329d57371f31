#include <algorithm>
#include <filesystem>
#include <vector>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/InstallDiskRecognition.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/RawEnum.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/system/CoreAssignsStep.hpp"
#include "diskkit/archives/LZWCompress.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/volume/HostCopySupport.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace BuildKit {

namespace {

namespace fs = std::filesystem;

// A start-up script is a few KiB; anything that inflates past this is not one.
constexpr int64_t maxScriptBytes = 1024 * 1024;

bool isUpdateADF(const fs::path& path) {
    return InstallDiskRecognition::role(path.filename().string()) == InstallDiskRecognition::Role::update &&
           lowercasedText(path.extension().string()) == ".adf";
}

std::vector<fs::path> updateADFs(const std::optional<fs::path>& folder) {
    std::vector<fs::path> found;
    if (!folder)
        return found;
    std::error_code error;
    for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error))
        if (isUpdateADF(it->path()))
            found.push_back(it->path());
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return found;
}

// An Update disk the folder holds that cannot be opened is the host failing, unless its size
// shows it is no floppy image at all: that, like a volume that is not one, is a damaged disk.
bool hostFailedToOpen(const fs::path& adf, const DiskKit::AmigaDiskError& error) {
    if (error.kind() != DiskKit::AmigaDiskError::Kind::cannotOpen)
        return false;
    std::error_code ec;
    const auto size = fs::file_size(adf, ec);
    return !ec && size >= 1024 && size % 512 == 0;
}

std::string logLabel(const BuildSettings& settings) {
    if (settings.targetPlatform == TargetPlatform::classic)
        return "classic";
    if (!settings.emulatorProfile)
        return "emulator";
    return rawString(*settings.emulatorProfile);
}

// The candidate as a plain script file in `folder`, decompressed when it is a ".Z"; nothing when
// it is missing or does not decompress to a non-empty script within the cap.
std::optional<fs::path> candidateFile(const fs::path& folder, const std::string& candidate) {
    const fs::path file = folder / candidate;
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    if (file.extension() != ".Z")
        return file;
    try {
        const auto bytes = DiskKit::readHostFile(file);
        if (!bytes)
            return std::nullopt;
        const auto script = DiskKit::LZWCompress::decompress(*bytes, maxScriptBytes);
        if (script.empty())
            return std::nullopt;
        const fs::path decoded = folder / (file.stem().string() + ".dec");
        DiskKit::writeHostFileAtomically(decoded, script);
        return decoded;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// "hd-startup-sequence": the install set's hard-disk Startup-Sequence, which soft-kicks ROMs older
// than V47, replaces the floppy one on classic and emulator systems.
class HDStartupSequenceStep : public GatedBuildStep {
public:
    HDStartupSequenceStep()
        : GatedBuildStep("hd-startup-sequence", StepGates::hdStartupSequence,
                         StepGates::hdStartupSequenceCount) {}

    // Each Update disk unpacked in turn, and the script installed and wired once.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        for (const fs::path& adf : updateADFs(context.effectiveADFDir)) {
            WrittenFiles unpacked;
            unpacked.addFloppy(adf);
            writes.addScratch(unpacked);
        }
        writes.smallFiles(2);
    }

    void run(FullBuildContext& context) override {
        if (!context.effectiveADFDir)
            return;
        const bool classic = context.settings.targetPlatform == TargetPlatform::classic;
        std::vector<std::string> candidates;
        if (classic)
            candidates = {"Update/Startup-HardDrive_NOMEMFKICK", "Update/Startup-HardDrive_NOMEMFKICK.Z"};
        candidates.insert(candidates.end(), {"Update/Startup-HardDrive", "Update/Startup-HardDrive.Z"});

        for (const fs::path& adf : updateADFs(context.effectiveADFDir)) {
            const fs::path folder = StepFiles::workingFile(context, "hd-ss-");
            struct Cleanup {
                fs::path folder;
                ~Cleanup() { EngineFS::removeHostItem(folder); }
            } cleanup{folder};
            std::error_code ignored;
            fs::create_directories(folder, ignored);
            std::shared_ptr<DiskKit::FFSFileSystem> volume;
            // A damaged disk is a disk without the script; a disk the host fails to read or write
            // is no such disk, and a script it left half-written must never boot the system.
            try {
                volume = DiskKit::FFSFileSystem::openADF(adf, true);
            } catch (const DiskKit::AmigaDiskError& error) {
                if (DiskKit::stopsHostCopy(error) || hostFailedToOpen(adf, error))
                    throw;
                continue;
            }
            try {
                volume->extractToHost("", folder);
            } catch (const DiskKit::HostExtractionIncomplete&) {
                // What the disk could not give was skipped whole; the rest arrived.
            } catch (const DiskKit::AmigaDiskError& error) {
                if (DiskKit::stopsHostCopy(error))
                    throw;
                continue;
            }
            for (const std::string& candidate : candidates) {
                const auto file = candidateFile(folder, candidate);
                if (!file)
                    continue;
                fs::permissions(*file, fs::perms(0755), ignored);
                StepFiles::writeBack(context, *file, context.bootPart, "S/Startup-Sequence");
                std::string shown = candidate;
                for (size_t at = shown.find("Update/"); at != std::string::npos; at = shown.find("Update/"))
                    shown.erase(at, 7);
                context.log(
                    localized("==> %@: Installed HD Startup-Sequence (%@ → S/Startup-Sequence) — soft-kicks "
                              "sub-V47 ROMs, replaces floppy _LD SS",
                              {logLabel(context.settings), shown}));
                // The new script replaces the one the wiring step edited; its edits are guarded,
                // so applying them again only restores what the replacement dropped.
                CoreAssigns::wireStartupSequence(context);
                return;
            }
        }
        // Nothing chosen is missing: the base script still boots on a V47 ROM, and a floppy one
        // kept although an Update ADF was given is refused by the boot sanity step.
        context.warnInfo(localized("HD Startup-Sequence not found in Update ADFs; keeping base "
                                   "(KickDisk) Startup-Sequence"));
    }
};

// "boot-startup-sequence-sanity": the last step refuses an image that would boot the floppy
// Startup-Sequence although the hard-disk one was at hand, and warns when the soft-kick is missing.
class BootStartupSequenceSanityStep : public GatedBuildStep {
public:
    BootStartupSequenceSanityStep()
        : GatedBuildStep("boot-startup-sequence-sanity", StepGates::bootStartupSequenceSanity,
                         StepGates::bootStartupSequenceSanityCount) {}

    // Reads the script; writes nothing.
    void plannedWrites(FullBuildContext&, BuildWrites&) const override {}

    static bool updateADFPresent(const FullBuildContext& context) {
        return !updateADFs(context.effectiveADFDir).empty();
    }

    void run(FullBuildContext& context) override {
        const auto script =
            StepFiles::readScript(context, context.bootPart, "S/Startup-Sequence", "boot-ss-check-");
        if (!script) {
            context.log(localized(
                "==> WARN [boot sanity]: could not read S/Startup-Sequence to verify the HD soft-kick"));
            return;
        }
        const std::string text = lowercasedText(*script);
        if (text.find("loadmodule") != std::string::npos && text.find("romupdate") != std::string::npos)
            return;
        const bool floppy = text.find("startup-sequence_ld") != std::string::npos ||
                            text.find("this disk must be booted from kickstart") != std::string::npos;
        const std::string separator = "==> " + std::string(60, '=');
        if (floppy && updateADFPresent(context))
            throw NativeBuildEngineError::buildFailed(
                localized("Boot sanity check FAILED: the image shipped the floppy Startup-Sequence_LD even "
                          "though the HD "
                          "Startup-Sequence (LoadModule … ROMUPDATE soft-kick) was available in the Update "
                          "ADF. This image "
                          "would drop to a Shell with \"This disk must be booted from Kickstart ROM 3.2 "
                          "(V47)\" on any sub-V47 "
                          "(3.1) ROM. This is a bug in the build — please report it with the build log."));
        context.log(separator);
        if (floppy) {
            context.log(
                localized("==> WARN [boot sanity]: the image ships the FLOPPY Startup-Sequence_LD and no"));
            context.log(
                localized("==>   Update ADF (HD soft-kick) was available. It will boot ONLY on a V47 ROM;"));
            context.log(
                localized("==>   on a sub-V47 (3.1) ROM it drops to a Shell. Supply a 3.2.x Update ADF."));
        } else {
            context.log(localized(
                "==> WARN [boot sanity]: S/Startup-Sequence has no LoadModule … ROMUPDATE soft-kick;"));
            context.log(localized("==>   OS 3.2 may not boot from a hard drive on a sub-V47 ROM."));
        }
        context.log(separator);
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makeHDStartupSequenceStep() {
    return std::make_unique<HDStartupSequenceStep>();
}

FullBuildStepPtr FullBuildSteps::makeBootStartupSequenceSanityStep() {
    return std::make_unique<BootStartupSequenceSanityStep>();
}

} // namespace BuildKit
