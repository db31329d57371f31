#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Orvane {

// `orvane-extract [--] FILE…`: unpacks each file beside itself, prints every folder made on `out`,
// and on `err` each entry renamed or left out and each file that failed. `--help` prints the
// usage and `--version` the version; "--" ends the options, so a file whose name starts with "-"
// can follow it. Answers the exit status: 0 when everything was unpacked (or help or the version
// was asked for), 1 otherwise (also when no file was given or an option is unknown).
int runExtractCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The usage text of `orvane-extract`, each line ending in a newline.
std::string extractUsageText();

} // namespace Orvane
