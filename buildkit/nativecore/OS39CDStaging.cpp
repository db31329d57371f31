/*
 * Stages an OS 3.9 CD by laying its trees over each other in the staged system: the Workbench 3.5
 * base, the 3.9 files, the Reboot command and, on request, the root Locale drawer. Later layers
 * replace files of earlier ones, so their order decides which version stays. stageOS39CD picks the
 * layers, extractTreeMerging checks the top of each tree, and the recursive extractLevel writes it
 * through the StagedTree. Only the base is required; the other layers are skipped when the CD
 * lacks them.
 */
#include <set>

#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/ConfinedFolder.hpp"
#include "buildkit/nativecore/ISOStaging.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/formats/HostNames.hpp"
#include "diskkit/formats/ShownText.hpp"
#include "diskkit/iso9660/ISO9660Image.hpp"

namespace BuildKit::ISOStaging {

namespace fs = std::filesystem;
using namespace DiskKit;

namespace {

// Deeper than any install CD; a hostile one nests its records without end.
constexpr int maxTreeDepth = 64;

// A reader error gives the same answer as an absent path, so the caller alone decides whether the
// item is required or optional.
std::optional<ISO9660Image::Entry> cdEntry(ISO9660Image& image, const std::string& path) {
    try {
        return image.entry(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Only builds the exception; the caller throws it. The path it carries is relative to the staged
// tree, not a full host path.
fs::filesystem_error refused(const std::string& what, const std::string& path) {
    return fs::filesystem_error(what, path, std::make_error_code(std::errc::permission_denied));
}

// A CD file laid over the staged system replaces a file (or a link) of its name, never a folder.
void placeFile(ISO9660Image& image, const ISO9660Image::Entry& entry, const StagedTree& folder,
               const std::string& target) {
    // Tested before the CD file is read, so a clash leaves the folder and what is in it as they
    // were.
    if (folder.isDirectory(target))
        throw fs::filesystem_error("cannot replace a directory with a file", target,
                                   std::make_error_code(std::errc::is_a_directory));
    if (!folder.writeFile(target, image.readFile(entry)))
        throw refused("refusing to write through a link", target);
}

// Copies one CD folder depth first. visited and names are shared by the whole recursion, while
// depth grows by one for each nested folder.
void extractLevel(ISO9660Image& image, const std::string& cdPath, const ISO9660Image::Entry& directory,
                  const StagedTree& folder, const std::string& destination, HostNameChooser& names,
                  std::set<int64_t>& visited, int depth) {
    // A folder is known by its start block, so a record that points back at a parent fails the
    // insert, and so does a second record for the same block elsewhere in the tree. The top has
    // depth 0: 64 levels below it pass and the 65th throws.
    if (depth > maxTreeDepth || !visited.insert(directory.extentLBA).second)
        throw ISO9660Error::directoryCycle(cdPath);
    // Done before the children are listed, so a drawer with no entries is staged too.
    if (!folder.makeDirectories(destination))
        throw refused("cannot create a folder (a file or a link stands in the way)", destination);
    for (const auto& child : image.list(directory)) {
        const std::string childPath = cdPath + "/" + child.name;
        const std::string hostName = names.choose(destination, child.name, childPath);
        const std::string target = joinRelative(destination, folder.resolveName(destination, hostName));
        if (child.isDirectory) {
            // A link in the folder's place is removed so that the next call can make a real folder
            // there. A plain file is left alone, and makeDirectories then refuses.
            if (folder.kind(target) == EntryKind::link)
                folder.remove(target);
            extractLevel(image, childPath, child, folder, target, names, visited, depth + 1);
            continue;
        }
        placeFile(image, child, folder, target);
    }
}

} // namespace

void extractTreeMerging(ISO9660Image& image, const std::string& cdPath, const StagedTree& folder,
                        const std::string& destination, HostNameChooser& names) {
    // Unlike cdEntry, this lookup lets reader errors through; an absent path or a plain file
    // throws pathNotFound. Each call starts with its own empty visited set, so cycles are looked
    // for within one tree.
    auto top = image.entry(cdPath);
    if (!top || !top->isDirectory)
        throw ISO9660Error::pathNotFound(cdPath);
    std::set<int64_t> visited;
    extractLevel(image, cdPath, *top, folder, destination, names, visited, 0);
}

void stageOS39CD(const std::string& isoPath, const StagedTree& sys, bool mergeRootLocale,
                 const BuildLog& log) {
    log(localized("==> Opening ISO (native ISO9660 reader)"));
    // The optional lets the reader be built inside the try block, where its error gets the
    // localised line, and still live for the rest of the function.
    std::optional<ISO9660Image> image;
    try {
        image.emplace(fs::path(isoPath));
    } catch (const std::exception& error) {
        throw NativeBuildEngineError::buildFailed(
            localized("ISO open failed for %@: %@", {isoPath, std::string(error.what())}));
    }
    // This drawer is what identifies the CD. The check comes before the first write, so a wrong CD
    // leaves the staged tree untouched.
    auto base = cdEntry(*image, "OS-Version3.9/Workbench3.5");
    if (!base || !base->isDirectory)
        throw NativeBuildEngineError::buildFailed(
            localized("ISO is not an OS 3.9 CD (missing OS-Version3.9/Workbench3.5)"));
    // One chooser serves all the tree copies, so the renames logged at the end cover every layer
    // copied with it.
    HostNameChooser names;
    log(localized("==> Copying Workbench 3.5 base files to host staging"));
    extractTreeMerging(*image, "OS-Version3.9/Workbench3.5", sys, "", names);
    // Has to follow the base: a file found in both trees ends up as the 3.9 one.
    auto overlay = cdEntry(*image, "OS-Version3.9/Workbench3.9");
    if (overlay && overlay->isDirectory) {
        log(localized("==> Overlaying Workbench 3.9 updated files"));
        extractTreeMerging(*image, "OS-Version3.9/Workbench3.9", sys, "", names);
    }
    auto reboot = cdEntry(*image, "OS-Version3.9/Install-Tools/Reboot");
    if (reboot && !reboot->isDirectory) {
        // The C drawer is made first in case the layers above brought none.
        const std::string folder = sys.resolveName("", "C");
        sys.makeDirectories(folder);
        const std::string target = joinRelative(folder, sys.resolveName(folder, "Reboot"));
        placeFile(*image, *reboot, sys, target);
        log(localized(
            "==> Installed C:Reboot from the 3.9 CD Install-Tools (enables the first-boot reboot)"));
    }
    // Runs last, so a file of the root Locale drawer replaces one of the same name from the
    // Workbench trees.
    if (mergeRootLocale) {
        auto locale = cdEntry(*image, "Locale");
        if (locale && locale->isDirectory) {
            log(localized("==> Locale fallback: merging ISO root Locale drawer"));
            extractTreeMerging(*image, "Locale", sys, sys.resolveName("", "Locale"), names);
        }
    }
    for (const HostRename& rename : names.renamed())
        log(localized("==> %@ on the CD has a name this computer's files cannot have: %@",
                      {shownText(rename.sourcePath), shownText(describeHostRename(rename))}));
    log(localized("==> Workbench version detected: 3.9 (from OS 3.9 CD ISO structure)"));
}

} // namespace BuildKit::ISOStaging
