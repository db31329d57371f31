/*
 * Makes sure the staged system has Tools/HDToolBox and an icon for it. installHDToolBox tries its
 * sources in turn: the root of the tree, the HDSetup floppy images in Install, then the whole
 * tree. Each step runs only while Tools/HDToolBox is not yet a file, so the first source that
 * delivers wins. The icon is settled after the program, and the cleanup of the root comes last.
 */
#include <algorithm>

#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"

namespace BuildKit::OSInstallStaging {

namespace fs = std::filesystem;
using namespace DiskKit;

namespace {

// A found program and, beside it, its icon when that is a file.
void placeProgram(const StagedTree& sys, const StagedTree& from, const std::string& program) {
    sys.makeDirectories("Tools");
    // Callers come here when no file has this name, so what exists is something else, such as a
    // folder, and must go before the copy.
    if (sys.exists("Tools/HDToolBox"))
        sys.remove("Tools/HDToolBox");
    sys.copyFile(from, program, "Tools/HDToolBox");
    // The icon is looked for under the program's found name, so "Install/HDTools.info" becomes
    // "Tools/HDToolBox.info". An icon already in place is kept.
    if (!sys.isFile("Tools/HDToolBox.info") && from.isFile(program + ".info"))
        sys.copyFile(from, program + ".info", "Tools/HDToolBox.info");
}

} // namespace

void copyIfMissing(const StagedTree& folder, const std::string& source, const std::string& destination) {
    // Anything at the destination, even a folder, prevents the copy.
    if (!folder.exists(destination))
        folder.copyFile(source, destination);
}

std::optional<std::string> findFileNamed(const std::vector<std::string>& names, const StagedTree& root,
                                         const std::string& folder, std::optional<int> depthLimit) {
    // Names match in any case, and their order gives no preference: the first file the walk meets
    // with one of them is the result.
    std::vector<std::string> wanted;
    for (const auto& name : names)
        wanted.push_back(lowercased(name));
    // Depth 1 means directly in the folder. For folder "Install/Disk" the base is 2, so
    // "Install/Disk/HDTools" is 3 - 2 = 1; for the root the base is 0.
    const auto baseDepth = folder.empty() ? 0 : std::count(folder.begin(), folder.end(), '/') + 1;
    std::optional<std::string> found;
    root.walk(folder, [&](const std::string& path, EntryKind kind) {
        const auto depth = std::count(path.begin(), path.end(), '/') + 1 - baseDepth;
        if (depthLimit && depth > *depthLimit)
            return StagedTree::Walk::skip;
        if (kind == EntryKind::file &&
            std::find(wanted.begin(), wanted.end(), lowercased(relativeName(path))) != wanted.end()) {
            found = path;
            return StagedTree::Walk::stop;
        }
        return StagedTree::Walk::descend;
    });
    return found;
}

std::vector<fs::path> hdSetupADFs(const std::vector<fs::path>& urls) {
    std::vector<fs::path> kept;
    for (const auto& url : urls) {
        // "HDSetup3.2.ADF" is kept and "MyHDSetup.adf" is not. The input order is preserved; the
        // caller sorts.
        const std::string lower = lowercased(url.filename().string());
        if (lower.starts_with("hdsetup") && lower.ends_with(".adf"))
            kept.push_back(url);
    }
    return kept;
}

void installHDToolBox(const StagedTree& sys, const fs::path& stageDir, const BuildLog& log, bool isClassic,
                      bool hasFatRoot) {
    // HDToolBox comes before HDTools, which is used only if the first did not fill
    // Tools/HDToolBox.
    for (const char* top : {"HDToolBox", "HDTools"}) {
        if (!sys.isFile(top) || sys.isFile("Tools/HDToolBox"))
            continue;
        sys.makeDirectories("Tools");
        copyIfMissing(sys, top, "Tools/HDToolBox");
        if (sys.isFile(std::string(top) + ".info"))
            copyIfMissing(sys, std::string(top) + ".info", "Tools/HDToolBox.info");
    }
    const std::vector<std::string> programs = {"HDToolBox", "HDTools"};
    if (!sys.isFile("Tools/HDToolBox") && sys.isDirectory("Install")) {
        std::vector<fs::path> images;
        // These are bare names from the top level of Install, so reading one later needs the
        // "Install/" prefix again.
        for (const auto& entry : sys.list("Install"))
            if (entry.kind == EntryKind::file)
                images.push_back(entry.name);
        const ConfinedFolder stage(stageDir);
        const ConfinedFolder scratch(stageDir / "hdsetup-adf-extract");
        for (const auto& image : sortedByFileName(hdSetupADFs(images))) {
            // Emptied for each image, so the search below sees only this image's files and not
            // those of an earlier image or run.
            stage.remove("hdsetup-adf-extract");
            stage.makeDirectories("hdsetup-adf-extract");
            log(localized("==> Extracting HDSetup ADF for HDToolBox fallback: %@", {image.string()}));
            try {
                // A floppy image opens from a file of this computer: the staged one is put there
                // first, whichever tree holds it.
                const auto bytes = sys.readFile("Install/" + image.string());
                const auto target = stage.locate("hdsetup-adf-extract");
                // If the image cannot be read, located or written, nothing is unpacked, the search
                // finds nothing and the next image gets its turn.
                if (bytes && target && stage.writeFile("hdsetup.adf", *bytes))
                    if (const auto adf = stage.locate("hdsetup.adf"))
                        FFSFileSystem::openADF(*adf, true)->extractToHost("", *target);
            } catch (const std::exception&) {
                // A damaged image may still have yielded the program; the search decides.
            }
            // Outside the try block, so the temporary image is removed after a failed extraction
            // too.
            stage.remove("hdsetup.adf");
            if (auto program = findFileNamed(programs, scratch, "")) {
                placeProgram(sys, scratch, *program);
                break;
            }
        }
    }
    if (!sys.isFile("Tools/HDToolBox")) {
        // Searches every folder of the tree at any depth, with the tree as both source and target
        // of the copy.
        if (auto program = findFileNamed(programs, sys, "")) {
            log(localized("==> Found HDToolBox candidate outside SYS:Tools: %@", {relativeName(*program)}));
            placeProgram(sys, sys, *program);
        }
    }
    if (sys.isFile("Tools/HDToolBox") && !sys.isFile("Tools/HDToolBox.info")) {
        log(localized("==> HDToolBox binary present but .info missing; searching for donor icon"));
        // A real icon from anywhere in the tree is preferred. Only without one does another tool's
        // icon in Tools serve, DiskDoctor's before GraphicDump's; with neither, the program stays
        // without an icon.
        if (auto icon = findFileNamed({"HDToolBox.info", "HDTools.info"}, sys, "")) {
            sys.copyFile(*icon, "Tools/HDToolBox.info");
            log(localized("==> Copied %@ -> Tools/HDToolBox.info", {relativeName(*icon)}));
        } else {
            for (const char* donor : {"DiskDoctor.info", "GraphicDump.info"}) {
                if (!sys.isFile(std::string("Tools/") + donor))
                    continue;
                sys.copyFile(std::string("Tools/") + donor, "Tools/HDToolBox.info");
                log(localized("==> Using %@ as fallback icon for HDToolBox.info", {donor}));
                break;
            }
        }
    }
    // Runs whether or not a program was found, and after the last search, since the steps above
    // read from the root it works on.
    cleanStagingRoot(sys, log, isClassic, hasFatRoot);
}

} // namespace BuildKit::OSInstallStaging
