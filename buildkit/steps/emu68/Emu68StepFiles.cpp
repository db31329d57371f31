/*
 * Helpers shared by the Emu68 steps for copying a host file to the boot partition, naming staging
 * files and reading a version from a download address.
 */
#include "buildkit/steps/emu68/Emu68StepFiles.hpp"

#include "buildkit/emu68/Emu68Release.hpp"
#include "buildkit/inspect/Emu68Update.hpp"
#include "buildkit/model/Uuid.hpp"

namespace BuildKit::Emu68StepFiles {

void install(FullBuildContext& context, const std::filesystem::path& host, const std::string& amigaPath) {
    const size_t slash = amigaPath.rfind('/');
    // A path without a slash belongs in the root of the partition, so no folder is made.
    if (slash != std::string::npos)
        context.fs().makeDirectory(context.bootPart, amigaPath.substr(0, slash));
    context.sessions.session(context.bootPart).copyFromHost(host, amigaPath, false);
}

std::filesystem::path stageFile(const FullBuildContext& context, const std::string& prefix,
                                const std::string& suffix) {
    // Only builds the path and creates nothing; the random part keeps two calls with the same
    // prefix apart.
    return context.stageDir / (prefix + Uuid::random().text() + suffix);
}

std::optional<std::string> versionFromDownloadURL(const std::string& url) {
    const auto parts = Emu68Boot::urlPathComponents(url);
    if (parts.size() < 2)
        return "latest";
    // The size test above keeps this unsigned index from wrapping. An address ending in
    // "download/1.2/tools.zip" gives "1.2".
    const std::string& version = parts[parts.size() - 2];
    if (!Emu68Update::isValidTag(version))
        return std::nullopt;
    return version;
}

} // namespace BuildKit::Emu68StepFiles
