#pragma once

// Whether a built image's system command is the Workbench disk's own, for tests that put other
// floppies beside the install disks.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace AppCoreTestSupport {

// The image's C/Dir is the one of the stand-in Workbench disk, by digest: no other disk replaced it.
inline void expectTheWorkbenchDisksDir(const std::filesystem::path& dir, const std::filesystem::path& image,
                                       const std::vector<OrvaneTesting::StandInAdf>& media) {
    DiskKit::Bytes systemDir;
    for (const auto& disk : media)
        for (const auto& file : disk.files)
            if (disk.volumeName == "Workbench3.2" && file.path == "C/Dir")
                systemDir = file.data;
    ASSERT_FALSE(systemDir.empty());
    OrvaneTesting::writeFile(dir / "expected-Dir", systemDir);
    const auto extracted = OrvaneTesting::runTool(
        {ORVANE_DISKWRIGHT, "disk", "fs", "extract", image.string(), "DH0", "C/Dir", (dir / "Dir").string()},
        "diskwright", 60);
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    const auto digest = [](const std::filesystem::path& file) {
        return OrvaneTesting::runTool({"sha256sum", file.string()}, "coreutils").out.substr(0, 64);
    };
    EXPECT_EQ(digest(dir / "Dir"), digest(dir / "expected-Dir"));
}

} // namespace AppCoreTestSupport
