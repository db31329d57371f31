/*
 * Checks that a BuildConfiguration survives being written to JSON and read back, and which altered
 * documents the decoder accepts or rejects with JsonDecodeError. The fixture pins the locale and
 * the stored defaults before a test builds its configuration, because default values depend on
 * both. The table test encodes one default configuration, applies a single Mutation to a copy of
 * it and passes the result to decodeConfig. The remaining tests look at the default values, at
 * what decoding and equality keep or ignore, and at the keys a lone partition writes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ModelTestSupport.hpp"
#include "buildkit/model/BuildConfiguration.hpp"

using namespace BuildKit;

namespace {

// Gives back a complete configuration or throws; there is no partly filled result for a test to
// inspect.
BuildConfiguration decodeConfig(const Json& doc) {
    return BuildConfiguration::decode(JsonValue(doc, "configuration"));
}

// One change to the encoded default configuration: set a value at a path, or remove it.
struct Mutation {
    std::string label;
    // The last key names the member to change and the ones before it lead to its parent, so the
    // path must hold at least one key.
    std::vector<std::string> path; // object keys; a number selects an array element
    // Json(nullptr) is not the same as nothing: it keeps the member and writes null, which lets
    // the table test null and missing separately.
    std::optional<Json> value;     // nothing: remove the member
    bool decodes;
};

// Returns the parent of the addressed member, not the member itself, since removal has to happen
// on the parent. For partitions, amigaPartitions, 0, id it stops at the first partition's object.
// A key that is absent on the way is inserted as null by operator[], so the leading keys must be
// spelled as encode() writes them.
Json* resolve(Json& doc, const std::vector<std::string>& path) {
    Json* node = &doc;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        if (node->is_array())
            node = &(*node)[std::stoul(path[i])];
        else
            node = &(*node)[path[i]];
    }
    return node;
}

// The last key is always used as an object key, so a mutation can change a member of an array
// element but not replace the element itself. Setting also adds members the default leaves out,
// such as imageSource, and erasing an absent key changes nothing.
void apply(Json& doc, const Mutation& m) {
    Json* parent = resolve(doc, m.path);
    if (m.value)
        (*parent)[m.path.back()] = *m.value;
    else
        parent->erase(m.path.back());
}

} // namespace

class ModelCoding : public ::testing::Test {
protected:
    // As a member this is in place before the test body creates its first BuildConfiguration, and
    // gtest makes a new fixture for each test. The de-AT locale is what the expected DE in
    // selectedLocales goes with.
    ModelTesting::ScopedModelDefaults defaults{HostLocale{{"de-AT"}, "AT"}};
};

TEST_F(ModelCoding, DefaultsOfEverySectionRoundTrip) {
    const BuildConfiguration config;
    const Json doc = config.encode();
    // Partition ids take part in equality, so the round trip has to keep them as well.
    EXPECT_EQ(decodeConfig(doc), config);
    // Through text as well, so nothing depends on the in-memory tree.
    EXPECT_EQ(decodeConfig(Json::parse(doc.dump())), config);
    // The exact count makes a section that is added or dropped fail here, even if it would round
    // trip without trouble.
    EXPECT_EQ(doc.size(), 12u);
    // Unset URLs are left out rather than written as null: media shows just its two required
    // members, and output, which has nothing else set, is an empty object.
    EXPECT_EQ(doc["media"], (Json{{"installMediaVersionChoice", "auto"}, {"useUserFiles", false}}));
    EXPECT_EQ(doc["output"], Json::object());
    EXPECT_EQ(doc["transfer"], (Json{{"transferTargetPartitionName", "SDH0"},
                                     {"whdGamesTargetPartitionName", ""},
                                     {"whdGamesDrawerName", "WHDGames"}}));
    // An option that is added or no longer written changes this count and has to be acknowledged
    // here.
    EXPECT_EQ(doc["options"].size(), 27u);
    EXPECT_EQ(doc["options"]["diz2urLabel"], "amiga");
    EXPECT_EQ(doc["options"]["ntpServer"], "pool.ntp.org");
    EXPECT_EQ(doc["hardware"]["targetPlatform"], "pistorm");
    EXPECT_EQ(doc["system"]["selectedLocales"], (Json{"DE", "EN"}));
}

TEST_F(ModelCoding, FreshConfigurationDefaults) {
    const BuildConfiguration c;
    EXPECT_EQ(c.partitions.totalImageGB, 32);
    EXPECT_EQ(c.partitions.sizeReductionMB, 1000);
    EXPECT_EQ(c.partitions.fatPartitionMiB, 1024);
    ASSERT_EQ(c.partitions.amigaPartitions.size(), 2u);
    EXPECT_EQ(c.partitions.amigaPartitions[0].name, "SDH0");
    EXPECT_EQ(c.partitions.amigaPartitions[0].label, "Workbench");
    EXPECT_EQ(c.partitions.amigaPartitions[1].name, "SDH1");
    EXPECT_TRUE(c.partitions.amigaPartitions[1].usesRemainingSpace);
    EXPECT_EQ(c.network.networkStack, NetworkStack::roadshowDemo);
    EXPECT_EQ(c.screen.unicamSettings, UnicamSettings{});
    // The exchange partition has a size even while it is switched off, so the size alone does not
    // say whether one is wanted.
    EXPECT_EQ(c.options.exchangePartitionMiB, 4096);
    EXPECT_FALSE(c.options.exchangePartitionEnabled);
    EXPECT_TRUE(c.partitions.dh1UsesRemainingSpace);
    EXPECT_EQ(c.partitions.dh1PartitionMiB, 0);
}

TEST_F(ModelCoding, StoredPrefixNamesTheTransferTargetAndDefaultPartitions) {
    // Must be stored before the configuration is constructed, because the prefix goes into the
    // names at that point. " dh2 " loses its blanks and its trailing digit and is put in capitals,
    // giving DH; numbering then starts at 0, so the names are DH0 and DH1 instead of SDH0 and
    // SDH1.
    defaults.store().setStringValue("emu68.partitionPrefix.pistorm", " dh2 ");
    const BuildConfiguration c;
    EXPECT_EQ(c.transfer.transferTargetPartitionName, "DH0");
    EXPECT_EQ(c.partitions.amigaPartitions[1].name, "DH1");
}

TEST_F(ModelCoding, FileURLsRoundTripAndAreWrittenAsFileURLs) {
    BuildConfiguration c;
    c.media.installMediaURL = std::filesystem::path("/Users/amy/My Disks/Install 3.2.iso");
    // This file name really contains the characters %20. The percent sign itself must be escaped
    // to %25, giving out%2520.img; left alone, it would be read back as a blank and name another
    // file.
    c.output.builtImageURL = std::filesystem::path("/tmp/out%20.img");
    c.network.roadshowFullURL = std::filesystem::path("/a/ü/roadshow.lha");
    const Json doc = c.encode();
    EXPECT_EQ(doc["media"]["installMediaURL"], "file:///Users/amy/My%20Disks/Install%203.2.iso");
    EXPECT_EQ(doc["output"]["builtImageURL"], "file:///tmp/out%2520.img");
    EXPECT_EQ(decodeConfig(doc), c);
}

TEST_F(ModelCoding, MutationsDecodeOrFailAsAWhole) {
    // Each row differs from a valid document in one place, so a failure points to one rule.
    // Optional members may be missing or null, required ones neither, and unknown members are
    // ignored. Choices match exactly, including case. Numbers must be whole and fit their type:
    // 2.0 passes and 2.5 does not, 9223372036854775808 is one above the largest Int64, and a DOS
    // type must lie between 0 and 4294967295. Some identifiers, such as fileSystemID and
    // selectedScreenModeID, are accepted even when unknown.
    const std::vector<Mutation> mutations{
        {"missing pistormBoard", {"hardware", "pistormBoard"}, std::nullopt, false},
        {"missing useUserFiles", {"media", "useUserFiles"}, std::nullopt, false},
        {"missing builtImageURL", {"output", "builtImageURL"}, std::nullopt, true},
        {"missing options", {"options"}, std::nullopt, false},
        {"buildBlank", {"build", "mode"}, Json("buildBlank"), true},
        {"BuildBlank", {"build", "mode"}, Json("BuildBlank"), false},
        {"emulator as platform", {"hardware", "targetPlatform"}, Json("emulator"), false},
        {"mister as platform", {"hardware", "targetPlatform"}, Json("mister"), true},
        {"3.1.4 as a choice", {"media", "installMediaVersionChoice"}, Json("3.1.4"), false},
        {"missing dh1UsesRemainingSpace", {"partitions", "dh1UsesRemainingSpace"}, std::nullopt, false},
        {"null roadshowFullURL", {"network", "roadshowFullURL"}, Json(nullptr), true},
        {"roadshow stack", {"network", "networkStack"}, Json("roadshow"), false},
        {"unknown member", {"packages", "selectedAminetPackages"}, Json::array({"x"}), true},
        {"unknown screen mode", {"screen", "selectedScreenModeID"}, Json("no-such-mode"), true},
        {"missing bootMenuRescue", {"options", "bootMenuRescue"}, std::nullopt, false},
        {"exchange 10 MiB", {"options", "exchangePartitionMiB"}, Json(10), true},
        {"null whdGamesDrawerName", {"transfer", "whdGamesDrawerName"}, Json(nullptr), false},
        {"null transferFolderURL", {"transfer", "transferFolderURL"}, Json(nullptr), true},
        // nlohmann's lenient conversions must not leak in.
        {"true as a whole number", {"partitions", "totalImageGB"}, Json(true), false},
        {"2.5 as a whole number", {"partitions", "totalImageGB"}, Json(2.5), false},
        {"text as a whole number", {"partitions", "totalImageGB"}, Json("32"), false},
        {"2.0 as a whole number", {"partitions", "totalImageGB"}, Json(2.0), true},
        {"2^63 as Int64", {"options", "rovikPort"}, Json(9223372036854775808ull), false},
        {"1 as a boolean", {"media", "useUserFiles"}, Json(1), false},
        {"array for an object", {"screen"}, Json::array(), false},
        {"null for a section", {"network"}, Json(nullptr), false},
        {"number as a text", {"options", "ntpServer"}, Json(5), false},
        {"http URL", {"media", "kickstartURL"}, Json("http://example.com/kick.rom"), false},
        {"relative file URL", {"media", "kickstartURL"}, Json("file:kick.rom"), false},
        {"NUL in a file URL", {"media", "kickstartURL"}, Json("file:///a%00b"), false},
        {"broken escape", {"media", "kickstartURL"}, Json("file:///a%2"), false},
        {"localhost file URL", {"media", "kickstartURL"}, Json("file://localhost/k.rom"), true},
        {"other host", {"media", "kickstartURL"}, Json("file://server/k.rom"), false},
        {"URL as a number", {"media", "kickstartURL"}, Json(3), false},
        {"repeated package id", {"packages", "selectedPackageIDs"}, Json::array({"a", "a"}), true},
        {"package id not a text", {"packages", "selectedPackageIDs"}, Json::array({1}), false},
        {"unicam mode", {"screen", "unicamSettings", "mode"}, Json("bilinear"), false},
        {"missing unicam offsetY", {"screen", "unicamSettings", "offsetY"}, std::nullopt, false},
        {"missing wifi password", {"network", "wifiConfig", "password"}, std::nullopt, false},
        {"dh0FS unknown", {"partitions", "dh0FS", "fileSystem"}, Json("FAT32"), false},
        {"partition id not a UUID", {"partitions", "amigaPartitions", "0", "id"}, Json("1234"), false},
        {"partition id lower case",
         {"partitions", "amigaPartitions", "0", "id"},
         Json("0b3a8f64-5e1c-4c2d-9f7a-1b2c3d4e5f60"),
         true},
        {"partition unknown fileSystemID",
         {"partitions", "amigaPartitions", "0", "fileSystemID"},
         Json("FAT32"),
         true},
        {"partition without autoSizeFromSource",
         {"partitions", "amigaPartitions", "1", "autoSizeFromSource"},
         std::nullopt,
         false},
        {"partition emu68 1.2", {"partitions", "amigaPartitions", "0", "emu68"}, Json("1.2"), false},
        {"partition emu68 1.1", {"partitions", "amigaPartitions", "0", "emu68"}, Json("1.1"), true},
        {"adjustments map",
         {"partitions", "amigaPartitions", "0", "adjustments"},
         Json{{"pistormGraphics", false}},
         true},
        {"adjustment not a flag",
         {"partitions", "amigaPartitions", "0", "adjustments"},
         Json{{"pistormGraphics", "no"}},
         false},
        {"image source DOS type -1",
         {"partitions", "amigaPartitions", "0", "imageSource"},
         Json{{"imagePath", "/c.img"},
              {"partitionName", "DH0"},
              {"volumeName", "WB"},
              {"dosType", -1},
              {"contentBytes", 1},
              {"entryCount", 1}},
         false},
        {"image source DOS type 2^32",
         {"partitions", "amigaPartitions", "0", "imageSource"},
         Json{{"imagePath", "/c.img"},
              {"partitionName", "DH0"},
              {"volumeName", "WB"},
              {"dosType", 4294967296ull},
              {"contentBytes", 1},
              {"entryCount", 1}},
         false},
        {"image source with facts",
         {"partitions", "amigaPartitions", "0", "imageSource"},
         Json{{"imagePath", "/c.img"},
              {"partitionName", "DH0"},
              {"volumeName", "WB"},
              {"dosType", 1145132033},
              {"contentBytes", 1},
              {"entryCount", 1},
              {"system",
               {{"missingDiskLibraries", Json::array()}, {"startsWorkbench", true}, {"emu68", "1.0"}}}},
         true},
        {"facts without startsWorkbench",
         {"partitions", "amigaPartitions", "0", "imageSource"},
         Json{{"imagePath", "/c.img"},
              {"partitionName", "DH0"},
              {"volumeName", "WB"},
              {"dosType", 1},
              {"contentBytes", 1},
              {"entryCount", 1},
              {"system", {{"missingDiskLibraries", Json::array()}}}},
         false},
        {"facts adjustment lower case",
         {"partitions", "amigaPartitions", "0", "imageSource"},
         Json{{"imagePath", "/c.img"},
              {"partitionName", "DH0"},
              {"volumeName", "WB"},
              {"dosType", 1},
              {"contentBytes", 1},
              {"entryCount", 1},
              {"system",
               {{"missingDiskLibraries", Json::array()},
                {"startsWorkbench", false},
                {"adjustments", {"pistormgraphics"}}}}},
         false},
    };
    // The default configuration has two partitions, which is why rows can address elements 0 and
    // 1.
    const Json base = BuildConfiguration().encode();
    for (const Mutation& m : mutations) {
        SCOPED_TRACE(m.label);
        // A fresh copy for each row keeps one mutation from reaching the next.
        Json doc = base;
        apply(doc, m);
        if (m.decodes) {
            // This proves acceptance only; what the decoder makes of unusual values is checked in
            // the next test.
            EXPECT_NO_THROW(decodeConfig(doc));
        } else {
            // The exception type matters: an error of the JSON library's own that slipped through
            // would fail the row too.
            EXPECT_THROW(decodeConfig(doc), JsonDecodeError);
        }
    }
}

TEST_F(ModelCoding, DecodedValuesAreTakenAsWritten) {
    Json doc = BuildConfiguration().encode();
    // Three entries, two of them equal, decode into a set of two; a repeated id is no error.
    doc["packages"]["selectedPackageIDs"] = Json::array({"igame", "igame", "roadie"});
    // Decoding does not raise a small size to some minimum, and the text below keeps its blank,
    // capital and line break, so code that uses these values must do its own limiting and tidying.
    doc["options"]["exchangePartitionMiB"] = 10;
    doc["options"]["iconPass2Mode"] = " Global\n";
    doc["partitions"]["amigaPartitions"][0]["fileSystemID"] = "FAT32";
    const BuildConfiguration c = decodeConfig(doc);
    EXPECT_EQ(c.packages.selectedPackageIDs, (std::set<std::string>{"igame", "roadie"}));
    EXPECT_EQ(c.options.exchangePartitionMiB, 10);
    EXPECT_EQ(c.options.iconPass2Mode, " Global\n");
    // An unknown id acts as ffs when asked for its file system, yet the stored text stays as read.
    // Encoding therefore writes FAT32 back instead of replacing it with the fallback.
    EXPECT_EQ(c.partitions.amigaPartitions[0].fileSystem(), AmigaFileSystem::ffs);
    EXPECT_EQ(c.encode()["partitions"]["amigaPartitions"][0]["fileSystemID"], "FAT32");
}

TEST_F(ModelCoding, EqualityTreatsSetsAsSetsAndListsInOrder) {
    BuildConfiguration a;
    // Copying a gives b the same partition ids, so the later swap is the only thing that can make
    // the two differ.
    BuildConfiguration b = a;
    a.packages.selectedPackageIDs = {"x", "y"};
    b.packages.selectedPackageIDs = {"y", "x"};
    EXPECT_EQ(a, b);
    // The same two partitions in another order are a different configuration, unlike the package
    // ids above.
    std::swap(b.partitions.amigaPartitions[0], b.partitions.amigaPartitions[1]);
    EXPECT_NE(a, b);
}

TEST_F(ModelCoding, PartitionWithoutOptionalsWritesNoOptionalKeys) {
    const AmigaPartition p =
        AmigaPartition::make("DH0", "Workbench", 512, AmigaFileSystem::pfs3, true, 0, false);
    const Json doc = p.encode();
    // Leaving the keys out keeps unset apart from set: a missing inBootMenu, for example, is not
    // the same as false. A new optional member belongs in this list.
    for (const char* key : {"imageSource", "noMount", "inBootMenu", "menuTitle", "kickstartPath",
                            "adjustments", "belongsToImagePath", "emu68", "sourceDirectoryPath"})
        EXPECT_FALSE(doc.contains(key)) << key;
    EXPECT_EQ(doc["blockSize"], 512);
    // Decoding must also accept a partition with none of these keys and leave the members unset,
    // or the comparison would fail.
    EXPECT_EQ(AmigaPartition::decode(JsonValue(doc)), p);
    AmigaPartition other = p;
    // The id alone tells two partitions apart, even when name, label, size and every other member
    // agree.
    other.id = Uuid::random();
    EXPECT_NE(other, p);
}
