/*
 * Supplies the defaults for volumes that can only exchange whole files with the host. Reading
 * extracts to a temporary file and loads it; writing stages the bytes in one and copies it in.
 */
#include "Orvane/core/browser/BrowserVolumeBackend.hpp"

#include "Orvane/core/browser/PlainName.hpp"
#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"
#include "diskkit/device/HostInput.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using DiskKit::Bytes;
using DiskKit::ByteView;

namespace {

// "S/Tools/Ed" gives "Ed"; a path without a slash is returned whole.
std::string lastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

Bytes BrowserVolumeBackend::readFile(const std::string& path) {
    ScopedTemporaryFolder folder("amiga-preview-");
    const fs::path file = folder.path() / "file";
    extractToHost(path, file);
    // The bytes are loaded before the scoped folder goes at the end of the function.
    return DiskKit::readFileInput(file);
}

void BrowserVolumeBackend::writeFile(const std::string& path, ByteView data,
                                     const std::optional<DiskKit::AmigaEntryMetadata>&) {
    writeThroughHostFile(path, data);
}

void BrowserVolumeBackend::writeThroughHostFile(const std::string& path, ByteView data) {
    const std::string name = lastComponent(path);
    // The name becomes part of a host path below, so it must be plain before any file is written.
    requirePlainName(name);
    ScopedTemporaryFolder folder("amiga-transfer-");
    const fs::path file = folder.path() / name;
    DiskKit::writeHostFile(file, data);
    copyFromHost(file, path);
}

void BrowserVolumeBackend::setMetadata(const std::string&, const DiskKit::AmigaEntryMetadata&) {}

} // namespace Orvane
