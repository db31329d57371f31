#pragma once

// Stand-ins of the graphics archives the RTG steps read, in their layouts, with synthetic
// contents: load-file stubs with version strings, made-up icons with tool types, settings files
// of made-up boards. Never the real Picasso96 or card drivers.

#include <cstdint>
#include <string>
#include <vector>

#include "testing/StandInArchives.hpp"

namespace OrvaneTesting {

// A Picasso96 distribution below one top folder.
struct Picasso96Layout {
    std::string top = "Picasso96Install";
    // Written into every program and library, so tests tell two archives' files apart.
    std::string tag = "stand-in";
    // rtg.library's version text ("40.5"); empty leaves the library without a version string.
    std::string rtgVersion = "40.5";
    // Folders in capitals ("LIBS/PICASSO96", "DEVS/MONITORS", ...), file names as usual.
    bool upperCaseFolders = false;
    bool withAPILibrary = true;
    bool withEmulationLibrary = true;
    // Monitor files in Devs/Monitors, each with an icon whose tool types name its board.
    std::vector<std::string> monitors = {"Picasso96", "Native", "PicassoIV"};
    // Picasso96Settings files, by path below the top folder ("Settings/VideoCore/Picasso96Settings").
    FileMap settings = {};
};

// Libs/Picasso96API.library, Libs/Picasso96/ (rtg.library, emulation.library with its RomTag,
// a UAE metadata file and a sub-folder), Devs/Monitors/, the programs drawer "Picasso96" with its
// icon, Prefs/P96Prefs and Picasso96Mode with icons, Commodities/P96ScreenCx with its icon,
// Locale/Catalogs/deutsch/p96prefs.catalog and the settings files asked for.
FileMap picasso96Archive(const Picasso96Layout& layout = {});

// The bytes that stand for one program or library of an archive of that tag, so tests can compare
// what reached the image.
Bytes picasso96File(const std::string& name, const std::string& tag = "stand-in");

// An icon of a tool carrying the tool types.
Bytes toolTypeIcon(const std::vector<std::string>& toolTypes);

// A resolution of a Picasso96 settings file.
struct Picasso96Mode {
    uint32_t modeID;
    uint16_t width;
    uint16_t height;
    std::string name; // up to 22 bytes; 22 fill the field without a zero byte
};

// A Picasso96 settings file as the steps search it: a header of odd length, the board name
// chunk "BDNM" (32-byte name field at 8) and one "RSHD" record per mode, each after one pad byte
// so the records sit at odd offsets (mode ID at 8, width at 12, height at 14, name at 22).
Bytes picasso96Settings(const std::string& board, const std::vector<Picasso96Mode>& modes);

// The P-Vision driver archive: "pVision/Devs/PVISION.CARD" (the card driver in capitals, in a
// sub-folder) and a read-me.
FileMap pVisionArchive();
// The MiSTer RTG driver archive: Devs/Monitors/MiSTer with its icon, Devs/Picasso96Settings and
// Libs/Picasso96/MiSTer.card.
FileMap misterRTGArchive();

} // namespace OrvaneTesting
