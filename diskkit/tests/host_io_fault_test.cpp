// The fault seam: every open, read, write, rename and folder listing of the kit can be made to
// fail as a failing disk would (EIO), and each such failure reaches whoever asked, never a quiet
// success.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/FileReplacement.hpp"
#include "diskkit/device/HostFolderListing.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/device/HostInput.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TreeListing.hpp"

using namespace DiskKit;
namespace fs = std::filesystem;

namespace {

struct Disarm {
    ~Disarm() { HostIO::disarmForTest(); }
};

struct FaultCase {
    std::string name;
    // Runs the operation from the same start each time and returns what it read or left on the
    // host, as read past the seam.
    std::function<std::string()> run;
    // Writes meant to last: no read-back tells whether they reached the disk, so every failed
    // call must be reported.
    bool durable = false;
};

std::string hostBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string asText(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::string listed(const std::map<std::string, std::string>& tree) {
    std::string text;
    for (const auto& [path, content] : tree)
        text += path + "=" + content + "\n";
    return text;
}

} // namespace

// For each operation, every call it makes is failed in turn. The failure must reach the caller as
// the disk's error, or a read must end exactly as it does without the fault (a probe that a later
// read makes good); never a quiet success with less, and never a durable write called done. Together the
// operations reach every kind of call.
TEST(DeviceHostIO, EachCallAnOperationMakesFailsItOrLeavesItsResultWhole) {
    const OrvaneTesting::TempDir dir;
    const fs::path image = dir / "image.bin";
    const fs::path lha = dir / "a.lha";
    OrvaneTesting::writeLha(lha, {{"C/Tool", Bytes(3000, 7)}, {"Libs/x.library", Bytes(900, 3)}});
    const fs::path adf = dir / "disk.adf";
    OrvaneTesting::makeAdf(adf, "Disk", {{"C/Dir", Bytes(5000, 1)}, {"S/Startup-Sequence", Bytes(40, 'e')}});
    fs::create_directories(dir / "folder" / "sub");
    OrvaneTesting::writeText(dir / "folder" / "file.txt", "x");
    OrvaneTesting::writeText(dir / "in.bin", std::string(70000, 'i'));

    const std::vector<FaultCase> cases{
        {"image block read",
         [&] {
             fs::remove(image);
             BlockDevice::createBlank(image, 64 * 512);
             return asText(BlockDevice::open(image, 512, true)->read(512, 4096));
         }},
        {"image block write",
         [&] {
             fs::remove(image);
             BlockDevice::createBlank(image, 64 * 512);
             const auto device = BlockDevice::open(image, 512, false);
             device->write(Bytes(1024, 9), 2048);
             const Bytes a(512, 1), b(512, 2);
             const std::vector<ByteView> parts{a, b};
             device->writeGathered(parts, 4096);
             return hostBytes(image);
         },
         true},
        {"host file read", [&] { return asText(readFileInput(dir / "in.bin")); }},
        {"host file read whole", [&] { return asText(readHostFile(dir / "in.bin").value_or(Bytes{})); }},
        {"host file written",
         [&] {
             fs::remove(dir / "out.bin");
             writeHostFileAtomically(dir / "out.bin", Bytes(100, 5));
             return hostBytes(dir / "out.bin");
         },
         true},
        {"folder of a replaced file flushed",
         [&] {
             syncFolderOf(dir / "in.bin");
             return std::string("flushed");
         },
         true},
        {"host file start read",
         [&] { return asText(readHostFileStart(dir / "in.bin", 5000).value_or(Bytes{})); }},
        {"host file copied",
         [&] {
             fs::remove(dir / "copy.bin");
             copyHostFile(dir / "in.bin", dir / "copy.bin");
             return hostBytes(dir / "copy.bin");
         }},
        {"host file copied over another",
         [&] {
             OrvaneTesting::writeText(dir / "over.bin", "old");
             copyHostFile(dir / "in.bin", dir / "over.bin", fs::copy_options::overwrite_existing);
             return hostBytes(dir / "over.bin");
         }},
        {"folder listing",
         [&] {
             std::string names;
             for (const HostFolderEntry& entry : listHostFolder((dir / "folder").string()))
                 names += entry.name + (entry.folder ? "/" : "") + ",";
             return names;
         }},
        {"LhA archive read and unpacked",
         [&] {
             fs::remove_all(dir / "unpacked");
             (void)LHAArchive(lha).extract(dir / "unpacked");
             return listed(OrvaneTesting::treeListing(dir / "unpacked"));
         },
         true},
        {"ADF read",
         [&] {
             const auto volume = FFSFileSystem::openADF(adf, true);
             std::string text;
             for (const FFSEntry& entry : volume->listDirectory("C"))
                 text += entry.name + ",";
             return text + asText(volume->readFile("C/Dir"));
         }},
    };

    std::set<HostIO::Kind> reached;
    const Disarm disarm;
    for (const FaultCase& c : cases) {
        HostIO::armForTest(0);
        std::string whole;
        ASSERT_NO_THROW(whole = c.run()) << c.name;
        const uint64_t calls = HostIO::callsSoFar();
        EXPECT_GT(calls, 0u) << c.name << " makes no call through the seam";
        for (uint64_t n = 1; n <= calls; ++n) {
            HostIO::armForTest(n);
            std::string error, result;
            try {
                result = c.run();
            } catch (const std::exception& e) {
                error = e.what();
            }
            const auto kind = HostIO::injectedKind();
            ASSERT_TRUE(kind) << c.name << ": call " << n << " was never made";
            reached.insert(*kind);
            if (error.empty() && c.durable)
                ADD_FAILURE() << c.name << ": call " << n << " of " << calls << " (kind " << int(*kind)
                              << ") failed and the write was called done";
            else if (error.empty())
                EXPECT_EQ(result, whole) << c.name << ": call " << n << " of " << calls << " (kind "
                                         << int(*kind) << ") failed and the operation called it done";
            else
                EXPECT_NE(error.find("Input/output error"), std::string::npos)
                    << c.name << ": call " << n << " of " << calls << " (kind " << int(*kind)
                    << ") failed, and the caller saw \"" << error << "\"";
        }
    }
    EXPECT_EQ(reached,
              (std::set<HostIO::Kind>{HostIO::Kind::open, HostIO::Kind::read, HostIO::Kind::write,
                                      HostIO::Kind::list, HostIO::Kind::rename, HostIO::Kind::flush}));
}

// Unarmed, the seam neither counts nor fails: a run without the environment pays one branch.
TEST(DeviceHostIO, UnarmedItNeitherCountsNorFails) {
    const OrvaneTesting::TempDir dir;
    HostIO::armForTest(0);
    HostIO::disarmForTest();
    const uint64_t before = HostIO::callsSoFar();
    OrvaneTesting::writeText(dir / "f", "abc");
    EXPECT_EQ(readFileInput(dir / "f"), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(HostIO::callsSoFar(), before);
}
