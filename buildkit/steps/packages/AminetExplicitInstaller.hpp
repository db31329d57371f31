#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace BuildKit {

class FullBuildContext;

// The dedicated installers of the archives AminetExplicitArchive recognises.
struct AminetExplicitInstaller {
    // Unpacks the archive into "<stageDir>/<prefix>-<UUID>/extract" and runs `body` on that folder;
    // false (with a warning) when the archive cannot be unpacked. The folder is removed afterwards.
    static bool withExtractedArchive(const std::filesystem::path& archive, const std::string& prefix,
                                     FullBuildContext& context,
                                     const std::function<bool(const std::filesystem::path&)>& body);
    // Program folder to "Programs/<name>" on the boot partition, with its drawer icon and extras;
    // false when the archive holds no program folder.
    static bool installAmigaAMP(const std::filesystem::path& extracted, FullBuildContext& context,
                                const std::filesystem::path& archive);
    static bool installRCFTPd(const std::filesystem::path& extracted, FullBuildContext& context,
                              const std::filesystem::path& archive);
    static bool installGoVD(const std::filesystem::path& extracted, FullBuildContext& context,
                            const std::filesystem::path& archive);
    // The user's GoVD key file to "l/" when one is configured and present, entered in the receipt
    // of `packageID`.
    static void installGoVDKeyFile(FullBuildContext& context, const std::string& packageID);
    // A drawer icon for an application: the system's default drawer icon placed by Workbench, else
    // the archive's own icon made a drawer; none without either. The file stays in the staging folder.
    static std::optional<std::filesystem::path> drawerIcon(const std::string& appName,
                                                           const std::filesystem::path& extractedRoot,
                                                           FullBuildContext& context);
};

} // namespace BuildKit
