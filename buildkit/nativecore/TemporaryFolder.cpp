/*
 * Fixes the path once at construction, so the destructor removes that same path; the error code it
 * passes is never read.
 */
#include "buildkit/nativecore/TemporaryFolder.hpp"

#include "diskkit/device/HostTreeRemoval.hpp"

#include "buildkit/model/Uuid.hpp"

namespace BuildKit {

TemporaryFolder::TemporaryFolder(const std::string& prefix)
    : path_(std::filesystem::temp_directory_path() / (prefix + Uuid::random().text())) {}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    DiskKit::removeHostTree(path_, ignored);
}

} // namespace BuildKit
