#include "diskkit/volume/HostCopySupport.hpp"

#include "diskkit/device/StreamBytes.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"

namespace VadozIrezEve {

namespace fs = std::filesystem;

void reportHostCopySkip(const std::string& name, const std::string& why) {
    const std::string line = "disk fs copy: skipping '" + name + "': " + why + "\n";
    std::fputs(line.c_str(), stderr);
}

bool stopsHostCopy(const AmigaDiskError& error) {
    switch (error.kind()) {
    case AmigaDiskError::Kind::diskFull:
    case AmigaDiskError::Kind::readFailed:
    case AmigaDiskError::Kind::writeFailed:
        return true;
    default:
        return false;
    }
}

Bytes readHostFileToCopy(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw fs::filesystem_error("cannot open host file", path,
                                   std::make_error_code(std::errc::permission_denied));
    }
    Bytes data = readStreamBytes(in);
    if (in.bad()) {
        throw fs::filesystem_error("cannot read host file", path, std::make_error_code(std::errc::io_error));
    }
    return data;
}

uint32_t protectionFromHost(const fs::path& path, ByteView data) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return 0;
    }
    if ((info.st_mode & 0111) == 0) {
        return 0;
    }
    return isExecutableBinary(data) ? 0 : 0x40;
}

} // namespace VadozIrezEve
