/*
 * Builds small PREF files and Amiga load files in memory, writes them to a temporary directory,
 * runs PrefsPatcher on them and checks the result byte by byte at computed offsets. The preference
 * patches signal refusal by throwing ToolingError, while the library patch returns false and
 * reports through a callback, except for disk faults, which it throws. Several tests patch one
 * path repeatedly, so the order of the steps inside them matters. Where a patch is refused after
 * reading a file, the tests for keymaps and libraries also check that the file kept its old bytes.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/PrefsPatcher.hpp"
#include "diskkit/formats/ToolingError.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/HunkFiles.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {

void prefsAppend32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (24 - 8 * i)));
}

// The size field holds the unpadded length, and the pad byte that keeps the next chunk on an even
// offset is not counted in it. Five data bytes therefore store size 5 but take up 6.
void appendPrefsChunk(Bytes& b, const std::string& id, const Bytes& data) {
    b.insert(b.end(), id.begin(), id.end());
    prefsAppend32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2 != 0)
        b.push_back(0);
}

// The FORM size counts the 4-byte type and the chunks but not the 8 bytes before them, which is
// why the tests expect the field at offset 4 to equal the file size minus 8.
Bytes prefForm(const Bytes& chunks) {
    Bytes b{'F', 'O', 'R', 'M'};
    prefsAppend32(b, uint32_t(4 + chunks.size()));
    b.insert(b.end(), {'P', 'R', 'E', 'F'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

// Makes a PTRN body of 24 fixed bytes followed by the name without a NUL. Bytes 22 and 23 are the
// big-endian name length, so a staleHighByte of 1 with the 7-character "Old.pic" reads as 0x0107,
// or 263. The first 16 bytes are distinct so that a shifted or overwritten byte shows up.
Bytes ptrnData(const std::string& name, uint8_t staleHighByte = 0) {
    Bytes d(24);
    for (size_t i = 0; i < 16; ++i)
        d[i] = uint8_t(0xA0 + i);
    d[16] = 0;
    d[17] = 1; // which
    d[19] = 0x05;
    d[20] = 1;
    d[21] = 3;
    d[22] = staleHighByte;
    d[23] = uint8_t(name.size());
    d.insert(d.end(), name.begin(), name.end());
    return d;
}

// Only ToolingError is turned into text; an exception of another type escapes and fails the test.
// A call that succeeds yields a marker that matches none of the expected messages.
std::string prefsErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ToolingError& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(PrefsPatch, BackdropPatternReplacesNameAndSizes) {
    TempDir dir;
    Bytes chunks;
    appendPrefsChunk(chunks, "PRHD", {0, 0, 0, 0, 0}); // odd size: a pad byte follows
    appendPrefsChunk(chunks, "PTRN", ptrnData("Old.pic", 0x01));
    appendPrefsChunk(chunks, "ZZZZ", {9, 9});
    const auto path = dir / "WBPattern.prefs";
    writeFile(path, prefForm(chunks));
    ::chmod(path.c_str(), 0751);
    PrefsPatcher::patchWBPattern(path.string(), "Work:Backdrops/Blue.iff");

    Bytes after = readFile(path);
    EXPECT_EQ(readBE32(after, 4), after.size() - 8);
    // The PTRN chunk starts at 26: 12 bytes of FORM header, 8 of PRHD header, then 5 data bytes
    // and their pad. It stays there after patching because the chunks before it keep their size.
    const size_t ptrn = 12 + 8 + 6;
    ASSERT_EQ(std::string(after.begin() + ptrn, after.begin() + ptrn + 4), "PTRN");
    const std::string name = "Work:Backdrops/Blue.iff";
    EXPECT_EQ(readBE32(after, ptrn + 4), 24 + name.size());
    // The first 22 bytes do not depend on the name, so an empty one is enough to rebuild what must
    // survive. The comparison stops just before the length field, which the patch rewrites.
    const Bytes oldData = ptrnData("");
    EXPECT_TRUE(std::equal(oldData.begin(), oldData.begin() + 22, after.begin() + ptrn + 8));
    // The whole 16-bit length is written, so a stale high byte cannot make it 256 + n.
    EXPECT_EQ(readBE16(after, ptrn + 8 + 22), name.size());
    EXPECT_EQ(
        std::string(after.begin() + int64_t(ptrn + 32), after.begin() + int64_t(ptrn + 32 + name.size())),
        name);
    // 24 + 23 is odd: a pad byte, then the following chunk intact.
    const size_t next = ptrn + 8 + 24 + name.size() + 1;
    EXPECT_EQ(after[next - 1], 0);
    EXPECT_EQ(std::string(after.begin() + int64_t(next), after.begin() + int64_t(next) + 4), "ZZZZ");
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mode set before the patch must survive it, whichever way the file is written back.
    EXPECT_EQ(st.st_mode & 07777, 0751u);

    // Non-Latin-1 names are stored as UTF-8; errors name the file.
    PrefsPatcher::patchWBPattern(path.string(), "\xE2\x82\xAC");
    after = readFile(path);
    EXPECT_EQ(readBE16(after, ptrn + 8 + 22), 3);
    // One byte less than the 24 fixed bytes, so there is no complete length field to write.
    Bytes small;
    appendPrefsChunk(small, "PTRN", Bytes(23, 0));
    writeFile(dir / "small", prefForm(small));
    EXPECT_EQ(prefsErrorOf([&] { PrefsPatcher::patchWBPattern((dir / "small").string(), "x"); }),
              "PTRN chunk too small (23)");
    Bytes none;
    appendPrefsChunk(none, "PRHD", Bytes(6, 0));
    writeFile(dir / "none", prefForm(none));
    EXPECT_EQ(prefsErrorOf([&] { PrefsPatcher::patchWBPattern((dir / "none").string(), "x"); }),
              "No PTRN chunk found in: " + (dir / "none").string());
    writeText(dir / "text", "hello world, not a pref file");
    EXPECT_EQ(prefsErrorOf([&] { PrefsPatcher::patchWBPattern((dir / "text").string(), "x"); }),
              "Not a valid PREF IFF file: " + (dir / "text").string());
    EXPECT_EQ(prefsErrorOf([&] { PrefsPatcher::patchWBPattern((dir / "missing").string(), "x"); }),
              "Cannot read: " + (dir / "missing").string());
}

TEST(PrefsPatch, KeymapInClassicInputPrefsFixedField) {
    TempDir dir;
    // The fixed form has a 16-byte name field and 28 bytes of other settings. Each of those holds
    // its own offset, so any byte that moves or changes is caught.
    Bytes input(44);
    std::copy_n("usa", 3, input.begin());
    for (size_t i = 16; i < 44; ++i)
        input[i] = uint8_t(i);
    Bytes chunks;
    appendPrefsChunk(chunks, "PRHD", Bytes(6, 0));
    appendPrefsChunk(chunks, "INPT", input);
    const Bytes original = prefForm(chunks);
    const auto path = dir / "input.prefs";
    writeFile(path, original);

    EXPECT_EQ(PrefsPatcher::patchKeymap(path.string(), "d"), "usa");
    Bytes after = readFile(path);
    ASSERT_EQ(after.size(), original.size());
    // Data of the INPT chunk starts at 34: FORM header 12, the whole PRHD chunk 14, INPT chunk
    // header 8.
    const size_t data = 12 + 14 + 8;
    EXPECT_EQ(after[data], 'd');
    // The rest of the field has to be cleared; otherwise the "sa" of the longer "usa" would remain
    // behind the new "d".
    EXPECT_TRUE(
        std::all_of(after.begin() + data + 1, after.begin() + data + 16, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(after.begin() + data + 16, after.end(), original.begin() + data + 16));
    EXPECT_EQ(PrefsPatcher::patchKeymap(path.string(), "gb"), "d");

    // Sixteen characters do not fit the field with its NUL.
    const Bytes before = readFile(path);
    EXPECT_THROW(PrefsPatcher::patchKeymap(path.string(), "abcdefghijklmnop"), ToolingError);
    EXPECT_EQ(readFile(path), before);
}

TEST(PrefsPatch, KeymapLengthPrefixedForm) {
    TempDir dir;
    Bytes chunks;
    // Here a 16-bit length precedes the name instead of a fixed field. Replacing "usa" by "d"
    // drops two bytes, so the chunk goes from 10 to 8, the bytes after the name move up unchanged,
    // and both the chunk size and the FORM size must follow.
    appendPrefsChunk(chunks, "INPT", {0, 3, 'u', 's', 'a', 0, 7, 7, 7, 7});
    const auto path = dir / "input.prefs";
    writeFile(path, prefForm(chunks));
    EXPECT_EQ(PrefsPatcher::patchKeymap(path.string(), "d"), "usa");
    Bytes after = readFile(path);
    EXPECT_EQ(readBE32(after, 16), 8u);
    EXPECT_EQ(Bytes(after.begin() + 20, after.end()), (Bytes{0, 1, 'd', 0, 7, 7, 7, 7}));
    EXPECT_EQ(readBE32(after, 4), after.size() - 8);

    Bytes latin;
    // The old name holds a byte above 0x7F. It is reported as a single "?" for the whole two-byte
    // name, and the patch still goes through.
    appendPrefsChunk(latin, "INPT", {0, 2, 0xE9, 'a'});
    writeFile(path, prefForm(latin));
    EXPECT_EQ(PrefsPatcher::patchKeymap(path.string(), "usa"), "?");

    Bytes noInput;
    appendPrefsChunk(noInput, "PRHD", Bytes(6, 0));
    writeFile(path, prefForm(noInput));
    EXPECT_EQ(prefsErrorOf([&] { PrefsPatcher::patchKeymap(path.string(), "d"); }),
              "INPT chunk not found in: " + path.string());
    // A length that runs past the chunk is no layout we know: refused, unchanged.
    Bytes bogus;
    appendPrefsChunk(bogus, "INPT", {0x40, 0x00, 'x', 'y'});
    writeFile(path, prefForm(bogus));
    EXPECT_THROW(PrefsPatcher::patchKeymap(path.string(), "d"), ToolingError);
    EXPECT_EQ(readFile(path), prefForm(bogus));
}

namespace {

using Hunk = OrvaneTesting::LoadFileHunk;
constexpr uint32_t hunkCode = OrvaneTesting::hunkCodeID, hunkData = OrvaneTesting::hunkDataID,
                   hunkReloc32 = OrvaneTesting::hunkReloc32ID;

// A resident library's code: RomTag at 0 (name pointer at 14, id string at 18), a pointer to the
// name at 24, the name at 28 and the id string at 44.
Bytes libraryCode() {
    return OrvaneTesting::residentLibraryCode("old.library", "old 1.0");
}

Bytes loadFile(const std::vector<Hunk>& hunks) {
    return OrvaneTesting::amigaLoadFile(hunks);
}

struct PatchRun {
    bool ok;
    std::vector<std::string> info;
    std::vector<std::string> errors;
};

// Collects both message streams for one run. Exceptions are not caught here, so the disk fault
// test can tell a throw from a refusal, which is ok == false plus an error text.
PatchRun patchPrefs(const std::filesystem::path& path, const std::string& name) {
    PatchRun r{};
    r.ok = PrefsPatcher::patchLibraryName(
        path.string(), name, [&](const std::string& s) { r.info.push_back(s); },
        [&](const std::string& s) { r.errors.push_back(s); });
    return r;
}

} // namespace

TEST(PrefsPatch, LibraryNameGrowsTheHunkAndItsSizeEntry) {
    TempDir dir;
    const auto path = dir / "new.library";
    // Four places are relocated against hunk 0, but only those whose value is the old name's
    // offset, 28 (0x1c), may be redirected: 14 and 24. Offset 18 points to the id string at 44 and
    // has to keep that value.
    Hunk code{hunkCode, libraryCode(), {{0, {2, 14, 18, 24}}}, 0x80000000};
    Hunk data{hunkData, Bytes(8, 0), {{0, {0}}}};
    writeFile(path, loadFile({code, data}));
    PatchRun r = patchPrefs(path, "new.lib");
    ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
    ASSERT_EQ(r.info.size(), 3u);
    EXPECT_EQ(r.info[0], "patch-library-name: old ln_Name = 'old.library' at code offset 0x1c");
    EXPECT_EQ(r.info[1], "patch-library-name: patching 2 site(s): [\"0xe\", \"0x18\"]");
    EXPECT_EQ(r.info[2], "patch-library-name: '" + path.string() + "' patched \u2014 ln_Name now 'new.lib'");

    const Bytes after = readFile(path);
    // Size table: 15 + 2 longwords, fast-memory flag kept; code length the same.
    EXPECT_EQ(readBE32(after, 20), 0x80000000u | 17u);
    EXPECT_EQ(readBE32(after, 24), 2u);
    EXPECT_EQ(readBE32(after, 28), hunkCode);
    EXPECT_EQ(readBE32(after, 32), 17u);
    const size_t codeStart = 36;
    // The new name is appended at the end of the 60-byte code instead of overwriting the old one,
    // so both pointers become 60. "new.lib" with its NUL is 8 bytes, which gives the 2 extra
    // longwords.
    EXPECT_EQ(readBE32(after, codeStart + 14), 60u);
    EXPECT_EQ(readBE32(after, codeStart + 24), 60u);
    EXPECT_EQ(readBE32(after, codeStart + 18), 44u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data() + codeStart + 60)), "new.lib");
    EXPECT_EQ(readBE32(after, codeStart + 68), hunkReloc32);
    // The data hunk follows unchanged.
    const Bytes before = loadFile({code, data});
    // From the end of the old code onward, relocation table included, the bytes are the same, only
    // 8 further on.
    EXPECT_TRUE(std::equal(before.begin() + 36 + 60, before.end(), after.begin() + 36 + 68));
}

TEST(PrefsPatch, LibraryNameUsesTheCodeHunksOwnRelocations) {
    TempDir dir;
    const auto path = dir / "x.library";
    // Hunk 0 is chip-memory code and is passed over; the library code is hunk 1. A relocation
    // against hunk 0 whose value happens to equal the name offset must not be touched.
    Hunk chip{0x400003E9, Bytes(8, 0)};
    Hunk code{hunkCode, libraryCode(), {{0, {24}}, {1, {14}}}};
    writeFile(path, loadFile({chip, code}));
    PatchRun r = patchPrefs(path, "abc");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info[1], "patch-library-name: patching 1 site(s): [\"0xe\"]");
    const Bytes after = readFile(path);
    // Offset 24 is the size entry of hunk 1, since the entry of hunk 0 sits at 20.
    EXPECT_EQ(readBE32(after, 24), 16u);         // 15 + 1 longword for "abc\0"
    const size_t codeStart = 28 + 8 + 8 + 4 + 8; // header, chip hunk with its end marker, code head
    EXPECT_EQ(readBE32(after, codeStart + 14), 60u);
    EXPECT_EQ(readBE32(after, codeStart + 24), 28u);

    // Without relocations the RomTag's own name field is the one site.
    writeFile(path, loadFile({Hunk{hunkCode, libraryCode()}}));
    r = patchPrefs(path, "abcd");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info[1], "patch-library-name: patching 1 site(s): [\"0xe\"]");
    // "abcd" needs 5 bytes with its NUL, which is rounded up to 8, so the entry grows from 15 to
    // 17 longwords.
    EXPECT_EQ(readBE32(readFile(path), 20), 17u);
}

TEST(PrefsPatch, LibraryNameRefusals) {
    TempDir dir;
    const auto path = dir / "f";
    struct Case {
        Bytes file;
        std::string error;
    };
    Bytes noTag = libraryCode();
    noTag[0] = 0;
    Bytes farName = libraryCode();
    // The value comes before the offset: this sets the name pointer at 14 far beyond the 60 bytes
    // of code.
    writeBE32(farName, 0x100000, 14);
    // A size-table entry smaller than the code cannot be grown safely.
    Bytes smallEntry = loadFile({Hunk{hunkCode, libraryCode()}});
    writeBE32(smallEntry, 3, 20);
    // Each file fails a different check, and the exact message shows which one. In the second, a
    // code hunk does exist but stands behind a data hunk, and it is not accepted there, unlike one
    // behind a chip-memory code hunk.
    const std::vector<Case> cases = {
        {Bytes{'d', 'a', 't', 'a', 0, 0, 0, 0}, "patch-library-name: not an Amiga HUNK file"},
        {loadFile({Hunk{hunkData, Bytes(8, 0)}, Hunk{hunkCode, libraryCode()}}),
         "patch-library-name: HUNK_CODE not found"},
        {loadFile({Hunk{hunkCode, noTag}}), "patch-library-name: RomTag (0x4AFC) not found in code"},
        {loadFile({Hunk{hunkCode, farName}}), "patch-library-name: rt_Name offset 0x100000 out of range"},
        {smallEntry, "patch-library-name: hunk size table entry is smaller than the code; refusing to patch"},
    };
    for (const auto& c : cases) {
        writeFile(path, c.file);
        PatchRun r = patchPrefs(path, "n.library");
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0], c.error);
        EXPECT_EQ(readFile(path), c.file);
    }
    // A file that cannot be opened because it is absent is an ordinary refusal with a message, not
    // an exception.
    PatchRun missing = patchPrefs(dir / "missing", "x");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.errors.at(0), "patch-library-name: cannot read '" + (dir / "missing").string() + "'");
}

// A disk that fails while the library is read or written back is thrown, the file the old one or
// the whole patched one; only a run the disk did not fail patches it. A failed write told as
// "cannot patch" left the build's library out as if it were of a kind the patcher does not know.
TEST(PrefsPatch, LibraryNameDiskFaultIsThrownNotRefused) {
    TempDir dir;
    const auto path = dir / "emulation.library";
    const Bytes original = loadFile({Hunk{hunkCode, libraryCode(), {{0, {14, 24}}}}});
    Bytes patched;
    int threw = 0;
    failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        // The original is restored before arm(), so each round starts from the same bytes and the
        // setup write comes before the fault is armed.
        writeFile(path, original);
        arm();
        PatchRun r{};
        if (threwForTheFault([&] { r = patchPrefs(path, "cybergraphics.library"); })) {
            ++threw;
            const Bytes after = readFile(path);
            // After a throw the file must be entirely old or entirely new. patched is filled in by
            // the round with n == 0, so that round has to come first for the second half of this
            // check to mean anything.
            EXPECT_TRUE(after == original || after == patched) << "failed call " << n;
            return;
        }
        EXPECT_TRUE(r.ok) << "failed call " << n << ": " << (r.errors.empty() ? "" : r.errors[0]);
        if (n == 0) {
            patched = readFile(path);
            const std::string name = "cybergraphics.library";
            EXPECT_NE(std::search(patched.begin(), patched.end(), name.begin(), name.end()), patched.end());
        } else {
            // A round may also finish without throwing although n is not 0; it then has to leave
            // exactly the same bytes as the undisturbed run.
            EXPECT_EQ(readFile(path), patched) << "failed call " << n;
        }
    });
    // Guards against a test that passes emptily because no injected fault ever reached the
    // patcher.
    EXPECT_GT(threw, 0);
}
