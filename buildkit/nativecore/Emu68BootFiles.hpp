#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "buildkit/model/Emu68Types.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"

namespace BuildKit {

struct WrittenFiles;

namespace Emu68Boot {

// The Emu68 boot payload staged for one build.
struct StageResult {
    std::filesystem::path stageDir; // folder holding the payload (no kick.rom in it)
    Emu68Format format = Emu68Format::v1;
    bool usedAssetsTemplate = false; // the payload's config.txt already loads kick.rom
    std::optional<std::string> releaseTag;
};

// What stageBundle would give, as far as can be told before anything is staged.
struct PlannedBundle {
    std::optional<std::string> releaseTag;
    bool isV2 = false;
};

} // namespace Emu68Boot

// The Emu68 boot files a PiStorm card build needs from the Emu68 side: the staged boot payload,
// the command-line files and the generated configuration on the FAT boot partition, the
// config.txt body of a board, and a release's VideoCore card. The card engine reaches them only
// through this interface; without a registered implementation a card cannot be built.
class Emu68BootFiles {
public:
    virtual ~Emu68BootFiles() = default;

    virtual Emu68Boot::StageResult stageBundle(const BuildSettings& settings,
                                               const std::filesystem::path& stagingFolder,
                                               const BuildLog& log) = 0;
    virtual void writeCmdline(const std::filesystem::path& image, const BuildSettings& settings,
                              const std::filesystem::path& stagingFolder, Emu68Format format,
                              const std::string& extraPrefix, const BuildLog& log) = 0;
    virtual void writeGeneratedConfig(const std::filesystem::path& image, const BuildSettings& settings,
                                      const std::filesystem::path& stagingFolder, bool usedAssetsTemplate,
                                      Emu68Format format, const BuildLog& log) = 0;
    virtual std::string configTxt(PiStormBoard board) = 0;
    // The files stageBundle would stage for these settings, as far as the assets and the download
    // cache tell before anything is written (the room check before a build), and in `facts` the
    // release and format it would report.
    virtual WrittenFiles plannedBundle(const BuildSettings& settings, Emu68Boot::PlannedBundle& facts) = 0;
    // Why an offline build of these settings cannot have its boot payload (its release is not in
    // the download cache), asked before anything is written; nothing when it can.
    virtual std::optional<std::string> offlineProblem(const BuildSettings&) { return std::nullopt; }
    // The host file of that release's VideoCore.card; throws when it cannot be had.
    virtual std::filesystem::path obtainVideoCoreCard(const std::string& releaseTag,
                                                      const BuildSettings& settings, const BuildLog& log) = 0;
};

// The implementation the engines use: the one registered (tests register their own), else the
// real boot files of an Emu68 release; registering nullptr goes back to those. Safe to call from
// any thread.
void registerEmu68BootFiles(std::shared_ptr<Emu68BootFiles> files);
std::shared_ptr<Emu68BootFiles> registeredEmu68BootFiles();

} // namespace BuildKit
