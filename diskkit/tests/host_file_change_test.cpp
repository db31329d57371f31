// A host file that is truncated, rewritten or grown between its open and its last read (a download
// still running, a file on a share) never reaches a volume as if it were the file: a tree copy
// leaves it out by name and copies the rest, the single-file copies and reads fail naming it, and
// no half-written file or lost cluster is left behind. The change is made at the file's first
// read, through the host calls' hold seam, as it would happen from outside.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/HostFileChange.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/device/HostInput.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "diskkit/pfs3/PFS3Volume.hpp"
#include "diskkit/tests/FfsVolumeFixture.hpp"
#include "diskkit/volume/CopySource.hpp"
#include "diskkit/volume/HostCopyReport.hpp"
#include "diskkit/volume/HostCopySupport.hpp"
#include "testing/PeerTool.hpp"
#include "testing/Pfs3Checker.hpp"
#include "testing/TempFiles.hpp"
#include "testing/VolumeTree.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

// How the file fileChanges while it is held at its first read.
struct FileChange {
    const char* name;
    std::function<void(const std::string& path)> apply;
};

void rewriteSameSize(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const Bytes other = pseudoRandomBytes(size_t(st.st_size), 991);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, other.data(), other.size(), 0), ssize_t(other.size()));
    ::close(fd);
}

const FileChange fileChanges[] = {
    {"truncated", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 1000), 0); }},
    {"rewritten with the same size", rewriteSameSize},
    {"grown",
     [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         const Bytes more = pseudoRandomBytes(5000, 992);
         EXPECT_EQ(::write(fd, more.data(), more.size()), ssize_t(more.size()));
         ::close(fd);
     }},
};

// While it lives, the first read of a file named `name` runs `change` on it first.
struct ChangeAtFirstRead {
    ChangeAtFirstRead(const std::string& name, std::function<void(const std::string&)> change) {
        HostIO::holdForTest(name, [this, change](const std::string& path) {
            change(path);
            ++held;
        });
    }
    ~ChangeAtFirstRead() { HostIO::disarmForTest(); }
    int held = 0;
};

// A file whose modification time lies an hour back: a rewrite in the same clock tick as its
// making would otherwise keep both times (the kernel stamps them at its tick, not to the
// nanosecond), which only a test that makes and fileChanges a file at once meets.
void writeAgedFile(const fs::path& path, const Bytes& data) {
    writeFile(path, data);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec -= 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A folder of three files; the first one, "changing.bin", of `size` bytes is the one that fileChanges.
// First in its folder, it is the one file the copy opens and reads itself rather than its helpers,
// so its read is the copy's own, at the point the test fileChanges it.
struct ChangingFolder {
    TempDir dir;
    fs::path root = dir / "folder";
    Bytes later = pseudoRandomBytes(3000, 1);
    Bytes last = pseudoRandomBytes(7000, 2);
    explicit ChangingFolder(size_t size) {
        writeAgedFile(root / "changing.bin", pseudoRandomBytes(size, 3));
        writeAgedFile(root / "later.txt", later);
        writeAgedFile(root / "sub" / "last.txt", last);
    }
    std::string changing() const { return (root / "changing.bin").string(); }
};

// Small files are read ahead into a shared slab or read whole at once, large ones in steps.
const size_t changingSizes[] = {2000, 40000, 3u << 20};

struct ChangeTarget {
    const char* name;
    std::function<std::shared_ptr<AmigaVolumeOperations>(const fs::path& image)> make;
    std::function<void(const fs::path& image, const fs::path& dir)> checkIndependently;
};

const FFSPartition changeFfsPartition = FfsTestSupport::testPartition(0x444F5301, 512, 32);

std::shared_ptr<AmigaVolumeOperations> changeFfsVolume(const fs::path& image) {
    writeFile(image, Bytes(size_t(512 * 32) * 512, 0));
    FFSFormatter::format(*BlockDevice::open(image), 0, changeFfsPartition,
                         // clock-ok: a timestamp written into the new volume
                         {"Copy", std::chrono::system_clock::now()});
    return std::make_shared<FFSFileSystem>(BlockDevice::open(image), 0, changeFfsPartition);
}

constexpr uint32_t changePfs3Sectors = 128 * 4 * 32;

std::shared_ptr<AmigaVolumeOperations> changePfs3Volume(const fs::path& image) {
    writeFile(image, Bytes(size_t(changePfs3Sectors) * 512, 0));
    PFS3Formatter::format(BlockDevice::open(image), 0, 32, 4, 0, 127, 30, {"Copy", {}});
    return std::make_shared<PFS3Volume>(BlockDevice::open(image), 0, changePfs3Sectors);
}

const ChangeTarget changeTargets[] = {
    {"FFS", changeFfsVolume,
     [](const fs::path& image, const fs::path& dir) {
         // unadf lists what another reader makes of the volume: the two files, not the third.
         const auto out = dir / "unadf";
         fs::create_directories(out);
         const auto result = runTool({"unadf", image.string(), "-d", out.string()}, "unadf", 60);
         ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
         EXPECT_TRUE(fs::exists(out / "T/later.txt"));
         EXPECT_TRUE(fs::exists(out / "T/sub/last.txt"));
         EXPECT_FALSE(fs::exists(out / "T/changing.bin"));
     }},
    {"PFS3", changePfs3Volume,
     [](const fs::path& image, const fs::path&) {
         auto device = BlockDevice::open(image, 512, true);
         const auto report = checkPfs3Volume(*device, 0, changePfs3Sectors);
         EXPECT_TRUE(report.ok()) << report.text();
     }},
};

} // namespace

TEST(VolumeHostFileChange, ATreeCopyLeavesOutTheChangedFileByNameAndCopiesTheRest) {
    for (const auto& filesystem : changeTargets)
        for (const FileChange& change : fileChanges)
            for (const size_t size : changingSizes) {
                SCOPED_TRACE(std::string(filesystem.name) + ", " + change.name + ", " + std::to_string(size) +
                             " bytes");
                ChangingFolder host(size);
                TempDir images;
                auto volume = filesystem.make(images / "volume.img");
                std::optional<HostCopyIncomplete> incomplete;
                {
                    ChangeAtFirstRead changing("changing.bin", change.apply);
                    testing::internal::CaptureStderr();
                    try {
                        volume->copyFromHost(host.root, "T", false);
                    } catch (const HostCopyIncomplete& error) {
                        incomplete = error;
                    }
                    const std::string skipped = testing::internal::GetCapturedStderr();
                    EXPECT_EQ(changing.held, 1);
                    EXPECT_NE(skipped.find("'changing.bin': changed while it was copied"), std::string::npos)
                        << skipped;
                }
                ASSERT_TRUE(incomplete) << "a copy that left a changed file out reported success";
                EXPECT_EQ(incomplete->failures(),
                          (std::vector<HostCopyFailure>{{host.changing(), "changed while it was copied"}}));
                // What it wrote, not what the folder listed.
                EXPECT_EQ(incomplete->written(),
                          (HostCopyWritten{2, int64_t(host.later.size() + host.last.size())}));
                volume->flush();
                EXPECT_EQ(volumeTree(*volume),
                          (VolumeTree{{"T", "<dir>"},
                                      {"T/later.txt", {host.later.begin(), host.later.end()}},
                                      {"T/sub", "<dir>"},
                                      {"T/sub/last.txt", {host.last.begin(), host.last.end()}}}));
                volume.reset();
                filesystem.checkIndependently(images / "volume.img", images.path());
            }
}

TEST(VolumeHostFileChange, AnUnchangedTreeReportsWhatItWrote) {
    for (const auto& filesystem : changeTargets) {
        SCOPED_TRACE(filesystem.name);
        ChangingFolder host(changingSizes[2]);
        TempDir images;
        auto volume = filesystem.make(images / "volume.img");
        const auto source = hostCopySource(host.root, std::nullopt);
        EXPECT_EQ(volume->copyFromSource(*source, "T", false),
                  (HostCopyWritten{3, int64_t(host.later.size() + changingSizes[2] + host.last.size())}));
    }
}

// The copy of one named file has nothing else to go on with: it fails, naming the file, and the
// volume holds nothing under its name.
TEST(VolumeHostFileChange, ACopyOfTheChangedFileItselfFailsNamingIt) {
    for (const auto& filesystem : changeTargets)
        for (const size_t size : changingSizes) {
            SCOPED_TRACE(std::string(filesystem.name) + ", " + std::to_string(size) + " bytes");
            ChangingFolder host(size);
            TempDir images;
            auto volume = filesystem.make(images / "volume.img");
            ChangeAtFirstRead changing("changing.bin", fileChanges[0].apply);
            try {
                volume->copyFromHost(host.changing(), "kick.rom", false);
                ADD_FAILURE() << "the copy of a changed file succeeded";
            } catch (const HostFileChanged& error) {
                EXPECT_EQ(error.path(), host.changing());
                EXPECT_EQ(std::string(error.what()), host.changing() + ": changed while it was copied");
            }
            EXPECT_EQ(volumeTree(*volume), VolumeTree{});
        }
}

namespace {

constexpr int64_t changeMiB = 1048576;
constexpr int64_t changeFatBytes = 64 * changeMiB;

// An MBR with one FAT32 slot at 1 MiB.
fs::path changeFatCard(const TempDir& dir) {
    auto path = dir.sparseImage("card.img", changeMiB + changeFatBytes);
    auto device = BlockDevice::open(path);
    device->write(MBRPartitionTable::serialize(
                      {{0x80, 0x0C, uint32_t(changeMiB / 512), uint32_t(changeFatBytes / 512)}}),
                  0);
    // clock-ok: a timestamp written into the new volume
    FAT32Formatter::format(device, changeMiB, changeFatBytes, "ORVANE", std::chrono::system_clock::now(),
                           std::nullopt, 63, 255, 0);
    return path;
}

// fsck.fat has no offset option: it checks a cut of the slot, where lost clusters would show.
void expectChangedCardClean(const fs::path& card) {
    const auto part = card.parent_path() / "part.img";
    const auto cut = runShell("dd if='" + card.string() + "' of='" + part.string() + "' bs=1M skip=1 count=" +
                                  std::to_string(changeFatBytes / changeMiB) + " conv=sparse status=none",
                              {{"dd", "coreutils"}});
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    const auto fsck = runTool({"fsck.fat", "-n", part.string()}, "dosfstools", 300);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
}

} // namespace

// FAT32 has no folder copy that goes on past a failure: the changed file ends it, named, and its
// clusters are free again.
TEST(Fat32HostFileChange, TheChangedFileFailsTheCopyNamedAndHoldsNoClusters) {
    for (const FileChange& change : fileChanges)
        for (const size_t size : changingSizes)
            for (const bool folder : {true, false}) {
                SCOPED_TRACE(std::string(change.name) + ", " + std::to_string(size) + " bytes, " +
                             (folder ? "in a folder" : "alone"));
                ChangingFolder host(size);
                TempDir images;
                const fs::path card = changeFatCard(images);
                {
                    FAT32Volume volume(BlockDevice::open(card), 0);
                    ChangeAtFirstRead changing("changing.bin", change.apply);
                    try {
                        if (folder)
                            volume.copyDirectoryFromHost(host.root, "T");
                        else
                            volume.copyFromHost(host.changing(), "kick.rom");
                        ADD_FAILURE() << "the copy of a changed file succeeded";
                    } catch (const HostFileChanged& error) {
                        EXPECT_EQ(error.path(), host.changing());
                    }
                    EXPECT_EQ(changing.held, 1);
                    EXPECT_FALSE(volume.exists(folder ? "T/changing.bin" : "kick.rom"));
                }
                expectChangedCardClean(card);
            }
}

// The kit's whole-file reads and its host-to-host copy refuse such a file alike, and the copy
// leaves nothing at its destination.
TEST(DeviceHostFileChange, WholeFileReadsAndHostCopiesRefuseIt) {
    // Each answers the error it met; one that throws names the file.
    const auto refused = [](const std::function<void()>& read, const fs::path& file) {
        try {
            read();
        } catch (const HostFileChanged& error) {
            EXPECT_EQ(error.path(), file.string());
            return error.code();
        }
        return std::error_code();
    };
    struct Reader {
        const char* name;
        std::function<std::error_code(const fs::path& file, const fs::path& copy)> read;
    };
    const Reader readers[] = {
        {"readHostFile",
         [&](const fs::path& file, const fs::path&) { return refused([&] { readHostFile(file); }, file); }},
        {"readFileInput",
         [&](const fs::path& file, const fs::path&) { return refused([&] { readFileInput(file); }, file); }},
        {"readHostFileToCopy",
         [&](const fs::path& file, const fs::path&) {
             return refused([&] { readHostFileToCopy(file); }, file);
         }},
        // As the copy's helpers read files ahead: a small one into memory shared with others.
        {"read ahead",
         [&](const fs::path& file, const fs::path&) {
             HostReadSlab slab;
             return refused([&] { HostFileToCopy(file.string()).readAhead(&slab); }, file);
         }},
        {"copyHostFile",
         [&](const fs::path& file, const fs::path& copy) {
             return refused([&] { copyHostFile(file, copy); }, file);
         }},
        {"copyHostFile with an error code",
         [](const fs::path& file, const fs::path& copy) {
             std::error_code error;
             const bool copied = copyHostFile(file, copy, error);
             EXPECT_EQ(copied, !error);
             return error;
         }},
    };
    for (const Reader& reader : readers)
        for (const FileChange& change : fileChanges)
            for (const size_t size : changingSizes) {
                SCOPED_TRACE(std::string(reader.name) + ", " + change.name + ", " + std::to_string(size) +
                             " bytes");
                ChangingFolder host(size);
                const fs::path copy = host.dir / "copy";
                {
                    ChangeAtFirstRead changing("changing.bin", change.apply);
                    EXPECT_EQ(reader.read(host.changing(), copy), hostFileChangedCode());
                    EXPECT_EQ(changing.held, 1);
                }
                EXPECT_FALSE(fs::exists(copy));
                // Read again once it is left alone, it is one version of itself.
                EXPECT_EQ(reader.read(host.changing(), copy), std::error_code());
            }
}
