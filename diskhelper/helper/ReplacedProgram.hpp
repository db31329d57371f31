#pragma once

namespace OrvaneDiskHelper {

// Whether the program file this helper runs from has been deleted or replaced since it started, as
// an upgrade of the package does: the kernel then names it "... (deleted)". Without /proc nothing
// can be told, and the answer is no.
bool ownProgramReplaced();

} // namespace OrvaneDiskHelper
