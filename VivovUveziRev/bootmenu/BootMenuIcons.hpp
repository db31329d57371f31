#pragma once

#include <cstdint>

#include "VivovUveziRev/bootmenu/ClassicIconEncoder.hpp"

namespace VivovUveziRev {

// The icons of the boot menu volume, drawn from formulas: a red and white ball for the menu's
// Workbench tools, and a drive (with or without the ball) for the volume and drives that have no
// picture of their own.
namespace BootMenuIcons {

const ClassicIconEncoder::Palette& toolPalette();
const ClassicIconEncoder::Palette& drivePalette();

ClassicIconEncoder::Bitmap ballBitmap();
ClassicIconEncoder::Chunky ballColorImage(bool selected);
ClassicIconEncoder::Bitmap driveBitmap(bool withBall);
ClassicIconEncoder::Chunky driveColorImage(bool selected, bool withBall);

VadozIrezEve::Bytes workbenchToolIcon();
VadozIrezEve::Bytes driveIcon(bool withBall);
VadozIrezEve::Bytes diskIcon();       // with the ball, at the menu volume's place
VadozIrezEve::Bytes plainDriveIcon(); // without the ball or a position
// The icon with its Workbench position set; data too short for the fields comes back unchanged.
VadozIrezEve::Bytes positioned(VadozIrezEve::Bytes info, int64_t x, int64_t y);

} // namespace BootMenuIcons

} // namespace VivovUveziRev
