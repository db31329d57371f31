#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <optional>

#include "diskkit/formats/IffParser.hpp"
#include "diskkit/formats/IlbmDecoder.hpp"
#include "testing/Fixtures.hpp"
#include "testing/Netpbm.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {

void append32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (24 - 8 * i)));
}

void appendChunk(Bytes& b, const std::string& id, const Bytes& data, bool pad = true) {
    b.insert(b.end(), id.begin(), id.end());
    append32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (pad && data.size() % 2 != 0)
        b.push_back(0);
}

Bytes form(const std::string& type, const Bytes& chunks) {
    Bytes b{'F', 'O', 'R', 'M'};
    append32(b, uint32_t(4 + chunks.size()));
    b.insert(b.end(), type.begin(), type.end());
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

struct IlbmSpec {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t planes = 0;
    uint8_t masking = 0;
    uint8_t compression = 0;
    std::optional<uint32_t> camg;
    Bytes cmap;
    std::vector<std::vector<uint8_t>> indices; // [y][x]
};

// Planar rows for the indices: plane 0 first, then an all-ones mask row when masking is 1.
Bytes rawBody(const IlbmSpec& s) {
    const size_t rowBytes = ((s.width + 15) / 16) * 2;
    Bytes body;
    for (size_t y = 0; y < s.height; ++y) {
        for (size_t k = 0; k < s.planes + (s.masking == 1 ? 1u : 0u); ++k) {
            Bytes row(rowBytes, k == s.planes ? 0xFF : 0);
            for (size_t x = 0; k < s.planes && x < s.width; ++x) {
                if ((s.indices[y][x] >> k) & 1)
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
            }
            body.insert(body.end(), row.begin(), row.end());
        }
    }
    return body;
}

Bytes ilbm(const IlbmSpec& s, const Bytes& body) {
    Bytes bmhd(20);
    bmhd[0] = uint8_t(s.width >> 8);
    bmhd[1] = uint8_t(s.width);
    bmhd[2] = uint8_t(s.height >> 8);
    bmhd[3] = uint8_t(s.height);
    bmhd[8] = s.planes;
    bmhd[9] = s.masking;
    bmhd[10] = s.compression;
    Bytes chunks;
    appendChunk(chunks, "BMHD", bmhd);
    if (!s.cmap.empty())
        appendChunk(chunks, "CMAP", s.cmap);
    if (s.camg) {
        Bytes camg;
        append32(camg, *s.camg);
        appendChunk(chunks, "CAMG", camg);
    }
    appendChunk(chunks, "BODY", body);
    return form("ILBM", chunks);
}

std::array<uint8_t, 3> rgbAt(const PreviewBitmap& b, size_t x, size_t y) {
    const uint8_t* p = b.rgba.data() + (y * size_t(b.width) + x) * 4;
    return {p[0], p[1], p[2]};
}

Bytes rgbOf(const PreviewBitmap& b) {
    Bytes rgb;
    for (size_t i = 0; i < b.rgba.size(); i += 4)
        rgb.insert(rgb.end(), b.rgba.begin() + int64_t(i), b.rgba.begin() + int64_t(i) + 3);
    return rgb;
}

} // namespace

TEST(IffParse, ChunkWalk) {
    EXPECT_FALSE(IFFParser::parse(Bytes(11, 'A')));
    Bytes empty{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'};
    auto f = IFFParser::parse(empty);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->formType, "ILBM");
    EXPECT_TRUE(f->chunks.empty());
    Bytes cat = empty;
    cat[0] = 'C';
    EXPECT_FALSE(IFFParser::parse(cat));

    // Odd chunk padded, then a valid chunk, then one whose id has 0x7F.
    Bytes chunks;
    appendChunk(chunks, "ABCD", {1, 2, 3});
    appendChunk(chunks, "EFGH", {4});
    appendChunk(chunks, "I\x7FJK", {5, 6});
    f = IFFParser::parse(form("TEST", chunks));
    ASSERT_EQ(f->chunks.size(), 2u);
    EXPECT_EQ(f->chunks[0].data, (Bytes{1, 2, 3}));
    EXPECT_EQ(f->chunk("EFGH")->data, (Bytes{4}));
    EXPECT_EQ(f->chunk("IJKL"), nullptr);

    // An odd last chunk without its pad byte is read; one running past the end is not.
    Bytes last;
    appendChunk(last, "ABCD", {1, 2, 3}, false);
    EXPECT_EQ(IFFParser::parse(form("TEST", last))->chunks.size(), 1u);
    Bytes past = form("TEST", last);
    past[15] = 9;
    EXPECT_TRUE(IFFParser::parse(past)->chunks.empty());
}

TEST(IlbmDecode, PaletteRules) {
    IlbmSpec s{2, 1, 1, 0, 0, std::nullopt, {0x00, 0xF0, 0x80, 0x10, 0x20, 0x30}, {{0, 1}}};
    auto b = ILBMDecoder::decode(ilbm(s, rawBody(s)));
    ASSERT_TRUE(b);
    EXPECT_EQ(rgbAt(*b, 0, 0), (std::array<uint8_t, 3>{0x00, 0xFF, 0x88}));
    EXPECT_EQ(rgbAt(*b, 1, 0), (std::array<uint8_t, 3>{0x11, 0x22, 0x33}));
    EXPECT_EQ(b->rgba[3], 255);
    s.cmap = {0x01, 0xF0, 0x80};
    b = ILBMDecoder::decode(ilbm(s, rawBody(s)));
    EXPECT_EQ(rgbAt(*b, 0, 0), (std::array<uint8_t, 3>{0x01, 0xF0, 0x80}));
    // Index 1 is outside the one-entry palette: grey 16.
    EXPECT_EQ(rgbAt(*b, 1, 0), (std::array<uint8_t, 3>{16, 16, 16}));
}

TEST(IlbmDecode, ExtraHalfBriteAndHoldAndModify) {
    Bytes palette;
    for (int i = 0; i < 32; ++i)
        palette.insert(palette.end(), {uint8_t(i * 8 + 1), uint8_t(100 + i), uint8_t(201)});
    IlbmSpec ehb{2, 1, 6, 0, 0, 0x80, palette, {{33, 1}}};
    auto b = ILBMDecoder::decode(ilbm(ehb, rawBody(ehb)));
    ASSERT_TRUE(b);
    EXPECT_EQ(rgbAt(*b, 0, 0), (std::array<uint8_t, 3>{9 >> 1, 101 >> 1, 201 >> 1}));
    EXPECT_EQ(rgbAt(*b, 1, 0), (std::array<uint8_t, 3>{9, 101, 201}));

    // HAM6, hand-computed: set entry 2, modify blue 15, red 1, green 8; the next row starts from
    // entry 0 again.
    IlbmSpec ham6{5, 2, 6, 0, 0, 0x800, palette, {{2, 16 | 15, 32 | 1, 48 | 8, 0}, {16 | 0, 63, 0, 0, 0}}};
    b = ILBMDecoder::decode(ilbm(ham6, rawBody(ham6)));
    ASSERT_TRUE(b);
    EXPECT_EQ(rgbAt(*b, 0, 0), (std::array<uint8_t, 3>{17, 102, 201}));
    EXPECT_EQ(rgbAt(*b, 1, 0), (std::array<uint8_t, 3>{17, 102, 255}));
    EXPECT_EQ(rgbAt(*b, 2, 0), (std::array<uint8_t, 3>{17, 102, 255}));
    EXPECT_EQ(rgbAt(*b, 3, 0), (std::array<uint8_t, 3>{17, 136, 255}));
    EXPECT_EQ(rgbAt(*b, 4, 0), (std::array<uint8_t, 3>{1, 100, 201}));
    EXPECT_EQ(rgbAt(*b, 0, 1), (std::array<uint8_t, 3>{1, 100, 0}));
    EXPECT_EQ(rgbAt(*b, 1, 1), (std::array<uint8_t, 3>{1, 255, 0}));

    // HAM8: the 6-bit value widened by repeating its top bits (0x25 -> 0x96); a set index outside
    // the palette is grey.
    IlbmSpec ham8{3, 1, 8, 0, 0, 0x800 | 0x80, {}, {{40, 128 | 0x25, 64 | 0x3F}}};
    b = ILBMDecoder::decode(ilbm(ham8, rawBody(ham8)));
    ASSERT_TRUE(b);
    EXPECT_EQ(rgbAt(*b, 0, 0), (std::array<uint8_t, 3>{128, 128, 128}));
    EXPECT_EQ(rgbAt(*b, 1, 0), (std::array<uint8_t, 3>{0x96, 128, 128}));
    EXPECT_EQ(rgbAt(*b, 2, 0), (std::array<uint8_t, 3>{0x96, 128, 0xFF}));

    // HAM with two or one planes has no room for data bits: drawn from the palette.
    for (uint8_t planes : {1, 2}) {
        IlbmSpec tiny{2, 1, planes, 0, 0, 0x800, {10, 20, 30, 40, 50, 60}, {{0, 1}}};
        b = ILBMDecoder::decode(ilbm(tiny, rawBody(tiny)));
        ASSERT_TRUE(b) << int(planes);
        EXPECT_EQ(rgbAt(*b, 1, 0), (std::array<uint8_t, 3>{40, 50, 60}));
    }
}

TEST(IlbmDecode, ByteRun1MaskAndShortBodies) {
    // 16 pixels, 1 plane: 0xFF 0x41 gives two bytes 0x41; 0x80 is skipped.
    IlbmSpec s{16, 2, 1, 1, 1, std::nullopt, {0, 0, 0, 255, 255, 255}, {}};
    const Bytes body{0x80, 0xFF, 0x41, 0x01, 0xFF, 0xFF, 0xFE, 0x00, 0x01, 0x80, 0x01};
    auto b = ILBMDecoder::decode(ilbm(s, body));
    ASSERT_TRUE(b);
    // Row 0: 0x41 0x41 -> pixels 1 and 7 set in each byte; mask row 0xFF 0xFF is discarded.
    EXPECT_EQ(rgbAt(*b, 1, 0)[0], 255);
    EXPECT_EQ(rgbAt(*b, 0, 0)[0], 0);
    EXPECT_EQ(rgbAt(*b, 15, 0)[0], 255);
    // Row 1: a run of three zero bytes overshoots the 2-byte row (the surplus is not drawn) and
    // the mask row after it is still found at the cursor.
    EXPECT_EQ(rgbAt(*b, 1, 1), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(b->rgba[(16 + 1) * 4 + 3], 255);
    // A body that ends early, in the last mask row or half way down, is a damaged picture: no
    // bitmap, not one with rows that were never in the file.
    Bytes shortMask = body;
    shortMask.pop_back();
    EXPECT_FALSE(ILBMDecoder::decode(ilbm(s, shortMask)));
    IlbmSpec tall{8, 20, 1, 0, 2, std::nullopt, {0, 0, 0, 200, 200, 200}, {}};
    tall.indices.assign(20, std::vector<uint8_t>(8, 1));
    Bytes whole = rawBody(tall);
    ASSERT_TRUE(ILBMDecoder::decode(ilbm(tall, whole)));
    for (const size_t length : {size_t(10 * 2 + 1), size_t(1)}) {
        Bytes cut = whole;
        cut.resize(length);
        EXPECT_FALSE(ILBMDecoder::decode(ilbm(tall, cut))) << length;
    }
}

// 126 bytes asking for 8192 x 8192 pixels with four rows of ByteRun1 body: refused before a
// bitmap of 256 MiB is made for it. A body that can fill the picture (every pair a run of 128)
// still decodes.
TEST(IlbmDecode, ABodyTooShortForItsHeaderAllocatesNothing) {
    Bytes fourRows;
    for (int i = 0; i < 4 * 8; ++i)
        fourRows.insert(fourRows.end(), {0x81, 0x00});
    IlbmSpec bomb{8192, 8192, 1, 0, 1, std::nullopt, {0, 0, 0, 255, 255, 255}, {}};
    ASSERT_EQ(ilbm(bomb, fourRows).size(), 126u);
    EXPECT_FALSE(ILBMDecoder::decode(ilbm(bomb, fourRows)));
    IlbmSpec s{2048, 2048, 1, 0, 1, std::nullopt, {0, 0, 0, 255, 255, 255}, {}};
    Bytes body;
    for (int i = 0; i < 2048 * 2; ++i)
        body.insert(body.end(), {0x81, 0xFF});
    auto b = ILBMDecoder::decode(ilbm(s, body));
    ASSERT_TRUE(b);
    EXPECT_EQ(rgbAt(*b, 2047, 2047), (std::array<uint8_t, 3>{255, 255, 255}));
    body.resize(body.size() - 2);
    EXPECT_FALSE(ILBMDecoder::decode(ilbm(s, body)));
    // 130 KB of runs fill 8192 x 8192 whole: past the cap, so no 256 MiB for it either.
    Bytes full;
    for (int i = 0; i < 8192 * 8; ++i)
        full.insert(full.end(), {0x81, 0xFF});
    EXPECT_LT(ilbm(bomb, full).size(), 140'000u);
    EXPECT_FALSE(ILBMDecoder::decode(ilbm(bomb, full)));
}

TEST(IlbmDecode, RefusedHeaders) {
    IlbmSpec s{1, 1, 1, 0, 0, std::nullopt, {}, {{1}}};
    Bytes good = ilbm(s, rawBody(s));
    ASSERT_TRUE(ILBMDecoder::decode(good));
    EXPECT_EQ(rgbAt(*ILBMDecoder::decode(good), 0, 0), (std::array<uint8_t, 3>{16, 16, 16}));
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[20 + at] = v;
        return ILBMDecoder::decode(b);
    };
    EXPECT_FALSE(with(1, 0)); // width 0
    EXPECT_FALSE(with(8, 9)); // 9 planes
    EXPECT_FALSE(with(8, 0));
    Bytes shortHeader = form("ILBM", {});
    Bytes chunks;
    appendChunk(chunks, "BMHD", Bytes(19, 1));
    appendChunk(chunks, "BODY", Bytes(4, 0));
    EXPECT_FALSE(ILBMDecoder::decode(form("ILBM", chunks)));
    Bytes pbm = good;
    pbm[8] = 'P';
    EXPECT_FALSE(ILBMDecoder::decode(pbm));

    // A damaged header asking for 65535 x 65535 pixels gets no bitmap instead of 16 GiB.
    IlbmSpec huge{0xFFFF, 0xFFFF, 1, 0, 1, std::nullopt, {}, {}};
    EXPECT_FALSE(ILBMDecoder::decode(ilbm(huge, Bytes{0x80})));
    IlbmSpec atCap{8192, 8192, 1, 0, 1, std::nullopt, {}, {}};
    EXPECT_GT(uint64_t(atCap.width) * atCap.height, ILBMDecoder::maxPixels - 1);
}

TEST(IlbmDecode, SharedFixturesMatchTheirManifestPixels) {
    for (const auto& row : manifestRows()) {
        if (row.type != "pixels-rgb")
            continue;
        const Bytes file = readFile(fixturePath(row.fixture));
        auto b = ILBMDecoder::decode(file);
        SCOPED_TRACE(row.fixture);
        if (row.fixture.find("24bit") != std::string::npos) {
            EXPECT_FALSE(b);
            continue;
        }
        ASSERT_TRUE(b);
        EXPECT_EQ(std::to_string(b->width) + "x" + std::to_string(b->height), row.note.substr(0, 5));
        const Bytes rgb = rgbOf(*b);
        EXPECT_EQ(int64_t(rgb.size()), row.size);
        if (row.fixture.find("ham6") != std::string::npos) {
            // The manifest gives the hash of the picture under the widening rule in its note.
            EXPECT_NE(row.note.find(sha256Hex(rgb)), std::string::npos);
            EXPECT_NE(sha256Hex(rgb), row.sha256);
        } else {
            EXPECT_EQ(sha256Hex(rgb), row.sha256);
        }
    }
}

TEST(IlbmDecode, HostileBytesNeverCrash) {
    const Bytes file = readFile(fixturePath("ilbm/ilbm-pal16-byterun1.iff"));
    for (size_t n = 0; n < file.size(); n += 7)
        ILBMDecoder::decode(ByteView(file).first(n));
    for (size_t i = 0; i < 200 && i < file.size(); ++i) {
        Bytes b = file;
        b[i] ^= 0xA5;
        ILBMDecoder::decode(b);
    }
}

TEST(IlbmDecodePeer, PpmtoilbmPicturesDecodeLikeIlbmtoppm) {
    TempDir dir;
    // 25 colours for ECS (5 planes), 133 for AGA (8 planes); all with non-zero low nibbles.
    writeText(
        dir / "ecs.ppm", ppmOf(37, 11, [](size_t x, size_t y) {
            return std::array<uint8_t, 3>{uint8_t(0x13 + (x % 5) * 40), uint8_t(0x25 + (y % 5) * 30), 0x7E};
        }));
    writeText(
        dir / "aga.ppm", ppmOf(19, 7, [](size_t x, size_t y) {
            return std::array<uint8_t, 3>{uint8_t((x * 40 + 0x13) % 256), uint8_t((y * 37 + 5) % 256), 0x7E};
        }));
    struct Case {
        const char* input;
        const char* options;
        uint8_t planes;
        uint8_t compression;
    };
    const Case cases[] = {
        {"ecs.ppm", "-ecs -compress", 5, 1},
        {"ecs.ppm", "-ecs -nocompress", 5, 0},
        {"aga.ppm", "-aga -compress", 8, 1},
        {"aga.ppm", "-aga -nocompress", 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.options);
        const auto iff = dir / "out.iff";
        auto made = runShell("ppmtoilbm " + std::string(c.options) + " '" + (dir / c.input).string() +
                                 "' > '" + iff.string() + "'",
                             {{"ppmtoilbm", "netpbm"}});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const Bytes file = readFile(iff);
        auto form = IFFParser::parse(file);
        ASSERT_TRUE(form && form->chunk("BMHD"));
        EXPECT_EQ(form->chunk("BMHD")->data[8], c.planes);
        EXPECT_EQ(form->chunk("BMHD")->data[10], c.compression);
        auto theirs = runTool({"ilbmtoppm", iff.string()}, "netpbm");
        ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
        const NetpbmPicture expected = readNetpbm(theirs.out);
        auto ours = ILBMDecoder::decode(file);
        ASSERT_TRUE(ours);
        EXPECT_EQ(size_t(ours->width), expected.width);
        EXPECT_EQ(size_t(ours->height), expected.height);
        EXPECT_EQ(rgbOf(*ours), expected.samples);
    }
}

TEST(IlbmDecodePeer, PpmtoilbmHamPicturesKeepTheHighBits) {
    TempDir dir;
    writeText(dir / "ham.ppm", ppmOf(40, 9, [](size_t x, size_t y) {
                  return std::array<uint8_t, 3>{uint8_t(x * 6 + 1), uint8_t(y * 27 + 3),
                                                uint8_t((x * y * 5) % 256)};
              }));
    // ilbmtoppm keeps the held component's low bits where we widen the data bits, so only the
    // bits the data value sets must agree.
    for (auto [option, planes, lowBits] : {std::tuple{"-ham6", 6, 4}, std::tuple{"-ham8", 8, 2}}) {
        SCOPED_TRACE(option);
        const auto iff = dir / "ham.iff";
        auto made = runShell(std::string("ppmtoilbm ") + option + " '" + (dir / "ham.ppm").string() +
                                 "' > '" + iff.string() + "'",
                             {{"ppmtoilbm", "netpbm"}});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const Bytes file = readFile(iff);
        auto form = IFFParser::parse(file);
        ASSERT_TRUE(form && form->chunk("CAMG") && form->chunk("BMHD"));
        EXPECT_EQ(form->chunk("BMHD")->data[8], planes);
        auto theirs = runTool({"ilbmtoppm", iff.string()}, "netpbm");
        ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
        const NetpbmPicture expected = readNetpbm(theirs.out);
        auto ours = ILBMDecoder::decode(file);
        ASSERT_TRUE(ours);
        const Bytes rgb = rgbOf(*ours);
        ASSERT_EQ(rgb.size(), expected.samples.size());
        size_t mismatches = 0;
        for (size_t i = 0; i < rgb.size(); ++i)
            mismatches += (rgb[i] >> lowBits) != (expected.samples[i] >> lowBits);
        EXPECT_EQ(mismatches, 0u);
    }
}
