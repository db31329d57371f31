/*
 * Takes a recipe's operations one after another, sends each to the handler for its kind, and
 * gathers what came of it in one `Result`. A typical handler first judges the paths as text, then
 * looks for the source below the unpack folder, then makes the place below the staging folder and
 * copies. Operations share the staging tree, so their order counts: stripping, merging and
 * permission changes see only what earlier operations have staged. A source that is not there is
 * skipped without an entry in any list. `deferredCapabilities` reads the same recipe without
 * touching the disk, so it can be asked before `run`.
 */
#include "buildkit/packages/RecipeRunner.hpp"

#include <algorithm>

#include "amigapkg/receipts/ReceiptDB.hpp"
#include "buildkit/nativecore/ConfinedFolder.hpp"
#include "buildkit/packages/HostFileOperations.hpp"
#include "buildkit/packages/PackageRecipeConverter.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "diskkit/volume/HostPathResolver.hpp"

namespace fs = std::filesystem;

namespace BuildKit::RecipeRunner {

namespace {

namespace Ops = AmigaPkg::RecipeOps;
using Capability = AmigaPkg::PackageRecipeCapability;

// The cast to unsigned char matters: `toupper` is undefined for a negative char, which a byte
// above 0x7F can be.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes every slash at the end, so "Libs//" gives "Libs" and "/" gives an empty string, which
// stands for the staging root.
std::string trimTrailingSlashes(std::string s) {
    while (s.ends_with("/"))
        s.pop_back();
    return s;
}

// The staging folder of a placement prefix, or none for a prefix the host does not know.
std::optional<std::string> placementFolder(const std::string& prefix) {
    // Names must stay in upper case, because only the recipe's prefix is folded before the
    // comparison. The empty folder of SYS means the staging root and differs from no value, which
    // means an unknown prefix.
    static const std::vector<std::pair<std::string, std::string>> table{
        {"BUNDRA", std::string(AmigaPkg::ReceiptDBLayout::drawer)},
        {"LIBS", "Libs"},
        {"DEVS", "Devs"},
        {"FONTS", "Fonts"},
        {"S", "S"},
        {"C", "C"},
        {"L", "L"},
        {"ENVARC", "Prefs/Env-Archive"},
        {"SYS", ""},
    };
    for (const auto& [name, folder] : table)
        if (name == upper(prefix))
            return folder;
    return std::nullopt;
}

// The placement destination, or none when the prefix is unknown.
std::optional<std::string> placementDestination(const std::string& dest) {
    // Splits at the first colon only. "LIBS:mui/" becomes "Libs" plus "mui/" and ends as
    // "Libs/mui"; "SYS:" ends empty. A second colon stays in the remainder, where `isConfinedPath`
    // refuses it later.
    const size_t colon = dest.find(':');
    if (colon == std::string::npos)
        return trimTrailingSlashes(dest);
    const auto folder = placementFolder(dest.substr(0, colon));
    if (!folder)
        return std::nullopt;
    const std::string rest = dest.substr(colon + 1);
    std::string joined = folder->empty() ? rest : rest.empty() ? *folder : *folder + "/" + rest;
    return trimTrailingSlashes(joined);
}

// The error is dropped here; a folder that could not be made shows up only in the operations that
// need it.
void makeFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
}

// Looks at the item itself and does not follow a link, so a link answers false even when it points
// to a real file. A missing item also answers false.
bool isRegularOrFolder(const fs::path& p) {
    std::error_code ec;
    const auto t = fs::symlink_status(p, ec).type();
    return t == fs::file_type::regular || t == fs::file_type::directory;
}

// State of one run. The two paths are references, so a Runner must not outlive the arguments it
// was built from; `result` grows with each operation and is handed out at the end.
struct Runner {
    const fs::path& extract;
    const fs::path& staging;
    Result result;

    void refuse(std::string_view op, const std::string& path) {
        result.refusedOps.push_back(std::string(op) + "(" + path + ")");
    }

    // Copies an item found in the archive to a staged name; answers whether something was
    // staged. A copy that fails is listed, so the install stops before the volume is touched.
    bool stage(std::string_view op, const std::string& what, const fs::path& source, const fs::path& target) {
        if (!copyItemReplacing(source, target)) {
            result.failedOps.push_back(std::string(op) + "(" + what + ")");
            return false;
        }
        // A copy that reported success counts only when a real file or folder now stands at the
        // target. Otherwise the answer is false without an entry in `failedOps`.
        return isRegularOrFolder(target);
    }

    // A folder of the staging tree, made with its parents; none when the way there is not a chain
    // of real folders.
    std::optional<fs::path> stagedFolder(const std::string& relative) const {
        const ConfinedFolder folder(staging);
        if (!folder.makeDirectories(relative))
            return std::nullopt;
        return folder.locate(relative);
    }

    // An item of the staging tree whose parent folder is made; none when that fails or a link
    // stands at the item's place.
    std::optional<fs::path> stagedItem(const std::string& relative) const {
        // Only the parent is made, never the item. "Libs/mui/x.library" makes "Libs/mui" and
        // returns that folder plus "x.library"; a name without a slash has the staging root as its
        // parent.
        const size_t slash = relative.rfind('/');
        const auto parent = stagedFolder(slash == std::string::npos ? "" : relative.substr(0, slash));
        if (!parent || ConfinedFolder(staging).kind(relative) == EntryKind::link)
            return std::nullopt;
        return *parent / (slash == std::string::npos ? relative : relative.substr(slash + 1));
    }

    // Resolves a path of the archive (components matched ignoring case), refusing links.
    std::optional<fs::path> archiveItem(const std::string& src) {
        // The resolver supplies the spelling found on disk. Its answer is made relative again,
        // which is plain text work, and sent through `confinedJoin`, so that the link rule applies
        // to the real names and not to the recipe's spelling.
        const auto found = DiskKit::HostPathResolver::resolve(src, extract);
        if (!found)
            return std::nullopt;
        return confinedJoin(extract, found->lexically_relative(extract).generic_string());
    }

    // Handles both a plain path and a pattern. Here `dest` is the folder that receives the items,
    // whereas in `copyTree` it is the name of the copy itself. An empty source means nothing to do
    // and is not refused.
    void copyGlob(const Ops::CopyGlob& op) {
        if (op.src.empty())
            return;
        const std::string rename =
            op.rename ? PackageRecipeConverter::normalizePath(*op.rename) : std::string();
        // All three paths are judged before any folder is made, so a refused operation leaves no
        // trace in staging. An absent rename is an empty string, which passes as confined.
        if (!isConfinedPath(op.src) || !isConfinedPath(op.dest) || !isConfinedPath(rename)) {
            refuse("copyGlob", op.src + " -> " + op.dest + (rename.empty() ? "" : " as " + rename));
            return;
        }
        // Made before the source is looked up, so the folder exists in staging even when nothing
        // is found to put in it.
        const auto destination = stagedFolder(op.dest);
        if (!destination)
            return;
        // Pattern branch: one failing item is listed by itself while the other matches still
        // count. The rename is used only for a source without "*".
        if (op.src.find('*') != std::string::npos) {
            std::vector<std::string> failed;
            result.filesStaged += copyMatching(op.src, extract, *destination, &failed);
            for (const auto& item : failed)
                result.failedOps.push_back("copyGlob(" + item + " -> " + op.dest + ")");
            return;
        }
        const auto found = archiveItem(op.src);
        if (!found)
            return;
        // Without a rename the item keeps the archive's own name, whatever case the recipe wrote.
        const std::string name = rename.empty() ? found->filename().string() : lastComponent(rename);
        // Only the last component of a rename is used: source "Foo" with rename "Tools/Bar" and
        // destination "Programs" is staged as "Programs/Bar".
        if (stage("copyGlob", op.src + " -> " + op.dest + "/" + name, *found, *destination / name))
            ++result.filesStaged;
    }

    // Empty paths are refused here, although `isConfinedPath` accepts them, because they would
    // name the whole unpack folder or the staging root as the item to copy or replace.
    void copyTree(const Ops::CopyTree& op) {
        if (!isConfinedPath(op.src) || op.src.empty() || !isConfinedPath(op.dest) || op.dest.empty())
            return refuse("copyTree", op.src + " -> " + op.dest);
        const auto found = archiveItem(op.src);
        if (!found)
            return;
        // The destination names the copy: source "Foo" with destination "Programs/Bar" arrives as
        // "Programs/Bar", not "Programs/Bar/Foo". The whole tree adds one to `filesStaged`,
        // however many files it holds.
        const auto destination = stagedItem(op.dest);
        if (destination && stage("copyTree", op.src + " -> " + op.dest, *found, *destination))
            ++result.filesStaged;
    }

    // An unknown prefix is deferred and not refused, matching what `deferredCapabilities` reports
    // for the same recipe. An empty destination is valid and means the staging root.
    void placeFile(const Ops::PlaceFile& op) {
        const auto dest = placementDestination(op.dest);
        if (!dest) {
            result.deferredOps.push_back("placeFile(" + op.dest + ")");
            return;
        }
        if (!isConfinedPath(op.src) || op.src.empty() || !isConfinedPath(*dest))
            return refuse("placeFile", op.src + " -> " + op.dest);
        // Joined as written, without the caseless lookup of `archiveItem`. The source is checked
        // before staging is changed, so a missing one neither makes a folder nor removes an
        // earlier file.
        const auto source = confinedJoin(extract, op.src);
        if (!source || !isRegularOrFolder(*source))
            return;
        const auto folder = stagedFolder(*dest);
        if (!folder)
            return;
        std::error_code ec;
        // Keeps the file's own name and drops its folders: "mui/x.library" placed at "LIBS:"
        // becomes "Libs/x.library".
        const fs::path target = *folder / lastComponent(op.src);
        fs::remove_all(target, ec);
        if (stage("placeFile", op.src + " -> " + op.dest, *source, target))
            ++result.filesStaged;
    }

    // Works only from the fallback icon; without one the operation does nothing. The fallback must
    // be a regular file, so a folder or link of that name is passed over.
    void drawerIcon(const Ops::DrawerIcon& op) {
        const std::string fallback = op.fallback.value_or("");
        if (!isConfinedPath(op.dest) || op.dest.empty() || !isConfinedPath(fallback))
            return refuse("drawerIcon", op.dest);
        if (fallback.empty())
            return;
        const auto icon = archiveItem(fallback);
        std::error_code ec;
        if (!icon || fs::symlink_status(*icon, ec).type() != fs::file_type::regular)
            return;
        const auto target = stagedItem(op.dest);
        if (!target)
            return;
        fs::remove_all(*target, ec);
        if (!stage("drawerIcon", op.dest, *icon, *target))
            return;
        // Patches the staged copy, so the unpacked icon keeps its type and can serve another
        // operation.
        try {
            DiskKit::IconPatcher::patchTypeDrawer(target->string());
        } catch (...) {
            // An icon that cannot be patched is still the package's icon.
        }
        ++result.filesStaged;
    }

    // An empty scope is allowed and means the whole staging tree. A scope that is missing or is
    // not a real folder is skipped silently, so this operation must come after those that fill it.
    void setExec(const Ops::SetExec& op) {
        if (!isConfinedPath(op.scope))
            return refuse("setExec", op.scope);
        const auto folder = confinedJoin(staging, op.scope);
        std::error_code ec;
        if (!folder || fs::symlink_status(*folder, ec).type() != fs::file_type::directory)
            return;
        // The longer list applies only when the scope is exactly "Programs"; "Programs/Foo" or
        // "programs" gets just ".info".
        const std::vector<std::string> suffixes =
            op.scope == "Programs"
                ? std::vector<std::string>{".info", ".readme", ".txt", ".doc", ".guide", ".catalog"}
                : std::vector<std::string>{".info"};
        // Depth 2 passes 2 and false, depth 0 passes 0 and true. A negative depth is raised to 0
        // but still passes false, since the flag looks at the recipe's own value.
        markExecutable(*folder, 1, static_cast<int>(std::max<int64_t>(op.depth, 0)), op.depth == 0, suffixes);
    }

    // Stages nothing: the request goes to the caller in `scriptInjects`, with the overlay path and
    // marker checked before it is handed on.
    void scriptInject(const Ops::ScriptInject& op) {
        if (!isConfinedPath(op.overlay) || op.overlay.empty() || !isSafeMarker(op.marker))
            return refuse("scriptInject", op.overlay + " as " + op.marker);
        result.scriptInjects.push_back({op.target, op.overlay, op.marker, op.mode});
    }

    void handle(const AmigaPkg::PackageRecipeOp& op) {
        // Each branch is compiled only for its own type, which the handlers with their different
        // parameter types require. The final branch takes every kind not named above, so a kind
        // added to the variant is reported as "prePostScript" until it gets a branch here;
        // `deferredCapabilities` needs the matching change.
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, Ops::CopyGlob>)
                    copyGlob(value);
                else if constexpr (std::is_same_v<T, Ops::CopyTree>)
                    copyTree(value);
                else if constexpr (std::is_same_v<T, Ops::PlaceFile>)
                    placeFile(value);
                else if constexpr (std::is_same_v<T, Ops::DrawerIcon>)
                    drawerIcon(value);
                else if constexpr (std::is_same_v<T, Ops::SetExec>)
                    setExec(value);
                else if constexpr (std::is_same_v<T, Ops::ScriptInject>)
                    scriptInject(value);
                else if constexpr (std::is_same_v<T, Ops::StripJunk>) {
                    // Cleans the whole staging tree, not just one operation's items. Files staged
                    // by a later operation are not affected.
                    removeHostJunkFiles(staging);
                    removeFiles(staging, {"Install", "Install.info", "Install *", "Install *.info",
                                          "*.installer", "*.installer.info"});
                } else if constexpr (std::is_same_v<T, Ops::MergeNested>)
                    flattenDoubledFolders(staging);
                else if constexpr (std::is_same_v<T, Ops::TooltypeEdit>)
                    result.deferredOps.push_back("tooltypeEdit");
                else if constexpr (std::is_same_v<T, Ops::MakeAssign>)
                    result.deferredOps.push_back("makeAssign");
                else if constexpr (std::is_same_v<T, Ops::CpuPlaceFile>)
                    result.deferredOps.push_back("cpuPlaceFile");
                else
                    result.deferredOps.push_back("prePostScript");
            },
            op.value);
    }
};

} // namespace

// Judges the text alone and never looks at the disk; links are the concern of `confinedJoin`.
bool isConfinedPath(std::string_view path) {
    if (path.starts_with("/"))
        return false;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ':' || c == '\\')
            return false;
    size_t start = 0;
    // The comparison includes the end, so an empty path and the empty part after a final slash are
    // examined too. Only whole components count: "a/../b" is refused at its second part, while
    // "a..b" and "a//b" pass.
    while (start <= path.size()) {
        const size_t end = path.find('/', start);
        const std::string_view part =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part == ".." || part == ".")
            return false;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return true;
}

// The length is in bytes. Bytes from 0x80 up pass, so accented text is allowed, while a line break
// fails and keeps the marker on one line.
bool isSafeMarker(std::string_view marker) {
    if (marker.empty() || marker.size() > 64)
        return false;
    return std::all_of(marker.begin(), marker.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
}

// A result does not promise that the item exists, so callers that read it check its type
// themselves. The last component gets its own link test.
std::optional<fs::path> confinedJoin(const fs::path& root, std::string_view relative) {
    if (!isConfinedPath(relative))
        return std::nullopt;
    const ConfinedFolder folder(root);
    const auto path = folder.locate(relative);
    if (!path || folder.kind(relative) == EntryKind::link)
        return std::nullopt;
    return path;
}

std::vector<std::string> deferredCapabilities(const AmigaPkg::PackageRecipe& recipe) {
    std::vector<std::string> names;
    // A linear search keeps the order of first use, which a sorted set would lose: assign,
    // tooltype, assign gives two names, assign first.
    auto add = [&](std::string_view name) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.emplace_back(name);
    };
    // A placement counts only if `placementDestination` finds no folder, the same test `placeFile`
    // makes, so the forecast and the run agree.
    for (const auto& op : recipe.ops) {
        if (std::holds_alternative<Ops::TooltypeEdit>(op.value))
            add(Capability::tooltypeEdit);
        else if (std::holds_alternative<Ops::MakeAssign>(op.value))
            add(Capability::makeAssign);
        else if (std::holds_alternative<Ops::CpuPlaceFile>(op.value))
            add(Capability::placeFileCPU);
        else if (std::holds_alternative<Ops::PreScript>(op.value) ||
                 std::holds_alternative<Ops::PostScript>(op.value) ||
                 std::holds_alternative<Ops::RemoveScript>(op.value))
            add(Capability::prePostScript);
        else if (const auto* place = std::get_if<Ops::PlaceFile>(&op.value);
                 place && !placementDestination(place->dest))
            add(Capability::placeFile);
    }
    return names;
}

// Refused or failed operations do not end the loop, so the result lists all of them together. An
// existing staging folder is not emptied first; its contents become part of the outcome.
Result run(const AmigaPkg::PackageRecipe& recipe, const fs::path& extractDir, const fs::path& stagingDir) {
    makeFolder(stagingDir);
    Runner runner{extractDir, stagingDir, {}};
    for (const auto& op : recipe.ops)
        runner.handle(op);
    return runner.result;
}

} // namespace BuildKit::RecipeRunner
