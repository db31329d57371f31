#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Orvane::LogSectionText {

// "1 Warning", "2500 Warnings": every warning line the build produced, not only those kept.
std::string warningsButtonTitle(int64_t warningCount);
// "The first 2000 of 2500; the log file has them all." when fewer were kept than counted.
std::optional<std::string> warningsNote(int64_t kept, int64_t warningCount);

} // namespace Orvane::LogSectionText
