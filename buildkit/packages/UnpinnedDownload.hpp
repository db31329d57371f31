#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace BuildKit {

// The rule for a file of another party that the build uses only in a known form, when its row of
// the endpoint table has an address and no pinned SHA-256 (nobody has established one yet). The
// file is never used unchecked: a fresh download must pass the file's own checks (an LHA archive
// every member's CRC, and an Amiga executable of the expected name inside; a hard-disk image a
// sound Rigid Disk Block), and its SHA-256 is recorded beside it ("FILE.sha256"), so that a copy
// kept for later builds serves only while it still has the digest it was checked with. A pinned
// digest, once set in the row, decides instead.
namespace UnpinnedDownload {

// Why `file` cannot stand for the download: its first failing check; nothing when it passes.
// With `member` not empty, an LHA archive must hold an Amiga executable of that name (any letter
// case, in any folder). A file the disk fails to read throws (DiskKit::isDiskFault): that is this
// computer's disk failing, not a bad download.
std::optional<std::string> contentProblem(const std::filesystem::path& file, const std::string& member);

// "FILE.sha256": one line, the 64 lower-case hexadecimal digits.
std::filesystem::path recordFile(const std::filesystem::path& file);

// The digest recorded beside `file`; nothing when there is no record or it holds no digest.
std::optional<std::string> recordedDigest(const std::filesystem::path& file);

// Whether `file` is a regular file that still has the digest recorded beside it. A file or
// record the disk fails to read throws.
bool matchesRecord(const std::filesystem::path& file);

// Records `sha256` beside `file`, replacing an older record. A record that cannot be written is
// harmless (the copy is then fetched and checked again next time), unless the disk failed: that
// throws, as everything written since is in doubt.
void record(const std::filesystem::path& file, const std::string& sha256);

// Removes the record beside `file`; a failure is ignored.
void forget(const std::filesystem::path& file);

} // namespace UnpinnedDownload

} // namespace BuildKit
