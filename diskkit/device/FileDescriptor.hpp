#pragma once

#include <unistd.h>

namespace VadozIrezEve {

// Owns a POSIX file descriptor: closed when it goes, unless handed on with release(). close()
// is for the writers that must know whether the last flush to the file succeeded.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    bool close() { return ::close(release()) == 0; }

private:
    int fd_;
};

} // namespace VadozIrezEve
