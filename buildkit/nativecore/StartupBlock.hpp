#pragma once

#include <string>
#include <variant>

namespace BuildKit {

// Where a named block of AmigaDOS commands goes in S:Startup-Sequence or S:User-Startup.
struct StartupBlockPlacement {
    enum class Kind { after, before, atEnd, remove };
    Kind kind = Kind::atEnd;
    std::string anchor; // for after and before: the text a line must begin with (any case)

    static StartupBlockPlacement after(std::string anchor) { return {Kind::after, std::move(anchor)}; }
    static StartupBlockPlacement before(std::string anchor) { return {Kind::before, std::move(anchor)}; }
    static StartupBlockPlacement atEnd() { return {Kind::atEnd, {}}; }
    static StartupBlockPlacement remove() { return {Kind::remove, {}}; }
};

enum class StartupBlockOutcome { inserted, alreadyPresent, appendedAtEnd, removed };

struct StartupBlockResult {
    std::string text;
    StartupBlockOutcome outcome = StartupBlockOutcome::inserted;
};

// Frames `body` as the block "; NAME - Orvane VERSION - BEGIN", "FAILAT 30", the body lines,
// "FAILAT 21", "; NAME - Orvane VERSION - END" and places it in `script`, or takes the named
// block out again. Pure text work: the caller reads and writes the script.
//
// Removal takes out only whole blocks: from a line that is exactly a BEGIN marker of this name
// (any version text, the name in its exact case) to the next END marker line of the same name.
// A BEGIN marker without its END line is left alone, so a damaged or hand-edited script never
// loses the lines after it.
StartupBlockResult insertStartupBlock(const std::string& script, const std::string& body,
                                      const std::string& name, const std::string& version,
                                      const StartupBlockPlacement& placement);

} // namespace BuildKit
