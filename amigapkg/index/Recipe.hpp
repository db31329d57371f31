#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "amigapkg/json/StrictJson.hpp"

namespace AmigaPkg {

// The cases of a recipe operation, one struct each.
namespace RecipeOps {

struct CopyGlob {
    std::string src; // a pattern
    std::string dest;
    bool recursive = false;
    std::optional<std::string> rename;
    std::optional<std::string> overwrite;
    bool operator==(const CopyGlob&) const = default;
};
struct CopyTree {
    std::string src;
    std::string dest;
    bool operator==(const CopyTree&) const = default;
};
struct SetExec {
    std::string scope;
    int64_t depth = 1;
    bool operator==(const SetExec&) const = default;
};
struct ScriptInject {
    std::string target;
    std::string overlay;
    std::string marker;
    std::string mode = "append";
    std::optional<std::string> anchor;
    bool operator==(const ScriptInject&) const = default;
};
struct TooltypeEdit {
    std::string icon;
    std::string key;
    std::string value;
    bool operator==(const TooltypeEdit&) const = default;
};
struct MakeAssign {
    std::string name;
    std::string path;
    bool operator==(const MakeAssign&) const = default;
};
struct PlaceFile {
    std::string src;
    std::string dest;
    std::optional<std::string> overwrite;
    bool operator==(const PlaceFile&) const = default;
};
struct CpuPlaceFile {
    std::string cpu040;
    std::string cpu020;
    std::string dest;
    std::optional<std::string> rename;
    bool operator==(const CpuPlaceFile&) const = default;
};
struct DrawerIcon {
    std::string dest;
    std::optional<std::string> fallback; // travels under the JSON key "src"
    bool operator==(const DrawerIcon&) const = default;
};
struct PreScript {
    std::vector<std::string> lines;
    bool operator==(const PreScript&) const = default;
};
struct PostScript {
    std::vector<std::string> lines;
    bool operator==(const PostScript&) const = default;
};
struct RemoveScript {
    std::vector<std::string> lines;
    bool operator==(const RemoveScript&) const = default;
};
struct StripJunk {
    bool operator==(const StripJunk&) const = default;
};
struct MergeNested {
    bool operator==(const MergeNested&) const = default;
};

} // namespace RecipeOps

// One step of turning a package's archive into files, script lines, assigns and icons. The host
// runner joins the path fields to its own folders, so decoding refuses any that could leave them.
struct PackageRecipeOp {
    using CopyGlob = RecipeOps::CopyGlob;
    using CopyTree = RecipeOps::CopyTree;
    using SetExec = RecipeOps::SetExec;
    using ScriptInject = RecipeOps::ScriptInject;
    using TooltypeEdit = RecipeOps::TooltypeEdit;
    using MakeAssign = RecipeOps::MakeAssign;
    using PlaceFile = RecipeOps::PlaceFile;
    using CpuPlaceFile = RecipeOps::CpuPlaceFile;
    using DrawerIcon = RecipeOps::DrawerIcon;
    using PreScript = RecipeOps::PreScript;
    using PostScript = RecipeOps::PostScript;
    using RemoveScript = RecipeOps::RemoveScript;
    using StripJunk = RecipeOps::StripJunk;
    using MergeNested = RecipeOps::MergeNested;

    using Value =
        std::variant<CopyGlob, CopyTree, SetExec, ScriptInject, TooltypeEdit, MakeAssign, PlaceFile,
                     CpuPlaceFile, DrawerIcon, PreScript, PostScript, RemoveScript, StripJunk, MergeNested>;
    Value value;

    // The JSON "op" text of this case ("copyGlob", "cpuPlaceFile"...).
    std::string_view opName() const;

    bool operator==(const PackageRecipeOp&) const = default;
};

struct PackageRecipe {
    int64_t recipeSchema = 0;
    std::vector<PackageRecipeOp> ops;
    bool operator==(const PackageRecipe&) const = default;
};

// What an installer must know how to do. Twelve names match operations; the last four name work no
// operation expresses, and callers that lack them leave such packages to the full build.
struct PackageRecipeCapability {
    static constexpr std::string_view copyGlob = "copy-glob-v1";
    static constexpr std::string_view copyTree = "copy-tree-v1";
    static constexpr std::string_view stripJunk = "strip-junk-v1";
    static constexpr std::string_view mergeNested = "merge-nested-v1";
    static constexpr std::string_view setExec = "set-exec-v1";
    static constexpr std::string_view scriptInject = "script-inject-v1";
    static constexpr std::string_view tooltypeEdit = "tooltype-edit-v1";
    static constexpr std::string_view makeAssign = "make-assign-v1";
    static constexpr std::string_view placeFile = "place-file-v1";
    static constexpr std::string_view placeFileCPU = "place-file-cpu-v1";
    static constexpr std::string_view drawerIcon = "drawer-icon-v1";
    static constexpr std::string_view iconPatch = "icon-patch-v1";
    static constexpr std::string_view adfUnwrap = "adf-unwrap-v1";
    static constexpr std::string_view installerScript = "installer-script-v1";
    static constexpr std::string_view hostBuiltin = "host-builtin-v1";
    static constexpr std::string_view prePostScript = "pre-post-script-v1";

    // The names the recipe's operations need, each once, in ascending order.
    static std::vector<std::string> required(const PackageRecipe& recipe);
};

// JSON form of a recipe inside an index entry. Reading throws JsonDecodeError naming the member: an
// unknown op, a path field with a ".." component or a control character, a marker with a line break.
PackageRecipe readRecipe(const JsonValue& value);
nlohmann::json writeRecipe(const PackageRecipe& recipe);

} // namespace AmigaPkg
