/*
 * Makes install media for tests: floppy images through makeAdf, CD images through outside programs
 * whose failure becomes an exception.
 */
#include "Orvane/tests/InstallMediaStandIns.hpp"

#include <stdexcept>

#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"

namespace OrvaneTesting {

void makeStandInADF(const std::filesystem::path& path, const std::string& volumeName) {
    std::filesystem::create_directories(path.parent_path());
    // The volume name's bytes are also the content of S/Disk, so two images with different names
    // differ in a file as well.
    makeAdf(path, volumeName, {{"S/Disk", VadozIrezEve::Bytes(volumeName.begin(), volumeName.end())}});
}

void makeIso(const std::filesystem::path& content, const std::filesystem::path& image, IsoFlavour flavour) {
    ToolResult r;
    switch (flavour) {
    case IsoFlavour::xorrisoJolietLong:
        r = runTool({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long", "-o", image.string(),
                     content.string()},
                    "xorriso");
        break;
    case IsoFlavour::genisoimageJolietRockRidge:
        r = runTool({"genisoimage", "-quiet", "-J", "-R", "-o", image.string(), content.string()},
                    "genisoimage");
        break;
    case IsoFlavour::genisoimagePlain:
        r = runTool({"genisoimage", "-quiet", "-o", image.string(), content.string()}, "genisoimage");
        break;
    }
    // The flavours share this check; the message carries the program's error output.
    if (r.exitCode != 0)
        throw std::runtime_error("making " + image.string() + " failed: " + r.err);
}

std::string peerMd5(const std::filesystem::path& path) {
    const auto r = runTool({"md5sum", path.string()}, "coreutils");
    // An MD5 digest is 32 hex digits at the start of the line; shorter output is refused before
    // the cut.
    if (r.exitCode != 0 || r.out.size() < 32)
        throw std::runtime_error("md5sum failed on " + path.string() + ": " + r.err);
    return r.out.substr(0, 32);
}

} // namespace OrvaneTesting
