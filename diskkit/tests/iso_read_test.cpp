/*
 * Checks the ISO 9660 reader against fixtures with a manifest, against isoinfo and diff on freshly
 * built images, and against images whose bytes are patched on purpose. Walks are turned into maps
 * from path to size or hash, so one comparison covers names, structure and contents. The patching
 * tests build an image with a disc tool, find a directory record by its name bytes, overwrite
 * fields at fixed distances from that name and open the result anew. Extraction goes into folders
 * of a temporary directory, where the tests also look for files written beside the target.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/iso9660/ISO9660Image.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using OrvaneTesting::pseudoRandomBytes;
using OrvaneTesting::readFile;
using OrvaneTesting::runTool;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

// Returns a copy of the error so that a test can compare all of it or just its kind. If nothing is
// thrown, the test is already marked failed and the returned notAnISO merely lets it run on;
// exceptions of other types pass through.
template <typename F> ISO9660Error isoError(F f) {
    try {
        f();
    } catch (const ISO9660Error& e) {
        return e;
    }
    ADD_FAILURE() << "no ISO9660Error thrown";
    return ISO9660Error::notAnISO();
}

void putIsoSource(const fs::path& path, const Bytes& data) {
    fs::create_directories(path.parent_path());
    OrvaneTesting::writeFile(path, data);
}

// path -> size (-1 for directories) as our reader walks the image.
std::map<std::string, int64_t> walkImage(ISO9660Image& iso) {
    std::map<std::string, int64_t> out;
    iso.walk([&](const std::string& path, const ISO9660Image::Entry& e) {
        // The -1 keeps a directory apart from an empty file, whose size is 0.
        out[path] = e.isDirectory ? -1 : e.size;
    });
    return out;
}

// The same map from `isoinfo -l` (or `-J -l`), names cleaned as every reader shows them.
std::map<std::string, int64_t> isoinfoListing(const fs::path& image, bool joliet) {
    std::vector<std::string> argv = {"isoinfo", "-i", image.string(), "-l"};
    if (joliet)
        argv.insert(argv.begin() + 1, "-J");
    auto r = runTool(argv, "genisoimage");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, int64_t> out;
    // isoinfo prints names as Latin-1, with "_" for characters beyond it.
    std::istringstream in(latin1ToUtf8(Bytes(r.out.begin(), r.out.end())));
    std::string line, dir;
    while (std::getline(in, line)) {
        if (line.rfind("Directory listing of ", 0) == 0) {
            // The prefix is 21 characters long. The trailing slash of the printed path stays,
            // since names are appended to it directly below; the root becomes an empty string.
            dir = line.substr(21);
            dir = dir.substr(1); // leading "/"
            continue;
        }
        size_t bracket = line.find("]  ");
        // Entry lines begin with a mode column, "d" or "-", and have the name after "]  ";
        // everything else isoinfo prints is skipped.
        if (line.empty() || (line[0] != 'd' && line[0] != '-') || bracket == std::string::npos)
            continue;
        std::string name = line.substr(bracket + 3);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (name == "." || name == "..")
            continue;
        // The version has to go before the dot: "ABC.;1" becomes "ABC." and then "ABC". The other
        // way round, the dot would not be at the end yet.
        if (auto semi = name.rfind(';'); semi != std::string::npos)
            name.erase(semi);
        if (!name.empty() && name.back() == '.')
            name.pop_back();
        // Skips the ten characters of the mode column; three numbers are read and dropped to reach
        // the size.
        std::istringstream fields(line.substr(10));
        int64_t a, b, c, size;
        fields >> a >> b >> c >> size;
        out[dir + name] = line[0] == 'd' ? -1 : size;
    }
    return out;
}

void expectIsoTreesEqual(const fs::path& a, const fs::path& b) {
    auto diff = runTool({"diff", "-r", a.string(), b.string()}, "diffutils");
    EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;
}

// Gives the offset of the first match. Without a match the test is marked failed but goes on, with
// the size of the data as the offset.
size_t findBytes(const Bytes& hay, const Bytes& needle) {
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    EXPECT_NE(it, hay.end()) << "pattern not found in image";
    return size_t(it - hay.begin());
}

// Overwrites bytes in place, so the image keeps its length and its other offsets. The patch has to
// fit inside the file.
void patch(const fs::path& image, size_t offset, const Bytes& bytes) {
    Bytes data = readFile(image);
    std::copy(bytes.begin(), bytes.end(), data.begin() + std::ptrdiff_t(offset));
    OrvaneTesting::writeFile(image, data);
}

Bytes ascii(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Built without -J, so the image has no Joliet tree and the reader must use the short upper-case
// names.
fs::path makeLevel1Image(const TempDir& dir, const fs::path& src) {
    auto image = dir / "plain.iso";
    auto r = runTool({"genisoimage", "-quiet", "-o", image.string(), src.string()}, "genisoimage");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return image;
}

} // namespace

TEST(IsoRead, FixturesListAndReadAsManifest) {
    for (std::string fixture : {"iso/iso-joliet.iso", "iso/iso-plain.iso"}) {
        SCOPED_TRACE(fixture);
        ISO9660Image iso(OrvaneTesting::fixturePath(fixture));
        EXPECT_EQ(iso.joliet(), fixture == "iso/iso-joliet.iso");
        std::map<std::string, std::string> ours;
        iso.walk([&](const std::string& path, const ISO9660Image::Entry& e) {
            // Files are read from inside the walk's own callback, so reading must not disturb the
            // walk.
            ours[path] = e.isDirectory ? "dir" : OrvaneTesting::sha256Hex(iso.readFile(e));
        });
        std::map<std::string, std::string> expected;
        for (const auto& row : OrvaneTesting::manifestEntries(fixture))
            expected[row.path] = row.type == "dir" ? "dir" : row.sha256;
        EXPECT_EQ(ours, expected);
    }
    ISO9660Image plain(OrvaneTesting::fixturePath("iso/iso-plain.iso"));
    EXPECT_EQ(plain.entry("install/c/dir")->size, 3000);
    // A path that goes on below a file is simply not found, whereas listing a file is an error
    // that carries the path as it was given.
    EXPECT_FALSE(plain.entry("README.TXT/x").has_value());
    EXPECT_EQ(isoError([&] { plain.list("README.TXT"); }), ISO9660Error::pathNotFound("README.TXT"));
    EXPECT_TRUE(plain.directoryExists("/INSTALL//LIBS/"));
    EXPECT_FALSE(plain.directoryExists("ABC"));
}

TEST(IsoRead, DescriptorsNamesAndDates) {
    TempDir dir;
    auto small = dir / "small.iso";
    // One byte short of 17 sectors (17 * 2048 = 34816), so the descriptor in sector 16 is
    // incomplete. The 40000 bytes below do hold that sector, but without its "CD001" mark; both
    // give the same error.
    OrvaneTesting::writeFile(small, Bytes(34815, 0));
    EXPECT_EQ(isoError([&] { ISO9660Image iso(small); }), ISO9660Error::notAnISO());
    auto noMagic = dir / "nomagic.iso";
    OrvaneTesting::writeFile(noMagic, Bytes(40000, 0));
    EXPECT_EQ(isoError([&] { ISO9660Image iso(noMagic); }), ISO9660Error::notAnISO());

    auto name = [](const std::string& raw, bool joliet) {
        return ISO9660Image::decodeName(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), joliet);
    };
    EXPECT_EQ(name("README.TXT;1", false), "README.TXT");
    EXPECT_EQ(name("ABC.;1", false), "ABC");
    EXPECT_EQ(name("A\xE9", false), "A_");
    EXPECT_EQ(name(";1", false), "");
    // One trailing dot is dropped, not all of them.
    EXPECT_EQ(name("...", false), ".."); // the host naming rule gives it a name when extracted
    EXPECT_EQ(name("A/B", false), "A_B");
    // Joliet names take two bytes per character, high byte first. The explicit lengths are needed
    // because the strings contain zero bytes.
    EXPECT_EQ(name(std::string("\0.\0.\0/\0x", 8), true), ".._x");
    // "\0001" is the escape \000 followed by the digit 1, which makes the two bytes of one
    // character.
    EXPECT_EQ(name(std::string("\0I\0n\0s\0t\0a\0l\0l\0;\0001", 18), true), "Install");
    EXPECT_EQ(name(std::string("\0.\0.\0.", 6), true), "..");

    // Differs from the valid date below in the year byte alone: year 0 means that no date was
    // recorded.
    const uint8_t noDate[7] = {0, 1, 2, 3, 4, 5, 4};
    EXPECT_FALSE(ISO9660Image::recordingDate(noDate).has_value());
    // Years count from 1900 and the last byte is the offset from GMT in quarter hours: 2 January
    // 1999, 03:04:05 at +1 hour, is 02:04:05 UTC.
    const uint8_t date[7] = {99, 1, 2, 3, 4, 5, 4};
    // clock-ok: converts a date read from the image, not the time of the run
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*ISO9660Image::recordingDate(date)), 915242645);
    const uint8_t odd[7] = {99, 0, 40, 3, 4, 5, 200};
    EXPECT_TRUE(ISO9660Image::recordingDate(odd).has_value()); // rolled over, never a crash
}

TEST(IsoReadPeer, GenisoimageLevel1ListsLikeIsoinfoAndExtractsEqual) {
    TempDir dir;
    auto src = dir / "src";
    putIsoSource(src / "README.TXT", pseudoRandomBytes(24, 1));
    putIsoSource(src / "ABC", pseudoRandomBytes(31, 2));
    putIsoSource(src / "INSTALL" / "C" / "DIR", pseudoRandomBytes(3000, 3));
    putIsoSource(src / "INSTALL" / "LIBS" / "X.LIB", pseudoRandomBytes(2000, 4));
    putIsoSource(src / "BIG" / "BIG.BIN", pseudoRandomBytes(300000, 5));
    // Sizes run from 0 to 79 bytes, so a size listed under the wrong name shows. A record may not
    // cross a sector boundary, so the reader also has to step over the unused end of a sector.
    for (int i = 0; i < 80; ++i) // a directory of several sectors
        putIsoSource(src / "MANY" / ("FILE" + std::to_string(i) + ".DAT"),
                     pseudoRandomBytes(size_t(i), uint32_t(i)));
    // Has no file that would bring it into being, so extraction must create it for its own sake;
    // diff -r reports a folder found on one side only.
    fs::create_directories(src / "EMPTY");
    auto image = makeLevel1Image(dir, src);
    ISO9660Image iso(image);
    EXPECT_FALSE(iso.joliet());
    EXPECT_EQ(walkImage(iso), isoinfoListing(image, false));
    auto out = dir / "out";
    // The target already holds a folder and a file of the same names: the folder is filled and the
    // file is replaced by the one from the image.
    fs::create_directories(out / "MANY");
    putIsoSource(out / "README.TXT", Bytes(5, 0)); // replaced
    iso.extractTree("", out);
    expectIsoTreesEqual(src, out);
}

TEST(IsoReadPeer, XorrisoJolietLongListsLikeIsoinfoAndExtractsEqual) {
    TempDir dir;
    auto src = dir / "src";
    putIsoSource(src / "Read Me First.txt", pseudoRandomBytes(18, 1));
    // 95 characters, beyond the 64 that plain Joliet allows, hence -joliet-long.
    putIsoSource(src / "Install" / "Libs" / (std::string(70, 'L') + " long joliet name.library"),
                 pseudoRandomBytes(3000, 2));
    putIsoSource(src / "Install" / "C" / "Dir", pseudoRandomBytes(5000, 3));
    putIsoSource(src / "Ünïcødé файл.txt", pseudoRandomBytes(13, 4));
    putIsoSource(src / "empty.txt", {});
    putIsoSource(src / "Deep" / "L2" / "L3" / "L4" / "L5" / "L6" / "leaf.txt", pseudoRandomBytes(5, 5));
    for (int i = 0; i < 60; ++i)
        putIsoSource(src / "Many" / ("a fairly long joliet file name " + std::to_string(i) + ".txt"),
                     pseudoRandomBytes(3, uint32_t(i)));
    auto image = dir / "joliet.iso";
    auto r = runTool(
        {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long", "-o", image.string(), src.string()},
        "xorriso");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ISO9660Image iso(image);
    EXPECT_TRUE(iso.joliet());
    std::map<std::string, int64_t> asIsoinfoShowsIt;
    for (const auto& [path, size] : walkImage(iso)) {
        Bytes latin1 = lossyLatin1Bytes(path);
        std::replace(latin1.begin(), latin1.end(), uint8_t('?'), uint8_t('_'));
        asIsoinfoShowsIt[latin1ToUtf8(latin1)] = size;
    }
    EXPECT_EQ(asIsoinfoShowsIt, isoinfoListing(image, true));
    EXPECT_EQ(iso.readFile(*iso.entry("install/c/DIR")), pseudoRandomBytes(5000, 3));
    auto out = dir / "out";
    iso.extractTree("", out);
    expectIsoTreesEqual(src, out);
    auto sub = dir / "sub";
    // The contents of the chosen folder land directly in the target, without "Deep/L2" in front. A
    // file as the starting path is refused.
    iso.extractTree("Deep/L2", sub);
    EXPECT_TRUE(fs::exists(sub / "L3" / "L4" / "L5" / "L6" / "leaf.txt"));
    EXPECT_EQ(isoError([&] { iso.extractTree("Read Me First.txt", sub); }),
              ISO9660Error::pathNotFound("Read Me First.txt"));
}

TEST(IsoReadPeer, CraftedImagesFailCleanlyAndStayInsideTarget) {
    TempDir dir;
    auto src = dir / "src";
    putIsoSource(src / "AAA", pseudoRandomBytes(10, 1));
    putIsoSource(src / "SUB" / "INNER.TXT", pseudoRandomBytes(10, 2));
    putIsoSource(src / "SUB" / "DEEP" / "F.TXT", pseudoRandomBytes(10, 3));
    putIsoSource(src / "ZZZ.BIN", pseudoRandomBytes(50000, 4));
    auto image = makeLevel1Image(dir, src);
    const Bytes original = readFile(image);
    // Each case that damages this image works on its own copy, so no patch leaks into the next
    // case.
    auto fresh = [&](const std::string& name) {
        auto copy = dir / name;
        OrvaneTesting::writeFile(copy, original);
        return copy;
    };
    // The names directly inside the temporary directory. Taken before and after an extraction,
    // they may differ by the target folder alone.
    auto outsideBefore = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.insert(e.path().filename().string());
        return names;
    };

    { // The last file's data cut off.
        auto img = fresh("truncated.iso");
        ISO9660Image iso(img);
        auto big = *iso.entry("ZZZ.BIN");
        // Keeps 100 of the file's 50000 bytes. Its entry was read before the cut, and opening the
        // shortened image still succeeds; the error comes when the data is read.
        fs::resize_file(img, uint64_t(big.extentLBA * 2048 + 100));
        ISO9660Image cut(img);
        EXPECT_EQ(isoError([&] { cut.readFile(big); }), ISO9660Error::truncated("ZZZ.BIN"));
        EXPECT_EQ(isoError([&] { cut.extractTree("", dir / "t1"); }).kind(), ISO9660Error::Kind::truncated);
        // Sectors 0 to 17 remain: the primary descriptor in sector 16 can be read, but the root
        // directory it points to is gone.
        fs::resize_file(img, 18 * 2048);
        ISO9660Image headOnly(img);
        EXPECT_EQ(isoError([&] { headOnly.list(""); }), ISO9660Error::truncated("directory extent"));
    }
    { // DEEP's record points back at SUB: a cycle.
        auto img = fresh("cycle.iso");
        ISO9660Image iso(img);
        int64_t subLBA = iso.entry("SUB")->extentLBA;
        // The leading 4 is the length byte that stands before the name in a directory record;
        // adding 1 gives the offset of the name itself.
        size_t deepName = findBytes(original, Bytes{4, 'D', 'E', 'E', 'P'}) + 1;
        Bytes lba(8);
        writeLE32(lba, uint32_t(subLBA), 0);
        writeBE32(lba, uint32_t(subLBA), 4);
        // The name begins 33 bytes into its record and the extent's address 2 bytes into it. The
        // address is stored twice, little-endian and then big-endian, so all eight bytes are
        // replaced.
        patch(img, deepName - 33 + 2, lba);
        ISO9660Image looped(img);
        EXPECT_EQ(
            isoError([&] { looped.walk([](const std::string&, const ISO9660Image::Entry&) {}); }).kind(),
            ISO9660Error::Kind::directoryCycle);
        EXPECT_EQ(isoError([&] { looped.extractTree("", dir / "t2"); }).kind(),
                  ISO9660Error::Kind::directoryCycle);
        // Each DEEP leads back to SUB, so the path ends at SUB's own INNER.TXT after as many steps
        // as it has parts.
        EXPECT_TRUE(
            looped.entry("SUB/DEEP/DEEP/DEEP/INNER.TXT").has_value()); // look-ups stay bounded by the path
    }
    { // A record shorter than its fixed fields.
        auto img = fresh("short.iso");
        size_t name = findBytes(original, ascii("INNER.TXT;1"));
        // The first byte of a record is its length; 20 is less than the 33 bytes that precede a
        // name.
        patch(img, name - 33, Bytes{20});
        ISO9660Image iso(img);
        EXPECT_EQ(isoError([&] { iso.list("SUB"); }).kind(), ISO9660Error::Kind::badRecord);
        EXPECT_EQ(isoError([&] { iso.extractTree("", dir / "t3"); }).kind(), ISO9660Error::Kind::badRecord);
    }
    { // A file named ".." and a folder named ".": plain names inside the target, each reported.
        auto img = fresh("dots.iso");
        size_t name = findBytes(original, ascii("AAA.;1"));
        // Sets the name's length byte to 3 and the name to "...", which decodes to ".." once its
        // last dot is dropped. In the same way, the folder's ".." decodes to ".".
        patch(img, name - 1, Bytes{3, '.', '.', '.'});
        patch(img, findBytes(original, Bytes{3, 'S', 'U', 'B'}), Bytes{2, '.', '.'});
        ISO9660Image iso(img);
        auto before = outsideBefore();
        std::map<std::string, std::string> reported;
        for (const auto& r : iso.extractTree("", dir / "t4"))
            reported[r.sourcePath] = r.hostName;
        // DEEP and F.TXT lie below a renamed folder but are not reported, as their own names did
        // not change.
        EXPECT_EQ(reported, (std::map<std::string, std::string>{{"..", "_.."}, {".", "_."}}));
        EXPECT_EQ(readFile(dir / "t4" / "_.."), pseudoRandomBytes(10, 1));
        EXPECT_EQ(readFile(dir / "t4" / "_." / "DEEP" / "F.TXT"), pseudoRandomBytes(10, 3));
        before.insert("t4");
        EXPECT_EQ(outsideBefore(), before);
    }
    { // A Joliet name "../x".
        auto jsrc = dir / "jsrc";
        // Four characters, as many as "../x", so the name can be replaced without touching its
        // length byte. The two-byte lower-case pattern finds the Joliet name, not the upper-case
        // one of the plain tree.
        putIsoSource(jsrc / "abcd", pseudoRandomBytes(7, 7));
        auto jimg = dir / "j.iso";
        ASSERT_EQ(runTool({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", jimg.string(), jsrc.string()},
                          "xorriso")
                      .exitCode,
                  0);
        Bytes data = readFile(jimg);
        size_t name = findBytes(data, Bytes{0, 'a', 0, 'b', 0, 'c', 0, 'd'});
        patch(jimg, name, Bytes{0, '.', 0, '.', 0, '/', 0, 'x'});
        ISO9660Image iso(jimg);
        ASSERT_TRUE(iso.joliet());
        auto before = outsideBefore();
        iso.extractTree("", dir / "t5");
        EXPECT_EQ(readFile(dir / "t5" / ".._x"), pseudoRandomBytes(7, 7));
        // This is where "../x", taken as a path from t5, would have ended up.
        EXPECT_FALSE(fs::exists(dir / "x"));
        before.insert("t5");
        EXPECT_EQ(outsideBefore(), before);
    }
    { // Extraction never removes a directory that stands where a file belongs.
        ISO9660Image iso(image);
        // The image has a file AAA where the target has a folder that is not empty. The error is
        // the file system's, not an ISO9660Error.
        putIsoSource(dir / "t6" / "AAA" / "keep.txt", Bytes{1});
        EXPECT_THROW(iso.extractTree("", dir / "t6"), fs::filesystem_error);
        EXPECT_TRUE(fs::exists(dir / "t6" / "AAA" / "keep.txt"));
    }
}

// Joliet names of up to 103 characters may take more UTF-8 bytes than a host name may hold, and
// may hold control characters; each is written under a host name of its own and reported.
TEST(IsoReadPeer, JolietNamesTheHostRefusesAreShortenedAndReported) {
    TempDir dir;
    auto src = dir / "src";
    // With "1.txt" or "2.txt" the name reaches the full 103 characters, and the two names differ
    // just in the digit after the filler.
    const std::string filler(98, 'a');
    putIsoSource(src / "Deep" / (filler + "1.txt"), pseudoRandomBytes(11, 1));
    putIsoSource(src / "Deep" / (filler + "2.txt"), pseudoRandomBytes(12, 2));
    putIsoSource(src / "abcd", pseudoRandomBytes(13, 3));
    auto image = dir / "long.iso";
    ASSERT_EQ(runTool({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long", "-o", image.string(),
                       src.string()},
                      "xorriso")
                  .exitCode,
              0);
    // 98 "a" become 98 CJK characters of three UTF-8 bytes each: 299 bytes with "1.txt".
    Bytes data = readFile(image);
    // Both patterns take two bytes per character, so the swap leaves the record lengths valid.
    Bytes wide, cjk;
    for (int i = 0; i < 98; ++i) {
        wide.insert(wide.end(), {0, 'a'});
        cjk.insert(cjk.end(), {0x4E, 0x2D});
    }
    // The first pass overwrites the match it finds, so the same search finds the other file's name
    // in the second pass.
    for (int n = 0; n < 2; ++n)
        std::copy(cjk.begin(), cjk.end(), data.begin() + std::ptrdiff_t(findBytes(data, wide)));
    const size_t bell = findBytes(data, Bytes{0, 'a', 0, 'b', 0, 'c', 0, 'd'});
    // Puts an escape character in place of "a" and a bell in place of "d".
    std::copy_n(Bytes{0, 0x1B, 0, 'b', 0, 'c', 0, 0x07}.begin(), 8, data.begin() + std::ptrdiff_t(bell));
    OrvaneTesting::writeFile(image, data);

    ISO9660Image iso(image);
    ASSERT_TRUE(iso.joliet());
    std::string longName;
    for (int i = 0; i < 98; ++i)
        longName += "\xe4\xb8\xad";
    ASSERT_TRUE(iso.entry("Deep/" + longName + "1.txt").has_value());
    const auto out = dir / "out";
    const auto renamed = iso.extractTree("", out);

    // Of the 255 bytes a host name may have, ".txt" takes 4. 83 characters fill 249 of the other
    // 251, and an 84th would need 252.
    std::string kept;
    for (int i = 0; i < 83; ++i)
        kept += "\xe4\xb8\xad";
    // The cut drops the digit that told the names apart, so the second file gets "~2". At 253
    // bytes the shortened name still has room for those two, and so they follow the extension.
    const std::map<std::string, std::string> expected{{"Deep/" + longName + "1.txt", kept + ".txt"},
                                                      {"Deep/" + longName + "2.txt", kept + ".txt~2"},
                                                      {"\x1b"
                                                       "bc\x07",
                                                       "_bc_"}};
    std::map<std::string, std::string> reported;
    for (const auto& r : renamed)
        reported[r.sourcePath] = r.hostName;
    EXPECT_EQ(reported, expected);
    // Comparing the whole map shows that each file kept its own bytes under its new name and that
    // no further file was written.
    std::map<std::string, Bytes> written;
    for (const auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file())
            written[fs::relative(e.path(), out).string()] = readFile(e.path());
    const std::map<std::string, Bytes> wanted{{"Deep/" + kept + ".txt", pseudoRandomBytes(11, 1)},
                                              {"Deep/" + kept + ".txt~2", pseudoRandomBytes(12, 2)},
                                              {"_bc_", pseudoRandomBytes(13, 3)}};
    EXPECT_EQ(written, wanted);
}
