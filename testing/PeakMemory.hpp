#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace OrvaneTesting {

// The peak resident memory of one run of `argv` (a program's full path first), in bytes, or -1
// when it did not end with status 0. The child's output goes nowhere; `environment` is set in it
// on top of this process's.
int64_t peakMemoryOf(const std::vector<std::string>& argv,
                     const std::vector<std::pair<std::string, std::string>>& environment = {});

} // namespace OrvaneTesting
