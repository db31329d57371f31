#pragma once

#include <string>

namespace BuildKit {

class FullBuildContext;

// A block of the assets ("AmigaFiles/System/S/User-Startup_NAME") appended to S:User-Startup of
// the boot partition, framed under its name; a script that has the block already is left as it is.
// The script is made when there is none. One that is there but cannot be read is left alone: its
// text is not at hand, and writing the block alone would lose it.
enum class UserStartupOverlay { appended, assetMissing, scriptUnreadable };

// `asset` is the path below the assets' AmigaFiles folder. A failed write is thrown. On
// scriptUnreadable a warning naming the script leaves `label` out of the build.
UserStartupOverlay appendUserStartupOverlay(FullBuildContext& context, const std::string& asset,
                                            const std::string& blockName, const std::string& label);

} // namespace BuildKit
