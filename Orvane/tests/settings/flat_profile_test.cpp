/*
 * Tests how a flat profile, a JSON object with its members at the top level, is read and turned
 * into a build configuration. Reading and applying are separate steps: the reader checks types and
 * limits and keeps texts as stored, while apply interprets them, fills in defaults and leaves
 * alone what the profile does not cover. Most tests take a fixture, change one thing and send it
 * through the byte reader again, so each result comes from a full parse. The last test covers the
 * choice between this reader and the one for current profiles.
 */
#include "Orvane/core/settings/ConfigProfile.hpp"
#include "Orvane/core/settings/ProfileLoading.hpp"

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "amigapkg/json/StrictJson.hpp"
#include "buildkit/model/SettingsStore.hpp"
#include "testing/TempFiles.hpp"

using nlohmann::json;
using Orvane::ConfigProfile;

namespace {

// The directory comes from a macro set by the build, so the tests find their fixtures whatever
// directory they are started in.
const std::filesystem::path fixtures = std::filesystem::path(ORVANE_CORE_TEST_DIR) / "fixtures" / "profiles";

// Parses the file anew on each call, so a case can change its copy without affecting the next.
json fixture(const std::string& name) {
    const auto bytes = OrvaneTesting::readFile(fixtures / name);
    return json::parse(bytes.begin(), bytes.end());
}

// Turns the outcome into text that tests can compare or search. Only the decoder's own error type
// is caught; any other exception escapes and fails the test. The closing text is what the
// accepting tests expect, so it has to stay different from every error message.
std::string failureOf(const std::string& bytes) {
    try {
        ConfigProfile::readProfileBytes(bytes);
    } catch (const AmigaPkg::JsonDecodeError& e) {
        return e.what();
    }
    return "<read without error>";
}

} // namespace

// Values come back unjudged: the blank path "  " stays, and "ibrowse" is listed twice. Clearing
// blanks and dropping duplicates is left to apply.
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
    EXPECT_EQ(p.boingBag1Path, "  ");
    EXPECT_EQ(p.adfFolderPath, std::nullopt);
    EXPECT_EQ(p.selectedPackageIDs, (std::vector<std::string>{"ibrowse", "amissl", "ibrowse"}));
    ASSERT_TRUE(p.partitions);
    ASSERT_EQ(p.partitions->size(), 2u);
    const auto& work = (*p.partitions)[1];
    EXPECT_EQ(work.fileSystemID, "PFS3");
    EXPECT_EQ(work.blockSize, 1024);
    EXPECT_EQ(work.bootPriority, -5);
    EXPECT_EQ(work.sourceDirectoryPath, "/srv/amiga/work");
    EXPECT_EQ(work.autoSizeFromSource, true);
    // A flag missing from the file stays absent and does not become false, so the two can still be
    // told apart after reading.
    EXPECT_EQ((*p.partitions)[0].autoSizeFromSource, std::nullopt);
}

// The six are the Unicam mode, its two sizes, its two offsets and the blank-partitions flag. The
// other members checked here are optional and stay absent, leaving the choice of a default to
// apply.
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

// Each change must pass the reader. An unknown text such as "A9000" counts as valid here because
// the reader checks only that it is a text; its meaning is settled when the profile is applied.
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
    // The reader keeps null and an empty list apart, as no value and a list of size 0, although
    // apply gives two default rows for both.
    json j = fixture("classic-a1200.json");
    j["partitions"] = nullptr;
    EXPECT_EQ(ConfigProfile::readProfileBytes(j.dump()).partitions, std::nullopt);
    j["partitions"] = json::array();
    EXPECT_EQ(ConfigProfile::readProfileBytes(j.dump()).partitions->size(), 0u);
}

TEST(FlatProfile, RejectionsNameTheMemberOrTheLimit) {
    json entry = fixture("classic-a1200.json")["partitions"][0];
    // The last element is a part of the expected message, so some cases pin the wording and others
    // just the member's name. List positions count from zero: the 3 in ["EN", 3] is reported as
    // selectedLocales[1]. The number 18446744073709551615 is above the signed 64-bit maximum of
    // 9223372036854775807. Texts holding NUL are built with an explicit length, 8 for "/tmp/a\0b",
    // since a plain literal would end at the NUL.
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
             // 129 is one more than allowed; the check after the loop accepts exactly 128, so the
             // two together fix the limit.
             for (int i = 0; i < 129; ++i)
                 j["partitions"].push_back(entry);
         },
         "more than 128 partition entries"},
    };
    for (const auto& [what, mutate, expected] : cases) {
        SCOPED_TRACE(what);
        // The older file is the base because it lacks the members the reader supplies. Setting
        // unicamMode to null there shows that a default replaces a missing member but not a null
        // one. The partitions are borrowed from the other fixture to give the partition cases
        // entries to change.
        json j = fixture("older-without-unicam.json");
        j["partitions"] = fixture("classic-a1200.json")["partitions"];
        mutate(j);
        const std::string error = failureOf(j.dump());
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
    json many = fixture("classic-a1200.json");
    many["partitions"] = json::array();
    for (int i = 0; i < 128; ++i)
        many["partitions"].push_back(entry);
    EXPECT_EQ(failureOf(many.dump()), "<read without error>") << "128 partitions are allowed";
}

// The 80 nested lists are refused for their depth and not as "expected an object", so the depth
// limit takes effect before the shape of the document is judged. An empty object has the right
// shape and fails on its first missing member, the name.
TEST(FlatProfile, DocumentsThatAreNoFlatProfile) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"{}", "missing member \"name\""},     {"[]", "expected an object"},
        {"3", "expected an object"},           {"\"text\"", "expected an object"},
        {"not json at all", "not valid JSON"}, {std::string(80, '[') + std::string(80, ']'), "nested deeper"},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(bytes.substr(0, 20));
        const std::string error = failureOf(bytes);
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

TEST(FlatProfile, OnlyRegularFilesWithinTheCapAreRead) {
    OrvaneTesting::TempDir dir;
    // Opening a FIFO for reading normally blocks until something writes to it. Nothing does here,
    // so a reader that did not check the file type would hang instead of throwing.
    const auto fifo = dir / "profile.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = dir / "huge.json";
    // The text around the x's adds 11 bytes, which puts the file just over the cap.
    OrvaneTesting::writeText(huge, "{\"name\":\"" + std::string(ConfigProfile::maxFileBytes, 'x') + "\"}");
    for (const auto& path : {fifo, dir.path(), huge, dir / "missing.json"}) {
        SCOPED_TRACE(path.string());
        EXPECT_THROW(ConfigProfile::readProfileFile(path), AmigaPkg::JsonDecodeError);
    }
}

// Surrounding white space, line breaks included, is cut, and a text with nothing left gives no
// location. A relative path is taken from the current directory. "~" is an ordinary name here and
// is not expanded, so "~/kick.rom" lands below the current directory too.
TEST(FlatProfile, PathTextsBecomeLocations) {
    const auto cwd = std::filesystem::current_path();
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

namespace {

using namespace BuildKit;

// Runs the whole path for one changed fixture: write it out as text, read it, apply it over the
// given configuration. Without a second argument the base is a default configuration. The settings
// store starts out empty on each call, so no case sees what another left there.
BuildConfiguration applied(const std::function<void(json&)>& mutate, const BuildConfiguration& given = {}) {
    json j = fixture("classic-a1200.json");
    mutate(j);
    InMemorySettingsStore names;
    return ConfigProfile::readProfileBytes(j.dump()).apply(given, names);
}

} // namespace

TEST(FlatProfile, ApplyingOverTheCurrentConfiguration) {
    BuildConfiguration current;
    // Each value set here is meant to survive, except the SSID. The profile brings its own network
    // name, while the password already entered stays: "Old Net" becomes "Home Net" and
    // "wifi-secret" is kept.
    current.network.wifiConfig = {"Old Net", "wifi-secret"};
    current.options.rovikToken = "agent-token";
    current.options.diz2urToken = "diz-token";
    current.options.syncClock = false;
    current.hardware.misterCore = MiSTerCore::bigmig;
    const BuildConfiguration c = applied([](json&) {}, current);
    EXPECT_EQ(c.network.wifiConfig.ssid, "Home Net");
    EXPECT_EQ(c.network.wifiConfig.password, "wifi-secret");
    EXPECT_EQ(c.options.rovikToken, "agent-token");
    EXPECT_EQ(c.options.diz2urToken, "diz-token");
    EXPECT_FALSE(c.options.syncClock) << "the options section is not the profile's";
    EXPECT_EQ(c.hardware.misterCore, MiSTerCore::bigmig);
    EXPECT_EQ(c.hardware.targetPlatform, TargetPlatform::classic);
    EXPECT_EQ(c.hardware.classicRTGCard, ClassicRTGCard::pVision);
    EXPECT_EQ(c.hardware.emulatorCPU, EmulatorCPU::mc68040);
    EXPECT_EQ(c.partitions.dh0FS, (PartitionFSConfig{AmigaFileSystem::ffsIntl, 2048}));
    // The block size comes with the filesystem choice: 512 for PFS3 on DH1, against 2048 for FFS
    // on DH0.
    EXPECT_EQ(c.partitions.dh1FS, (PartitionFSConfig{AmigaFileSystem::pfs3, 512}));
    EXPECT_EQ(c.media.installMediaVersionChoice, InstallMediaVersionChoice::v3221);
    EXPECT_EQ(c.media.boingBag1URL, std::nullopt) << "a blank path clears";
    EXPECT_EQ(c.network.networkStack, NetworkStack::roadshowDemo) << "a named stack wins over the archive";
    // The list read from the file holds "ibrowse" twice; the set keeps one. "picasso96" is not in
    // that list but is added because the profile names an iComp archive, and it goes away when
    // that path is blank.
    EXPECT_EQ(c.packages.selectedPackageIDs, (std::set<std::string>{"amissl", "ibrowse", "picasso96"}));
    EXPECT_EQ(c.system.selectedLocales, (std::set<std::string>{"DE", "EN"}));
    EXPECT_TRUE(c.screen.hasExplicitScreenModeSelection == false);
    ASSERT_EQ(c.partitions.amigaPartitions.size(), 2u);
    const auto& work = c.partitions.amigaPartitions[1];
    // The file says "PFS3", which is not one of the known spellings; "PFS3 (PDS3)" is. The
    // dh1FileSystem member uses the full spelling, so DH1 above is PFS3 while this partition entry
    // becomes FFS.
    EXPECT_EQ(work.fileSystemID, "FFS (DOS1)") << "an unknown filesystem text is FFS";
    EXPECT_EQ(work.blockSize, 1024) << "the entry's block size is kept";
    EXPECT_EQ(work.bootPriority, -5);
    EXPECT_TRUE(work.autoSizeFromSource);
}

// Each case changes the fixture and checks the configuration made from it. The rules covered are
// mostly fallbacks: what apply chooses when a member is missing, blank or not recognised.
TEST(FlatProfile, ApplyEdgeCases) {
    struct Case {
        const char* what;
        std::function<void(json&)> mutate;
        std::function<bool(const BuildConfiguration&)> holds;
    };
    const std::vector<Case> cases{
        {"no mode and the blank flag",
         [](json& j) {
             // Without a mode the flag decides: true gives a blank build, and the next case shows
             // that the fixture's own flag leads to a bootable one.
             j.erase("buildMode");
             j["blankAmigaPartitionsEnabled"] = true;
         },
         [](auto& c) { return c.build.mode == BuildMode::buildBlank; }},
        {"no mode without the blank flag", [](json& j) { j.erase("buildMode"); },
         [](auto& c) { return c.build.mode == BuildMode::buildBootable; }},
        {"P-Vision on an A500", [](json& j) { j["classicMachine"] = "A500"; },
         [](auto& c) { return c.hardware.classicRTGCard == ClassicRTGCard::none; }},
        {"no partitions: two rows named by the platform", [](json& j) { j.erase("partitions"); },
         [](auto& c) {
             // DH0 gets a fixed 1024 MiB and is the bootable row; DH1 takes the space left over.
             // Their block sizes, 2048 and 512, are those of the profile's DH0 and DH1
             // filesystems. An empty list, the next partition case, leads to two rows as well.
             const auto& p = c.partitions.amigaPartitions;
             return p.size() == 2 && p[0].name == "DH0" && p[0].label == "Workbench" && p[0].bootable &&
                    p[0].bootPriority == 1 && p[0].sizeMiB == 1024 && p[0].blockSize == 2048 &&
                    p[1].name == "DH1" && p[1].label == "Work" && p[1].usesRemainingSpace &&
                    p[1].fileSystemID == "PFS3 (PDS3)" && p[1].blockSize == 512;
         }},
        {"an empty partition list", [](json& j) { j["partitions"] = json::array(); },
         [](auto& c) { return c.partitions.amigaPartitions.size() == 2; }},
        {"PFS3 spelled in full", [](json& j) { j["partitions"][1]["fileSystemID"] = "PFS3 (PDS3)"; },
         [](auto& c) { return c.partitions.amigaPartitions[1].fileSystem() == AmigaFileSystem::pfs3; }},
        {"a bare FFS filesystem text", [](json& j) { j["dh0FileSystem"] = "FFS"; },
         [](auto& c) { return c.partitions.dh0FS == BuildConfiguration{}.partitions.dh0FS; }},
        {"FFS spelled in full", [](json& j) { j["dh0FileSystem"] = "FFS (DOS1)"; },
         [](auto& c) {
             // The full text selects plain FFS. The bare "FFS" in the case before is not
             // recognised and leaves DH0 with the filesystem of a default configuration.
             return c.partitions.dh0FS == PartitionFSConfig{AmigaFileSystem::ffs, 2048};
         }},
        {"a blank iComp path", [](json& j) { j["p96IcompArchivePath"] = "   "; },
         [](auto& c) {
             return !c.packages.p96IcompArchiveURL && !c.packages.selectedPackageIDs.count("picasso96");
         }},
        {"no locales", [](json& j) { j["selectedLocales"] = json::array(); },
         [](auto& c) { return c.system.selectedLocales == std::set<std::string>{"EN"}; }},
        {"no package list of the newer kind", [](json& j) { j["selectedPackageIDs"] = nullptr; },
         [](auto& c) {
             // With the newer list null, the packages come from the older form of the selection in
             // the fixture, and the iComp archive still adds "picasso96".
             return c.packages.selectedPackageIDs ==
                    std::set<std::string>{"aminet-a", "aminet-b", "picasso96"};
         }},
        {"the A314 card with an unknown stack and no full archive",
         [](json& j) {
             // "fast" names no known stack, so the card decides. With the full archive's path
             // removed, the demo is what remains.
             j["classicNetworkCard"] = "A314-CP";
             j["networkStack"] = "fast";
             j.erase("roadshowFullPath");
         },
         [](auto& c) { return c.network.networkStack == NetworkStack::roadshowDemo; }},
        {"absent optional members take their defaults",
         [](json& j) {
             for (const char* k :
                  {"pistormBoard", "emulatorProfile", "classicMask", "misterMouseWheelEnabled"})
                 j.erase(k);
             // The loop has just erased this member, and this line puts it back with an unknown
             // text. The board therefore shows the fallback for an unrecognised value, while the
             // other three show the one for a missing member.
             j["pistormBoard"] = "pistorm99";
         },
         [](auto& c) {
             return c.hardware.pistormBoard == PiStormBoard::pistorm32lite &&
                    c.hardware.emulatorProfile == EmulatorProfile::mister &&
                    c.hardware.classicMask == "0x7ffffffe" && c.hardware.misterMouseWheelEnabled;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BuildConfiguration none;
        // Starts without a network stack, so a stack found afterwards was chosen by apply and not
        // carried over from the base.
        none.network.networkStack = NetworkStack::none;
        EXPECT_TRUE(c.holds(applied(c.mutate, none)));
    }
    // With a stack already chosen, the A314 rule leaves it.
    BuildConfiguration full;
    // The same three changes as in the A314 case above, but the base already has the full stack.
    // There the result was the demo; here the earlier choice stays.
    full.network.networkStack = NetworkStack::roadshowFull;
    EXPECT_EQ(applied(
                  [](json& j) {
                      j["classicNetworkCard"] = "A314-CP";
                      j["networkStack"] = "fast";
                      j.erase("roadshowFullPath");
                  },
                  full)
                  .network.networkStack,
              NetworkStack::roadshowFull);
}

// The presence of a "configuration" member picks the reader. Its value plays no part in that
// choice, so a damaged current profile must end in an error and not be tried as a flat one.
TEST(FlatProfile, LoadingChoosesTheReaderByTheConfigurationMember) {
    OrvaneTesting::TempDir dir;
    InMemorySettingsStore names;
    const BuildConfiguration current;
    // Each call overwrites the same file, and the base configuration is constant, so one load
    // cannot influence the next.
    auto load = [&](const std::string& bytes) {
        OrvaneTesting::writeText(dir / "profile.json", bytes);
        return Orvane::loadBuildProfile(dir / "profile.json", current, names);
    };
    auto failure = [&](const std::string& bytes) -> std::string {
        try {
            load(bytes);
        } catch (const AmigaPkg::JsonDecodeError& e) {
            return e.what();
        }
        return "<loaded>";
    };

    json flat = fixture("classic-a1200.json");
    const auto fromFlat = load(flat.dump());
    EXPECT_EQ(fromFlat.name, "A1200 with Wi-Fi");
    EXPECT_EQ(fromFlat.selectedAssetPackages, std::vector<std::string>{"Extras"});
    EXPECT_EQ(fromFlat.configuration.hardware.targetPlatform, TargetPlatform::classic);

    // No "configuration": the flat reader, with its own errors.
    EXPECT_NE(failure("{}").find("missing member \"name\""), std::string::npos);
    EXPECT_NE(failure("[]").find("expected an object"), std::string::npos);
    EXPECT_NE(failure("3").find("expected an object"), std::string::npos);
    EXPECT_NE(failure("plain text").find("not valid JSON"), std::string::npos);

    // With "configuration" the file is a current profile, whatever else it holds.
    flat["configuration"] = json::object();
    const auto current2 = load(flat.dump());
    // The flat members are still in the file and say "classic", yet the platform is the default
    // one: the current reader ignores them.
    EXPECT_EQ(current2.configuration.hardware.targetPlatform, BuildConfiguration{}.hardware.targetPlatform);
    flat["configuration"] = 3;
    // The exact wording is left open; what matters is that loading failed.
    EXPECT_EQ(failure(flat.dump()).find("<loaded>"), std::string::npos)
        << "a broken current profile was read as flat";

    // The loader, too, has to refuse a FIFO before reading from it, or this test would wait for a
    // writer that never comes.
    const auto fifo = dir / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(Orvane::loadBuildProfile(fifo, current, names), AmigaPkg::JsonDecodeError);
}
