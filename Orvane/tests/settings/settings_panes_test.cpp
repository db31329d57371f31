// What the Settings window's panes read, write, warn about and reset, without a window.

#include "Orvane/core/settings/SettingsPaneRules.hpp"
#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/core/settings/SizePresets.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"

#include <gtest/gtest.h>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/NTPServers.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
namespace Rules = Orvane::SettingsPaneRules;

namespace {

// Each test gets its own settings file. The folder comes first because the store is built from it,
// and it outlives the store.
struct Store {
    OrvaneTesting::TempDir dir;
    UserDefaults defaults{dir / "settings.json"};
};

} // namespace

TEST(SettingsPaneRules, TimeServerSelectionFollowsTheStoredHostAndTheCustomChoice) {
    const QString worldwide = QString::fromUtf8(BuildKit::NTPServers::defaultHost);
    const QString listed = QString::fromStdString(BuildKit::NTPServers::known().back().host);
    // The tag begins with a NUL character, which no host name contains, so a server that someone
    // types cannot be mistaken for the Custom entry.
    const QString custom = Rules::customTimeServerTag();
    EXPECT_EQ(custom.size(), 7);
    EXPECT_EQ(custom.at(0), QChar(0));
    EXPECT_EQ(Rules::timeServerSelection(worldwide, false), worldwide);
    EXPECT_EQ(Rules::timeServerSelection(listed, false), listed);
    // The explicit choice wins even when the stored host is a listed one. Without it, picking
    // Custom would jump straight back to the listed server.
    EXPECT_EQ(Rules::timeServerSelection(worldwide, true), custom);
    // Exactly equal only: case and blanks make it a custom server.
    EXPECT_EQ(Rules::timeServerSelection(worldwide.toUpper(), false), custom);
    EXPECT_EQ(Rules::timeServerSelection(QStringLiteral(" ") + worldwide, false), custom);
    EXPECT_EQ(Rules::timeServerSelection(QStringLiteral("ntp.example.org"), false), custom);

    const auto pickCustom = Rules::pickTimeServer(custom);
    EXPECT_TRUE(pickCustom.customChosen);
    EXPECT_FALSE(pickCustom.storeServer) << "choosing Custom… keeps the stored server for editing";
    const auto pickListed = Rules::pickTimeServer(listed);
    EXPECT_FALSE(pickListed.customChosen);
    // A listed entry is both stored and clears the custom choice, so the selection then follows
    // the stored host again.
    EXPECT_EQ(pickListed.storeServer, listed);
}

TEST(SettingsPaneRules, TimeServerWarningNamesTheFallback) {
    // 253 characters is the longest accepted name and 254 is one too many. The limit applies to
    // the whole text, not to the parts between dots, since this name has no dots.
    const QString name253 = QString(253, QChar('a'));
    const QString name254 = QString(254, QChar('a'));
    // Blanks around a name are ignored, blanks inside it are not. A dot at either end, two dots in
    // a row, a leading hyphen and the colons of an IPv6 address all warn, while a dotted IPv4
    // address passes. Empty and blank texts warn too, because neither names a server.
    const std::pair<QString, bool> cases[] = {
        {"time server", true},  {"", true},         {"   ", true},          {"-ntp.org", true},
        {".ntp.org", true},     {"ntp.org.", true}, {"ntp..org", true},     {name254, true},
        {"2001:db8::1", true},  {name253, false},   {"  ntp.org  ", false}, {"192.168.1.1", false},
        {"pool.ntp.org", false}};
    for (const auto& [text, warned] : cases) {
        const auto warning = Rules::timeServerWarning(text);
        EXPECT_EQ(warning.has_value(), warned) << text.toStdString();
        if (warning)
            EXPECT_EQ(*warning, QStringLiteral("Not a server name. The build uses pool.ntp.org instead."));
    }
}

TEST(SettingsPaneRules, ControllerValuesTheBuildWouldReplaceAreMarked) {
    // Hexadecimal needs its 0x prefix, in either case: "fe00" is marked, while 0x1fe00 and its
    // decimal form 130560 both pass. 0x100000000 is 2 to the power of 32, one more than 32 bits
    // can hold. An empty field is not marked, but a field of blanks is.
    const std::pair<QString, bool> cases[] = {
        {"0x1fe00", false},  {"0X7FFFFFFE", false}, {"130560", false}, {"", false},
        {"  0x10  ", false}, {"fe00", true},        {"0x", true},      {"   ", true},
        {"0x1fe00 ", false}, {"0x100000000", true}, {"-1", true},      {"nonsense", true}};
    for (const auto& [text, marked] : cases) {
        const auto warning = Rules::controllerValueWarning(text, "0x1fe00");
        EXPECT_EQ(warning.has_value(), marked) << text.toStdString();
        if (warning)
            EXPECT_EQ(*warning, QStringLiteral("Not a number: builds use 0x1fe00"));
    }
    // The value named in the message is the fallback passed in, so each field can state its own.
    EXPECT_EQ(Rules::controllerValueWarning("x", "0x7ffffffe"),
              QStringLiteral("Not a number: builds use 0x7ffffffe"));
}

TEST(SettingsPaneRules, AddressFieldsMarkWhatIsNotAnIPv4Address) {
    const std::pair<QString, bool> cases[] = {{" 192.168.1.10 ", false},
                                              {"\t10.0.0.1", false},
                                              {"010.1.1.1", false},
                                              {"", false},
                                              {"   ", false},
                                              {"192.168.1", true},
                                              {"192.168.1.256", true},
                                              {"192.168..1", true},
                                              {"192.168.1.1.5", true},
                                              {"1234.1.1.1", true},
                                              {"a.b.c.d", true}};
    for (const auto& [text, marked] : cases)
        EXPECT_EQ(Rules::marksIPv4Field(text), marked) << text.toStdString();
}

TEST(SettingsPaneRules, SteppersStayInTheirRanges) {
    using Rules::stepped;
    // The second argument is a direction, not an amount. At the end of a range, a step outwards
    // returns the value unchanged.
    EXPECT_EQ(stepped(1, -1, Rules::revolutionsRange), 1);
    EXPECT_EQ(stepped(8, 1, Rules::revolutionsRange), 8);
    EXPECT_EQ(stepped(3, 1, Rules::revolutionsRange), 4);
    EXPECT_EQ(stepped(10, 1, Rules::trackRetriesRange), 10);
    // How far a step goes belongs to the range: 750 moves up by 50 here, while settle time moves
    // from 15 down by 5.
    EXPECT_EQ(stepped(750, 1, Rules::motorSpinUpRange), 800);
    EXPECT_EQ(stepped(3000, 1, Rules::motorSpinUpRange), 3000);
    EXPECT_EQ(stepped(0, -1, Rules::settleRange), 0);
    EXPECT_EQ(stepped(15, -1, Rules::settleRange), 10);
    // Values stored by other means step into the range, without overflow.
    EXPECT_EQ(stepped(42, -1, Rules::revolutionsRange), 7);
    // The value is brought into the range before the step is taken: -3 becomes 1, then 2. In the
    // same way 42 becomes 8, then 7.
    EXPECT_EQ(stepped(-3, 1, Rules::revolutionsRange), 2);
    // Limiting the value first is also what prevents overflow: INT64_MAX becomes 3000 before
    // anything is added, and the sum is held at 3000. Adding first would overflow a signed
    // integer, which is undefined in C++.
    EXPECT_EQ(stepped(INT64_MAX, 1, Rules::motorSpinUpRange), 3000);
    EXPECT_EQ(stepped(INT64_MIN, -1, Rules::settleRange), 0);
    EXPECT_FALSE(Rules::canStep(1, -1, Rules::revolutionsRange));
    // Whether a step is possible depends on the stored value changing. 42 lies above the range, so
    // even a step up has an effect.
    EXPECT_TRUE(Rules::canStep(42, 1, Rules::revolutionsRange)) << "42 is shown; a step brings it to 8";
}

TEST(SettingsPaneRules, NumberFieldsRefuseWhatIsNotAWholeNumber) {
    // Blanks and line ends are dropped around the number but refused inside it, so "12\r\n" gives
    // 12 and "1\n2" gives nothing. 12345678901234567890 is larger than a signed 64-bit integer can
    // hold, so it is refused rather than cut off. An empty result differs from 0, which is a valid
    // entry.
    const std::pair<QString, std::optional<int64_t>> cases[] = {{"1000", 1000},
                                                                {" 300 ", 300},
                                                                {"-5", -5},
                                                                {"0", 0},
                                                                {"abc", {}},
                                                                {"12a", {}},
                                                                {"", {}},
                                                                {"-", {}},
                                                                {"1\n2", {}},
                                                                {"12\r\n", 12},
                                                                {"1 2", {}},
                                                                {"12345678901234567890", {}},
                                                                {"999999999999999999", 999999999999999999}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(Rules::parseNumberField(text), value) << text.toStdString();
}

TEST(SettingsPaneRules, AssetsFolderNoteWhileTheStoredFolderIsNotTheOneInUse) {
    // No note appears while both folders are equal, including when both are empty.
    EXPECT_FALSE(Rules::assetsFolderNote("", ""));
    EXPECT_FALSE(Rules::assetsFolderNote("/a", "/a"));
    EXPECT_EQ(Rules::assetsFolderNote("/b", "/a"),
              QStringLiteral("Takes effect the next time Orvane starts."));
    // An empty folder against a set one is a difference like any other, so the note appears.
    EXPECT_TRUE(Rules::assetsFolderNote("", "/a"));
}

TEST(SettingsBindings, ReadingNeverWritesAndAbsentKeysReadTheirDefault) {
    Store store;
    // These three keys hold types their settings do not expect: text for a switch, text for a
    // number and a list for a text. The first two can be converted, the list cannot and falls
    // back.
    store.defaults.setString("debugMode", "yes");
    store.defaults.setString("emu68.floppy.revolutions", "42");
    store.defaults.setObject("emu68.ntpServer", QVariantList{1, 2});
    // The file must be written before its text is taken as the baseline, and a failure here ends
    // the test because the comparison below would prove nothing.
    ASSERT_TRUE(store.defaults.synchronize());
    const std::string before = AppCoreTestSupport::readText(store.defaults.filePath());

    EXPECT_TRUE(DebugPaneSettings::debugMode.read(store.defaults)) << "a stored \"yes\" reads as on";
    // The binding converts the text but does not limit it: 42 comes back although the stepper
    // range ends at 8.
    EXPECT_EQ(FloppyPaneSettings::revolutions.read(store.defaults), 42);
    EXPECT_EQ(BuildPaneSettings::ntpServer.read(store.defaults), QStringLiteral("pool.ntp.org"))
        << "a value of another type reads as the default";
    EXPECT_TRUE(BuildPaneSettings::syncClock.read(store.defaults));
    EXPECT_FALSE(BuildPaneSettings::bootManager.read(store.defaults));
    EXPECT_EQ(ClassicPaneSettings::classicMask.read(store.defaults), QStringLiteral("0x7ffffffe"));
    EXPECT_EQ(FloppyPaneSettings::settleMs.read(store.defaults), 15);
    // Writing the file again brings out any change a read made only in memory, which would then
    // show up in the comparison.
    ASSERT_TRUE(store.defaults.synchronize());
    EXPECT_EQ(AppCoreTestSupport::readText(store.defaults.filePath()), before);
    // A fallback must not be stored by reading it. A stored copy would look like the user's own
    // choice and would hide a later change of the default.
    for (const char* key :
         {"emu68.syncClock", "emu68.bootManager", "emu68.classicMask", "emu68.floppy.settleMs"})
        EXPECT_FALSE(store.defaults.objectForKey(key)) << key;
}

TEST(SettingsBindings, ResetsTouchOnlyTheirKeys) {
    Store store;
    // Each edited value differs from the one its reset restores, for example 5 against 750 for the
    // motor. An equal value would make a working reset look as if it had done nothing. Revolutions
    // and bus type belong to none of the three resets and must stay as edited.
    const std::pair<const char*, QVariant> edited[] = {
        {"emu68.classicMaxTransfer", "x"},   {"emu68.classicMask", "y"},
        {"emu68.a314ClockportAddress", "z"}, {"emu68.a314Interrupt", "2"},
        {"emu68.floppy.motorSpinUpMs", 5},   {"emu68.floppy.settleMs", 50},
        {"emu68.floppy.revolutions", 7},     {"emu68.floppy.busType", 1}};
    const auto edit = [&] {
        for (const auto& [key, value] : edited)
            store.defaults.setObject(key, value);
    };
    // Lists the keys whose stored value no longer equals the edited one, in table order. The
    // expected lists below must therefore follow that order too.
    const auto changedKeys = [&] {
        std::vector<std::string> keys;
        for (const auto& [key, value] : edited) {
            if (store.defaults.objectForKey(key) != value)
                keys.emplace_back(key);
        }
        return keys;
    };
    using Keys = std::vector<std::string>;
    edit();
    ClassicPaneSettings::resetController(store.defaults);
    EXPECT_EQ(changedKeys(), (Keys{"emu68.classicMaxTransfer", "emu68.classicMask"}));
    EXPECT_EQ(store.defaults.stringForKey("emu68.classicMaxTransfer"), QStringLiteral("0x1fe00"));
    // All keys are edited again before the next reset. Otherwise the controller keys would still
    // count as changed and appear in its result.
    edit();
    ClassicPaneSettings::resetA314(store.defaults);
    EXPECT_EQ(changedKeys(), (Keys{"emu68.a314ClockportAddress", "emu68.a314Interrupt"}));
    EXPECT_EQ(store.defaults.stringForKey("emu68.a314Interrupt"), QStringLiteral("6"));
    edit();
    FloppyPaneSettings::resetTiming(store.defaults);
    EXPECT_EQ(changedKeys(), (Keys{"emu68.floppy.motorSpinUpMs", "emu68.floppy.settleMs"}));
    // The key list only shows that something changed, so this also checks that the restored value
    // is the default.
    EXPECT_EQ(store.defaults.integerForKey("emu68.floppy.motorSpinUpMs"), 750);
}

// A pane shows on a fresh installation what the next build does: its defaults are the
// configuration's.
TEST(SettingsBindings, PaneDefaultsAreTheConfigurationDefaults) {
    // A default-constructed configuration supplies the expected values, so no number is repeated
    // here. Changing a default on one side alone makes the matching line fail, and both sides must
    // be changed together.
    const BuildKit::BuildConfiguration c;
    EXPECT_EQ(BuildPaneSettings::syncClock.fallback, c.options.syncClock);
    EXPECT_EQ(BuildPaneSettings::ntpServer.fallback, c.options.ntpServer);
    EXPECT_EQ(BuildPaneSettings::bootManager.fallback, c.options.bootManagerEnabled);
    EXPECT_EQ(BuildPaneSettings::bootMenuRTG.fallback, c.options.bootMenuRTG);
    EXPECT_EQ(BuildPaneSettings::bootMenuRescue.fallback, c.options.bootMenuRescue);
    EXPECT_EQ(BuildPaneSettings::pfs3HandlerPath.fallback, c.options.pfs3HandlerPath);
    EXPECT_EQ(BuildPaneSettings::exposeInSysRoot.fallback, c.packages.exposeAminetPackagesInSysRoot);
    EXPECT_EQ(BuildPaneSettings::useUserFiles.fallback, c.media.useUserFiles);
    // This setting stands outside the pane groups but follows the same rule.
    EXPECT_EQ(networkAtBootSetting.fallback, c.options.networkAtBoot);
    EXPECT_EQ(ClassicPaneSettings::classicMaxTransfer.fallback, c.hardware.classicMaxTransfer);
    EXPECT_EQ(ClassicPaneSettings::classicMask.fallback, c.hardware.classicMask);
    EXPECT_EQ(PiStormPaneSettings::fatPartitionMiB.fallback, c.partitions.fatPartitionMiB);
    EXPECT_EQ(PiStormPaneSettings::exchangePartition.fallback, c.options.exchangePartitionEnabled);
    EXPECT_EQ(PiStormPaneSettings::exchangePartitionMiB.fallback, c.options.exchangePartitionMiB);
    EXPECT_EQ(RemoteAccessPaneSettings::rovikAutostart.fallback, c.options.rovikAutostart);
    EXPECT_EQ(RemoteAccessPaneSettings::rovikPort.fallback, c.options.rovikPort);
    EXPECT_EQ(RemoteAccessPaneSettings::diz2urPort.fallback, c.options.diz2urPort);
    EXPECT_EQ(RemoteAccessPaneSettings::diz2urLabel.fallback, c.options.diz2urLabel);
    EXPECT_EQ(RemoteAccessPaneSettings::diz2urHost.fallback, c.options.diz2urHost);
}
