#pragma once

#include <filesystem>
#include <optional>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// Whole-file access to host files for the tooling that edits them in place.

// The file's bytes, or nothing when there is no file to read (missing, a folder, no access). A
// file that is there and fails to open or read (EIO) throws std::system_error: a failing disk is
// no missing file. So does a file that changed while it was read (HostFileChanged, in
// diskkit/device/HostFileChange.hpp): its bytes are no one version of it.
std::optional<Bytes> readHostFile(const std::filesystem::path& path);

// At most the first `count` bytes of the file (fewer when it is shorter), for a look at its magic
// number; nothing and std::system_error as readHostFile.
std::optional<Bytes> readHostFileStart(const std::filesystem::path& path, size_t count);

// Copies a regular host file as std::filesystem::copy_file does, with its options and errors
// (an existing destination is an error unless skipped, overwritten or updated; the copy gets the
// source's permission bits), but through the kit's host calls. A copy that fails part-way
// removes the destination rather than leave a part of the file there; so does one of a source
// that changed while it was copied, which fails with hostFileChangedCode() (the throwing form
// throws HostFileChanged).
bool copyHostFile(const std::filesystem::path& from, const std::filesystem::path& to,
                  std::filesystem::copy_options options, std::error_code& error) noexcept;
bool copyHostFile(const std::filesystem::path& from, const std::filesystem::path& to,
                  std::filesystem::copy_options options = std::filesystem::copy_options::none);
inline bool copyHostFile(const std::filesystem::path& from, const std::filesystem::path& to,
                         std::error_code& error) noexcept {
    return copyHostFile(from, to, std::filesystem::copy_options::none, error);
}

// Renames as std::filesystem::rename does, with its errors, through the kit's host calls.
void renameHostFile(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::error_code& error) noexcept;
void renameHostFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces the file in one step: the bytes go to a temporary file beside it, are flushed, get the
// old file's permission bits (so scripts stay executable) and are renamed over it. A failure
// leaves the old file untouched and throws std::system_error, but for the flush of the folder
// after the rename: the new file is in place then, yet a disk that fails to flush its name is a
// failing disk all the same, so that throws too and its message says the new file is there. Under
// a scratch path (see ScratchPaths.hpp) nothing is flushed to the disk.
void writeHostFileAtomically(const std::filesystem::path& path, ByteView bytes);

// Whether two paths name one file: the same file where both exist, else the same path once
// resolved (so a tool can refuse to write its output over its input).
bool isSameHostFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The finished output of a tool whose caller names the output file, such as a thumbnailer. A new
// file is made as writeHostFileAtomically makes it. An existing regular file is overwritten in
// place instead, as its maker may hold it open and read it through that descriptor afterwards (a
// desktop thumbnail service does); a failed write leaves it empty. Anything else at the path (a
// folder, a device, a FIFO) is refused, never replaced. Throws std::system_error.
void writeToolOutput(const std::filesystem::path& path, ByteView bytes);

// The same for the patchers and text tools, whose callers expect ToolingError: cannotRead and
// cannotWrite name the path.
Bytes readOrThrow(const std::string& path);
void writeOrThrow(const std::string& path, ByteView bytes);

} // namespace DiskKit
