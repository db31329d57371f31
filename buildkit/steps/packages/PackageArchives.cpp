/*
 * Helpers that carry a package from the staging folder to files a step can work on. A step finds
 * its archive by name prefix, makes a scratch folder that lives as long as its object, and unpacks
 * into it; an icon can then be retyped in place. An absent archive or a failed unpacking comes
 * back as a value, while a failed scratch folder or disk is thrown.
 */
#include "buildkit/steps/packages/PackageArchives.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Uuid.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

std::optional<fs::path> stagedArchiveNamed(const FullBuildContext& context, const std::string& prefix) {
    const auto& folder = context.settings.packagesStagingDirPath;
    if (!folder)
        return std::nullopt;
    std::vector<fs::path> matches;
    std::error_code ec;
    // A folder that cannot be opened ends the loop at once and so counts as holding no archive.
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = lowercasedText(it->path().filename().string());
        std::error_code statError;
        // Only the file name is lower-cased, so the prefix must be given in lower case. Symbolic
        // links are not followed and therefore never match.
        if (name.starts_with(prefix) && name.ends_with(".lha") &&
            it->symlink_status(statError).type() == fs::file_type::regular)
            matches.push_back(it->path());
    }
    if (matches.empty())
        return std::nullopt;
    // Compares the names as spelt, not lower-cased: "Diz2ur_b.lha" comes before "diz2ur_a.lha",
    // since capitals sort first.
    return *std::min_element(matches.begin(), matches.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
}

ScratchFolder::ScratchFolder(const FullBuildContext& context, const std::string& prefix)
    : path_(context.stageDir / (prefix + Uuid::random().text())) {
    std::error_code ec;
    // create_directories also returns false when the folder already exists, so only false together
    // with an error is a failure.
    if (!fs::create_directories(path_, ec) && ec) {
        fs::remove_all(path_, ec);
        throw fs::filesystem_error("cannot make a scratch folder", path_, ec);
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::optional<std::string> unpackLHA(const FullBuildContext& context, const std::string& item,
                                     const fs::path& archive, const fs::path& destination) {
    try {
        EngineUnpack::warnNotUnpacked(context, item, EngineUnpack::lha(archive, destination));
    } catch (const std::exception& e) {
        // A disk that failed while the archive was read or unpacked is no archive that cannot be
        // unpacked: the package would be left out as if its download were damaged.
        if (DiskKit::isDiskFault(e))
            throw;
        return std::string(e.what());
    }
    return std::nullopt;
}

void retypeIcon(const fs::path& icon, uint8_t type) {
    // The smallest 32-bit value, 0x80000000, is the position by which Workbench knows an icon that
    // has no fixed place.
    constexpr int32_t unplaced = std::numeric_limits<int32_t>::min();
    DiskKit::IconPatcher::update(icon.string(), {type, unplaced, unplaced, {}, {}, {}, {}});
}

} // namespace BuildKit
