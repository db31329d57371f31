/*
 * Decides whether an id may serve as a file name, with cheap byte checks first and then a scan of
 * the decoded characters.
 */
#include "amigapkg/index/PackageID.hpp"

#include "amigapkg/text/Utf8.hpp"

namespace AmigaPkg {

bool isSafePackageID(std::string_view id) {
    // The length limit counts bytes, not characters.
    if (id.empty() || id.size() > 255 || id.front() == '.')
        return false;
    const auto codePoints = decodeUtf8(id);
    if (!codePoints)
        return false;
    for (const char32_t c : *codePoints) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;
        if (c == U'/' || c == U'\\' || c == U':' || c == U'|')
            return false;
    }
    return true;
}

} // namespace AmigaPkg
