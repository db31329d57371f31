#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace VivovUveziRev {

class FullBuildContext;

// Files of the image edited on the host: each is copied to a working file in the staging folder,
// changed there and copied back, so a failed edit never leaves a half-written file on the image.
namespace StepFiles {

// A fresh working file in the staging folder: prefix, a new UUID, suffix.
std::filesystem::path workingFile(const FullBuildContext& context, const std::string& prefix,
                                  const std::string& suffix = {});

// Copies a host file onto `path` of the partition, replacing what is there (no UAE metadata),
// after making its parent drawer. A failure to open the volume or to copy is thrown.
void writeBack(FullBuildContext& context, const std::filesystem::path& host, const std::string& partition,
               const std::string& path);

// How a script's bytes are read: as Latin-1 (what the Amiga writes), or as UTF-8 when they are
// valid UTF-8 and Latin-1 otherwise (a script a desktop editor may have touched).
enum class ScriptDecoding { latin1, utf8OrLatin1 };

// The text of a script on the image; nothing when it cannot be extracted or read.
std::optional<std::string> readScript(FullBuildContext& context, const std::string& partition,
                                      const std::string& path, const std::string& prefix,
                                      ScriptDecoding decoding = ScriptDecoding::latin1);

// Writes a script's text back onto the image (see writeHostScript); failures are thrown.
void writeScript(FullBuildContext& context, const std::string& partition, const std::string& path,
                 const std::string& text, const std::string& prefix);

} // namespace StepFiles

} // namespace VivovUveziRev
