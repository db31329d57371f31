#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace OrvaneTesting {

// One file to put on a made-up floppy: a path with "/" between folders ("L/FastFileSystem")
// and its bytes. Folders on the way are made as needed.
struct AdfFile {
    std::string path;
    DiskKit::Bytes data;
    // Protection bits to stamp on the file (as the Amiga stores them); none leaves the default.
    std::optional<uint32_t> protection = std::nullopt;
};

// Writes a fresh 901,120-byte floppy image (DD, 1,760 blocks) at `path`, formatted by the kit
// with `dosType` and named `volumeName`, holding `files` copied from the host. Stands in for the
// install disks (Workbench, Install, Extras...) that tests may not ship.
void makeAdf(const std::filesystem::path& path, const std::string& volumeName,
             const std::vector<AdfFile>& files, uint32_t dosType = 0x444F5301);

// Spoils the checksum of the header block of the entry at `amigaPath` on the floppy at `adf`: the
// disk still opens and lists its root, so it passes for install media until a build unpacks it,
// which then loses that entry.
void damageAdfEntry(const std::filesystem::path& adf, const std::string& amigaPath);

// Bytes of a minimal AmigaOS load file (hunk header, one code hunk, end) whose code carries
// `versionText` ("$VER: FastFileSystem 46.1"); what a filesystem handler looks like to a
// version scan.
DiskKit::Bytes handlerBinary(const std::string& versionText);

// Bytes as Unix `compress -b16` stores them (a .Z file), made by the real tool.
DiskKit::Bytes unixCompress(DiskKit::ByteView data);

// A made-up Workbench icon: with a colour image (FACE chunk, borderless or not) or classic only.
DiskKit::Bytes standInIcon(bool withColourImage, bool borderless = false);

// One stand-in install floppy: its file name, volume name and files.
struct StandInAdf {
    std::string fileName;
    std::string volumeName;
    std::vector<AdfFile> files;
};

// Stand-ins for an AmigaOS 3.2 set (Workbench3.2, Install3.2, Extras3.2.2, Update3.2.2,
// Locale-German3.2, GlowIcons3.2, the Modules disks of the A1200 and A4000T, HDSetup2), holding
// files named like the real disks' with synthetic bytes: handlers with version strings, icons,
// .Z files, Locale catalogs at several depths, fonts, keymaps, the Install disk's junk.
std::vector<StandInAdf> standIn32Set();
// Writes each disk of `set` into `folder` under its file name.
void writeStandInSet(const std::filesystem::path& folder, const std::vector<StandInAdf>& set);

} // namespace OrvaneTesting
