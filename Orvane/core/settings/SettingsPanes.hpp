/*
 * Declares the settings panes and binds their controls to user-defaults keys, one namespace per
 * pane. Each binding is a compile-time constant that joins a key, a type and a default; it holds
 * no stored value, so reading or writing takes a UserDefaults. The key texts are what the settings
 * file contains, so renaming one makes a value saved under the old name read as absent. A default
 * here takes effect while its key is absent, and must agree with what the other readers of that
 * key assume.
 */
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

#include "Orvane/core/settings/SettingBinding.hpp"

namespace Orvane {

// The panes of the Settings window, in the sidebar's order.
enum class SettingsPane { build, classic, mister, floppy, pistorm, storage, packages, remoteAccess, debug };

// One row of the pane table. The texts are plain pointers that the row does not own, so they must
// outlive it, as string literals do.
struct SettingsPaneInfo {
    SettingsPane pane;
    const char* identifier; // object names and tests
    const char* title;      // English; also the translation key
    const char* symbol;
};

// The rows stand in the order of the SettingsPane enumerators; keep the two in step when adding or
// moving a pane.
const std::array<SettingsPaneInfo, 9>& settingsPanes();
// Finds the row by its pane value, not by position. The pane must be in the table.
const SettingsPaneInfo& settingsPaneInfo(SettingsPane pane);

// The keys every pane binds, each with the default its reader assumes while the key is absent.
namespace BuildPaneSettings {
inline constexpr BoolSetting exposeInSysRoot{"emu68.exposeAminetInSysRoot", false};
inline constexpr BoolSetting showBlankImageMode{"emu68.showBlankImageMode", false};
inline constexpr BoolSetting bootManager{"emu68.bootManager", false};
inline constexpr BoolSetting bootMenuRTG{"emu68.bootMenuRTG", false};
inline constexpr BoolSetting bootMenuRescue{"emu68.bootMenuRescue", false};
inline constexpr BoolSetting useUserFiles{"emu68.useUserFiles", false};
inline constexpr BoolSetting buildNotificationsEnabled{"emu68.buildNotificationsEnabled", true};
// An empty default stands for no path chosen, so an absent key and a stored empty text read the
// same.
inline constexpr TextSetting assetsRootPath{"emu68.assetsRootPath", ""};
inline constexpr TextSetting pfs3HandlerPath{"emu68.pfs3HandlerPath", ""};
inline constexpr BoolSetting quickLookEnabled{"emu68.quickLookEnabled", true};
inline constexpr BoolSetting syncClock{"emu68.syncClock", true};
// Any text can be stored here, also one that is no server name:
// SettingsPaneRules::timeServerWarning describes that case without changing the value.
inline constexpr TextSetting ntpServer{"emu68.ntpServer", "pool.ntp.org"};
} // namespace BuildPaneSettings

namespace DebugPaneSettings {
// Unlike the other keys here, this one has no "emu68." prefix. Adding it would lose the value
// already stored.
inline constexpr BoolSetting debugMode{"debugMode", false};
}

// Shared by the Classic, Emulators and PiStorm panes.
inline constexpr BoolSetting networkAtBootSetting{"emu68.networkAtBoot", true};

namespace ClassicPaneSettings {
inline constexpr BoolSetting a314PiDriveAutoMount{"emu68.a314PiDriveAutoMount", true};
inline constexpr BoolSetting vampireSDAutoMount{"emu68.vampireSDAutoMount", true};
inline constexpr BoolSetting vampireApolloTools{"emu68.vampireApolloTools", true};
inline constexpr BoolSetting a314ConfigEnabled{"emu68.a314ConfigEnabled", false};
inline constexpr TextSetting a314ClockportAddress{"emu68.a314ClockportAddress", "D80001"};
inline constexpr TextSetting a314Interrupt{"emu68.a314Interrupt", "6"};
// Kept as text so that the user's spelling survives, decimal or hexadecimal. The default 0x1fe00
// is 130560.
inline constexpr TextSetting classicMaxTransfer{"emu68.classicMaxTransfer", "0x1fe00"};
// 0x7ffffffe is 2147483646, which fits the 32-bit numbers that the builds read.
inline constexpr TextSetting classicMask{"emu68.classicMask", "0x7ffffffe"};
// Puts back classicMaxTransfer and classicMask and leaves the other Classic settings alone.
void resetController(UserDefaults& defaults);
// Puts back the clockport address and the interrupt; a314ConfigEnabled keeps its value.
void resetA314(UserDefaults& defaults);
} // namespace ClassicPaneSettings

namespace EmulatorsPaneSettings {
inline constexpr BoolSetting misterSharedFolderEnabled{"emu68.misterSharedFolderEnabled", true};
inline constexpr BoolSetting misterMouseWheelEnabled{"emu68.misterMouseWheelEnabled", true};
inline constexpr TextSetting misterCore{"emu68.misterCore", "minimig"};
inline constexpr TextSetting misterNetwork{"emu68.misterNetwork", "a2065"};
inline constexpr TextSetting misterEthernetAddress{"emu68.misterEthernetAddress", ""};
// The one address field with a filled-in default. The others start empty, which
// SettingsPaneRules::marksIPv4Field does not mark as wrong.
inline constexpr TextSetting misterEthernetNetmask{"emu68.misterEthernetNetmask", "255.255.255.0"};
inline constexpr TextSetting misterEthernetGateway{"emu68.misterEthernetGateway", ""};
inline constexpr TextSetting misterEthernetNameserver{"emu68.misterEthernetNameserver", ""};
} // namespace EmulatorsPaneSettings

namespace FloppyPaneSettings {
// The same key as FloppyOptions::deviceKindKey, spelled out a second time, so both must change
// together. "auto" is the stored form of FloppyDeviceKind::autoDetect.
inline constexpr TextSetting deviceKind{"emu68.floppy.deviceKind", "auto"};
// 2 selects Shugart, as does any number above 1; 1 is IBM/PC, and 0 or below is the invalid bus
// type.
inline constexpr WholeSetting busType{"emu68.floppy.busType", 2};
inline constexpr WholeSetting driveUnit{"emu68.floppy.driveUnit", 0};
// The binding returns the stored number unclamped, so a stored 0 shows as 0 in the pane, while
// FloppyOptions::greaseweazleConfig raises it to 1.
inline constexpr WholeSetting revolutions{"emu68.floppy.revolutions", 3};
inline constexpr WholeSetting trackRetries{"emu68.floppy.trackRetries", 2};
inline constexpr BoolSetting verifyWrites{"emu68.floppy.verifyWrites", true};
// Applies to the Greaseweazle; a DrawBridge uses its fixed 100 ms whatever is stored here.
inline constexpr WholeSetting motorSpinUpMs{"emu68.floppy.motorSpinUpMs", 750};
inline constexpr WholeSetting settleMs{"emu68.floppy.settleMs", 15};
// Only the exact text "hd" selects high density, so "dd" and any other text mean the same to
// FloppyOptions::readsHighDensity.
inline constexpr TextSetting defaultDensity{"emu68.floppy.defaultDensity", "dd"};
// Puts back the motor spin-up (750) and the head settle (15); revolutions and re-reads are not
// touched.
void resetTiming(UserDefaults& defaults);
} // namespace FloppyPaneSettings

// The keys other messages of the program send the user to ("Settings → PiStorm", "→ Packages",
// "→ Remote Access"), one plain row each.
namespace PiStormPaneSettings {
// In MiB, so the default of 1024 is 1 GiB.
inline constexpr WholeSetting fatPartitionMiB{"emu68.pistormFatMiB", 1024};
inline constexpr BoolSetting exchangePartition{"emu68.exchangePartition", false};
// The size has its own key, so turning exchangePartition off and on again keeps it. The default of
// 4096 MiB is 4 GiB.
inline constexpr WholeSetting exchangePartitionMiB{"emu68.exchangePartitionMiB", 4096};
inline constexpr TextSetting rgb2rtgArchivePath{"emu68.rgb2rtgArchivePath", ""};
inline constexpr BoolSetting mountEmu68BootDrive{"emu68.mountEmu68BootDrive", true};
inline constexpr BoolSetting hasFloppy{"emu68.hasFloppy", false};
// "auto", "assets" or "download".
inline constexpr TextSetting emu68BootMode{"emu68.bootMode", "auto"};
inline constexpr TextSetting emu68BootURLOverride{"emu68.bootUrlOverride", ""};
inline constexpr BoolSetting emu68UsePrereleases{"emu68.usePrereleases", false};
} // namespace PiStormPaneSettings

namespace PackagesPaneSettings {
inline constexpr BoolSetting installBundra{"emu68.installBundra", true};
inline constexpr BoolSetting bundraIntegrated{"emu68.bundraIntegrated", true};
inline constexpr BoolSetting imp3CommunityTools{"emu68.imp3CommunityTools", false};
// The second true is booleanOnly: a stored 0 or "false" is not a Boolean and reads as the default,
// so the cache stays on.
inline constexpr BoolSetting packageCacheEnabled{"emu68.packageCacheEnabled", true, true};
inline constexpr BoolSetting offlinePackageMode{"emu68.offlinePackageMode", false};
// Empty: the built-in repository and key.
inline constexpr TextSetting packageRepoURL{"emu68.packageRepoURL", ""};
inline constexpr TextSetting packageRepoPublicKey{"emu68.packageRepoPublicKey", ""};
} // namespace PackagesPaneSettings

// The card writer reads these anew for every write.
namespace StoragePaneSettings {
// Boolean only, so nothing but a stored Boolean false turns the confirmation off; a text or a
// number leaves it on.
inline constexpr BoolSetting confirmCardWrite{"emu68.confirmCardWrite", true, true};
// Without booleanOnly, a stored number or text is also read as a flag, unlike its two neighbours.
inline constexpr BoolSetting cardWriteFull{"emu68.cardWriteFull", false};
inline constexpr BoolSetting cardWriteVerify{"emu68.cardWriteVerify", true, true};
} // namespace StoragePaneSettings

namespace RemoteAccessPaneSettings {
inline constexpr BoolSetting rovikAutostart{"emu68.rovikAutostart", false};
inline constexpr WholeSetting rovikPort{"emu68.rovikPort", 7846};
// Empty until the user enters a host, while the port and label beside it start with usable values.
inline constexpr TextSetting diz2urHost{"emu68.diz2urHost", ""};
inline constexpr WholeSetting diz2urPort{"emu68.diz2urPort", 8123};
inline constexpr TextSetting diz2urLabel{"emu68.diz2urLabel", "amiga"};
} // namespace RemoteAccessPaneSettings

} // namespace Orvane
