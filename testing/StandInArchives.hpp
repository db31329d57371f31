#pragma once

// Archives and disk images for tests of install steps. The packers are real: LHA by the disk kit's
// writer or by jLHA, ZIP by Info-ZIP `zip`, RDB images by the disk kit's builder and formatter.
// The third-party archives below are stand-ins: they have the layouts the install steps expect
// (folder names, file names, builds per CPU) and synthetic contents (load-file stubs, made-up
// icons and texts), never the real programs.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace OrvaneTesting {

using DiskKit::Bytes;

// Files to pack: "/"-separated relative paths with their bytes, packed in this order.
using FileMap = std::vector<std::pair<std::string, Bytes>>;

Bytes bytesOfText(std::string_view text);
// An Amiga load file whose code holds "$VER: " + name (what a program looks like to a scan).
Bytes hunkStub(const std::string& name);
// A classic icon of the type (1 disk, 2 drawer, 3 tool, 4 project), no position.
Bytes typedIcon(uint8_t type);

// The files written below `folder` (made with its parents).
void writeTree(const std::filesystem::path& folder, const FileMap& files);

// LHA by the disk kit's writer (-lh5- or -lh0-), members in order, each dated 2024-01-01: the same
// files always make the same bytes.
Bytes lhaArchive(const FileMap& files);
void writeLha(const std::filesystem::path& archive, const FileMap& files);
// The same files packed by jLHA (-lh5-, header level 1); needs default-jdk-headless and libjlha-java.
void writeJLha(const std::filesystem::path& archive, const FileMap& files);

// ZIP by Info-ZIP `zip -r -X`, folders stored as entries; `links` (path, target) are stored as
// symbolic links (`zip -y`).
void writeZip(const std::filesystem::path& archive, const FileMap& files,
              const std::vector<std::pair<std::string, std::string>>& links = {});

// A pure RDB image of `bytes` (sparse) whose FFS partitions, in order, hold the files given; the
// first partition is bootable. A partition of 0 cylinders runs to the end.
struct StandInPartition {
    std::string name;
    FileMap files;
    uint32_t cylinders = 0;
};
void writeRdbImage(const std::filesystem::path& image, int64_t bytes,
                   const std::vector<StandInPartition>& partitions);

// Stand-ins of third-party archives, in the layouts the steps read:
// the Aminet LhA (the 68000 build in the archive's drawer, "LhA/lha_68k");
FileMap lha68kArchive();
// What an earlier online build leaves in the download cache `cacheFolder` for the LhA every system
// gets ("lha_68k.lha", the 68000 build at its top), so an offline build finds it there.
void writeCachedLha(const std::filesystem::path& cacheFolder);
// What an earlier online build leaves in the download cache for an offline build of a whole
// system: LhA with its 68000 and 68020 programs and, with `scriptTools`, the small tools every
// system's scripts call (mecho, screennotify.library).
void writeCachedBuildTools(const std::filesystem::path& cacheFolder, bool scriptTools = true);
// codesets.library built for AmigaOS 3, AmigaOS 4 and MorphOS ("codesets/Libs/<system>/codesets.library");
FileMap codesetsArchive();
// ACATool ("Acatool/acatool" and its read-me);
FileMap acatoolArchive();
// the A314 Amiga software, nested one folder deep as the release zip is ("a314-amiga/...": drivers
// in devs, the PiDisk handler in l, the Pi command in c, the disk device and the MountList of
// PI0: and PD0:-PD3:);
FileMap a314Bundle();
// the Amelinium browser: its four CPU builds, the Emalinium mail client and the extra files at the top;
FileMap ameliniumArchive();
// diz2ur: "diz2ur/" with both CPU builds, an icon in "icons/", a guide and installer leftovers;
FileMap diz2urArchive();
// ScummVM: one top folder (or none) holding "scummvm", "scummvm.ini", a theme folder per name given
// and the source archives the installer drops;
FileMap scummvmArchive(bool topFolder, const std::vector<std::string>& themes, const std::string& ini);
// mpega.library in its plain 68020 and FPU builds, stored in capitals in a drawer.
FileMap mpegaArchive();

// The BigMig guest disk: an RDB image with the partition "BMG0" holding the core's drivers.
void writeBigMigGuestDisk(const std::filesystem::path& image, const FileMap& files);

// The MountList of the A314 bundle stand-in.
std::string a314MountList();

} // namespace OrvaneTesting
