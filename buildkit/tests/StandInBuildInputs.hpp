#pragma once

// The install media and assets folder of a whole build in small, shared by the tests that run the
// full pipeline: the stand-in 3.2 set completed with what the steps read from it, and the assets
// the application ships.

#include <filesystem>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/TempFiles.hpp"

namespace StandInBuildInputs {

namespace fs = std::filesystem;
using DiskKit::Bytes;

inline Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline OrvaneTesting::IconSpec iconOfType(uint8_t type) {
    OrvaneTesting::IconSpec spec;
    spec.type = type;
    spec.drawerData = type == 1 || type == 2;
    spec.currentX = 5;
    spec.currentY = 6;
    return spec;
}
inline Bytes iconBytes(uint8_t type) {
    return OrvaneTesting::buildIcon(iconOfType(type));
}

// The hard-disk Startup-Sequence of the Update disk: the anchor lines the steps look for, a
// Latin-1 letter and CR LF endings as an Amiga editor may leave them. `tag` names the candidate.
inline std::string hardDiskScript(const std::string& tag) {
    return "; " + tag +
           " (M\xFCller)\r\n"
           "LoadModule >NIL: DEVS:Update/exec.library ROMUPDATE\r\n"
           "SetPatch QUIET\r\n"
           "  AddBuffers >NIL: DF0: 15\r\n"
           "BindDrivers\r\n"
           "IF $KICKVER EQ 47\r\n"
           "  Version >NIL: exec.library\r\n"
           "ENDIF\r\n"
           "IF $REBOOT EQ \"TRUE\"\r\n"
           "  Reboot\r\n"
           "ENDIF\r\n"
           "LoadWB\r\n"
           "EndCLI >NIL:\r\n";
}

inline const std::string floppyScript =
    "; floppy\nThis disk must be booted from Kickstart ROM 3.2 (V47)\nEndCLI\n";

// The stand-in 3.2 set, completed with what these steps read from the install media: the floppy
// script, the hard-disk scripts of the Update disk (a compressed NOMEMFKICK variant for classic
// machines), the commands parked until first boot, the default icons, the CPU libraries of the
// MMULibs disk and a Backdrops disk.
inline std::vector<OrvaneTesting::StandInAdf> installMedia() {
    auto set = OrvaneTesting::standIn32Set();
    for (auto& adf : set) {
        for (auto& file : adf.files)
            if (file.path == "S/Startup-Sequence")
                file.data = bytes(floppyScript);
        if (adf.volumeName == "Workbench3.2") {
            adf.files.push_back({"C/DefIcons", bytes("deficons")});
            adf.files.push_back({"C/AssignWedge", bytes("assignwedge")});
            adf.files.push_back({"Prefs/Env-Archive/Sys/def_drawer.info", iconBytes(2)});
            adf.files.push_back({"Prefs/Env-Archive/Sys/def_ascii.info", iconBytes(4)});
            adf.files.push_back({"Programs.info", iconBytes(2)});
        }
        if (adf.volumeName == "Update3.2.2") {
            adf.files.push_back({"Update/Startup-HardDrive", bytes(hardDiskScript("hd plain"))});
            adf.files.push_back({"Update/Startup-HardDrive_NOMEMFKICK.Z",
                                 OrvaneTesting::unixCompress(bytes(hardDiskScript("hd nomemfkick")))});
        }
    }
    set.push_back({"MMULibs.adf",
                   "MMULibs",
                   {{"Libs/68040.library", bytes("68040")},
                    {"Libs/68060.library", bytes("68060")},
                    {"Libs/mmu.library", bytes("mmu")}}});
    set.push_back({"Backdrops3.2.adf",
                   "Backdrops3.2",
                   {{"Prefs/Presets/Backdrops/default_pal.iff", bytes("FORM pal")},
                    {"Prefs/Presets/Backdrops/default_ntsc.iff", bytes("FORM ntsc")}}});
    return set;
}

// The assets folder the application ships, in small: startup fragments with CR LF and Latin-1
// letters, one-time-run scripts, start-up programs, PiStorm-only files the other targets must
// not get, programs with and without icons, the IMP3 preferences and the icon position table.
inline void writeAssets(const fs::path& assets) {
    const fs::path system = assets / "AmigaFiles/System";
    auto put = [](const fs::path& path, const std::string& content) {
        OrvaneTesting::writeText(path, content);
    };
    put(system / "S/Startup-Sequence_Iconlib", "; caf\xE9\r\nLoadLib icon.library\r\n");
    put(system / "S/Startup-Sequence_REXXMAST", "Run >NIL: SYS:System/RexxMast\r\n");
    put(system / "S/Startup-Sequence_OneTimeRun",
        "IF EXISTS S:OneTimeRun/Ibrowse\r\n  Execute S:OneTimeRun/Ibrowse\r\nENDIF\r\n");
    put(system / "S/Startup-Sequence_UAEGFX", "IF $SYSTEM EQ \"UAE\"\r\n  Run >NIL: C:UAEGFX\r\nENDIF\r\n");
    put(system / "S/User-Startup_IBrowse", "Assign IBrowse: SYS:Programs/IBrowse\r\n");
    put(system / "S/User-Startup_CardPatch", "CardPatch >NIL:\r\n");
    put(system / "S/Startup-Sequence", "; the assets' own script\n");
    put(system / "S/Shell-Startup_pistorm", "; PiStorm shell\n");
    put(system / "S/Shell-Startup", "; shell\n");
    put(system / "OneTimeRun/Ibrowse", "; patch codecs\n");
    put(system / "OneTimeRunWB/localesettings", "WAIT 2\nLocale\n");
    OrvaneTesting::writeFile(system / "WBStartup/OnetimeRunWB.info", iconBytes(3));
    put(system / "WBStartup/ClockDock", "clockdock");
    put(system / "Devs/NetInterfaces/genet", "genet");
    put(system / "Devs/NetInterfaces/Genet", "Genet");
    put(system / "Devs/VideoCore.card", "videocore");
    put(system / "Programs/AHI/AHI", "ahi");
    OrvaneTesting::writeFile(system / "Programs/AHI/AHI.info", iconBytes(3));
    put(system / "Programs/HippoPlayer/HippoPlayer", "hippo");
    put(assets / "AmigaFiles/PkgManager/bundra", "bundra program");
    put(assets / "imp3-prefs/imp3.prefs.native", "native");
    put(assets / "imp3-prefs/imp3.prefs.rtg", "rtg");
    put(assets / "AmigaFiles/InputFiles/IconPositions.CSV",
        "Include;KickstartVersion;Drive;File;Type;IconX;IconY;DrawerX;DrawerY;DrawerWidth;DrawerHeight\r\n"
        ";;SYS;Programs\\AHI\\AHI.info;;30;40;;;;\r\n");
}

// A package list of the assets with the one row every build with package archives needs: the
// stand-in Aminet LhA archive (OrvaneTesting::lha68kArchive) makes C/lha.
inline void writeLhAPackageList(const fs::path& assets) {
    OrvaneTesting::writeText(assets / "ListofPackagestoInstall.CSV",
                             "Source;PackageName;FileDownloadName;FilesToInstall;DriveToInstall;"
                             "LocationToInstall;NewFileName\nWeb;LhA;lha_68k.lha;LhA/lha_68k;SYS;C;lha\n");
}

} // namespace StandInBuildInputs
