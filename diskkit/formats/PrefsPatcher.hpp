#pragma once

#include <functional>
#include <string>

namespace DiskKit {

// In-place edits of Amiga preference files (FORM PREF) and of a library's name inside its HUNK
// executable. Files are replaced in one step, keeping their permission bits; a failure leaves
// the file as it was.
struct PrefsPatcher {
    // Sets the backdrop file name in the PTRN chunk.
    static void patchWBPattern(const std::string& path, const std::string& backdropPath);

    // Sets the keymap name in the INPT chunk and returns the name it replaced.
    static std::string patchKeymap(const std::string& path, const std::string& keymap);

    // Makes the resident tag's name (and every relocated pointer to it in the code hunk) point to
    // `newName`. True only when the file was written; false, told through `onError`, for a file
    // it cannot patch or cannot write for a reason of its own (no access). A disk that fails to
    // read or write it, or is full, throws std::system_error; the file is then the old one, or the
    // whole patched one when only the flush of its folder failed.
    static bool patchLibraryName(const std::string& path, const std::string& newName,
                                 const std::function<void(const std::string&)>& onInfo,
                                 const std::function<void(const std::string&)>& onError);
};

} // namespace DiskKit
