#pragma once
// Running diskwright in tests: in-process through diskwright::run (fast, exact streams), or as
// the built executable (real process exit statuses, real files).
#include <sstream>
#include <string>
#include <vector>

#include "disktool/Dispatch.hpp"
#include "testing/PeerTool.hpp"

namespace ToolTest {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

inline Result runInProcess(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"diskwright"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::ostringstream out, err;
    Result r;
    r.status = diskwright::run(argv, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

inline Result runExecutable(const std::vector<std::string>& args, int timeoutSeconds = 300) {
    std::vector<std::string> argv{DISKWRIGHT_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto t = OrvaneTesting::runTool(argv, "diskwright (build it first)", timeoutSeconds);
    return {t.exitCode, t.out, t.err};
}

} // namespace ToolTest
