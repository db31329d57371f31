// Every user setting the program reads has one home: exactly one row of the Settings window binds
// it, or it is listed here with the reason the Settings window has no row for it.

#include <QButtonGroup>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/settings/ConfigPersistence.hpp"
#include "Orvane/core/settings/ConfigSettings.hpp"
#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/core/settings/SizePresets.hpp"
#include "Orvane/core/updates/SoftwareUpdater.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/views/settings/SettingsWindow.hpp"
#include "buildkit/model/PartitionNaming.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;

namespace {

// Two reasons that many entries share. The test wants a reason of more than ten characters, so an
// empty or one-word excuse in the table fails.
const char* const buildScreen = "set on the build screen, where the build it shapes is made";
const char* const program = "kept by the program itself, never chosen by the user";

// The settings the Settings window has no row for, and why.
const std::map<std::string, const char*>& listedKeys() {
    // One static map for the whole run, returned by reference. The test compares an iterator from
    // one call of this function with end() from another, which is valid just because both come
    // from the same object. A map built anew on each call would break that comparison.
    static const std::map<std::string, const char*> keys{
        {"emu68.targetPlatform", buildScreen},
        {"emu68.classicMachine", buildScreen},
        {"emu68.classicAccelerator", buildScreen},
        {"emu68.emulatorCPU", buildScreen},
        {"emu68.classicRTGCard", buildScreen},
        {"emu68.classicNetworkCard", buildScreen},
        {"emu68.classicUSBCard", buildScreen},
        {"emu68.usbDriverArchivePath", buildScreen},
        {"emu68.pistormUSBEnabled", buildScreen},
        {"emu68.pistormUSBAtBoot", buildScreen},
        {"emu68.pistormBoard", buildScreen},
        {"emu68.misterEnableRTG", buildScreen},
        {"emu68.emulatorProfile", buildScreen},
        {"emu68.iconSet", buildScreen},
        {"emu68.selectedLocales", buildScreen},
        {"emu68.installMediaVersionChoice", buildScreen},
        {"emu68.mode", buildScreen},
        {"emu68.p96IcompArchivePath", buildScreen},
        {"emu68.boingBag1Path", buildScreen},
        {"emu68.boingBag2Path", buildScreen},
        {"emu68.roadshowFullPath", buildScreen},
        {"emu68.roadshowDemoPath", buildScreen},
        {"emu68.transferTargetPartition", buildScreen},
        {"emu68.dockExcludedPackages", buildScreen},
        {"emu68.ibrowseKeyFilePath", buildScreen},
        {"emu68.govdKeyFilePath", buildScreen},
        {"emu68.imp3RegCode", buildScreen},
        {"emu68.imp3RegFilePath", buildScreen},
        {"emu68.whdloadKickstartsPath", buildScreen},
        {"emu68.kickstartPath", buildScreen},
        {"emu68.builtImagePath", buildScreen},
        {"emu68.adfFolderPath", buildScreen},
        {"emu68.installMediaPath", buildScreen},
        {"emu68.transferFolderPath", buildScreen},
        {"emu68.whdGamesFolderPath", buildScreen},
        {"emu68.whdGamesTargetPartition", buildScreen},
        {"emu68.whdGamesDrawerName", buildScreen},
        {"emu68.selectedPackages", buildScreen},
        {"emu68.flashImagePath", "the image the flash mode of the main window writes to a card"},
        {"emu68.outputNameIsAuto", "follows whether the user kept the suggested output name"},
        {"emu68.buildDestination", "the build screen's choice between a file and a card"},
        {"uiMode", "the Simple and Advanced switch of the main window"},
        {"followLog", "the log's own check box"},
        {"emu68.guidedBuildHintSeen", "the guided-build hint's own dismissal"},
        {"emu68.diskBrowserViewMode", "the file manager's layout switch"},
        {"manageInstallDir", "the software manager's install drawer menu"},
        {"varnel.machines", "the fleet console's list of Amigas"},
        {"selvak.tls.pins", "the certificates the fleet console accepted"},
        {"emu68.iconPass2Mode", "an option of build profiles for the icon layout, which no pane covers"},
        {"emu68.rovikToken", "only read to move a token written there into the keychain"},
        {"emu68.diz2urToken", "only read to move a token written there into the keychain"},
        {"emu68.blankAmigaPartitionsEnabled", "the older form of the build mode, written beside it"},
        {"emu68.includeIBrowse", "left by older versions: read once into the package selection, removed"},
        {"emu68.includeAmiSSL", "left by older versions: read once into the package selection, removed"},
        {"emu68.includeWBDock", "left by older versions: read once into the package selection, removed"},
        {"emu68.customPackages.unreadable", program},
        {"emu68.simpleModeUserChoices", program},
        {SoftwareUpdater::feedURLKey, "set by whoever installs this copy; without it updates are off"},
    };
    return keys;
}

// The settings every pane binds, each with the number of its rows (radio groups count once).
std::map<std::string, int> boundKeys(SettingsWindow& window, const std::set<std::string>& known) {
    // A key that no pane binds gets no entry here at all, so the caller has to read an absent key
    // as zero rows.
    std::map<std::string, int> rows;
    // The panes are visited by selecting them in turn, since paneWidget() gives the pane that is
    // selected at that moment.
    for (const SettingsPaneInfo& info : settingsPanes()) {
        window.selectPane(info.pane);
        // Made anew for each pane. The buttons of one group count once within a pane, but the same
        // setting offered again in a second pane still raises its count, and the test then sees
        // two rows.
        std::set<std::string> radioGroups;
        for (const QWidget* widget : window.paneWidget()->findChildren<QWidget*>()) {
            const std::string name = widget->objectName().toStdString();
            // A row is recognised by its object name alone, which has to equal the settings key.
            // Helper widgets such as "emu68.classicMask.marker" are not keys and fall through
            // uncounted.
            if (known.count(name)) {
                ++rows[name];
                continue;
            }
            // "emu68.misterCore.bigmig": a choice of the radio group of "emu68.misterCore".
            if (qobject_cast<const QRadioButton*>(widget)) {
                // Cuts the last part off the name: "emu68.misterCore.bigmig" becomes
                // "emu68.misterCore". In a name with no dot, rfind gives npos and substr keeps the
                // whole name, which was already found not to be a key, so such a button is passed
                // over.
                const std::string group = name.substr(0, name.rfind('.'));
                // insert().second is true just for the first button of a group in this pane, so a
                // group of three choices adds one row and not three.
                if (known.count(group) && radioGroups.insert(group).second)
                    ++rows[group];
            }
        }
    }
    return rows;
}

} // namespace

// Checks both directions. The keys the program reads are gathered first, then the rows of all
// panes are counted against them. A key must have one row and no entry in the list, or an entry
// and no row, and at the end the list may hold no key that is not read.
TEST(SettingsWindowView, EveryUserSettingHasOneRowOrAReason) {
    AppCoreTestSupport::IsolatedUser user;
    // The window gets an updater here because SoftwareUpdater::automaticallyChecksKey is among the
    // keys read and is not in the list, so a pane must have a row for it.
    SoftwareUpdater updater(*user.defaults, nullptr, "1.0");
    SettingsWindow window(SettingsContext{user.defaults.get(), &user.secrets, &updater, nullptr, {}});

    // What the program reads: the persisted settings table, the keys read beside it, the keys of
    // the panes and of the build screen, the size reductions and the partition-name prefixes.
    std::set<std::string> read;
    // A set, so a key that comes from this table and again from the names written out below is
    // still checked once.
    for (const ConfigSetting& setting : ConfigPersistence::settings())
        read.insert(setting.key.toStdString());
    for (const auto& [key, package] : ConfigPersistence::legacyPackageIncludeKeys())
        read.insert(key.toStdString());
    // These names are kept by hand. A setting read outside the persisted table is invisible to
    // this test until it is added here, so add it together with the code that reads it.
    for (const char* key : {"emu68.packageCacheEnabled",
                            "emu68.offlinePackageMode",
                            "emu68.flashImagePath",
                            "emu68.confirmCardWrite",
                            "emu68.cardWriteFull",
                            "emu68.cardWriteVerify",
                            "emu68.outputNameIsAuto",
                            "emu68.selectedPackages",
                            "emu68.assetsRootPath",
                            "emu68.customPackages",
                            "emu68.customPackages.unreadable",
                            "emu68.simpleModeUserChoices",
                            "emu68.blankAmigaPartitionsEnabled",
                            "emu68.buildNotificationsEnabled",
                            "emu68.quickLookEnabled",
                            "emu68.showBlankImageMode",
                            "emu68.diskBrowserViewMode",
                            "emu68.packageRepoURL",
                            "emu68.packageRepoPublicKey",
                            "manageInstallDir",
                            "varnel.machines",
                            "selvak.tls.pins",
                            BuildScreenSettings::uiModeKey,
                            BuildScreenSettings::followLogKey,
                            BuildScreenSettings::debugModeKey,
                            BuildScreenSettings::buildDestinationKey,
                            BuildScreenSettings::guidedBuildHintSeenKey,
                            SoftwareUpdater::feedURLKey,
                            SoftwareUpdater::automaticallyChecksKey})
        read.insert(key);
    // Short names completed with the common prefix: "settleMs" stands for "emu68.floppy.settleMs".
    for (const char* floppy : {"deviceKind", "busType", "driveUnit", "revolutions", "trackRetries",
                               "verifyWrites", "motorSpinUpMs", "settleMs", "defaultDensity"})
        read.insert(std::string("emu68.floppy.") + floppy);
    // A preset may have no key for its reduction. A null pointer cannot be made into a
    // std::string, so such a preset is passed over.
    for (const SizePresetInfo& info : sizePresets())
        if (info.reductionKey)
            read.insert(info.reductionKey);
    for (const auto platform : {BuildKit::TargetPlatform::pistorm, BuildKit::TargetPlatform::classic,
                                BuildKit::TargetPlatform::emulator})
        read.insert(BuildKit::PartitionNamingDefaults::userDefaultsKey(platform));

    // The set has to be complete before this call: boundKeys() counts a widget only if its name is
    // already in it, and a key added later would look as if it had no row.
    const auto rows = boundKeys(window, read);
    for (const std::string& key : read) {
        const auto bound = rows.find(key);
        const auto listed = listedKeys().find(key);
        // No entry in the counts means zero rows. From here on an unbound key and a bound one go
        // through the same comparisons.
        const int count = bound == rows.end() ? 0 : bound->second;
        if (key == "emu68.networkAtBoot") {
            // The one switch the Classic, Emulators and PiStorm panes share.
            EXPECT_EQ(count, 3) << key;
            // Leaves before the rule of exactly one row, which three shared switches would fail. A
            // fourth pane offering this switch, or one dropping it, has to change the number
            // above.
            continue;
        }
        if (listed != listedKeys().end()) {
            // A listed setting that gains a row fails here until its entry is taken out of the
            // list. The expectations in this loop do not stop the test, so one run names every key
            // that is out of order.
            EXPECT_EQ(count, 0) << key << " is listed as having no row, but a pane binds it";
            EXPECT_GT(std::string(listed->second).size(), 10u) << key;
        } else {
            // Zero usually means that a setting was added without a row, or that a widget's object
            // name no longer equals its key. Two means that two widgets carry the name, in one
            // pane or in two.
            EXPECT_EQ(count, 1) << key << " needs exactly one row in the Settings window, or a reason here";
        }
    }
    // The list names only settings the program reads.
    for (const auto& [key, reason] : listedKeys())
        EXPECT_TRUE(read.count(key)) << key << " is listed but nothing reads it";
}
