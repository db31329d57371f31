#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DiskKit {

// Gives every entry of a host folder tree whose name holds non-ASCII characters its ASCII form
// (compatibility decomposition with every non-ASCII character dropped), before the tree goes to
// an Amiga volume. Nothing is ever deleted: a taken ASCII name gets a free numbered variant.
struct FilenameSanitizer {
    struct Result {
        int64_t renamed = 0;
        // Entries left under their name: no usable ASCII name or no free one.
        int64_t skipped = 0;
        std::vector<std::string> log;
    };

    // The ASCII name of a name (UTF-8 in and out).
    static std::string asciiName(const std::string& name);

    static Result sanitize(const std::string& dir);
};

} // namespace DiskKit
