#pragma once

#include <filesystem>
#include <string>

namespace OrvaneTesting {

// A floppy image standing in for an install disk: formatted by the kit, named `volumeName` and
// holding a file with that name, so every stand-in has its own digest.
void makeStandInADF(const std::filesystem::path& path, const std::string& volumeName);

enum class IsoFlavour {
    xorrisoJolietLong,          // xorriso -as mkisofs -J -joliet-long
    genisoimageJolietRockRidge, // genisoimage -J -R
    genisoimagePlain,           // genisoimage without Joliet: ISO 9660 names only
};

// An install CD image of the folder `content` made by an outside tool (which must be installed).
void makeIso(const std::filesystem::path& content, const std::filesystem::path& image, IsoFlavour flavour);

// md5sum's digest of a file.
std::string peerMd5(const std::filesystem::path& path);

} // namespace OrvaneTesting
