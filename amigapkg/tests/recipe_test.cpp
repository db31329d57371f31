/*
 * Checks how recipe ops inside a package index are read, refused and written back, and which
 * capability names a recipe asks for. An op under test is wrapped in a minimal one-package index,
 * so it passes through the same PackageIndex decode and encode as a whole document. readOne goes
 * from JSON to a decoded op or an error text, and writtenOp goes from an op back to JSON. The two
 * op tables run on these helpers, while the capability test builds its recipes directly in memory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "amigapkg/index/PackageIndex.hpp"

using namespace AmigaPkg;
using json = nlohmann::json;
using Op = PackageRecipeOp;
using testing::HasSubstr;

namespace {

// The fixed package members keep the document decodable, so the op list is the only part that
// varies and a decode error can be put down to it. Pass an array here, since the value is inserted
// as it is; an empty array gives a recipe without ops.
json indexWithOps(const json& ops) {
    const json entry = {{"id", "p"},
                        {"version", "1"},
                        {"name", "P"},
                        {"category", "C"},
                        {"description", "D"},
                        {"deps", json::array()},
                        {"conflicts", json::array()},
                        {"provides", json::array()},
                        {"requiredCapabilities", json::array()},
                        {"recipe", {{"recipeSchema", 2}, {"ops", ops}}}};
    // json::array is spelled out because braces around a single json value can be taken as a copy
    // of that value instead of a one-element array.
    return {{"schema", 1}, {"generated", "g"}, {"indexVersion", 1}, {"packages", json::array({entry})}};
}

// Reads one op object through the index decode; the error text when it fails.
std::variant<Op, std::string> readOne(const json& op) {
    // Only JsonDecodeError is turned into a text. Another exception type escapes and fails the
    // calling test, so it can't pass for an ordinary refusal.
    try {
        const auto index = PackageIndex::decode(indexWithOps(json::array({op})).dump());
        // at() throws std::out_of_range if the package or the op was dropped while decoding. The
        // handler below doesn't catch that, so a lost op shows up as a test failure.
        return index.packages.at(0).recipe->ops.at(0);
    } catch (const JsonDecodeError& e) {
        return std::string(e.what());
    }
}

// Puts an op into an otherwise decoded index, encodes the whole index, and picks the op out of the
// reparsed text. The op itself doesn't pass through decoding, so a writing mistake can't be hidden
// by a matching reading mistake.
json writtenOp(const Op& op) {
    PackageIndex index = PackageIndex::decode(indexWithOps(json::array()).dump());
    // Replaces the whole list, so the op sits at index 0, where the next line looks for it.
    index.packages[0].recipe->ops = {op};
    return json::parse(index.encoded())["packages"][0]["recipe"]["ops"][0];
}

} // namespace

// Gives each op in three forms and checks both directions separately. Defaults aren't all written
// alike: setExec without a depth reads as 1 and is written with "depth" 1, and a missing mode is
// written as "append", but a false recursive flag is left out.
TEST(Recipe, OpTable) {
    struct Case {
        json in;
        Op op;
        // Expected result of writing op. It differs from in where a default is written out, or
        // where a null or ignored member is dropped.
        json out;
    };
    // Path text is kept as given: "./Tools//MyTool/" keeps its leading dot, doubled slash and
    // trailing slash in both directions. An explicit null counts as an absent member, and members
    // an op doesn't use are ignored, as with the src and dest given to stripJunk.
    const std::vector<Case> cases = {
        {{{"op", "copyGlob"}, {"src", "Libs/#?.library"}, {"dest", "LIBS:"}},
         Op{Op::CopyGlob{"Libs/#?.library", "LIBS:", false, std::nullopt, std::nullopt}},
         {{"op", "copyGlob"}, {"src", "Libs/#?.library"}, {"dest", "LIBS:"}}},
        {{{"op", "copyGlob"},
          {"src", "a"},
          {"dest", "b"},
          {"recursive", true},
          {"rename", "c"},
          {"overwrite", "never"}},
         Op{Op::CopyGlob{"a", "b", true, "c", "never"}},
         {{"op", "copyGlob"},
          {"src", "a"},
          {"dest", "b"},
          {"recursive", true},
          {"rename", "c"},
          {"overwrite", "never"}}},
        {{{"op", "copyGlob"}, {"src", "a"}, {"dest", "b"}, {"recursive", nullptr}, {"rename", nullptr}},
         Op{Op::CopyGlob{"a", "b", false, std::nullopt, std::nullopt}},
         {{"op", "copyGlob"}, {"src", "a"}, {"dest", "b"}}},
        {{{"op", "copyTree"}, {"src", "./Tools//MyTool/"}, {"dest", "SYS:C"}},
         Op{Op::CopyTree{"./Tools//MyTool/", "SYS:C"}},
         {{"op", "copyTree"}, {"src", "./Tools//MyTool/"}, {"dest", "SYS:C"}}},
        {{{"op", "setExec"}, {"scope", "C"}},
         Op{Op::SetExec{"C", 1}},
         {{"op", "setExec"}, {"scope", "C"}, {"depth", 1}}},
        {{{"op", "setExec"}, {"scope", "C"}, {"depth", 3}},
         Op{Op::SetExec{"C", 3}},
         {{"op", "setExec"}, {"scope", "C"}, {"depth", 3}}},
        {{{"op", "scriptInject"},
          {"target", "S:User-Startup"},
          {"overlay", "Assign MUI: SYS:MUI"},
          {"marker", "mui"}},
         Op{Op::ScriptInject{"S:User-Startup", "Assign MUI: SYS:MUI", "mui", "append", std::nullopt}},
         {{"op", "scriptInject"},
          {"target", "S:User-Startup"},
          {"overlay", "Assign MUI: SYS:MUI"},
          {"marker", "mui"},
          {"mode", "append"}}},
        {{{"op", "scriptInject"},
          {"target", "t"},
          {"overlay", "o\nline"},
          {"marker", "m"},
          {"mode", "before"},
          {"anchor", "EndCLI"}},
         Op{Op::ScriptInject{"t", "o\nline", "m", "before", "EndCLI"}},
         {{"op", "scriptInject"},
          {"target", "t"},
          {"overlay", "o\nline"},
          {"marker", "m"},
          {"mode", "before"},
          {"anchor", "EndCLI"}}},
        {{{"op", "tooltypeEdit"}, {"icon", "SYS:Prefs/x.info"}, {"key", "K"}, {"value", "V"}},
         Op{Op::TooltypeEdit{"SYS:Prefs/x.info", "K", "V"}},
         {{"op", "tooltypeEdit"}, {"icon", "SYS:Prefs/x.info"}, {"key", "K"}, {"value", "V"}}},
        {{{"op", "makeAssign"}, {"name", "MUI"}, {"path", "SYS:MUI"}},
         Op{Op::MakeAssign{"MUI", "SYS:MUI"}},
         {{"op", "makeAssign"}, {"name", "MUI"}, {"path", "SYS:MUI"}}},
        {{{"op", "placeFile"}, {"src", "a"}, {"dest", "C:a"}},
         Op{Op::PlaceFile{"a", "C:a", std::nullopt}},
         {{"op", "placeFile"}, {"src", "a"}, {"dest", "C:a"}}},
        {{{"op", "cpuPlaceFile"},
          {"cpu040", "x.040"},
          {"cpu020", "x.020"},
          {"dest", "LIBS:"},
          {"rename", "x.library"}},
         Op{Op::CpuPlaceFile{"x.040", "x.020", "LIBS:", "x.library"}},
         {{"op", "cpuPlaceFile"},
          {"cpu040", "x.040"},
          {"cpu020", "x.020"},
          {"dest", "LIBS:"},
          {"rename", "x.library"}}},
        // The fallback icon travels under "src"; a "fallback" key means nothing.
        {{{"op", "drawerIcon"}, {"dest", "SYS:Tools"}, {"fallback", "f.info"}},
         Op{Op::DrawerIcon{"SYS:Tools", std::nullopt}},
         {{"op", "drawerIcon"}, {"dest", "SYS:Tools"}}},
        {{{"op", "drawerIcon"}, {"dest", "SYS:Tools"}, {"src", "f.info"}},
         Op{Op::DrawerIcon{"SYS:Tools", "f.info"}},
         {{"op", "drawerIcon"}, {"dest", "SYS:Tools"}, {"src", "f.info"}}},
        {{{"op", "preScript"}, {"lines", json::array()}},
         Op{Op::PreScript{}},
         {{"op", "preScript"}, {"lines", json::array()}}},
        {{{"op", "postScript"}, {"lines", {"a", "b"}}},
         Op{Op::PostScript{{"a", "b"}}},
         {{"op", "postScript"}, {"lines", {"a", "b"}}}},
        {{{"op", "removeScript"}, {"lines", {"x"}}},
         Op{Op::RemoveScript{{"x"}}},
         {{"op", "removeScript"}, {"lines", {"x"}}}},
        {{{"op", "stripJunk"}, {"src", "a"}, {"dest", "b"}}, Op{Op::StripJunk{}}, {{"op", "stripJunk"}}},
        {{{"op", "mergeNested"}}, Op{Op::MergeNested{}}, {{"op", "mergeNested"}}},
    };
    for (const auto& c : cases) {
        // Both tables share one assertion per check, so the dumped input is what tells a reader
        // which row failed.
        SCOPED_TRACE(c.in.dump());
        const auto read = readOne(c.in);
        // Must stay fatal, because std::get<Op> below throws when the variant holds an error text.
        // The streamed std::get<std::string> is evaluated only when the assertion fails, which is
        // exactly when the text is there.
        ASSERT_TRUE(std::holds_alternative<Op>(read)) << std::get<std::string>(read);
        EXPECT_EQ(std::get<Op>(read), c.op);
        // Writes the expected op, not the one just read, so this check doesn't depend on the
        // decode result.
        EXPECT_EQ(writtenOp(c.op), c.out);
    }
}

// Covers unknown op names, missing or wrongly typed members, and paths or markers with forbidden
// content. Op names match exactly, so neither a different case nor a capability name such as
// "copy-glob-v1" is accepted as an op.
TEST(Recipe, RefusedOpTable) {
    struct Case {
        json in;
        // Matched as a substring, so a row pins only as much of the message as it spells out; some
        // rows give just the member's name.
        const char* error;
    };
    // A ".." component is refused after splitting at both slash and backslash: "a/../../#?" and
    // "x\..\y" fail alike. The NUL row passes an explicit length of 3, because a plain C string
    // would end at the NUL and give the acceptable path "b".
    const std::vector<Case> cases = {
        {{{"op", "CopyGlob"}, {"src", "a"}, {"dest", "b"}}, "ops[0].op: unknown recipe op 'CopyGlob'"},
        {{{"op", "copy-glob-v1"}, {"src", "a"}, {"dest", "b"}}, "unknown recipe op 'copy-glob-v1'"},
        {{{"op", ""}}, "unknown recipe op ''"},
        {{{"src", "a"}}, "ops[0]: missing member \"op\""},
        {{{"op", 3}}, "ops[0].op: expected a string"},
        {{{"op", "preScript"}}, "missing member \"lines\""},
        {{{"op", "preScript"}, {"lines", {"a", 1}}}, "lines[1]: expected a string"},
        {{{"op", "copyGlob"}, {"src", "a"}, {"dest", "b"}, {"recursive", 1}},
         "recursive: expected a boolean"},
        {{{"op", "setExec"}, {"scope", "C"}, {"depth", 1.5}}, "depth"},
        {{{"op", "copyTree"}, {"src", "a"}}, "missing member \"dest\""},
        // Paths that could leave the folder the host runner joins them to.
        {{{"op", "copyTree"}, {"src", ".."}, {"dest", "b"}},
         "ops[0].src: the path \"..\" has a \"..\" component"},
        {{{"op", "copyGlob"}, {"src", "a/../../#?"}, {"dest", "b"}}, "ops[0].src"},
        {{{"op", "copyGlob"}, {"src", "a"}, {"dest", "b"}, {"rename", "..\\x"}}, "ops[0].rename"},
        {{{"op", "placeFile"}, {"src", "a"}, {"dest", "SYS:C/.."}}, "ops[0].dest"},
        {{{"op", "setExec"}, {"scope", "x\\..\\y"}}, "ops[0].scope"},
        {{{"op", "scriptInject"}, {"target", "../s"}, {"overlay", "o"}, {"marker", "m"}}, "ops[0].target"},
        {{{"op", "tooltypeEdit"}, {"icon", "../i.info"}, {"key", "k"}, {"value", "v"}}, "ops[0].icon"},
        {{{"op", "makeAssign"}, {"name", "X"}, {"path", "../x"}}, "ops[0].path"},
        {{{"op", "cpuPlaceFile"}, {"cpu040", ".."}, {"cpu020", "b"}, {"dest", "c"}}, "ops[0].cpu040"},
        {{{"op", "cpuPlaceFile"}, {"cpu040", "a"}, {"cpu020", "../b"}, {"dest", "c"}}, "ops[0].cpu020"},
        {{{"op", "drawerIcon"}, {"dest", "d"}, {"src", "../f.info"}}, "ops[0].src"},
        {{{"op", "copyTree"}, {"src", "a\nb"}, {"dest", "b"}},
         "ops[0].src: the path holds a control character"},
        {{{"op", "copyTree"}, {"src", "a"}, {"dest", std::string("b\0c", 3)}},
         "ops[0].dest: the path holds a control"},
        {{{"op", "copyTree"}, {"src", "a\x7f"}, {"dest", "b"}}, "control character"},
        {{{"op", "scriptInject"}, {"target", "t"}, {"overlay", "o"}, {"marker", "m\nEndCLI"}},
         "ops[0].marker: the marker holds a line break"},
        {{{"op", "scriptInject"}, {"target", "t"}, {"overlay", "o"}, {"marker", "m\r"}}, "marker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.dump());
        const auto read = readOne(c.in);
        // Fatal for the same reason as in the table above: a row that decodes holds an Op, and
        // reading it as a string would throw.
        ASSERT_TRUE(std::holds_alternative<std::string>(read));
        EXPECT_THAT(std::get<std::string>(read), HasSubstr(c.error));
    }
    // Look-alikes of ".." are ordinary names.
    for (const char* fine : {"...", "..x", "x..", "LIBS:", "SYS:C", "./Tools//MyTool/", ".", ""}) {
        SCOPED_TRACE(fine);
        // The same text goes into src and dest, so both members have to accept it. The empty path
        // is accepted too.
        EXPECT_TRUE(std::holds_alternative<Op>(readOne({{"op", "copyTree"}, {"src", fine}, {"dest", fine}})));
    }
}

// The names come back sorted and without repeats, whatever the order of the ops.
TEST(Recipe, RequiredCapabilities) {
    using C = PackageRecipeCapability;
    // Five ops give three names: the two CopyGlob ops count once, and PreScript and RemoveScript
    // share "pre-post-script-v1".
    const PackageRecipe some{1,
                             {Op{Op::CopyGlob{"a", "b"}}, Op{Op::CopyGlob{"c", "d"}}, Op{Op::PreScript{}},
                              Op{Op::RemoveScript{}}, Op{Op::CpuPlaceFile{"a", "b", "c"}}}};
    EXPECT_EQ(C::required(some),
              (std::vector<std::string>{"copy-glob-v1", "place-file-cpu-v1", "pre-post-script-v1"}));
    EXPECT_TRUE(C::required(PackageRecipe{}).empty());

    PackageRecipe all{1, {}};
    // One op of each case, in reverse declaration order, so sorting shows.
    const std::vector<Op> each = {Op{Op::MergeNested{}},  Op{Op::StripJunk{}},    Op{Op::RemoveScript{}},
                                  Op{Op::PostScript{}},   Op{Op::PreScript{}},    Op{Op::DrawerIcon{}},
                                  Op{Op::CpuPlaceFile{}}, Op{Op::PlaceFile{}},    Op{Op::MakeAssign{}},
                                  Op{Op::TooltypeEdit{}}, Op{Op::ScriptInject{}}, Op{Op::SetExec{}},
                                  Op{Op::CopyTree{}},     Op{Op::CopyGlob{}}};
    all.ops = each;
    // Fourteen ops give twelve names, because PreScript, PostScript and RemoveScript share one.
    // The order is that of plain text, so "place-file-cpu-v1" comes before "place-file-v1": the
    // two first differ at "c" and "v". A new op case needs an entry in each and, if it has its own
    // capability, a name here.
    EXPECT_EQ(C::required(all),
              (std::vector<std::string>{"copy-glob-v1", "copy-tree-v1", "drawer-icon-v1", "make-assign-v1",
                                        "merge-nested-v1", "place-file-cpu-v1", "place-file-v1",
                                        "pre-post-script-v1", "script-inject-v1", "set-exec-v1",
                                        "strip-junk-v1", "tooltype-edit-v1"}));
    // The four names no op expresses.
    EXPECT_EQ(C::iconPatch, "icon-patch-v1");
    EXPECT_EQ(C::adfUnwrap, "adf-unwrap-v1");
    EXPECT_EQ(C::installerScript, "installer-script-v1");
    EXPECT_EQ(C::hostBuiltin, "host-builtin-v1");
}
