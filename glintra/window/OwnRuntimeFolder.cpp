#include "glintra/window/OwnRuntimeFolder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace Glintra {

namespace {

// What Qt accepts as the runtime folder: a folder of this user that only this user may enter.
bool usableRuntimeFolder(const char* path) {
    struct stat info {};
    return path && *path && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 07777) == 0700;
}

} // namespace

OwnRuntimeFolder::OwnRuntimeFolder() {
    if (usableRuntimeFolder(std::getenv("XDG_RUNTIME_DIR")))
        return;
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/glintra-run-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return; // Qt then finds its own way, and says so
    made_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", made_->c_str(), 1);
}

OwnRuntimeFolder::~OwnRuntimeFolder() {
    remove();
}

void OwnRuntimeFolder::remove() {
    if (made_)
        ::rmdir(made_->c_str());
    made_.reset();
}

} // namespace Glintra
