/*
 * Computes the icon pictures pixel by pixel and packs them into Workbench icon data. An icon joins
 * a plain bitmap, packed by Encoder::encode, with a normal and a selected colour image that
 * appendColorIcon adds with their palettes. The bitmaps and the colour images share paintBall and
 * the ball constants, so the ball keeps its shape in both. Pixels hold palette indexes, so palette
 * order and drawing numbers must change together, and later drawing covers earlier drawing.
 */
#include "buildkit/bootmenu/BootMenuIcons.hpp"

#include <cmath>

#include "buildkit/model/BootMenuPlan.hpp"

namespace BuildKit::BootMenuIcons {

namespace {

using Encoder = ClassicIconEncoder;

// A ball of `rx` × `ry` around (cx, cy), cut into 6 bands and 8 segments that alternate in colour.
struct Ball {
    double cx, cy, rx, ry;

    bool inside(int64_t x, int64_t y) const {
        const double d = double(x) - cx, u = (double(y) - cy) / ry;
        return (d / rx) * (d / rx) + u * u <= 1;
    }
    // Whether the pixel lies in an even band + segment square (only meaningful inside).
    bool evenSquare(int64_t x, int64_t y) const {
        // u runs from -1 at the top of the ball to 1 at the bottom. For toolBall and pixel (18,
        // 13), u is about -0.04, which gives band 2, and d / w is about -0.04, which gives segment
        // 3; the sum 5 is odd.
        const double d = double(x) - cx, u = (double(y) - cy) / ry;
        // Half the ball's width at this row, so the segments narrow towards the poles. The floor
        // of 0.01 keeps the divisor w above zero where the row has no width.
        const double w = std::max(std::sqrt(1 - u * u), 0.01) * rx;
        const auto band = static_cast<int64_t>((u + 1) * 0.5 * 6);
        const auto segment = static_cast<int64_t>((d / w + 1) * 0.5 * 8);
        return (band + segment) % 2 == 0;
    }
};

bool withinEllipse(int64_t x, int64_t y, double cx, double cy, double rx, double ry) {
    const double a = (double(x) - cx) / rx, b = (double(y) - cy) / ry;
    return a * a + b * b <= 1;
}

constexpr Ball toolBall{18.5, 13.5, 14, 12};
constexpr Ball driveBall{13.5, 12.5, 11, 10};

// Paints the ball's squares (`even` and `odd`) and its outline ring (`rx` × `ry`, colour 1) over
// the picture; every other pixel goes to `outside`.
template <class Paint>
void paintBall(ClassicIconEncoder::Canvas& c, const Ball& ball, double rx, double ry, uint8_t even,
               uint8_t odd, Paint outside) {
    for (int64_t y = 0; y < c.height; ++y)
        for (int64_t x = 0; x < c.width; ++x) {
            // The ring's ellipse contains the ball, so the ball has to be tested first or its
            // squares would all become outline.
            if (ball.inside(x, y))
                c.plot(x, y, ball.evenSquare(x, y) ? even : odd);
            else if (withinEllipse(x, y, ball.cx, ball.cy, rx, ry))
                c.plot(x, y, 1);
            else
                outside(x, y);
        }
}

void leaveAlone(int64_t, int64_t) {}

} // namespace

const ClassicIconEncoder::Palette& toolPalette() {
    static const ClassicIconEncoder::Palette palette{{255, 0, 255},   {34, 16, 16}, {216, 40, 40},
                                                     {244, 244, 244}, {64, 64, 72}, {248, 208, 128}};
    return palette;
}

const ClassicIconEncoder::Palette& drivePalette() {
    static const ClassicIconEncoder::Palette palette = [] {
        ClassicIconEncoder::Palette p = toolPalette();
        // The added colours get indexes 6 to 9. The first six must keep their places, because the
        // ball is painted with the same numbers in both icons.
        p.insert(p.end(), {{224, 224, 232}, {168, 168, 180}, {96, 96, 108}, {64, 224, 80}});
        return p;
    }();
    return palette;
}

ClassicIconEncoder::Bitmap ballBitmap() {
    Encoder::Bitmap b(40, 30, 2);
    paintBall(b, toolBall, 15, 13, 3, 2, leaveAlone);
    return b;
}

ClassicIconEncoder::Chunky ballColorImage(bool selected) {
    Encoder::Chunky c(40, 30);
    for (int64_t y = 0; y < c.height; ++y)
        for (int64_t x = 0; x < c.width; ++x)
            if (withinEllipse(x, y, 21.5, 16.5, 14, 10.2))
                c.plot(x, y, 4);
    paintBall(c, toolBall, 15, 13, 2, 3, [&](int64_t x, int64_t y) {
        if (selected && withinEllipse(x, y, 18.5, 13.5, 16.4, 14))
            c.plot(x, y, 5);
    });
    return c;
}

ClassicIconEncoder::Bitmap driveBitmap(bool withBall) {
    Encoder::Bitmap b(46, 30, 2);
    b.hLine(6, 43, 14, 2);
    b.vLine(6, 14, 27, 2);
    b.hLine(6, 43, 27, 1);
    b.vLine(43, 14, 27, 1);
    b.hLine(26, 39, 20, 1);
    b.hLine(26, 39, 21, 2);
    b.fillRect(37, 23, 39, 24, 3);
    if (withBall)
        paintBall(b, driveBall, 12, 11, 3, 2, leaveAlone);
    return b;
}

ClassicIconEncoder::Chunky driveColorImage(bool selected, bool withBall) {
    Encoder::Chunky c(46, 30);
    // Painted back to front: the shadow two pixels to the right and down, the dark body, the grey
    // face, then light upper and left edges and darker lower and right ones.
    c.fillRect(8, 16, 45, 29, 4);
    c.fillRect(6, 14, 43, 27, 1);
    c.fillRect(7, 15, 42, 26, 7);
    c.hLine(7, 42, 15, 6);
    c.vLine(7, 15, 26, 6);
    c.hLine(7, 42, 26, 8);
    c.vLine(42, 15, 26, 8);
    c.hLine(26, 39, 20, 8);
    c.hLine(26, 39, 21, 6);
    c.fillRect(37, 23, 39, 24, 9);
    if (withBall) {
        paintBall(c, driveBall, 12, 11, 2, 3, [&](int64_t x, int64_t y) {
            // Only pixels still at index 0 take the glow, so it stops where the drive's body or
            // shadow begins.
            if (selected && c.at(x, y) == 0 && withinEllipse(x, y, 13.5, 12.5, 13.2, 12.2))
                c.plot(x, y, 5);
        });
    } else if (selected) {
        c.hLine(7, 42, 15, 5);
        c.vLine(7, 15, 26, 5);
    }
    return c;
}

DiskKit::Bytes workbenchToolIcon() {
    return Encoder::appendColorIcon(Encoder::encode(ballBitmap(), 3, 8192), ballColorImage(false),
                                    toolPalette(), ballColorImage(true), toolPalette());
}

DiskKit::Bytes driveIcon(bool withBall) {
    return Encoder::appendColorIcon(Encoder::encode(driveBitmap(withBall), 1, 0),
                                    driveColorImage(false, withBall), drivePalette(),
                                    driveColorImage(true, withBall), drivePalette());
}

DiskKit::Bytes diskIcon() {
    return positioned(driveIcon(true), BootMenuPlan::diskIconPosition.x, BootMenuPlan::diskIconPosition.y);
}

DiskKit::Bytes plainDriveIcon() {
    return driveIcon(false);
}

DiskKit::Bytes positioned(DiskKit::Bytes info, int64_t x, int64_t y) {
    // The two big-endian fields of four bytes fill offsets 58 to 65, so 66 bytes are the least
    // that hold both.
    if (info.size() < 66)
        return info;
    DiskKit::writeBE32Signed(info, static_cast<int32_t>(x), 58);
    DiskKit::writeBE32Signed(info, static_cast<int32_t>(y), 62);
    return info;
}

} // namespace BuildKit::BootMenuIcons
