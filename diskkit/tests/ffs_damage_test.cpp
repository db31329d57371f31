// Damaged and hostile volumes: every loop and every out-of-range block number ends in an
// AmigaDiskError, extraction never leaves its target folder, and a root written where older
// tools put it is still found.

#include <gtest/gtest.h>

#include "diskkit/volume/HostExtraction.hpp"

#include <unistd.h>

#include <set>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/ffs/FFSNames.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "diskkit/formats/UaeMetafile.hpp"
#include "diskkit/tests/FfsVolumeFixture.hpp"
#include "diskkit/volume/UaeSidecars.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
using FfsTestSupport::testPartition;
using FfsTestSupport::TestVolume;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kDos3 = 0x444F5303;

// Changes one long of a block on the image and repairs the block's checksum.
void patchLong(const fs::path& image, uint32_t block, size_t offset, uint32_t value) {
    auto device = BlockDevice::open(image);
    Bytes data = device->readBlock(block);
    writeBE32(data, value, offset);
    embedFFSBlockChecksum(data);
    device->writeBlock(data, block);
}

void patchName(const fs::path& image, uint32_t block, const std::string& name) {
    auto device = BlockDevice::open(image);
    Bytes data = device->readBlock(block);
    std::fill(data.begin() + 512 - 80, data.begin() + 512 - 48, 0);
    data[512 - 80] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), data.begin() + 512 - 79);
    embedFFSBlockChecksum(data);
    device->writeBlock(data, block);
}

void expectDamageError(const std::function<void()>& action) {
    try {
        action();
        ADD_FAILURE() << "damage went unnoticed";
    } catch (const AmigaDiskError& error) {
        EXPECT_EQ(error.kind(), AmigaDiskError::Kind::readFailed) << error.what();
    }
}

} // namespace

TEST(FfsDamage, LoopsAndOutOfRangeBlocksEndInErrors) {
    TestVolume t(testPartition(kDos3, 20, 88));
    t.volume->makeDirectory("Dir");
    t.volume->writeFile("Dir/file", pseudoRandomBytes(80 * 512, 1), AmigaEntryMetadata{});
    t.volume->flush();
    const uint32_t dir = t.volume->entryHeaderBlock("Dir");
    const uint32_t file = t.volume->entryHeaderBlock("Dir/file");
    const FFSEntry entry = FFSEntry::parse(t.volume->device()->readBlock(file), false);
    const uint32_t total = static_cast<uint32_t>(FFSFormatter::layout(t.partition).totalFSBlocks);
    std::string sameSlot;
    for (int i = 0; sameSlot.empty(); ++i) {
        const std::string candidate = "x" + std::to_string(i);
        if (ffsHashName(candidate, 72, true) == ffsHashName("file", 72, true)) {
            sameSlot = "Dir/" + candidate;
        }
    }

    struct Damage {
        const char* what;
        uint32_t block;
        size_t offset;
        uint32_t value;
        std::function<void(FFSFileSystem&)> use;
    };
    const Damage cases[] = {
        {"hash chain points at itself", file, 512 - 16, file, [](auto& v) { v.listEntries("Dir"); }},
        {"lookup through the same loop", file, 512 - 16, file, [&](auto& v) { v.readFile(sameSlot); }},
        {"directory holds itself", dir, 24 + 4 * 0, dir, [](auto& v) { v.listRecursive(""); }},
        {"data block beyond the volume", file, 512 - 204, total + 5, [](auto& v) { v.readFile("Dir/file"); }},
        {"extension chain loops", entry.extension_, 512 - 8, entry.extension_,
         [](auto& v) { v.readFile("Dir/file"); }},
        {"header chain beyond the volume", file, 512 - 16, 0x7FFFFFF0, [](auto& v) { v.listEntries("Dir"); }},
        {"high_seq larger than the table", file, 8, 1000, [](auto& v) { v.readFile("Dir/file"); }},
    };
    for (const auto& damage : cases) {
        SCOPED_TRACE(damage.what);
        TestVolume copy(t.partition);
        fs::copy_file(t.image, copy.image, fs::copy_options::overwrite_existing);
        patchLong(copy.image, damage.block, damage.offset, damage.value);
        copy.reopen(true);
        expectDamageError([&] { damage.use(*copy.volume); });
    }
    // An extraction leaves out the file whose block lies outside the volume and says so, rather
    // than writing what the rest of its blocks hold.
    {
        TestVolume copy(t.partition);
        fs::copy_file(t.image, copy.image, fs::copy_options::overwrite_existing);
        patchLong(copy.image, file, 512 - 204, total + 5);
        copy.reopen(true);
        TempDir target;
        try {
            copy.volume->extractToHost("", target.path());
            ADD_FAILURE() << "the damaged file was not reported";
        } catch (const HostExtractionIncomplete& e) {
            ASSERT_EQ(e.skipped().size(), 1u);
            EXPECT_EQ(e.skipped()[0].hostPath, "Dir/file");
        }
        EXPECT_FALSE(fs::exists(target / "Dir" / "file"));
    }
    // Writing through a damaged chain is refused before anything outside the volume is touched.
    TestVolume copy(t.partition);
    fs::copy_file(t.image, copy.image, fs::copy_options::overwrite_existing);
    patchLong(copy.image, file, 512 - 16, 0x7FFFFFF0);
    copy.reopen();
    const auto sizeBefore = fs::file_size(copy.image);
    expectDamageError([&] { copy.volume->writeFile(sameSlot, Bytes{1}, AmigaEntryMetadata{}); });
    EXPECT_EQ(fs::file_size(copy.image), sizeBefore);
}

// Two hash chains that meet (one entry's link points into another slot's chain) list each entry
// once: no directory lists more entries than the volume has blocks.
TEST(FfsDamage, ChainsThatMeetListEachEntryOnce) {
    TestVolume t(testPartition(kDos3, 20, 88));
    t.volume->makeDirectory("Dir");
    std::vector<std::string> names;
    for (int i = 0; names.size() < 2; ++i) {
        const std::string candidate = "f" + std::to_string(i);
        if (names.empty() || ffsHashName(candidate, 72, true) != ffsHashName(names[0], 72, true))
            names.push_back(candidate);
    }
    for (const auto& name : names)
        t.volume->writeFile("Dir/" + name, Bytes{'x'}, AmigaEntryMetadata{});
    t.volume->flush();
    const uint32_t first = t.volume->entryHeaderBlock("Dir/" + names[0]);
    const uint32_t second = t.volume->entryHeaderBlock("Dir/" + names[1]);
    patchLong(t.image, first, 512 - 16, second);
    t.reopen(true);
    const auto entries = t.volume->listEntries("Dir");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0].name, entries[1].name);
}

TEST(FfsDamage, ExtractionStaysInsideItsTargetFolder) {
    TestVolume t(testPartition(kDos3, 20, 88));
    t.volume->makeDirectory("Docs");
    t.volume->writeFile("Docs/inside.txt", Bytes{'i'}, AmigaEntryMetadata{});
    t.volume->writeFile("dots", Bytes{'d'}, AmigaEntryMetadata{});
    t.volume->writeFile("slash", Bytes{'s'}, AmigaEntryMetadata{});
    t.volume->flush();
    // Names another tool (or a hostile image) could have written.
    patchName(t.image, t.volume->entryHeaderBlock("dots"), "..");
    patchName(t.image, t.volume->entryHeaderBlock("slash"), "../../escape");
    t.reopen(true);

    TempDir outer;
    const fs::path target = outer / "target";
    fs::create_directories(target);
    // Everything is extracted; the two names that cannot be host names as they are get safe
    // ones, and the caller hears which.
    try {
        t.volume->extractToHost("", target);
        ADD_FAILURE() << "the renames were not reported";
    } catch (const HostExtractionIncomplete& e) {
        EXPECT_TRUE(e.skipped().empty());
        EXPECT_EQ(e.renamed(),
                  (std::vector<HostCopyFailure>{{"..", "extracted as '_..'"},
                                                {"../../escape", "extracted as '.._.._escape'"}}));
    }
    EXPECT_FALSE(fs::exists(outer / "escape"));
    EXPECT_TRUE(fs::exists(target / "_.."));
    EXPECT_TRUE(fs::exists(target / ".._.._escape"));
    EXPECT_EQ(readFile(target / "Docs" / "inside.txt"), Bytes{'i'});

    // A symbolic link in the target is never followed out of it.
    TempDir second;
    const fs::path elsewhere = second / "elsewhere";
    const fs::path linked = second / "target";
    fs::create_directories(elsewhere);
    fs::create_directories(linked);
    fs::create_symlink(elsewhere, linked / "docs");
    try {
        t.volume->extractToHost("", linked);
        ADD_FAILURE() << "the folder behind a link was not reported";
    } catch (const HostExtractionIncomplete& e) {
        ASSERT_EQ(e.skipped().size(), 1u);
        EXPECT_EQ(e.skipped()[0].hostPath, "Docs");
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
    fs::create_directories(linked / "fresh");
    fs::remove(linked / "docs");
    // A link in a folder further down is refused too, and reported by the entry's whole path.
    TempDir third;
    fs::create_directories(third / "Docs");
    fs::create_symlink(elsewhere / "inside", third / "Docs" / "inside.txt");
    try {
        t.volume->extractToHost("", third.path());
        ADD_FAILURE() << "the file behind a link was not reported";
    } catch (const HostExtractionIncomplete& e) {
        ASSERT_EQ(e.skipped().size(), 1u);
        EXPECT_EQ(e.skipped()[0].hostPath, "Docs/inside.txt");
    }
    EXPECT_FALSE(fs::exists(elsewhere / "inside"));
    fs::create_symlink(elsewhere / "victim", linked / "fresh" / "DOTS");
    EXPECT_ANY_THROW(t.volume->extractToHost("dots", linked / "fresh" / "DOTS"));
    EXPECT_FALSE(fs::exists(elsewhere / "victim"));
}

// Names that differ only in case (a damaged volume, or one written by a tool that does not fold
// names) never land on one host name, whether plain ASCII or Latin-1, in a folder the extraction
// makes as in one that was there.
TEST(FfsDamage, NamesThatDifferOnlyInCaseGetHostNamesOfTheirOwn) {
    TestVolume t(testPartition(kDos3, 20, 88));
    t.volume->makeDirectory("Dir");
    const std::pair<const char*, std::string> names[] = {
        {"a1", "abc"}, {"a2", "ABC"}, {"a3", "\xC4pfel"}, {"a4", "\xE4pfel"}, {"a5", "abc~2"}};
    for (const auto& [made, _] : names)
        t.volume->writeFile(std::string("Dir/") + made, Bytes{'x'}, AmigaEntryMetadata{});
    t.volume->flush();
    for (const auto& [made, patched] : names)
        patchName(t.image, t.volume->entryHeaderBlock(std::string("Dir/") + made), patched);
    t.reopen(true);
    for (const bool folderThere : {false, true}) {
        SCOPED_TRACE(folderThere ? "into a folder that was there" : "into a folder the extraction makes");
        TempDir target;
        if (folderThere)
            fs::create_directories(target / "Dir");
        size_t renamed = 0;
        try {
            t.volume->extractToHost("", target.path());
        } catch (const HostExtractionIncomplete& e) {
            EXPECT_TRUE(e.skipped().empty());
            renamed = e.renamed().size();
        }
        std::set<std::string> folded;
        for (const auto& entry : fs::directory_iterator(target / "Dir"))
            folded.insert(lowercasedText(entry.path().filename().string()));
        EXPECT_EQ(folded.size(), std::size(names));
        // The second of each pair, and the real "abc~2" once the second "abc" took its name.
        EXPECT_EQ(renamed, 3u);
    }
}

TEST(FfsDamage, RootAtHalfTheBlockCountIsStillFound) {
    // 1761 blocks: AmigaDOS puts the root at 881; older tools used 1761 / 2 = 880.
    FFSPartition partition = testPartition(kDos3, 1, 1761);
    TestVolume t(partition);
    ASSERT_EQ(t.volume->rootBlock(), 881u);
    {
        auto device = BlockDevice::open(t.image);
        device->writeBlock(device->readBlock(881), 880);
        device->writeBlock(Bytes(512, 0), 881);
        Bytes boot = device->read(0, 1024);
        writeBE32(boot, 880, 8);
        embedFFSBootBlockChecksum(boot);
        device->write(boot, 0);
        // The bitmap of such a volume has 880 in use and 881 free.
        Bytes bitmap = device->readBlock(2);
        const auto bit = [&](uint32_t block, bool isFree) {
            const uint32_t k = block - 2;
            uint32_t value = readBE32(bitmap, 4 + k / 32 * 4);
            value = isFree ? (value | (1u << (k % 32))) : (value & ~(1u << (k % 32)));
            writeBE32(bitmap, value, 4 + k / 32 * 4);
        };
        bit(880, false);
        bit(881, true);
        embedBitmapBlockChecksum(bitmap);
        device->writeBlock(bitmap, 2);
    }
    t.reopen();
    EXPECT_EQ(t.volume->rootBlock(), 880u);
    t.volume->writeFile("f", pseudoRandomBytes(3000, 3), AmigaEntryMetadata{});
    t.volume->flush();
    t.reopen(true);
    EXPECT_EQ(t.volume->readFile("f"), pseudoRandomBytes(3000, 3));
    auto device = BlockDevice::open(t.image, 512, true);
    OrvaneTesting::expectBitmapConsistent(*device, 0, 512, 1761, 2, 880, false);
}

// A header block's date is three 32-bit counts: a bit flip can put it past 2262, where the
// system clock's nanoseconds end. Such a date reads as the clock's last instant, and listing,
// extracting with sidecars and copying the entry back stay defined (the suite runs under UBSan).
TEST(FfsDamage, DatesPastTheClocksRangeReadAsItsLastInstant) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const auto epoch = amigaEpoch();
    // clock-ok: a fixed date, not the time of the run
    const auto last = std::chrono::system_clock::time_point::max();
    struct Row {
        uint32_t days, minutes, ticks;
        std::optional<AmigaTimePoint> expected;
    };
    const Row rows[] = {
        {0, 0, 0, std::nullopt}, // FFS keeps no date as all zeros
        {0, 60, 25, epoch + seconds(3600) + milliseconds(500)},
        {103829, 0, 0, epoch + seconds(int64_t{103829} * 86400)}, // the last whole day the clock holds
        {106751, 0, 0, last},
        {106752, 0, 0, last},
        {0xFFFFFFFF, 0, 0, last},
        {0, 0xFFFFFFFF, 0, last},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, last},
    };
    TestVolume t(testPartition(kDos3, 20, 88));
    // Sidecars are written for files with protection bits set.
    t.volume->writeFile("file", Bytes{'d'}, AmigaEntryMetadata{0x10, "", std::nullopt});
    t.volume->flush();
    const uint32_t header = t.volume->entryHeaderBlock("file");
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.days) + "/" + std::to_string(row.minutes) + "/" +
                     std::to_string(row.ticks));
        patchLong(t.image, header, 512 - 92, row.days);
        patchLong(t.image, header, 512 - 88, row.minutes);
        patchLong(t.image, header, 512 - 84, row.ticks);
        t.reopen();
        const auto entries = t.volume->listEntries("");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].modified, row.expected);

        TempDir host;
        extractToHost(*t.volume, "", host.path() / "out", true);
        const auto sidecar = UaeMetafile::sidecarURL(host.path() / "out" / "file");
        EXPECT_TRUE(fs::exists(sidecar));
        t.volume->writeFile("copy", Bytes{'c'}, entries[0].metadata());
        EXPECT_EQ(t.volume->listEntries("").size(), 2u);
        t.volume->deleteItem("copy");
        t.volume->flush();
    }
}
