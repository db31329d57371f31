// The digest a download is checked against is taken beside the writing, on a thread of its own; it
// must still be the digest of exactly the bytes that reached the file.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "amigapkg/signing/IndexSigning.hpp"
#include "buildkit/packages/DownloadFile.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using AmigaPkg::IndexSigning::sha256Hex;
using AmigaPkg::IndexSigning::sha256HexOfFile;

namespace {

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return bytes;
}

// Writes `bytes` in pieces of the given sizes, cycling through them.
void writeInPieces(HashingFileWriter& out, const std::vector<uint8_t>& bytes,
                   const std::vector<size_t>& pieces) {
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); ++i) {
        const size_t n = std::min(pieces[i % pieces.size()], bytes.size() - at);
        ASSERT_TRUE(out.write(std::span<const uint8_t>(bytes.data() + at, n)));
        at += n;
    }
}

} // namespace

TEST(HashingFileWriter, DigestIsOfTheBytesWrittenWhateverThePieces) {
    OrvaneTesting::TempDir dir;
    struct Case {
        const char* name;
        size_t size;
        std::vector<size_t> pieces;
    };
    const std::vector<Case> cases{
        {"nothing", 0, {1}},
        {"one byte", 1, {1}},
        {"exactly one hashing block", 256 * 1024, {256 * 1024}},
        {"one byte past a block", 256 * 1024 + 1, {100'000}},
        // Far more than the queue holds, so the writer is held back and must lose nothing.
        {"curl-sized pieces, 24 MiB", 24u << 20, {16 * 1024}},
        {"odd pieces across blocks", (3u << 20) + 17, {1, 7, 65'537, 300'000, 13}},
    };
    for (const auto& c : cases) {
        const auto bytes = pattern(c.size, uint8_t(c.size));
        const auto file = dir / "out";
        DownloadReceipt receipt;
        {
            HashingFileWriter out(file);
            ASSERT_TRUE(out.isOpen());
            writeInPieces(out, bytes, c.pieces);
            receipt = out.receipt();
        }
        EXPECT_EQ(receipt.size, int64_t(c.size)) << c.name;
        EXPECT_EQ(receipt.sha256, sha256Hex(bytes)) << c.name;
        EXPECT_EQ(sha256HexOfFile(file), receipt.sha256) << c.name;
    }
}

TEST(HashingFileWriter, RestartForgetsQueuedBytesAndReceiptsMayBeTakenMidway) {
    OrvaneTesting::TempDir dir;
    const auto first = pattern(16u << 20, 1);
    const auto second = pattern((2u << 20) + 3, 2);
    HashingFileWriter out(dir / "out");
    ASSERT_TRUE(out.isOpen());
    // One large write leaves a full queue behind it, so the restart meets bytes not yet hashed.
    writeInPieces(out, first, {first.size()});
    ASSERT_TRUE(out.restart());
    writeInPieces(out, second, {9000});
    const DownloadReceipt midway = out.receipt();
    EXPECT_EQ(midway.sha256, sha256Hex(second));
    EXPECT_EQ(midway.size, int64_t(second.size()));

    writeInPieces(out, first, {16 * 1024});
    std::vector<uint8_t> both = second;
    both.insert(both.end(), first.begin(), first.end());
    EXPECT_EQ(out.receipt().sha256, sha256Hex(both));
    EXPECT_EQ(sha256HexOfFile(dir / "out"), sha256Hex(both));
}
