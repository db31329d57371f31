// The in-place edits of Amiga files a build makes: the backdrop of WBPattern.prefs, the keymap of
// Input.prefs (FORM PREF) and a library's resident name inside its hunk file, on a hostile file.
// The first input byte picks the edit; the rest is the file. Only ToolingError may come out (or
// the system's error of a scratch disk that failed or is full), and a refused edit leaves the file
// as it was.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "diskkit/device/DiskFault.hpp"
#include "diskkit/formats/PrefsPatcher.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;

namespace {

Bytes contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const Bytes original(data + 1, data + size);
    const auto path = OrvaneFuzz::scratchFile("file.prefs", original.data(), original.size());
    bool refused = false;
    try {
        switch (data[0] % 3) {
        case 0:
            PrefsPatcher::patchWBPattern(path.string(), "SYS:Prefs/Patterns/Backdrop.iff");
            break;
        case 1:
            (void)PrefsPatcher::patchKeymap(path.string(), "d");
            break;
        default:
            refused = !PrefsPatcher::patchLibraryName(
                path.string(), "cybergraphics.library", [](const std::string&) {}, [](const std::string&) {});
            break;
        }
    } catch (const ToolingError&) {
        refused = true;
    } catch (const std::system_error& error) {
        if (!isDiskFault(error))
            throw;
        refused = true;
    }
    if (refused && contentOf(path) != original)
        std::abort();
    return 0;
}
