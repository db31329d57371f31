#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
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

    // The same over any tree: `entries` are the paths of every entry below its root ("/" between
    // names) in the order a walk met them, `exists` tells whether anything (a dangling link too)
    // stands at a path, and `rename` moves an entry without ever replacing one.
    using Exists = std::function<bool(const std::string& path)>;
    using Rename = std::function<std::error_code(const std::string& from, const std::string& to)>;
    static Result sanitizeEntries(std::vector<std::string> entries, const Exists& exists,
                                  const Rename& rename);
};

} // namespace DiskKit
