#pragma once

namespace BuildKit {

class FullBuildContext;

namespace CoreAssigns {

// The boot partition's S/Startup-Sequence made to run the assign script and S:User-Startup, with
// the floppy buffers only when a floppy is there. Guarded by what it adds, so it can run again
// over a script that already has the edits (and must, when a later step replaces the script).
// Nothing happens when the script is not on the image.
void wireStartupSequence(FullBuildContext& context);

} // namespace CoreAssigns

} // namespace BuildKit
