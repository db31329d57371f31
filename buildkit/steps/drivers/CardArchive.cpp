/*
 * Fetches a driver archive, unpacks it and lends the folder to a callback. The folder object lives
 * until this function returns, so install has to copy what it needs and must not keep the path.
 */
#include "buildkit/steps/drivers/CardArchive.hpp"

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/steps/DriverDownloads.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

void withCardArchive(FullBuildContext& context, const std::string& item, const std::string& key,
                     const std::string& archiveName, const std::string& folderName,
                     const std::string& warning,
                     const std::function<void(const fs::path& unpacked)>& install) {
    const fs::path archive = obtainEndpointDownload(key, archiveName, context);
    const ExtractionFolder folder(context, folderName);
    if (!folder.unpackLha(archive, item)) {
        context.warnLeftOut(item, localized("its driver archive %@ could not be unpacked", {archiveName}),
                            localized(warning));
        return;
    }
    // Logged before install runs, so the digest is on record even if install throws.
    logDownloadDigest(context, archiveName, archive);
    install(folder.path());
}

} // namespace BuildKit
