/*
 * Adds one to a tally keyed by operation name and path, then passes the call unchanged to the
 * wrapped volume and hands back its result. The tally is raised before the call goes through, so
 * an operation that throws is counted too. Paths are compared as exact strings: a test must ask
 * with the same spelling and case the code under test used. The names given to note() are the ones
 * reads() and writes() look up, so changing one here without the other makes those sums fall
 * short.
 */
#include "testing/CountingVolume.hpp"

namespace OrvaneTesting {

using namespace DiskKit;

int CountingVolume::count(const std::string& operation, const std::string& path) const {
    // Looked up with find, since indexing the map would insert an entry and is not possible in a
    // const method; a pair never noted gives 0.
    const auto found = counts_.find({operation, path});
    return found == counts_.end() ? 0 : found->second;
}

int CountingVolume::count(const std::string& operation) const {
    int total = 0;
    for (const auto& [key, n] : counts_)
        if (key.first == operation)
            total += n;
    return total;
}

std::vector<AmigaVolumeEntry> CountingVolume::listEntries(const std::string& path) {
    note("listEntries", path);
    return inner_->listEntries(path);
}

// One call counts once, under the starting path, and adds no "listEntries" for the folders below
// it.
std::vector<std::string> CountingVolume::listRecursive(const std::string& path) {
    note("listRecursive", path);
    return inner_->listRecursive(path);
}

void CountingVolume::makeDirectory(const std::string& path) {
    note("makeDirectory", path);
    inner_->makeDirectory(path);
}

void CountingVolume::copyFromHost(const std::filesystem::path& hostURL, const std::string& amigaPath,
                                  bool applyUaeMetadata) {
    // Keyed by the path on the volume, not the host file, so that writes() can add it to the other
    // ways of writing that path.
    note("copyFromHost", amigaPath);
    inner_->copyFromHost(hostURL, amigaPath, applyUaeMetadata);
}

DiskKit::HostCopyWritten CountingVolume::copyFromSource(DiskKit::CopySourceItem& source,
                                                        const std::string& amigaPath, bool applyUaeMetadata) {
    note("copyFromSource", amigaPath);
    return inner_->copyFromSource(source, amigaPath, applyUaeMetadata);
}

void CountingVolume::extractToHost(const std::string& amigaPath, const std::filesystem::path& hostURL) {
    note("extractToHost", amigaPath);
    inner_->extractToHost(amigaPath, hostURL);
}

void CountingVolume::deleteItem(const std::string& path) {
    note("deleteItem", path);
    inner_->deleteItem(path);
}

void CountingVolume::rename(const std::string& path, const std::string& newName) {
    // Counted under the old path; nothing is noted for the new name.
    note("rename", path);
    inner_->rename(path, newName);
}

void CountingVolume::flush() {
    // A flush concerns no single path, so its key has an empty one: both count("flush") and
    // count("flush", "") find it.
    note("flush", "");
    inner_->flush();
}

// Passed on without being noted, so count("volumeInfo") stays 0 however often it is called.
AmigaVolumeInfo CountingVolume::volumeInfo() {
    return inner_->volumeInfo();
}

void CountingVolume::setProtection(const std::string& path, uint32_t protection) {
    note("setProtection", path);
    inner_->setProtection(path, protection);
}

void CountingVolume::setComment(const std::string& path, const std::string& comment) {
    note("setComment", path);
    inner_->setComment(path, comment);
}

Bytes CountingVolume::readFile(const std::string& path) {
    note("readFile", path);
    return inner_->readFile(path);
}

void CountingVolume::writeFile(const std::string& path, ByteView data, const AmigaEntryMetadata& metadata) {
    note("writeFile", path);
    inner_->writeFile(path, data, metadata);
}

void CountingVolume::setMetadata(const std::string& path, const AmigaEntryMetadata& metadata) {
    note("setMetadata", path);
    inner_->setMetadata(path, metadata);
}

std::string CountingVolume::readSoftLink(const std::string& path) {
    note("readSoftLink", path);
    return inner_->readSoftLink(path);
}

void CountingVolume::createSoftLink(const std::string& path, const std::string& target,
                                    const AmigaEntryMetadata& metadata) {
    note("createSoftLink", path);
    inner_->createSoftLink(path, target, metadata);
}

} // namespace OrvaneTesting
