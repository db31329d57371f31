#include "buildkit/emu68/Emu68VideoCoreCard.hpp"

#include <fstream>

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/inspect/Emu68Update.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit::Emu68Boot {

namespace fs = std::filesystem;

bool isAmigaLoadFile(const fs::path& file) {
    const auto magic = DiskKit::readHostFileStart(file, 4);
    return magic && magic->size() == 4 && (*magic)[0] == 0 && (*magic)[1] == 0 && (*magic)[2] == 0x03 &&
           (*magic)[3] == 0xF3;
}

fs::path obtainVideoCoreCard(const std::string& tag, const BuildDownloadPolicy& policy, const BuildLog& log) {
    const std::string missing = localized(
        "Emu68 %@ needs its own VideoCore.card (1.5), which could not be downloaded and is not cached. "
        "Without it the PiStorm has no RTG. Build once online.",
        {tag});
    const std::string url = Emu68Endpoints::current().emu68ReleaseDownload() + tag + "/VideoCore.card";
    if (!Emu68Update::isValidTag(tag) || !isHTTPURL(url))
        throw NativeBuildEngineError::buildFailed(missing);
    const auto request =
        emu68AssetRequest("emu68-release-videocore-card", "VideoCore-" + tag + ".card", {url}, tag);
    fs::path card;
    // Only a card the network and the cache cannot give is missing: a disk that fails, or a
    // build being stopped, ends the build as what it is, or the user would go online to mend it.
    try {
        card = EngineDownloadCache::fetch(request, policy, log).fileURL;
    } catch (const EngineDownloadError&) {
        throw NativeBuildEngineError::buildFailed(missing);
    }
    std::error_code ec;
    const auto size = fs::file_size(card, ec);
    const long long bytes = ec ? 0 : static_cast<long long>(size);
    // An error page saved in place of the driver would load as garbage on the Amiga.
    if (bytes < 1000 || !isAmigaLoadFile(card))
        throw NativeBuildEngineError::buildFailed(localized(
            "The VideoCore.card from Emu68 %@ is only %lld bytes — the download is broken. Without a "
            "working card the PiStorm has no RTG.",
            {tag, bytes}));
    return card;
}

} // namespace BuildKit::Emu68Boot
