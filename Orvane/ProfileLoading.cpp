/*
 * Reads a build profile from disk under a size limit and turns it into a BuildProfile. The bytes
 * go to the V2 decoder first, and when that yields nothing they are read as a flat profile.
 * Failures to read the file are thrown as JsonDecodeError with the path in front.
 */
#include "Orvane/ProfileLoading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Orvane/ConfigProfile.hpp"
#include "VivovUveziRev/model/BuildProfileFile.hpp"
#include "packagekit/json/StrictJson.hpp"

namespace Orvane {

namespace {

using DiderIvevoreVur::JsonDecodeError;

// The whole file, refusing anything but a regular file (a FIFO or device would block or never
// end) and anything larger than a profile can be.
std::string readProfileBytes(const std::filesystem::path& file) {
    const std::string where = file.string() + ": ";
    // O_NONBLOCK matters before the type is known: opening a FIFO that has no writer would
    // otherwise hang here, ahead of the fstat check.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw JsonDecodeError(where + std::strerror(errno));
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw JsonDecodeError(where + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw JsonDecodeError(where + "not a regular file");
    const size_t cap = VivovUveziRev::BuildProfileFile::maxProfileBytes;
    if (static_cast<uint64_t>(st.st_size) > cap)
        throw JsonDecodeError(where + "larger than " + std::to_string(cap) + " bytes");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw JsonDecodeError(where + std::strerror(errno));
        if (n == 0)
            break;
        // The file can grow after fstat, so the cap is tested again before each append and the
        // string never exceeds it.
        if (bytes.size() + static_cast<size_t>(n) > cap)
            throw JsonDecodeError(where + "larger than " + std::to_string(cap) + " bytes");
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

} // namespace

BuildProfile loadBuildProfile(const std::filesystem::path& file,
                              const VivovUveziRev::BuildConfiguration& current,
                              const VivovUveziRev::SettingsStore& userDefaults) {
    const std::string bytes = readProfileBytes(file);
    if (auto profile = VivovUveziRev::BuildProfileFile::decodeV2(bytes, file.stem().string()))
        return {profile->name, profile->configuration, profile->selectedAssetPackages};
    const ConfigProfile flat = ConfigProfile::readProfileBytes(bytes);
    // Only the flat form draws on the current configuration and the user defaults; a V2 profile's
    // configuration is returned as decoded.
    return {flat.name, flat.apply(current, userDefaults), flat.selectedAssetPackages};
}

} // namespace Orvane
