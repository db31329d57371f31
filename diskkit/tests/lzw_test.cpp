#include <gtest/gtest.h>

#include "diskkit/archives/LZWCompress.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

LZWCompressError lzwErrorOf(const Bytes& data) {
    try {
        LZWCompress::decompress(data);
    } catch (const LZWCompressError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return LZWCompressError::notCompressData();
}

// Text, then random bytes (the ratio drops and compress sends CLEAR), then text again.
Bytes mixedContent() {
    std::string text;
    for (int i = 0; text.size() < 60000; ++i) {
        text += "line " + std::to_string(i % 977) + " of the Workbench startup-sequence\n";
    }
    Bytes data(text.begin(), text.end());
    const Bytes random = pseudoRandomBytes(50000, 21);
    data.insert(data.end(), random.begin(), random.end());
    data.insert(data.end(), text.begin(), text.begin() + 40000);
    return data;
}

} // namespace

TEST(LzwDecode, SmallStreamsAndErrors) {
    EXPECT_TRUE(LZWCompress::decompress(Bytes{0x1F, 0x9D, 0x90}).empty());
    EXPECT_EQ(LZWCompress::decompress(Bytes{0x1F, 0x9D, 0x90, 0x41, 0x02, 0x02}), (Bytes{0x41, 0x41, 0x41}));
    EXPECT_EQ(lzwErrorOf({0x1F, 0x9D, 0x91}), LZWCompressError::corrupt("maxbits 17"));
    EXPECT_EQ(lzwErrorOf({0x1F, 0x9D, 0x88}), LZWCompressError::corrupt("maxbits 8"));
    EXPECT_EQ(lzwErrorOf({0x1F, 0x9D, 0x90, 0x2C, 0x03}), LZWCompressError::corrupt("first code 300"));
    EXPECT_EQ(lzwErrorOf({0x1F, 0x9D}), LZWCompressError::notCompressData());
    EXPECT_EQ(lzwErrorOf({0x1F, 0x8B, 0x08}), LZWCompressError::notCompressData());
    EXPECT_FALSE(LZWCompress::isCompressData(Bytes{0x1F, 0x9D}));
    // Codes 65, 258 (beyond the table, whose next free code is 257).
    EXPECT_EQ(lzwErrorOf({0x1F, 0x9D, 0x90, 0x41, 0x04, 0x02}),
              LZWCompressError::corrupt("code 258 beyond table 257"));
    // Without block mode code 256 is an ordinary code: 65, 66, then 256 = "AB".
    EXPECT_EQ(LZWCompress::decompress(Bytes{0x1F, 0x9D, 0x10, 0x41, 0x84, 0x00, 0x04}),
              (Bytes{0x41, 0x42, 0x41, 0x42}));
}

// In memory, and from the file, which the decoder reads a piece at a time (the larger fixtures
// span several pieces, and those that need the second, unpadded pass read the file again).
TEST(LzwDecode, FixturesDecodeAsTheManifestSays) {
    TempDir tmp;
    for (const char* name :
         {"empty.txt", "mixed12.bin", "mixed13.bin", "small10.txt", "random.bin", "text16.txt"}) {
        SCOPED_TRACE(name);
        const std::string fixture = std::string("lzw/") + name + ".Z";
        const auto rows = manifestEntries(fixture);
        ASSERT_EQ(rows.size(), 1u);
        const Bytes out = LZWCompress::decompress(readFile(fixturePath(fixture)));
        EXPECT_EQ(static_cast<int64_t>(out.size()), rows[0].size);
        EXPECT_EQ(sha256Hex(out), rows[0].sha256);
        LZWCompress::decompressFileTo(fixturePath(fixture), tmp / name, std::nullopt, false);
        EXPECT_EQ(sha256Hex(readFile(tmp / name)), rows[0].sha256);
    }
}

TEST(LzwDecodePeer, EveryCodeWidthWithClearCodesMatchesCompress) {
    TempDir tmp;
    const Bytes content = mixedContent();
    writeFile(tmp / "content.bin", content);
    for (int bits = 10; bits <= 16; ++bits) {
        SCOPED_TRACE(bits);
        const fs::path z = tmp / ("b" + std::to_string(bits) + ".Z");
        auto r = runShell("compress -c -b " + std::to_string(bits) + " < '" + (tmp / "content.bin").string() +
                              "' > '" + z.string() + "'",
                          {{"compress", "ncompress"}});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto d = runShell("compress -d -c < '" + z.string() + "' > '" + (tmp / "back.bin").string() + "'",
                          {{"compress", "ncompress"}});
        ASSERT_EQ(d.exitCode, 0) << d.err;
        ASSERT_EQ(readFile(tmp / "back.bin"), content);
        EXPECT_EQ(LZWCompress::decompress(readFile(z)), content);
    }
}

TEST(LzwDecode, DecompressFileReplacesOnlyWhatItShould) {
    TempDir tmp;
    const Bytes z = {0x1F, 0x9D, 0x90, 0x41, 0x02, 0x02};
    writeFile(tmp / "a.Z", z);
    writeText(tmp / "a", "old");
    EXPECT_EQ(LZWCompress::decompressFile(tmp / "a.Z"), tmp / "a");
    EXPECT_EQ(readFile(tmp / "a"), (Bytes{0x41, 0x41, 0x41}));
    EXPECT_FALSE(fs::exists(tmp / "a.Z"));

    writeFile(tmp / "b.z", z);
    EXPECT_EQ(LZWCompress::decompressFile(tmp / "b.z"), tmp / "b");

    // Another extension, or none, is refused and nothing changes.
    writeFile(tmp / "c.gz", z);
    writeFile(tmp / "noext", z);
    EXPECT_THROW(LZWCompress::decompressFile(tmp / "c.gz"), fs::filesystem_error);
    EXPECT_THROW(LZWCompress::decompressFile(tmp / "noext"), fs::filesystem_error);
    EXPECT_EQ(readFile(tmp / "noext"), z);
    EXPECT_TRUE(fs::exists(tmp / "c.gz"));

    // A folder at the output name is never removed; the input stays.
    writeFile(tmp / "d.Z", z);
    fs::create_directories(tmp / "d" / "keep");
    EXPECT_THROW(LZWCompress::decompressFile(tmp / "d.Z"), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(tmp / "d" / "keep"));
    EXPECT_TRUE(fs::exists(tmp / "d.Z"));

    // Corrupt input: the old output and the input stay.
    writeFile(tmp / "e.Z", Bytes{0x1F, 0x9D, 0x90, 0x2C, 0x03});
    writeText(tmp / "e", "previous");
    EXPECT_THROW(LZWCompress::decompressFile(tmp / "e.Z"), LZWCompressError);
    EXPECT_EQ(readFile(tmp / "e"), Bytes({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
    EXPECT_TRUE(fs::exists(tmp / "e.Z"));

    // A link at the output name is replaced, its target left alone.
    writeText(tmp / "target", "untouched");
    fs::create_symlink(tmp / "target", tmp / "f");
    writeFile(tmp / "f.Z", z);
    LZWCompress::decompressFile(tmp / "f.Z");
    EXPECT_FALSE(fs::is_symlink(tmp / "f"));
    EXPECT_EQ(readFile(tmp / "target"), Bytes({'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'}));
}

// A few kilobytes of .Z can stand for hundreds of megabytes: the file decoder streams its output
// in pieces (here several) and both decoders stop at the caller's limit, leaving nothing behind.
// Repeated text first: compress then keeps one full table for megabytes, so late codes stand
// for strings written long before, beyond the output the decoder still holds.
TEST(LzwDecodePeer, OutputIsStreamedAndCapped) {
    TempDir tmp;
    const Bytes mixed = mixedContent();
    Bytes content;
    while (content.size() < (size_t{3} << 20))
        content.insert(content.end(), mixed.begin(), mixed.begin() + 60000);
    while (content.size() < (size_t{8} << 20))
        content.insert(content.end(), mixed.begin(), mixed.end());
    content.resize(size_t{8} << 20);
    content.insert(content.end(), size_t{3} << 20, 0);
    writeFile(tmp / "big", content);
    auto r = runShell("compress -c < '" + (tmp / "big").string() + "' > '" + (tmp / "big.Z").string() + "'",
                      {{"compress", "ncompress"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Bytes z = readFile(tmp / "big.Z");
    const int64_t size = int64_t(content.size());

    EXPECT_EQ(LZWCompress::decompress(z, size), content);
    const auto tooLarge = LZWCompressError::outputTooLarge(size - 1);
    EXPECT_STREQ(tooLarge.what(),
                 ("decompressed data exceeds the limit of " + std::to_string(size - 1) + " bytes").c_str());
    try {
        LZWCompress::decompress(z, size - 1);
        ADD_FAILURE() << "the limit was not applied";
    } catch (const LZWCompressError& e) {
        EXPECT_EQ(e, tooLarge);
    }

    EXPECT_EQ(LZWCompress::decompressFile(tmp / "big.Z", size), tmp / "big");
    EXPECT_EQ(readFile(tmp / "big"), content);
    writeFile(tmp / "again.Z", z);
    EXPECT_THROW(LZWCompress::decompressFile(tmp / "again.Z", int64_t(1) << 20), LZWCompressError);
    EXPECT_TRUE(fs::exists(tmp / "again.Z"));
    EXPECT_FALSE(fs::exists(tmp / "again"));
    for (const auto& entry : fs::directory_iterator(tmp.path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".orvane-part-", 0), std::string::npos)
            << "a temporary file was left behind";
}
