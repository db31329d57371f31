#pragma once

// The factory of every step type of the full build pipeline, declared in one place so that
// plugging a step into the table is a one-line change there. A factory is defined in its step's
// own source file; until then its row is a pending step and the declaration is never used.

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit::FullBuildSteps {

FullBuildStepPtr makeRDBFormatStep();                 // 1: rdb+format
FullBuildStepPtr makePiStormFatBootStep();            // 2: pistorm-fat-boot
FullBuildStepPtr makeOSInstallStagingStep();          // 3: os-install-staging
FullBuildStepPtr makeBootRootBulkCopyStep();          // 4: sys-bulk-copy
FullBuildStepPtr makeModulesStep();                   // 5: classic-modules
FullBuildStepPtr makePostCopyBackdropStep();          // 6: backdrop-install
FullBuildStepPtr makeAssetsOverlayStep();             // 7: assets-overlay
FullBuildStepPtr makeCoreAssignsStep();               // 8: core-assigns
FullBuildStepPtr makeHDStartupSequenceStep();         // 9: hd-startup-sequence
FullBuildStepPtr makeCardPatchStep();                 // 10: classic-cardpatch
FullBuildStepPtr makeInjectScriptOverlaysStep();      // 11: inject-script-overlays
FullBuildStepPtr makeAcceleratorStep();               // 12: accelerator
FullBuildStepPtr makeEmulatorCPULibsStep();           // 13: emulator-cpu-libs
FullBuildStepPtr makePrefsStep();                     // 14: binary-prefs
FullBuildStepPtr makeP96InstallStep();                // 15: p96-install
FullBuildStepPtr makePVisionStep();                   // 16: pvision-rtg
FullBuildStepPtr makeVA2000Step();                    // 17: va2000-rtg
FullBuildStepPtr makeZZ9000Step();                    // 18: zz9000-rtg
FullBuildStepPtr makeVampireSAGAStep();               // 19: vampiresaga-rtg
FullBuildStepPtr makeScreenModePrefsStep();           // 20: screenmode-prefs
FullBuildStepPtr makeRTGFinalizeStep();               // 21: rtg-finalize
FullBuildStepPtr makeClassicRTGScreenModeStep();      // 22: classic-rtg-screenmode
FullBuildStepPtr makeMiSTerRTGStep();                 // 23: mister-rtg
FullBuildStepPtr makeMiSTerNetworkStep();             // 24: mister-network
FullBuildStepPtr makeDiskIconsStep();                 // 25: disk-icons
FullBuildStepPtr makeCSVIconPassesStep();             // 26: csv-icon-passes
FullBuildStepPtr makeTransferDrawerStep();            // 27: transfer-drawer
FullBuildStepPtr makePreFirstBootMarkersStep();       // 28: pre-first-boot-markers
FullBuildStepPtr makeEMU68INFOStep();                 // 29: emu68info-stub
FullBuildStepPtr makeFat95Step();                     // 30: fat95
FullBuildStepPtr makeCFCardDeviceStep();              // 31: cfcard-device
FullBuildStepPtr makeSagaSDCardStep();                // 32: vampire-sagasd
FullBuildStepPtr makeSagaAHIStep();                   // 33: vampire-saga-ahi
FullBuildStepPtr makeApolloKickToolsStep();           // 34: vampire-apollo-tools
FullBuildStepPtr makeIMP3CommunityToolsStep();        // 35: imp3-community-tools
FullBuildStepPtr makePackageStagingStep();            // 36: package-staging
FullBuildStepPtr makeAminetPackageInstallStep();      // 37: aminet-packages
FullBuildStepPtr makeAmeliniumStep();                 // 38: amelinium
FullBuildStepPtr makeProgramsFinalizeStep();          // 39: programs-finalize
FullBuildStepPtr makeClassicScummVMGamesStep();       // 40: scummvm-games
FullBuildStepPtr makeWHDGamesStep();                  // 41: whdload-games
FullBuildStepPtr makeWHDLoadStep();                   // 42: whdload
FullBuildStepPtr makePiStormP96Step();                // 43: pistorm-p96
FullBuildStepPtr makeEmuToolsStep();                  // 44: emu68-tools
FullBuildStepPtr makeReleaseVideoCoreCardStep();      // 45: emu68-release-videocore-card
FullBuildStepPtr makeGenetDriverStep();               // 46: genet-driver
FullBuildStepPtr makePiStormP96SettingsStep();        // 47: pistorm-p96-settings
FullBuildStepPtr makeEmu68RecordStep();               // 48: emu68-record
FullBuildStepPtr makeDOpusToolTypeStep();             // 49: dopus-tooltype
FullBuildStepPtr makeFirstBootStep();                 // 50: first-boot
FullBuildStepPtr makeHardenFirstBootStep();           // 51: harden-first-boot
FullBuildStepPtr makeMiSTerShareStep();               // 52: mister-share
FullBuildStepPtr makeMiSTerWheelStep();               // 53: mister-wheel
FullBuildStepPtr makeIBrowseAmiSSLStep();             // 54: ibrowse-amissl
FullBuildStepPtr makeBundraInstallStep();             // 55: bundra-install
FullBuildStepPtr makeWBDockStep();                    // 56: wbdock
FullBuildStepPtr makeNewMeterStep();                  // 57: newmeter
FullBuildStepPtr makeIPrefsRelocateStep();            // 58: iprefs-relocate
FullBuildStepPtr makeMisterFinalizeStep();            // 59: late-finalize
FullBuildStepPtr makeA314Step();                      // 60: a314
FullBuildStepPtr makeNICDriverStep();                 // 61: classic-nic-driver
FullBuildStepPtr makeRoadshowStep();                  // 62: roadshow
FullBuildStepPtr makeDiz2URStep();                    // 63: diz2ur
FullBuildStepPtr makeRovikAutostartStep();            // 64: rovik-autostart
FullBuildStepPtr makeClockSyncStep();                 // 65: clock-sync
FullBuildStepPtr makeUSBDriverInstallStep();          // 66: usb-driver-install
FullBuildStepPtr makeUSBxHCIDriverStep();             // 67: usb-xhci-driver
FullBuildStepPtr makeFreewayCPDriverStep();           // 68: freewaycp-driver
FullBuildStepPtr makePoseidonConfigStep();            // 69: poseidon-usb-config
FullBuildStepPtr makeDrawerIconLayoutStep();          // 70: drawer-icon-layout
FullBuildStepPtr makePackageReceiptsDBStep();         // 71: package-receipts-db
FullBuildStepPtr makeIndexSeedStep();                 // 72: package-index-seed
FullBuildStepPtr makeBootStartupSequenceSanityStep(); // 73: boot-startup-sequence-sanity

} // namespace BuildKit::FullBuildSteps
