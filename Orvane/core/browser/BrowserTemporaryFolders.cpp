/*
 * Gives drag exports and extracted archives their own folders under the private temporary root,
 * and clears old ones from both.
 */
#include "Orvane/core/browser/BrowserTemporaryFolders.hpp"

#include "Orvane/core/browser/PlainName.hpp"
#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"

namespace Orvane {

namespace fs = std::filesystem;

fs::path dragExportsFolder() {
    return privateTemporarySubfolder("Orvane-DragExports");
}

fs::path archiveExtractsFolder() {
    return privateTemporarySubfolder("Orvane-ArchiveExtracts");
}

fs::path makeDragExportFolder() {
    return makePrivateTemporaryFolder("export-", dragExportsFolder());
}

fs::path makeArchiveExtractFolder(const std::string& name) {
    // The fallback is put in before the check, so an empty name is accepted and becomes
    // "archive.lha".
    const std::string file = name.empty() ? "archive.lha" : name;
    requirePlainName(file);
    // The new folder for each call keeps two archives of the same name apart.
    return makePrivateTemporaryFolder("archive-", archiveExtractsFolder()) / file;
}

void removeStaleBrowserTemporaryItems() {
    try {
        removeStaleTemporaryItems(dragExportsFolder(), std::chrono::seconds(staleTemporaryItemSeconds));
        removeStaleTemporaryItems(archiveExtractsFolder(), std::chrono::seconds(staleTemporaryItemSeconds));
    } catch (...) {
    }
}

} // namespace Orvane
