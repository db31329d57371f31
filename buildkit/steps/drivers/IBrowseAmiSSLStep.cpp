/*
 * Installs a browser and a TLS library from archives in the packages staging folder. The two are
 * independent: an archive that is not there is passed over without a warning, and one that does
 * not unpack is reported and left out. installIBrowse tells run whether the browser went in, and
 * the icon changes, key file and codec script depend on that answer. plannedWrites estimates from
 * the same archives what the install methods will write, so a changed copy rule has to be carried
 * over to it.
 */
#include "buildkit/steps/drivers/IBrowseAmiSSLStep.hpp"

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/P96ArchiveHelpers.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/network/ArchiveTree.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// The kind of the entry itself, so a link is not taken for the file it points to. A missing path
// gives a kind that is not regular, without an exception.
fs::file_type entryKind(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type();
}

void place(FullBuildContext& context, const fs::path& host, const std::string& path) {
    StepFiles::writeBack(context, host, context.bootPart, path);
}

} // namespace

// Changes the unpacked tree in place. The copy to the image takes the tree as it stands, so this
// has to run before it.
void IBrowseAmiSSLStep::prepareTree(const fs::path& root, const FullBuildContext& context) {
    std::error_code ec;
    const auto images = IBrowseAmiSSLStep::findDirectory(root, "images");
    // Animations only fill gaps: a name already in the images folder stays as it is.
    if (const auto anims = IBrowseAmiSSLStep::findDirectory(root, "anims"); anims && images)
        for (const auto& file : IBrowseAmiSSLStep::regularFiles(*anims))
            if (!fs::exists(fs::symlink_status(*images / file.filename(), ec)))
                DiskKit::copyHostFile(file, *images / file.filename());
    // Here the 8-bit images win instead: whatever has the same name is removed first, including an
    // animation copied just above. Other platforms keep the standard images.
    if (context.settings.targetPlatform == TargetPlatform::emulator)
        if (const auto eightBit = IBrowseAmiSSLStep::findDirectory(root, "images-8bit"); eightBit && images)
            for (const auto& file : IBrowseAmiSSLStep::regularFiles(*eightBit)) {
                fs::remove_all(*images / file.filename(), ec);
                DiskKit::copyHostFile(file, *images / file.filename());
            }
    // Only the top level is looked at. Files and folders whose names begin with "install" in any
    // case go, a folder with all it holds.
    for (const auto& entry : entriesInNameOrder(root))
        if (lowercasedText(entry.path().filename().string()).starts_with("install"))
            fs::remove_all(entry.path(), ec);
}

IBrowseAmiSSLStep::IBrowseAmiSSLStep() : GatedBuildStep("ibrowse-amissl", StepGates::ibrowseAmiSSL) {}

void IBrowseAmiSSLStep::run(FullBuildContext& context) {
    context.log(localized("==> Installing IBrowse/AmiSSL from official packages"));
    // The answer is kept until AmiSSL has had its turn, because that goes in whether or not the
    // browser did.
    const bool ibrowse = installIBrowse(context);
    installAmiSSL(context);
    if (!ibrowse)
        return;
    applyBorderlessIconActions("ibrowse", context);
    installKeyFile(context);
    writeCodecPatchScript(context);
}

void IBrowseAmiSSLStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    if (const auto archive = findLocalArchive("ibrowse", context)) {
        WrittenFiles unpacked;
        unpacked.addArchive(*archive);
        // The tree is copied once as a whole, and some files (icons, spatch, MUI classes) are
        // placed again elsewhere; counting the archive twice leaves room for them. The scratch
        // entry takes the list by move, so it has to come last.
        writes.image.add(unpacked);
        writes.image.add(unpacked);
        writes.addScratch(std::move(unpacked));
        if (const auto key = keyFile(context)) {
            std::error_code ec;
            const auto bytes = int64_t(fs::file_size(*key, ec));
            writes.image.addFile(bytes);
            writes.image.addFile(bytes);
        }
        writes.smallFiles(4);
    }
    if (const auto archive = findLocalArchive("amissl", context)) {
        WrittenFiles unpacked;
        unpacked.addArchive(*archive);
        writes.addScratch(std::move(unpacked));
        for (const auto& file : archiveFiles(*archive)) {
            const std::string path = lowercasedText(file.path);
            // The numbers follow installAmiSSL. A library such as amissl_v9.library goes to two
            // folders under its own name and to both again as amissl_v5.library, which makes 4;
            // the master library goes to two places. The paths are lowercased first, so the
            // patterns here must be in lower case.
            int64_t copies = 0;
            if (path.find("libs/amigaos3/amissl/68020-40/") != std::string::npos &&
                path.ends_with(".library"))
                copies = 4;
            else if (path.ends_with("libs/amigaos3/amisslmaster.library"))
                copies = 2;
            else if (path.find("/certs/") != std::string::npos || path.ends_with("c/amigaos3/openssl") ||
                     path.ends_with("amissl.info"))
                copies = 1;
            for (int64_t i = 0; i < copies; ++i)
                writes.image.addFile(file.bytes);
        }
        writes.image.folders += 6;
    }
}

// The prefix has to be in lower case, as it is compared with a lowercased name. When several
// archives fit, the first in name order is taken. Without a staging folder there is nothing to
// find.
std::optional<fs::path> IBrowseAmiSSLStep::findLocalArchive(const std::string& prefix,
                                                            const FullBuildContext& context) {
    if (!context.settings.packagesStagingDirPath)
        return std::nullopt;
    for (const auto& entry : entriesInNameOrder(*context.settings.packagesStagingDirPath)) {
        const std::string name = lowercasedText(entry.path().filename().string());
        if (name.starts_with(prefix) && name.ends_with(".lha") &&
            entryKind(entry.path()) == fs::file_type::regular)
            return entry.path();
    }
    return std::nullopt;
}

// True means that the browser is in place. False covers both a missing archive, which is not
// reported, and an unusable one, which is; an exception from a copy is passed on.
bool IBrowseAmiSSLStep::installIBrowse(FullBuildContext& context) {
    const auto archive = findLocalArchive("ibrowse", context);
    if (!archive)
        return false;
    context.log(localized("  -> Installing IBrowse from: %@", {archive->filename().string()}));
    // The root and the icons used below are paths into this folder, so it has to outlive the last
    // copy.
    const ExtractionFolder extraction(context, "ibrowse-" + Uuid::random().text());
    if (!extraction.unpackLha(*archive, archive->filename().string())) {
        context.warnLeftOut(archive->filename().string(), localized("its archive could not be unpacked"),
                            localized("Failed to extract IBrowse"), FullBuildContext::WarnLine::item);
        return false;
    }
    const auto root = findRootDirectory(extraction.path(), "IBrowse");
    if (!root) {
        context.warnLeftOut(
            archive->filename().string(), localized("its archive holds no %@ folder", {"IBrowse"}),
            localized("Could not find IBrowse root directory in archive"), FullBuildContext::WarnLine::item);
        return false;
    }
    prepareTree(*root, context);

    auto& fsys = context.fs();
    fsys.makeDirectory(context.bootPart, "Programs/Ibrowse");
    // The bulk copy comes first, so it cannot put the archive's own icon or library back over the
    // ones chosen below.
    fsys.copyDirectory(*root, context.bootPart, "Programs/Ibrowse");
    if (const auto icon = ArchiveTree::fileIn(*root, "Icons/IBrowse.info"))
        place(context, *icon, "Programs/Ibrowse/IBrowse.info");
    std::optional<fs::path> drawer = ArchiveTree::fileIn(*root, "Icons/IBrowseDrw.info");
    // Looked for beside the browser's folder in the archive, not in it, and only while no drawer
    // icon has been found, so the first name that exists wins.
    for (const char* fallback : {"IBrowse3.0-OS3.info", "IBrowse.info", "ibrowse.info"})
        if (!drawer && entryKind(extraction.path() / fallback) == fs::file_type::regular)
            drawer = extraction.path() / fallback;
    // A drawer's icon lies next to the drawer, hence Programs/Ibrowse.info and not a path inside
    // Programs/Ibrowse.
    if (drawer)
        place(context, *drawer, "Programs/Ibrowse.info");

    if (const auto spatch = findFileCaseInsensitive(*root, "spatch", 2))
        place(context, *spatch, "C/spatch");
    else
        context.warnInfo(localized("spatch not found in IBrowse archive"),
                         FullBuildContext::WarnLine::item); // IBrowse runs without it

    if (const auto mui = findDirectory(*root, "mui")) {
        fsys.makeDirectory(context.bootPart, "Programs/MUI/Libs/mui");
        for (const auto& file : regularFiles(*mui)) {
            const std::string extension = lowercasedText(file.extension().string());
            // Only MUI's custom classes and their settings pages are taken. They go to MUI's own
            // folder, where MUI looks for them, and not to the browser's.
            if (extension == ".mcc" || extension == ".mcp")
                place(context, file, "Programs/MUI/Libs/mui/" + file.filename().string());
        }
    }

    // The 68020 build of the JavaScript library where the archive has a folder for it; a library
    // elsewhere is taken only when there is no such folder.
    if (const auto javascript = findDirectorySorted(*root, "javascript")) {
        // Stored without the ".020" ending, since a library is opened by its plain name. When the
        // folder is there but lacks this build, nothing is placed and no search follows.
        if (entryKind(*javascript / "javascript.library.020") == fs::file_type::regular)
            place(context, *javascript / "javascript.library.020", "Programs/Ibrowse/javascript.library");
    } else if (const auto library = findFileCaseInsensitive(extraction.path(), "javascript.library", 4)) {
        place(context, *library, "Programs/Ibrowse/javascript.library");
    }

    // The asset only stands in for settings the archive does not bring; its own have already been
    // copied with the tree.
    if (entryKind(*root / "IBrowse.prefs") != fs::file_type::regular) {
        const fs::path prefs = context.assetsRoot / "AmigaFiles/System/Programs/IBrowse/IBrowse.prefs";
        if (entryKind(prefs) == fs::file_type::regular)
            place(context, prefs, "Programs/Ibrowse/IBrowse.prefs");
    }
    fsys.makeDirectory(context.bootPart, "Programs/Ibrowse/cache");
    fsys.writeText(hotlistText(), context.bootPart, "Programs/Ibrowse/ibrowse-hotlist.html");
    context.log(localized("  -> IBrowse installed to Programs/Ibrowse"));
    return true;
}

// Nothing is returned, as no later step of run depends on the result. An unusable archive leaves
// the browser installed before it untouched.
void IBrowseAmiSSLStep::installAmiSSL(FullBuildContext& context) {
    const auto archive = findLocalArchive("amissl", context);
    if (!archive)
        return;
    context.log(localized("  -> Installing AmiSSL from: %@", {archive->filename().string()}));
    const ExtractionFolder extraction(context, "amissl-" + Uuid::random().text());
    // The root is searched for only after a successful unpacking, so both failures arrive at the
    // one warning below.
    const auto root = extraction.unpackLha(*archive, archive->filename().string())
                          ? findRootDirectory(extraction.path(), "AmiSSL")
                          : std::optional<fs::path>();
    if (!root) {
        context.warnLeftOut(archive->filename().string(),
                            localized("its archive could not be unpacked or holds no %@ folder", {"AmiSSL"}),
                            localized("Failed to extract AmiSSL / no AmiSSL root"),
                            FullBuildContext::WarnLine::item);
        return;
    }
    // Placed twice: once with the rest of AmiSSL under Programs, and once in the system's Libs
    // folder, where programs find it without an extra assign.
    if (const auto master = ArchiveTree::fileIn(*root, "Libs/AmigaOS3/amisslmaster.library")) {
        place(context, *master, "Programs/AmiSSL/Libs/amisslmaster.library");
        place(context, *master, "Libs/amisslmaster.library");
    }
    // The 68020-40 build serves every processor these systems have.
    context.log(localized("  -> AmiSSL impl CPU build: %@", {"68020-40"}));
    if (const auto build = ArchiveTree::folderIn(*root, "Libs/AmigaOS3/AmiSSL/68020-40")) {
        for (const auto& file : regularFiles(*build)) {
            // The name keeps the archive's spelling for the image; the lowercased copy is used for
            // comparing alone.
            const std::string name = file.filename().string();
            const std::string lower = lowercasedText(name);
            if (lowercasedText(file.extension().string()) != ".library")
                continue;
            place(context, file, "Programs/AmiSSL/Libs/AmiSSL/" + name);
            place(context, file, "Libs/AmiSSL/" + name);
            // Programs open the library by the name of the first release of the interface.
            if (lower.starts_with("amissl_v") && lower != "amissl_v5.library") {
                // A file already called amissl_v5.library does not get here, since the two copies
                // above gave it this name.
                place(context, file, "Libs/AmiSSL/amissl_v5.library");
                place(context, file, "Programs/AmiSSL/Libs/AmiSSL/amissl_v5.library");
            }
        }
    }
    if (const auto certs = findDirectory(*root, "Certs"))
        context.fs().copyDirectory(*certs, context.bootPart, "Programs/AmiSSL/Certs");
    if (const auto openssl = ArchiveTree::fileIn(*root, "C/AmigaOS3/OpenSSL"))
        place(context, *openssl, "C/OpenSSL");
    // The icon lies beside the AmiSSL folder in the archive. Leaving after the first hit matters
    // on a host that ignores case, where both spellings name the same file and it would be placed
    // twice.
    for (const char* icon : {"AmiSSL.info", "amissl.info"})
        if (entryKind(extraction.path() / icon) == fs::file_type::regular) {
            place(context, extraction.path() / icon, "Programs/AmiSSL.info");
            break;
        }
    context.log(localized("  -> AmiSSL installed to Programs/AmiSSL/"));
}

FullBuildStepPtr FullBuildSteps::makeIBrowseAmiSSLStep() {
    return std::make_unique<IBrowseAmiSSLStep>();
}

} // namespace BuildKit
