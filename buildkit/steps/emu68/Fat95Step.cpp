/*
 * Provides L/fat95 on the system partition, trying its sources in a fixed order: a handler already
 * on the image, a ready-made one in the assets, a local archive, then a download from Aminet. The
 * planning method goes through the same asset lists in the same order to forecast the bytes,
 * without looking at the image. An archive is unpacked into a staging folder, from which one
 * handler is picked and checked before it is installed. A missing download, a failed unpack or an
 * unsuitable handler is recorded as left out and the step returns normally, while a failing
 * install throws out of it.
 */
#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/emu68/Emu68VideoCoreCard.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Emu68Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/emu68/Emu68StepFiles.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// Paths below AmigaFiles, in order of preference. Both spellings are listed because the host's
// file system may tell upper from lower case.
constexpr const char* readyMade[] = {"L/fat95", "L/FAT95", "System/L/fat95", "System/L/FAT95"};
constexpr const char* localArchives[] = {"LocalAmigaPackages/fat95.lha", "LocalAmigaPackages/FAT95.LHA",
                                         "LocalAmigaPackages/Fat95.lha"};

// The FAT filesystem handler in L: of the system partition, from the image itself, the Assets
// folder, a local archive or Aminet.
class Fat95Step : public GatedBuildStep {
    static inline const std::string name = "fat95";

public:
    Fat95Step() : GatedBuildStep("fat95", StepGates::fat95) {}

    // The handler from the assets or from its archive (unpacked for the while of the step).
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        const fs::path amigaFiles = context.assetsRoot / "AmigaFiles";
        std::error_code ec;
        for (const char* entry : readyMade)
            if (fs::is_regular_file(amigaFiles / entry, ec)) {
                // One file is counted and the search ends, since the step installs a single
                // handler however many the assets hold.
                writes.image.addFile(int64_t(fs::file_size(amigaFiles / entry, ec)));
                return;
            }
        for (const char* entry : localArchives)
            if (fs::is_regular_file(amigaFiles / entry, ec)) {
                plannedArchive(amigaFiles / entry, writes, filesNamed({"fat95"}));
                return;
            }
        // Reached when the assets hold neither a handler nor an archive. The name must stay the
        // one the download request in run() uses, or the plan would look for a different file.
        plannedCachedArchive("fat95.lha", writes, filesNamed({"fat95"}));
    }

    void run(FullBuildContext& context) override {
        // The build adds it of itself; the Amiga starts without reading the FAT partition.
        context.outcome.addedByBuild(name);
        // This local shares its name with the namespace alias. Before :: only namespaces and types
        // are looked up, so fs::path below still means std::filesystem while fs.extractFile means
        // the image.
        auto& fs = context.fs();
        const std::string& part = context.bootPart;
        const fs::path check = context.stageDir / "fat95-check";
        // Presence is tested by extracting the file to the staging folder; the second spelling is
        // tried only when the first fails. The extracted copy serves no other purpose and is
        // dropped whatever the result.
        const bool present = fs.extractFile(part, "L/fat95", check) || fs.extractFile(part, "L/FAT95", check);
        Emu68Update::discardTemporary(check);
        if (present) {
            context.log(localized("==> fat95: already present"));
            return;
        }
        const fs::path amigaFiles = context.assetsRoot / "AmigaFiles";
        std::error_code ec;
        for (const char* entry : readyMade) {
            if (!fs::exists(amigaFiles / entry, ec))
                continue;
            if (!Emu68Boot::isAmigaLoadFile(amigaFiles / entry)) {
                // The download below stands in, and reports for itself.
                context.warnInfo(localized("Assets %@ is not an Amiga program; skipped", {entry}));
                continue;
            }
            context.log(localized("==> fat95: installing -> SYS:L/fat95 (from Assets %@)", {entry}));
            // Whichever spelling matched in the assets, the handler gets the one name L/fat95 on
            // the image.
            Emu68StepFiles::install(context, amigaFiles / entry, "L/fat95");
            context.outcome.installed(name);
            return;
        }
        std::optional<fs::path> archive;
        std::string label;
        // The first archive that exists is taken, and finding one rules out the download, even if
        // it later fails to unpack.
        for (const char* entry : localArchives)
            if (fs::exists(amigaFiles / entry, ec)) {
                archive = amigaFiles / entry;
                label = localized("Assets %@", {entry});
                break;
            }
        if (!archive) {
            context.log(localized("==> fat95: fetching fat95.lha from Aminet (cache or network)"));
            const auto endpoints = Emu68Endpoints::current();
            std::vector<std::string> urls;
            // Three mirrors of the same archive, main site first; an address that is not an HTTP
            // URL is dropped before the request is made.
            for (const auto& url : {endpoints.aminetMain + "/disk/misc/fat95.lha",
                                    endpoints.aminetGermany + "/pub/aminet/disk/misc/fat95.lha",
                                    endpoints.aminetUSA + "/disk/misc/fat95.lha"})
                if (isHTTPURL(url))
                    urls.push_back(url);
            const auto request = emu68AssetRequest("fat95", "fat95.lha", urls, std::nullopt);
            // A failed fetch is not reported here: the archive stays unset, and the check after
            // this block records the handler as left out.
            try {
                archive =
                    EngineDownloadCache::fetch(request, context.settings.downloadPolicy, context.log).fileURL;
                label = localized("Aminet fat95.lha");
            } catch (const std::exception&) {
            }
        }
        if (!archive) {
            context.warnLeftOut(name, EngineDownloadCache::unavailableReason(context.settings.downloadPolicy),
                                localized("fat95 not available"));
            return;
        }
        const fs::path extract = Emu68StepFiles::stageFile(context, "fat95-extract-");
        fs::create_directories(extract);
        // A failed unpack may leave part of the files behind, so the staging folder is dropped
        // before the step returns.
        try {
            EngineUnpack::warnNotUnpacked(context, name, EngineUnpack::lha(*archive, extract));
        } catch (const std::exception& error) {
            context.warnLeftOut(
                name, localized("its archive could not be unpacked: %@", {std::string(error.what())}),
                localized("fat95 extract failed"));
            Emu68Update::discardTemporary(extract);
            return;
        }
        std::optional<fs::path> handler;
        // The walk uses the error code instead of exceptions: an error ends it, and a handler
        // found until then is still used.
        for (fs::recursive_directory_iterator it(extract, ec), end; !ec && it != end; it.increment(ec)) {
            // is_regular_file follows symbolic links, so links need a test of their own to keep
            // the walk to files really unpacked from the archive.
            if (!it->is_regular_file(ec) || it->is_symlink(ec) ||
                Emu68Text::lowerASCII(it->path().filename().string()) != "fat95")
                continue;
            // A match inside a folder named L ends the walk; any other is kept only until a later
            // match replaces it. With x/fat95 visited first and x/L/fat95 second, the second is
            // installed.
            handler = it->path();
            if (Emu68Text::lowerASCII(it->path().parent_path().filename().string()) == "l")
                break;
        }
        if (!handler) {
            context.warnLeftOut(name, localized("its archive holds no %@", {"fat95"}),
                                localized("fat95 not found after extraction"));
        } else if (!Emu68Boot::isAmigaLoadFile(*handler)) {
            context.warnLeftOut(name, localized("the fat95 of %@ is not an Amiga program", {label}),
                                localized("fat95 in %@ is not an Amiga program; skipped", {label}));
        } else {
            context.log(localized("==> fat95: installing -> SYS:L/fat95 (from %@)", {label}));
            // Caught only to drop the staging folder; the error itself goes on to the caller.
            try {
                Emu68StepFiles::install(context, *handler, "L/fat95");
            } catch (...) {
                Emu68Update::discardTemporary(extract);
                throw;
            }
            // Recorded only once the install has returned, so a failed one is never listed as
            // installed.
            context.outcome.installed(name);
        }
        Emu68Update::discardTemporary(extract);
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makeFat95Step() {
    return std::make_unique<Fat95Step>();
}

} // namespace BuildKit
