// The floor under an image extraction: creates the files an extraction creates, in the order
// and the way it creates them (each folder held open, entries made relative to it with
// mkdirat / openat, one write and close per file), from bytes already in memory, reading no
// image. What is left is the kernel's cost of making the tree.
//
//   orvane-extract-floor LISTING FOLDER
//
// LISTING, one entry a line, in the order to make them:
//   D NAME        a folder, made in the current one and entered
//   F NAME SIZE   a file of SIZE bytes in the current folder
//   U             back to the folder above
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "orvane-extract-floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvane-extract-floor LISTING FOLDER\n");
        return 2;
    }
    std::ifstream listing(argv[1]);
    if (!listing)
        fail(argv[1]);
    std::vector<std::pair<char, std::pair<std::string, size_t>>> entries;
    size_t largest = 0;
    for (std::string line; std::getline(listing, line);) {
        std::istringstream fields(line);
        char kind = 0;
        std::string name;
        size_t size = 0;
        fields >> kind >> name >> size;
        entries.push_back({kind, {name, size}});
        largest = std::max(largest, size);
    }
    std::vector<unsigned char> bytes(largest);
    uint32_t x = 9;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }

    ::mkdir(argv[2], 0777);
    std::vector<int> folders{::open(argv[2], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (folders.back() < 0)
        fail(argv[2]);
    for (const auto& [kind, entry] : entries) {
        const auto& [name, size] = entry;
        if (kind == 'D') {
            if (::mkdirat(folders.back(), name.c_str(), 0777) != 0 && errno != EEXIST)
                fail(name);
            const int fd =
                ::openat(folders.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                fail(name);
            folders.push_back(fd);
        } else if (kind == 'U') {
            ::close(folders.back());
            folders.pop_back();
        } else if (kind == 'F') {
            const int fd = ::openat(folders.back(), name.c_str(),
                                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0)
                fail(name);
            if (size > 0 && ::write(fd, bytes.data(), size) != static_cast<ssize_t>(size))
                fail(name);
            if (::close(fd) != 0)
                fail(name);
        }
    }
    for (int fd : folders)
        ::close(fd);
    return 0;
}
