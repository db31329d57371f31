/*
 * Installs the AmigaAMP, RCFTPd and GoVD archives on the boot partition and prepares drawer icons
 * for applications. withExtractedArchive owns the unpacked folder and lends it to a body; the
 * three installers work on such a folder, find the program drawer in it, copy it to Programs, add
 * the icon and extras, and then note the archive as installed in the context's outcome. The drawer
 * has to copy for the install to count, while the small files go through copyQuietly and may fail.
 * Both routes enter what they wrote in the package's receipt. drawerIcon stands apart: it writes
 * to the staging folder and only reads the image.
 */
#include "buildkit/steps/packages/AminetExplicitInstaller.hpp"

#include <limits>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/packages/HostFileOperations.hpp"
#include "buildkit/steps/packages/AminetPackageInstallStep.hpp"
#include "buildkit/steps/packages/BuildReceiptFiles.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "diskkit/formats/ToolingError.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// Icons and extras are a nicety: a failure to copy one never fails the install. What was copied
// goes into the package's receipt.
void copyQuietly(FullBuildContext& context, const std::string& packageID, const fs::path& host,
                 const std::string& folder, const std::string& name) {
    try {
        context.fs().makeDirectory(context.bootPart, folder);
        context.sessions.session(context.bootPart).copyFromHost(host, folder + "/" + name, false);
    } catch (...) {
        // Leaving here keeps a file that did not reach the image out of the receipt.
        return;
    }
    BuildReceiptFiles::recordFile(context, packageID, host, folder + "/" + name);
}

// The program drawer of a dedicated installer, copied and entered in the package's receipt.
void copyProgramDrawer(FullBuildContext& context, const std::string& packageID, const fs::path& root,
                       const std::string& destPath) {
    // Unlike copyQuietly this lets an error through, so a drawer that fails to copy ends the
    // installer before the receipt or the outcome mentions it.
    context.fs().copyDirectory(root, context.bootPart, destPath);
    BuildReceiptFiles::recordTree(context, packageID, root, destPath);
}

// The receipt ID comes from the archive's file name alone, so the folder the archive lies in has
// no influence on it.
std::string packageOf(const fs::path& archive, const FullBuildContext& context) {
    return AminetPackageInstallStep::receiptID(archive.filename().string(), context);
}

// symlink_status does not follow links, so a link to a file does not count as regular. A missing
// path or a failed lookup gives another type and therefore false, without an exception.
bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

// The order of `names` is the order of preference: with {"AmigaAMP3", "AmigaAMP"} a folder holding
// both yields AmigaAMP3.
std::optional<fs::path> firstChild(const fs::path& folder, std::initializer_list<const char*> names,
                                   bool isFolder) {
    for (const char* name : names)
        if (auto found = findChild(folder, name, isFolder))
            return found;
    return std::nullopt;
}

} // namespace

bool AminetExplicitInstaller::withExtractedArchive(const fs::path& archive, const std::string& prefix,
                                                   FullBuildContext& context,
                                                   const std::function<bool(const fs::path&)>& body) {
    // The random UUID gives two unpackings with the same prefix separate folders, so neither
    // removes the other's files.
    const fs::path work = context.stageDir / (prefix + "-" + Uuid::random().text());
    // The error_code overload keeps a failed removal from throwing, which would otherwise replace
    // the error being passed on in the handlers below.
    auto removeWork = [&] {
        std::error_code ec;
        fs::remove_all(work, ec);
    };
    // A work folder that cannot be made is an error of the build's own disk, not of the archive,
    // so it is thrown on instead of becoming a warning and false.
    try {
        fs::create_directories(work / "extract");
    } catch (...) {
        removeWork();
        throw;
    }
    // An error while unpacking costs only this archive: it is reported as left out and the caller
    // gets false. The body has not run at that point, so nothing of it is on the image.
    try {
        EngineUnpack::warnNotUnpacked(context, archive.filename().string(),
                                      EngineUnpack::lha(archive, work / "extract"));
    } catch (const std::exception& e) {
        context.warnLeftOut(archive.filename().string(),
                            localized("its archive could not be unpacked: %@", {std::string(e.what())}),
                            "Failed to extract " + archive.filename().string() + ": " + e.what());
        removeWork();
        return false;
    }
    bool result = false;
    // An exception from the body goes on to the caller unchanged, but only after the unpacked
    // files are gone.
    try {
        result = body(work / "extract");
    } catch (...) {
        removeWork();
        throw;
    }
    // The folder disappears before the caller sees the result, so the body must have copied out
    // whatever is needed later and must not keep paths into it.
    removeWork();
    return result;
}

bool AminetExplicitInstaller::installAmigaAMP(const fs::path& extracted, FullBuildContext& context,
                                              const fs::path& archive) {
    // Either folder name ends up as Programs/AmigaAMP, so the place on the image does not depend
    // on which one the archive uses. The search comes before any write: false means the image was
    // not touched.
    const auto root = firstChild(extracted, {"AmigaAMP3", "AmigaAMP"}, true);
    if (!root) {
        context.warnLeftOut(archive.filename().string(),
                            localized("its archive holds no %@ folder", {"AmigaAMP"}),
                            "Could not locate AmigaAMP app root inside " + archive.filename().string());
        return false;
    }
    const std::string id = packageOf(archive, context);
    copyProgramDrawer(context, id, *root, "Programs/AmigaAMP");
    // Workbench ties an icon to a drawer by name, so AmigaAMP3.info has to be stored as
    // AmigaAMP.info to belong to the renamed drawer.
    if (const auto icon = firstChild(extracted, {"AmigaAMP3.info", "AmigaAMP.info"}, false))
        copyQuietly(context, id, *icon, "Programs", "AmigaAMP.info");
    context.log("    installed AmigaAMP (" + archive.filename().string() + ")");
    context.outcome.installed(archive.filename().string());
    return true;
}

bool AminetExplicitInstaller::installRCFTPd(const fs::path& extracted, FullBuildContext& context,
                                            const fs::path& archive) {
    const auto root = findChild(extracted, "RCFTPd", true);
    if (!root) {
        context.warnLeftOut(archive.filename().string(),
                            localized("its archive holds no %@ folder", {"RCFTPd"}),
                            "Could not locate RCFTPd app root inside " + archive.filename().string());
        return false;
    }
    const std::string id = packageOf(archive, context);
    copyProgramDrawer(context, id, *root, "Programs/RCFTPd");
    // The drawer's icon lies beside the drawer in the archive, hence the search in `extracted` and
    // not in `*root`.
    if (const auto icon = findChild(extracted, "RCFTPd.info", false))
        copyQuietly(context, id, *icon, "Programs", "RCFTPd.info");
    // The library and the default icon below lie inside the program drawer; they are copied again
    // to the system folders where AmigaOS looks for them. An archive without them still installs.
    if (isRegularFile(*root / "libs" / "taglist.library"))
        copyQuietly(context, id, *root / "libs" / "taglist.library", "Libs", "taglist.library");
    if (isRegularFile(*root / "ENVARC" / "Sys" / "def_rc-ftpd.info"))
        copyQuietly(context, id, *root / "ENVARC" / "Sys" / "def_rc-ftpd.info", "Prefs/Env-Archive/Sys",
                    "def_rc-ftpd.info");
    context.log("    installed rc-ftpd (" + archive.filename().string() + ")");
    context.outcome.installed(archive.filename().string());
    return true;
}

bool AminetExplicitInstaller::installGoVD(const fs::path& extracted, FullBuildContext& context,
                                          const fs::path& archive) {
    const auto root = findChild(extracted, "GoVD", true);
    if (!root) {
        context.warnLeftOut(archive.filename().string(),
                            localized("its archive holds no %@ folder", {"GoVD"}),
                            "Could not locate GoVD app root inside " + archive.filename().string());
        return false;
    }
    const std::string id = packageOf(archive, context);
    copyProgramDrawer(context, id, *root, "Programs/GoVD");
    if (const auto icon = findChild(extracted, "GoVD.info", false))
        copyQuietly(context, id, *icon, "Programs", "GoVD.info");
    installGoVDKeyFile(context, id);
    context.log("    installed GoVD (" + archive.filename().string() + ")");
    context.outcome.installed(archive.filename().string());
    return true;
}

// Does nothing when no path is set, when it is empty, or when it names something other than a
// regular file; a link counts as absent too. The file keeps its own name on the image.
void AminetExplicitInstaller::installGoVDKeyFile(FullBuildContext& context, const std::string& packageID) {
    const auto& path = context.settings.govdKeyFilePath;
    if (!path || path->empty() || !isRegularFile(*path))
        return;
    const std::string name = fs::path(*path).filename().string();
    context.log("  -> Installing GoVD key file: " + name + " → SYS:L/");
    // AmigaDOS ignores case in names, so "l" is the same drawer as the SYS:L/ of the log line.
    copyQuietly(context, packageID, *path, "l", name);
}

std::optional<fs::path> AminetExplicitInstaller::drawerIcon(const std::string& appName,
                                                            const fs::path& extractedRoot,
                                                            FullBuildContext& context) {
    const fs::path icon = context.stageDir / ("drawericon-" + Uuid::random().text() + ".info");
    using Patcher = DiskKit::IconPatcher;
    if (context.fs().extractFile(context.bootPart, "Prefs/Env-Archive/Sys/def_drawer.info", icon)) {
        try {
            // The first value makes the icon a drawer. The lowest 32-bit integer in both position
            // fields is Workbench's mark for an icon without a position, so Workbench picks a free
            // spot.
            Patcher::update(icon.string(), Patcher::UpdateSpec{2,
                                                               std::numeric_limits<int32_t>::min(),
                                                               std::numeric_limits<int32_t>::min(),
                                                               {},
                                                               {},
                                                               {},
                                                               {}});
        } catch (const DiskKit::ToolingError& error) {
            // Not an icon, or one that lies about its parts: given as it is. A disk that fails to
            // read or write it is no such icon (readHostFile throws that on): it ends the install.
            if (error.kind() == DiskKit::ToolingError::Kind::cannotWrite)
                throw;
        }
        return icon;
    }
    // For an appName of "GoVD" this looks for "GoVD.info" at the top of the unpacked archive.
    const auto own = findChild(extractedRoot, appName + ".info", false);
    if (!own)
        return std::nullopt;
    std::error_code ec;
    // Clears the target path first, in case the extraction that returned false left something
    // there.
    fs::remove_all(icon, ec);
    DiskKit::copyHostFile(*own, icon, ec);
    if (ec)
        return std::nullopt;
    try {
        // Only the type is changed here; no position is passed, unlike for the system's icon
        // above.
        Patcher::update(icon.string(), Patcher::UpdateSpec{2, {}, {}, {}, {}, {}, {}});
    } catch (const DiskKit::ToolingError& error) {
        // Other kinds of error leave the icon unpatched, and it is still returned.
        if (error.kind() == DiskKit::ToolingError::Kind::cannotWrite)
            throw;
    }
    return icon;
}

} // namespace BuildKit
