#include "disktool/cli/CommandExit.hpp"

#include <ostream>

namespace diskwright {

void exitWithUsage(std::ostream& err, const std::string& text) {
    err << "Usage: diskwright " << text << "\n";
    throw CommandExit{1};
}

void fail(std::ostream& err, const std::string& line, int status) {
    err << line << "\n";
    throw CommandExit{status};
}

} // namespace diskwright
