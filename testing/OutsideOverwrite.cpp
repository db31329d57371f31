/*
 * Polls a probe file's change time until it is later than the target's, then truncates the target
 * and writes the replacement's bytes into it. Both times come from stat, so the comparison rests
 * on the file system's own stamps and not on a clock read by the process. The wait ends in an
 * exception once the hang deadline expires.
 */
#include "testing/OutsideOverwrite.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

#include "testing/HangLimit.hpp"

namespace OrvaneTesting {

namespace fs = std::filesystem;

namespace {

struct timespec changeTimeOf(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + file.string());
    return st.st_ctim;
}

bool later(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

} // namespace

void overwriteInPlaceLater(const fs::path& replacement, const fs::path& target) {
    // Read before the loop: the final write below would move this time itself.
    const struct timespec before = changeTimeOf(target);
    // A probe file beside the target shows when the clock the file system stamps with has moved on.
    const fs::path probe = target.parent_path() / (target.filename().string() + ".tick");
    const HangDeadline deadline;
    for (;;) {
        // Truncating and writing again gives the probe a fresh change time on each pass.
        std::ofstream(probe, std::ios::binary | std::ios::trunc) << 'x';
        if (later(changeTimeOf(probe), before))
            break;
        if (deadline.expired())
            throw std::runtime_error("the file system's clock did not move on");
    }
    fs::remove(probe);
    std::ifstream in(replacement, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + target.string());
}

} // namespace OrvaneTesting
