/*
 * Fetches a card's archive, unpacks it into a staging folder of its own and hands that folder to
 * the caller's install function.
 */
#include "VivovUveziRev/steps/drivers/CardArchive.hpp"

#include "VivovUveziRev/engine/EngineFS.hpp"
#include "VivovUveziRev/engine/FullBuildContext.hpp"
#include "VivovUveziRev/model/Localization.hpp"
#include "VivovUveziRev/steps/DriverDownloads.hpp"

namespace fs = std::filesystem;

namespace VivovUveziRev {

void withCardArchive(FullBuildContext& context, const std::string& key, const std::string& archiveName,
                     const std::string& folderName, const std::string& warning,
                     const std::function<void(const fs::path& unpacked)>& install) {
    const fs::path archive = obtainEndpointDownload(key, archiveName, context);
    const fs::path folder = context.stageDir / folderName;
    // Files left from an earlier unpacking would otherwise mix with the new ones.
    removeItemIgnoringErrors(folder);
    fs::create_directories(folder);
    // Deletes the folder on every way out, also when install throws, so install must copy what it
    // wants to keep.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() { removeItemIgnoringErrors(folder); }
    } cleanup{folder};
    try {
        EngineLHA::extract(archive, folder);
    } catch (const std::exception&) {
        // A failed unpacking only skips this install with a warning; errors from the download or
        // from install reach the caller.
        context.log(localized(warning));
        return;
    }
    logDownloadDigest(context, archiveName, archive);
    install(folder);
}

} // namespace VivovUveziRev
