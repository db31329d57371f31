#include "buildkit/pipeline/FullEmulatorBuildEngine.hpp"

#include "buildkit/engine/FullBuildSteps.hpp"

namespace BuildKit {

using namespace FullBuildSteps;

// The pipeline in order, one row per step. A row that is not built yet is a pending step with
// the row's name and gate: it fails the build when a configuration reaches it. Building a row
// means replacing its line with the step's factory (FullBuildSteps.hpp); the comment lines keep
// the rows apart so that such edits merge cleanly.
std::vector<FullBuildStepPtr> FullEmulatorBuildEngine::pipeline() {
    std::vector<FullBuildStepPtr> steps;
    // 1: creates the image, its partitions and their filesystems
    steps.push_back(makeRDBFormatStep());
    // 2: Kickstart and Emu68 boot bundle on the FAT boot partition
    steps.push_back(makePiStormFatBootStep());
    // 3: AmigaOS assembled on the host from the install media
    steps.push_back(makeOSInstallStagingStep());
    // 4: the staged system copied into the boot partition
    steps.push_back(makeBootRootBulkCopyStep());
    // 5: Kickstart modules of the machine
    steps.push_back(makeModulesStep());
    // 6: backdrop pictures
    steps.push_back(makePostCopyBackdropStep());
    // 7: the assets' system tree over the boot partition
    steps.push_back(makeAssetsOverlayStep());
    // 8: assigns and start-up wiring
    steps.push_back(makeCoreAssignsStep());
    // 9: hard-disk Startup-Sequence
    steps.push_back(makeHDStartupSequenceStep());
    // 10: PCMCIA CardPatch for the network card
    steps.push_back(makeCardPatchStep());
    // 11: script fragments of the assets
    steps.push_back(makeInjectScriptOverlaysStep());
    // 12: accelerator tools and CPU libraries
    steps.push_back(makeAcceleratorStep());
    // 13: CPU libraries for UAE and Amiberry
    steps.push_back(makeEmulatorCPULibsStep());
    // 14: Workbench, pattern and input preferences
    steps.push_back(makePrefsStep());
    // 15: Picasso96
    steps.push_back(makeP96InstallStep());
    // 16: P-Vision card driver
    steps.push_back(makePVisionStep());
    // 17: VA2000 card drivers
    steps.push_back(makeVA2000Step());
    // 18: ZZ9000 card drivers
    steps.push_back(makeZZ9000Step());
    // 19: SAGA graphics driver
    steps.push_back(makeVampireSAGAStep());
    // 20: screen-mode preferences
    steps.push_back(makeScreenModePrefsStep());
    // 21: RTG settings for UAE and Amiberry
    steps.push_back(makeRTGFinalizeStep());
    // 22: RTG screen-mode start-up block
    steps.push_back(makeClassicRTGScreenModeStep());
    // 23: uaegfx RTG on MiSTer
    steps.push_back(makeMiSTerRTGStep());
    // 24: networking on MiSTer
    steps.push_back(makeMiSTerNetworkStep());
    // 25: volume icons and icon geometry
    steps.push_back(makeDiskIconsStep());
    // 26: icon positions and tool types from the tables
    steps.push_back(makeCSVIconPassesStep());
    // 27: the transfer folder
    steps.push_back(makeTransferDrawerStep());
    // 28: markers before the first boot
    steps.push_back(makePreFirstBootMarkersStep());
    // 29: C:EMU68INFO
    steps.push_back(makeEMU68INFOStep());
    // 30: the fat95 filesystem handler
    steps.push_back(makeFat95Step());
    // 31: compactflash.device
    steps.push_back(makeCFCardDeviceStep());
    // 32: SAGA SD card device
    steps.push_back(makeSagaSDCardStep());
    // 33: SAGA audio driver
    steps.push_back(makeSagaAHIStep());
    // 34: Apollo tools
    steps.push_back(makeApolloKickToolsStep());
    // 35: IMP3 community tools
    steps.push_back(makeIMP3CommunityToolsStep());
    // 36: optional packages staged for the first boot
    steps.push_back(makePackageStagingStep());
    // 37: mandatory and chosen archive packages
    steps.push_back(makeAminetPackageInstallStep());
    // 38: web browser variant by CPU
    steps.push_back(makeAmeliniumStep());
    // 39: the Programs drawer
    steps.push_back(makeProgramsFinalizeStep());
    // 40: freeware ScummVM games
    steps.push_back(makeClassicScummVMGamesStep());
    // 41: WHDLoad games
    steps.push_back(makeWHDGamesStep());
    // 42: WHDLoad and its Kickstart ROMs
    steps.push_back(makeWHDLoadStep());
    // 43: Picasso96 for the PiStorm
    steps.push_back(makePiStormP96Step());
    // 44: Emu68 tools
    steps.push_back(makeEmuToolsStep());
    // 45: VideoCore.card of the Emu68 release
    steps.push_back(makeReleaseVideoCoreCardStep());
    // 46: genet.device network driver
    steps.push_back(makeGenetDriverStep());
    // 47: Picasso96 settings for the PiStorm
    steps.push_back(makePiStormP96SettingsStep());
    // 48: the Emu68 release recorded on the image
    steps.push_back(makeEmu68RecordStep());
    // 49: Directory Opus tool type
    steps.push_back(makeDOpusToolTypeStep());
    // 50: first-boot scripts
    steps.push_back(makeFirstBootStep());
    // 51: first-boot hardening
    steps.push_back(makeHardenFirstBootStep());
    // 52: MiSTer shared folder
    steps.push_back(makeMiSTerShareStep());
    // 53: mouse-wheel driver
    steps.push_back(makeMiSTerWheelStep());
    // 54: web browser with SSL
    steps.push_back(makeIBrowseAmiSSLStep());
    // 55: the package manager
    steps.push_back(makeBundraInstallStep());
    // 56: the dock
    steps.push_back(makeWBDockStep());
    // 57: system meter
    steps.push_back(makeNewMeterStep());
    // 58: IPrefs started after LoadWB
    steps.push_back(makeIPrefsRelocateStep());
    // 59: late finalize
    steps.push_back(makeMisterFinalizeStep());
    // 60: A314 drivers
    steps.push_back(makeA314Step());
    // 61: network card driver
    steps.push_back(makeNICDriverStep());
    // 62: TCP/IP stack
    steps.push_back(makeRoadshowStep());
    // 63: the diz2ur program and its configuration
    steps.push_back(makeDiz2URStep());
    // 64: the agent started at boot
    steps.push_back(makeRovikAutostartStep());
    // 65: network clock synchronisation
    steps.push_back(makeClockSyncStep());
    // 66: USB card driver
    steps.push_back(makeUSBDriverInstallStep());
    // 67: Emu68 xHCI driver
    steps.push_back(makeUSBxHCIDriverStep());
    // 68: FreeWay-CP driver
    steps.push_back(makeFreewayCPDriverStep());
    // 69: Poseidon USB configuration
    steps.push_back(makePoseidonConfigStep());
    // 70: drawer windows and icon grid
    steps.push_back(makeDrawerIconLayoutStep());
    // 71: receipt database of the installed packages
    steps.push_back(makePackageReceiptsDBStep());
    // 72: package index on the image
    steps.push_back(makeIndexSeedStep());
    // 73: boot Startup-Sequence sanity
    steps.push_back(makeBootStartupSequenceSanityStep());
    return steps;
}

} // namespace BuildKit
