#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "amigapkg/index/Recipe.hpp"

namespace BuildKit {

// Turns the package-list rows of an archive into the declarative recipe of the package index, so
// the package managers install a package the way the full build does.
namespace PackageRecipeConverter {

// Package names whose converted recipe also needs the icon patcher.
const std::set<std::string>& iconPatchPackageNames();

// "\" to "/", blanks trimmed, one leading "./" and every leading and trailing "/" dropped, "//" collapsed.
std::string normalizePath(std::string_view path);

// The archive's rows as copy ops (then stripJunk, mergeNested and the setExec drawers) and
// S/User-Startup overlays; none for archives with their own installers, or with nothing to convert.
// Rows naming a path with a ".." component or a ":" are skipped: the index must never carry a
// recipe that could leave its folders.
std::optional<AmigaPkg::PackageRecipe> recipe(std::string_view archive, std::string_view rulesCSV);

// The recipe's capability names, plus the icon patcher for the packages that need it; sorted, unique.
std::vector<std::string> capabilities(std::string_view archive, const AmigaPkg::PackageRecipe& recipe);

// Copy the application's folder to `destPath` and give it a drawer icon beside it.
AmigaPkg::PackageRecipe simpleAppRecipe(const std::string& appName, const std::string& destPath);

} // namespace PackageRecipeConverter

} // namespace BuildKit
