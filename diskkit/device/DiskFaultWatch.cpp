/*
 * Keeps the first disk fault in a record that a thread-local pointer leads to. A watch or a Join
 * sets that pointer and puts the former one back when it goes, so they must end on their own
 * thread, in reverse order. Faults are recorded on threads with a current record and stay there
 * until take turns them into an exception; the record's mutex guards it, as several threads may
 * share it.
 */
#include "diskkit/device/DiskFaultWatch.hpp"

#include <cerrno>
#include <climits>
#include <mutex>
#include <string>
#include <system_error>
#include <unistd.h>

namespace DiskKit {

struct DiskFaultWatch::Record {
    std::mutex lock;
    // The other fields count only while this is true. Taking the fault clears it, which lets a
    // later one be recorded.
    bool recorded = false;
    // Either the call the seam saw fail or, for a fault met outside the seam, the error thrown.
    HostIO::Kind kind = HostIO::Kind::read;
    int error = 0;
    std::string path;
    std::exception_ptr thrown;
};

namespace {

// Shared ownership keeps the record alive for a joined thread even if the watch that made it has
// gone.
thread_local std::shared_ptr<DiskFaultWatch::Record> current;

// The file an open descriptor stands for, asked only once a call on it failed.
std::string pathOfDescriptor(int fd) {
    if (fd < 0)
        return {};
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    // readlink writes no terminating null, so the string is built from the length it returns; a
    // failure gives an empty name.
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, size_t(n)) : std::string();
}

std::exception_ptr errorOfCall(HostIO::Kind kind, int error, const std::string& path) {
    const char* done = "read";
    std::string what = path.empty() ? "a file" : path;
    switch (kind) {
    case HostIO::Kind::open:
        done = "opened";
        break;
    case HostIO::Kind::read:
        break;
    case HostIO::Kind::write:
        done = "written";
        break;
    case HostIO::Kind::list:
        done = "listed";
        if (path.empty())
            what = "a folder";
        break;
    case HostIO::Kind::rename:
        done = "given its name";
        break;
    case HostIO::Kind::flush:
        done = "flushed";
        break;
    }
    // ENOSPC on a write to /a/b reads "The disk had no room left when /a/b was written".
    const char* how = error == ENOSPC || error == EDQUOT ? "The disk had no room left when "
                      : error == EROFS                   ? "The disk took no more writes when "
                                                         : "The disk failed while ";
    return std::make_exception_ptr(
        std::system_error(std::error_code(error, std::generic_category()), how + what + " was " + done));
}

} // namespace

DiskFaultWatch::DiskFaultWatch() : previous_(current) {
    record_ = previous_ ? previous_ : std::make_shared<Record>();
    current = record_;
}

DiskFaultWatch::~DiskFaultWatch() {
    current = std::move(previous_);
}

std::exception_ptr DiskFaultWatch::take(std::string* path) {
    std::lock_guard lock(record_->lock);
    if (!record_->recorded)
        return nullptr;
    record_->recorded = false;
    // Must come before the exchange below, which empties the pointer tested here.
    if (path)
        *path = record_->thrown ? std::string() : record_->path;
    // Emptying the pointer matters: recordFailedCall leaves it alone, so an old exception left
    // here would be returned in place of the next failed call.
    if (record_->thrown)
        return std::exchange(record_->thrown, nullptr);
    return errorOfCall(record_->kind, record_->error, record_->path);
}

void DiskFaultWatch::keep(std::exception_ptr fault) {
    const auto record = current;
    if (!record || !fault)
        return;
    std::lock_guard lock(record->lock);
    if (record->recorded)
        return;
    record->recorded = true;
    record->thrown = std::move(fault);
}

void DiskFaultWatch::recordFailedCall(HostIO::Kind kind, int error, const char* path, int fd) {
    const auto record = current;
    if (!record)
        return;
    // Looking up names can change errno, which the caller may still want to read from its failed
    // call.
    const int saved = errno;
    std::string name = path ? std::string(path) : pathOfDescriptor(fd);
    // With fd open on /a, the path "b" becomes "/a/b"; if the folder cannot be found, the relative
    // path stays.
    if (path && path[0] != '/')
        if (const std::string folder = pathOfDescriptor(fd); !folder.empty())
            name = folder + "/" + name;
    errno = saved;
    std::lock_guard lock(record->lock);
    // The first fault wins; later ones are often only its consequences.
    if (record->recorded)
        return;
    record->recorded = true;
    record->kind = kind;
    record->error = error;
    record->path = std::move(name);
}

DiskFaultWatch::Share DiskFaultWatch::share() {
    Share shared;
    shared.record_ = current;
    return shared;
}

DiskFaultWatch::Join::Join(const Share& share) : previous_(current) {
    // An empty share sets a null pointer, so nothing is recorded on this thread until the Join
    // ends.
    current = share.record_;
}

DiskFaultWatch::Join::~Join() {
    current = std::move(previous_);
}

} // namespace DiskKit
