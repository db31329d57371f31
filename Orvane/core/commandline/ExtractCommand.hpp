#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Orvane {

// `orvane-extract FILE…`: unpacks each file beside itself, prints every folder made on `out`,
// and when anything failed the warning's message and the failures on `err`. Answers the exit
// status: 0 when everything was unpacked, 1 otherwise (also when no file was given).
int runExtractCommand(const std::vector<std::string>& files, std::ostream& out, std::ostream& err);

} // namespace Orvane
