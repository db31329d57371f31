#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VivovUveziRev/nativecore/NativeBuildEngine.hpp"

namespace VivovUveziRev {

class BuildOutcome;

// The warnings a build logs while one step runs. Every failure, skipped item and file not copied
// is told to the user as a "WARN:" line; a step that logged one and told the build's record of
// nothing it lacked has its warnings named under its own name in the record, so the closing
// summary and the status can never call a build complete over a warning in its log.
class StepWarnings {
public:
    // `inner`, with every line also heard by `warnings`; may be called from any thread.
    static BuildLog watching(BuildLog inner, const std::shared_ptr<StepWarnings>& warnings);
    // The text of a line that tells a failure ("==> WARN: …", "    WARN: …", "==> ERROR: …")
    // without its mark;
    // empty for any other line.
    static std::string warningText(const std::string& line);

    // A step begins: what earlier ones logged is forgotten, and what the record lacks so far is
    // remembered.
    void begin(const BuildOutcome& outcome);
    // The step `name` has ended: its warnings go into `outcome` under its name unless it told the
    // record itself of something it left out or did not copy.
    void end(BuildOutcome& outcome, const std::string& name);

private:
    void heard(const std::string& line);
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
    size_t shortfallsBefore_ = 0;
};

} // namespace VivovUveziRev
