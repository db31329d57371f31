/*
 * Lists the known screen modes and converts between a resolution, a colour depth and a 32-bit mode
 * identifier. An RTG identifier is put together from two halves: a size table supplies the upper
 * one and a depth code the lower one. Three size tables exist because the same resolution has a
 * different number in each numbering, so a prefix from one must not be mixed with another's. Sizes
 * missing from a table fall back to that numbering's 1280x720 entry. The mode lists are statics
 * built on first use, with the combined lists copied from the basic ones.
 */
#include "buildkit/model/ScreenModes.hpp"

#include <cstdio>

#include "buildkit/model/HexDigit.hpp"

namespace BuildKit {

namespace {

// Zero-padded to eight digits, so 0x00020000 becomes "00020000"; the buffer has ample room for
// those and the terminator.
std::string hex8(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", value);
    return buffer;
}

// Every RTG mode made here is progressive at 60 Hz, and its id and name are both the size text,
// such as "800x600". Lookups by id depend on that form.
ScreenMode rtg(int64_t w, int64_t h, uint32_t id) {
    const std::string text = std::to_string(w) + "x" + std::to_string(h);
    return ScreenMode{text, text, w, h, 60, false, id};
}

struct SizeEntry {
    int64_t width;
    int64_t height;
    uint16_t value;
};

// The value becomes the upper half of the mode identifier. The identifiers written out in
// rtgModes() use the same numbers, for example 0x5031 for 1920x1080, so the two must be changed
// together.
constexpr SizeEntry prefixTable[] = {
    {320, 200, 0x5000},  {320, 240, 0x5001},   {640, 400, 0x5002},   {640, 480, 0x5003},   {720, 400, 0x5004},
    {768, 576, 0x5005},  {800, 600, 0x5006},   {1024, 768, 0x5007},  {640, 272, 0x5008},   {320, 400, 0x5009},
    {1280, 720, 0x500A}, {640, 200, 0x500B},   {800, 480, 0x5010},   {480, 270, 0x5011},   {854, 480, 0x5012},
    {848, 480, 0x5013},  {720, 480, 0x5014},   {768, 432, 0x5015},   {672, 544, 0x5016},   {960, 540, 0x5017},
    {640, 360, 0x5018},  {320, 256, 0x5019},   {1366, 768, 0x501B},  {640, 512, 0x501E},   {800, 450, 0x502B},
    {640, 350, 0x502D},  {400, 300, 0x502E},   {1920, 1080, 0x5031}, {1280, 1024, 0x5032}, {512, 384, 0x5033},
    {1600, 900, 0x5034}, {1400, 1050, 0x5035}, {1920, 1200, 0x5036}, {1680, 1050, 0x5037},
};

// A separate numbering that reuses values of the table above: 0x5000 is 640x480 here but 320x200
// there. misterRTGModes() repeats these numbers.
constexpr SizeEntry misterPrefixTable[] = {
    {640, 480, 0x5000},   {1024, 768, 0x5001},  {1280, 720, 0x5002},
    {1920, 1080, 0x5003}, {1600, 1200, 0x5004}, {800, 600, 0x5005},
};

// Entries 1-11 carry 0x00-0x0A, the rest 0x81 onwards, one more each.
constexpr std::pair<int64_t, int64_t> uaeSizes[] = {
    {320, 200},   {320, 240},   {640, 400},   {640, 480},   {800, 600},   {1024, 768},  {1152, 864},
    {1280, 1024}, {1600, 1280}, {320, 256},   {640, 512},   {704, 480},   {704, 576},   {720, 480},
    {720, 576},   {768, 483},   {768, 576},   {800, 480},   {848, 480},   {854, 480},   {948, 576},
    {1024, 576},  {1152, 768},  {1152, 864},  {1280, 720},  {1280, 768},  {1280, 800},  {1280, 854},
    {1280, 960},  {1366, 768},  {1440, 900},  {1440, 960},  {1600, 1200}, {1680, 1050}, {1920, 1080},
    {1920, 1200}, {2048, 1152}, {2048, 1536}, {2560, 1600}, {2560, 2048}, {400, 300},   {512, 384},
    {640, 432},   {1360, 768},  {1360, 1024}, {1400, 1050}, {1792, 1344}, {1800, 1440}, {1856, 1392},
    {1920, 1440}, {480, 360},   {640, 350},   {1600, 900},  {960, 600},   {1088, 612},  {1152, 648},
    {1776, 1000}, {2560, 1440}, {2560, 1920}, {3440, 1440}, {3840, 1600}, {3840, 2160}, {5120, 1440},
    {5120, 2160}, {1280, 600},  {3840, 1080}, {2560, 1080}, {4096, 2160}, {5120, 2880}, {1176, 664},
    {1440, 1080}, {1600, 1000}, {1600, 1024}, {2048, 1280}, {6144, 3456}, {7680, 4320},
};
// An entry's position determines its number, so inserting or removing a row shifts all later ones.
// The last entry, at position 75, gets 0x81 + 64 = 0xC1, which still fits the byte that
// displayModeIndex returns.
static_assert(std::size(uaeSizes) == 76);

// Width and height must both match exactly; there is no nearest size, and the caller chooses the
// fallback.
template <size_t N> std::optional<uint16_t> findSize(const SizeEntry (&table)[N], int64_t w, int64_t h) {
    for (const auto& e : table)
        if (e.width == w && e.height == h)
            return e.value;
    return std::nullopt;
}

// The lower half of the identifier, by depth range: 8 gives 0x1000, 16 gives 0x1100, 24 gives
// 0x1200 and 32 gives 0x1300.
uint32_t classicDepthCode(int64_t depth) {
    if (depth < 16)
        return 0x1000;
    if (depth == 16)
        return 0x1100;
    if (depth <= 24)
        return 0x1200;
    return 0x1300;
}

// Differs from the classic codes above 16 bits, where every depth shares one code, so 24 and 32
// both give 0x1303.
uint32_t uaeDepthCode(int64_t depth) {
    if (depth < 16)
        return 0x1000;
    if (depth == 16)
        return 0x1100;
    return 0x1303;
}

} // namespace

// Only the upper half decides, so the resolution and interlace bits of a PAL identifier such as
// 0x00029004 play no part. An identifier of 0, the default of an unfilled mode, is not RTG.
bool ScreenMode::isRTG() const {
    const uint32_t upper = amigaModeID & 0xFFFF0000u;
    return !(amigaModeID == 0 || upper == 0x00010000u || upper == 0x00020000u);
}

std::string ScreenMode::modeIDHex() const {
    return hex8(amigaModeID);
}

// An RTG mode shows its size twice, as in "800x600 (800x600@60p)", because its name is the size
// too.
std::string ScreenMode::displayName() const {
    return name + " (" + std::to_string(width) + "x" + std::to_string(height) + "@" +
           std::to_string(framerate) + (interlace ? "i" : "p") + ")";
}

// The interlace line appears only for interlaced modes, and the depth line only when a depth is
// passed. The 640x512 PAL interlaced mode with depth 4 gives width, height and frame rate 50, then
// "setvar Interlace 1" and "setvar WBDepth 4".
std::vector<std::string> ScreenMode::configLines(std::optional<int64_t> wbDepth) const {
    std::vector<std::string> lines{"setvar ScreenWidth " + std::to_string(width),
                                   "setvar ScreenHeight " + std::to_string(height),
                                   "setvar Framerate " + std::to_string(framerate)};
    if (interlace)
        lines.push_back("setvar Interlace 1");
    if (wbDepth)
        lines.push_back("setvar WBDepth " + std::to_string(*wbDepth));
    return lines;
}

namespace ScreenModeConfig {

const std::vector<ScreenMode>& ocsModes() {
    static const std::vector<ScreenMode> modes{
        {"pal-lores", "PAL Low Res", 320, 256, 50, false, 0x00020000},
        {"pal-lores-lace", "PAL Low Res Interlaced", 320, 512, 50, true, 0x00020004},
        {"pal-hires", "PAL High Res", 640, 256, 50, false, 0x00029000},
        {"pal-hires-lace", "PAL High Res Interlaced", 640, 512, 50, true, 0x00029004},
        {"ntsc-lores", "NTSC Low Res", 320, 200, 60, false, 0x00010000},
        {"ntsc-hires", "NTSC High Res", 640, 200, 60, false, 0x00019000},
        {"ntsc-hires-lace", "NTSC High Res Interlaced", 640, 400, 60, true, 0x00019004},
    };
    return modes;
}

const std::vector<ScreenMode>& ecsModes() {
    static const std::vector<ScreenMode> modes{
        {"pal-superhires", "PAL Super-High Res", 1280, 256, 50, false, 0x00029800},
        {"pal-superhires-lace", "PAL Super-High Interlaced", 1280, 512, 50, true, 0x00029804},
        {"pal-productivity", "PAL Productivity", 640, 512, 50, false, 0x00039000},
    };
    return modes;
}

// Empty, yet still appended by the combined lists, so a mode added here shows up in them without
// further changes.
const std::vector<ScreenMode>& agaModes() {
    static const std::vector<ScreenMode> modes;
    return modes;
}

const std::vector<ScreenMode>& rtgModes() {
    static const std::vector<ScreenMode> modes{
        rtg(800, 600, 0x50061303),   rtg(1024, 768, 0x50071303), rtg(1280, 720, 0x500A1303),
        rtg(1280, 1024, 0x50321303), rtg(1366, 768, 0x501B1303), rtg(1600, 900, 0x50341303),
        rtg(1920, 1080, 0x50311303),
    };
    return modes;
}

// These share ids such as "800x600" with rtgModes() but carry other identifiers (0x50051000
// against 0x50061303). An id must therefore be looked up in the list it came from, and
// predefinedModes() leaves these out.
const std::vector<ScreenMode>& misterRTGModes() {
    static const std::vector<ScreenMode> modes{
        rtg(640, 480, 0x50001000),  rtg(800, 600, 0x50051000),   rtg(1024, 768, 0x50011000),
        rtg(1280, 720, 0x50021000), rtg(1600, 1200, 0x50041000), rtg(1920, 1080, 0x50031000),
    };
    return modes;
}

const std::vector<ScreenMode>& allNativeModes() {
    static const std::vector<ScreenMode> modes = [] {
        std::vector<ScreenMode> all = ocsModes();
        all.insert(all.end(), ecsModes().begin(), ecsModes().end());
        all.insert(all.end(), agaModes().begin(), agaModes().end());
        return all;
    }();
    return modes;
}

// RTG modes come first, then the chipset modes in the order of allNativeModes().
const std::vector<ScreenMode>& predefinedModes() {
    static const std::vector<ScreenMode> modes = [] {
        std::vector<ScreenMode> all = rtgModes();
        all.insert(all.end(), allNativeModes().begin(), allNativeModes().end());
        return all;
    }();
    return modes;
}

// Filters by the id text that rtg() builds, leaving six of the seven RTG modes.
const std::vector<ScreenMode>& uaeRTGModes() {
    static const std::vector<ScreenMode> modes = [] {
        std::vector<ScreenMode> all;
        for (const ScreenMode& m : rtgModes())
            if (m.id != "1600x900")
                all.push_back(m);
        return all;
    }();
    return modes;
}

const std::vector<int64_t>& wbDepths() {
    static const std::vector<int64_t> depths{2, 4, 8, 16, 24};
    return depths;
}

// Ends in 32 where wbDepths() ends in 24.
const std::vector<int64_t>& uaeWbDepths() {
    static const std::vector<int64_t> depths{2, 4, 8, 16, 32};
    return depths;
}

// With an RTG card the machine no longer matters. Without one, the three listed machines stop at 4
// bits and the others reach 8.
std::vector<int64_t> classicDepths(ClassicMachine machine, bool hasRTG) {
    if (hasRTG)
        return wbDepths();
    switch (machine) {
    case ClassicMachine::a500:
    case ClassicMachine::a600:
    case ClassicMachine::a2000:
        return {2, 4};
    default:
        return {2, 4, 8};
    }
}

// RTG modes lead the list when present, and the OCS modes are included for every machine. An A500
// without RTG gets 7 modes and an A600 gets 10.
std::vector<ScreenMode> classicModes(ClassicMachine machine, bool hasRTG) {
    std::vector<ScreenMode> modes;
    if (hasRTG)
        modes = rtgModes();
    modes.insert(modes.end(), ocsModes().begin(), ocsModes().end());
    switch (machine) {
    case ClassicMachine::a500:
    case ClassicMachine::a2000:
        break;
    case ClassicMachine::a600:
        modes.insert(modes.end(), ecsModes().begin(), ecsModes().end());
        break;
    default:
        modes.insert(modes.end(), ecsModes().begin(), ecsModes().end());
        modes.insert(modes.end(), agaModes().begin(), agaModes().end());
        break;
    }
    return modes;
}

std::optional<uint16_t> p96Prefix(int64_t width, int64_t height) {
    return findSize(prefixTable, width, height);
}

std::optional<uint16_t> misterP96Prefix(int64_t width, int64_t height) {
    return findSize(misterPrefixTable, width, height);
}

// Positions 0 to 10 are returned as they are, and later ones count from 0x81: 704x480 at position
// 11 gives 0x81, and 1280x720 at position 24 gives 0x8E. 1152x864 is listed twice and the first
// match wins, giving 0x06; the second row still holds its place in the numbering.
std::optional<uint8_t> displayModeIndex(int64_t width, int64_t height) {
    for (size_t i = 0; i < std::size(uaeSizes); ++i)
        if (uaeSizes[i].first == width && uaeSizes[i].second == height)
            return static_cast<uint8_t>(i < 11 ? i : 0x81 + (i - 11));
    return std::nullopt;
}

// Uses the fixed lower half that rtgModes() has, so 1920x1080 gives 0x50311303. An unlisted size
// gives the 1280x720 identifier, 0x500A1303.
uint32_t modeIDForResolution(int64_t width, int64_t height) {
    return static_cast<uint32_t>(p96Prefix(width, height).value_or(0x500A)) << 16 | 0x1303;
}

uint32_t classicModeIDForResolution(int64_t width, int64_t height, int64_t depth) {
    return static_cast<uint32_t>(p96Prefix(width, height).value_or(0x500A)) << 16 | classicDepthCode(depth);
}

// The fallback is 0x5002 because that is 1280x720 in this numbering; 1024x768 at 16 bits gives
// 0x50011100.
uint32_t misterModeIDForResolution(int64_t width, int64_t height, int64_t depth) {
    return static_cast<uint32_t>(misterP96Prefix(width, height).value_or(0x5002)) << 16 |
           classicDepthCode(depth);
}

// The size number is added as the third byte from the bottom: 1280x720 at 32 bits gives 0x50000000
// + 0x8E0000 + 0x1303 = 0x508E1303. Unlisted sizes take the same 0x8E.
uint32_t uaeModeIDForResolution(int64_t width, int64_t height, int64_t depth) {
    const uint32_t index = displayModeIndex(width, height).value_or(0x8E);
    return 0x50000000u + (index << 16) + uaeDepthCode(depth);
}

// Compares only the upper half, so "500A1303" and "500A1200" both give 1280x720. The RTG list is
// searched before the MiSTer one; their prefixes do not overlap, and a shared one would be settled
// by that order. Prefixes in neither list give nothing.
std::optional<std::pair<int64_t, int64_t>> resolution(std::string_view modeIDHex) {
    const auto value = parseHexNumber(modeIDHex, 0xFFFFFFFFu);
    if (!value)
        return std::nullopt;
    const uint32_t upper = static_cast<uint32_t>(*value) & 0xFFFF0000u;
    for (const auto* list : {&rtgModes(), &misterRTGModes()})
        for (const ScreenMode& m : *list)
            if ((m.amigaModeID & 0xFFFF0000u) == upper)
                return std::make_pair(m.width, m.height);
    return std::nullopt;
}

// The limits apply before the cast, which would otherwise wrap: 300 would become 44 instead of
// 255.
uint8_t wbDepthHexByte(int64_t depth) {
    if (depth < 0)
        return 0;
    return static_cast<uint8_t>(depth > 255 ? 255 : depth);
}

// The byte is at most FF, so the text always has two digits; depth 8 gives "08".
std::string wbDepthHexString(int64_t depth) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X", wbDepthHexByte(depth));
    return buffer;
}

// Only the size, frame rate, interlace and depth reach the lines. An unlisted size therefore keeps
// its own width and height here, even though its identifier falls back.
std::vector<std::string> customConfigLines(int64_t width, int64_t height, int64_t framerate, bool interlace,
                                           std::optional<int64_t> wbDepth) {
    const ScreenMode mode{
        "custom", "Custom", width, height, framerate, interlace, modeIDForResolution(width, height)};
    return mode.configLines(wbDepth);
}

} // namespace ScreenModeConfig

} // namespace BuildKit
