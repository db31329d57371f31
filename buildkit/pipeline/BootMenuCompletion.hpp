#pragma once

namespace BuildKit {

class FullBuildContext;

namespace NativeBuildCore {

// The end of a full build whose settings carry a boot menu plan: the imported systems' partitions
// copied in from their images, then on a PiStorm card the Emu68 side of every system prepared and
// the menu installed (on other images the menu alone). Runs after the build's partitions are
// flushed and released; every part opens the image itself. Nothing to do without a plan.
void finishBootMenuCard(FullBuildContext& context);

} // namespace NativeBuildCore

} // namespace BuildKit
