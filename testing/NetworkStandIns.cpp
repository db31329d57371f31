#include "testing/NetworkStandIns.hpp"

namespace OrvaneTesting {

Bytes bsdsocketStub(const std::string& tag, bool cpu020) {
    return hunkStub(std::string("bsdsocket.library 4.364 (") + (cpu020 ? "68020" : "68000") + ", " + tag +
                    ")");
}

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

FileMap roadshowDistribution() {
    return {{"roadshow-update.lha", lhaArchive(roadshowEdition("update"))},
            {"roadshow.lha", lhaArchive(roadshowEdition("full"))},
            {"roadshow-compact.lha", lhaArchive(roadshowEdition("compact"))},
            {"ReadMe.txt", bytesOfText("Unpack roadshow.lha first.\n")}};
}

FileMap prism2v2Archive() {
    return {{"prism2v2/Devs/Networks/prism2.device", hunkStub("prism2.device 2.9")},
            {"prism2v2/Tools/WIRELESSMANAGER", hunkStub("WirelessManager 1.7")},
            {"prism2v2/C/wpa_passphrase", hunkStub("wpa_passphrase 1.2")},
            {"prism2v2/prism2v2.readme", bytesOfText("prism2v2\n")}};
}

} // namespace OrvaneTesting
