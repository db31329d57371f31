/*
 * Checks the LHA writer and the compressor beneath it, partly against fixed bytes and partly by
 * reading archives back. In the round trips addFile gathers members, finish returns the whole
 * archive as bytes, and LHAArchive parses them again. The fixed bytes catch a mistake that writer
 * and reader share, which a round trip would hide. A refused member must leave the writer as it
 * was, which the tests see in what finish returns afterwards.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <sys/mman.h>

#include "diskkit/archives/LH5Encoder.hpp"
#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Goes through mktime because the DOS stamps checked below hold local time. With tm_isdst at -1
// the C library works out whether summer time applies, so the hour is not shifted for a date like
// 7 June.
LHAWriter::Date localDate(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    // clock-ok: a fixed date, not the time of the run
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

Bytes roundTrip(const Bytes& data) {
    LHAWriter writer;
    writer.addFile("f", data);
    LHAArchive archive(writer.finish());
    return archive.decompressMember(archive.members().at(0));
}

} // namespace

TEST(LhaWrite, CompressorDeterminismVectors) {
    // An LH5 block opens with its token count in 16 bits, high byte first. Here that is 2: one
    // literal and a match of 32. The next vector has 10: seven literals for "abracad", a match of
    // 4, the space, and a match of 11.
    EXPECT_EQ(LH5Encoder::compress(Bytes(33, 0x41)),
              (Bytes{0x00, 0x02, 0x20, 0x04, 0x31, 0xE0, 0xB6, 0x63, 0xC0, 0x10}));
    EXPECT_EQ(LH5Encoder::compress(bytesOf("abracadabra abracadabra")),
              (Bytes{0x00, 0x0A, 0x38, 0x69, 0x69, 0x42, 0x40, 0x64, 0x0B, 0x3C, 0xBA,
                     0x90, 0xF4, 0xE3, 0x54, 0x00, 0x49, 0xF0, 0x43, 0xAB, 0xB5, 0x80}));
    EXPECT_TRUE(LH5Encoder::compress({}).empty());
    const Bytes random = pseudoRandomBytes(5000, 3);
    EXPECT_EQ(LH5Encoder::compress(random), LH5Encoder::compress(random));
}

TEST(LhaWrite, PackageMergeLimitsCodeLengths) {
    // Fibonacci weights would want a 20-bit code; the limit holds and the code stays complete.
    std::vector<uint64_t> freq{1, 1};
    while (freq.size() < 22) {
        freq.push_back(freq[freq.size() - 1] + freq[freq.size() - 2]);
    }
    const auto lengths = Huffman::lengthLimitedCodeLengths(freq, 16);
    double kraft = 0;
    for (uint8_t l : lengths) {
        ASSERT_GE(l, 1);
        ASSERT_LE(l, 16);
        // Lengths up to 16 make each term a multiple of 1/65536, which a double adds without
        // rounding, so the sum can be compared with exactly 1.
        kraft += 1.0 / double(1u << l);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);
    // Codes are handed out by length, then by index: the 1-bit symbol gets 0, the 2-bit one 10
    // (2), and the 3-bit ones 110 and 111 (6 and 7).
    EXPECT_EQ(Huffman::canonicalCodes({2, 1, 3, 3}), (std::vector<uint32_t>{2, 0, 6, 7}));
}

// Round trips through our reader cover matches at the window's edge, 256-byte runs, blocks of
// 16000 tokens, data that does not shrink, and a member the reader hands on in several pieces
// (matches reaching back across the point where one piece ends).
TEST(LhaWrite, CompressedMembersReadBack) {
    Bytes edge = pseudoRandomBytes(8192, 11);
    Bytes tail(edge.begin(), edge.begin() + 300);
    // The copied 300 bytes lie exactly 8192 bytes after their source, the farthest distance LH5's
    // 8 KiB window allows.
    edge.insert(edge.end(), tail.begin(), tail.end());
    Bytes noRepeats;
    for (uint32_t i = 0; noRepeats.size() < 16001; ++i) {
        noRepeats.push_back(static_cast<uint8_t>(i));
        noRepeats.push_back(static_cast<uint8_t>(i >> 8));
    }
    // The loop adds two bytes a turn and stops at 16002, so this drops one to reach the odd
    // length.
    noRepeats.resize(16001);
    std::string lines;
    for (int i = 0; lines.size() < 600000; ++i)
        lines += "line " + std::to_string(i * 7919 % 100003) + " of the Workbench disk\n";
    // In the fifth input the last run is 258 long: a full 256-byte match leaves two bytes, fewer
    // than LH5's shortest match of three.
    const std::vector<Bytes> inputs = {Bytes(100000, 0x00),
                                       edge,
                                       noRepeats,
                                       pseudoRandomBytes(70000, 5),
                                       bytesOf(std::string(3000, 'x') + "abc" + std::string(258, 'x')),
                                       bytesOf(lines)};
    for (const auto& input : inputs) {
        EXPECT_EQ(roundTrip(input), input);
    }
}

TEST(LhaWrite, MemberHeaderLayout) {
    LHAWriter::Options options;
    options.fixedDate = localDate(2021, 3, 15, 13, 45, 59);
    LHAWriter writer(options);
    writer.addFile("a", Bytes(32, 0x41));
    writer.addFile("/x//y/", Bytes(33, 0x41));
    const Bytes archive = writer.finish();
    // 1-byte name: 25-byte header, size byte 23, stored because 32 bytes are never packed.
    EXPECT_EQ(archive[0], 23);
    EXPECT_EQ(std::string(archive.begin() + 2, archive.begin() + 7), "-lh0-");
    // The upper half 0x526F is year 41 after 1980, month 3, day 15. The lower half 0x6DBD is 13:45
    // and 29 two-second units, so 59 seconds are stored as 58.
    EXPECT_EQ(readLE32(archive, 15), 0x526F6DBDu);
    EXPECT_EQ(archive[19], 0x20);
    uint8_t sum = 0;
    // The checksum starts after the size byte and itself, and wraps at 256.
    for (size_t i = 2; i < 25; ++i) {
        sum = static_cast<uint8_t>(sum + archive[i]);
    }
    EXPECT_EQ(archive[1], sum);
    const size_t second = 25 + 32;
    EXPECT_EQ(std::string(archive.begin() + second + 2, archive.begin() + second + 7), "-lh5-");
    // Folders joined with "\" so that lhasa and Amiga LhA keep them.
    EXPECT_EQ(Bytes(archive.begin() + second + 22, archive.begin() + second + 25), (Bytes{'x', '\\', 'y'}));
    EXPECT_EQ(archive.back(), 0);
    // Calling finish must not use up or change the members gathered so far.
    EXPECT_EQ(writer.finish(), archive);

    LHAArchive back(archive);
    ASSERT_EQ(back.members().size(), 2u);
    EXPECT_EQ(back.members()[1].path, "x/y");
    EXPECT_EQ(back.decompressMember(back.members()[1]), Bytes(33, 0x41));
}

TEST(LhaWrite, DatesNamesAndRefusals) {
    // Years are stored in seven bits from 1980, so 1975 is held at 0 and 2150 at 127 (2107)
    // instead of wrapping. Month and day stay as given.
    EXPECT_EQ(LHAWriter::dosDateTime(localDate(1975, 6, 7, 8, 9, 10)) >> 25, 0u);
    EXPECT_EQ((LHAWriter::dosDateTime(localDate(1975, 6, 7, 8, 9, 10)) >> 16) & 0x1FF, (6u << 5) | 7u);
    EXPECT_EQ(LHAWriter::dosDateTime(localDate(2150, 1, 1, 0, 0, 0)) >> 25, 127u);

    // The name literal below is split because the "e" after \xAC would otherwise be read as
    // another hex digit. That "e" and the combining accent after it come out as the single byte
    // 0xE9.
    LHAWriter writer;
    // Characters outside Latin-1 become "?", never a separator or NUL (U+2F2F ends in 0x2F).
    writer.addFile("\xE2\xBC\xAF\xE2\x82\xAC"
                   "e\xCC\x81.txt",
                   Bytes{1});
    const Bytes archive = writer.finish();
    EXPECT_EQ(Bytes(archive.begin() + 22, archive.begin() + 22 + archive[21]),
              (Bytes{'?', '?', 0xE9, '.', 't', 'x', 't'}));

    const Bytes before = writer.finish();
    for (const std::string& bad : {std::string(""), std::string("//"), std::string(232, 'n')}) {
        EXPECT_THROW(writer.addFile(bad, Bytes{1}), LHAError) << bad.size();
    }
    writer.addFile(std::string(231, 'n'), Bytes{1});
    EXPECT_THROW(writer.addFile(std::string(117, 'n') + "/" + std::string(116, 'n'), Bytes{1}), LHAError);
    // Only the 231-byte name may add to the archive: 24 header bytes, the name and one data byte.
    // A trace of any refused member would make the size differ.
    EXPECT_EQ(writer.finish().size(), before.size() + 24 + 231 + 1);
}

// 4 GiB would wrap the 32-bit size fields; it is refused before a byte is read.
TEST(LhaWrite, RefusesFilesOf4GiB) {
    const size_t size = (size_t{1} << 32);
    // Reserves address space without committing 4 GiB of memory.
    void* region = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    LHAWriter writer;
    try {
        writer.addFile("huge.bin", ByteView(static_cast<const uint8_t*>(region), size));
        ADD_FAILURE() << "a 4 GiB member was accepted";
    } catch (const LHAError& e) {
        EXPECT_EQ(e.kind(), LHAError::Kind::memberTooLarge);
    }
    munmap(region, size);
    EXPECT_EQ(writer.finish(), Bytes{0});
}

TEST(LhaWrite, FolderPackingIsDeterministicAndSkipsLinks) {
    TempDir tmp;
    EXPECT_EQ(LHAWriter::archive(tmp.path()), Bytes{0});
    fs::create_directories(tmp / "b" / "empty");
    writeText(tmp / "b" / "z.txt", "zzz");
    writeText(tmp / "a.txt", "aaa");
    writeText(tmp / ".hidden", "h");
    fs::create_symlink("/etc/passwd", tmp / "link");
    fs::create_symlink("b", tmp / "dirlink");
    LHAWriter::Options options;
    options.fixedDate = localDate(2020, 1, 2, 3, 4, 6);
    const Bytes first = LHAWriter::archive(tmp.path(), options);
    EXPECT_EQ(first, LHAWriter::archive(tmp.path(), options));
    LHAArchive archive(first);
    std::vector<std::string> paths;
    for (const auto& m : archive.members()) {
        paths.push_back(m.path);
    }
    // Were links followed, "link" and "dirlink/z.txt" would be listed too. The empty folder gets
    // no member, and names come in byte order, "." before "a".
    EXPECT_EQ(paths, (std::vector<std::string>{".hidden", "a.txt", "b/z.txt"}));
}
