#pragma once

#include <optional>
#include <string>

#include "buildkit/nativecore/StartupBlock.hpp"

namespace BuildKit {

// Start-up blocks that must run before a program of S:Startup-Sequence (LoadWB, IPrefs) go in
// front of the line that starts it, however the script writes that line: the bare name, "C:" in
// front, "Run >NIL: " in front of either, indented, in any case, with or without arguments.

// The first line of the script (line ends made LF) that starts `program` so; nothing when none does.
std::optional<std::string> programStartLine(const std::string& script, const std::string& program);

struct AnchoredStartupBlock {
    StartupBlockResult result;
    // False when the script starts the program nowhere: the block went to the end (or was there
    // already), where a script that ends with EndCLI never reaches it.
    bool anchored = true;
};

// The framed block in front of the program's start line, else appended; a block already there
// leaves the script as it is.
AnchoredStartupBlock insertBeforeProgramStart(const std::string& script, const std::string& body,
                                              const std::string& name, const std::string& version,
                                              const std::string& program);

} // namespace BuildKit
