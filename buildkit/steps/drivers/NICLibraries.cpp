/*
 * Copies the libraries found in an unpacked network-card driver archive into Libs/ on the boot
 * partition. The walk goes through the whole tree, takes libraries from folders called "libs" in
 * any letter case, and hands each one to a step that compares version strings with the copy on the
 * image. The image itself holds the state between calls, so a library met twice in the archive is
 * compared with what the first meeting left there. An exception while one library is handled ends
 * only that library's turn.
 */
#include <sstream>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/AmigaVersionString.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/steps/P96ArchiveHelpers.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/drivers/NICDriverStep.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// symlink_status does not follow links, so a link counts neither as a library nor as a folder, and
// the walk cannot loop through one. On an error the type matches neither test.
fs::file_type typeOf(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type();
}

bool isLibrary(const fs::path& path) {
    return lowercasedText(path.filename().string()).ends_with(".library") &&
           typeOf(path) == fs::file_type::regular;
}

// "40.10" as numbers, so that 40.9 sorts before 40.10.
std::vector<long> versionNumbers(const std::string& version) {
    // Vectors compare element by element: {40, 9} is below {40, 10}, and {40} is below {40, 0}. A
    // part that is no number, or is too large for a long, counts as 0.
    std::vector<long> numbers;
    std::istringstream in(version);
    for (std::string part; std::getline(in, part, '.');) {
        try {
            numbers.push_back(std::stol(part));
        } catch (const std::exception&) {
            numbers.push_back(0);
        }
    }
    return numbers;
}

std::optional<std::string> versionOf(const fs::path& file) {
    const auto bytes = DiskKit::readHostFile(file);
    if (!bytes)
        return std::nullopt;
    return AmigaVersionString::version(*bytes);
}

// A driver archive may carry a library the system has in a newer build: that one stays.
void installLibrary(const fs::path& library, FullBuildContext& context) {
    const std::string name = library.filename().string();
    const std::string target = "Libs/" + name;
    try {
        auto& fsys = context.fs();
        if (fsys.exists(context.bootPart, target)) {
            const fs::path current = StepFiles::workingFile(context, "nic-lib-");
            std::optional<std::string> installed;
            if (fsys.extractFile(context.bootPart, target, current))
                installed = versionOf(current);
            EngineFS::removeHostItem(current);
            const auto offered = versionOf(library);
            // The system's copy stays only when its version can be read and the offered one is
            // equal, older or unversioned: 40.10 stays against 40.9. An installed copy without a
            // readable version is replaced.
            if (installed && (!offered || versionNumbers(*installed) >= versionNumbers(*offered))) {
                // The system's own, as new or newer, serves the driver.
                context.warnInfo(localized("kept %@ %@ of the system; the driver archive's is %@",
                                           {
                                               target,
                                               *installed,
                                               offered.value_or(localized("unversioned")),
                                           }));
                return;
            }
        }
        StepFiles::writeBack(context, library, context.bootPart, target);
        context.log(localized("==> Installed NIC driver library: %@", {target}));
    } catch (const std::exception&) {
        // A library the driver may not need: the build goes on without it.
    }
}

void walkForLibs(const fs::path& folder, FullBuildContext& context) {
    for (const auto& entry : entriesInNameOrder(folder)) {
        if (typeOf(entry.path()) != fs::file_type::directory)
            continue;
        if (lowercasedText(entry.path().filename().string()) == "libs") {
            for (const auto& item : entriesInNameOrder(entry.path())) {
                if (isLibrary(item.path()))
                    installLibrary(item.path(), context);
                else if (typeOf(item.path()) == fs::file_type::directory)
                    for (const auto& inner : entriesInNameOrder(item.path()))
                        if (isLibrary(inner.path()))
                            installLibrary(inner.path(), context);
            }
        }
        walkForLibs(entry.path(), context);
    }
}

} // namespace

void NICDriverStep::installLibraries(const fs::path& unpacked, FullBuildContext& context) {
    walkForLibs(unpacked, context);
}

} // namespace BuildKit
