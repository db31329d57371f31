#pragma once

// A stand-in for the Emu68 side of a card build, for tests of the build library only (header
// only: the testing library does not link the build library). It stages a generated payload
// folder instead of a release and records what the card engine asked of it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

class StagedEmu68BootFiles : public BuildKit::Emu68BootFiles {
public:
    // The payload's config.txt: nothing (absent) or this text.
    std::optional<std::string> stagedConfig;
    bool usedAssetsTemplate = false;
    BuildKit::Emu68Format format = BuildKit::Emu68Format::v2;
    std::optional<std::string> releaseTag = "v1.1";
    // Extra files of the payload, by relative path.
    std::vector<std::pair<std::string, std::string>> extraFiles;
    // Fail staging, as a download without network would.
    bool failStaging = false;

    std::vector<std::string> calls;

    BuildKit::Emu68Boot::StageResult stageBundle(const BuildKit::BuildSettings&,
                                                 const std::filesystem::path& stagingFolder,
                                                 const BuildKit::BuildLog& log) override {
        calls.push_back("stageBundle");
        if (failStaging)
            throw std::runtime_error("Emu68 release not available offline");
        const auto stage = stagingFolder / "emu68-stage";
        writeText(stage / "start4.elf", std::string(4096, 'S'));
        writeText(stage / "Emu68-pistorm", std::string(8192, 'E'));
        writeText(stage / "overlays" / "miniuart-bt.dtbo", "overlay");
        if (stagedConfig)
            writeText(stage / "config.txt", *stagedConfig);
        for (const auto& [path, text] : extraFiles)
            writeText(stage / path, text);
        log("==> staged Emu68 test payload");
        return {stage, format, usedAssetsTemplate, releaseTag};
    }

    void writeCmdline(const std::filesystem::path& image, const BuildKit::BuildSettings&,
                      const std::filesystem::path& stagingFolder, BuildKit::Emu68Format,
                      const std::string& extraPrefix, const BuildKit::BuildLog&) override {
        calls.push_back("writeCmdline");
        writeText(stagingFolder / "cmdline.txt", extraPrefix + "emu68.test=1\n");
        DiskKit::FAT32Volume volume(DiskKit::BlockDevice::open(image, 512, false), 0);
        volume.copyFromHost(stagingFolder / "cmdline.txt", "cmdline.txt");
    }

    void writeGeneratedConfig(const std::filesystem::path&, const BuildKit::BuildSettings&,
                              const std::filesystem::path&, bool, BuildKit::Emu68Format,
                              const BuildKit::BuildLog&) override {
        calls.push_back("writeGeneratedConfig");
    }

    std::string configTxt(BuildKit::PiStormBoard) override { return "[all]\n"; }

    // What stageBundle writes.
    BuildKit::WrittenFiles plannedBundle(const BuildKit::BuildSettings&,
                                         BuildKit::Emu68Boot::PlannedBundle& facts) override {
        facts = {releaseTag, format == BuildKit::Emu68Format::v2};
        BuildKit::WrittenFiles files;
        files.addFile(4096);
        files.addFile(8192);
        files.addFile(7);
        files.folders = 1;
        if (stagedConfig)
            files.addFile(int64_t(stagedConfig->size()));
        for (const auto& [path, text] : extraFiles)
            files.addFile(int64_t(text.size()));
        return files;
    }

    // How the release's card fails: as one that cannot be had, unless this throws instead.
    std::function<void()> videoCoreCardFailure;

    std::filesystem::path obtainVideoCoreCard(const std::string&, const BuildKit::BuildSettings&,
                                              const BuildKit::BuildLog&) override {
        if (videoCoreCardFailure)
            videoCoreCardFailure();
        throw std::runtime_error("no VideoCore card in tests");
    }
};

// The stand-in Emu68 side, registered for the life of one test.
class RegisteredEmu68 {
public:
    RegisteredEmu68() : files(std::make_shared<StagedEmu68BootFiles>()) {
        BuildKit::registerEmu68BootFiles(files);
    }
    ~RegisteredEmu68() { BuildKit::registerEmu68BootFiles(nullptr); }
    RegisteredEmu68(const RegisteredEmu68&) = delete;
    RegisteredEmu68& operator=(const RegisteredEmu68&) = delete;
    std::shared_ptr<StagedEmu68BootFiles> files;
};

} // namespace OrvaneTesting
