/*
 * Checks the typed accessors that sit between the raw settings store and the code that uses
 * packages, card writing and image sizes. Values are written under their keys with the wrong type,
 * stray blanks or nothing at all, and the accessors must still return something usable. Savers are
 * checked in the other direction, down to whether a key is left in the store. Steps within a test
 * share one store, so later expectations often depend on values set earlier.
 */
#include "Orvane/core/settings/ConfigPersistence.hpp"
#include "Orvane/core/settings/SizePresets.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"

#include <gtest/gtest.h>

#include "testing/TempFiles.hpp"

using namespace Orvane;
namespace CP = Orvane::ConfigPersistence;

namespace {
// Nothing is registered in this store, so what an accessor returns for an unset key is its own
// fallback. The folder is declared first because the store's path is built from it.
struct Defaults {
    OrvaneTesting::TempDir dir;
    UserDefaults defaults{dir / "settings.json"};
};
} // namespace

TEST(SettingsAccessors, DownloadAndCardWriteFlagsTreatOtherTypesAsTheirDefault) {
    Defaults d;
    EXPECT_EQ(CP::packageCacheSettings(d.defaults), (CP::PackageCachePolicy{true, false}));
    EXPECT_EQ(CP::cardWriteOptions(d.defaults), (CP::CardWriteOptions{true, false, true}));
    EXPECT_TRUE(CP::loadOutputNameIsAuto(d.defaults));

    d.defaults.setBool("emu68.offlinePackageMode", true);
    EXPECT_EQ(CP::packageCacheSettings(d.defaults), (CP::PackageCachePolicy{true, true}));
    d.defaults.setBool("emu68.packageCacheEnabled", false);
    EXPECT_EQ(CP::packageCacheSettings(d.defaults), (CP::PackageCachePolicy{false, false}))
        << "offline counts only while the cache is on";
    // Text is not a boolean here, so "NO" reads as the default, which is on. The offline flag
    // stored earlier was only masked while the cache was off, and it counts again now.
    d.defaults.setString("emu68.packageCacheEnabled", "NO");
    EXPECT_EQ(CP::packageCacheSettings(d.defaults), (CP::PackageCachePolicy{true, true}));

    for (const char* key : {"emu68.confirmCardWrite", "emu68.cardWriteVerify", "emu68.outputNameIsAuto"})
        d.defaults.setString(key, "false");
    // This flag does react to text: its default is false, yet "yes" turns it on. The three flags
    // above stay true although they hold the text "false".
    d.defaults.setString("emu68.cardWriteFull", "yes");
    EXPECT_EQ(CP::cardWriteOptions(d.defaults), (CP::CardWriteOptions{true, true, true}));
    EXPECT_TRUE(CP::loadOutputNameIsAuto(d.defaults));
    // Real booleans are obeyed. The middle value in the next result is still true because the text
    // "yes" remains stored.
    d.defaults.setBool("emu68.confirmCardWrite", false);
    d.defaults.setBool("emu68.cardWriteVerify", false);
    d.defaults.setBool("emu68.outputNameIsAuto", false);
    EXPECT_EQ(CP::cardWriteOptions(d.defaults), (CP::CardWriteOptions{false, true, false}));
    EXPECT_FALSE(CP::loadOutputNameIsAuto(d.defaults));
}

TEST(SettingsAccessors, PackageRepositoryAsTypedIsTrimmedAndEmptyMeansBuiltIn) {
    Defaults d;
    EXPECT_EQ(CP::packageRepository(d.defaults), (BuildKit::PackageRepository{}));
    d.defaults.setString("emu68.packageRepoURL", "  https://example.org/amiga//\n");
    d.defaults.setString("emu68.packageRepoPublicKey", " S2V5 ");
    EXPECT_EQ(CP::packageRepository(d.defaults),
              (BuildKit::PackageRepository{"https://example.org/amiga", "S2V5"}));
    EXPECT_EQ(CP::packageRepository(d.defaults).orElse({"https://built.in", "QnVpbHQ="}),
              (BuildKit::PackageRepository{"https://example.org/amiga", "S2V5"}));
    // Trimming leaves "/", and dropping the trailing slash leaves nothing, so this counts as not
    // set.
    d.defaults.setString("emu68.packageRepoURL", " / ");
    d.defaults.setString("emu68.packageRepoPublicKey", "\t");
    EXPECT_EQ(CP::packageRepository(d.defaults).orElse({"https://built.in", "QnVpbHQ="}),
              (BuildKit::PackageRepository{"https://built.in", "QnVpbHQ="}))
        << "nothing usable stored keeps the built-in repository";
}

TEST(SettingsAccessors, ImageToWriteAndAssetPackages) {
    Defaults d;
    EXPECT_EQ(CP::storedFileURL(d.defaults, "emu68.flashImagePath"), std::nullopt);
    CP::saveFlashImagePath(std::filesystem::path("/cards/a1200.img"), d.defaults);
    EXPECT_EQ(CP::storedFileURL(d.defaults, "emu68.flashImagePath"),
              std::filesystem::path("/cards/a1200.img"));
    // Saving no path removes the key instead of storing an empty text.
    CP::saveFlashImagePath(std::nullopt, d.defaults);
    EXPECT_FALSE(d.defaults.objectForKey("emu68.flashImagePath"));
    d.defaults.setString("emu68.assetsRootPath", "");
    EXPECT_EQ(CP::storedFileURL(d.defaults, "emu68.assetsRootPath"), std::nullopt);

    // Empty pieces between commas are dropped, but order and the repeated "Extras" are kept.
    d.defaults.setString("emu68.selectedPackages", ",Extras,,Games,Extras,");
    EXPECT_EQ(CP::loadSelectedPackages(d.defaults), (QStringList{"Extras", "Games", "Extras"}));
    CP::saveSelectedPackages({"b", "a"}, d.defaults);
    EXPECT_EQ(*d.defaults.stringForKey("emu68.selectedPackages"), "b,a");
    // An empty selection removes the key, and loading then gives an empty list.
    CP::saveSelectedPackages({}, d.defaults);
    EXPECT_FALSE(d.defaults.objectForKey("emu68.selectedPackages"));
    EXPECT_TRUE(CP::loadSelectedPackages(d.defaults).isEmpty());
}

TEST(SettingsAccessors, OlderPackageFlagsMoveIntoTheSelectionOnce) {
    Defaults d;
    d.defaults.setBool("emu68.includeWBDock", true);
    d.defaults.setBool("emu68.includeIBrowse", false);
    // The text "yes" counts as switched on here, so amissl joins wbdock in the result, while the
    // false flag adds nothing.
    d.defaults.setString("emu68.includeAmiSSL", "yes");
    EXPECT_EQ(CP::migrateLegacyPackageFlags(d.defaults), (std::set<std::string>{"wbdock", "amissl"}));
    // Every old key must be gone, including the one stored as false. That is why a second run
    // finds nothing to move.
    for (const auto& [key, package] : CP::legacyPackageIncludeKeys())
        EXPECT_FALSE(d.defaults.objectForKey(key)) << key.toStdString();
    EXPECT_TRUE(CP::migrateLegacyPackageFlags(d.defaults).empty());
}

TEST(SettingsSizePresets, ReductionsComeFromTheDefaultsWhenWhole) {
    Defaults d;
    // A reduction counts only if it is a whole number: 1800.0 is taken, while 2.5 and the text
    // "2000" give the preset's 1500. Stored 0 and -20 are returned as they are, so zero is a real
    // choice and not a missing value.
    const std::vector<std::tuple<SizePreset, std::optional<QVariant>, int64_t>> cases{
        {SizePreset::max256, std::nullopt, 1500},
        {SizePreset::max256, QVariant::fromValue<qlonglong>(2000), 2000},
        {SizePreset::max256, QVariant("2000"), 1500},
        {SizePreset::max256, QVariant(2.5), 1500},
        {SizePreset::max256, QVariant(1800.0), 1800},
        {SizePreset::minimal8, QVariant::fromValue<qlonglong>(-20), -20},
        {SizePreset::minimal8, QVariant::fromValue<qlonglong>(0), 0},
        {SizePreset::minimal8, std::nullopt, 300},
        {SizePreset::custom, std::nullopt, 1000},
        {SizePreset::custom, QVariant::fromValue<qlonglong>(750), 750},
    };
    for (const auto& [preset, stored, expected] : cases) {
        const char* key = sizePresetInfo(preset).reductionKey;
        SCOPED_TRACE(key);
        // The cases share one store, so an absent value needs its key removed. Otherwise the
        // second minimal8 case without a value would still read the 0 of the case before it, not
        // 300.
        if (stored)
            d.defaults.setObject(key, *stored);
        else
            d.defaults.removeObject(key);
        EXPECT_EQ(sizeReductionMB(preset, d.defaults), expected);
    }
    d.defaults.setInteger("defaultSizeReductionMB", 999);
    // The 999 stored under the general key does not reach tiny4, whose reduction stays 0.
    EXPECT_EQ(sizeReductionMB(SizePreset::tiny4, d.defaults), 0);
    EXPECT_EQ(sizePresetLabel(SizePreset::recommended32), "32 GB (Recommended)");
    EXPECT_EQ(sizePresetInfo(SizePreset::large64).firstPartitionMiB, 4096);
    // A custom size has no fixed number of gigabytes, so callers must handle the empty value.
    EXPECT_EQ(sizePresetInfo(SizePreset::custom).imageGB, std::nullopt);
}
