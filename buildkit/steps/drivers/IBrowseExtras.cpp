/*
 * Supplies what the browser needs beyond its own archive: a generated hotlist page, a one-time
 * script that patches the image codecs, icon patches taken from the package list, and the user's
 * key file. The two text builders only return strings; writeCodecPatchScript puts the second on
 * the boot partition. installKeyFile takes its source from keyFile, which tests each candidate
 * with usableKeyFile, and it needs Programs/Ibrowse on the image, so the browser has to be
 * installed first. Problems with a key end in a warning or a left-out entry.
 */
#include <fstream>
#include <sstream>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/ResourceFolder.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/drivers/IBrowseAmiSSLStep.hpp"
#include "buildkit/steps/packages/AminetPackageInstallStep.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// A key file is a few hundred bytes: anything much larger is not one.
constexpr uintmax_t largestKeyFile = 64 * 1024;

// Tried in this order within one folder. The name also decides what the first installed copy is
// called, since installKeyFile keeps the source's file name.
const char* const keyFileNames[] = {"IBrowse.key", "ibrowse.key", "IBrowse3.key", "IBrowse3Key"};

// Whether the item at `path` is one the build installs as a key file; a warning names any other.
bool usableKeyFile(const fs::path& path, FullBuildContext& context) {
    // An item that does not exist is refused silently, because keyFile probes many names that are
    // normally absent. One that exists but cannot serve is refused with a warning that gives the
    // reason.
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status))
        return false;
    std::string reason;
    // symlink_status looks at the link itself, so a dangling link still counts as existing and
    // gets a warning. A link to a regular file is accepted, with the size limit applied to its
    // target.
    if (status.type() == fs::file_type::symlink) {
        const auto target = fs::status(path, ec);
        if (ec || target.type() != fs::file_type::regular)
            reason = localized("a link to no regular file");
        else if (fs::file_size(path, ec) > largestKeyFile)
            reason = localized("larger than 64 KiB");
    } else if (status.type() != fs::file_type::regular) {
        reason = localized("not a regular file");
    } else if (fs::file_size(path, ec) > largestKeyFile || ec) {
        // A size that cannot be read lands here too: file_size then returns the largest uintmax_t,
        // which exceeds the limit. Exactly 65536 bytes still passes.
        reason = localized("larger than 64 KiB");
    }
    if (reason.empty())
        return true;
    // Another key file may stand in; the caller names the key as left out when none does.
    context.warnInfo(localized("IBrowse key file %@ skipped: %@", {path.string(), reason}),
                     FullBuildContext::WarnLine::item);
    return false;
}

} // namespace

// Each usable row of the table becomes one link: the text before the first tab is the address, all
// after it the title. Empty rows, rows starting with "#" and rows without a tab are dropped. The
// frame is five opening and three closing lines, so eight rows give sixteen lines; an unreadable
// table leaves just the frame.
std::string IBrowseAmiSSLStep::hotlistText() {
    std::string text = "<!-- IBrowse Hotlist V2 -->\n<HTML>\n<BODY>\n<H1>IBrowse Hotlist</H1>\n"
                       "<H3 IBHLFLAGS=\"NOMENU\" ><B>Amiga</B><UL>\n";
    const auto table = DiskKit::readHostFile(resourcesDirectory() / "IBrowseHotlist.tsv");
    std::istringstream in(table ? std::string(table->begin(), table->end()) : std::string());
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.starts_with("#"))
            continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        text +=
            "<LI><A HREF=\"" + line.substr(0, tab) + "\" IBSHORTCUT=\"\">" + line.substr(tab + 1) + "</A>\n";
    }
    return text + "</UL>\n</BODY>\n</HTML>\n";
}

// FAILAT 21 lets a command return 20 without ending the script, so one failed patch does not stop
// the lines after it. The three prerequisite checks leave through SKIP END, which needs the LAB
// END at the bottom; the Programs icon is handled before them and so is made even when patching is
// skipped.
std::string IBrowseAmiSSLStep::codecPatchScript() {
    const auto site = urlHost(StepEndpoints::current().endpoint("ibrowse-site").address);
    std::string text = "; Orvane: IBrowse codec patching for 040/FPU (Emu68)\n; Installed from official " +
                       (site && !site->empty() ? *site : std::string("IBrowse archives")) +
                       "\n"
                       "FAILAT 21\n"
                       "\n"
                       "; Ensure Programs drawer has an icon (visible in Workbench)\n"
                       "IF NOT EXISTS SYS:Programs.info\n"
                       "  IF EXISTS SYS:Prefs/Env-Archive/Sys/def_drawer.info\n"
                       "    COPY SYS:Prefs/Env-Archive/Sys/def_drawer.info SYS:Programs.info CLONE QUIET\n"
                       "  ELSE\n"
                       "    IF EXISTS ENV:Sys/def_drawer.info\n"
                       "      COPY ENV:Sys/def_drawer.info SYS:Programs.info CLONE QUIET\n"
                       "    ENDIF\n"
                       "  ENDIF\n"
                       "ENDIF\n"
                       "\n"
                       "; Check prerequisites for codec patching\n"
                       "IF NOT EXISTS C:spatch\n"
                       "  ECHO \"spatch not found, skipping codec patching\"\n"
                       "  SKIP END\n"
                       "ENDIF\n"
                       "\n"
                       "IF NOT EXISTS SYS:Programs/Ibrowse/codecs/gif.codec\n"
                       "  ECHO \"IBrowse codecs not found, skipping\"\n"
                       "  SKIP END\n"
                       "ENDIF\n"
                       "\n"
                       "IF NOT EXISTS SYS:Programs/Ibrowse/codecs040fpu/gif.codec.spatch\n"
                       "  ECHO \"040fpu patches not found, skipping\"\n"
                       "  SKIP END\n"
                       "ENDIF\n"
                       "\n"
                       "ECHO \"Patching IBrowse codecs for 040/FPU...\"\n"
                       "\n";
    for (const char* codec : {"gif.codec", "jpeg.codec", "png.codec", "xbm.codec"})
        text += std::string("C:spatch >NIL: -oSYS:Programs/Ibrowse/codecs/") + codec +
                " -pSYS:Programs/Ibrowse/codecs040fpu/" + codec + ".spatch SYS:Programs/Ibrowse/codecs/" +
                codec + "\n";
    // The module gets its own checks because the prerequisites do not cover it. Deleting the patch
    // folders comes last, as the commands above read from codecs040fpu; once it is gone, another
    // run would stop at the third check instead of patching twice.
    return text + "\n"
                  "IF EXISTS SYS:Programs/Ibrowse/codecs/imagedecode.module\n"
                  "  IF EXISTS SYS:Programs/Ibrowse/codecs040fpu/imagedecode.module.spatch\n"
                  "    C:spatch >NIL: -oSYS:Programs/Ibrowse/codecs/imagedecode.module "
                  "-pSYS:Programs/Ibrowse/codecs040fpu/imagedecode.module.spatch "
                  "SYS:Programs/Ibrowse/codecs/imagedecode.module\n"
                  "  ENDIF\n"
                  "ENDIF\n"
                  "\n"
                  "; Clean up patch files\n"
                  "DELETE SYS:Programs/Ibrowse/codecs020fpu ALL FORCE QUIET\n"
                  "DELETE SYS:Programs/Ibrowse/codecs040fpu ALL FORCE QUIET\n"
                  "DELETE SYS:Programs/Ibrowse/codecs060fpu ALL FORCE QUIET\n"
                  "\n"
                  "; Ensure cache directory exists\n"
                  "MAKEDIR >NIL: SYS:Programs/Ibrowse/cache\n"
                  "\n"
                  "ECHO \"IBrowse codec patching complete.\"\n"
                  "\n"
                  "LAB END\n";
}

// The package id is lowercased before comparing but packageID is not, so callers must pass it in
// lower case. An action such as "borderless-icon:Programs/X.info" hands "Programs/X.info" to
// patchBorderlessIcon; actions with other prefixes are ignored here.
void IBrowseAmiSSLStep::applyBorderlessIconActions(const std::string& packageID, FullBuildContext& context) {
    static const std::string prefix = "borderless-icon:";
    for (const auto& package : context.settings.resolvedPackages) {
        if (lowercasedText(package.id) != packageID)
            continue;
        for (const auto& action : package.postInstallActions)
            if (action.starts_with(prefix))
                patchBorderlessIcon(action.substr(prefix.size()), context);
    }
}

// An unusable path from the settings does not end the search; the folders are still tried. The
// folder outranks the name: IBrowse3Key in the staging folder wins over IBrowse.key in the assets.
std::optional<fs::path> IBrowseAmiSSLStep::keyFile(FullBuildContext& context) {
    if (const auto& path = context.settings.ibrowseKeyFilePath; path && !path->empty())
        if (usableKeyFile(*path, context))
            return fs::path(*path);
    std::vector<fs::path> folders;
    if (context.settings.packagesStagingDirPath)
        folders.emplace_back(*context.settings.packagesStagingDirPath);
    folders.push_back(context.assetsRoot / "AmigaFiles" / "LocalAmigaPackages");
    for (const auto& folder : folders)
        for (const char* name : keyFileNames)
            if (usableKeyFile(folder / name, context))
                return folder / name;
    return std::nullopt;
}

void IBrowseAmiSSLStep::installKeyFile(FullBuildContext& context) {
    const auto key = keyFile(context);
    // Having no key is normal and passes without a word, unless the settings named one; then the
    // user is told that it was left out.
    if (!key) {
        if (const auto& chosen = context.settings.ibrowseKeyFilePath; chosen && !chosen->empty())
            context.outcome.leftOut(localized("IBrowse key file"),
                                    localized("%@ is no usable key file, and no other was found", {*chosen}));
        return;
    }
    if (!context.fs().exists(context.bootPart, "Programs/Ibrowse")) {
        context.warnLeftOut(localized("IBrowse key file"), localized("IBrowse is not on the image"),
                            localized("IBrowse key provided, but SYS:Programs/Ibrowse was not found"),
                            FullBuildContext::WarnLine::item);
        return;
    }
    context.log(localized("  -> Installing IBrowse key file: %@", {key->filename().string()}));
    // Written under its own name and again under the fixed one, so IBrowse.key exists whatever the
    // source was called: "my.key" gives both my.key and IBrowse.key. If the source already has
    // that name, both writes go to the same path.
    StepFiles::writeBack(context, *key, context.bootPart, "Programs/Ibrowse/" + key->filename().string());
    StepFiles::writeBack(context, *key, context.bootPart, "Programs/Ibrowse/IBrowse.key");
}

// The image is not checked for the browser here; the script tests for spatch, the codecs and the
// patches itself when it runs on the Amiga.
void IBrowseAmiSSLStep::writeCodecPatchScript(FullBuildContext& context) {
    context.fs().writeScript(codecPatchScript(), context.bootPart, "S/OneTimeRun/Ibrowse");
    context.log(localized("  -> Created OneTimeRun/Ibrowse script for codec patching"));
}

} // namespace BuildKit
