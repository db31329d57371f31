#pragma once

#include <string>

namespace DiskKit {

// In-place edits of AmigaDOS scripts and preference texts on the host. A changed file is written
// back in the encoding it was read in (Amiga scripts are Latin-1), in one step, keeping its
// permission bits. Unreadable files and failed writes throw ToolingError; a file that needs no
// change is not rewritten.
struct TextTransform {
    static void stripBOM(const std::string& path);
    static void normalizeEndings(const std::string& path);
    static void replaceLinePrefix(const std::string& path, const std::string& prefix,
                                  const std::string& replacement);
    static void insertBeforeLine(const std::string& path, const std::string& pattern,
                                 const std::string& text);
    static void regexReplace(const std::string& path, const std::string& pattern,
                             const std::string& replacement, bool caseInsensitive);
};

} // namespace DiskKit
