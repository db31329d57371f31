#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace OrvaneCore {

// What is known about one Kickstart ROM dump.
struct ROMInfo {
    std::string version;  // AmigaOS release, "3.1"
    std::string revision; // Kickstart version and revision as the table writes it, "40.068"
    std::string model;    // "A1200"
    bool encrypted = false;
    std::string notes;

    bool operator==(const ROMInfo&) const = default;
};

struct KnownROM {
    std::string sha1; // 40 lower-case hex digits of the whole file
    ROMInfo info;
};

// A table of known dumps with its digest index. The shipped table comes from the resource
// "KnownKickstarts.csv"; tests build their own from the digests of their stand-ins.
class KnownROMTable {
public:
    explicit KnownROMTable(std::vector<KnownROM> rows);

    const std::vector<KnownROM>& rows() const { return rows_; }
    const ROMInfo* find(const std::string& sha1) const;

    // Rows of a table in the shipped CSV form (comment lines with "#", one header line, six
    // comma-separated fields). Throws std::runtime_error naming the line on anything else.
    static std::vector<KnownROM> parseCSV(std::string_view text);

    // The table compiled into the program, parsed once.
    static const KnownROMTable& shipped();

private:
    std::vector<KnownROM> rows_;
    std::unordered_map<std::string, ROMInfo> index_;
};

// The verdict on a Kickstart ROM file. Only the fields of the case are set; the others keep
// their defaults so that equality compares the payload alone.
struct ROMValidationResult {
    enum class Kind { knownGood, knownEncrypted, headerRecognized, unknownHash, tooLarge, unreadable };

    Kind kind = Kind::unreadable;
    ROMInfo info;                         // knownGood, knownEncrypted
    int major = 0;                        // headerRecognized
    int minor = 0;                        // headerRecognized
    std::optional<std::string> osVersion; // headerRecognized
    std::string sha1;                     // headerRecognized, unknownHash
    int64_t fileSize = 0;                 // unknownHash, tooLarge
    std::string reason;                   // unreadable
    bool oneByteValue = false;            // unknownHash: every byte the same (a wiped or empty dump)

    static ROMValidationResult knownGood(ROMInfo info);
    static ROMValidationResult knownEncrypted(ROMInfo info);
    static ROMValidationResult headerRecognized(int major, int minor, std::optional<std::string> osVersion,
                                                std::string sha1);
    static ROMValidationResult unknownHash(std::string sha1, int64_t fileSize);
    static ROMValidationResult tooLarge(int64_t fileSize);
    static ROMValidationResult unreadable(std::string reason);

    // The one line the user sees.
    std::string summary() const;

    bool operator==(const ROMValidationResult&) const = default;
};

namespace ROMValidator {

// No Kickstart is larger; a file of exactly this size is still examined.
inline constexpr int64_t sizeLimit = 33'554'432;

// Never throws. Only regular files (links to them included) are opened, and at most
// sizeLimit + 1 bytes are read whatever the file's size claims, so a FIFO or a device named
// like a ROM cannot block or exhaust the scan.
ROMValidationResult validate(const std::filesystem::path& path,
                             const KnownROMTable& table = KnownROMTable::shipped());

// A Kickstart ROM image is 256 KB, 512 KB or 1 MB.
bool isKickstartImageSize(int64_t bytes);

// Whether a file of `bytes` can hold a Kickstart: a plain image, or an encrypted one behind its
// 11-byte header.
bool couldBeKickstartFile(int64_t bytes);

// Whether every byte holds one value: what a dump of nothing is, never a Kickstart.
bool isOneByteValue(DiskKit::ByteView bytes);

// (major, minor) from a ROM's header, when its size, signature and version read like a Kickstart.
std::optional<std::pair<int, int>> headerVersion(DiskKit::ByteView bytes);

// The AmigaOS release a Kickstart version belongs to.
std::optional<std::string> osVersionName(int major, int minor);

} // namespace ROMValidator

} // namespace OrvaneCore
