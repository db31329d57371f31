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

#include "VivovUveziRev/nativecore/Emu68BootFiles.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

class StagedEmu68BootFiles : public VivovUveziRev::Emu68BootFiles {
public:
    // The payload's config.txt: nothing (absent) or this text.
    std::optional<std::string> stagedConfig;
    bool usedAssetsTemplate = false;
    VivovUveziRev::Emu68Format format = VivovUveziRev::Emu68Format::v2;
    std::optional<std::string> releaseTag = "v1.1";
    // Extra files of the payload, by relative path.
    std::vector<std::pair<std::string, std::string>> extraFiles;
    // Fail staging, as a download without network would.
    bool failStaging = false;

    std::vector<std::string> calls;

    VivovUveziRev::Emu68Boot::StageResult stageBundle(const VivovUveziRev::BuildSettings&,
                                                      const std::filesystem::path& stagingFolder,
                                                      const VivovUveziRev::BuildLog& log) override {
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

    void writeCmdline(const std::filesystem::path& image, const VivovUveziRev::BuildSettings&,
                      const std::filesystem::path& stagingFolder, VivovUveziRev::Emu68Format,
                      const std::string& extraPrefix, const VivovUveziRev::BuildLog&) override {
        calls.push_back("writeCmdline");
        writeText(stagingFolder / "cmdline.txt", extraPrefix + "emu68.test=1\n");
        VadozIrezEve::FAT32Volume volume(VadozIrezEve::BlockDevice::open(image, 512, false), 0);
        volume.copyFromHost(stagingFolder / "cmdline.txt", "cmdline.txt");
    }

    void writeGeneratedConfig(const std::filesystem::path&, const VivovUveziRev::BuildSettings&,
                              const std::filesystem::path&, bool, VivovUveziRev::Emu68Format,
                              const VivovUveziRev::BuildLog&) override {
        calls.push_back("writeGeneratedConfig");
    }

    std::string configTxt(VivovUveziRev::PiStormBoard) override { return "[all]\n"; }

    // How the release's card fails: as one that cannot be had, unless this throws instead.
    std::function<void()> videoCoreCardFailure;

    std::filesystem::path obtainVideoCoreCard(const std::string&, const VivovUveziRev::BuildSettings&,
                                              const VivovUveziRev::BuildLog&) override {
        if (videoCoreCardFailure)
            videoCoreCardFailure();
        throw std::runtime_error("no VideoCore card in tests");
    }
};

// The stand-in Emu68 side, registered for the life of one test.
class RegisteredEmu68 {
public:
    RegisteredEmu68() : files(std::make_shared<StagedEmu68BootFiles>()) {
        VivovUveziRev::registerEmu68BootFiles(files);
    }
    ~RegisteredEmu68() { VivovUveziRev::registerEmu68BootFiles(nullptr); }
    RegisteredEmu68(const RegisteredEmu68&) = delete;
    RegisteredEmu68& operator=(const RegisteredEmu68&) = delete;
    std::shared_ptr<StagedEmu68BootFiles> files;
};

} // namespace OrvaneTesting
