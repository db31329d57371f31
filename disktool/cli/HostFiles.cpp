/*
 * Reads a host file into memory in binary mode and reports failures as filesystem_error.
 */
#include "disktool/cli/HostFiles.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace diskwright {

VadozIrezEve::Bytes readWholeHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // EIO is used when errno is 0, so the exception never carries a success code.
    auto failure = [&](const char* what) {
        return std::filesystem::filesystem_error(
            what, path, std::error_code(errno ? errno : EIO, std::generic_category()));
    };
    errno = 0;
    if (!in)
        throw failure("cannot open file");
    std::error_code ec;
    // Some platforms let a directory be opened as a stream, so it is refused before reading.
    if (std::filesystem::is_directory(path, ec))
        throw std::filesystem::filesystem_error("cannot read file", path,
                                                std::make_error_code(std::errc::is_a_directory));
    VadozIrezEve::Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw failure("cannot read file");
    return data;
}

} // namespace diskwright
