// How the Aminet package step installs one archive, and the User-Startup edits of package rows.

#include <algorithm>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/nativecore/StartupBlock.hpp"
#include "buildkit/packages/AminetArchiveNames.hpp"
#include "buildkit/packages/HostFileOperations.hpp"
#include "buildkit/packages/IconCSV.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"
#include "buildkit/packages/PackageRowCoverage.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/packages/AminetExplicitInstaller.hpp"
#include "buildkit/steps/packages/AminetPackageInstallStep.hpp"
#include "buildkit/steps/packages/BuildReceiptFiles.hpp"
#include "buildkit/steps/packages/CPUVariantInstallers.hpp"
#include "buildkit/steps/packages/PackageArchives.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/volume/HostCopySupport.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// Only the last extension is cut: "Tool-1.2.lha" gives "Tool-1.2", so dots in a version number
// survive.
std::string withoutExtension(const std::string& name) {
    return fs::path(name).stem().string();
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return lowercasedText(a) == lowercasedText(b);
}

// A scratch folder's name part from a package id, which a user may have typed: one path component.
std::string scratchName(std::string id) {
    std::replace_if(
        id.begin(), id.end(), [](char c) { return c == '/' || c == '\0'; }, '_');
    return id;
}

bool isEmulatorProfile(const FullBuildContext& context, EmulatorProfile profile) {
    return context.settings.emulatorProfile == profile;
}

// The targets whose CPU builds the package step picks itself: classic machines, PiStorm cards and
// the UAE emulators.
bool picksCPUBuilds(const FullBuildContext& context) {
    return context.settings.targetPlatform == TargetPlatform::classic || context.hasFatRoot ||
           isEmulatorProfile(context, EmulatorProfile::uae) ||
           isEmulatorProfile(context, EmulatorProfile::amiberry);
}

// Compares whole components, so "a/../b" is caught at its second part while "..a/b" passes. Only
// "/" separates components here, which is why the caller hands in a normalised path.
bool hasParentComponent(const std::string& path) {
    size_t start = 0;
    // The bound includes the end of the text, so a path that ends in "/" gives one last empty
    // component. compare accepts a start equal to the size but throws beyond it, so the loop must
    // not run further.
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        if (path.compare(start, slash - start, "..") == 0 && slash - start == 2)
            return true;
        start = slash + 1;
    }
    return false;
}

} // namespace

// Several archive names can bring the mandatory LhA tool. They are all reported under one name, so
// warnings and successes land on the same entry whichever archive was used.
std::string AminetPackageInstallStep::outcomeName(const std::string& archive) {
    const auto& lha = mandatoryLhAArchiveNames();
    return std::find(lha.begin(), lha.end(), lowercasedText(archive)) != lha.end() ? lhaName : archive;
}

// The tests run from the most special to the most general and the first that fits wins. On a
// target outside picksCPUBuilds a ScummVM variant archive is not special and goes on through the
// later tests, and an archive that no test claims is installed by the table's rules.
AminetPackageInstallStep::ArchiveInstall
AminetPackageInstallStep::installKind(const std::string& name, const FullBuildContext& context) {
    if (AminetArchiveNames::isScummVMVariantArchive(name) && picksCPUBuilds(context))
        return ArchiveInstall::scummVMVariant;
    if (lowercasedText(name) == "mpega_library.lha" &&
        (picksCPUBuilds(context) || context.settings.isBigMig()))
        return ArchiveInstall::mpegaVariant;
    if (AminetExplicitArchive::kind(name))
        return ArchiveInstall::dedicated;
    for (const auto& package : context.settings.resolvedPackages)
        if (sameIgnoringCase(package.archive.value_or(""), name) &&
            package.strategy == InstallStrategy::archiveTree)
            return ArchiveInstall::wholeTree;
    return ArchiveInstall::rows;
}

// Only the two CPU variant kinds are taken from installKind. The dedicated and whole-tree cases
// are looked up again because their details are needed here: the kind's app name and path, or the
// package's own settings. The order of the tests must therefore stay the same in both methods.
void AminetPackageInstallStep::installArchive(const fs::path& archive, const std::string& name,
                                              const std::string& csv, FullBuildContext& context) {
    const ArchiveInstall how = installKind(name, context);
    if (how == ArchiveInstall::scummVMVariant) {
        installScummVMVariant(context, archive);
        return;
    }
    if (how == ArchiveInstall::mpegaVariant) {
        installMPEGALibraryVariant(context, archive, cpuLabel(context));
        return;
    }
    if (const auto kind = AminetExplicitArchive::kind(name)) {
        using Case = AminetExplicitArchive::Kind::Case;
        switch (kind->kind) {
        case Case::amigaAMP:
            AminetExplicitInstaller::withExtractedArchive(
                archive, "amigaamp", context, [&](const fs::path& e) {
                    return AminetExplicitInstaller::installAmigaAMP(e, context, archive);
                });
            return;
        case Case::rcFTPd:
            AminetExplicitInstaller::withExtractedArchive(archive, "rcftpd", context, [&](const fs::path& e) {
                return AminetExplicitInstaller::installRCFTPd(e, context, archive);
            });
            return;
        case Case::goVD:
            AminetExplicitInstaller::withExtractedArchive(archive, "govd", context, [&](const fs::path& e) {
                return AminetExplicitInstaller::installGoVD(e, context, archive);
            });
            return;
        case Case::simpleApp:
            installAppArchive(archive, kind->appName, kind->destPath, kind->pkgID, context);
            return;
        }
    }
    for (const auto& package : context.settings.resolvedPackages) {
        if (!sameIgnoringCase(package.archive.value_or(""), name) ||
            package.strategy != InstallStrategy::archiveTree)
            continue;
        // The first touched path is the destination unless it is empty or "-". Without one,
        // "Foo-1.2.lha" goes to "Programs/Foo-1.2". The last part of the destination also serves
        // as the application's name, by which its folder is sought in the archive.
        const auto& touched = package.touchedPaths;
        const std::string destination = !touched.empty() && !touched.front().empty() && touched.front() != "-"
                                            ? touched.front()
                                            : "Programs/" + withoutExtension(name);
        context.log(localized("  -> processing user package: %@ (-> %@)", {name, destination}));
        installAppArchive(archive, fs::path(destination).filename().string(), destination, package.id,
                          context);
        // Returns after the first matching package, so a second entry for the same archive is not
        // installed.
        return;
    }

    ScratchFolder work(context, "aminet-");
    const fs::path extract = work / "extract";
    const fs::path stageRoot = work / "interim";
    if (const auto error = unpackLHA(context, outcomeName(name), archive, extract)) {
        context.warnLeftOut(outcomeName(name), localized("its archive could not be unpacked: %@", {*error}),
                            localized("Failed to extract %@: %@", {name, *error}),
                            FullBuildContext::WarnLine::archive);
        return;
    }
    // The files are only staged so far; the image changes below, and only if at least one file was
    // staged.
    const auto [count, scriptRows] = stageArchiveByRules(extract, name, csv, stageRoot);
    const std::string id = receiptID(name, context);
    if (count == 0) {
        context.warnLeftOut(outcomeName(name), PackageRowCoverage::leftOutReason(!csv.empty()),
                            installedNothingLine(name));
    } else {
        // The staged tree is this step's own: it goes into the image as it is, not copied once more.
        context.fs().copyStagedTreeToRoot(stageRoot, context.bootPart);
        context.log(localized("    installed %@ at build time (%@)", {localizedCount(count, "file"), name}));
        // The receipt is listed from the staged tree, which must still be there after the copy.
        context.receipts.recordFiles(id, inventoryFiles(stageRoot, context.bootPart));
        context.outcome.installed(outcomeName(name));
    }
    // Runs even when no file was staged, since a row may carry a script change of its own. It has
    // to stay inside this method because the overlay may lie in the unpacked archive, which
    // belongs to the scratch folder.
    for (const auto& row : scriptRows)
        applyStartupRow(row, extract, id, context);
}

namespace {

constexpr const char* installedNothingText =
    "%@ installed NOTHING — no rule in ListofPackagestoInstall.CSV matched any file in the "
    "archive. Rows may well EXIST and simply not match: the FilestoInstall pattern is compared against the "
    "path RELATIVE to the extract root (renderlib's rules said 'Libs\\render.library' for an archive holding "
    "'renderlib/libs/render.library'). Check the archive's real layout before adding rows, and add a "
    "packageHint entry if the filename carries a version.";

} // namespace

std::string AminetPackageInstallStep::installedNothingLine(const std::string& archive) {
    return localized(installedNothingText, {archive});
}

// Touches only host folders. It returns the number of files staged together with the rows that ask
// for a script change, so that the caller can copy the files to the image before it edits the
// script.
std::pair<int64_t, std::vector<AminetRules::InstallRow>>
AminetPackageInstallStep::stageArchiveByRules(const fs::path& extractDir, const std::string& archive,
                                              const std::string& csv, const fs::path& stageRoot) {
    const auto rows = AminetRules::installRows(archive, csv);
    std::error_code ec;
    fs::create_directories(stageRoot, ec);
    const int64_t count = AminetRules::stageRows(rows, extractDir, stageRoot);
    // The finishing pass is skipped for an empty stage, so a count of 0 leaves the tree as the
    // rules left it.
    if (count > 0)
        finishStagedTree(stageRoot, AminetRules::packageName(archive));
    std::vector<AminetRules::InstallRow> scriptRows;
    for (const auto& row : rows)
        if (!row.scriptTarget.empty() && !row.scriptChanges.empty())
            scriptRows.push_back(row);
    return {count, scriptRows};
}

// The built-in catalogue is asked before the user's packages, so an archive known to both is
// recorded under the catalogue's id. An archive known to neither gets an id from its name:
// "Foo-1.2.LHA" becomes "foo-1.2".
std::string AminetPackageInstallStep::receiptID(const std::string& archive, const FullBuildContext& context) {
    for (const auto& entry : *PackageInstallCatalog::packages())
        if (const auto name = entry.archiveBasename(); name && sameIgnoringCase(*name, archive))
            return entry.id;
    for (const auto& package : context.settings.resolvedPackages)
        if (sameIgnoringCase(package.archive.value_or(""), archive))
            return package.id;
    return lowercasedText(withoutExtension(archive));
}

// Returns false only when the archive could not be unpacked, and nothing has been written to the
// image by then. Most other failures are not caught here and pass to the caller as exceptions.
bool installAppArchive(const fs::path& archive, const std::string& appName, const std::string& destPath,
                       const std::string& packageID, FullBuildContext& context) {
    ScratchFolder work(context, scratchName(packageID) + "-");
    const fs::path extract = work / "extract";
    if (const auto error = unpackLHA(context, archive.filename().string(), archive, extract)) {
        context.warnLeftOut(
            archive.filename().string(), localized("its archive could not be unpacked: %@", {*error}),
            localized("Failed to extract %@ for %@: %@", {archive.filename().string(), appName, *error}));
        return false;
    }
    // An archive with a folder named after the application gives just that folder's content.
    // Without one the whole unpacked tree is copied, so files at the top of the archive also end
    // up in the destination.
    const fs::path source = findChild(extract, appName, true).value_or(extract);
    context.fs().makeDirectory(context.bootPart, destPath);
    context.fs().copyDirectory(source, context.bootPart, destPath);
    BuildReceiptFiles::recordTree(context, packageID, source, destPath);
    if (const auto icon = AminetExplicitInstaller::drawerIcon(appName, extract, context)) {
        // The icon lies beside the drawer and not in it: for "Programs/Foo" and the name "Foo" it
        // is "Programs/Foo.info". A destination without a parent puts it at the root as
        // "Foo.info", without a leading slash.
        const std::string parent = fs::path(destPath).parent_path().generic_string();
        const std::string iconPath = parent.empty() ? appName + ".info" : parent + "/" + appName + ".info";
        try {
            StepFiles::writeBack(context, *icon, context.bootPart, iconPath);
            // Comes after the write within the same try, so an icon the volume refused is not
            // listed in the receipt.
            BuildReceiptFiles::recordFile(context, packageID, *icon, iconPath);
        } catch (const DiskKit::AmigaDiskError& error) {
            // A name the volume refuses leaves the drawer without its icon; a disk that failed
            // leaves the image in doubt, and a host file that could not be read is no such name.
            if (DiskKit::stopsHostCopy(error))
                throw;
        }
    }
    context.log(localized("    installed %@ (%@)", {appName, archive.filename().string()}));
    context.outcome.installed(archive.filename().string());
    return true;
}

// Adds the row's overlay file to User-Startup as a named block. Rows for other scripts, rows whose
// mode is "false", and overlays that are refused, not found or not readable are left without a
// message; only a User-Startup that cannot be read brings a warning.
void AminetPackageInstallStep::applyStartupRow(const AminetRules::InstallRow& row, const fs::path& extractDir,
                                               const std::string& packageID, FullBuildContext& context) {
    std::string target = IconCSV::normalizeRelativePath(row.scriptTarget);
    // The lambda takes an unsigned char because toupper is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(target.begin(), target.end(), target.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    if (target != "S/USER-STARTUP" || lowercasedText(row.scriptMode) == "false")
        return;
    // The overlay is named by a table the user may replace: it is read only from the folders below,
    // never through "..", and never from an absolute path.
    const std::string raw = IconCSV::cleanCell(row.scriptChanges);
    const std::string overlay = IconCSV::normalizeRelativePath(row.scriptChanges);
    // The absolute path test looks at the cell before normalising, since the relative form need
    // not show a leading separator any more. The ".." test uses the normalised form, the one
    // joined to the folders below.
    if (overlay.empty() || raw.starts_with("/") || raw.starts_with("\\") || hasParentComponent(overlay))
        return;
    const fs::path assets = context.assetsRoot;
    std::optional<fs::path> found;
    // The first place that has the file wins, so an overlay shipped in the archive itself goes
    // before one of the same name in the assets or in the InputFiles folder beside them.
    for (const fs::path& place :
         {extractDir / overlay, assets / "AmigaFiles" / overlay, assets / "AmigaFiles" / "System" / overlay,
          assets.parent_path() / "InputFiles" / overlay}) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(place, ec))) {
            found = place;
            break;
        }
    }
    if (!found)
        return;
    const auto bytes = DiskKit::readHostFile(*found);
    if (!bytes)
        return;
    // Every byte is a valid Latin-1 character, so the conversion accepts any content, and the
    // block is put together in UTF-8 like the rest of the script text.
    const std::string body = DiskKit::latin1ToUtf8(*bytes);
    const std::string fileName = fs::path(overlay).filename().string();
    // The block name is the file name without the usual prefix and suffix: "User-Startup_Foo.txt"
    // gives "Foo". A name with neither is used whole.
    std::string blockName = fileName;
    if (blockName.starts_with("User-Startup_"))
        blockName.erase(0, std::string("User-Startup_").size());
    if (blockName.ends_with(".txt"))
        blockName.erase(blockName.size() - 4);

    // The separate copy in S: is an extra. The block added below carries the text itself, so a
    // failed copy does not stop the edit.
    try {
        StepFiles::writeBack(context, *found, context.bootPart, "S/" + fileName);
    } catch (const std::exception&) {
    }

    auto& fsys = context.fs();
    const std::string script =
        StepFiles::storedPath(context, context.bootPart, "S/user-startup").value_or("S/user-startup");
    const auto current = StepFiles::readImageText(context, context.bootPart, script, "pull-");
    // Only the unreadable state stops the edit, because writing then would replace content nobody
    // has seen. Other states go on with the text as returned.
    if (current.state == StepFiles::ImageText::State::unreadable) {
        context.warnLeftOut(
            packageID, localized("%@ could not be read, so its %@ block was not added", {script, blockName}),
            localized("%@ cannot be read; the %@ block of %@ was not added", {script, blockName, packageID}));
        return;
    }
    // The block goes at the end of the script. Its name and version are handed to the receipt
    // below as well, so both must be the same values for the recorded edit to fit the block in the
    // script.
    const auto result = insertStartupBlock(current.text, body, blockName, context.scriptVersion,
                                           StartupBlockPlacement::atEnd());
    // The outcome is not consulted: the text is written back and the edit recorded even if the
    // block was there already, so the package still gets its entry in the receipt.
    fsys.writeScript(result.text, context.bootPart, script);
    context.receipts.recordScriptEdit(packageID, "S:User-Startup", blockName, context.scriptVersion);
}

} // namespace BuildKit
