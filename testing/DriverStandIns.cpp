/*
 * Builds in-memory lists of paths and contents that imitate driver and program archives. Each
 * function starts from a fixed set of files and appends the optional ones its arguments ask for,
 * so those come later in the list. The contents are short texts or stubs that mostly name their
 * file, and files sharing a name in different folders hold different texts, so a test can tell
 * from the bytes which one was installed. The functions share no state and can be called in any
 * order.
 */
#include "testing/DriverStandIns.hpp"

#include <algorithm>

#include "testing/MakeAdf.hpp"

namespace OrvaneTesting {

FileMap sagaGraphicsFiles(const std::vector<std::string>& settingsFiles, bool monitorIcon) {
    const std::string root = "SAGADriver/Picasso96/";
    FileMap files;
    files.push_back({root + "Libs/Picasso96/VAMPIREGFX.CARD", hunkStub("vampiregfx.card 1.20")});
    files.push_back({root + "Devs/Monitors/VampireGFX", hunkStub("VampireGFX 1.3")});
    if (monitorIcon)
        files.push_back({root + "Devs/Monitors/VampireGFX.info", typedIcon(3)});
    // Each file's text includes its own name, so with several settings files a test can see which
    // was chosen; an empty list adds none.
    for (const auto& name : settingsFiles)
        files.push_back({root + "Devs/" + name, bytesOfText("P96 settings " + name)});
    return files;
}

FileMap zz9000Installer(bool withoutToolIcon) {
    const std::string root = "ZZ9000Installer/";
    // The two "not the ..." files come ahead of the real files of the same name. Code that takes
    // the first match by file name alone, without looking at the folder, therefore picks the wrong
    // text and is caught. Keep that order when adding entries.
    FileMap files{{root + "Drivers/ZZ9000.card", hunkStub("ZZ9000.card 1.13")},
                  {root + "Drivers/Picasso96Settings", bytesOfText("P96 settings ZZ9000")},
                  {root + "Drivers/ZZ9000AX", bytesOfText("not the audio mode")},
                  {root + "AHI/ZZ9000AX.audio", hunkStub("ZZ9000AX.audio 1.13")},
                  {root + "AHI/AudioModes/ZZ9000AX", bytesOfText("FORM AHIM ZZ9000AX")},
                  {root + "MHI/mhizz9000.library", hunkStub("mhizz9000.library 1.13")},
                  {root + "Network/ZZ9000Net", bytesOfText("not the template")},
                  {root + "Network/ZZ9000Net.device", hunkStub("ZZ9000Net.device 1.13")},
                  {root + "Network/NetInterfaces/ZZ9000Net", bytesOfText("device=ZZ9000Net.device\n")},
                  {root + "ZZTop", hunkStub("ZZTop 1.13")}};
    if (!withoutToolIcon)
        files.push_back({root + "ZZTop.info", typedIcon(3)});
    return files;
}

FileMap va2000Drivers(const std::string& cards, const std::vector<std::string>& settingsFiles) {
    const std::string root = "va2000-drivers/";
    FileMap files;
    size_t start = 0;
    // Splits the comma-separated names. "VA2000.card,mntgfx.card" has 23 characters: the first
    // pass finds the comma at 11, takes 0 to 10 and moves start to 12; the second finds no comma,
    // takes the remaining 11 and sets start to 24, which ends the loop. An empty string adds no
    // card driver. Spaces are not trimmed.
    while (start < cards.size()) {
        // Without a further comma, find gives npos; capping it at the size matters because npos +
        // 1 wraps to 0 and the loop would start over without end.
        const size_t comma = std::min(cards.find(',', start), cards.size());
        const std::string card = cards.substr(start, comma - start);
        files.push_back({root + "Libs/Picasso96/" + card, hunkStub(card + " 1.9")});
        start = comma + 1;
    }
    for (const auto& name : settingsFiles)
        files.push_back({root + "Devs/" + name, bytesOfText("P96 settings " + name)});
    files.push_back({root + "Tools/va2000cx", hunkStub("va2000cx 1.9")});
    return files;
}

FileMap rysWheelInstaller() {
    // The top drawer and the program share a name, so only the full path tells them apart.
    return {{"RysWheel/C/RysWheel", hunkStub("RysWheel 0.14")},
            {"RysWheel/ReadMe", bytesOfText("RysWheel for the Rys MKII adapter\n")}};
}

FileMap ibrowseArchive(const std::string& top, bool withPrefs, bool without020) {
    const std::string root = top + "/";
    // "button.gif" is in both "images" and "images-8bit", and "logo.gif" in both "images" and
    // "anims", each with its own text, so the bytes show which set a copied file came from. The
    // last entry lies outside `top` and keeps its name whatever `top` is.
    FileMap files{{root + "IBrowse", hunkStub("IBrowse 3.0")},
                  {root + "Icons/IBrowse.info", typedIcon(3)},
                  {root + "Icons/IBrowseDrw.info", standInIcon(true, false)},
                  {root + "images/logo.gif", bytesOfText("true-colour logo")},
                  {root + "images/button.gif", bytesOfText("true-colour button")},
                  {root + "images-8bit/button.gif", bytesOfText("8-bit button")},
                  {root + "anims/logo.gif", bytesOfText("animated logo")},
                  {root + "anims/spinner.gif", bytesOfText("spinner")},
                  {root + "Tools/spatch", hunkStub("spatch 1.0")},
                  {root + "mui/NList.mcc", hunkStub("NList.mcc")},
                  {root + "mui/NList.mcp", hunkStub("NList.mcp")},
                  {root + "mui/NList.readme", bytesOfText("read me")},
                  {root + "codecs/gif.codec", hunkStub("gif.codec")},
                  {root + "javascript/javascript.library.060", hunkStub("javascript.library 060")},
                  {root + "ibrowse-hotlist.html", bytesOfText("the archive's hotlist")},
                  {root + "Install-IBrowse", bytesOfText("installer script")},
                  {root + "Install-IBrowse.info", typedIcon(4)},
                  {root + "Installer/Installer", hunkStub("Installer")},
                  {"IBrowse3.0-OS3.info", typedIcon(2)}};
    // Without the 020 build, a library with the plain name is put in "Extras" instead, so a search
    // by name through the whole archive would find one that is not in "javascript". The 060 build
    // is there in both cases.
    if (!without020)
        files.push_back({root + "javascript/javascript.library.020", hunkStub("javascript.library 020")});
    else
        files.push_back({root + "Extras/javascript.library", hunkStub("javascript.library elsewhere")});
    if (withPrefs)
        files.push_back({root + "IBrowse.prefs", bytesOfText("the archive's settings")});
    return files;
}

FileMap amisslArchive() {
    // The 68020-40 folder holds versions 111 and 300, so both must be handled there, beside a
    // read-me that is no library. The 68060 folder repeats the v300 name with a different text,
    // which shows when the wrong build was taken.
    return {{"AmiSSL/Libs/AmigaOS3/amisslmaster.library", hunkStub("amisslmaster.library 5.20")},
            {"AmiSSL/Libs/AmigaOS3/AmiSSL/68020-40/amissl_v111.library", hunkStub("amissl_v111.library")},
            {"AmiSSL/Libs/AmigaOS3/AmiSSL/68020-40/amissl_v300.library", hunkStub("amissl_v300.library")},
            {"AmiSSL/Libs/AmigaOS3/AmiSSL/68020-40/ReadMe", bytesOfText("read me")},
            {"AmiSSL/Libs/AmigaOS3/AmiSSL/68060/amissl_v300.library", hunkStub("amissl_v300.library 060")},
            {"AmiSSL/Certs/ca-bundle.pem", bytesOfText("-----BEGIN CERTIFICATE-----\n")},
            {"AmiSSL/C/AmigaOS3/OpenSSL", hunkStub("OpenSSL 3.0")},
            {"AmiSSL/Installer", hunkStub("Installer")},
            {"AmiSSL.info", typedIcon(2)}};
}

} // namespace OrvaneTesting
