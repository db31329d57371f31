#pragma once

#include <unistd.h>

namespace DiskKit {

// Owns a POSIX file descriptor: closed when it goes, unless handed on with release(). close()
// is for the writers that must know whether the last flush to the file succeeded. Moving hands
// the descriptor on; the moved-from holder owns nothing.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    bool close() { return ::close(release()) == 0; }

private:
    int fd_;
};

} // namespace DiskKit
