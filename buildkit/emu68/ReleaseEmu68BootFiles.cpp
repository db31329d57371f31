/*
 * Forwards each boot-file step to the free functions in Emu68Boot, so the engines can work through
 * the Emu68BootFiles interface. Asking for the object also installs the Emu68 fetcher in
 * EngineDownloadCache, once per process.
 */
#include "buildkit/emu68/ReleaseEmu68BootFiles.hpp"

#include "buildkit/emu68/Emu68BootConfig.hpp"
#include "buildkit/emu68/Emu68GeneratedConfig.hpp"
#include "buildkit/emu68/Emu68Staging.hpp"
#include "buildkit/emu68/Emu68VideoCoreCard.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"

namespace BuildKit {

namespace {

class ReleaseEmu68BootFiles : public Emu68BootFiles {
public:
    Emu68Boot::StageResult stageBundle(const BuildSettings& settings,
                                       const std::filesystem::path& stagingFolder,
                                       const BuildLog& log) override {
        // The Emu68Boot:: qualifier matters: a bare stageBundle would find this method first and
        // call itself without end.
        return Emu68Boot::stageBundle(settings, stagingFolder, log);
    }
    void writeCmdline(const std::filesystem::path& image, const BuildSettings& settings,
                      const std::filesystem::path& stagingFolder, Emu68Format format,
                      const std::string& extraPrefix, const BuildLog& log) override {
        Emu68Boot::writeCmdline(image, settings, stagingFolder, format, extraPrefix, log);
    }
    void writeGeneratedConfig(const std::filesystem::path& image, const BuildSettings& settings,
                              const std::filesystem::path& stagingFolder, bool usedAssetsTemplate,
                              Emu68Format format, const BuildLog& log) override {
        Emu68Boot::writeGeneratedConfig(image, settings, stagingFolder, usedAssetsTemplate, format, log);
    }
    std::string configTxt(PiStormBoard board) override { return Emu68Boot::configTxt(board); }
    WrittenFiles plannedBundle(const BuildSettings& settings, Emu68Boot::PlannedBundle& facts) override {
        return Emu68Boot::plannedBundle(settings, facts);
    }
    std::optional<std::string> offlineProblem(const BuildSettings& settings) override {
        return Emu68Boot::offlineBundleProblem(settings);
    }
    std::filesystem::path obtainVideoCoreCard(const std::string& releaseTag, const BuildSettings& settings,
                                              const BuildLog& log) override {
        // Of the settings, only the download policy matters here. A card that cannot be obtained,
        // or fails the size and load-file checks, arrives as a thrown buildFailed, not as an empty
        // path.
        return Emu68Boot::obtainVideoCoreCard(releaseTag, settings.downloadPolicy, log);
    }
};

} // namespace

std::shared_ptr<Emu68BootFiles> makeReleaseEmu68BootFiles() {
    // The static's initialiser runs once, even with several threads calling, and the fetcher is
    // set before anyone gets the object. If it throws, the next call tries again.
    static const auto files = [] {
        // Captures nothing, so the cache can keep it after this function has returned.
        EngineDownloadCache::setEmu68Fetch(
            [](const std::string& url, const std::filesystem::path& destination, std::stop_token stop) {
                return Emu68Boot::fetch(url, destination, stop);
            });
        return std::make_shared<ReleaseEmu68BootFiles>();
    }();
    return files;
}

} // namespace BuildKit
