/*
 * Reads an install recipe from JSON into typed operations, writes it back and derives the
 * capabilities it needs. readOp() picks the variant alternative by name and sends members read as
 * paths through checkedPath(), so a bad path fails the decode. opName() and required() look up
 * tables by the variant's index, so both tables must follow the order of its alternatives. A new
 * operation needs a branch in readOp(), a row in both tables and a case in writeRecipe(); the
 * compiler insists on all but the first.
 */
#include "amigapkg/index/Recipe.hpp"

#include <algorithm>
#include <set>

#include "amigapkg/text/Utf8.hpp"

namespace AmigaPkg {

namespace {

// Meant for decoded characters, not bytes. The letter "É" is stored as C3 89, and a test on bytes
// would take the 89 for a control character.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// A path the host runner joins to its folders: no ".." component (at "/" or "\"), no control
// character. "LIBS:", "SYS:C" and "./Tools//MyTool/" are fine.
std::string checkedPath(const JsonValue& value) {
    std::string text = value.string();
    const auto codePoints = decodeUtf8(text);
    if (!codePoints)
        value.fail("the path is not valid UTF-8");
    if (std::any_of(codePoints->begin(), codePoints->end(), isControl))
        value.fail("the path holds a control character");
    size_t start = 0;
    // Runs one step past the end so that a last component is checked too: in "Tools/.." the slash
    // at 5 sets start to 6, and the end at 8 compares the two characters left. Whole components
    // are compared, so "a..b" passes. Looking at bytes is enough, as UTF-8 never uses the values
    // of "/" or "\" inside a longer character.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            if (text.compare(start, i - start, "..") == 0)
                value.fail("the path \"" + text + "\" has a \"..\" component");
            start = i + 1;
        }
    }
    return text;
}

// The key may be absent, but a path that is present meets the same rules as a required one.
std::optional<std::string> optionalPath(const JsonValue& op, std::string_view key) {
    if (auto v = op.optional(key))
        return checkedPath(*v);
    return std::nullopt;
}

std::optional<std::string> optionalString(const JsonValue& op, std::string_view key) {
    if (auto v = op.optional(key))
        return v->string();
    return std::nullopt;
}

std::vector<std::string> lines(const JsonValue& op) {
    std::vector<std::string> out;
    for (const auto& line : op.member("lines").array())
        out.push_back(line.string());
    return out;
}

using Op = PackageRecipeOp;

// Each branch fills its struct by position, so the order of the arguments must follow the order of
// the fields.
Op::Value readOp(const JsonValue& op) {
    op.requireObject();
    const JsonValue opKey = op.member("op");
    const std::string name = opKey.string();
    // Both helpers need the key to be present. Use path() for a member that is joined to a folder,
    // as text() accepts whatever string it finds.
    auto path = [&](std::string_view key) { return checkedPath(op.member(key)); };
    auto text = [&](std::string_view key) { return op.member(key).string(); };
    if (name == "copyGlob") {
        const auto recursive = op.optional("recursive");
        // A missing "recursive" means false, and writeRecipe() leaves a false out again, so the
        // value survives a round trip.
        return Op::CopyGlob{path("src"), path("dest"), recursive ? recursive->boolean() : false,
                            optionalPath(op, "rename"), optionalString(op, "overwrite")};
    }
    if (name == "copyTree")
        return Op::CopyTree{path("src"), path("dest")};
    if (name == "setExec") {
        const auto depth = op.optional("depth");
        // A missing depth becomes 1. The writer puts the number out in every case, so a recipe
        // read without it is written with it.
        return Op::SetExec{path("scope"), depth ? depth->int64() : 1};
    }
    if (name == "scriptInject") {
        // The mode starts as "append" and is replaced only when the recipe names one.
        Op::ScriptInject inject{path("target"), text("overlay"), text("marker"), "append",
                                optionalString(op, "anchor")};
        // The marker names a block in a startup script; a line break would add lines to the script.
        if (inject.marker.find_first_of("\r\n") != std::string::npos)
            op.member("marker").fail("the marker holds a line break");
        if (const auto mode = op.optional("mode"))
            inject.mode = mode->string();
        return inject;
    }
    if (name == "tooltypeEdit")
        return Op::TooltypeEdit{path("icon"), text("key"), text("value")};
    if (name == "makeAssign")
        return Op::MakeAssign{text("name"), path("path")};
    if (name == "placeFile")
        return Op::PlaceFile{path("src"), path("dest"), optionalString(op, "overwrite")};
    if (name == "cpuPlaceFile")
        return Op::CpuPlaceFile{path("cpu040"), path("cpu020"), path("dest"), optionalPath(op, "rename")};
    // The optional "src" key is stored in the field called fallback; writeRecipe() maps it back.
    if (name == "drawerIcon")
        return Op::DrawerIcon{path("dest"), optionalPath(op, "src")};
    if (name == "preScript")
        return Op::PreScript{lines(op)};
    if (name == "postScript")
        return Op::PostScript{lines(op)};
    if (name == "removeScript")
        return Op::RemoveScript{lines(op)};
    if (name == "stripJunk")
        return Op::StripJunk{};
    if (name == "mergeNested")
        return Op::MergeNested{};
    // Reached when no branch matched the name. No value follows, so this relies on fail()
    // throwing.
    opKey.fail("unknown recipe op '" + name + "'");
}

// Merges the lambdas passed to std::visit into one overload set. No catch-all is among them, so a
// variant alternative without a lambda stops the compile.
template <class... F> struct Overloaded : F... { using F::operator()...; };
// Lets the template arguments be worked out from the lambdas, whose types cannot be written down.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

void putOptional(nlohmann::json& out, const char* key, const std::optional<std::string>& value) {
    if (value)
        out[key] = *value;
}

} // namespace

std::string_view PackageRecipeOp::opName() const {
    static constexpr std::string_view names[] = {"copyGlob",     "copyTree",   "setExec",    "scriptInject",
                                                 "tooltypeEdit", "makeAssign", "placeFile",  "cpuPlaceFile",
                                                 "drawerIcon",   "preScript",  "postScript", "removeScript",
                                                 "stripJunk",    "mergeNested"};
    // Catches a missing or surplus name, but not two names in the wrong order; that would write
    // one operation under the name of another.
    static_assert(std::size(names) == std::variant_size_v<Value>);
    return names[value.index()];
}

PackageRecipe readRecipe(const JsonValue& value) {
    PackageRecipe recipe;
    recipe.recipeSchema = value.member("recipeSchema").int64();
    for (const auto& op : value.member("ops").array())
        recipe.ops.push_back(PackageRecipeOp{readOp(op)});
    return recipe;
}

// Operations are written in recipe order. StripJunk and MergeNested have no members, so their
// object holds just the "op" key.
nlohmann::json writeRecipe(const PackageRecipe& recipe) {
    nlohmann::json ops = nlohmann::json::array();
    for (const auto& op : recipe.ops) {
        nlohmann::json out = nlohmann::json::object();
        out["op"] = std::string(op.opName());
        std::visit(Overloaded{
                       [&](const Op::CopyGlob& o) {
                           out["src"] = o.src;
                           out["dest"] = o.dest;
                           if (o.recursive)
                               out["recursive"] = true;
                           putOptional(out, "rename", o.rename);
                           putOptional(out, "overwrite", o.overwrite);
                       },
                       [&](const Op::CopyTree& o) {
                           out["src"] = o.src;
                           out["dest"] = o.dest;
                       },
                       [&](const Op::SetExec& o) {
                           out["scope"] = o.scope;
                           out["depth"] = o.depth;
                       },
                       [&](const Op::ScriptInject& o) {
                           out["target"] = o.target;
                           out["overlay"] = o.overlay;
                           out["marker"] = o.marker;
                           out["mode"] = o.mode;
                           putOptional(out, "anchor", o.anchor);
                       },
                       [&](const Op::TooltypeEdit& o) {
                           out["icon"] = o.icon;
                           out["key"] = o.key;
                           out["value"] = o.value;
                       },
                       [&](const Op::MakeAssign& o) {
                           out["name"] = o.name;
                           out["path"] = o.path;
                       },
                       [&](const Op::PlaceFile& o) {
                           out["src"] = o.src;
                           out["dest"] = o.dest;
                           putOptional(out, "overwrite", o.overwrite);
                       },
                       [&](const Op::CpuPlaceFile& o) {
                           out["cpu040"] = o.cpu040;
                           out["cpu020"] = o.cpu020;
                           out["dest"] = o.dest;
                           putOptional(out, "rename", o.rename);
                       },
                       [&](const Op::DrawerIcon& o) {
                           out["dest"] = o.dest;
                           putOptional(out, "src", o.fallback);
                       },
                       [&](const Op::PreScript& o) { out["lines"] = o.lines; },
                       [&](const Op::PostScript& o) { out["lines"] = o.lines; },
                       [&](const Op::RemoveScript& o) { out["lines"] = o.lines; },
                       [&](const Op::StripJunk&) {},
                       [&](const Op::MergeNested&) {},
                   },
                   op.value);
        ops.push_back(std::move(out));
    }
    // nlohmann turns a brace list made up of pairs that begin with a string into an object, so
    // this gives two keys and not nested arrays.
    return nlohmann::json{{"recipeSchema", recipe.recipeSchema}, {"ops", std::move(ops)}};
}

std::vector<std::string> PackageRecipeCapability::required(const PackageRecipe& recipe) {
    using C = PackageRecipeCapability;
    // One row per variant alternative, in the same order as the names in opName(). The three
    // script operations share prePostScript. As there, the assertion checks the count and not the
    // order.
    static constexpr std::string_view byCase[] = {
        C::copyGlob,      C::copyTree,      C::setExec,      C::scriptInject, C::tooltypeEdit,
        C::makeAssign,    C::placeFile,     C::placeFileCPU, C::drawerIcon,   C::prePostScript,
        C::prePostScript, C::prePostScript, C::stripJunk,    C::mergeNested};
    static_assert(std::size(byCase) == std::variant_size_v<PackageRecipeOp::Value>);
    // The set drops repeats and sorts: a recipe with preScript, postScript and two copyGlob
    // operations gives two names. A recipe without operations gives an empty list.
    std::set<std::string, std::less<>> names;
    for (const auto& op : recipe.ops)
        names.emplace(byCase[op.value.index()]);
    return {names.begin(), names.end()};
}

} // namespace AmigaPkg
