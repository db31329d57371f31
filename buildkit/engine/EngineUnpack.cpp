/*
 * Unpacks ZIP and LHA archives into host folders and turns what happened to single members into
 * translated reasons. Both unpackers gather the members left out and the members renamed, and
 * reasonsFor joins these into one list. A caller passes that list on to a warnNotUnpacked
 * overload, which logs the reasons and ties them to the item the archive belongs to. An empty list
 * means there is nothing to tell, and then nothing is logged or recorded.
 */
#include "buildkit/engine/EngineUnpack.hpp"

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/BuildOutcome.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/archives/ZipCryptoArchive.hpp"
#include "diskkit/formats/HostNames.hpp"
#include "diskkit/formats/ShownText.hpp"

namespace fs = std::filesystem;
using DiskKit::shownText;

namespace BuildKit {

namespace {

// Member names come from the archive as stored: the account shows them, never their control
// characters.
std::vector<std::string> reasonsFor(const fs::path& archive, const std::vector<std::string>& leftOut,
                                    const std::vector<DiskKit::HostRename>& renamed) {
    const std::string name = shownText(archive.filename().string());
    std::vector<std::string> out;
    // Omissions come first and renames after them, whatever order the members have in the archive.
    for (const auto& entry : leftOut)
        out.push_back(localized("not unpacked from %@: %@", {name, shownText(entry)}));
    for (const auto& rename : renamed)
        out.push_back(
            localized("%@ of %@ was %@, not under its own name",
                      {shownText(rename.sourcePath), name, shownText(DiskKit::describeHostRename(rename))}));
    return out;
}

} // namespace

std::vector<std::string> EngineUnpack::zip(const fs::path& archive, const fs::path& folder) {
    std::vector<DiskKit::HostRename> renamed;
    std::vector<std::string> leftOut;
    DiskKit::ZipCryptoArchive::extractArchive(archive, folder, &renamed, &leftOut);
    return reasonsFor(archive, leftOut, renamed);
}

std::vector<std::string> EngineUnpack::lha(const fs::path& archive, const fs::path& folder) {
    fs::create_directories(folder);
    const DiskKit::LHAArchive unpacked(archive);
    const auto renamed = unpacked.extract(folder, DiskKit::LHAArchive::Durability::scratch);
    std::vector<std::string> leftOut;
    // The name goes in as stored because reasonsFor passes the whole entry through shownText. A
    // member "../x" of "tools.lha" ends, untranslated, as "not unpacked from tools.lha: ../x: its
    // name is no place inside the folder".
    for (const auto& name : unpacked.leftOut())
        leftOut.push_back(localized("%@: its name is no place inside the folder", {name}));
    return reasonsFor(archive, leftOut, renamed);
}

void EngineUnpack::warnNotUnpacked(const FullBuildContext& context, const std::string& item,
                                   const std::vector<std::string>& reasons) {
    for (const auto& reason : reasons)
        context.warnNotOnImage(item, reason, localized("%@: %@", {item, reason}),
                               FullBuildContext::WarnLine::archive);
}

void EngineUnpack::warnNotUnpacked(BuildOutcome* outcome, const BuildLog& log, const std::string& item,
                                   const std::vector<std::string>& reasons) {
    for (const auto& reason : reasons) {
        // Without an outcome the record is skipped, but the log line below is still written.
        if (outcome)
            outcome->notOnImage(item, reason);
        log(localized("    WARN: %@: %@", {item, reason}));
    }
}

} // namespace BuildKit
