// Images found by fuzzing the ISO 9660 reader, kept as regressions.

#include <gtest/gtest.h>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/iso9660/ISO9660Error.hpp"
#include "diskkit/iso9660/ISO9660Image.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {

// System area, a primary descriptor whose root directory is `root` at LBA 18, the set
// terminator, and that root directory.
Bytes imageWithRoot(const Bytes& root) {
    constexpr size_t sector = 2048;
    Bytes image(19 * sector, 0);
    uint8_t* pvd = image.data() + 16 * sector;
    pvd[0] = 1;
    std::copy_n("CD001", 5, pvd + 1);
    pvd[6] = 1;
    uint8_t* record = pvd + 156; // root directory record
    record[0] = 34;
    writeLE32(MutableByteView(record, 34), 18, 2);
    writeBE32(MutableByteView(record, 34), 18, 6);
    writeLE32(MutableByteView(record, 34), uint32_t(root.size()), 10);
    writeBE32(MutableByteView(record, 34), uint32_t(root.size()), 14);
    record[25] = 2;
    record[32] = 1;
    uint8_t* terminator = image.data() + 17 * sector;
    terminator[0] = 255;
    std::copy_n("CD001", 5, terminator + 1);
    std::copy(root.begin(), root.end(), image.begin() + 18 * sector);
    return image;
}

} // namespace

// A directory record shorter than the fixed part (here 8 bytes, ending exactly at the end of the
// extent) had its name length read from beyond the record and the extent's buffer.
TEST(IsoFuzzed, RecordShorterThanItsFixedPartIsRefused) {
    Bytes root(42, 0);
    root[0] = 34; // "."
    root[25] = 2;
    root[32] = 1;
    root[34] = 8;
    TempDir dir;
    const auto path = dir / "short-record.iso";
    writeFile(path, imageWithRoot(root));
    ISO9660Image image(path);
    EXPECT_THROW(image.list(""), ISO9660Error);
    EXPECT_THROW(image.walk([](const std::string&, const ISO9660Image::Entry&) {}), ISO9660Error);
}
