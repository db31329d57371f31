/*
 * Finds a Roadshow LHA archive, unpacks it into scratch folders below the stage directory and
 * copies its parts onto the boot partition. A path from locateArchive goes to unpack for the
 * build, or to plannedInstall for the size estimate; both pick a nested archive through
 * chooseMainArchive from a name-sorted list, so that estimate and build agree. The copying
 * functions read from the unpacked tree, so the Unpacked object must outlive them. A failed copy
 * is reported or passed over here and does not stop the build.
 */
#include "buildkit/steps/network/RoadshowDistribution.hpp"

#include <algorithm>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/network/ArchiveTree.hpp"
#include "diskkit/archives/LHAArchive.hpp"

namespace fs = std::filesystem;

namespace BuildKit::RoadshowDistribution {

namespace {

// Does not follow links, so a dangling link counts as present. A missing path gives not_found and
// one whose status cannot be read gives none, which is why locateArchive tests for both.
fs::file_type typeOf(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type();
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

std::string lowerName(const fs::path& path) {
    return lowercasedText(path.filename().string());
}

} // namespace

std::vector<fs::path> lhaArchivesIn(const fs::path& folder) {
    std::vector<fs::path> archives;
    std::error_code ec;
    // An error while listing ends the loop, and the archives gathered until then are still
    // returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (lowercasedText(it->path().extension().string()) == ".lha")
            archives.push_back(it->path());
    // Directory order is unspecified; sorting makes each "first match" below repeatable. The
    // comparison is case-sensitive, so "Roadshow.lha" comes before "roadshow-demo.lha".
    std::sort(archives.begin(), archives.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return archives;
}

std::optional<fs::path> locateArchive(const FullBuildContext& context, const std::string& variant,
                                      const std::function<bool(const std::string&)>& isDemo) {
    const auto& settings = context.settings;
    if (settings.roadshowArchivePath && !settings.roadshowArchivePath->empty() &&
        typeOf(*settings.roadshowArchivePath) != fs::file_type::not_found &&
        typeOf(*settings.roadshowArchivePath) != fs::file_type::none)
        return fs::path(*settings.roadshowArchivePath);
    std::vector<fs::path> folders;
    if (settings.packagesStagingDirPath)
        folders.emplace_back(*settings.packagesStagingDirPath);
    folders.push_back(context.assetsRoot / "AmigaFiles" / "LocalAmigaPackages");
    folders.push_back(context.assetsRoot / "AmigaFiles" / "Packages" / "Roadshow");
    // Both searches finish in one folder before the next is tried. For "demo", a "Roadshow.lha" in
    // the staging folder therefore wins over a demo archive in the assets.
    for (const auto& folder : folders) {
        const auto archives = lhaArchivesIn(folder);
        if (variant == "demo")
            for (const auto& archive : archives)
                if (isDemo(lowerName(archive)))
                    return archive;
        for (const auto& archive : archives)
            if (lowerName(archive).starts_with("roadshow"))
                return archive;
    }
    return std::nullopt;
}

fs::path chooseMainArchive(const std::vector<fs::path>& nested, const std::string& variant) {
    if (variant == "demo")
        for (const auto& archive : nested)
            if (contains(lowerName(archive), "demo"))
                return archive;
    // With "Roadshow-Compact.lha", "Roadshow-Update.lha" and "Roadshow.lha" and the variant
    // "full", the first two are excluded by name and the third is returned.
    for (const auto& archive : nested) {
        const std::string name = lowerName(archive);
        if (contains(name, "roadshow") && !contains(name, "update") && !contains(name, "compact") &&
            !contains(name, "demo"))
            return archive;
    }
    // Needs a non-empty list; both callers test for that first.
    return nested.front();
}

// A moved-from path has an unspecified value. Clearing both keeps the source's destructor from
// deleting folders that now belong to the new object, as when unpack returns its local by value.
Unpacked::Unpacked(Unpacked&& other) noexcept : folder(std::move(other.folder)), root(std::move(other.root)) {
    other.folder.clear();
    other.root.clear();
}

Unpacked::~Unpacked() {
    // Both paths are equal when the outer folder is itself the stack's root, so the tree is then
    // removed once, below.
    if (!root.empty() && root != folder)
        removeItemIgnoringErrors(root);
    if (!folder.empty())
        removeItemIgnoringErrors(folder);
}

std::optional<Unpacked> unpack(const fs::path& archive, const std::string& variant, const std::string& prefix,
                               const FullBuildContext& context) {
    Unpacked unpacked;
    unpacked.folder = context.stageDir / (prefix + Uuid::random().text());
    std::error_code ec;
    fs::create_directories(unpacked.folder, ec);
    try {
        EngineUnpack::warnNotUnpacked(context, "Roadshow", EngineUnpack::lha(archive, unpacked.folder));
    } catch (const std::exception&) {
        removeItemIgnoringErrors(unpacked.folder);
        return std::nullopt;
    }
    // Set before the nested archive is tried, so the outer folder is already the fallback root.
    unpacked.root = unpacked.folder;
    const auto nested = lhaArchivesIn(unpacked.folder);
    if (nested.empty())
        return unpacked;
    const fs::path main = context.stageDir / ("roadshow-main-" + Uuid::random().text());
    fs::create_directories(main, ec);
    try {
        EngineUnpack::warnNotUnpacked(context, "Roadshow",
                                      EngineUnpack::lha(chooseMainArchive(nested, variant), main));
        unpacked.root = main;
    } catch (const std::exception&) {
        // The destructor knows just folder and root, and root was not changed to this folder, so
        // it has to be removed here.
        removeItemIgnoringErrors(main);
    }
    return unpacked;
}

void plannedInstall(const fs::path& archive, const std::string& variant, BuildWrites& writes) {
    // Two sums are kept: held is what lies in the staging folder, stack is what reaches the image.
    // If nothing is nested they are the same.
    WrittenFiles held;
    held.addArchive(archive);
    WrittenFiles stack = held;
    try {
        const DiskKit::LHAArchive outer(archive);
        std::vector<fs::path> nested;
        for (const auto& member : outer.members())
            if (!member.isDirectory && member.path.find('/') == std::string::npos &&
                lowercasedText(member.path).ends_with(".lha"))
                nested.push_back(member.path);
        if (!nested.empty()) {
            std::sort(nested.begin(), nested.end(),
                      [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
            const std::string main = chooseMainArchive(nested, variant).string();
            for (const auto& member : outer.members())
                if (member.path == main) {
                    const DiskKit::LHAArchive inner(outer.decompressMember(member));
                    // Reset only once the inner archive has opened. If opening throws, stack keeps
                    // the outer archive's files, matching unpack's fallback root. Example: an
                    // outer archive unpacking to 500 KB with a main archive of 900 KB gives 1400
                    // KB held and 900 KB for the image.
                    stack = {};
                    for (const auto& file : inner.members())
                        if (!file.isDirectory)
                            stack.addFile(file.originalSize);
                    held.add(stack);
                }
        }
    } catch (const std::exception&) {
        // An archive that does not unpack installs nothing.
    }
    writes.addScratch(held);
    writes.image.add(stack);
    // The library and the two PPP drivers may be written a second time, and each is counted as
    // large as the largest file. With files of 10, 40 and 200 bytes that adds 600. The empty test
    // avoids dereferencing the end iterator.
    const int64_t largest =
        stack.fileBytes.empty() ? 0 : *std::max_element(stack.fileBytes.begin(), stack.fileBytes.end());
    for (int i = 0; i < 3; ++i)
        writes.image.addFile(largest);
}

void copySystemFolders(const fs::path& workbench, FullBuildContext& context) {
    for (const char* name : systemFolders)
        if (const auto folder = ArchiveTree::folderIn(workbench, name)) {
            // The try sits inside the loop so that a failure with one folder still lets the later
            // ones be copied.
            try {
                context.fs().copyDirectory(*folder, context.bootPart, name);
            } catch (const std::exception&) {
            }
        }
}

void copyStartupScripts(const fs::path& scripts, FullBuildContext& context) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(scripts, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Since typeOf does not follow links, symbolic links are left out along with folders.
        if (typeOf(it->path()) != fs::file_type::regular || EngineFS::isHostJunk(name) ||
            name == "User-Startup" || name == "Network-Startup")
            continue;
        files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    // The path below the S folder is kept: "S/Net/Up" in the distribution lands at "S/Net/Up". A
    // returned error text is deliberately dropped.
    for (const auto& file : files)
        install(file, "S/" + file.lexically_relative(scripts).generic_string(), context);
}

std::optional<std::string> install(const fs::path& host, const std::string& amigaPath,
                                   FullBuildContext& context) {
    try {
        StepFiles::writeBack(context, host, context.bootPart, amigaPath);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

CPUBuild cpuBuild(const fs::path& workbench, bool cpu020) {
    CPUBuild build;
    if (cpu020)
        build.library = ArchiveTree::fileIn(workbench, "Libs/020/bsdsocket.library");
    // Must be read before the fallback below, which also fills library. With cpu020 set but no
    // "Libs/020" copy, library is the plain one and library020 stays false.
    build.library020 = build.library.has_value();
    if (!build.library)
        build.library = ArchiveTree::fileIn(workbench, "Libs/bsdsocket.library");
    build.drivers = ArchiveTree::folderIn(workbench, "Devs/Networks");
    // The plain driver folder stays selected when it has no "020" subfolder, so cpu020 is a
    // preference and not a requirement.
    if (build.drivers && cpu020)
        if (const auto builds = ArchiveTree::folderIn(*build.drivers, "020"))
            build.drivers = builds;
    return build;
}

bool installOrWarn(const fs::path& host, const std::string& amigaPath, FullBuildContext& context,
                   const std::string& item) {
    const auto problem = install(host, amigaPath, context);
    if (problem)
        context.warnLeftOut(item, localized("SYS:%@ could not be written: %@", {amigaPath, *problem}),
                            localized("could not install %@: %@", {amigaPath, *problem}));
    return !problem;
}

} // namespace BuildKit::RoadshowDistribution
