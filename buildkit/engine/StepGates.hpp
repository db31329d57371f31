#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace BuildKit {

class FullBuildContext;

// The conditions of the step table: when each step runs, read at the moment they are asked.
// Steps use them for their gates so that the table and the steps never disagree.
namespace StepGates {

bool always(const FullBuildContext& context);
bool hasFatRoot(const FullBuildContext& context);
bool classicModules(const FullBuildContext& context);
bool assetsOverlay(const FullBuildContext& context);
bool hdStartupSequence(const FullBuildContext& context);
bool hdStartupSequenceCount(const FullBuildContext& context);
bool cardPatch(const FullBuildContext& context);
bool injectScriptOverlays(const FullBuildContext& context);
bool accelerator(const FullBuildContext& context);
bool emulatorCPULibs(const FullBuildContext& context);
bool p96Install(const FullBuildContext& context);
bool pvision(const FullBuildContext& context);
bool va2000(const FullBuildContext& context);
bool zz9000(const FullBuildContext& context);
bool vampireSAGA(const FullBuildContext& context);
bool screenModePrefs(const FullBuildContext& context);
bool rtgFinalize(const FullBuildContext& context);
bool classicRTGScreenMode(const FullBuildContext& context);
bool misterRTG(const FullBuildContext& context);
bool misterNetwork(const FullBuildContext& context);
bool transferDrawer(const FullBuildContext& context);
bool fat95(const FullBuildContext& context);
bool cfCardDevice(const FullBuildContext& context);
bool vampireSagaSD(const FullBuildContext& context);
bool vampireTarget(const FullBuildContext& context);
bool vampireApolloTools(const FullBuildContext& context);
bool imp3CommunityTools(const FullBuildContext& context);
bool aminetPackages(const FullBuildContext& context);
bool amelinium(const FullBuildContext& context);
bool scummvmGames(const FullBuildContext& context);
bool whdloadGames(const FullBuildContext& context);
bool whdload(const FullBuildContext& context);
bool releaseVideoCoreCard(const FullBuildContext& context);
bool dopusToolType(const FullBuildContext& context);
bool misterShare(const FullBuildContext& context);
bool misterWheel(const FullBuildContext& context);
bool ibrowseAmiSSL(const FullBuildContext& context);
bool bundraInstall(const FullBuildContext& context);
bool wbDock(const FullBuildContext& context);
bool newMeter(const FullBuildContext& context);
bool iprefsRelocate(const FullBuildContext& context);
bool a314(const FullBuildContext& context);
bool classicNICDriver(const FullBuildContext& context);
bool roadshow(const FullBuildContext& context);
bool diz2ur(const FullBuildContext& context);
bool rovikAutostart(const FullBuildContext& context);
bool clockSync(const FullBuildContext& context);
bool usbDriverInstall(const FullBuildContext& context);
bool usbXHCIDriver(const FullBuildContext& context);
bool freewayCPDriver(const FullBuildContext& context);
bool poseidonConfig(const FullBuildContext& context);
bool bootStartupSequenceSanity(const FullBuildContext& context);
bool bootStartupSequenceSanityCount(const FullBuildContext& context);

} // namespace StepGates

// A file of the assets that a user may supply: "<assets>/UserFiles/<relative>" first (updates of the
// assets never replace that folder), then "<assets>/<relative>"; nothing when neither is a file.
std::optional<std::filesystem::path> userSuppliedAsset(const std::filesystem::path& assetsRoot,
                                                       const std::string& relative);

// The comma-separated package list names "poseidon" (spaces removed, any case).
bool packageListIncludesPoseidon(const std::string& packagesCSV);

} // namespace BuildKit
