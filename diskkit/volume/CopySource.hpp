#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// A file as a tree copy brings it onto the volume: its bytes and the protection to give it.
struct CopySourceFile {
    ByteView data;
    // Keeps `data` alive when the source read it for the copy. Shared, so a volume may hold on
    // to the bytes until it has written them instead of copying them; none when the source keeps
    // the bytes itself for as long as the copy runs (the volume then copies what it keeps).
    std::shared_ptr<const void> owner;
    uint32_t protection = 0;

    // Bytes read for the copy.
    CopySourceFile(Bytes bytes, uint32_t protectionBits);
    // Bytes the source keeps itself, for as long as the copy runs.
    CopySourceFile(ByteView view, uint32_t protectionBits);
    // Bytes that `keeper` keeps alive.
    CopySourceFile(ByteView view, std::shared_ptr<const void> keeper, uint32_t protectionBits);
};

// While the copy reads one file of a source, the bytes of it read so far. Told on the copy's
// thread after each whole step of kCopyReadProgressStep bytes, so only files of a step or more
// cost a call, and never more than was really read: a large file takes long to read, and the
// user needs to see that it moves.
using CopyReadProgress = std::function<void(int64_t bytesOfFileRead)>;
inline constexpr int64_t kCopyReadProgressStep = int64_t{1} << 20;

// One item that a volume's tree copy reads: a file or folder of the host, or of a tree held in
// memory. Each filesystem has one copy walker, and it takes its items from here, so a tree from
// memory is copied under exactly the rules of a host copy (names, clashes, protection, what
// stops the copy). Items are used by one copy at a time; the items a folder lists stay valid
// while that folder does.
class CopySourceItem {
public:
    enum class Kind { file, folder };

    virtual ~CopySourceItem() = default;

    // The item's own name, the last component of its path.
    virtual const std::string& name() const = 0;
    // Where the item is, as a skipped item is reported to the user.
    virtual std::string location() const = 0;
    // The listing already tells that this is a plain file (on the host: not a link), so its
    // content may be read ahead.
    virtual bool listedAsFile() const = 0;

    // Looks at the item. Throws AmigaDiskError::pathNotFound when it is not there, and
    // std::filesystem::filesystem_error for what is neither file nor folder or cannot be opened.
    virtual Kind kind() = 0;
    // True for the host file that is the disk image being written: it is never copied into itself.
    virtual bool isHostFile(const std::optional<HostFileIdentity>& image) const = 0;
    // A folder's identity, to refuse one that is reached again through a link; none where the
    // source cannot hold such loops.
    virtual std::optional<std::pair<int64_t, uint64_t>> folderIdentity() const = 0;

    // A folder's items, in the source's own order (the walker sorts them).
    virtual std::vector<std::unique_ptr<CopySourceItem>> list() = 0;
    // Of the items list() gave, the files the copy will read, in the order it will read them: a
    // source may read them ahead while the copy writes the ones before.
    virtual void willRead(const std::vector<CopySourceItem*>& files) { (void)files; }
    // A file's content. With `applyUaeMetadata`, a host file's UAE sidecar gives the
    // protection; otherwise it comes from the host's permission bits.
    virtual CopySourceFile read(bool applyUaeMetadata) = 0;
    // From now on, the reads of every file of the tree this item roots go to `onRead` as they
    // move. A source that has its files' bytes at hand has nothing to tell.
    virtual void watchReads(CopyReadProgress onRead) { (void)onRead; }
};

// The file or folder at `path` on the host. `image`: the disk image being written, which is
// never read ahead.
std::unique_ptr<CopySourceItem> hostCopySource(const std::filesystem::path& path,
                                               std::optional<HostFileIdentity> image);

} // namespace DiskKit
