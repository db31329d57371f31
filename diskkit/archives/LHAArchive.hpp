#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/archives/LHACRC16.hpp"
#include "diskkit/archives/LHAError.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/HostNames.hpp"

namespace DiskKit {

class MemoryCopyTree;

struct LHAMember {
    std::string path; // normalised relative path, "/"-separated, never empty
    bool isDirectory = false;
    int64_t originalSize = 0;
    std::string method; // e.g. "-lh5-"
    int64_t compressedSize = 0;
    uint16_t crc16 = 0;
    int64_t dataOffset = 0; // the packed bytes lie inside the archive data
    // When the member was last changed, as its header says; none when the header holds no date.
    std::optional<std::chrono::system_clock::time_point> modified;

    bool operator==(const LHAMember&) const = default;
};

// An LHA archive held whole in memory: header levels 0, 1 and 2; methods -lh0- to -lh7-,
// -lhx-, -lzs-, -lz4-, -lz5- and -pm0- to -pm2-. Extraction never writes outside its target
// folder, follows no symbolic link and makes none.
class LHAArchive {
public:
    // Reads the whole file; throws std::filesystem::filesystem_error or LHAError.
    explicit LHAArchive(const std::filesystem::path& url);
    explicit LHAArchive(Bytes data);

    const std::vector<LHAMember>& members() const { return members_; }
    const Bytes& data() const { return data_; }

    // The members whose stored name leaves no path inside a folder ("..", ".", "/"), as stored:
    // they are in no listing and no extraction, and their callers say so.
    const std::vector<std::string>& leftOut() const { return leftOut_; }
    // The members whose stored path climbs out of the folder or starts at the top ("../../x",
    // "/abs/x"): each is written at its path folded inside ("x", "abs/x"), as `sourcePath` the
    // stored path ("/"-separated) and as `hostName` the folded one, for the caller to report.
    const std::vector<HostRename>& folded() const { return folded_; }

    // An archive cut short inside a member is LHAError::truncatedArchive, naming
    // `archiveName` when given. Members left out go to `leftOut` and folded ones to `folded`
    // when given.
    static std::vector<LHAMember> parseMembers(ByteView data, const std::string& archiveName = "",
                                               std::vector<std::string>* leftOut = nullptr,
                                               std::vector<HostRename>* folded = nullptr);
    static std::string normalizedMemberPath(const std::string& name);

    // `durable`: the files are on disk when extract() returns, for what the user keeps.
    // `scratch`: they are left to the system's write-back, for working folders that are thrown
    // away after use; what is refused and where files may go is the same.
    enum class Durability { durable, scratch };

    // Extracts every member below `to` (created when missing). The first error ends it; what was
    // written before stays. Returns the members written under another path or host name than
    // their own (folded(), then names too long for the host or holding control characters), for
    // the caller to report.
    std::vector<HostRename> extract(const std::filesystem::path& to,
                                    Durability durability = Durability::durable) const;
    // Unpacks every member into `tree` under the names extract() gives, each file checked (CRC,
    // length) before this returns, so a damaged archive is refused before anything is copied.
    // A file that would take what the tree holds past `heldBytes` is not kept: it is unpacked
    // again when a copy reads it, so the tree never holds more, and `notHeld` sees its
    // "/"-joined path and bytes once, as they will be copied. The archive must outlive copies
    // from the tree.
    void unpack(MemoryCopyTree& tree, int64_t heldBytes,
                const std::function<void(const std::string& path, ByteView bytes)>& notHeld) const;
    // Unpacks one member into the host file `to`; a directory member does nothing.
    void extractMember(const LHAMember& member, const std::filesystem::path& to) const;
    // The unpacked bytes; their length matches the header's size (stored methods excepted).
    Bytes decompressMember(const LHAMember& member) const;
    // Decodes the member and checks its length and CRC, holding one piece at a time: a member
    // that unpacks to gigabytes is tested in the memory of a few pieces. Throws LHAError.
    void testMember(const LHAMember& member) const;

private:
    // Hands the member's unpacked bytes to `out` piece by piece; their total length must match
    // the header's size (stored methods excepted).
    void decodeMember(const LHAMember& member, const std::function<void(ByteView)>& out) const;
    // The same, the CRC checked once the last piece has gone: a damaged member throws after `out`
    // has seen its bytes.
    void checkedPieces(const LHAMember& member, const std::function<void(ByteView)>& out) const;
    // The member's bytes, their CRC and length checked.
    Bytes checkedBytes(const LHAMember& member) const;
    // Each member with a name, with its path's plain components, in archive order.
    void forEachNamedMember(
        const std::function<void(const LHAMember&, const std::vector<std::string>&)>& visit) const;

    Bytes data_;
    std::vector<std::string> leftOut_; // before members_, which fills it
    std::vector<HostRename> folded_;   // the same
    std::vector<LHAMember> members_;
};

} // namespace DiskKit
