#include "testing/NetworkStandIns.hpp"

#include <algorithm>

namespace OrvaneTesting {

// For the tag "full" and `cpu020` the text is "bsdsocket.library 4.364 (68020, full)". The version
// is the same for both processors, so only the part in brackets tells the two libraries apart.
Bytes bsdsocketStub(const std::string& tag, bool cpu020) {
    return hunkStub(std::string("bsdsocket.library 4.364 (") + (cpu020 ? "68020" : "68000") + ", " + tag +
                    ")");
}

// Every file has `tag` in its contents, while paths and versions are the same for each tag: a test
// can tell from any installed file which edition it came from.
FileMap roadshowEdition(const std::string& tag) {
    const std::string wb = "Roadshow/Workbench/";
    return {
        {wb + "C/AddNetInterface", hunkStub("AddNetInterface 4.19 (" + tag + ")")},
        {wb + "C/ConfigureNetInterface", hunkStub("ConfigureNetInterface 4.12 (" + tag + ")")},
        {wb + "Libs/bsdsocket.library", bsdsocketStub(tag, false)},
        {wb + "Libs/020/bsdsocket.library", bsdsocketStub(tag, true)},
        {wb + "Devs/Networks/ppp-serial.device", hunkStub("ppp-serial.device 1.40 (68000, " + tag + ")")},
        {wb + "Devs/Networks/ppp-ethernet.device", hunkStub("ppp-ethernet.device 1.40 (68000, " + tag + ")")},
        {wb + "Devs/Networks/020/ppp-serial.device", hunkStub("ppp-serial.device 1.40 (68020, " + tag + ")")},
        {wb + "Devs/Networks/020/ppp-ethernet.device",
         hunkStub("ppp-ethernet.device 1.40 (68020, " + tag + ")")},
        {wb + "Devs/NetInterfaces/Ethernet", bytesOfText("; template (" + tag + ")\ndevice=your.device\n")},
        {wb + "Devs/Internet/name_resolution", bytesOfText("; " + tag + "\n")},
        {wb + "Locale/Catalogs/deutsch/roadshow.catalog", bytesOfText("catalog " + tag)},
        {wb + "Storage/NetInterfaces/Ethernet", bytesOfText("; stored (" + tag + ")\n")},
        {wb + "S/User-Startup", bytesOfText("; Roadshow's own User-Startup (" + tag + ")\n")},
        {wb + "S/Network-Startup", bytesOfText("; Roadshow's own Network-Startup (" + tag + ")\n")},
        {wb + "S/Roadshow-Startup", bytesOfText("; start Roadshow (" + tag + ")\n")},
        {wb + "S/Examples/Network-Startup", bytesOfText("; an example (" + tag + ")\n")},
        {wb + "S/Examples/dialer", bytesOfText("; dialer (" + tag + ")\n")},
        {"Roadshow/ReadMe", bytesOfText("Roadshow " + tag + "\n")}};
}

// The three archives hold the same paths and differ only in their tag, so a wrong choice among
// them shows in the contents, not in the file list. ReadMe.txt lies loose beside them.
FileMap roadshowDistribution() {
    return {{"roadshow-update.lha", lhaArchive(roadshowEdition("update"))},
            {"roadshow.lha", lhaArchive(roadshowEdition("full"))},
            {"roadshow-compact.lha", lhaArchive(roadshowEdition("compact"))},
            {"ReadMe.txt", bytesOfText("Unpack roadshow.lha first.\n")}};
}

FileMap prism2v2Archive() {
    // File names and version texts differ in case here: WIRELESSMANAGER holds "WirelessManager
    // 1.7".
    return {{"prism2v2/Devs/Networks/prism2.device", hunkStub("prism2.device 2.9")},
            {"prism2v2/Tools/WIRELESSMANAGER", hunkStub("WirelessManager 1.7")},
            {"prism2v2/C/wpa_passphrase", hunkStub("wpa_passphrase 1.2")},
            {"prism2v2/prism2v2.readme", bytesOfText("prism2v2\n")}};
}

// Holds the text of misterShareMountList as bytes in another form, with CRLF line ends and
// Latin-1, so the file in the archive does not equal that string byte for byte.
FileMap misterShareArchive() {
    std::string mountList;
    // Puts a carriage return before each newline and copies every other byte as it is, so the two
    // UTF-8 bytes of "è" are still together for the search below.
    for (const char c : misterShareMountList())
        mountList += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Latin-1 on the Amiga: "è" as one byte.
    const size_t accent = mountList.find("\xC3\xA8");
    // Relies on the mount list holding one "è": only the first is converted, and without any, find
    // gives npos and replace throws std::out_of_range.
    mountList.replace(accent, 2, "\xE8");
    return {{"L/MiSTerFileSystem", hunkStub("MiSTerFileSystem 1.3")},
            {"DEVS/dummy.device", hunkStub("dummy.device 1.0")},
            {"DEVS/MountList", bytesOfText(mountList)},
            {"ReadMe", bytesOfText("MiSTer shared folder\n")}};
}

// In UTF-8 with plain newlines. Two lines have a "#": an indented one with text after it, and a
// bare one that ends the entry.
std::string misterShareMountList() {
    return "/* MiSTer shared folder (accès Linux) */\n"
           "SHARE:   Device = dummy.device\n"
           "   Unit = 0\n"
           "   FileSystem = L:MiSTerFileSystem\n"
           "   Flags = 0\n"
           "   GlobVec = -1\n"
           "   # comment after the keywords\n"
           "#\n";
}

// A list of AdfFile, the form makeAdf takes. WheelDriver is there twice, 1.4 in c and 1.0 in
// storage, so the version shows which copy was used.
std::vector<AdfFile> wheelFloppyFiles() {
    return {{"c/wheeldriver", hunkStub("WheelDriver 1.4")},
            {"c/freewheel", hunkStub("FreeWheel 2.2")},
            {"c/setakiko", hunkStub("SetAkiko 1.1")},
            {"storage/wheeldriver", hunkStub("WheelDriver 1.0")},
            {"wheeldriver.readme", bytesOfText("Wheel support for the Akiko mouse\n")}};
}

// The flags vary the layout: where sagasd.device lies, whether there is a second drive SD1, and
// which tools are left out of C.
FileMap sagaDriverArchive(bool plainSDDriverOnly, bool withSD1,
                          const std::vector<std::string>& withoutTools) {
    const std::string root = "SAGADriver/";
    FileMap files;
    if (plainSDDriverOnly) {
        files.push_back({root + "Devs/sagasd.device", hunkStub("sagasd.device 2.0")});
    } else {
        // In this layout the version is part of the file name and no file is called plain
        // sagasd.device, though the SD0 and SD1 files below name the device that way.
        files.push_back({root + "Devs/V2/sagasd.device_2.5", hunkStub("sagasd.device 2.5")});
        files.push_back({root + "Devs/V4/sagasd.device_2.8", hunkStub("sagasd.device 2.8")});
    }
    files.push_back({root + "L/fat95", hunkStub("fat95 3.18")});
    files.push_back({root + "Devs/DOSDrivers/SD0",
                     bytesOfText("FileSystem = L:fat95\nDevice = sagasd.device\nUnit = 0\n")});
    files.push_back({root + "Devs/DOSDrivers/SD0.info", typedIcon(4)});
    if (withSD1) {
        // The same as SD0 but for the unit number, 1 instead of 0.
        files.push_back({root + "Devs/DOSDrivers/SD1",
                         bytesOfText("FileSystem = L:fat95\nDevice = sagasd.device\nUnit = 1\n")});
        files.push_back({root + "Devs/DOSDrivers/SD1.info", typedIcon(4)});
    }
    files.push_back({root + "Icons/def_SD0.info", typedIcon(1)});
    files.push_back({root + "Devs/AHI/arne.audio", hunkStub("arne.audio 1.6")});
    files.push_back({root + "Devs/AudioModes/ARNE", bytesOfText("FORM AHIM ARNE")});
    // Names in `withoutTools` must match exactly and have no folder ("ApolloMap", not
    // "C/ApolloMap"); others have no effect. An empty list keeps all three tools.
    for (const char* tool : {"ApolloControl", "ApolloMap", "ApolloFlash"})
        if (std::find(withoutTools.begin(), withoutTools.end(), tool) == withoutTools.end())
            files.push_back({root + "C/" + tool, hunkStub(std::string(tool) + " 1.9")});
    files.push_back({root + "ReadMe", bytesOfText("SAGA drivers\n")});
    return files;
}

FileMap a2065Archive() {
    // The file name is "A2065.Device" but the version text inside says "a2065.device", so matching
    // one with the other has to ignore case.
    return {{"a2065v216a/Devs/Networks/A2065.Device", hunkStub("a2065.device 2.16")},
            {"a2065v216a/a2065.readme", bytesOfText("A2065 SANA-II driver\n")}};
}

} // namespace OrvaneTesting
