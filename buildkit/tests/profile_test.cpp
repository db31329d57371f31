/*
 * Checks the reading, merging, writing and applying of build profiles stored as JSON. Text goes
 * through decodeV2, which fills gaps with defaults, notes unknown members and tells text that is
 * no profile from a profile with wrong values. Writing goes through encoded(), whose output is
 * read back both here and by Python. The later tests follow a decoded profile through
 * applyingProfile() to the partition layout and to the messages that compare the stored values
 * with the applied ones. The fixture holds the model defaults for the length of each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ModelTestSupport.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/ProfileCoercions.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;

namespace {

// Fills the fields that writing has to clear next to ones it has to keep. The slash in the network
// name and the space in the ROM path are there to exercise JSON and URL escaping.
BuildConfiguration configurationWithSecrets() {
    BuildConfiguration c;
    c.network.wifiConfig = {"Home/Net", "hunter2"};
    c.options.rovikToken = "rovik-secret";
    c.options.diz2urToken = "ha-secret";
    c.media.useUserFiles = true;
    c.media.kickstartURL = std::filesystem::path("/roms/kick 3.2.rom");
    c.packages.selectedPackageIDs = {"igame", "roadie"};
    c.hardware.classicRTGCard = ClassicRTGCard::cybervision64_3d;
    return c;
}

} // namespace

class Profile : public ::testing::Test {
protected:
    // A member, so it is in place before the test body runs and is released after it.
    ModelTesting::ScopedModelDefaults defaults;
};

// These give an empty result, not an exception: broken JSON, values that are no object, objects
// without a configuration, and invalid UTF-8. The last kind includes a document whose syntax is
// fine but whose name holds the broken pair C3 28.
TEST_F(Profile, BytesThatAreNoProfileGiveNoProfile) {
    for (const std::string bytes :
         {"", "3", "[]", "{}", "\"text\"", "{\"name\": \"x\"}", "{\"configuration\": ", "\xff\xfe{}",
          "{\"configuration\": {}, \"name\": \"\xc3\x28\"}", "null"})
        EXPECT_EQ(BuildProfileFile::decodeV2(bytes, "fallback"), std::nullopt) << bytes;
}

TEST_F(Profile, EmptyConfigurationReadsAsDefaults) {
    const auto profile = BuildProfileFile::decodeV2("{\"configuration\": {}}", "My Build");
    ASSERT_TRUE(profile);
    // The name passed as second argument is used because the document has none.
    EXPECT_EQ(profile->name, "My Build");
    EXPECT_EQ(profile->formatVersion, 2);
    EXPECT_TRUE(profile->selectedAssetPackages.empty());
    // Partition rows carry fresh identities, so compare all but those.
    BuildConfiguration expected;
    BuildConfiguration got = profile->configuration;
    for (size_t i = 0; i < got.partitions.amigaPartitions.size(); ++i)
        got.partitions.amigaPartitions[i].id = expected.partitions.amigaPartitions[i].id;
    EXPECT_EQ(got, expected);
}

// Each section gives one member or none of its siblings' values, so the checks show that defaults
// are merged member by member and not section by section.
TEST_F(Profile, MissingMembersTakeDefaultsAtEveryDepth) {
    const auto profile = BuildProfileFile::decodeV2(
        R"({"configuration": {"options": {"a314Interrupt": "2"}, "hardware": {"classicMachine": "A500"},
            "screen": {"unicamSettings": {"scaling": 3}}, "partitions": {"amigaPartitions": []}},
            "formatVersion": 7, "extra": [1, 2]})",
        "x");
    ASSERT_TRUE(profile);
    const BuildConfiguration defaultsConfig;
    EXPECT_EQ(profile->configuration.options.a314Interrupt, "2");
    BuildConfiguration::Options options = profile->configuration.options;
    // Sets the one given option back to its default so the whole struct can be compared. That
    // covers every other option without listing them.
    options.a314Interrupt = defaultsConfig.options.a314Interrupt;
    EXPECT_EQ(options, defaultsConfig.options);
    EXPECT_EQ(profile->configuration.hardware.classicMachine, ClassicMachine::a500);
    EXPECT_EQ(profile->configuration.screen.unicamSettings.scaling, 3);
    // A sibling of scaling two levels down, still filled from the defaults.
    EXPECT_EQ(profile->configuration.screen.unicamSettings.brightness, 50);
    // A list given as empty stays empty. Arrays replace the default wholesale, so the default
    // partitions do not come back.
    EXPECT_TRUE(profile->configuration.partitions.amigaPartitions.empty());
    EXPECT_EQ(profile->formatVersion, 7);
}

// A member that is present must have the right type and value; defaults cover absence alone. So a
// null name is an error, and so is the version 9223372036854775808, one more than a signed 64-bit
// integer holds. A partition row that gives just its name fails too, because list elements are not
// completed from defaults.
TEST_F(Profile, PresentButWrongMembersAreErrors) {
    for (const std::string bytes :
         {R"({"configuration": {}, "name": null})", R"({"configuration": "text"})",
          R"({"configuration": {}, "formatVersion": "2"})", R"({"configuration": {}, "formatVersion": 2.5})",
          R"({"configuration": {}, "formatVersion": 9223372036854775808})",
          R"({"configuration": {"build": {"mode": "Build"}}})",
          R"({"configuration": {"partitions": {"amigaPartitions": [{"name": "DH0"}]}}})",
          R"({"configuration": {}, "selectedAssetPackages": [1]})"})
        EXPECT_THROW(BuildProfileFile::decodeV2(bytes, "x"), JsonDecodeError) << bytes;
    // A version number above the current one is no reason to refuse the document.
    for (const std::string bytes :
         {R"({"configuration": {}, "formatVersion": 3})", R"({"configuration": {}, "formatVersion": 99})"})
        EXPECT_TRUE(BuildProfileFile::decodeV2(bytes, "x")) << bytes;
}

// A profile with several wrong values names each of them; one with members no version reads
// names those, with the known member a mistyped one is one or two letters from.
TEST_F(Profile, EveryWrongAndEveryUnknownMemberIsNamed) {
    try {
        BuildProfileFile::decodeV2(R"({"configuration": {"build": {"mode": "Build"}, "partitions":
            {"totalImageGB": "8"}, "hardware": {"emulatorEnableRTG": 3}}})",
                                   "x");
        // Reached when nothing was thrown. Without it the test would pass silently if the wrong
        // values were accepted.
        FAIL() << "wrong values decoded";
    } catch (const JsonDecodeError& error) {
        const std::string message = error.what();
        // All three paths must be in the one message, so decoding has to go on past the first
        // wrong value. The colon and space after each path make sure it is the full path and not
        // the start of a longer one.
        for (const std::string path :
             {"configuration.build.mode: ", "configuration.partitions.totalImageGB: ",
              "configuration.hardware.emulatorEnableRTG: "})
            EXPECT_NE(message.find(path), std::string::npos) << path << "\n" << message;
    }
    const auto profile = BuildProfileFile::decodeV2(
        R"({"comment": "mine", "configuration": {"hardware": {"targetPlatfrom": "pistorm", "emulatorCPu":
            "68040"}, "colours": {"a": 1}, "media": {"kickstartURL": null}}})",
        "x");
    ASSERT_TRUE(profile);
    // The list is in path order, not document order: colours comes last in the text but second
    // here. An unknown object is reported once, without its inner member "a". A suggestion is the
    // bare member name, while the key is the full path. kickstartURL is missing from the list
    // because it is known, and its null is accepted.
    EXPECT_EQ(profile->unknownKeys, (std::vector<UnknownProfileKey>{
                                        {"comment", std::nullopt, false},
                                        {"configuration.colours", std::nullopt, false},
                                        {"configuration.hardware.emulatorCPu", "emulatorCPU", true},
                                        {"configuration.hardware.targetPlatfrom", "targetPlatform", true}}));
}

TEST_F(Profile, OversizedOrOverDeepDocumentsAreRefusedBeforeAnyWork) {
    // Deep enough to overflow any recursive merge or dump if it got that far.
    const std::string deep =
        "{\"configuration\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_THROW(BuildProfileFile::decodeV2(deep, "x"), JsonDecodeError);
    // 64 levels is the limit; 65 is refused.
    auto nested = [](int levels) {
        std::string text = "{\"configuration\": {}, \"extra\": ";
        for (int i = 2; i < levels; ++i)
            text += "[";
        text += "{}";
        for (int i = 2; i < levels; ++i)
            text += "]";
        return text + "}";
    };
    EXPECT_TRUE(BuildProfileFile::decodeV2(nested(64), "x"));
    EXPECT_THROW(BuildProfileFile::decodeV2(nested(65), "x"), JsonDecodeError);
    // Just two members and no nesting, so the size of over 5 MiB is the one thing that can get it
    // refused.
    const std::string big = "{\"configuration\": {}, \"pad\": \"" + std::string(5 * 1024 * 1024, 'a') + "\"}";
    EXPECT_THROW(BuildProfileFile::decodeV2(big, "x"), JsonDecodeError);
}

TEST_F(Profile, WritingDropsSecretsButKeepsTheProfile) {
    const BuildProfileFile profile("Shared", configurationWithSecrets(), {"pack-b", "pack-a"});
    // Compared after writing, to show that encoded() clears the secrets in its output and not in
    // the profile itself.
    const BuildProfileFile before = profile;
    const std::string bytes = profile.encoded();
    EXPECT_EQ(profile, before);
    // Writing twice must give the same bytes, so an unchanged profile does not produce a different
    // file.
    EXPECT_EQ(bytes, profile.encoded());
    EXPECT_EQ(bytes.find("hunter2"), std::string::npos);
    // One search covers both tokens, since each contains this word.
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    // The C++ literal stands for a backslash and a slash, the escaped form in the file. The next
    // check makes sure the plain form is not there as well.
    EXPECT_NE(bytes.find("Home\\/Net"), std::string::npos);
    EXPECT_EQ(bytes.find("Home/Net"), std::string::npos);

    const auto read = BuildProfileFile::decodeV2(bytes, "other");
    ASSERT_TRUE(read);
    BuildProfileFile expected = profile;
    // What comes back is the profile with its local-only fields at their defaults, so the
    // expectation is built by copying those fields from a fresh configuration.
    expected.configuration.copyLocalOnlyFields(BuildConfiguration());
    EXPECT_EQ(*read, expected);
    // The assets are deliberately out of alphabetical order, to show that their order survives and
    // is not sorted.
    EXPECT_EQ(read->selectedAssetPackages, (std::vector<std::string>{"pack-b", "pack-a"}));
}

// Each document has at least one misspelt member, at the top, in the configuration or in a
// section. Reading drops it, so a second round of writing and reading must find a clean document
// and change nothing more.
TEST_F(Profile, UnknownMembersAreNotWrittenBackAndTheRestReadsBackEqual) {
    struct Case {
        const char* document;
        const char* unknownMember;
    };
    const Case cases[] = {
        {R"({"form=atVersion": 2, "name": "A", "configuration": {"hardware": {"emulatorProfile": "uae",
            "targetReductionMB": 0}, "partitions": {"totalImageGB": 3}}})",
         "form=atVersion"},
        {R"({"configuration": {"buil~d": {"mode": "buildBlank"}, "hardware": {"targetPlatform": "mister",
            "emulatorProfile": "uae"}}})",
         "buil~d"},
        {R"({"configuration": {"build": {"mode": "buildBlank"}, "hardware": {"misteS": {"blockSize": 2048}},
            "partitions": {"totalImageGB": 3, "amigaPar": 3}}, "selectAdessetPackages": []})",
         "misteS"},
    };
    for (const Case& c : cases) {
        const auto profile = BuildProfileFile::decodeV2(c.document, "x");
        ASSERT_TRUE(profile) << c.document;
        // Confirms that the first read noticed the misspelling, otherwise its absence from the
        // output would prove little.
        EXPECT_FALSE(profile->unknownKeys.empty()) << c.document;
        const std::string bytes = profile->encoded();
        EXPECT_EQ(bytes.find(c.unknownMember), std::string::npos) << bytes;
        // The fallback name differs from the first one on purpose. Two documents have no name and
        // were read as "x", so getting "x" again shows that the name was written out.
        const auto read = BuildProfileFile::decodeV2(bytes, "other");
        ASSERT_TRUE(read) << bytes;
        EXPECT_TRUE(read->unknownKeys.empty()) << bytes;
        EXPECT_EQ(read->name, profile->name);
        // On failure the message shows the difference between the two encoded configurations,
        // which is far shorter than both in full.
        EXPECT_EQ(read->configuration, profile->configuration)
            << Json::diff(profile->configuration.encode(), read->configuration.encode()).dump();
        EXPECT_EQ(read->selectedAssetPackages, profile->selectedAssetPackages);
        // Writing what was read gives the same bytes, so the format is stable after one pass.
        EXPECT_EQ(read->encoded(), bytes);
    }
}

TEST_F(Profile, DeepMergeRules) {
    const Json base{{"a", {{"b", 1}, {"c", {1, 2}}}}, {"d", "x"}};
    // Objects merge member by member, so b survives, while the array is replaced as a whole: [1,
    // 2] becomes empty instead of being joined with the new one.
    EXPECT_EQ(BuildProfileFile::deepMerge(base, Json{{"a", {{"c", Json::array()}}}}),
              (Json{{"a", {{"b", 1}, {"c", Json::array()}}}, {"d", "x"}}));
    // A null is stored as a value. It does not delete the member, as it would in a JSON merge
    // patch.
    EXPECT_EQ(BuildProfileFile::deepMerge(base, Json{{"d", nullptr}, {"e", true}}),
              (Json{{"a", {{"b", 1}, {"c", {1, 2}}}}, {"d", nullptr}, {"e", true}}));
    // When either side is not an object there is nothing to merge, and the overlay's value wins
    // outright. The next line shows the same for the base.
    EXPECT_EQ(BuildProfileFile::deepMerge(base, Json{{"a", 5}}), (Json{{"a", 5}, {"d", "x"}}));
    EXPECT_EQ(BuildProfileFile::deepMerge(Json(1), Json{{"a", 1}}), (Json{{"a", 1}}));
}

// Python's json module is the independent reader and writer of our profiles.
class ProfilePeer : public Profile {};

TEST_F(ProfilePeer, PythonFindsSortedKeysEscapedSlashesAndNoSecrets) {
    OrvaneTesting::TempDir dir;
    const auto file = dir / "Shared.json";
    OrvaneTesting::writeText(file, BuildProfileFile("Shared", configurationWithSecrets(), {}).encoded());
    // Slashes are checked on the raw text, because parsing would undo the escaping. The pairs hook
    // runs for each object with its members in file order, so it checks the sorting at every depth
    // before a dict is made.
    const std::string script = R"(
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
assert "\\/" in text, "slashes not escaped"
def sorted_pairs(pairs):
    keys = [k for k, _ in pairs]
    assert keys == sorted(keys), keys
    return dict(pairs)
doc = json.loads(text, object_pairs_hook=sorted_pairs)
c = doc["configuration"]
assert c["network"]["wifiConfig"]["password"] == ""
assert c["network"]["wifiConfig"]["ssid"] == "Home/Net"
assert c["options"]["rovikToken"] == "" and c["options"]["diz2urToken"] == ""
assert c["media"]["useUserFiles"] is False
assert c["media"]["kickstartURL"] == "file:///roms/kick%203.2.rom"
assert doc["formatVersion"] == 2 and doc["name"] == "Shared"
assert sorted(c["packages"]["selectedPackageIDs"]) == ["igame", "roadie"]
assert c["hardware"]["classicRTGCard"] == "CyberVision64/3D"
print("ok")
)";
    const auto result = OrvaneTesting::runTool({"python3", "-c", script, file.string()}, "python3");
    // A failed Python assert ends the script with a nonzero code and its traceback on the error
    // stream, which is printed here. The "ok" below shows that the script reached its end.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "ok\n");
}

TEST_F(ProfilePeer, HandMadePythonProfileDecodes) {
    OrvaneTesting::TempDir dir;
    const auto file = dir / "hand.json";
    // Leaves out many members, adds two that are unknown and has no format version, as a file
    // written by hand might.
    const std::string script = R"(
import json, sys
doc = {
  "name": "Hand made",
  "unknownTop": {"x": 1},
  "configuration": {
    "hardware": {"targetPlatform": "classic", "classicMachine": "A500", "classicRTGCard": "PVision",
                 "futureField": 3},
    "options": {"a314Interrupt": "2"},
    "partitions": {"amigaPartitions": [], "totalImageGB": 8},
    "media": {"kickstartURL": "file:///roms/A500%20kick.rom"},
    "screen": {"unicamSettings": {"offsetX": -8}},
  },
}
json.dump(doc, open(sys.argv[1], "w"), indent=4)
)";
    const auto written = OrvaneTesting::runTool({"python3", "-c", script, file.string()}, "python3");
    // Stops here on failure, since the file read next might not exist.
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const auto bytes = OrvaneTesting::readFile(file);
    const auto profile = BuildProfileFile::decodeV2(std::string(bytes.begin(), bytes.end()), "hand");
    ASSERT_TRUE(profile);
    const BuildConfiguration& c = profile->configuration;
    EXPECT_EQ(profile->name, "Hand made");
    EXPECT_EQ(c.hardware.targetPlatform, TargetPlatform::classic);
    EXPECT_EQ(c.hardware.classicRTGCard, ClassicRTGCard::pVision);
    EXPECT_EQ(c.options.a314Interrupt, "2");
    // Not in the script, so it has to come from the defaults although its sibling was given.
    EXPECT_EQ(c.options.a314ClockportAddress, "D80001");
    EXPECT_TRUE(c.partitions.amigaPartitions.empty());
    EXPECT_EQ(c.partitions.totalImageGB, 8);
    // The file URL is turned back into a path, with %20 decoded to a space.
    EXPECT_EQ(c.media.kickstartURL, std::filesystem::path("/roms/A500 kick.rom"));
    EXPECT_EQ(c.screen.unicamSettings.offsetX, -8);
}

// The profiles we ship are what users start from: each must read, apply over a fresh configuration
// and lay out without a blocking finding, or the build screen would refuse it on first use.
TEST_F(Profile, ShippedProfilesApplyAndResolveWithoutBlockingFindings) {
    const std::filesystem::path folder = std::filesystem::path(ORVANE_RESOURCES_DIR) / "profiles";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            files.push_back(entry.path());
    // An empty folder would make the loop below pass without checking anything.
    ASSERT_FALSE(files.empty()) << "no profiles in " << folder;

    for (const auto& file : files) {
        // Adds the file name to each failure inside the loop, including those of the assertions.
        SCOPED_TRACE(file.filename().string());
        const auto bytes = OrvaneTesting::readFile(file);
        const auto profile =
            BuildProfileFile::decodeV2(std::string(bytes.begin(), bytes.end()), file.stem().string());
        ASSERT_TRUE(profile);
        // Applying comes before the layout because it repairs values, so the layout sees what a
        // user would really get.
        const BuildConfiguration applied = profile->configuration.applyingProfile(BuildConfiguration{});
        const auto layout = applied.resolvePartitionLayout();
        for (const auto& issue : layout.blockingIssues())
            ADD_FAILURE() << issue.title << ": " << issue.detail;
    }
}

// Every value applying a profile replaces is named once, with what was asked and what is used;
// the shipped profiles and a profile of repaired values name nothing.
TEST_F(Profile, ReplacedValuesAreNamedOnceEach) {
    BuildConfiguration stored;
    stored.hardware.targetPlatform = TargetPlatform::pistorm;
    stored.hardware.classicMachine = ClassicMachine::a500;
    stored.hardware.classicRTGCard = ClassicRTGCard::pVision;
    stored.partitions.totalImageGB = 5000;
    stored.partitions.fatPartitionMiB = 100;
    auto& list = stored.partitions.amigaPartitions;
    // Replaces the rows with the classic layout, whose two partitions, DH0 and DH1, the indexes
    // below rely on. DH1 takes the remaining space and has a size of 0.
    list = AmigaPartition::defaultLayout(TargetPlatform::classic);
    list[0].fileSystemID = "EXT4";
    list[0].sizeMiB = 100;
    list[1].fileSystemID = "PFS3 (PDS3)";
    // PFS3 takes blocks of 512 or 1024 bytes here, so 2048 falls back to 512.
    list[1].blockSize = 2048;
    // The copy also claims the remaining space. The first claim wins, so the copy loses the flag,
    // and its size of 0 then becomes subject to the 256 MiB minimum. That gives two messages for
    // one row, while DH1 may keep its 0.
    list.push_back(list[1]);
    list[2].name = "DH2";
    // Undoes the bad block size in the copy, so that this message appears for DH1 alone.
    list[2].blockSize = 512;
    const BuildConfiguration applied = stored.applyingProfile(BuildConfiguration{});
    // The order is fixed: hardware first, then the partition totals, then the rows by index.
    // Numbers outside a range move to its nearest end, so 5000 GB becomes 1000 and 100 MiB becomes
    // 256.
    EXPECT_EQ(
        profileCoercions(stored, applied),
        (std::vector<std::string>{
            "⚠️ Profile: hardware.classicRTGCard \"PVision\" is not used (the card does not fit the "
            "A500); "
            "\"none\" is used instead.",
            "⚠️ Profile: partitions.totalImageGB 5000 is not used (an image is 2 to 1000 GB); 1000 is "
            "used "
            "instead.",
            "⚠️ Profile: partitions.fatPartitionMiB 100 is not used (the FAT32 boot partition is 256 to "
            "8192 MiB); 256 is used instead.",
            "⚠️ Profile: partitions.amigaPartitions[0].fileSystemID (DH0) \"EXT4\" is not used (it names "
            "no "
            "filesystem); \"FFS (DOS1)\" is used instead.",
            "⚠️ Profile: partitions.amigaPartitions[0].sizeMiB (DH0) 100 is not used (a partition is at "
            "least 256 MiB); 256 is used instead.",
            "⚠️ Profile: partitions.amigaPartitions[1].blockSize (DH1) 2048 is not used (PFS3 supports "
            "512, "
            "1024 B); 512 is used instead.",
            "⚠️ Profile: partitions.amigaPartitions[2].usesRemainingSpace (DH2) true is not used (only "
            "the "
            "first such partition takes the remaining space); false is used instead.",
            "⚠️ Profile: partitions.amigaPartitions[2].sizeMiB (DH2) 0 is not used (a partition is at "
            "least "
            "256 MiB); 256 is used instead.",
        }));
    // Applied again, the repaired profile asks for nothing it does not get but the filesystem it
    // names, which is kept as text (and so said again).
    EXPECT_EQ(profileCoercions(applied, applied.applyingProfile(applied)).size(), 1u);
    // The current version and an older one pass without a note, while a newer one gets exactly
    // one.
    EXPECT_TRUE(profileFormatVersionNotes(BuildProfileFile::currentFormatVersion).empty());
    EXPECT_TRUE(profileFormatVersionNotes(1).empty());
    EXPECT_EQ(profileFormatVersionNotes(3).size(), 1u);
}

// A choice written by hand in another letter case is refused (a raw value is matched exactly), and
// the refusal names the value it was meant to be; one that is no choice in any case is named alone.
TEST_F(Profile, AChoiceInAnotherLetterCaseIsRefusedNamingTheChoice) {
    // Each message is a fragment of the full error text, so the cases do not depend on the path in
    // front of it.
    const struct {
        std::string configuration, message;
    } cases[] = {
        {R"({"hardware": {"targetPlatform": "PiStorm"}})",
         R"(unknown value "PiStorm"; letter case counts: did you mean "pistorm"?)"},
        {R"({"build": {"mode": "BUILDBLANK"}})",
         R"(unknown value "BUILDBLANK"; letter case counts: did you mean "buildBlank"?)"},
        {R"({"hardware": {"emulatorProfile": "UAE"}})",
         R"(unknown value "UAE"; letter case counts: did you mean "uae"?)"},
        {R"({"hardware": {"targetPlatform": "Pi Storm"}})", R"(unknown value "Pi Storm")"},
    };
    for (const auto& c : cases) {
        try {
            BuildProfileFile::decodeV2(R"({"configuration": )" + c.configuration + "}", "x");
            // Does not end the test, so the remaining cases still run.
            ADD_FAILURE() << c.configuration << " was read";
        } catch (const JsonDecodeError& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            // The bare fragment would also match a message with a suggestion after it. "Pi Storm"
            // has a space and differs by more than case, so this makes sure that nothing is
            // suggested.
            if (c.message.find("did you mean") == std::string::npos)
                EXPECT_EQ(what.find("did you mean"), std::string::npos) << what;
        }
    }
}
