#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace Orvane {

// Why a child process gave no result. A non-zero exit status is not one of them: the caller
// decides what a status means.
class ToolRunError : public std::runtime_error {
public:
    enum class Kind { launchFailed, timedOut, stopped };

    ToolRunError(Kind kind, const std::string& message, int errorNumber = 0)
        : std::runtime_error(message), kind_(kind), errorNumber_(errorNumber) {}

    Kind kind() const { return kind_; }
    // errno of a failed launch, 0 otherwise.
    int errorNumber() const { return errorNumber_; }

private:
    Kind kind_;
    int errorNumber_;
};

struct ToolRunOptions {
    // Collect standard error apart from standard output (under the same cap) instead of
    // sending it to the null device; ignored when standard error joins standard output.
    bool separateStandardError = false;
    // After this long the child's process group gets SIGTERM, then SIGKILL after `killGrace`,
    // and the run fails with `timedOut`. Without one the run waits as long as the child lives.
    std::optional<std::chrono::milliseconds> timeout;
    // A stop request ends the child the same way and fails the run with `stopped`.
    std::stop_token stopToken;
    std::chrono::milliseconds killGrace{2000};
    // Added to (or replacing in) the application's environment, e.g. {"LC_ALL", "C"}.
    std::vector<std::pair<std::string, std::string>> extraEnvironment;
};

struct ToolRunResult {
    // The exit status, or the signal number when `endedBySignal`.
    int32_t status = 0;
    bool endedBySignal = false;
    std::vector<uint8_t> output;
    // Standard error, only with `separateStandardError`.
    std::vector<uint8_t> errorOutput;
    // Bytes read past the cap and dropped (the pipe is always drained to its end).
    uint64_t droppedBytes = 0;
};

inline constexpr size_t defaultToolOutputCap = 50 * 1024 * 1024;

// Runs `executable` (an absolute path) with `arguments` exactly as given, without a shell. The
// child reads /dev/null, inherits no descriptor but its standard streams, and runs in a process
// group of its own so that ending it also ends whatever it started. Standard output (and standard
// error when `joinStandardError`) is kept up to `maxOutputBytes`. Blocks the calling thread until
// the child has ended and its output is closed: for worker threads only.
ToolRunResult runTool(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                      bool joinStandardError, size_t maxOutputBytes, const ToolRunOptions& options = {});

} // namespace Orvane
