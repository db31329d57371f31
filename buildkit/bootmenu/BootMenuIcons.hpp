#pragma once

#include <cstdint>

#include "buildkit/bootmenu/ClassicIconEncoder.hpp"

namespace BuildKit {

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

DiskKit::Bytes workbenchToolIcon();
DiskKit::Bytes driveIcon(bool withBall);
DiskKit::Bytes diskIcon();       // with the ball, at the menu volume's place
DiskKit::Bytes plainDriveIcon(); // without the ball or a position
// The icon with its Workbench position set; data too short for the fields comes back unchanged.
DiskKit::Bytes positioned(DiskKit::Bytes info, int64_t x, int64_t y);

} // namespace BootMenuIcons

} // namespace BuildKit
