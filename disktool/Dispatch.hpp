#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace diskwright {

// Runs one command line (args[0] is the program path) and returns the exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace diskwright
