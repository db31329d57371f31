/*
 * Builds small icon files in memory with the OrvaneTesting helpers and checks how DiskKit reads,
 * draws and edits them. The metadata and image tests pass the built bytes straight to the parser
 * and decoder, often after overwriting single bytes at fixed offsets. The IconPatch tests write
 * the bytes to a temporary folder, run an IconPatcher call on the path, then read the file back
 * and compare bytes or parse them again. Offsets follow one layout: a 78-byte header, 56 bytes of
 * drawer data if present, the planar image, the default tool, the tool types, then the colour
 * form.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "diskkit/formats/IconImageDecoder.hpp"
#include "diskkit/formats/IconMetadata.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "diskkit/formats/ToolingError.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {

// Gives a flat image with one index per pixel, each equal to fill. The size_t cast comes before
// the multiplication because two large uint16_t values promoted to int could overflow.
PlanarImageSpec image(uint16_t w, uint16_t h, uint16_t depth, uint8_t fill) {
    return PlanarImageSpec{w, h, depth, std::vector<uint8_t>(size_t(w) * h, fill)};
}

// Rows are stored top to bottom with four bytes per pixel, so in a bitmap 2 wide, pixel (1, 1)
// starts at byte (1 * 2 + 1) * 4 = 12. There is no range check: x and y must lie inside the
// bitmap.
std::array<uint8_t, 4> pixel(const PreviewBitmap& b, int64_t x, int64_t y) {
    const uint8_t* p = b.rgba.data() + (y * b.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Each of the four pixels uses a different palette entry, so a wrong index or a swapped row shows
// up as a wrong colour. Pixel (0, 1) has index 2 and (1, 1) has index 3.
ColourImageSpec colourImage() {
    ColourImageSpec c;
    c.width = 2;
    c.height = 2;
    c.depth = 2;
    c.indices = {0, 1, 2, 3};
    c.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    return c;
}

// Writes big-endian, the byte order of the icon's fields: the shift runs 24, 16, 8, 0, so 12 is
// stored as 0, 0, 0, 12. The caller must leave four bytes from at onward.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (24 - 8 * i));
}

} // namespace

TEST(IconMetadata, HeaderFieldsAndShortFiles) {
    // 78 bytes is exactly the header, the shortest input the parser accepts; the check with 77
    // bytes below pins that limit.
    Bytes header(78);
    header[0] = 0xE3;
    header[1] = 0x10;
    header[48] = 4;
    put32(header, 58, 0x80000000);
    put32(header, 62, 12);
    put32(header, 74, 0xFFFFFFFF);
    auto meta = IconMetadataParser::parse(header);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->type, IconMetadata::IconType::project);
    // Positions are signed, so 0x80000000 reads as the lowest int32_t. It is spelled as a
    // subtraction because 2147483648 does not fit in an int.
    EXPECT_EQ(meta->currentX, -2147483647 - 1);
    EXPECT_EQ(meta->currentY, 12);
    // The stack size is unsigned: the same kind of 32-bit field with all bits set must not come
    // back as -1.
    EXPECT_EQ(meta->stackSize, 4294967295);
    EXPECT_FALSE(meta->defaultTool);
    EXPECT_TRUE(meta->toolTypes.empty());
    EXPECT_FALSE(meta->hasDrawerData);

    EXPECT_FALSE(IconMetadataParser::parse(ByteView(header).first(77)));
    // The first two bytes, 0xE3 0x10, must both match; one wrong bit in the second is enough to
    // refuse the file.
    header[1] = 0x11;
    EXPECT_FALSE(IconMetadataParser::parse(header));
    header[1] = 0x10;
    // Types run from 1 to 8. A value just outside that range leaves the type empty but does not
    // fail the parse, which is why the result can be dereferenced.
    for (uint8_t raw : {0, 9}) {
        header[48] = raw;
        EXPECT_FALSE(IconMetadataParser::parse(header)->type);
    }
}

TEST(IconMetadata, TypeTable) {
    const char* names[] = {"Disk", "Drawer", "Tool", "Project", "Trashcan", "Device", "Kickstart", "AppIcon"};
    for (uint8_t raw = 1; raw <= 8; ++raw) {
        auto type = iconTypeFromRaw(raw);
        ASSERT_TRUE(type);
        EXPECT_EQ(rawValue(*type), raw);
        EXPECT_STREQ(displayName(*type), names[raw - 1]);
    }
}

TEST(IconMetadata, RoundTripOfBuiltIcons) {
    IconSpec spec;
    spec.type = 2;
    spec.drawerData = true;
    spec.normal = image(20, 10, 2, 1);
    spec.selected = image(20, 10, 2, 2);
    spec.defaultTool = "SYS:Utilities/More";
    // The last entry ends in the Latin-1 byte 0xE9. The parser returns UTF-8, so the same letter
    // is expected below as the two bytes 0xC3 0xA9.
    spec.toolTypes = std::vector<std::string>{"DONOTWAIT", "WINDOW=CON:0/0/640/200", "NAME=Caf\xE9"};
    spec.currentX = 42;
    spec.currentY = -7;
    spec.stackSize = 8192;
    Bytes icon = buildIcon(spec);
    auto meta = IconMetadataParser::parse(icon);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->type, IconMetadata::IconType::drawer);
    EXPECT_TRUE(meta->hasDrawerData);
    EXPECT_EQ(meta->defaultTool, "SYS:Utilities/More");
    EXPECT_EQ(meta->toolTypes,
              (std::vector<std::string>{"DONOTWAIT", "WINDOW=CON:0/0/640/200", "NAME=Caf\xC3\xA9"}));
    EXPECT_EQ(meta->currentX, 42);
    EXPECT_EQ(meta->currentY, -7);
    EXPECT_EQ(meta->stackSize, 8192);
}

TEST(IconMetadata, DamagedPartsDropOnlyWhatFollows) {
    IconSpec spec;
    spec.normal = image(16, 4, 9, 0); // depth 9 is refused by the parser
    // The icon is built with a valid depth so that its plane data has a normal size; the bad depth
    // is then written into the finished bytes.
    spec.normal->depth = 2;
    spec.defaultTool = "Tool";
    spec.toolTypes = std::vector<std::string>{"A=1"};
    Bytes icon = buildIcon(spec);
    // Without drawer data the image header starts at 78, and its depth is the 16-bit word at
    // offset 8, so byte 9 is the low half. The parser cannot tell where such an image ends, so the
    // default tool and tool types behind it are lost, while the type from the header survives.
    icon[78 + 9] = 9;
    auto meta = IconMetadataParser::parse(icon);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->type, IconMetadata::IconType::tool);
    EXPECT_FALSE(meta->defaultTool);
    EXPECT_TRUE(meta->toolTypes.empty());

    // Tool-type count words: 3 and 4 give none, 12 gives two, 2000 at most 256.
    for (auto [count, strings, expected] : std::vector<std::tuple<uint32_t, size_t, size_t>>{
             {3, 2, 0}, {4, 2, 0}, {12, 2, 2}, {2000, 300, 256}}) {
        IconSpec tt;
        tt.toolTypes = std::vector<std::string>(strings, "X=1");
        Bytes b = buildIcon(tt);
        // With no drawer data, image or default tool, the count word comes right after the header.
        // It holds (strings + 1) * 4, so 12 means 12 / 4 - 1 = 2 strings. 2000 would mean 499, but
        // reading stops at 256 although 300 strings are stored.
        put32(b, 78, count);
        EXPECT_EQ(IconMetadataParser::parse(b)->toolTypes.size(), expected) << count;
    }

    // A length of 0 ends the list; a stored NUL ends the text; no NUL reads whole.
    IconSpec tt;
    tt.toolTypes = std::vector<std::string>{"A=1", "B"};
    Bytes b = buildIcon(tt);
    // Keeps the built header, which already marks tool types as present, and replaces only what
    // follows it.
    Bytes custom(b.begin(), b.begin() + 78);
    // Count 16 announces three strings. The first has length 9 and covers "A=1", a NUL, "junk" and
    // a NUL; the second has length 2 and no NUL; the third has length 0.
    Bytes block{0,   0,   0, 16, 0, 0, 0, 9,   'A', '=', '1', 0, 'j', 'u',
                'n', 'k', 0, 0,  0, 0, 2, 'Z', 'Z', 0,   0,   0, 0};
    custom.insert(custom.end(), block.begin(), block.end());
    EXPECT_EQ(IconMetadataParser::parse(custom)->toolTypes, (std::vector<std::string>{"A=1", "ZZ"}));
    // Skips the header, the count word, the first length word and its 9 bytes, landing on the
    // second length. Zeroing it ends the list before "ZZ".
    put32(custom, 78 + 4 + 4 + 9, 0);
    EXPECT_EQ(IconMetadataParser::parse(custom)->toolTypes, (std::vector<std::string>{"A=1"}));
}

TEST(IconImage, PlanarGoldenPixels) {
    IconSpec spec;
    // Depth 5 is needed to hold index 20. Both expected greys are 16 times the distance above
    // index 16: 20 gives 64 and 17 gives 16.
    spec.normal = PlanarImageSpec{3, 1, 5, {3, 20, 17}};
    auto bitmap = IconImageDecoder::decode(buildIcon(spec));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 3);
    EXPECT_EQ(bitmap->height, 1);
    EXPECT_EQ(pixel(*bitmap, 0, 0), (std::array<uint8_t, 4>{59, 103, 162, 255}));
    EXPECT_EQ(pixel(*bitmap, 1, 0), (std::array<uint8_t, 4>{64, 64, 64, 255}));
    EXPECT_EQ(pixel(*bitmap, 2, 0), (std::array<uint8_t, 4>{16, 16, 16, 255}));

    // A drawer icon's image sits after its drawer data.
    spec.drawerData = true;
    spec.normal = PlanarImageSpec{1, 1, 2, {3}};
    bitmap = IconImageDecoder::decode(buildIcon(spec));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(pixel(*bitmap, 0, 0), (std::array<uint8_t, 4>{59, 103, 162, 255}));

    // No normal image, or one that runs past the end: nothing.
    spec.normal.reset();
    EXPECT_FALSE(IconImageDecoder::decode(buildIcon(spec)));
    spec.normal = image(64, 64, 8, 1);
    Bytes cut = buildIcon(spec);
    // The planar data is the last thing in this icon, so dropping one byte leaves the image one
    // byte short. The decoder must refuse it and not return a partly filled bitmap.
    cut.pop_back();
    EXPECT_FALSE(IconImageDecoder::decode(cut));
}

TEST(IconImage, ColourImageWithPaletteAndTransparency) {
    IconSpec spec;
    // The planar image is filled with index 1, which draws black, while the colour image starts
    // with (10, 20, 30). The top left pixel therefore tells which of the two was decoded.
    spec.normal = image(2, 2, 2, 1);
    spec.colour = colourImage();
    auto bitmap = IconImageDecoder::decode(buildIcon(spec));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 2);
    EXPECT_EQ(pixel(*bitmap, 0, 0), (std::array<uint8_t, 4>{10, 20, 30, 255}));
    EXPECT_EQ(pixel(*bitmap, 1, 1), (std::array<uint8_t, 4>{100, 110, 120, 255}));

    // Flags 3 turn on the transparent index and keep the palette in use. Pixel (0, 1) has index 2
    // and loses its alpha; index 0 stays opaque.
    spec.colour->imagFlags = 3;
    spec.colour->transparent = 2;
    bitmap = IconImageDecoder::decode(buildIcon(spec));
    EXPECT_EQ(pixel(*bitmap, 0, 1)[3], 0);
    EXPECT_EQ(pixel(*bitmap, 0, 0)[3], 255);

    // A pixel beyond a 2-entry palette is black and opaque.
    spec.colour = colourImage();
    spec.colour->palette.resize(2);
    bitmap = IconImageDecoder::decode(buildIcon(spec));
    EXPECT_EQ(pixel(*bitmap, 1, 1), (std::array<uint8_t, 4>{0, 0, 0, 255}));

    // No palette: the planar image is used instead.
    spec.colour = colourImage();
    spec.colour->imagFlags = 0;
    bitmap = IconImageDecoder::decode(buildIcon(spec));
    EXPECT_EQ(pixel(*bitmap, 0, 0), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}

TEST(IconImage, RunLengthImageAndHostileBytes) {
    // FACE 1x1... built by hand: 3 pixels of depth 8 through controls 255 (value twice), 128, 0.
    IconSpec spec;
    spec.colour = colourImage();
    spec.colour->width = 3;
    spec.colour->height = 1;
    spec.colour->depth = 8;
    spec.colour->indices = {1, 1, 1}; // replaced below
    Bytes icon = buildIcon(spec);
    const std::string text(icon.begin(), icon.end());
    const size_t imag = text.find("IMAG");
    ASSERT_NE(imag, std::string::npos);
    // Skips the four-byte chunk name and its four-byte length, so d is the first data byte. The
    // pixel data begins at d + 10.
    const size_t d = imag + 8;
    icon[d + 3] = 1; // run-length image
    // At depth 8 controls and values fall on whole bytes. A control above 128 repeats the next
    // value 257 - control times, so 255 gives index 2 twice; 128 produces nothing.
    icon[d + 10] = 255;
    icon[d + 11] = 2;
    icon[d + 12] = 128;
    // byte d+13 is the copy control 0 followed by one value, but the image has only 3 bytes, so
    // the third pixel cannot be had: the colour image fails and there is no planar fallback.
    EXPECT_FALSE(IconImageDecoder::decode(icon));
    // The image length is stored minus one, so 4 means five bytes. The chunk's own length must
    // grow by the same two bytes, or the end of the palette would fall outside it.
    icon[d + 7] = 4; // five image bytes; the palette moves up by two
    icon[imag + 7] += 2;
    Bytes withCopy(icon.begin(), icon.begin() + int64_t(d + 13));
    // Control 0 copies one value, here 3. The full stream 255, 2, 128, 0, 3 unpacks to indices 2,
    // 2, 3.
    withCopy.insert(withCopy.end(), {0, 3});
    withCopy.insert(withCopy.end(), icon.begin() + int64_t(d + 13), icon.end());
    auto bitmap = IconImageDecoder::decode(withCopy);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(pixel(*bitmap, 0, 0), (std::array<uint8_t, 4>{70, 80, 90, 255}));
    EXPECT_EQ(pixel(*bitmap, 1, 0), (std::array<uint8_t, 4>{70, 80, 90, 255}));
    EXPECT_EQ(pixel(*bitmap, 2, 0), (std::array<uint8_t, 4>{100, 110, 120, 255}));

    // Every truncation and byte flip of a colour icon decodes or refuses, never reads outside.
    Bytes full = buildIcon(spec);
    // No result is checked here or in the next loop; a crash or a sanitizer report is what makes
    // them fail.
    for (size_t n = 0; n < full.size(); ++n)
        IconImageDecoder::decode(ByteView(full).first(n));
    // Starts after the header so that the identifying bytes stay valid and the damage reaches the
    // code that reads the body. A new copy each time keeps it to one flipped byte.
    for (size_t i = 78; i < full.size(); ++i) {
        Bytes flipped = full;
        flipped[i] ^= 0xFF;
        IconImageDecoder::decode(flipped);
        IconMetadataParser::parse(flipped);
        IconPatcher::walkDiskObject(flipped);
    }
    Bytes tiny(90, 0);
    tiny[0] = 0xE3;
    tiny[1] = 0x10;
    // The count is passed explicitly because the text contains NULs. The result is a form of
    // length 0 with no chunks, ending exactly at the last of the 90 bytes.
    std::copy_n("FORM\0\0\0\0ICON", 12, tiny.begin() + 78);
    EXPECT_FALSE(IconImageDecoder::decode(tiny));
}

// GoogleTest creates a new fixture object for each test, so every test has its own dir and the
// default name x.info can be reused. A name with a subfolder needs that folder to exist first.
class IconPatch : public ::testing::Test {
protected:
    std::string write(const Bytes& b, const std::string& name = "x.info") {
        writeFile(dir / name, b);
        return (dir / name).string();
    }
    TempDir dir;
};

TEST_F(IconPatch, BorderlessFindsFaceInsideTheColourForm) {
    IconSpec spec;
    spec.normal = image(2, 2, 2, 1);
    spec.toolTypes = std::vector<std::string>{"INTERFACE=FACE", "PUBSCREEN=Workbench"};
    spec.colour = colourImage();
    Bytes icon = buildIcon(spec);
    const std::string path = write(icon);
    ASSERT_TRUE(IconPatcher::patchBorderless(path));
    Bytes after = readFile(path);
    // Only the FACE flag byte changed; the tool type that mentions FACE is untouched.
    std::vector<size_t> changed;
    for (size_t i = 0; i < icon.size(); ++i) {
        if (icon[i] != after[i])
            changed.push_back(i);
    }
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(after[changed[0]], 1);
    // The flag is the third data byte of the chunk: four name bytes, four length bytes and two
    // data bytes precede it, so the name starts 10 bytes earlier.
    EXPECT_EQ(std::string(after.begin() + int64_t(changed[0]) - 10, after.begin() + int64_t(changed[0]) - 6),
              "FACE");
    EXPECT_EQ(IconMetadataParser::parse(after)->toolTypes, *spec.toolTypes);
    // The flag is already set, so a second run has nothing to change and reports false.
    EXPECT_FALSE(IconPatcher::patchBorderless(path));

    // Without a colour image nothing is patched, however often "FACE" appears.
    spec.colour.reset();
    const std::string plain = write(buildIcon(spec), "plain.info");
    EXPECT_FALSE(IconPatcher::patchBorderless(plain));
    EXPECT_EQ(readFile(plain), buildIcon(spec));
    // Not an icon at all.
    Bytes notIcon = icon;
    notIcon[0] = 0;
    // A file that can be read but is not an icon gives false, whereas a file that cannot be read
    // throws.
    EXPECT_FALSE(IconPatcher::patchBorderless(write(notIcon, "bad.info")));
    EXPECT_THROW(IconPatcher::patchBorderless((dir / "missing.info").string()), ToolingError);
}

TEST_F(IconPatch, BorderlessDirCountsInfoFilesOfAnyCase) {
    IconSpec spec;
    spec.colour = colourImage();
    std::filesystem::create_directories(dir / "sub");
    write(buildIcon(spec), "a.info");
    write(buildIcon(spec), "sub/B.INFO");
    write(buildIcon(spec), "info");
    write(Bytes{1, 2, 3}, "sub/c.info");
    auto counts = IconPatcher::patchBorderlessDir(dir.path().string());
    // The total covers a.info, sub/B.INFO and sub/c.info. The last is too short to be an icon, so
    // it is counted but not patched; the file named "info" has no extension and is left out of
    // both counts.
    EXPECT_EQ(counts.total, 3);
    EXPECT_EQ(counts.patched, 2);
    EXPECT_EQ(readFile(dir / "info"), buildIcon(spec));
}

TEST_F(IconPatch, StackTypeAndPositionCheckTheIcon) {
    IconSpec spec;
    spec.normal = image(2, 2, 2, 1);
    spec.currentX = 5;
    spec.currentY = 6;
    const std::string path = write(buildIcon(spec));
    IconPatcher::patchStack(path, 0x12345678);
    IconPatcher::patchTypeDrawer(path);
    auto meta = IconMetadataParser::parse(readFile(path));
    EXPECT_EQ(meta->stackSize, 0x12345678);
    EXPECT_EQ(meta->type, IconMetadata::IconType::drawer);
    // The result is a big-endian word: the type byte at 48 is the high half and byte 49 the low
    // half, so type 2 reads as 0x0200.
    EXPECT_EQ(IconPatcher::infoType(path), 0x0200);
    EXPECT_EQ(IconPatcher::iconPosition(path), std::make_pair(5, 6));

    Bytes zeros(78, 0);
    const std::string other = write(zeros, "zeros.info");
    EXPECT_THROW(IconPatcher::patchStack(other, 1), ToolingError);
    EXPECT_THROW(IconPatcher::patchTypeDrawer(other), ToolingError);
    EXPECT_EQ(readFile(other), zeros);
    // infoType needs 50 bytes, enough to reach byte 49, and does not ask for the identifying
    // bytes: zeros give 0 here, while the patch calls above refuse them.
    EXPECT_EQ(IconPatcher::infoType(write(Bytes(50, 0), "fifty.info")), 0);
    try {
        IconPatcher::infoType(write(Bytes(49, 0), "small.info"));
        // FAIL() records the failure and returns from the test without throwing, so the handler
        // below sees only what infoType throws.
        FAIL();
    } catch (const ToolingError& e) {
        EXPECT_EQ(std::string(e.what()), "File too small: " + (dir / "small.info").string());
    }
    try {
        IconPatcher::patchStack((dir / "nope.info").string(), 1);
        FAIL();
    } catch (const ToolingError& e) {
        EXPECT_EQ(e.kind(), ToolingError::Kind::cannotRead);
    }
    // This value means that no position is stored. One such coordinate is enough for an empty
    // result, even though currentY is still 6.
    spec.currentX = int32_t(0x80000000);
    EXPECT_FALSE(IconPatcher::iconPosition(write(buildIcon(spec), "nopos.info")));
}

TEST_F(IconPatch, DefaultToolSetReplaceRemove) {
    IconSpec spec;
    spec.drawerData = true;
    spec.normal = image(2, 2, 2, 1);
    spec.toolTypes = std::vector<std::string>{"A=1"};
    const std::string path = write(buildIcon(spec));
    IconPatcher::setDefaultTool(path, "C:Caf\xC3\xA9\xE2\x82\xAC"); // "Café€"
    Bytes after = readFile(path);
    auto meta = IconMetadataParser::parse(after);
    // Bytes 50 to 53 hold the default-tool field. It was zero without a tool, and the patcher
    // stores 100 there when it adds one.
    EXPECT_EQ(after[53], 100);
    // Latin-1 on disk; the euro sign has no Latin-1 byte and becomes "?".
    EXPECT_EQ(meta->defaultTool, "C:Caf\xC3\xA9?");
    EXPECT_EQ(meta->toolTypes, (std::vector<std::string>{"A=1"}));
    // The new name takes 21 characters where the old one took 7 on disk, so what follows has to
    // move.
    IconPatcher::setDefaultTool(path, "SYS:Tools/Longer Name");
    EXPECT_EQ(IconMetadataParser::parse(readFile(path))->defaultTool, "SYS:Tools/Longer Name");
    // An empty string removes the tool. Comparing with a fresh build shows that the header field
    // is cleared too and that the tool types are back in their old place.
    IconPatcher::setDefaultTool(path, std::string());
    after = readFile(path);
    EXPECT_EQ(after, buildIcon(spec));

    Bytes broken = buildIcon(spec);
    put32(broken, 22 + 0, 0x1000); // image present; make its height run past the end
    // The image header sits at 78 + 56 = 134 and its height at offset 6. Changing the high byte
    // turns 2 into 0x7F02, or 32514 rows. The patcher must step over the image to find the tool's
    // place, so it throws.
    broken[134 + 6] = 0x7F;
    EXPECT_THROW(IconPatcher::setDefaultTool(write(broken, "broken.info"), "x"), ToolingError);
}

TEST_F(IconPatch, ToolTypesExportImportRoundTrip) {
    IconSpec spec;
    spec.normal = image(2, 2, 2, 1);
    spec.defaultTool = "More";
    spec.toolTypes = std::vector<std::string>{"DONOTWAIT", "FILE=S:Startup-Sequence", ""};
    spec.colour = colourImage();
    const std::string path = write(buildIcon(spec));
    const auto out = dir / "tt.txt";
    IconPatcher::exportToolTypes(path, out.string());
    // Every tool type is followed by a newline, so the empty third one becomes a blank line.
    // Import drops blank lines, so an empty entry does not survive export and re-import.
    EXPECT_EQ(readFile(out), Bytes({'D', 'O', 'N', 'O', 'T', 'W', 'A', 'I', 'T', '\n', 'F', 'I',
                                    'L', 'E', '=', 'S', ':', 'S', 't', 'a', 'r', 't',  'u', 'p',
                                    '-', 'S', 'e', 'q', 'u', 'e', 'n', 'c', 'e', '\n', '\n'}));

    // Covers a leading byte order mark, which is skipped, a blank line, which is dropped, and a
    // carriage return, which stays part of the text because lines are split at the newline alone.
    writeText(dir / "in.txt", "\xEF\xBB\xBFONE=1\r\n\nTWO=\xC3\xA9\n");
    IconPatcher::importToolTypes(path, (dir / "in.txt").string());
    Bytes after = readFile(path);
    auto meta = IconMetadataParser::parse(after);
    EXPECT_EQ(meta->toolTypes, (std::vector<std::string>{"ONE=1\r", "TWO=\xC3\xA9"}));
    EXPECT_EQ(meta->defaultTool, "More");
    // The colour image after the tool types still decodes.
    EXPECT_EQ(IconImageDecoder::decode(after)->width, 2);

    // An icon without tool types gets them after its default tool; empty input leaves it alone.
    spec.toolTypes.reset();
    const std::string bare = write(buildIcon(spec), "bare.info");
    writeText(dir / "empty.txt", "\n\n");
    IconPatcher::importToolTypes(bare, (dir / "empty.txt").string());
    EXPECT_EQ(readFile(bare), buildIcon(spec));
    writeText(dir / "one.txt", "X=1");
    IconPatcher::importToolTypes(bare, (dir / "one.txt").string());
    meta = IconMetadataParser::parse(readFile(bare));
    EXPECT_EQ(meta->toolTypes, (std::vector<std::string>{"X=1"}));
    EXPECT_EQ(meta->defaultTool, "More");
    // Byte 57 is the low byte of the tool-types field, which was zero in the bare icon and is set
    // to 1 when the list is added.
    EXPECT_EQ(readFile(bare)[57], 1);
    EXPECT_THROW(IconPatcher::importToolTypes(bare, (dir / "none.txt").string()), ToolingError);
}

TEST_F(IconPatch, UpdateAndDrawerWarning) {
    IconSpec spec;
    spec.normal = image(2, 2, 2, 1);
    const std::string tool = write(buildIcon(spec));
    IconPatcher::UpdateSpec drawerOnly;
    // Fields left unset are not patched. Drawer values for an icon without drawer data give one
    // warning instead of an exception, and the file stays byte for byte the same.
    drawerOnly.drawerWidth = 400;
    auto warnings = IconPatcher::update(tool, drawerOnly);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "icon-update: no DrawerData in '" + tool + "', skipping drawer patches");
    EXPECT_EQ(readFile(tool), buildIcon(spec));

    spec.drawerData = true;
    const std::string drawer = write(buildIcon(spec), "drawer.info");
    IconPatcher::UpdateSpec all{1, -3, 4, 11, 22, 333, 444};
    EXPECT_TRUE(IconPatcher::update(drawer, all).empty());
    Bytes after = readFile(drawer);
    EXPECT_EQ(after[48], 1);
    EXPECT_EQ(IconMetadataParser::parse(after)->currentX, -3);
    // The last four values become big-endian 16-bit words at the start of the drawer data: 333 is
    // 1 * 256 + 77 and 444 is 1 * 256 + 188.
    EXPECT_EQ((Bytes(after.begin() + 78, after.begin() + 86)), (Bytes{0, 11, 0, 22, 1, 77, 1, 188}));
}

TEST_F(IconPatch, WritesAreAtomicAndKeepModeBits) {
    IconSpec spec;
    spec.normal = image(2, 2, 2, 1);
    const std::string path = write(buildIcon(spec));
    ::chmod(path.c_str(), 0640);
    IconPatcher::patchStack(path, 9999);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Saving goes through a new file, which would otherwise get default permissions, so the old
    // mode must be carried over. The mask removes the file-type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left behind.
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);

    // A folder that refuses new files makes the write fail loudly and leaves the icon as it was.
    if (::geteuid() != 0) {
        ::chmod(dir.path().c_str(), 0500);
        // Root ignores folder permissions, hence the check on the user id. EXPECT_THROW lets the
        // test continue after a failure, so the folder gets its write permission back either way.
        EXPECT_THROW(IconPatcher::patchStack(path, 1), ToolingError);
        ::chmod(dir.path().c_str(), 0700);
    }
}
