/*
 * Compares the text lines that sum up a build at its start with exact expected lists, so wording,
 * order and number of lines are all pinned. The first argument of lines() picks the form: false
 * gives the bootable one, with media and Kickstart on one line, and true gives the blank-partition
 * one, which tells of media and partition content instead. Both end with the assets and output
 * lines. The paths are plain values and need not exist on disk.
 */
#include <gtest/gtest.h>

#include "Orvane/core/run/BuildStartSummary.hpp"

using namespace Orvane;
using BuildKit::AmigaFileSystem;
using BuildKit::AmigaPartition;
namespace fs = std::filesystem;

namespace {

// The trailing slash matters: filename() of such a path is empty, yet the summary has to show "My
// Assets".
const fs::path assets = "/data/My Assets/";
const fs::path output = "/images/out.hdf";

// The file system is fixed to PFS3, which is why the blank-mode lines that need no media end in
// "(PFS3)".
AmigaPartition summaryPartition(const std::string& name, std::optional<std::string> source, bool autoSize) {
    return AmigaPartition::make(name, name, 100, AmigaFileSystem::pfs3, false, 0, false, std::move(source),
                                autoSize);
}

} // namespace

TEST(BuildStartSummary, BootableMediaLine) {
    const std::optional<fs::path> iso = fs::path("/m/AmigaOS3.9.ISO");
    const std::optional<fs::path> adf = fs::path("/m/adfs");
    const std::optional<fs::path> rom = fs::path("/r/kick.rom");
    const std::optional<fs::path> notIso = fs::path("/m/Workbench.adf");
    const std::optional<fs::path> none;
    struct Case {
        std::optional<fs::path> media, folder, kick;
        int64_t bytes;
        std::string line;
    };
    // An ISO wins over the ADF folder and is known by its extension in either case; a media file
    // of another kind, such as Workbench.adf, is passed over. The ROM size is in whole KB, rounded
    // down: 524288 / 1024 = 512, but 1000 / 1024 = 0.
    const Case cases[] = {
        {iso, adf, rom, 524288, "Build: media=AmigaOS3.9.ISO, kickstart=kick.rom (512 KB)"},
        {iso, none, none, 0, "Build: media=AmigaOS3.9.ISO, kickstart=(not required)"},
        {none, adf, rom, 1000, "Build: media=ADF-only (adfs), kickstart=kick.rom (0 KB)"},
        {notIso, adf, none, 0, "Build: media=ADF-only (adfs), kickstart=(not required)"},
        {notIso, none, rom, 0, "Build: media=(none), kickstart=kick.rom (0 KB)"},
        {none, none, none, 0, "Build: media=(none), kickstart=(not required)"},
    };
    // DH0 has a source folder, yet the bootable summary must not give it a line.
    const std::vector<AmigaPartition> partitions{summaryPartition("DH0", "/src", true)};
    for (const auto& c : cases)
        EXPECT_EQ(
            BuildStartSummary::lines(false, true, c.media, c.folder, partitions, c.kick, c.bytes, assets,
                                     output),
            (std::vector<std::string>{c.line, "Build: assets=My Assets", "Build: output=/images/out.hdf"}))
            << c.line;
}

TEST(BuildStartSummary, BlankModeSourceAndContentFolders) {
    const std::optional<fs::path> iso = fs::path("/m/cd.iso");
    const std::optional<fs::path> adf = fs::path("/m/adfs");
    const std::optional<fs::path> none;
    const std::optional<fs::path> rom = fs::path("/r/kick.rom");
    // A source of nothing but white space counts as none, the same as nullopt.
    const std::vector<AmigaPartition> noContent{summaryPartition("DH0", "   \n", true),
                                                summaryPartition("DH1", std::nullopt, false)};

    struct Case {
        bool needsMedia;
        std::optional<fs::path> media, folder;
        std::string line;
    };
    // Without a need for media, the ISO and the folder are left out even when both are given. With
    // the need, a file that is not an ISO and no folder to fall back on reads "(missing)".
    const Case cases[] = {
        {false, iso, adf, "Build: blank partitions mode, no AmigaOS media required (PFS3)"},
        {true, iso, adf, "Build: blank partitions mode, filesystem source media=cd.iso"},
        {true, fs::path("/m/x.adf"), none, "Build: blank partitions mode, filesystem source media=(missing)"},
        {true, none, adf, "Build: blank partitions mode, filesystem source media=ADF folder (adfs)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildStartSummary::lines(true, c.needsMedia, c.media, c.folder, noContent, rom, 524288,
                                           assets, output),
                  (std::vector<std::string>{
                      c.line, "Build: blank partitions mode, no partition content directories assigned",
                      "Build: assets=My Assets", "Build: output=/images/out.hdf"}))
            << c.line;

    // White space around a source is cut before its last part is shown, DH1 with an empty source
    // gets no line, and autoSize decides between [auto] and [fixed].
    const std::vector<AmigaPartition> withContent{summaryPartition("DH0", " /data/Games \n", false),
                                                  summaryPartition("DH1", "", true),
                                                  summaryPartition("DH2", "/data/Work", true)};
    EXPECT_EQ(BuildStartSummary::lines(true, false, none, none, withContent, rom, 524288, assets, output),
              (std::vector<std::string>{"Build: blank partitions mode, no AmigaOS media required (PFS3)",
                                        "Build: DH0 <= Games [fixed]", "Build: DH2 <= Work [auto]",
                                        "Build: assets=My Assets", "Build: output=/images/out.hdf"}));
}

TEST(BuildStartSummary, AMediaFreeBlankBuildNamesTheFileSystemsThatNeedNoMedia) {
    // Names follow the position in the list, DH0, DH1 and so on, and no partition has a source, so
    // only the file systems differ between the cases.
    const auto withFS = [](std::vector<AmigaFileSystem> systems) {
        std::vector<AmigaPartition> list;
        for (const auto fs : systems)
            list.push_back(AmigaPartition::make("DH" + std::to_string(list.size()), "x", 100, fs, false, 0,
                                                false, std::nullopt, false));
        return list;
    };
    // Two partitions with the same file system name it once, and PFS3 is written before FFS
    // although the last case lists FFS first.
    const struct {
        std::vector<AmigaFileSystem> systems;
        std::string line;
    } cases[] = {
        {{AmigaFileSystem::pfs3, AmigaFileSystem::pfs3}, "no AmigaOS media required (PFS3)"},
        {{AmigaFileSystem::ffs, AmigaFileSystem::ffs},
         "no AmigaOS media required (FFS from the Kickstart ROM)"},
        {{AmigaFileSystem::ffs, AmigaFileSystem::pfs3},
         "no AmigaOS media required (PFS3, FFS from the Kickstart ROM)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildStartSummary::lines(true, false, std::nullopt, std::nullopt, withFS(c.systems),
                                           std::nullopt, 0, assets, output)
                      .front(),
                  "Build: blank partitions mode, " + c.line);
}
