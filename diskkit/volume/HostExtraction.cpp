#include "diskkit/volume/HostExtraction.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace VadozIrezEve {

namespace fs = std::filesystem;

std::string hostSafeName(const std::string& amigaName) {
    std::string safe = amigaName;
    for (char& c : safe) {
        if (c == '/' || c == '\0') {
            c = '_';
        }
    }
    if (safe.empty() || safe == "." || safe == "..") {
        safe = "_" + safe;
    }
    return safe;
}

void makeHostFolder(const fs::path& path) {
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        throw fs::filesystem_error("refusing to follow a symbolic link inside the extraction folder", path,
                                   std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    fs::create_directories(path);
}

void writeHostFile(const fs::path& path, ByteView data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw fs::filesystem_error("cannot create host file", path,
                                   std::error_code(errno, std::generic_category()));
    }
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int saved = errno;
            ::close(fd);
            throw fs::filesystem_error("cannot write host file", path,
                                       std::error_code(saved, std::generic_category()));
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        throw fs::filesystem_error("cannot write host file", path,
                                   std::error_code(errno, std::generic_category()));
    }
}

} // namespace VadozIrezEve
