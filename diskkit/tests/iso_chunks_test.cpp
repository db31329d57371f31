/*
 * Checks that reading a file of an ISO 9660 image piece by piece gives the same bytes as reading
 * it whole. xorriso builds the image from a large and an empty file, the reader looks up an entry,
 * and chunksOf gathers what the callback receives. The later steps reuse that entry with an
 * inflated size and then with a shortened image, so they depend on the first look-up.
 */
#include <gtest/gtest.h>

#include "diskkit/iso9660/ISO9660Image.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using OrvaneTesting::pseudoRandomBytes;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

// Copies each piece into its own Bytes, so the result does not depend on a view staying valid
// after the callback returns.
std::vector<Bytes> chunksOf(ISO9660Image& iso, const ISO9660Image::Entry& e, int64_t chunkSize) {
    std::vector<Bytes> pieces;
    iso.readFileChunks(e, chunkSize,
                       [&](ByteView piece) { pieces.emplace_back(piece.begin(), piece.end()); });
    return pieces;
}

} // namespace

TEST(IsoChunksPeer, PiecesOfAtMostTheChunkSizeJoinToTheFile) {
    TempDir dir;
    // Two full chunks plus 524305 bytes: not a multiple of the 2048-byte sector either, so the
    // last piece has to end with the file, not with a sector.
    const Bytes big = pseudoRandomBytes(2 * 1048576 + 524288 + 17, 11);
    fs::create_directories(dir / "src" / "ADF");
    OrvaneTesting::writeFile(dir / "src" / "ADF" / "big.adf", big);
    OrvaneTesting::writeFile(dir / "src" / "empty.adf", {});
    const auto image = dir / "cd.iso";
    auto r = OrvaneTesting::runTool({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long", "-o",
                                     image.string(), (dir / "src").string()},
                                    "xorriso");
    ASSERT_EQ(r.exitCode, 0) << r.err;

    ISO9660Image iso(image);
    const auto entry = iso.entry("adf/BIG.ADF"); // look-ups ignore case
    ASSERT_TRUE(entry);
    const auto pieces = chunksOf(iso, *entry, 1048576);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].size(), 1048576u);
    EXPECT_EQ(pieces[2].size(), 524288u + 17u);
    Bytes joined;
    for (const auto& p : pieces)
        joined.insert(joined.end(), p.begin(), p.end());
    EXPECT_EQ(joined, big);
    EXPECT_EQ(joined, iso.readFile(*entry));

    // An empty file gives no piece at all, rather than one empty piece.
    EXPECT_TRUE(chunksOf(iso, *iso.entry("empty.adf"), 1048576).empty());
    EXPECT_THROW(chunksOf(iso, *entry, 0), std::invalid_argument);

    // An entry whose extent claims more than the image holds (a hostile 600 MB "file") is refused
    // before anything is read or allocated.
    ISO9660Image::Entry hostile = *entry;
    hostile.size = 600LL * 1024 * 1024;
    bool called = false;
    try {
        iso.readFileChunks(hostile, 1048576, [&](ByteView) { called = true; });
        ADD_FAILURE() << "no error";
    } catch (const ISO9660Error& e) {
        EXPECT_EQ(e.kind(), ISO9660Error::Kind::truncated);
    }
    EXPECT_FALSE(called);

    // The same for a real entry once the image is cut short inside its data.
    fs::resize_file(image, uint64_t(entry->extentLBA * 2048 + 4096));
    // Just 4096 of the file's 2621457 bytes are left, while the entry from the earlier reader
    // still states the full size.
    ISO9660Image cut(image);
    EXPECT_THROW(chunksOf(cut, *entry, 1048576), ISO9660Error);
}
