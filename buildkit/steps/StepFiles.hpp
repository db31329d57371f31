#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "diskkit/formats/TextEncoding.hpp"
#include "diskkit/formats/ToolingError.hpp"

namespace BuildKit {

class FullBuildContext;

// Files of the image edited on the host: each is copied to a working file in the staging folder,
// changed there and copied back, so a failed edit never leaves a half-written file on the image.
namespace StepFiles {

// An icon edit of a working file that failed (IconPatcher's error) goes on without the edit when
// the file is no icon it can change; one the disk failed to write is thrown again, as a failing
// disk is no bad icon. Called from the handler of that error.
inline void rethrowDiskFault(const DiskKit::ToolingError& error) {
    if (error.kind() == DiskKit::ToolingError::Kind::cannotWrite)
        throw error;
}

// A fresh working file in the staging folder: prefix, a new UUID, suffix.
std::filesystem::path workingFile(const FullBuildContext& context, const std::string& prefix,
                                  const std::string& suffix = {});

// A copy of a host file found in an unpacked archive, kept in the staging folder as
// tag + "-found-" + a new UUID so that the unpacked tree can go; nothing when the copy fails.
std::optional<std::filesystem::path> stageFoundCopy(const std::filesystem::path& file, const std::string& tag,
                                                    const FullBuildContext& context);

// Copies a host file onto `path` of the partition, replacing what is there (no UAE metadata),
// after making its parent drawer. A failure to open the volume or to copy is thrown.
void writeBack(FullBuildContext& context, const std::filesystem::path& host, const std::string& partition,
               const std::string& path);

// How a script's bytes are read: as Latin-1 (what the Amiga writes), or as UTF-8 when they are
// valid UTF-8 and Latin-1 otherwise (a script a desktop editor may have touched).
enum class ScriptDecoding { latin1, utf8OrLatin1 };

// `path` as the partition stores it: its last component in the letter case of the entry that
// matches it ignoring case (so an edit written back keeps the name the user sees); nothing when
// the folder holds no such entry or cannot be listed.
std::optional<std::string> storedPath(FullBuildContext& context, const std::string& partition,
                                      const std::string& path);

// What a text file of the image holds for an edit. An edit that finds a file it cannot read (a
// drawer of that name, a damaged file) must leave it alone rather than take it for missing and
// write a new one over it.
struct ImageText {
    enum class State { absent, text, unreadable };
    State state = State::absent;
    // The text as UTF-8 (state text only).
    std::string text;
    // How the bytes were stored, so that an edit writes them back the same way.
    DiskKit::TextEncoding encoding = DiskKit::TextEncoding::latin1;
};

// Reads `path` of the partition through a working file (removed afterwards): absent when the path
// does not exist, unreadable when it exists but is no file that can be copied out and read.
ImageText readImageText(FullBuildContext& context, const std::string& partition, const std::string& path,
                        const std::string& prefix, ScriptDecoding decoding = ScriptDecoding::latin1);

// The text of a script on the image; nothing when it cannot be extracted or read.
std::optional<std::string> readScript(FullBuildContext& context, const std::string& partition,
                                      const std::string& path, const std::string& prefix,
                                      ScriptDecoding decoding = ScriptDecoding::latin1);

// Writes a script's text back onto the image (see writeHostScript); failures are thrown.
void writeScript(FullBuildContext& context, const std::string& partition, const std::string& path,
                 const std::string& text, const std::string& prefix);

} // namespace StepFiles

} // namespace BuildKit
