/*
 * Checks that package index JSON decodes strictly, encodes to a stable text and keeps its data
 * through a round trip. The table tests start from one valid entry or document, apply a single
 * change and compare the decoder's error text, so a failure points at that change. A seeded
 * generator further down builds varied indexes, which are encoded, decoded and compared both
 * inside the library and by way of a Python process. The hand-written entry and the generator are
 * the shared inputs, so a change to either reaches several tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "amigapkg/index/PackageIndex.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace AmigaPkg;
using json = nlohmann::json;
using testing::HasSubstr;

namespace {

// The entry has to stay decodable, because the edge table blames its one change for any error it
// sees. DecodesTheFullEntry repeats many of these values as literals, so edit both together. It
// leaves out sortVersion, tier and added on purpose: that test checks that they read as absent.
json baseEntry(const std::string& id = "mui") {
    return json{
        {"id", id},
        {"version", "3.8"},
        {"name", "MUI"},
        {"category", "Libraries"},
        {"description", "Magic User Interface"},
        {"deps", json::array({json{{"id", "amigaos-libs"}, {"min", "45"}}})},
        {"conflicts", json::array()},
        {"provides", json::array({"gui-toolkit"})},
        {"requiredCapabilities", json::array({"copy-tree-v1"})},
        {"requirements", json{{"minCPU", "68020"}, {"chipRAMKB", 512}, {"network", false}}},
        {"archive", json{{"url", "https://example.org/mui/mui38.lha"},
                         {"mirrors", json::array({"https://mirror.example.org/mui38.lha"})},
                         {"sha256", std::string(64, 'a')},
                         {"sizeBytes", 123456}}},
        {"install", json{{"sourceType", "aminet"},
                         {"aminetPath", "util/libs/mui38usr.lha"},
                         {"userVisible", true},
                         {"alternateMD5", json::array()},
                         {"userDefined", false}}},
        {"recipe",
         json{{"recipeSchema", 1},
              {"ops", json::array({json{{"op", "copyTree"}, {"src", "MUI"}, {"dest", "SYS:MUI"}}})}}}};
}

// The entries go under "packages" exactly as given, so a single entry must be wrapped in
// json::array by the caller.
json baseIndex(json entries) {
    return json{
        {"schema", 1}, {"generated", "2026-12-01T00:00:00Z"}, {"indexVersion", 42}, {"packages", entries}};
}

// The decode error text, or "" when the text decodes.
std::string decodeError(const std::string& text) {
    // Only JsonDecodeError is turned into text. Another exception type escapes and fails the test,
    // so the tables also pin the type that decode throws.
    try {
        PackageIndex::decode(text);
        return "";
    } catch (const JsonDecodeError& e) {
        return e.what();
    }
}

// Runs the entry through decode and encoded and parses the result again, so the caller looks at
// what the writer produced and not at its own input. An entry that does not decode throws out of
// here.
json decodedEntryWritten(const json& entry) {
    return json::parse(PackageIndex::decode(baseIndex(json::array({entry})).dump()).encoded())["packages"][0];
}

} // namespace

TEST(PackageIndex, DecodesTheFullEntry) {
    const auto index = PackageIndex::decode(baseIndex(json::array({baseEntry()})).dump());
    EXPECT_EQ(index.schema, 1);
    EXPECT_EQ(index.indexVersion, 42);
    // This has to be an ASSERT, since packages[0] below would be undefined on an empty list.
    ASSERT_EQ(index.packages.size(), 1u);
    const auto& e = index.packages[0];
    EXPECT_EQ(e.id, "mui");
    EXPECT_EQ(e.deps, (std::vector<PackageIndex::Dependency>{{"amigaos-libs", "45"}}));
    ASSERT_TRUE(e.requirements);
    // The members are matched by position: "68020" is minCPU, 512 is chipRAMKB and false is
    // network. The nullopt members had no key in the JSON, which shows that an absent value stays
    // distinct from false or zero.
    EXPECT_EQ(*e.requirements,
              (PackageIndex::Requirements{std::nullopt, "68020", 512, false, std::nullopt, std::nullopt}));
    ASSERT_TRUE(e.archive);
    EXPECT_EQ(e.archive->sizeBytes, 123456);
    ASSERT_TRUE(e.install);
    // The name comes from the last part of install's aminetPath, "util/libs/mui38usr.lha", and not
    // from the archive URL, which ends in mui38.lha.
    EXPECT_EQ(e.install->archiveBasename(), "mui38usr.lha");
    ASSERT_TRUE(e.recipe);
    EXPECT_EQ(e.recipe->ops, (std::vector<PackageRecipeOp>{{PackageRecipeOp::CopyTree{"MUI", "SYS:MUI"}}}));
    // One value present among the three makes the whole expression true, so this line covers all
    // of them.
    EXPECT_FALSE(e.sortVersion || e.tier || e.added);
}

TEST(PackageIndex, EntryEdgeTable) {
    struct Case {
        const char* what;
        // Edits a fresh copy of the valid entry in place, and runs only when the loop calls it.
        std::function<void(json&)> change;
        const char* error; // "" when the entry must read
    };
    // The sizeBytes rows sit around the signed 64-bit limit. 9223372036854775808 is one more than
    // the largest int64 and is refused, and 1e30 is refused as well, while -1 fits the type and
    // reads. The check is therefore about what an int64 can hold, not about sign. In the same way,
    // 1 and 0 are refused where a boolean is expected, since numbers are not converted.
    const std::vector<Case> cases = {
        {"no deps", [](json& e) { e.erase("deps"); }, "packages[0]: missing member \"deps\""},
        {"no conflicts", [](json& e) { e.erase("conflicts"); }, "missing member \"conflicts\""},
        {"no provides", [](json& e) { e.erase("provides"); }, "missing member \"provides\""},
        {"no requiredCapabilities", [](json& e) { e.erase("requiredCapabilities"); }, "missing member"},
        {"empty lists",
         [](json& e) {
             // An empty list is accepted where an absent key is an error, so the four rows above
             // test for presence and not for content.
             e["deps"] = e["conflicts"] = e["provides"] = e["requiredCapabilities"] = json::array();
         },
         ""},
        {"null tier", [](json& e) { e["tier"] = nullptr; }, ""},
        {"null required name", [](json& e) { e["name"] = nullptr; },
         "packages[0].name: expected a string, found null"},
        {"unknown keys everywhere",
         [](json& e) {
             // Unknown keys are tried at three levels, the entry, its archive and its install,
             // because each is an object of its own.
             e["extra"] = 1;
             e["archive"]["extra"] = "x";
             e["install"]["zz"] = true;
         },
         ""},
        {"network as 1", [](json& e) { e["requirements"]["network"] = 1; },
         "packages[0].requirements.network: expected a boolean"},
        {"chipRAMKB as a string", [](json& e) { e["requirements"]["chipRAMKB"] = "512"; },
         "requirements.chipRAMKB"},
        {"chipRAMKB with a fraction", [](json& e) { e["requirements"]["chipRAMKB"] = 512.5; },
         "requirements.chipRAMKB"},
        {"sizeBytes above int64", [](json& e) { e["archive"]["sizeBytes"] = 9223372036854775808ull; },
         "out of range"},
        {"sizeBytes far above int64", [](json& e) { e["archive"]["sizeBytes"] = 1e30; }, "archive.sizeBytes"},
        {"negative sizeBytes still an int64", [](json& e) { e["archive"]["sizeBytes"] = -1; }, ""},
        {"no userVisible", [](json& e) { e["install"].erase("userVisible"); },
         "install: missing member \"userVisible\""},
        {"no alternateMD5", [](json& e) { e["install"].erase("alternateMD5"); },
         "missing member \"alternateMD5\""},
        {"no userDefined", [](json& e) { e["install"].erase("userDefined"); },
         "missing member \"userDefined\""},
        {"userDefined as 0", [](json& e) { e["install"]["userDefined"] = 0; }, "install.userDefined"},
        {"dep without id", [](json& e) { e["deps"][0].erase("id"); },
         "packages[0].deps[0]: missing member \"id\""},
        {"archive without mirrors", [](json& e) { e["archive"].erase("mirrors"); },
         "archive: missing member \"mirrors\""},
        {"requirements as an array", [](json& e) { e["requirements"] = json::array(); },
         "packages[0].requirements: expected an object"},
        {"id with a slash", [](json& e) { e["id"] = "../evil"; },
         "packages[0].id: unsafe package id \"../evil\""},
        {"id with a colon", [](json& e) { e["id"] = "Work:evil"; }, "unsafe package id"},
        {"id starting with a dot", [](json& e) { e["id"] = ".hidden"; }, "unsafe package id"},
        {"empty id", [](json& e) { e["id"] = ""; }, "unsafe package id"},
        {"recipe path with ..", [](json& e) { e["recipe"]["ops"][0]["dest"] = "SYS:Libs/../../x"; },
         "recipe.ops[0].dest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built again for each case, so that one row's edit cannot leak into the next.
        json entry = baseEntry();
        c.change(entry);
        // The changed entry comes second, after a valid one, so the index in the error must be
        // that of the failing entry and cannot be a fixed 0.
        const std::string error = decodeError(baseIndex(json::array({baseEntry("first"), entry})).dump());
        // Success needs an exact comparison, because HasSubstr with an empty string matches any
        // text and would let an unexpected error pass.
        if (*c.error == '\0') {
            EXPECT_EQ(error, "");
        } else {
            // The second entry is at index 1; the expectations name index 0 for readability.
            std::string expected = c.error;
            // "packages[0]" is 11 characters long, so "packages[0].name: expected a string"
            // becomes "packages[1].name: expected a string". Expectations without that prefix are
            // used unchanged.
            if (const auto at = expected.find("packages[0]"); at != std::string::npos)
                expected.replace(at, 11, "packages[1]");
            EXPECT_THAT(error, HasSubstr(expected));
        }
    }
    // What is read is what is written: a null tier and unknown keys are not written back.
    json entry = baseEntry();
    // A null tier decodes like an absent one, so the entry still reads and the difference can only
    // show in the written form.
    entry["tier"] = nullptr;
    entry["extra"] = 1;
    entry["archive"]["extra"] = "x";
    const json written = decodedEntryWritten(entry);
    // contains is also true for a key whose value is null, so writing "tier": null back would fail
    // here.
    EXPECT_FALSE(written.contains("tier"));
    EXPECT_FALSE(written.contains("extra"));
    EXPECT_FALSE(written["archive"].contains("extra"));
}

TEST(PackageIndex, BadDocumentsFailWholly) {
    const std::string good = baseIndex(json::array({baseEntry()})).dump();
    // The truncated, wrapped and bad UTF-8 rows are all made from this text. If it did not decode
    // by itself, those rows could fail for the wrong reason, so the test stops here.
    ASSERT_EQ(decodeError(good), "");
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    std::string badUtf8 = good;
    // Replaces the one byte "M" with two. 0xC3 opens a two-byte UTF-8 sequence and needs a
    // continuation byte from 0x80 to 0xBF, which 0x28 is not. The JSON syntax around it stays
    // intact, so the encoding is the only thing wrong.
    badUtf8.replace(badUtf8.find("Magic"), 1, "\xC3\x28");
    // The rows go from text that does not parse, through a wrong top-level type, to single bad
    // members. The schema value 99999999999999999999 is above even the unsigned 64-bit range, so
    // it cannot be held in any 64-bit integer and the error must name the member.
    const std::vector<Case> cases = {
        {"not JSON", "packages", "not valid JSON"},
        {"truncated", good.substr(0, good.size() - 3), "not valid JSON"},
        {"top-level array", "[" + good + "]", "expected an object"},
        {"top-level number", "42", "expected an object"},
        {"invalid UTF-8", badUtf8, "not valid JSON"},
        {"indexVersion with a fraction", R"({"schema":1,"generated":"g","indexVersion":2.5,"packages":[]})",
         "indexVersion"},
        {"schema beyond int64",
         R"({"schema":99999999999999999999,"generated":"g","indexVersion":1,"packages":[]})", "schema"},
        {"indexVersion null", R"({"schema":1,"generated":"g","indexVersion":null,"packages":[]})",
         "indexVersion"},
        {"no packages", R"({"schema":1,"generated":"g","indexVersion":1})", "missing member \"packages\""},
        {"packages as an object", R"({"schema":1,"generated":"g","indexVersion":1,"packages":{}})",
         "packages: expected an array"},
        {"an entry that is a string", R"({"schema":1,"generated":"g","indexVersion":1,"packages":["x"]})",
         "packages[0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT(decodeError(c.text), HasSubstr(c.error));
    }
    // Integral-valued numbers are whole numbers; duplicate ids both read (the resolver takes the first).
    const auto twice = PackageIndex::decode(baseIndex(json::array({baseEntry("a"), baseEntry("a")})).dump());
    // Decoding does not reject or merge entries with the same id; both stay in the list.
    EXPECT_EQ(twice.packages.size(), 2u);
}

TEST(PackageIndex, EncodedTextSortsKeysAndKeepsSlashes) {
    const auto index = PackageIndex::decode(baseIndex(json::array({baseEntry()})).dump());
    const std::string text = index.encoded();
    // JSON allows "/" to be written as "\/". Both decode to the same string, so only a look at the
    // raw text can tell them apart.
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    EXPECT_THAT(text, HasSubstr("https://example.org/mui/mui38.lha"));
    // Searching with the quotes included finds the key itself and not a value that contains the
    // word. With a single entry each of these keys occurs once, so the first position found is its
    // place in the archive object.
    const auto mirrors = text.find("\"mirrors\"");
    const auto sha = text.find("\"sha256\"");
    const auto size = text.find("\"sizeBytes\"");
    const auto url = text.find("\"url\"");
    EXPECT_TRUE(mirrors < sha && sha < size && size < url);
    // At the top level the sorted order is generated, indexVersion, packages, schema, and the
    // three comparisons check it pair by pair.
    EXPECT_LT(text.find("\"generated\""), text.find("\"indexVersion\""));
    EXPECT_LT(text.find("\"indexVersion\""), text.find("\"packages\""));
    EXPECT_LT(text.find("\"packages\""), text.find("\"schema\""));
    EXPECT_NE(text.find('\n'), std::string::npos); // pretty-printed
}

TEST(PackageIndex, ArchiveBasenameTable) {
    struct Case {
        const char* what;
        PackageIndex::HostInstall install;
        std::optional<std::string> name;
    };
    // The type is a parameter so that rows can keep a good path and vary only the source type.
    // Fields not set here keep the defaults of HostInstall.
    auto aminet = [](std::optional<std::string> path, std::string type = "aminet") {
        PackageIndex::HostInstall h;
        h.sourceType = std::move(type);
        h.aminetPath = std::move(path);
        return h;
    };
    // Takes both the archive name and the URL, since a direct install can get its name from either
    // and the rows test which one wins.
    auto direct = [](std::optional<std::string> name, std::optional<std::string> url) {
        PackageIndex::HostInstall h;
        h.sourceType = "direct";
        h.archiveName = std::move(name);
        h.directURL = std::move(url);
        return h;
    };
    // For "aminet", matched with exact case, the name is the last part of the path once trailing
    // slashes are dropped: "util/arc/lha.run//" gives "lha.run". For "direct", archiveName is used
    // first, otherwise the last part of the URL without its query, so "pkg.lha?dl=1" gives
    // "pkg.lha" while "a.lha#frag" stays whole. A result that is empty, "." or "..", or an archive
    // name holding a slash or line break, gives no name at all.
    const std::vector<Case> cases = {
        {"aminet path", aminet("util/arc/lha.run"), "lha.run"},
        {"aminet path with trailing slashes", aminet("util/arc/lha.run//"), "lha.run"},
        {"aminet path without slash", aminet("lha.run"), "lha.run"},
        {"no aminet path", aminet(std::nullopt), std::nullopt},
        {"empty aminet path", aminet(""), std::nullopt},
        {"aminet path ending in ..", aminet("util/.."), std::nullopt},
        {"aminet in other case", aminet("util/arc/lha.run", "Aminet"), std::nullopt},
        {"scriptManaged", aminet("util/arc/lha.run", "scriptManaged"), std::nullopt},
        {"direct archive name wins", direct("x.lha", "https://h/files/y.lha"), "x.lha"},
        {"direct URL with query", direct(std::nullopt, "https://h/files/pkg.lha?dl=1"), "pkg.lha"},
        {"direct URL ending in /", direct(std::nullopt, "https://h/files/pkg/"), "pkg"},
        {"direct URL with # kept", direct(std::nullopt, "https://h/a.lha#frag"), "a.lha#frag"},
        {"direct nothing", direct(std::nullopt, std::nullopt), std::nullopt},
        {"direct URL of slashes", direct(std::nullopt, "///"), std::nullopt},
        {"archive name ..", direct("..", std::nullopt), std::nullopt},
        {"archive name .", direct(".", std::nullopt), std::nullopt},
        {"archive name with /", direct("a/b.lha", std::nullopt), std::nullopt},
        {"archive name with a line break", direct("a\nb.lha", std::nullopt), std::nullopt},
        {"direct URL ending in ..", direct(std::nullopt, "https://h/files/.."), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both sides are optionals, so an empty string returned in place of nullopt would fail.
        EXPECT_EQ(c.install.archiveBasename(), c.name);
    }
}

namespace {

// An index with every field and every op, from a seed, for round trips.
PackageIndex generatedIndex(uint32_t seed, int entries) {
    // mt19937 yields the same numbers for the same seed on any platform, so a failing seed can be
    // run again. The draws share this one generator: adding, removing or moving a call changes the
    // data that follows it for a given seed.
    std::mt19937 rng(seed);
    // Returns 0 to n - 1, so pick(3) is 0, 1 or 2. n must be above zero, as the remainder by zero
    // is undefined.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto word = [&](const char* stem) { return std::string(stem) + std::to_string(pick(1000)); };
    // The argument is evaluated before the choice is made, so maybe(word("v")) uses two draws even
    // when it returns nothing.
    auto maybe = [&](std::string v) -> std::optional<std::string> {
        return pick(2) ? std::optional<std::string>(std::move(v)) : std::nullopt;
    };
    // Gives 0 to 3 strings, so empty lists are part of the round trip too.
    auto list = [&](const char* stem) {
        std::vector<std::string> out(static_cast<size_t>(pick(4)));
        for (auto& s : out)
            s = word(stem);
        return out;
    };
    using Op = PackageRecipeOp;
    // The schema runs from 0 to 4, so the round trip also relies on decode accepting schema
    // numbers other than 1.
    PackageIndex index{pick(5), "2026-12-" + std::to_string(pick(28)), pick(100000), {}};
    for (int i = 0; i < entries; ++i) {
        PackageIndex::Entry e;
        // The loop counter keeps the ids distinct. When pick(3) is 0, about one time in three, the
        // id also gets a suffix outside ASCII.
        e.id = "pkg-" + std::to_string(i) + (pick(3) ? "" : "-Größe");
        e.version = word("1.");
        e.sortVersion = maybe(word("v"));
        e.name = word("Name ü ");
        e.category = word("cat/");
        // Holds the characters that JSON must escape, a line feed, quotes, a backslash and a tab,
        // next to a slash that must stay as it is.
        e.description = "line one\nline \"two\" \\ / \t" + word("d");
        if (pick(2))
            e.requirements =
                PackageIndex::Requirements{maybe("40"),
                                           maybe("68030"),
                                           pick(2) ? std::optional<int64_t>(pick(2048)) : std::nullopt,
                                           pick(2) ? std::optional<bool>(pick(2)) : std::nullopt,
                                           std::nullopt,
                                           maybe("m68k")};
        // The count is drawn once, when the loop starts, and gives 0 to 3 dependencies.
        for (int d = pick(4); d > 0; --d)
            e.deps.push_back({word("pkg-"), maybe(word("2."))});
        e.conflicts = list("c");
        e.provides = list("virtual-");
        // Sizes lie between INT64_MAX - 4 and INT64_MAX. A double has 53 bits of precision and
        // cannot tell these apart, so a size that passed through floating point on its way would
        // come back changed.
        if (pick(2))
            e.archive = PackageIndex::Archive{
                "https://h/" + word("a/") + ".lha", list("https://m/"), maybe(std::string(64, 'f')),
                pick(2) ? std::optional<int64_t>(INT64_MAX - pick(5)) : std::nullopt};
        // About two entries in three get a recipe; the schema number inside it is a separate draw.
        if (pick(3)) {
            PackageRecipe r{pick(3), {}};
            // Lists 14 operations, one of each kind used here. A new kind of operation has to be
            // added to this list to be covered, and the bound in the resize below must grow with
            // it.
            r.ops = {
                Op{Op::CopyGlob{"src/*.library", "LIBS:", pick(2) == 1, maybe("x.library"), maybe("never")}},
                Op{Op::CopyTree{"Tools", "SYS:Tools"}},
                Op{Op::SetExec{"C", pick(5) - 1}},
                Op{Op::ScriptInject{"S:User-Startup", "Assign X: SYS:X", "mui", pick(2) ? "append" : "before",
                                    maybe("EndCLI")}},
                Op{Op::TooltypeEdit{"SYS:Prefs/Env.info", "KEY", "VALUE=1"}},
                Op{Op::MakeAssign{"MUI", "SYS:MUI"}},
                Op{Op::PlaceFile{"a", "C:a", maybe("always")}},
                Op{Op::CpuPlaceFile{"a.040", "a.020", "LIBS:", maybe("a.library")}},
                Op{Op::DrawerIcon{"SYS:Tools", maybe("def_drawer.info")}},
                Op{Op::PreScript{list("echo ")}},
                Op{Op::PostScript{list("echo ")}},
                Op{Op::RemoveScript{{}}},
                Op{Op::StripJunk{}},
                Op{Op::MergeNested{}}};
            // Shuffled before the list is cut, otherwise the kinds at the end would survive only
            // in the longest lists. The order std::shuffle produces for a seed may differ between
            // standard libraries.
            std::shuffle(r.ops.begin(), r.ops.end(), rng);
            // pick(15) gives 0 to 14 and the list holds 14, so this can only shorten it. A larger
            // bound would append default operations.
            r.ops.resize(static_cast<size_t>(pick(15)));
            e.recipe = r;
        }
        e.requiredCapabilities = list("cap-");
        e.tier = maybe("core");
        if (pick(2)) {
            PackageIndex::HostInstall h;
            // The source type is drawn apart from the paths and URLs, so an entry can be "direct"
            // and still carry an aminetPath. The round trip has to keep such unused fields.
            h.sourceType = pick(2) ? "aminet" : "direct";
            h.aminetPath = maybe("util/arc/x.lha");
            h.primaryURL = maybe("https://p/x");
            h.backupURL = maybe("https://b/x");
            h.directURL = maybe("https://d/x.lha?dl=1");
            h.archiveName = maybe("x.lha");
            h.userVisible = pick(2);
            h.networkStack = maybe("roadshow");
            h.md5 = maybe(std::string(32, '0'));
            h.alternateMD5 = list("md5-");
            h.userDefined = pick(2);
            e.install = h;
        }
        e.added = maybe("2026-01-01");
        index.packages.push_back(std::move(e));
    }
    return index;
}

} // namespace

TEST(PackageIndex, GeneratedIndexesRoundTripEqual) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        // Prints the seed with a failure, which is what is needed to rebuild the same index.
        SCOPED_TRACE(seed);
        const PackageIndex index = generatedIndex(seed, 30);
        const std::string text = index.encoded();
        const PackageIndex back = PackageIndex::decode(text);
        EXPECT_EQ(back, index);
        // Comparing the texts as well catches a difference that operator== on the index does not
        // look at, and shows that encoding decoded data changes nothing.
        EXPECT_EQ(back.encoded(), text);
    }
}

TEST(PackageIndexPeer, PythonReadsTheEncodedIndexAsTheSameData) {
    OrvaneTesting::TempDir dir;
    // Seed 99 lies outside the 1 to 20 used above, so this test sees other data.
    const PackageIndex index = generatedIndex(99, 40);
    const std::string text = index.encoded();
    OrvaneTesting::writeText(dir / "packages.json", text);
    // Python checks every object's key order as it appears in the file, then prints a canonical form.
    const std::string script =
        "import json,sys\n"
        "def hook(pairs):\n"
        "    keys=[k for k,_ in pairs]\n"
        "    assert keys==sorted(keys), keys\n"
        "    return dict(pairs)\n"
        "d=json.load(open(sys.argv[1],encoding='utf-8'),object_pairs_hook=hook)\n"
        "sys.stdout.write(json.dumps(d,sort_keys=True,ensure_ascii=False,separators=(',',':')))\n";
    OrvaneTesting::writeText(dir / "check.py", script);
    const auto r = OrvaneTesting::runTool(
        {"python3", (dir / "check.py").string(), (dir / "packages.json").string()}, "python3");
    // A failed assert in the script ends Python with a nonzero exit code and prints the unsorted
    // keys to its error output, which is added to the message here.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    // The same data: Python's canonical text decodes to an index equal to the one written.
    EXPECT_EQ(PackageIndex::decode(r.out), index);
    // The script's options are chosen to match dump() byte for byte: sorted keys, no spaces after
    // separators and characters outside ASCII written as they are. It uses write because print
    // would add a final line break.
    EXPECT_EQ(r.out, json::parse(text).dump());
}
