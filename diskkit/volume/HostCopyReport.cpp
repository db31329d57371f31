#include "diskkit/volume/HostCopyReport.hpp"

namespace DiskKit {

namespace {
std::string describe(const std::vector<HostCopyFailure>& failures) {
    std::string text = "host copy incomplete: " + std::to_string(failures.size()) + " item(s) not copied";
    for (const auto& failure : failures) {
        text += "\n  " + failure.hostPath + ": " + failure.reason;
    }
    return text;
}
} // namespace

HostCopyIncomplete::HostCopyIncomplete(std::vector<HostCopyFailure> failures, HostCopyWritten written)
    : std::runtime_error(describe(failures)), failures_(std::move(failures)), written_(written) {}

} // namespace DiskKit
