// The Kickstart ROM table of the WHDLoad assets ("KickStartRomHashes": MD5;name lines), by which
// a build copies a user's ROMs into Devs/Kickstarts under the names it gives
// (WHDLoadStep::parseRomTable). Every entry must name one plain file inside that drawer: not
// empty, no "/", ":" or control character, not "." or ".."; its digest is in lower case, holds
// no ";" or line end, and no text gives an entry that a second reading of the table would not.

#include <cstdlib>
#include <string>

#include "buildkit/steps/software/WHDLoadStep.hpp"

using namespace BuildKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto table = WHDLoadStep::parseRomTable(text);
    std::string written;
    for (const auto& [digest, name] : table) {
        if (digest.empty() || digest.find_first_of(";\r\n") != std::string::npos)
            std::abort();
        for (const char c : digest)
            if (c >= 'A' && c <= 'Z')
                std::abort();
        if (name.empty() || name == "." || name == ".." || name.find_first_of("/:;\r\n") != std::string::npos)
            std::abort();
        for (const unsigned char c : name)
            if (c < 0x20 || c == 0x7F)
                std::abort();
        written += digest + ";" + name + "\n";
    }
    // The table written back as lines reads as itself.
    if (WHDLoadStep::parseRomTable(written) != table)
        std::abort();
    return 0;
}
