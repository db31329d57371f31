/*
 * Runs the built tamrisk program as a separate process and judges it by its exit status, error
 * text and output file. Pictures are made with netpbm's ppmtoilbm, and the thumbnails are read
 * back through netpbm and compared with what its own tools enlarge; for icons the expected pixels
 * start from the kit's decoder instead. The remaining tests cover files that get no thumbnail, the
 * handling of the output path, and the command line. Tests that need files make them in a
 * temporary folder of their own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diskkit/formats/IconImageDecoder.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/Fixtures.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/Netpbm.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;
using namespace OrvaneTesting;
using DiskKit::PreviewBitmap;

namespace {

// The program's path goes in front of the given arguments, so a test lists just what a user would
// type after the name.
ToolResult tamrisk(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{TAMRISK_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runTool(argv, "tamrisk (build the thumbnails folder)", 60);
}

ToolResult thumbnail(int size, const fs::path& input, const fs::path& output) {
    return tamrisk({"-s", std::to_string(size), input.string(), output.string()});
}

// An ILBM that netpbm's ppmtoilbm makes of a picture with a colour per pixel from a small palette,
// so palette order and pixel positions both matter.
fs::path ppmtoilbmPicture(const TempDir& dir, const std::string& name, size_t width, size_t height) {
    const auto ppm = dir / (name + ".ppm");
    writeText(
        ppm, ppmOf(width, height, [](size_t x, size_t y) {
            // v runs from 0 to 15, so a picture has at most 16 colours, and red alone tells them
            // apart. Blocks are 3 pixels wide and 2 high, so swapped axes show. At x = 3, y = 0, v
            // is 7 and the colour is 119, 143, 83.
            const uint8_t v = uint8_t(((x / 3) * 7 + (y / 2) * 13) % 16);
            return std::array<uint8_t, 3>{uint8_t(v * 17), uint8_t(255 - v * 16), uint8_t((v * 85) % 256)};
        }));
    const auto iff = dir / (name + ".iff");
    const auto made =
        runShell("ppmtoilbm '" + ppm.string() + "' > '" + iff.string() + "'", {{"ppmtoilbm", "netpbm"}});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return iff;
}

// ilbmtoppm's pixels enlarged k times by pnmenlarge, as RGBA with full alpha.
Bytes netpbmEnlarged(const fs::path& iff, int factor) {
    const auto theirs = runShell("ilbmtoppm '" + iff.string() + "' | pnmenlarge " + std::to_string(factor),
                                 {{"ilbmtoppm", "netpbm"}, {"pnmenlarge", "netpbm"}});
    EXPECT_EQ(theirs.exitCode, 0) << theirs.err;
    const NetpbmPicture rgb = readNetpbm(theirs.out);
    Bytes rgba;
    // ilbmtoppm gives three samples a pixel and the thumbnail is compared with four, so an opaque
    // alpha is added after each triple.
    for (size_t i = 0; i + 2 < rgb.samples.size(); i += 3)
        rgba.insert(rgba.end(), {rgb.samples[i], rgb.samples[i + 1], rgb.samples[i + 2], 255});
    return rgba;
}

// The bitmap enlarged k times by netpbm's pamenlarge, alpha included.
Bytes pamEnlarged(const TempDir& dir, const PreviewBitmap& bitmap, int factor) {
    // PAM is used because PPM has no alpha. The raw samples follow the ENDHDR line directly, one
    // byte each since MAXVAL is 255, in the same order as the bitmap's buffer.
    std::string pam = "P7\nWIDTH " + std::to_string(bitmap.width) + "\nHEIGHT " +
                      std::to_string(bitmap.height) + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    pam.append(bitmap.rgba.begin(), bitmap.rgba.end());
    writeText(dir / "decoded.pam", pam);
    const auto theirs =
        runShell("pamenlarge " + std::to_string(factor) + " '" + (dir / "decoded.pam").string() + "'",
                 {{"pamenlarge", "netpbm"}});
    EXPECT_EQ(theirs.exitCode, 0) << theirs.err;
    return readNetpbm(theirs.out).samples;
}

// An IFF FORM grown to exactly `total` bytes by a trailing chunk the decoder skips.
Bytes paddedTo(Bytes form, size_t total) {
    // The 8 bytes are the new chunk's name and length. The total must be at least 8 above the
    // form's size, or this unsigned subtraction wraps round.
    const size_t chunk = total - form.size() - 8;
    form.insert(form.end(), {'A', 'N', 'N', 'O', uint8_t(chunk >> 24), uint8_t(chunk >> 16),
                             uint8_t(chunk >> 8), uint8_t(chunk)});
    form.resize(total, 0);
    // A FORM's length leaves out its own 8-byte header and is stored high byte first. For a total
    // of 16777216 it is 16777208, written as 00 FF FF F8. Without this update the added chunk
    // would lie outside the FORM.
    const size_t formLength = total - 8;
    for (int i = 0; i < 4; ++i)
        form[4 + i] = uint8_t(formLength >> (24 - 8 * i));
    return form;
}

std::vector<fs::path> folderEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(folder))
        entries.push_back(e.path().filename());
    // A directory is iterated in no fixed order; sorting lets two listings be compared with ==.
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

TEST(TamriskPeer, PicturesAreScaledLikeNetpbmEnlargesThem) {
    TempDir dir;
    // The expected sizes follow from the smaller of the two ratios. 320 x 256 within 1024 fits 3.2
    // times across and 4 times down, so it is drawn at 3 times, 960 x 768.
    const struct {
        size_t width, height;
        int size;
        uint32_t expectedWidth, expectedHeight;
        int factor; // 0: reduced, pixels not compared
    } cases[] = {
        {320, 256, 1024, 960, 768, 3}, {64, 64, 64, 64, 64, 1},
        {100, 100, 290, 200, 200, 2}, // fits 2.9 times
        {640, 512, 256, 256, 205, 0}, // 204.8 rounds to 205
        {600, 100, 256, 256, 43, 0},  // too wide only: the smaller ratio fits both ways
        {1000, 2, 256, 256, 1, 0},    // 0.512 rounds up to the 1 pixel every side keeps
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(name + " at " + std::to_string(c.size));
        const fs::path iff = ppmtoilbmPicture(dir, name, c.width, c.height);
        const fs::path png = dir / (name + ".png");
        const ToolResult run = thumbnail(c.size, iff, png);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const NetpbmPicture ours = readPngThroughNetpbm(png);
        EXPECT_EQ(ours.width, c.expectedWidth);
        EXPECT_EQ(ours.height, c.expectedHeight);
        // Reduced pictures are checked by size alone, since pnmenlarge can only enlarge.
        if (c.factor > 0)
            EXPECT_EQ(ours.samples, netpbmEnlarged(iff, c.factor));
    }
}

TEST(TamriskPeer, SharedIlbmFixturesAreEnlargedPixelForPixel) {
    TempDir dir;
    for (const char* name : {"ilbm-pal16-raw.iff", "ilbm-pal16-byterun1.iff", "ilbm-ham6.iff"}) {
        SCOPED_TRACE(name);
        const fs::path iff = fixturePath(std::string("ilbm/") + name);
        const auto decoded = readNetpbm(runTool({"ilbmtoppm", iff.string()}, "netpbm").out);
        ASSERT_GT(decoded.width, 0u);
        // Integer division rounds down as the tool does when it picks its whole factor. The check
        // that follows keeps the test on true enlargement: at factor 1 repeated pixels would go
        // untested.
        const int factor = int(512 / std::max(decoded.width, decoded.height));
        ASSERT_GE(factor, 2);
        const fs::path png = dir / "fixture.png";
        ASSERT_EQ(thumbnail(512, iff, png).exitCode, 0);
        const NetpbmPicture ours = readPngThroughNetpbm(png);
        EXPECT_EQ(ours.width, decoded.width * size_t(factor));
        // ilbmtoppm keeps HAM's held low bits where the kit widens the data bits.
        if (std::string(name) != "ilbm-ham6.iff")
            EXPECT_EQ(ours.samples, netpbmEnlarged(iff, factor));
    }
    // The kit's preview does not decode 24-bit ILBMs, so they get no thumbnail.
    EXPECT_EQ(thumbnail(512, fixturePath("ilbm/ilbm-24bit.iff"), dir / "deep.png").exitCode, 1);
    // Status 1 also promises that no output was left behind.
    EXPECT_FALSE(fs::exists(dir / "deep.png"));
}

TEST(TamriskPeer, IconsAreTheDecodersBitmapEnlarged) {
    TempDir dir;
    std::vector<std::pair<std::string, Bytes>> icons;
    // Icons read from a PFS3 disk image are tested beside icons built here, so the result does not
    // rest on the test's own icon builder alone.
    const auto volume =
        DiskKit::openAmigaVolume(fixturePath("pfs3/pfs3-handler-written.hdf"), "PDH0", std::nullopt, true);
    for (const char* path : {"Disk.info", "Identify.info", "Identify/Install-D.info"})
        icons.emplace_back(path, volume->readFile(path));
    // Five pixels do not fill a 16-bit word of a bit plane, so the padding at the end of planar
    // rows is covered as well.
    PlanarImageSpec planar{5, 3, 2, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2}};
    ColourImageSpec colour{3, 2, 0, 8, 3, 1, {0, 1, 2, 2, 1, 0}, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}};
    icons.emplace_back("planar.info", buildIcon(IconSpec{.normal = planar}));
    // This icon carries both a planar and a colour image; the thumbnail must show whichever one
    // the decoder picks.
    icons.emplace_back("colour.info", buildIcon(IconSpec{.normal = planar, .colour = colour}));
    for (const auto& [name, bytes] : icons) {
        SCOPED_TRACE(name);
        const auto decoded = DiskKit::IconImageDecoder::decode(bytes);
        ASSERT_TRUE(decoded);
        // The 5 x 3 icon gets 128 / 5 = 25 and is expected 125 pixels wide.
        const int factor = int(128 / std::max(decoded->width, decoded->height));
        ASSERT_GE(factor, 1);
        const fs::path input = dir / "icon.info";
        writeFile(input, bytes);
        const fs::path png = dir / "icon.png";
        const ToolResult run = thumbnail(128, input, png);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const NetpbmPicture ours = readPngThroughNetpbm(png);
        EXPECT_EQ(ours.width, size_t(decoded->width * factor));
        // Both sides start from the kit's decoding, so this proves the scaling, the alpha and the
        // PNG writing, not that the icon itself was decoded rightly.
        EXPECT_EQ(ours.samples, pamEnlarged(dir, *decoded, factor));
    }
}

TEST(TamriskPeer, FilesThatAreNoPictureGetNoThumbnailAndNoFile) {
    TempDir dir;
    const fs::path picture = ppmtoilbmPicture(dir, "small", 8, 8);
    // The broken pictures below are altered copies of this valid one, so a refusal comes from the
    // alteration and not from the picture.
    const Bytes ilbm = readFile(picture);
    writeText(dir / "notes.txt", "A text file is no picture.\n");
    writeFile(dir / "empty.iff", Bytes{});
    // These two files lie on either side of the size limit: exactly 16 MiB is still accepted, one
    // byte more is refused.
    writeFile(dir / "limit.iff", paddedTo(ilbm, 16 * 1024 * 1024));
    writeFile(dir / "over.iff", paddedTo(ilbm, 16 * 1024 * 1024 + 1));
    Bytes shortBody = ilbm;
    // The lengths in the headers stay as they were and now promise 20 bytes that the file lacks.
    shortBody.resize(shortBody.size() - 20);
    writeFile(dir / "short-body.iff", shortBody);
    for (auto [name, side] : {std::pair{"bmhd-0x0.iff", 0}, std::pair{"bmhd-65535.iff", 65535}}) {
        Bytes bad = ilbm;
        // The FORM name, its length and the ILBM type take 12 bytes, and the chunk's name and
        // length take 8 more, so BMHD's data starts at byte 20.
        const size_t bmhd = 12 + 8; // the first chunk's data: ppmtoilbm writes BMHD first
        ASSERT_EQ(std::string(bad.begin() + 12, bad.begin() + 16), "BMHD");
        // Width and height are the first two fields, 16 bits each with the high byte first, at
        // bytes 20 and 22. Both get the same side: 65535 is written as FF FF in each.
        for (size_t at : {bmhd, bmhd + 2}) {
            bad[at] = uint8_t(side >> 8);
            bad[at + 1] = uint8_t(side);
        }
        writeFile(dir / name, bad);
    }
    Bytes icon77 = buildIcon(IconSpec{.normal = PlanarImageSpec{4, 4, 1, Bytes(16, 1)}});
    icon77.resize(77);
    writeFile(dir / "short.info", icon77);
    ColourImageSpec tooWide{200, 2, 0, 8, 2, 0, Bytes(10, 0), {{1, 2, 3}}}; // IMAG far shorter than 200 x 2
    writeFile(dir / "bad-colour.info", buildIcon(IconSpec{.colour = tooWide}));
    ::symlink((dir / "gone").c_str(), (dir / "dangling.iff").c_str());
    fs::create_directory(dir / "folder.iff");

    // The reason is searched for within the error text, so a file refused on other grounds than
    // the expected ones fails the test even though the status is 1 as well.
    const struct {
        fs::path input;
        int size;
        std::string reason;
    } cases[] = {
        {dir / "notes.txt", 256, "not an Amiga picture or icon"},
        {fixturePath("amiga/adf-dos1-ffs-boot.adf"), 256, "not an Amiga picture or icon"},
        {fixturePath("lha-real/lha_amiga_122__lh5.lzh"), 256, "not an Amiga picture or icon"},
        {dir / "empty.iff", 256, "the file is empty"},
        {dir / "over.iff", 256, "16777217 bytes"},
        {dir / "short-body.iff", 256, "not an Amiga picture or icon"},
        {dir / "bmhd-0x0.iff", 256, "not an Amiga picture or icon"},
        {dir / "bmhd-65535.iff", 256, "not an Amiga picture or icon"},
        {dir / "short.info", 256, "not an Amiga picture or icon"},
        {dir / "bad-colour.info", 256, "not an Amiga picture or icon"},
        {dir / "dangling.iff", 256, "no such file"},
        {dir / "gone.info", 256, "no such file"}, // a missing file of every kind
        {dir / "gone.adf", 256, "no such file"},
        {dir / "gone.lha", 256, "no such file"},
        {dir / "folder.iff", 256, "it is a folder"},
        {picture, 0, "the size is 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.filename().string() + " at " + std::to_string(c.size));
        // The listing is taken anew for each case, right before the run, so a leftover is charged
        // to the case that made it.
        const auto before = folderEntries(dir.path());
        const ToolResult run = thumbnail(c.size, c.input, dir / "thumb.png");
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(folderEntries(dir.path()), before); // no thumbnail, no temporary file left
    }
    // The padded file at the limit still gives a picture, which shows that over.iff was refused
    // for its size and not for its padding. Its 8 x 8 pixels are enlarged 8 times to 64.
    ASSERT_EQ(thumbnail(64, dir / "limit.iff", dir / "limit.png").exitCode, 0);
    EXPECT_EQ(readPngThroughNetpbm(dir / "limit.png").width, 64u);
}

TEST(Tamrisk, WritesOnlyAFileOutputThatIsNotItsInput) {
    TempDir dir;
    const Bytes icon = buildIcon(IconSpec{.normal = PlanarImageSpec{2, 2, 1, {0, 1, 1, 0}}});
    writeFile(dir / "a.info", icon);
    fs::create_directory(dir / "sub");
    // The second path is spelled differently but leads to the same file, so comparing the two
    // names as text would not be enough.
    for (const fs::path& output : {dir / "a.info", dir / "sub/../a.info"}) {
        const ToolResult run = thumbnail(64, dir / "a.info", output);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("OUTPUT is the input file itself"), std::string::npos) << run.err;
        // The refusal has to come before anything is written, or the user's icon would be lost.
        EXPECT_EQ(readFile(dir / "a.info"), icon);
    }
    const ToolResult missing = thumbnail(64, dir / "a.info", dir / "missing/thumb.png");
    EXPECT_EQ(missing.exitCode, 1);
    // The tool must not create the output's folder on its own.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // Opening a FIFO for writing normally blocks until a reader appears, and there is none here,
    // so a tool that simply opened it would hang.
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    const ToolResult fifo = thumbnail(64, dir / "a.info", dir / "fifo.png");
    EXPECT_EQ(fifo.exitCode, 1);
    EXPECT_NE(fifo.err.find("not a regular file"), std::string::npos) << fifo.err;
    // Still a FIFO: it was not replaced by a regular file either.
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.png"));

    // A thumbnail service makes the output file itself and reads it back through its own
    // descriptor: the thumbnail must land in that same file, not in a new one renamed over it.
    writeText(dir / "made-by-caller.png", "stale bytes the thumbnail replaces entirely, longer than it");
    struct stat before {};
    ASSERT_EQ(::stat((dir / "made-by-caller.png").c_str(), &before), 0);
    ASSERT_EQ(thumbnail(64, dir / "a.info", dir / "made-by-caller.png").exitCode, 0);
    struct stat after {};
    ASSERT_EQ(::stat((dir / "made-by-caller.png").c_str(), &after), 0);
    // Writing in place keeps the inode number; a new file renamed over the old one would bring its
    // own.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readPngThroughNetpbm(dir / "made-by-caller.png").width, 64u);
}

// The input files named here do not exist, yet the status is 2 and not 1, because the arguments
// are judged before any file is touched. Of the bad sizes, abc holds no number, 12px has text left
// over after 12, and -1 and 8193 are read as numbers but lie outside the range.
TEST(Tamrisk, UsageErrorsNameTheProblem) {
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{}, "missing arguments"},
        {{"-s", "64", "in.iff"}, "unexpected arguments"},
        {{"--size", "64", "in.iff", "out.png"}, "unexpected arguments"},
        {{"-s", "abc", "in.iff", "out.png"}, "SIZE must be a whole number from 0 to 8192, not \"abc\""},
        {{"-s", "-1", "in.iff", "out.png"}, "not \"-1\""},
        {{"-s", "8193", "in.iff", "out.png"}, "not \"8193\""},
        {{"-s", "12px", "in.iff", "out.png"}, "not \"12px\""},
    };
    for (const auto& c : cases) {
        const ToolResult run = tamrisk(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: tamrisk -s SIZE INPUT OUTPUT.png"), std::string::npos);
    }
}
