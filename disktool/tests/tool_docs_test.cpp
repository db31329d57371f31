// The examples of docs/diskwright.md run as written, with the built executable on PATH, and the
// outputs the page shows are what the commands print.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "disktool/tests/ToolRun.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace OrvaneTesting;
using namespace DiskKit;
namespace fs = std::filesystem;

namespace {

// Commands and outputs are gathered separately, so nothing ties an output to the command above it
// on the page. The test only asks that each block occur somewhere in what the whole run printed.
struct Page {
    std::vector<std::string> commands;
    std::vector<std::string> outputs;
};

Page readPage(const fs::path& path) {
    std::ifstream in(path);
    Page page;
    std::string line, fence, block;
    while (std::getline(in, line)) {
        // The variable fence is the parser's state: empty outside a block, the block's tag inside
        // one. The same three backticks open or close depending on it.
        if (line.rfind("```", 0) == 0) {
            if (fence.empty()) {
                // A bare fence is stored as "plain" because an empty tag would mean no block is
                // open, and the closing fence would then be taken for an opening one.
                fence = line.size() > 3 ? line.substr(3) : "plain";
                block.clear();
            } else {
                if (fence == "text")
                    page.outputs.push_back(block);
                fence.clear();
            }
            continue;
        }
        // Within an sh block only lines starting with "$ " are commands, and the two characters
        // are cut off, so "$ ls" becomes "ls". Other lines there are skipped.
        if (fence == "sh" && line.rfind("$ ", 0) == 0)
            page.commands.push_back(line.substr(2));
        else if (fence == "text")
            block += line + "\n";
    }
    return page;
}

// Wraps one chunk in a FORM of type PREF. Ten data bytes under INPT give a chunk of 4 + 4 + 10 =
// 18 bytes and a FORM size of 22, the extra 4 being the PREF type.
Bytes prefForm(const std::string& id, Bytes data) {
    Bytes chunk(id.begin(), id.end());
    for (int i = 0; i < 4; ++i)
        chunk.push_back(uint8_t(data.size() >> (24 - 8 * i)));
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The pad byte is left out of the chunk's own length, written above from the data, but counts
    // in the FORM size, which is taken from the whole chunk.
    if (data.size() % 2)
        chunk.push_back(0);
    Bytes form{'F', 'O', 'R', 'M'};
    for (int i = 0; i < 4; ++i)
        form.push_back(uint8_t((chunk.size() + 4) >> (24 - 8 * i)));
    form.insert(form.end(), {'P', 'R', 'E', 'F'});
    form.insert(form.end(), chunk.begin(), chunk.end());
    return form;
}

// The inputs the page says its folder already holds.
void prepareFolder(const fs::path& dir) {
    const fs::path adf = dir / "floppy.adf";
    BlockDevice::createBlank(adf, 901120);
    {
        // The inner scope destroys the device handle before the same image is opened again as a
        // file system below.
        auto device = BlockDevice::open(adf);
        FFSPartition partition;
        partition.driveName = "DF0";
        partition.dosType = 0x444F5301;
        partition.highCyl = 1759;
        // clock-ok: a timestamp written into the new volume
        FFSFormatter::format(*device, 0, partition, {"Floppy", std::chrono::system_clock::now()});
    }
    {
        auto volume = FFSFileSystem::openADF(adf, false);
        volume->makeDirectory("C");
        volume->writeFile("C/Hello", Bytes{'h', 'i'}, {0x40, "says hello", std::nullopt});
        volume->flush();
    }
    LHAWriter writer;
    const std::string readme = "An archive made for the examples.\n";
    writer.addFile("ReadMe.txt", Bytes(readme.begin(), readme.end()));
    writer.addFile("Docs/Guide.txt", pseudoRandomBytes(5000, 7));
    writeFile(dir / "sample.lha", writer.finish());

    PlanarImageSpec image{2, 2, 2, {0, 1, 2, 3}};
    IconSpec tool;
    tool.normal = image;
    writeFile(dir / "Tool.info", buildIcon(tool));
    IconSpec drawer;
    drawer.normal = image;
    drawer.type = 2;
    drawer.drawerData = true;
    ColourImageSpec colour;
    colour.width = 2;
    colour.height = 2;
    colour.indices = {0, 1, 1, 0};
    colour.palette = {{0, 0, 0}, {255, 255, 255}};
    drawer.colour = colour;
    writeFile(dir / "Drawer.info", buildIcon(drawer));

    writeFile(dir / "input.prefs", prefForm("INPT", {0, 3, 'u', 's', 'a', 0, 7, 7, 7, 7}));
    Bytes ptrn(24);
    ptrn[17] = 1;
    ptrn[23] = 3;
    ptrn.insert(ptrn.end(), {'o', 'l', 'd'});
    writeFile(dir / "WBPattern.prefs", prefForm("PTRN", ptrn));
}

} // namespace

TEST(ToolDocs, ExamplesRunAsWritten) {
    const Page page = readPage(fs::path(DISKWRIGHT_SOURCE_DIR) / "docs" / "diskwright.md");
    // An unreadable page yields an empty Page without an error, and an empty script would succeed.
    // These minimums keep that from passing.
    ASSERT_GT(page.commands.size(), 40u);
    ASSERT_GE(page.outputs.size(), 2u);
    TempDir dir;
    prepareFolder(dir.path());
    // With set -e the script stops at the first failing command and returns its status. The built
    // executable's folder goes first in PATH, so it wins over an installed one.
    std::string script = "set -e\ncd '" + dir.path().string() + "'\nPATH='" +
                         fs::path(DISKWRIGHT_PATH).parent_path().string() + "':\"$PATH\"\n";
    // The marker is the command's zero-based index, found from its address within the vector,
    // which is why the loop must bind by reference. It goes to standard error to keep it out of
    // the compared output.
    for (const auto& c : page.commands)
        script += "echo '>>> " + std::to_string(&c - page.commands.data()) + "' >&2\n" + c + "\n";
    writeText(dir / "examples.sh", script);
    auto r = runTool({"sh", dir.path().string() + "/examples.sh"}, "dash", 300);
    ASSERT_EQ(r.exitCode, 0) << "the example after the last >>> line failed:\n" << r.err << r.out;
    for (const auto& output : page.outputs)
        EXPECT_NE(r.out.find(output), std::string::npos) << "not printed:\n"
                                                         << output << "\nprinted:\n"
                                                         << r.out;
}

// `./dev demo` runs this script; it must keep working on its own default layout.
TEST(ToolDocs, DemoScriptRuns) {
    TempDir dir;
    auto r = runTool({"sh", std::string(DISKWRIGHT_SOURCE_DIR) + "/scripts/demo", DISKWRIGHT_PATH,
                      (dir / "out" / "card.img").string()},
                     "dash", 300);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The size column agrees with the sector count: 1832960 sectors of 512 bytes are 895 MiB.
    EXPECT_NE(r.out.find("   2  AmigaRDB        264192       1832960   895 MiB\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("S/Startup-Sequence\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  FILE        65536  data.bin\n"), std::string::npos)
        << r.out; // on the PFS3 partition
    // The partition checked above alone spans 895 MiB, so staying under 64 MiB on the host
    // requires a sparse image file.
    EXPECT_LT(allocatedBytes(dir / "out" / "card.img"), int64_t(64) << 20);
}
