#include <gtest/gtest.h>

#include <filesystem>

#include "diskkit/archives/LHAArchive.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

Bytes lhaText(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void appendLe32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

Bytes level0(const std::string& method, const Bytes& name, const Bytes& packed, uint32_t size, uint16_t crc) {
    Bytes h = {0, 0};
    h.insert(h.end(), method.begin(), method.end());
    appendLe32(h, static_cast<uint32_t>(packed.size()));
    appendLe32(h, size);
    appendLe32(h, 0);
    h.push_back(0x20);
    h.push_back(0);
    h.push_back(static_cast<uint8_t>(name.size()));
    h.insert(h.end(), name.begin(), name.end());
    put16(h, crc);
    h[0] = static_cast<uint8_t>(h.size() - 2);
    h.insert(h.end(), packed.begin(), packed.end());
    return h;
}

Bytes extHeader(uint8_t type, const Bytes& content) {
    Bytes e = {type};
    e.insert(e.end(), content.begin(), content.end());
    return e; // the next-size field is added when chaining
}

Bytes chain(const std::vector<Bytes>& headers) {
    Bytes out;
    put16(out, headers.empty() ? 0 : static_cast<uint32_t>(headers[0].size() + 2));
    for (size_t i = 0; i < headers.size(); ++i) {
        out.insert(out.end(), headers[i].begin(), headers[i].end());
        put16(out, i + 1 < headers.size() ? static_cast<uint32_t>(headers[i + 1].size() + 2) : 0);
    }
    return out;
}

Bytes level1(const Bytes& name, const std::vector<Bytes>& ext, const Bytes& data) {
    Bytes h = {0, 0};
    h.insert(h.end(), {'-', 'l', 'h', '0', '-'});
    const Bytes exts = chain(ext);
    appendLe32(h, static_cast<uint32_t>(data.size() + exts.size() - 2));
    appendLe32(h, static_cast<uint32_t>(data.size()));
    appendLe32(h, 0);
    h.push_back(0x20);
    h.push_back(1);
    h.push_back(static_cast<uint8_t>(name.size()));
    h.insert(h.end(), name.begin(), name.end());
    put16(h, lhaCRC16(data));
    h.push_back('U');
    h.insert(h.end(), exts.begin(), exts.end());
    h[0] = static_cast<uint8_t>(22 + name.size() + 5 - 2);
    h.insert(h.end(), data.begin(), data.end());
    return h;
}

Bytes level2(uint8_t os, const std::vector<Bytes>& ext, const Bytes& data) {
    Bytes h;
    put16(h, 0);
    h.insert(h.end(), {'-', 'l', 'h', '0', '-'});
    appendLe32(h, static_cast<uint32_t>(data.size()));
    appendLe32(h, static_cast<uint32_t>(data.size()));
    appendLe32(h, 0);
    h.push_back(0);
    h.push_back(2);
    put16(h, lhaCRC16(data));
    h.push_back(os);
    const Bytes exts = chain(ext);
    h.insert(h.end(), exts.begin(), exts.end());
    uint32_t size = static_cast<uint32_t>(h.size());
    if (os == 0x4B) {
        h.insert(h.end(), {0, 0});
        size -= 0; // stored size excludes the two extra bytes
    }
    h[0] = static_cast<uint8_t>(size);
    h[1] = static_cast<uint8_t>(size >> 8);
    h.insert(h.end(), data.begin(), data.end());
    return h;
}

std::vector<std::string> lhaPathsOf(const Bytes& archive) {
    std::vector<std::string> paths;
    for (const auto& m : LHAArchive::parseMembers(archive)) {
        paths.push_back(m.path);
    }
    return paths;
}

LHAError lhaErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const LHAError& e) {
        return e;
    }
    ADD_FAILURE() << "no LHAError";
    return LHAError::huffmanError();
}

class BitWriter {
public:
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> i) & 1));
            if (++n_ == 8) {
                out.push_back(acc_);
                n_ = 0;
            }
        }
    }
    Bytes finish() {
        while (n_ != 0) {
            put(0, 1);
        }
        return out;
    }
    Bytes out;

private:
    uint8_t acc_ = 0;
    int n_ = 0;
};

// One block whose tables are single symbols: `count` tokens, no bits per token. Position counts
// take 5 bits in -lh6-, -lh7- and -lhx-, 4 in -lh4- and -lh5-.
void singleSymbolBlock(BitWriter& w, uint32_t count, uint32_t literal, uint32_t position,
                       int positionBits = 5) {
    w.put(count, 16);
    w.put(0, 5);
    w.put(0, 5); // pre-table unused
    w.put(0, 9);
    w.put(literal, 9);
    w.put(0, positionBits);
    w.put(position, positionBits);
}

} // namespace

TEST(LhaRead, NamesBecomeRelativePaths) {
    const Bytes one = lhaText("x");
    Bytes a = level0("-lh0-", lhaText("."), one, 1, lhaCRC16(one));
    for (const Bytes& name :
         {lhaText("/"), lhaText("../../x"), Bytes{'a', '\\', 'b', 0xFF, 'c'}, lhaText("/abs//x/./")}) {
        const Bytes m = level0("-lh0-", name, one, 1, lhaCRC16(one));
        a.insert(a.end(), m.begin(), m.end());
    }
    EXPECT_EQ(lhaPathsOf(a), (std::vector<std::string>{"x", "a/b/c", "abs/x"}));
    // Folding keeps every member inside the folder; those it moved are told, as stored.
    std::vector<std::pair<std::string, std::string>> folded;
    const LHAArchive archive(a);
    for (const auto& f : archive.folded())
        folded.emplace_back(f.sourcePath, f.hostName);
    EXPECT_EQ(folded,
              (std::vector<std::pair<std::string, std::string>>{{"../../x", "x"}, {"/abs//x/./", "abs/x"}}));
    EXPECT_TRUE(lhaPathsOf({}).empty());
    EXPECT_TRUE(lhaPathsOf({0}).empty());
    Bytes junk = a;
    junk.push_back(0);
    junk.insert(junk.end(), 30, 0x55);
    EXPECT_EQ(lhaPathsOf(junk).size(), 3u);
    Bytes level5 = a;
    Bytes tail(22, 1);
    tail[20] = 5;
    level5.insert(level5.end(), tail.begin(), tail.end());
    EXPECT_STREQ(lhaErrorOf([&] { LHAArchive::parseMembers(level5); }).what(),
                 "LHA: unsupported header level 5");
}

// Folder and file name are joined with one separator, in either order of the extended headers.
TEST(LhaRead, ExtendedHeaderFoldersJoinTheName) {
    const Bytes data = lhaText("data");
    Bytes archive = level1(lhaText("f"), {extHeader(0x02, lhaText("dir"))}, data);
    for (const Bytes& m :
         {level1(lhaText("g"), {extHeader(0x02, Bytes{'d', 0xFF, 'e', 0xFF})}, data),
          level2('U', {extHeader(0x02, lhaText("dir")), extHeader(0x01, lhaText("f2"))}, data),
          level2('U', {extHeader(0x01, lhaText("f3")), extHeader(0x02, Bytes{'d', 0xFF})}, data),
          level2(0x4B, {extHeader(0x01, lhaText("k"))}, data)}) {
        archive.insert(archive.end(), m.begin(), m.end());
    }
    archive.push_back(0);
    EXPECT_EQ(lhaPathsOf(archive), (std::vector<std::string>{"dir/f", "d/e/g", "dir/f2", "d/f3", "k"}));
    LHAArchive lha(archive);
    for (const auto& m : lha.members()) {
        EXPECT_EQ(lha.decompressMember(m), data) << m.path;
    }
    // Extended headers too small to hold their own fields are refused.
    Bytes bad = level1(lhaText("f"), {}, data);
    bad[27 - 2 + 1] = 2; // first extended size = 2
    EXPECT_THROW(LHAArchive::parseMembers(bad), LHAError);
}

TEST(LhaRead, ExtractionChecksCrcAndLength) {
    // The catalogue's check value of CRC-16/ARC, and inputs that end inside and after an
    // eight-byte step.
    EXPECT_EQ(lhaCRC16(lhaText("123456789")), 0xBB3D);
    EXPECT_EQ(lhaCRC16(lhaText("12345678")), 0x3C9D);
    EXPECT_EQ(lhaCRC16(lhaText("1234567")), 0x9D68);
    EXPECT_EQ(lhaCRC16(Bytes{}), 0);
    TempDir tmp;
    const Bytes good = lhaText("good bytes");
    Bytes archive = level0("-lh0-", lhaText("one"), good, 10, lhaCRC16(good));
    Bytes second = level0("-lh0-", lhaText("dir\\two"), good, 10, 0x1234);
    Bytes third = level0("-lh0-", lhaText("three"), good, 10, lhaCRC16(good));
    archive.insert(archive.end(), second.begin(), second.end());
    archive.insert(archive.end(), third.begin(), third.end());
    // Each file is put in place as it is written, so the files before the bad one stay (their
    // caller removes a folder it made), but never a half-written or temporary one.
    for (const auto durability : {LHAArchive::Durability::durable, LHAArchive::Durability::scratch}) {
        SCOPED_TRACE(durability == LHAArchive::Durability::durable ? "durable" : "scratch");
        const fs::path out = tmp / (durability == LHAArchive::Durability::durable ? "kept" : "scratch");
        const LHAError e = lhaErrorOf([&] { LHAArchive(archive).extract(out, durability); });
        EXPECT_STREQ(e.what(), "LHA: CRC mismatch for 'dir/two'");
        EXPECT_EQ(readFile(out / "one"), good);
        EXPECT_FALSE(fs::exists(out / "three"));
        for (const auto& entry : fs::recursive_directory_iterator(out))
            EXPECT_TRUE(entry.is_directory() || entry.path() == out / "one") << entry.path();
    }

    // A stream that stops before the header's size is a truncated member, even when the CRC of
    // the short output would match. Here -lh5- ends at once with a zero block count.
    const Bytes empty;
    const Bytes shortStream = level0("-lh5-", lhaText("short"), Bytes{0, 0}, 100, lhaCRC16(empty));
    EXPECT_EQ(lhaErrorOf([&] { LHAArchive(shortStream).extract(tmp / "s"); }).kind(),
              LHAError::Kind::truncatedData);
    // A stored member copies its packed bytes whatever the unpacked size says.
    const Bytes stored = level0("-lz4-", lhaText("st"), good, 3, lhaCRC16(good));
    LHAArchive st(stored);
    EXPECT_EQ(st.decompressMember(st.members()[0]), good);
    // A cut-off packed stream cannot run on for the header's 4 GiB.
    const Bytes cut = level0("-lh5-", lhaText("cut"), Bytes{0xFF, 0xFF, 0x00}, 0xFFFFFFFF, 0);
    EXPECT_THROW(LHAArchive(cut).extract(tmp / "c"), LHAError);
}

// Scratch extractions skip only the waits for the disk: what they refuse is the same.
TEST(LhaRead, ExtractionNeverFollowsLinksOrRemovesFolders) {
    const Bytes data = lhaText("payload");
    const Bytes through = level0("-lh0-", lhaText("sub\\f"), data, 7, lhaCRC16(data));
    const Bytes replace = level0("-lh0-", lhaText("plain"), data, 7, lhaCRC16(data));
    const Bytes blocked = level0("-lh0-", lhaText("folder"), data, 7, lhaCRC16(data));
    for (const auto durability : {LHAArchive::Durability::durable, LHAArchive::Durability::scratch}) {
        SCOPED_TRACE(durability == LHAArchive::Durability::durable ? "durable" : "scratch");
        TempDir tmp;
        fs::create_directories(tmp / "outside");
        fs::create_directories(tmp / "out");
        fs::create_symlink(tmp / "outside", tmp / "out" / "sub");
        fs::create_symlink(tmp / "outside" / "file", tmp / "out" / "plain");
        EXPECT_THROW(LHAArchive(through).extract(tmp / "out", durability), fs::filesystem_error);
        EXPECT_TRUE(fs::is_empty(tmp / "outside"));
        LHAArchive(replace).extract(tmp / "out", durability);
        EXPECT_FALSE(fs::is_symlink(tmp / "out" / "plain"));
        EXPECT_EQ(readFile(tmp / "out" / "plain"), data);
        EXPECT_TRUE(fs::is_empty(tmp / "outside"));
        fs::create_directories(tmp / "out" / "folder" / "keep");
        EXPECT_THROW(LHAArchive(blocked).extract(tmp / "out", durability), fs::filesystem_error);
        EXPECT_TRUE(fs::is_directory(tmp / "out" / "folder" / "keep"));
    }
    // extractMember writes the given file and ignores folders.
    TempDir tmp;
    LHAArchive one(replace);
    one.extractMember(one.members()[0], tmp / "single.bin");
    EXPECT_EQ(readFile(tmp / "single.bin"), data);
}

// -lhx-: position symbol 18 reads 17 extra bits as one number and reaches 196605 bytes back.
TEST(LhaRead, LhxReachesFarBack) {
    BitWriter w;
    singleSymbolBlock(w, 65535, 'a', 0);
    singleSymbolBlock(w, 65535, 'a', 0);
    singleSymbolBlock(w, 1, 'b', 0);
    for (int i = 0; i < 3; ++i) {
        singleSymbolBlock(w, 65535, 'c', 0);
    }
    singleSymbolBlock(w, 1, 256, 18);
    w.put(196605 - 131072, 17);
    const Bytes packed = w.finish();
    Bytes expected(131070, 'a');
    expected.push_back('b');
    expected.insert(expected.end(), 196605, 'c');
    expected.insert(expected.end(), {'b', 'c', 'c'});
    const Bytes archive =
        level0("-lhx-", lhaText("far"), packed, static_cast<uint32_t>(expected.size()), lhaCRC16(expected));
    LHAArchive lha(archive);
    EXPECT_EQ(lha.decompressMember(lha.members()[0]), expected);
    // The same stream read as -lh5- has no symbol 18 and fails cleanly.
    Bytes asLh5 = archive;
    asLh5[5] = '5';
    EXPECT_THROW(LHAArchive(asLh5).decompressMember(LHAArchive(asLh5).members()[0]), LHAError);
}

// -lh4-'s position codes reach 8191 bytes back, twice its 4 KiB window: such a distance wraps
// around the window, as in the circular window of the classic decoders. Here 4106 back from the
// end of "a" x 4096 + "b" x 5 lands 11 bytes back, in the run of "a".
TEST(LhaRead, Lh4DistancesWrapAroundTheWindow) {
    BitWriter w;
    singleSymbolBlock(w, 4096, 'a', 0, 4);
    singleSymbolBlock(w, 5, 'b', 0, 4);
    singleSymbolBlock(w, 1, 256, 13, 4); // a 3-byte match, position symbol 13
    w.put(4106 - 4096, 12);
    const Bytes packed = w.finish();
    Bytes expected(4096, 'a');
    expected.insert(expected.end(), 5, 'b');
    expected.insert(expected.end(), 3, 'a');
    const Bytes archive =
        level0("-lh4-", lhaText("wrap"), packed, static_cast<uint32_t>(expected.size()), lhaCRC16(expected));
    LHAArchive lha(archive);
    EXPECT_EQ(lha.decompressMember(lha.members()[0]), expected);
}
