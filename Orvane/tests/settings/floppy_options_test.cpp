/*
 * Checks how floppy settings are read back from a settings store into drive, Greaseweazle and
 * DrawBridge configurations. Each test fills a store backed by a file in a temporary folder,
 * writes raw values under the text keys, then asks the FloppyOptions readers for typed results.
 * The readers take the store as an argument, so a value written just before a call must show up in
 * that call. Out-of-range and unknown values are expected to turn into usable ones.
 */
#include "Orvane/core/settings/FloppyOptions.hpp"

#include <gtest/gtest.h>

#include "Orvane/core/settings/UserDefaults.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;

namespace {

// Member order matters: the folder must exist before the store gets its path, and it is destroyed
// after the store. Defaults are registered in the constructor body, once both exist.
struct FloppyDefaults {
    OrvaneTesting::TempDir dir;
    UserDefaults defaults{dir / "settings.json"};
    FloppyDefaults() { FloppyOptions::registerDefaults(defaults); }
};

} // namespace

TEST(FloppyOptions, NeverWrittenSettingsMeanTheRegisteredDefaults) {
    FloppyDefaults d;
    EXPECT_EQ(FloppyOptions::driveSettings(d.defaults), FloppyDriveSettings{});
    EXPECT_EQ(FloppyOptions::greaseweazleConfig(d.defaults).busType, GreaseweazleConfig::BusType::shugart);
    EXPECT_EQ(FloppyOptions::drawBridgeConfig(d.defaults).motorSpinUpMs, 100);
    // Registering again never overwrites what the user chose.
    d.defaults.setInteger("emu68.floppy.revolutions", 5);
    FloppyOptions::registerDefaults(d.defaults);
    EXPECT_EQ(FloppyOptions::greaseweazleConfig(d.defaults).revolutions, 5);
}

TEST(FloppyOptions, StoredValuesAreReadWithTheirBounds) {
    using Bus = GreaseweazleConfig::BusType;
    // 0 and negatives give invalid, which differs from a setting never written: that reads as
    // shugart. Numbers above 1 also give shugart.
    const struct {
        int64_t busType;
        Bus bus;
    } buses[] = {
        {1, Bus::ibmPC}, {0, Bus::invalid}, {-3, Bus::invalid}, {2, Bus::shugart}, {7, Bus::shugart}};
    for (const auto& c : buses) {
        FloppyDefaults d;
        d.defaults.setInteger("emu68.floppy.busType", c.busType);
        EXPECT_EQ(FloppyOptions::greaseweazleConfig(d.defaults).busType, c.bus) << c.busType;
    }

    FloppyDefaults d;
    // Revolutions have a floor of 1 and no ceiling here: 0 and -1 become 1, while 400 comes back
    // as 400.
    for (auto [stored, read] : {std::pair<int64_t, int64_t>{0, 1}, {-1, 1}, {8, 8}, {400, 400}}) {
        d.defaults.setInteger("emu68.floppy.revolutions", stored);
        EXPECT_EQ(FloppyOptions::greaseweazleConfig(d.defaults).revolutions, read) << stored;
    }
    d.defaults.setInteger("emu68.floppy.trackRetries", -2);
    d.defaults.setInteger("emu68.floppy.settleMs", -5);
    d.defaults.setInteger("emu68.floppy.motorSpinUpMs", 9000);
    d.defaults.setInteger("emu68.floppy.driveUnit", 7);
    d.defaults.setBool("emu68.floppy.verifyWrites", false);
    const GreaseweazleConfig greaseweazle = FloppyOptions::greaseweazleConfig(d.defaults);
    EXPECT_EQ(greaseweazle.trackRetries, 0);
    EXPECT_EQ(greaseweazle.settleMs, 0);
    EXPECT_EQ(greaseweazle.motorSpinUpMs, 9000); // no upper bound
    EXPECT_EQ(greaseweazle.driveUnit, 7);
    EXPECT_FALSE(greaseweazle.verifyWrites);
    // Both devices read the retry, settle and verify keys, but the stored 9000 does not reach this
    // one: its spin-up stays 100.
    EXPECT_EQ(FloppyOptions::drawBridgeConfig(d.defaults), (DrawBridgeConfig{0, 0, false, 100}));
}

TEST(FloppyOptions, DeviceKindAndDensityTexts) {
    FloppyDefaults d;
    const struct {
        QString stored;
        FloppyDeviceKind kind;
    } kinds[] = {{"auto", FloppyDeviceKind::autoDetect},
                 {"greaseweazle", FloppyDeviceKind::greaseweazle},
                 {"drawbridge", FloppyDeviceKind::drawbridge},
                 {"GREASEWEAZLE", FloppyDeviceKind::autoDetect},
                 {"", FloppyDeviceKind::autoDetect}};
    for (const auto& c : kinds) {
        d.defaults.setString(FloppyOptions::deviceKindKey, c.stored);
        EXPECT_EQ(FloppyOptions::deviceKind(d.defaults), c.kind) << c.stored.toStdString();
    }
    // A number under a text key matches no kind, so it falls back to autoDetect like an unknown
    // word.
    d.defaults.setInteger(FloppyOptions::deviceKindKey, 3);
    EXPECT_EQ(FloppyOptions::deviceKind(d.defaults), FloppyDeviceKind::autoDetect);
    for (auto kind : allFloppyDeviceKinds)
        EXPECT_EQ(floppyDeviceKind(rawValue(kind)), kind);

    // Only the exact lower-case "hd" selects high density.
    for (auto [stored, high] :
         {std::pair<QString, bool>{"hd", true}, {"HD", false}, {"dd", false}, {"", false}}) {
        d.defaults.setString("emu68.floppy.defaultDensity", stored);
        EXPECT_EQ(FloppyOptions::readsHighDensity(d.defaults), high) << stored.toStdString();
    }
}
