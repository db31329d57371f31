/*
 * Installs the Workbench backdrop pictures on the boot partition after looking for each one in
 * several places. The host sources are a stash of stock pictures, an unpacked Backdrops ADF, the
 * staged system and the bundled assets, tried in that order. A picture found nowhere is skipped,
 * not treated as an error. Temporary copies live on the host and are removed both on the normal
 * path and when a write throws.
 */
#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"

namespace BuildKit {

namespace {

namespace fs = std::filesystem;

// Keep these in lower case: plannedWrites compares them with lowercased names from the floppy, so
// a capital letter here would never match.
const char* const presetNames[] = {"default_pal.iff", "default_ntsc.iff", "pattern.iff"};
constexpr const char* presetDrawer = "Prefs/Presets/Backdrops";

// The error_code overload makes a missing or unreadable path count as "not a file" instead of
// throwing, which lets this serve as the predicate of the source search.
bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Picks the ADF whose name starts with "backdrops" and ends with ".adf" in any case, or nothing
// when there is no folder or no match.
std::optional<fs::path> backdropsADF(const std::optional<fs::path>& folder) {
    if (!folder)
        return std::nullopt;
    std::vector<fs::path> candidates;
    std::error_code error;
    // A read error ends the loop without throwing, and the candidates gathered up to then still
    // count.
    for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = lowercasedText(it->path().filename().string());
        if (name.starts_with("backdrops") && name.ends_with(".adf"))
            candidates.push_back(it->path());
    }
    if (candidates.empty())
        return std::nullopt;
    // Directory iteration has no fixed order, so the smallest file name is taken to get the same
    // disk each time. The comparison is by bytes and respects case: "Backdrops-b.adf" wins over
    // "backdrops-a.adf", because "B" sorts before "b".
    return *std::min_element(candidates.begin(), candidates.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
}

// "backdrop-install": the three Workbench backdrop presets, each from the first host source that
// has it, with the PAL picture standing in for a missing pattern.
class PostCopyBackdropStep : public GatedBuildStep {
public:
    PostCopyBackdropStep() : GatedBuildStep("backdrop-install", StepGates::always) {}

    void run(FullBuildContext& context) override { installBackdropPresets(context); }

    // The three presets and the pattern made from the PAL picture, each at most the largest
    // picture of those names the sources hold, and the Backdrops disk unpacked for the while.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        // Which source will win is not worked out here, so the largest candidate size stands for
        // every picture.
        int64_t largest = 0;
        for (const std::string name : presetNames) {
            largest = std::max(largest, writes.systemFileBytes(name));
            std::error_code error;
            const fs::path asset = context.assetsRoot / "AmigaFiles/System" / presetDrawer / name;
            // If the size cannot be read, file_size returns the maximum unsigned value, which
            // becomes -1 as int64_t, and max then ignores it.
            if (isFile(asset))
                largest = std::max(largest, int64_t(fs::file_size(asset, error)));
        }
        if (const auto adf = backdropsADF(context.effectiveADFDir)) {
            WrittenFiles unpacked;
            unpacked.addFloppy(*adf);
            // Scratch, not image: the disk is unpacked into the staging folder and removed again.
            writes.addScratch(unpacked);
            for (const auto& file : floppyFiles(*adf))
                for (const std::string name : presetNames)
                    if (lowercasedText(fs::path(file.path).filename().string()) == name)
                        largest = std::max(largest, file.bytes);
        }
        // With a largest picture of 30,000 bytes this plans four files of 30,000 bytes, however
        // many turn up.
        for (int i = 0; i < 4; ++i)
            writes.image.addFile(largest);
        // One folder for each level of Prefs/Presets/Backdrops.
        writes.image.folders += 3;
    }

    static void installBackdropPresets(FullBuildContext& context) {
        EngineFS& fs = context.fs();
        fs.makeDirectory(context.bootPart, presetDrawer);
        const fs::path extracted = context.stageDir / "backdrops-adf-extract";
        const auto adf = backdropsADF(context.effectiveADFDir);
        if (adf) {
            // Clears what an earlier run may have left, so its pictures are not mistaken for those
            // of this disk.
            EngineFS::removeHostItem(extracted);
            std::error_code ignored;
            fs::create_directories(extracted, ignored);
            context.log(localized("==> Extracting Backdrops ADF: %@", {adf->filename().string()}));
            // An unreadable ADF only means its pictures are looked for elsewhere.
            try {
                DiskKit::FFSFileSystem::openADF(*adf, true)->extractToHost("", extracted);
            } catch (const std::exception&) {
            }
        }

        int64_t copied = 0;
        const StagedTree& sys = *context.systemTree;
        // A single working file serves all three names, so each picture must be written to the
        // image before the next copyOut replaces it.
        const fs::path fromSystem = StepFiles::workingFile(context, "backdrop-preset-");
        try {
            for (const std::string name : presetNames) {
                // The order is the priority. The stash comes first, then the unpacked disk, where
                // a picture may lie at the top level or in the preset drawer.
                std::vector<fs::path> sources{context.backdropStash / name};
                if (adf) {
                    sources.push_back(extracted / name);
                    sources.push_back(extracted / presetDrawer / name);
                }
                auto source = std::find_if(sources.begin(), sources.end(), isFile);
                // Stays empty until a source has the picture. The later checks test it first, so
                // nothing is copied out of the staged system when a host file was found.
                std::optional<fs::path> found;
                if (source != sources.end())
                    found = *source;
                // Then the staged system's own pictures.
                for (const std::string& staged : {std::string(presetDrawer) + "/" + name, name})
                    if (!found && sys.isFile(staged) && sys.copyOut(staged, fromSystem))
                        found = fromSystem;
                if (const fs::path asset = context.assetsRoot / "AmigaFiles/System" / presetDrawer / name;
                    !found && isFile(asset))
                    found = asset;
                if (!found)
                    continue;
                StepFiles::writeBack(context, *found, context.bootPart,
                                     std::string(presetDrawer) + "/" + name);
                ++copied;
            }
        } catch (...) {
            // The removals at the end of the method are not reached after a throw, so they are
            // repeated here before the error goes on to the caller.
            EngineFS::removeHostItem(fromSystem);
            EngineFS::removeHostItem(extracted);
            throw;
        }
        EngineFS::removeHostItem(fromSystem);
        // The stash can go only now, after all three names have been looked up in it.
        EngineFS::removeHostItem(context.backdropStash);

        if (copied == 0) {
            context.log(localized("==> INFO: No backdrop preset files found"));
        } else {
            const std::string pattern = std::string(presetDrawer) + "/pattern.iff";
            const std::string pal = std::string(presetDrawer) + "/default_pal.iff";
            // Asks the image instead of the loop's results, so a pattern already on the partition
            // is kept. If only default_pal.iff was found, copied goes from 1 to 2 and the log
            // reports two files.
            if (!fs.exists(context.bootPart, pattern) && fs.exists(context.bootPart, pal)) {
                const fs::path host = context.stageDir / ".pal-to-pattern";
                // The picture travels through a host file because writeBack takes its source from
                // the host. If it cannot be extracted, the fallback is left out and the build goes
                // on.
                if (fs.extractFile(context.bootPart, pal, host)) {
                    try {
                        StepFiles::writeBack(context, host, context.bootPart, pattern);
                    } catch (...) {
                        EngineFS::removeHostItem(host);
                        EngineFS::removeHostItem(extracted);
                        throw;
                    }
                    ++copied;
                    context.log(localized("==> Backdrop: copied default_pal.iff as pattern.iff fallback"));
                }
                // Also runs when the extraction failed, in case it left part of a file.
                EngineFS::removeHostItem(host);
            }
            context.log(
                localized("==> Backdrop presets: %@ copied to image", {localizedCount(copied, "file")}));
        }
        if (adf)
            EngineFS::removeHostItem(extracted);
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makePostCopyBackdropStep() {
    return std::make_unique<PostCopyBackdropStep>();
}

} // namespace BuildKit
