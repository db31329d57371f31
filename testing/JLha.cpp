/*
 * Packs files by running a small Java helper against the installed jLHA jar. The first jlhaPack
 * call compiles the helper into a temporary folder that lasts until the process ends, and later
 * calls reuse its classes. A single Java run is given all the specs, and a failed compile or pack
 * is thrown with the tool's error output.
 */
#include "testing/JLha.hpp"

#include <mutex>
#include <stdexcept>

#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

namespace fs = std::filesystem;

namespace {

const char* kJar = "/usr/share/java/jlha.jar";

// Taken before any test points TMPDIR at a folder of its own: the compiled helper outlives every
// test, so it must not sit in a folder one of them removes.
const fs::path processTemporaryFolder = fs::temp_directory_path();

const fs::path& compiledHelper() {
    static TempDir classes(processTemporaryFolder);
    static std::once_flag once;
    // An exception leaves the flag unset, so the next call tries to compile again instead of going
    // on without classes.
    std::call_once(once, [] {
        if (!fs::exists(kJar)) {
            throw std::runtime_error(std::string(kJar) + " missing: install libjlha-java");
        }
        const fs::path source = fs::path(ORVANE_TESTING_SOURCE_DIR) / "java" / "LhaPack.java";
        auto r = runTool({"javac", "-nowarn", "-cp", kJar, "-d", classes.path().string(), source.string()},
                         "default-jdk-headless", 300);
        if (r.exitCode != 0) {
            throw std::runtime_error("javac failed: " + r.err);
        }
    });
    return classes.path();
}

} // namespace

void jlhaPack(const fs::path& base, const std::vector<std::string>& files,
              const std::vector<JLhaArchiveSpec>& specs) {
    std::vector<std::string> argv = {"java",    "-Xshare:auto", "-cp", compiledHelper().string() + ":" + kJar,
                                     "LhaPack", base.string()};
    for (const auto& s : specs) {
        // One argument describes one archive, such as "out.lzh:-lh5-:0".
        argv.push_back(s.archive.string() + ":" + s.method + ":" + std::to_string(s.level));
    }
    // The number of specs varies, so this marks where they end and the file names begin.
    argv.push_back("--");
    argv.insert(argv.end(), files.begin(), files.end());
    auto r = runTool(argv, "default-jdk-headless", 300);
    if (r.exitCode != 0) {
        throw std::runtime_error("jLHA packing failed: " + r.err);
    }
}

} // namespace OrvaneTesting
