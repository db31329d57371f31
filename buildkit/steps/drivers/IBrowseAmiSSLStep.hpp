#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "ibrowse-amissl": the IBrowse web browser and the AmiSSL libraries from the archives the user
// staged (nothing is downloaded). A missing archive is passed over, a broken one is a warning;
// a write into the image that fails is thrown like everywhere else. After IBrowse: its borderless
// icons, the user's key file and the first-boot script that patches its image codecs.
class IBrowseAmiSSLStep : public GatedBuildStep {
public:
    IBrowseAmiSSLStep();
    void run(FullBuildContext& context) override;
    // IBrowse at most whole with the files it places again, AmiSSL's 68020-40 build in both its
    // places (with the interface's first name), its certificates, OpenSSL and icon, each archive
    // unpacked for the while; the key file twice and the scripts.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // The first staged ".lha" (name order, any case) whose name begins with the prefix; only
    // regular files count.
    static std::optional<std::filesystem::path> findLocalArchive(const std::string& prefix,
                                                                 const FullBuildContext& context);
    static bool installIBrowse(FullBuildContext& context);
    static void installAmiSSL(FullBuildContext& context);
    static void applyBorderlessIconActions(const std::string& packageID, FullBuildContext& context);
    static void installKeyFile(FullBuildContext& context);
    static void writeCodecPatchScript(FullBuildContext& context);

    // The hotlist IBrowse starts with (sixteen lines) and the one-time codec script (55 lines).
    static std::string hotlistText();
    static std::string codecPatchScript();
    // The archive's pictures as the browser loads them: the animation frames where the images are
    // (never over an image of that name), and on emulators the 8-bit set over the true-colour one;
    // then the installer leftovers go. Only the unpacked copy changes. A copy the disk fails is
    // thrown: the image in its place is already gone, and a frame left out is a browser without it.
    static void prepareTree(const std::filesystem::path& root, const FullBuildContext& context);
    // The key file the build installs: the settings' path, else the first of the usual names in
    // the staging folder, then the assets; only regular files of at most 64 KiB, the others named
    // in a warning and passed over.
    static std::optional<std::filesystem::path> keyFile(FullBuildContext& context);

    // Host folder searches, names compared without regard to case, entries in name order.
    static std::optional<std::filesystem::path> findRootDirectory(const std::filesystem::path& folder,
                                                                  const std::string& prefix);
    static std::optional<std::filesystem::path> findDirectory(const std::filesystem::path& folder,
                                                              const std::string& name);
    // Two levels: the subfolders, then their subfolders.
    static std::optional<std::filesystem::path> findDirectorySorted(const std::filesystem::path& folder,
                                                                    const std::string& name);
    // `maxDepth` levels, the folder itself the first.
    static std::optional<std::filesystem::path>
    findFileCaseInsensitive(const std::filesystem::path& folder, const std::string& name, int maxDepth);
    static std::vector<std::filesystem::path> regularFiles(const std::filesystem::path& folder);
};

} // namespace BuildKit
