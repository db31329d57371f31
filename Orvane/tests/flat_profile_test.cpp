/*
 * Checks how ConfigProfile reads a flat JSON profile: which members are required, which get a
 * supplied value, which inputs are refused and with what message. Most tests load a fixture with a
 * separate JSON library, change one thing, serialise it again and pass the bytes to
 * readProfileBytes. Others go through readProfileFile for the limits on files, or fileURL for
 * turning stored path texts into locations.
 */
#include "Orvane/ConfigProfile.hpp"

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "packagekit/json/StrictJson.hpp"
#include "testing/TempFiles.hpp"

using nlohmann::json;
using Orvane::ConfigProfile;

namespace {

const std::filesystem::path fixtures = std::filesystem::path(ORVANE_CORE_TEST_DIR) / "fixtures" / "profiles";

// Parses the file anew on each call, so a case can change its copy without touching the next one.
json fixture(const std::string& name) {
    const auto bytes = OrvaneTesting::readFile(fixtures / name);
    return json::parse(bytes.begin(), bytes.end());
}

// Returns the decoder's message, or a fixed marker when reading succeeds, so that acceptance and
// refusal can both be compared as text. Only JsonDecodeError is caught; another exception fails
// the test.
std::string failureOf(const std::string& bytes) {
    try {
        ConfigProfile::readProfileBytes(bytes);
    } catch (const DiderIvevoreVur::JsonDecodeError& e) {
        return e.what();
    }
    return "<read without error>";
}

} // namespace

TEST(FlatProfile, ReadsEveryMemberAsStored) {
    const auto p = ConfigProfile::readProfileFile(fixtures / "classic-a1200.json");
    EXPECT_EQ(p.name, "A1200 with Wi-Fi");
    EXPECT_EQ(p.buildMode, "buildBootable");
    EXPECT_EQ(p.classicRTGCard, "PVision");
    EXPECT_EQ(p.emulatorCPU, "68040");
    EXPECT_EQ(p.dh1FileSystem, "PFS3 (PDS3)");
    EXPECT_EQ(p.unicamMode, "integer");
    EXPECT_EQ(p.unicamSizeW, 640);
    EXPECT_EQ(p.unicamOffsetY, 2);
    EXPECT_EQ(p.wifiSSID, "Home Net");
    EXPECT_EQ(p.installMediaVersionChoice, "3.2.2.1");
    // Blank text is kept as stored; treating it as no path is left to fileURL.
    EXPECT_EQ(p.boingBag1Path, "  ");
    EXPECT_EQ(p.adfFolderPath, std::nullopt);
    // The repeated ibrowse shows that neither order nor duplicates are tidied up on reading.
    EXPECT_EQ(p.selectedPackageIDs, (std::vector<std::string>{"ibrowse", "amissl", "ibrowse"}));
    ASSERT_TRUE(p.partitions);
    ASSERT_EQ(p.partitions->size(), 2u);
    const auto& work = (*p.partitions)[1];
    EXPECT_EQ(work.fileSystemID, "PFS3");
    EXPECT_EQ(work.blockSize, 1024);
    EXPECT_EQ(work.bootPriority, -5);
    EXPECT_EQ(work.sourceDirectoryPath, "/srv/amiga/work");
    EXPECT_EQ(work.autoSizeFromSource, true);
    // An absent flag stays distinct from a stored false.
    EXPECT_EQ((*p.partitions)[0].autoSizeFromSource, std::nullopt);
}

// The six are unicamMode, the two sizes, the two offsets and blankAmigaPartitionsEnabled. Other
// absent members, such as buildMode, stay empty instead of getting a value.
TEST(FlatProfile, OlderFilesGetTheSixMembersTheyLack) {
    const auto p = ConfigProfile::readProfileFile(fixtures / "older-without-unicam.json");
    EXPECT_EQ(p.unicamMode, "smooth");
    EXPECT_EQ(p.unicamSizeW, 320);
    EXPECT_EQ(p.unicamSizeH, 256);
    EXPECT_EQ(p.unicamOffsetX, 0);
    EXPECT_EQ(p.unicamOffsetY, 0);
    EXPECT_FALSE(p.blankAmigaPartitionsEnabled);
    EXPECT_EQ(p.buildMode, std::nullopt);
    EXPECT_EQ(p.partitions, std::nullopt);
    EXPECT_EQ(p.selectedPackageIDs, std::nullopt);
    EXPECT_EQ(p.unicamAdapterType, "c790") << "a present member keeps its value";
}

TEST(FlatProfile, AcceptedVariants) {
    const std::vector<std::pair<const char*, std::function<void(json&)>>> cases{
        {"null optional members are absent",
         [](json& j) {
             j["selectedPackageIDs"] = nullptr;
             j["partitions"] = nullptr;
             j["emulatorCPU"] = nullptr;
         }},
        {"an empty partition list", [](json& j) { j["partitions"] = json::array(); }},
        {"whole numbers written as 2.0", [](json& j) { j["totalImageGB"] = 8.0; }},
        {"unknown enumerated texts", [](json& j) { j["classicMachine"] = "A9000"; }},
    };
    for (const auto& [what, mutate] : cases) {
        SCOPED_TRACE(what);
        json j = fixture("classic-a1200.json");
        mutate(j);
        EXPECT_EQ(failureOf(j.dump()), "<read without error>");
    }
    // Null and an empty list are both accepted but mean different things: null gives no list,
    // while [] gives a list of size 0.
    json j = fixture("classic-a1200.json");
    j["partitions"] = nullptr;
    EXPECT_EQ(ConfigProfile::readProfileBytes(j.dump()).partitions, std::nullopt);
    j["partitions"] = json::array();
    EXPECT_EQ(ConfigProfile::readProfileBytes(j.dump()).partitions->size(), 0u);
}

TEST(FlatProfile, RejectionsNameTheMemberOrTheLimit) {
    // One valid partition entry, copied to build lists just over and just at the limit.
    json entry = fixture("classic-a1200.json")["partitions"][0];
    const std::vector<std::tuple<const char*, std::function<void(json&)>, std::string>> cases{
        {"missing required member of an older file", [](json& j) { j.erase("unicamAdapterType"); },
         "missing member \"unicamAdapterType\""},
        {"null is not replaced by the supplied value", [](json& j) { j["unicamMode"] = nullptr; },
         "unicamMode: expected a string, found null"},
        {"null in a required member", [](json& j) { j["name"] = nullptr; }, "name: expected a string"},
        {"a fraction for an integer", [](json& j) { j["totalImageGB"] = 2.5; }, "totalImageGB"},
        {"a number beyond 64 bits", [](json& j) { j["customScreenWidth"] = 18446744073709551615ull; },
         "customScreenWidth"},
        {"a text for a flag", [](json& j) { j["hasFloppy"] = "yes"; }, "hasFloppy: expected a boolean"},
        {"a number for a text", [](json& j) { j["targetPlatform"] = 3; },
         "targetPlatform: expected a string"},
        {"a list element of the wrong type",
         [](json& j) {
             // The index in the expected message counts from zero, so the 3 after EN is reported
             // as selectedLocales[1].
             j["selectedLocales"] = json::array({"EN", 3});
         },
         "selectedLocales[1]"},
        {"a partition entry without a label", [](json& j) { j["partitions"][1].erase("label"); },
         "partitions[1]: missing member \"label\""},
        {"a path holding NUL", [](json& j) { j["kickstartPath"] = std::string("/tmp/a\0b", 8); },
         "kickstartPath: a path must not contain a NUL"},
        {"a partition source path holding NUL",
         [](json& j) { j["partitions"][0]["sourceDirectoryPath"] = std::string("x\0", 2); },
         "partitions[0].sourceDirectoryPath"},
        {"too many partitions",
         [&](json& j) {
             j["partitions"] = json::array();
             // 129 is one more than the limit; the check after the loop shows that 128 still
             // passes.
             for (int i = 0; i < 129; ++i)
                 j["partitions"].push_back(entry);
         },
         "more than 128 partition entries"},
    };
    for (const auto& [what, mutate, expected] : cases) {
        SCOPED_TRACE(what);
        // The older fixture lacks the six members, and the partitions are borrowed from the other
        // one, so a single base document serves both the missing-member and the partition cases.
        json j = fixture("older-without-unicam.json");
        j["partitions"] = fixture("classic-a1200.json")["partitions"];
        mutate(j);
        const std::string error = failureOf(j.dump());
        // Looks for a part of the message, so the wording around the member name or limit may
        // change freely.
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
    json many = fixture("classic-a1200.json");
    many["partitions"] = json::array();
    for (int i = 0; i < 128; ++i)
        many["partitions"].push_back(entry);
    EXPECT_EQ(failureOf(many.dump()), "<read without error>") << "128 partitions are allowed";
}

TEST(FlatProfile, DocumentsThatAreNoFlatProfile) {
    // The last row nests 80 arrays. Its outermost value is no object either, yet the depth error
    // is the one reported, so depth is checked before the type of the document.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"{}", "missing member \"name\""},     {"[]", "expected an object"},
        {"3", "expected an object"},           {"\"text\"", "expected an object"},
        {"not json at all", "not valid JSON"}, {std::string(80, '[') + std::string(80, ']'), "nested deeper"},
    };
    for (const auto& [bytes, expected] : cases) {
        // Shortens the trace, since the nested row is 160 characters long.
        SCOPED_TRACE(bytes.substr(0, 20));
        const std::string error = failureOf(bytes);
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

TEST(FlatProfile, OnlyRegularFilesWithinTheCapAreRead) {
    OrvaneTesting::TempDir dir;
    const auto fifo = dir / "profile.json";
    // A plain blocking open of this FIFO would wait for a writer that does not exist, so the
    // reader has to turn it down without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = dir / "huge.json";
    // The JSON around the text adds 11 bytes, so the file is 11 bytes over the cap.
    OrvaneTesting::writeText(huge, "{\"name\":\"" + std::string(ConfigProfile::maxFileBytes, 'x') + "\"}");
    for (const auto& path : {fifo, dir.path(), huge, dir / "missing.json"}) {
        SCOPED_TRACE(path.string());
        EXPECT_THROW(ConfigProfile::readProfileFile(path), DiderIvevoreVur::JsonDecodeError);
    }
}

TEST(FlatProfile, PathTextsBecomeLocations) {
    // Relative texts are expected to resolve against the directory the test runs in, so it is
    // asked for here instead of being written into the table.
    const auto cwd = std::filesystem::current_path();
    // Surrounding whitespace is trimmed, and a text with nothing left counts as absent. The tilde
    // is not expanded: ~/kick.rom becomes a path below a folder literally named ~.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::filesystem::path>>> cases{
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\n ", std::nullopt},
        {" \n/srv/amiga/kick.rom\t", "/srv/amiga/kick.rom"},
        {"roms/kick.rom", cwd / "roms/kick.rom"},
        {"~/kick.rom", cwd / "~/kick.rom"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.value_or("<absent>"));
        EXPECT_EQ(ConfigProfile::fileURL(text), expected);
    }
}
