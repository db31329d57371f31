/*
 * Pins the model's value types and helpers: identifiers, partitions, network settings, screen
 * modes, naming, localisation, time servers and version detection. Many checks are small tables of
 * literal inputs and results, with the edge inputs beside the ordinary ones. Code that would read
 * stored settings, the environment or translation files is given an in-memory store, a lookup
 * function or a temporary folder. Encoding is checked by sending a value through encode and decode
 * and comparing it with the original. The localisation test replaces the installed catalogue
 * several times, so its lookups depend on the order of those steps.
 */
#include <gtest/gtest.h>

#include <map>

#include "ModelTestSupport.hpp"
#include "buildkit/model/AmigaPartition.hpp"
#include "buildkit/model/AppVersion.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/InstallMediaNames.hpp"
#include "buildkit/model/NTPServers.hpp"
#include "buildkit/model/NetworkModel.hpp"
#include "buildkit/model/PartitionNaming.hpp"
#include "buildkit/model/ScreenModes.hpp"
#include "buildkit/model/SystemFacts.hpp"
#include "buildkit/model/UnicamSettings.hpp"
#include "buildkit/model/Uuid.hpp"
#include "testing/TempFiles.hpp"

#include "OrvaneBuildVersion.hpp"

using namespace BuildKit;

TEST(ModelTypes, UuidIsVersionFourUpperCaseAndReadsEitherCase) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    const std::string text = a.text();
    // An ASSERT, because the lines below index into the text and must not run on a shorter one.
    ASSERT_EQ(text.size(), 36u);
    // In the 8-4-4-4-12 layout, index 14 opens the third group and holds the version digit. Index
    // 19 opens the fourth and holds the variant, whose leading bits 10 leave just 8, 9, A or B.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    for (char c : text)
        EXPECT_FALSE(c >= 'a' && c <= 'z');
    std::string lower = text;
    // std::tolower is undefined for negative values, hence the cast to unsigned char.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Uuid::parse(lower), a);
    // Besides the empty and the short text: one digit missing (35 characters), the right 36
    // characters with a G that is not hexadecimal, an x in place of the first hyphen, and the
    // braced form.
    for (const char* bad :
         {"", "1234", "0B3A8F64-5E1C-4C2D-9F7A-1B2C3D4E5F6", "0B3A8F64-5E1C-4C2D-9F7A-1B2C3D4E5F6G",
          "0B3A8F64x5E1C-4C2D-9F7A-1B2C3D4E5F60", "{0B3A8F64-5E1C-4C2D-9F7A-1B2C3D4E5F60}"})
        EXPECT_EQ(Uuid::parse(bad), std::nullopt) << bad;
}

TEST(ModelTypes, SystemFactsCodingAndNeededLibraries) {
    using KickstartCompatibility::SystemFacts;
    SystemFacts facts;
    facts.missingDiskLibraries = {"workbench.library"};
    facts.startsWorkbench = false;
    // A missing library matters only if the system starts Workbench, so the same list gives
    // nothing here and one entry once the flag is set.
    EXPECT_TRUE(facts.neededMissing().empty());
    facts.startsWorkbench = true;
    EXPECT_EQ(facts.neededMissing(), std::vector<std::string>{"workbench.library"});
    const Json doc = facts.encode();
    // The unset osVersion, adjustments and emu68 are left out of the JSON, so just the two
    // assigned fields remain.
    EXPECT_EQ(doc.size(), 2u);
    EXPECT_EQ(SystemFacts::decode(JsonValue(doc)), facts);
    facts.osVersion = 47;
    facts.adjustments = std::vector<SystemAdjustment>{SystemAdjustment::roadshowFull};
    facts.emu68 = Emu68Line::rgb2rtg;
    EXPECT_EQ(SystemFacts::decode(JsonValue(facts.encode())), facts);
    // startsWorkbench has no default when decoding; a document without it throws.
    EXPECT_THROW(SystemFacts::decode(JsonValue(Json{{"missingDiskLibraries", Json::array()}})),
                 JsonDecodeError);
}

TEST(ModelTypes, PartitionDerivedValues) {
    AmigaPartition p = AmigaPartition::make("DH0", "WB", 512, AmigaFileSystem::ffs, true, 0, false);
    // "FAT32" is no raw value of AmigaFileSystem, and such an identifier reads as ffs instead of
    // failing.
    p.fileSystemID = "FAT32";
    EXPECT_EQ(p.fileSystem(), AmigaFileSystem::ffs);
    p.usesRemainingSpace = true;
    p.autoSizeFromSource = true;
    // With both flags set, the remaining-space flag wins. Automatic sizing shows only after that
    // flag is cleared.
    EXPECT_EQ(p.sizingMode(), PartitionSizingMode::remaining);
    p.usesRemainingSpace = false;
    EXPECT_EQ(p.sizingMode(), PartitionSizingMode::autoFromSource);
    // Only a true noMount keeps the partition from mounting; the state that make leaves behaves
    // like false.
    EXPECT_TRUE(p.mountsAtBoot());
    p.noMount = false;
    EXPECT_TRUE(p.mountsAtBoot());
    p.noMount = true;
    EXPECT_FALSE(p.mountsAtBoot());
    // A path of nothing but white space counts as no source folder. Any other path is trimmed at
    // both ends.
    p.sourceDirectoryPath = " \t\n";
    EXPECT_EQ(p.normalizedSourceDirectoryPath(), std::nullopt);
    p.sourceDirectoryPath = "  /Users/a/Work  ";
    EXPECT_EQ(p.normalizedSourceDirectoryPath(), "/Users/a/Work");

    PartitionImageSource source =
        PartitionImageSource::make("/cards/card.img", "DH0", "Workbench", 0x444F5307, 1000000, 10);
    EXPECT_EQ(source.displayName(), "Workbench (DH0 in card.img)");
    // The type ending in 07 is enough by itself to need long names. With the type ending in 01 the
    // answer hangs on longNameCount: 3 says yes, 0 says no.
    EXPECT_TRUE(source.needsLongNames());
    source.dosType = 0x444F5301;
    EXPECT_FALSE(source.needsLongNames());
    source.longNameCount = 3;
    EXPECT_TRUE(source.needsLongNames());
    source.longNameCount = 0;
    EXPECT_FALSE(source.needsLongNames());
    // The ten entries add 7680 bytes to the 1000000, which is 768 an entry, or 15 blocks of 512
    // together.
    EXPECT_EQ(source.footprintBytes(512), 1007680);
    source.entryCount = INT64_MAX / 2;
    // At this entry count the sum no longer fits in 64 bits. The result stops at INT64_MAX and
    // does not wrap to a small or negative size that would seem to fit.
    EXPECT_EQ(source.footprintBytes(512), INT64_MAX);

    EXPECT_EQ(dosTypeText(AmigaFileSystem::sfs), "SFS\\00");
    EXPECT_EQ(dosType(AmigaFileSystem::pfs3), 0x50445303u);
    // 512 leads the sizes allowed for pfs3 and is also what PartitionFSConfig::with picks when
    // given no size.
    EXPECT_EQ(allowedBlockSizes(AmigaFileSystem::pfs3), (std::vector<int64_t>{512, 1024}));
    EXPECT_EQ(PartitionFSConfig::with(AmigaFileSystem::pfs3).blockSize, 512);
    EXPECT_EQ(PartitionFSConfig::engineFSArg(AmigaFileSystem::sfs2), "Ffs");
    EXPECT_FALSE(isBuildPipelineSupported(AmigaFileSystem::sfs));
}

TEST(ModelTypes, NetworkModel) {
    // Outer blanks are trimmed, and an octet may have leading zeros up to three digits.
    for (const char* good : {" 10.0.0.1 ", "0.0.0.0", "255.255.255.255", "001.002.003.004"})
        EXPECT_TRUE(StaticIPv4Config::isIPv4(good)) << good;
    // A newline is not trimmed as a blank is. "0001" fails for its four digits although its value
    // is 1, and a sign is refused as well.
    for (const char* bad : {"10.0.0.1\n", "256.1.1.1", "1.2.3", "1.2.3.4.5", "1..2.3", "1.2.3.", "1.2.3.4a",
                            "+1.2.3.4", "0001.2.3.4", ""})
        EXPECT_FALSE(StaticIPv4Config::isIPv4(bad)) << bad;
    // A blank address turns the checks off, so junk in the other three fields goes unreported.
    // Once there is an address, a valid netmask is required, while gateway and nameserver may stay
    // empty. The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((StaticIPv4Config{"  ", "junk", "junk", "junk"}.invalidField()), std::nullopt);
    EXPECT_EQ((StaticIPv4Config{"192.168.1.5", " ", "", ""}.invalidField()), "netmask");
    EXPECT_EQ((StaticIPv4Config{"192.168.1.5", "255.255.255.0", "", ""}.invalidField()), std::nullopt);
    EXPECT_EQ((StaticIPv4Config{"192.168.1.5", "255.255.255.0", "", "dns.local"}.invalidField()),
              "nameserver");
    // With no nameserver given, the gateway is used in its place; the DHCP value below, which has
    // no gateway to offer, yields a public pair.
    EXPECT_EQ((StaticIPv4Config{"1.1.1.1", "", "192.168.1.1", ""}.resolvedNameservers()),
              std::vector<std::string>{"192.168.1.1"});
    EXPECT_EQ(StaticIPv4Config::dhcp().resolvedNameservers(),
              (std::vector<std::string>{"8.8.8.8", "8.8.4.4"}));
    // An empty nameserver is a legal value, but a document that lacks the key is not.
    EXPECT_THROW(StaticIPv4Config::decode(JsonValue(Json{{"address", ""}, {"netmask", ""}, {"gateway", ""}})),
                 JsonDecodeError);

    // The network name alone decides: with a blank one the password is ignored and no
    // configuration text is produced.
    EXPECT_TRUE((WiFiConfig{"   ", "secret"}.isEmpty()));
    EXPECT_EQ((WiFiConfig{"   ", "secret"}.wpaSupplicantConf("DE")), "");
    // Quotes in the network name are escaped with a backslash so that they cannot end the quoted
    // value early. The password loses its outer blanks.
    EXPECT_EQ(
        (WiFiConfig{"My \"Net\"", " pass "}.wpaSupplicantConf("DE")),
        "ctrl_interface=DIR=/var/run/wpa_supplicant GROUP=netdev\nupdate_config=1\ncountry=DE\n\n"
        "network={\n    ssid=\"My \\\"Net\\\"\"\n    scan_ssid=1\n    key_mgmt=WPA-PSK\n    proto=RSN WPA\n"
        "    pairwise=CCMP TKIP\n    psk=\"pass\"\n}");
    // A blank password means an open network: key_mgmt becomes NONE, and the proto, pairwise and
    // psk lines are dropped.
    EXPECT_EQ((WiFiConfig{"Open", "  "}.wpaSupplicantConf("GB")),
              "ctrl_interface=DIR=/var/run/wpa_supplicant GROUP=netdev\nupdate_config=1\ncountry=GB\n\n"
              "network={\n    ssid=\"Open\"\n    scan_ssid=1\n    key_mgmt=NONE\n}");
    // The script text is not the raw value; "roadshow" is a text that the NetworkStack decoder
    // must refuse.
    EXPECT_EQ(scriptValue(NetworkStack::roadshowDemo), "roadshow");
}

TEST(ModelTypes, ScreenModeCatalogue) {
    using namespace ScreenModeConfig;
    EXPECT_EQ(classicModes(ClassicMachine::a500, false).size(), 7u);
    EXPECT_EQ(classicModes(ClassicMachine::a600, false).size(), 10u);
    const auto a1200 = classicModes(ClassicMachine::a1200, true);
    EXPECT_EQ(a1200.size(), 17u);
    EXPECT_EQ(a1200.front().id, "800x600");
    EXPECT_EQ(uaeRTGModes().size(), 6u);
    EXPECT_EQ(predefinedModes().back().id, "pal-productivity");
    EXPECT_EQ(p96Prefix(1280, 720), 0x500A);
    // 1280x800 has no prefix of its own, so the full ID on the next line falls back to 0x500A, the
    // prefix of 1280x720.
    EXPECT_EQ(p96Prefix(1280, 800), std::nullopt);
    EXPECT_EQ(modeIDForResolution(1280, 800), 0x500A1303u);
    EXPECT_EQ(modeIDForResolution(640, 480), 0x50031303u);
    // The upper half of the ID stands for the size and the lower half for the depth: 8, 16, 24 and
    // 32 bits give 1000, 1100, 1200 and 1300. An unlisted size such as 1x1 keeps its depth half
    // and takes the prefix 0x500A.
    EXPECT_EQ(classicModeIDForResolution(800, 600, 8), 0x50061000u);
    EXPECT_EQ(classicModeIDForResolution(800, 600, 16), 0x50061100u);
    EXPECT_EQ(classicModeIDForResolution(800, 600, 24), 0x50061200u);
    EXPECT_EQ(classicModeIDForResolution(800, 600, 32), 0x50061300u);
    EXPECT_EQ(classicModeIDForResolution(1, 1, 8), 0x500A1000u);
    // Each platform has its own prefix table. 0x5003 means 1920x1080 here but 640x480 in
    // modeIDForResolution above, so an ID must not be carried from one platform to another.
    EXPECT_EQ(misterModeIDForResolution(1920, 1080, 16), 0x50031100u);
    EXPECT_EQ(misterModeIDForResolution(1280, 1024, 8), 0x50021000u);
    EXPECT_EQ(uaeModeIDForResolution(1152, 864, 8), 0x50061000u);
    EXPECT_EQ(uaeModeIDForResolution(3840, 2160, 32), 0x50B31303u);
    // On this platform 24 and 32 bits share one ID, unlike the classic table.
    EXPECT_EQ(uaeModeIDForResolution(3840, 2160, 24), 0x50B31303u);
    EXPECT_EQ(uaeModeIDForResolution(1, 1, 16), 0x508E1100u);
    // Either letter case and a leading plus are accepted, but a 0x prefix, a lone plus and a ninth
    // digit are not. A well-formed ID can still give no size, as 00029004, the ID of a native
    // mode, shows.
    const std::map<std::string, std::optional<std::pair<int64_t, int64_t>>> hex{
        {"500A1303", std::pair<int64_t, int64_t>{1280, 720}},
        {"50021000", std::pair<int64_t, int64_t>{1280, 720}},
        {"50061000", std::pair<int64_t, int64_t>{800, 600}},
        {"5006", std::nullopt},
        {"0x500A1303", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1500A1303", std::nullopt},
        {"500a1303", std::pair<int64_t, int64_t>{1280, 720}},
        {"+500A1303", std::pair<int64_t, int64_t>{1280, 720}},
        {"00029004", std::nullopt}};
    for (const auto& [text, expected] : hex)
        EXPECT_EQ(resolution(text), expected) << text;
    for (const ScreenMode& m : ocsModes())
        EXPECT_FALSE(m.isRTG()) << m.id;
    // The ECS list ends with an RTG mode, while the OCS list must hold none.
    EXPECT_TRUE(ecsModes().back().isRTG());
    // The depth is written as one hexadecimal byte, 24 being 18. Values outside it are clamped, so
    // 300 becomes FF and -3 becomes 0.
    EXPECT_EQ(wbDepthHexString(24), "18");
    EXPECT_EQ(wbDepthHexString(300), "FF");
    EXPECT_EQ(wbDepthHexByte(-3), 0);
    EXPECT_EQ(ocsModes()[5].displayName(), "NTSC High Res (640x200@60p)");
    EXPECT_EQ(ocsModes()[3].configLines(),
              (std::vector<std::string>{"setvar ScreenWidth 640", "setvar ScreenHeight 512",
                                        "setvar Framerate 50", "setvar Interlace 1"}));
    // Passing a depth adds the WBDepth line at the end; without one, as above, no such line is
    // written.
    EXPECT_EQ(ocsModes()[3].configLines(8).back(), "setvar WBDepth 8");
    // The ID is padded with zeros to eight digits.
    EXPECT_EQ(ocsModes()[3].modeIDHex(), "00029004");
    EXPECT_EQ(classicDepths(ClassicMachine::a600, false), (std::vector<int64_t>{2, 4}));
}

TEST(ModelTypes, UnicamLines) {
    UnicamSettings s;
    // While the settings are disabled, no line is written, not even for a value that was changed.
    s.brightness = 99;
    EXPECT_TRUE(s.configLines().empty());
    s = UnicamSettings{};
    s.enabled = true;
    EXPECT_EQ(s.configLines(),
              (std::vector<std::string>{
                  "setvar Unicam 1", "setvar UnicamAutostart 1", "setvar UnicamScaling 2",
                  "setvar UnicamBrightness 50", "setvar UnicamContrast 50", "setvar UnicamSizeW 320",
                  "setvar UnicamSizeH 256", "setvar UnicamOffsetX 0", "setvar UnicamOffsetY 0"}));
    // Switching autostart off removes its line and does not write a 0. Nine lines become eight,
    // and the horizontal offset moves from index 7 to 6.
    s.autostart = false;
    s.offsetX = -8;
    EXPECT_EQ(s.configLines().size(), 8u);
    EXPECT_EQ(s.configLines()[6], "setvar UnicamOffsetX -8");
    EXPECT_EQ(UnicamSettings::decode(JsonValue(s.encode())), s);
}

TEST(Naming, PrefixCleaning) {
    InMemorySettingsStore store;
    using namespace PartitionNamingDefaults;
    // Blanks and punctuation go, letters become upper case, and trailing digits are cut because
    // deviceName appends its own number; a digit inside stays, so "A1B2" gives "A1B". If nothing
    // is left, the platform's default is used. The rules cover Unicode: the Arabic digit is cut,
    // and the sharp s grows to SS.
    const std::vector<std::tuple<std::string, TargetPlatform, std::string>> cases{
        {"dh0", TargetPlatform::classic, "DH"},        {" sd-h2 ", TargetPlatform::pistorm, "SDH"},
        {"A1B2", TargetPlatform::classic, "A1B"},      {"123", TargetPlatform::pistorm, "SDH"},
        {"-.-", TargetPlatform::emulator, "DH"},       {"", TargetPlatform::pistorm, "SDH"},
        {"ärger", TargetPlatform::pistorm, "ÄRGER"},   {"wörk٣", TargetPlatform::classic, "WÖRK"},
        {"straße", TargetPlatform::classic, "STRASSE"}};
    for (const auto& [text, platform, expected] : cases)
        EXPECT_EQ(sanitizePrefix(text, platform), expected) << text;
    EXPECT_EQ(userDefaultsKey(TargetPlatform::emulator), "emu68.partitionPrefix.mister");
    EXPECT_EQ(deviceName(TargetPlatform::pistorm, 3, store), "SDH3");
    // A negative index is treated as 0.
    EXPECT_EQ(deviceName(TargetPlatform::pistorm, -1, store), "SDH0");
    // Storing a blank prefix writes the platform's default, whereas resetPrefix further down
    // removes the key altogether.
    storePrefix("   ", TargetPlatform::classic, store);
    EXPECT_EQ(store.stringValue("emu68.partitionPrefix.classic"), "DH");
    storePrefix("dh0", TargetPlatform::pistorm, store);
    EXPECT_EQ(deviceName(TargetPlatform::pistorm, 1, store), "DH1");
    resetPrefix(TargetPlatform::pistorm, store);
    EXPECT_EQ(store.stringValue("emu68.partitionPrefix.pistorm"), std::nullopt);
}

TEST(Naming, DefaultLocalesFromHostLanguageAndRegion) {
    // EN is in each expected set. The first preferred language and the region add to it: the
    // second language "de" has no effect, "pt-BR" adds nothing, and a region is read in lower case
    // too, so "sv" with "fi" yields SE and FI.
    const std::vector<std::pair<HostLocale, std::set<std::string>>> cases{
        {{{"en-GB"}, "GB"}, {"EN", "UK"}},   {{{"de-AT"}, "AT"}, {"EN", "DE"}},
        {{{"pt-BR"}, "BR"}, {"EN"}},         {{{"nb-NO"}, "NO"}, {"EN", "NO"}},
        {{{}, std::nullopt}, {"EN"}},        {{{"fr-CA", "de"}, "CA"}, {"EN", "FR"}},
        {{{"sv"}, "fi"}, {"EN", "SE", "FI"}}};
    for (const auto& [locale, expected] : cases) {
        // Created anew in each pass, so a locale is in force only for its own call.
        ModelTesting::ScopedModelDefaults defaults(locale);
        EXPECT_EQ(BuildConfiguration::autoSeededLocales(), expected);
    }
}

TEST(Localized, HostLocaleFromEnvironmentIsCleaned) {
    // Mimics getenv, with a null pointer for an unset name. The returned pointer refers to the map
    // captured by the inner lambda, so it stays valid while that lambda lives.
    auto env = [](std::map<std::string, std::string> vars) {
        return hostLocaleFromEnvironment([vars](const char* name) -> const char* {
            const auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        });
    };
    EXPECT_EQ(env({{"LANG", "de_AT.UTF-8"}}), (HostLocale{{"de-AT"}, "AT"}));
    // LC_ALL takes precedence over LANG, and the modifier after the @ is dropped like the
    // character set after the dot.
    EXPECT_EQ(env({{"LC_ALL", "fr_FR@euro"}, {"LANG", "de_DE"}}), (HostLocale{{"fr-FR"}, "FR"}));
    // LANGUAGE supplies the ordered languages, while the region still comes from LANG.
    EXPECT_EQ(env({{"LANGUAGE", "sv:en_GB"}, {"LANG", "en_US.UTF-8"}}), (HostLocale{{"sv", "en-GB"}, "US"}));
    EXPECT_EQ(env({{"LANG", "C"}}), HostLocale{});
    // Text that does not look like a language is dropped. Languages select catalogue files by
    // name, so a path must not get through. In a list, only the bad entry goes and its neighbours
    // stay.
    EXPECT_EQ(env({{"LANG", "../../etc/passwd"}}), HostLocale{});
    EXPECT_EQ(env({{"LANGUAGE", "de:../x:en"}}), (HostLocale{{"de", "en"}, std::nullopt}));
    EXPECT_EQ(env({}), HostLocale{});
}

TEST(Localized, CatalogueLookupAndFallbacks) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeText(dir / "de.json", R"({"Unknown": "Unbekannt",
        "Copied %lld files to %@": "%lld Dateien nach %@ kopiert",
        "Size %lld MB": "Größe %@ MB", "Bad %@": "Schlecht %s", "Count %d": 5})");
    OrvaneTesting::writeText(dir / "fr.json", "{ not json");
    {
        // The enclosing block ends this object before the second one below is created, so the two
        // scopes do not overlap.
        ModelTesting::ScopedModelDefaults defaults;
        // "de-AT" finds de.json, so the region is not needed in the file name.
        setLocalizationCatalog(
            std::make_shared<LocalizationCatalog>(LocalizationCatalog::load(dir.path(), {"de-AT", "en"})));
        EXPECT_EQ(localized("Unknown"), "Unbekannt");
        EXPECT_EQ(localized("Copied %lld files to %@", {1024L, "DH0:"}), "1024 Dateien nach DH0: kopiert");
        // Placeholders that differ from the key's: English for that message only.
        EXPECT_EQ(localized("Size %lld MB", {-5L}), "Size -5 MB");
        EXPECT_EQ(localized("Bad %@", {"x"}), "Bad x");
        // The entry for this key is a number and not a text. It is passed over by itself, since
        // "Unknown" from the same file was translated above.
        EXPECT_EQ(localized("Count %d", {7}), "Count 7");
        // An unlisted key serves as its own English format, in which the doubled percent sign
        // prints one.
        EXPECT_EQ(localized("Not in the table %d%%", {3}), "Not in the table 3%");
        // A malformed catalogue leaves everything English; so does a language without one.
        setLocalizationCatalog(
            std::make_shared<LocalizationCatalog>(LocalizationCatalog::load(dir.path(), {"fr"})));
        EXPECT_EQ(localized("Unknown"), "Unknown");
        setLocalizationCatalog(
            std::make_shared<LocalizationCatalog>(LocalizationCatalog::load(dir.path(), {"../de", "it"})));
        EXPECT_EQ(localized("Unknown"), "Unknown");
    }
    // The shipped catalogue folder, found through the resources folder.
    ModelTesting::ScopedModelDefaults defaults(HostLocale{{"en-US"}, "US"});
    // Null drops the catalogue installed before, so the lookup cannot be answered from the
    // temporary folder.
    setLocalizationCatalog(nullptr);
    EXPECT_EQ(localized("Copied %lld files to %@", {1024L, "Work:"}), "Copied 1024 files to Work:");
}

TEST(TimeServer, HostNameChecks) {
    using namespace NTPServers;
    EXPECT_FALSE(isValid(""));
    EXPECT_FALSE(isValid("   "));
    EXPECT_EQ(resolved("   "), defaultHost);
    EXPECT_TRUE(isValid(" \ttime.example.org\t "));
    EXPECT_EQ(resolved(" \ttime.example.org\t "), "time.example.org");
    // Spaces and tabs are trimmed, but a newline makes the name invalid.
    EXPECT_FALSE(isValid("time.example.org\n"));
    // 253 is the last length accepted. Only the whole name is bounded here, as a single label may
    // use all of it.
    EXPECT_TRUE(isValid(std::string(253, 'a')));
    EXPECT_FALSE(isValid(std::string(254, 'a')));
    for (const char* bad : {"-time.org", ".time.org", "time.org.", "time..org", "time_org", "time:123",
                            "ti me", "zeit.bösendorf.at"})
        EXPECT_FALSE(isValid(bad)) << bad;
    EXPECT_TRUE(isValid("192.168.1.1"));
    // A hyphen is refused at the start of the name but may end a label.
    EXPECT_TRUE(isValid("a-.b"));
    // An ASSERT, so that front() is not called on an empty list.
    ASSERT_EQ(known().size(), 10u);
    EXPECT_EQ(known().front().host, defaultHost);
    for (const auto& server : known())
        EXPECT_TRUE(isValid(server.host)) << server.host;
}

TEST(ImageNaming, VersionFromMediaFileNames) {
    using AmigaOSVersionDetector::detectFromFilename;
    const std::vector<std::pair<std::string, AmigaOSVersion>> cases{
        {"AmigaOS3.2.2.1.iso", AmigaOSVersion::v3221}, {"install_3_2_3.adf", AmigaOSVersion::v323},
        {"OS322.iso", AmigaOSVersion::v322},           {"Workbench3.1.adf", AmigaOSVersion::v31},
        {"3.2.10-update.adf", AmigaOSVersion::v321},   {"Extras.adf", AmigaOSVersion::unknown},
        {"disk1323.adf", AmigaOSVersion::v323},        {"AMIGAOS3.9.ISO", AmigaOSVersion::v39},
        {"kick3_1_4.rom", AmigaOSVersion::v314}};
    for (const auto& [name, version] : cases)
        EXPECT_EQ(detectFromFilename(name), version) << name;
}

TEST(ModelTypes, AppVersionComesFromTheProject) {
    EXPECT_EQ(appVersion(), ORVANE_BUILD_VERSION);
    EXPECT_FALSE(appVersion().empty());
    // A missing and an empty version both become "dev", so the result is not blank.
    EXPECT_EQ(appVersionFrom(std::nullopt), "dev");
    EXPECT_EQ(appVersionFrom(""), "dev");
    EXPECT_EQ(appVersionFrom("2.4.1"), "2.4.1");
}
