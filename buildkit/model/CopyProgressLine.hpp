#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace BuildKit {

// How far a long copy of the build has got, told through the build log as a line of its own that
// the build's windows and the command line show as progress rather than keep as a log line.
struct CopyProgressLine {
    enum class Phase { preparing, copying };

    Phase phase = Phase::copying;
    // The folder as the user knows it: "Transfer folder".
    std::string what;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    int64_t filesDone = 0;
    int64_t filesTotal = 0;

    // "==> [native-engine] progress: copying 412/1700 bytes, 800/2002 files: Transfer folder".
    std::string line() const;
    static std::optional<CopyProgressLine> parse(std::string_view line);
    static bool isProgressLine(std::string_view line);

    // For a person: "Copying Transfer folder: 412 MB of 1.7 GB, 800 of 2002 files".
    std::string text() const;
    // Whole hundredths of the bytes done (of the files when there are no bytes), 0 to 100.
    int percent() const;

    bool operator==(const CopyProgressLine&) const = default;
};

} // namespace BuildKit
