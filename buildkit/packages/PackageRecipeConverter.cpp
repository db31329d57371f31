/*
 * Converts the rows found for an archive into an ordered list of recipe operations, and offers
 * helpers for capability names and single-application recipes. recipe() goes over the rows twice,
 * first for file copies and the steps that tidy up after them, then for startup-script additions,
 * which therefore come last. Source, destination and overlay paths pass through normalizePath and
 * then isConfined, and a row that fails is dropped while the others are kept.
 */
#include "buildkit/packages/PackageRecipeConverter.hpp"
#include "amigapkg/text/UnicodeText.hpp"

#include <algorithm>

#include "buildkit/packages/AminetArchiveNames.hpp"
#include "buildkit/packages/AminetRules.hpp"

namespace BuildKit::PackageRecipeConverter {

namespace {

using AmigaPkg::PackageRecipe;
using AmigaPkg::PackageRecipeOp;
namespace Ops = AmigaPkg::RecipeOps;

std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::string upper(std::string s) {
    // The unsigned char parameter matters: std::toupper is undefined for negative values, which a
    // plain char can hold for bytes outside ASCII.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// Whole components are compared, so "a..b/c" passes and "a/../b" does not. A ":" is refused
// because on the Amiga it ends a volume or assign name. An empty path passes, which recipe()
// allows for a destination; it tests the source and overlay for emptiness itself.
bool isConfined(const std::string& path) {
    if (path.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    while (true) {
        const size_t end = path.find('/', start);
        if (path.substr(start, end == std::string::npos ? std::string::npos : end - start) == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

} // namespace

const std::set<std::string>& iconPatchPackageNames() {
    static const std::set<std::string> names{"iGame", "LumiFTP"};
    return names;
}

std::string normalizePath(std::string_view path) {
    std::string s(path);
    // Backslashes are turned first so that the later steps see them as separators: ".\Libs\\foo\"
    // becomes "./Libs//foo/" and ends as "Libs/foo". A ".." component is left in place for
    // isConfined to find.
    std::replace(s.begin(), s.end(), '\\', '/');
    s = trimBlanks(s);
    if (s.starts_with("./"))
        s.erase(0, 2);
    while (s.starts_with("/"))
        s.erase(0, 1);
    for (size_t at; (at = s.find("//")) != std::string::npos;)
        s.erase(at, 1);
    while (s.ends_with("/"))
        s.pop_back();
    return s;
}

std::optional<PackageRecipe> recipe(std::string_view archive, std::string_view rulesCSV) {
    if (AminetArchiveNames::isSpecialArchive(archive) || AminetExplicitArchive::handles(archive))
        return std::nullopt;
    const auto rows = AminetRules::installRows(archive, rulesCSV);
    if (rows.empty())
        return std::nullopt;

    std::vector<PackageRecipeOp> ops;
    for (const auto& row : rows) {
        const std::string src = normalizePath(row.src);
        const std::string dest = normalizePath(row.loc);
        if (src.empty() || !AminetRules::isSystemDrive(row.drive) || !isConfined(src) || !isConfined(dest))
            continue;
        const std::string rename = trimBlanks(row.newFilename);
        if (!rename.empty() && !isConfined(rename))
            continue;
        ops.push_back({Ops::CopyGlob{src, dest, AmigaPkg::lowercased(row.copyRecursive) == "true",
                                     rename.empty() ? std::nullopt : std::optional<std::string>(rename),
                                     std::nullopt}});
    }
    // These steps work on copied files, so they are added once, after all copies, and are left out
    // when the recipe holds only script overlays.
    if (!ops.empty()) {
        ops.push_back({Ops::StripJunk{}});
        ops.push_back({Ops::MergeNested{}});
        for (const char* scope : {"C", "L", "S", "Devs", "Prefs", "Tools", "System", "Classes"})
            ops.push_back({Ops::SetExec{scope, 0}});
        ops.push_back({Ops::SetExec{"Programs", 2}});
    }
    for (const auto& row : rows) {
        // Only the word "false" switches a script row off; an empty mode keeps it.
        if (row.scriptTarget.empty() || row.scriptChanges.empty() ||
            AmigaPkg::lowercased(row.scriptMode) == "false")
            continue;
        if (upper(normalizePath(row.scriptTarget)) != "S/USER-STARTUP")
            continue;
        const std::string overlay = normalizePath(row.scriptChanges);
        if (overlay.empty() || !isConfined(overlay))
            continue;
        // The marker is the overlay's file name without its "User-Startup_" prefix (13 characters)
        // and ".txt" ending, so "S/User-Startup_Foo.txt" gives "Foo". Both are matched with exact
        // letter case.
        std::string marker =
            overlay.substr(overlay.rfind('/') == std::string::npos ? 0 : overlay.rfind('/') + 1);
        if (marker.starts_with("User-Startup_"))
            marker.erase(0, 13);
        if (marker.ends_with(".txt"))
            marker.erase(marker.size() - 4);
        ops.push_back({Ops::ScriptInject{"S:User-Startup", overlay, marker, "append", std::nullopt}});
    }
    if (ops.empty())
        return std::nullopt;
    return PackageRecipe{1, std::move(ops)};
}

std::vector<std::string> capabilities(std::string_view archive, const PackageRecipe& recipe) {
    std::vector<std::string> names = AmigaPkg::PackageRecipeCapability::required(recipe);
    const auto package = AminetRules::packageName(archive);
    if (package && iconPatchPackageNames().count(*package))
        names.emplace_back(AmigaPkg::PackageRecipeCapability::iconPatch);
    // std::unique removes only neighbouring repeats, so the names must be sorted first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

PackageRecipe simpleAppRecipe(const std::string& appName, const std::string& destPath) {
    // With appName "Foo" and destPath "Programs/Foo" the icon becomes "Programs/Foo.info"; without
    // a "/" in destPath it is just "Foo.info". The icon takes its name from appName, so it matches
    // the drawer when destPath ends in that name.
    const size_t slash = destPath.rfind('/');
    const std::string icon =
        (slash == std::string::npos ? std::string() : destPath.substr(0, slash) + "/") + appName + ".info";
    return PackageRecipe{1, {{Ops::CopyTree{appName, destPath}}, {Ops::DrawerIcon{icon, appName + ".info"}}}};
}

} // namespace BuildKit::PackageRecipeConverter
