/*
 * Builds made-up driver archives in memory as lists of paths and bytes, for tests of code that
 * reads such archives. The archive functions choose the paths and fill them with small load files,
 * icons, plain text and settings files from shared builders. The layout's switches leave out parts
 * or change the case of folders, and its tag goes into the version strings so that files from two
 * archives differ.
 */
#include "testing/Picasso96StandIns.hpp"

#include <algorithm>
#include <cctype>

#include "testing/HunkFiles.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/MakeAdf.hpp"

namespace OrvaneTesting {

namespace {

std::string upperCased(std::string text) {
    // The lambda takes unsigned char because toupper is undefined for negative values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

void appendBE32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void appendBE16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// `text` in a field of `size` bytes, zero-filled.
void appendField(Bytes& out, const std::string& text, size_t size) {
    // Text longer than the field is cut off, and text that fills it exactly gets no zero byte. An
    // empty text gives `size` zero bytes.
    for (size_t i = 0; i < size; ++i)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

} // namespace

Bytes picasso96File(const std::string& name, const std::string& tag) {
    return handlerBinary("$VER: " + name + " 2.0 (" + tag + ")");
}

Bytes toolTypeIcon(const std::vector<std::string>& toolTypes) {
    IconSpec spec;
    spec.type = 3;
    spec.toolTypes = toolTypes;
    return buildIcon(spec);
}

FileMap picasso96Archive(const Picasso96Layout& layout) {
    // Only the path below the top folder is put in capitals: "Libs/Picasso96" becomes
    // "Picasso96Install/LIBS/PICASSO96/". Entries built from layout.top directly keep their case
    // whatever the switch says.
    const auto folder = [&](const std::string& path) {
        return layout.top + "/" + (layout.upperCaseFolders ? upperCased(path) : path) + "/";
    };
    FileMap files;
    if (layout.withAPILibrary)
        files.push_back(
            {folder("Libs") + "Picasso96API.library", picasso96File("Picasso96API.library", layout.tag)});
    const std::string rtgText = layout.rtgVersion.empty()
                                    ? "rtg (no version)"
                                    : "$VER: rtg.library " + layout.rtgVersion + " (" + layout.tag + ")";
    files.push_back({folder("Libs/Picasso96") + "rtg.library", handlerBinary(rtgText)});
    if (layout.withEmulationLibrary)
        files.push_back({folder("Libs/Picasso96") + "emulation.library",
                         residentLibrary("emulation.library", "emulation 2.1 (" + layout.tag + ")")});
    files.push_back({folder("Libs/Picasso96") + "_UAEFSDB.___", bytesOfText("uae metadata")});
    // A second rtg.library with another version, one folder deeper. Code that picks the library by
    // file name alone can meet this one too.
    files.push_back({folder("Libs/Picasso96/Old") + "rtg.library", handlerBinary("$VER: rtg.library 39.1")});
    for (const auto& monitor : layout.monitors) {
        files.push_back({folder("Devs/Monitors") + monitor, picasso96File(monitor, layout.tag)});
        // The board in the tool type equals the monitor's file name, so a test can tell which icon
        // it got.
        files.push_back({folder("Devs/Monitors") + monitor + ".info",
                         toolTypeIcon({"BOARDTYPE=" + monitor, "SETTINGSFILE=DEVS:Picasso96Settings"})});
    }
    files.push_back({layout.top + "/Picasso96/P96Mode", picasso96File("P96Mode", layout.tag)});
    files.push_back({layout.top + "/Picasso96/Tools/ModeTest", picasso96File("ModeTest", layout.tag)});
    files.push_back({layout.top + "/Picasso96.info", typedIcon(2)});
    for (const char* name : {"P96Prefs", "Picasso96Mode"}) {
        files.push_back({folder("Prefs") + name, picasso96File(name, layout.tag)});
        files.push_back({folder("Prefs") + name + ".info", typedIcon(3)});
    }
    files.push_back({folder("Commodities") + "P96ScreenCx", picasso96File("P96ScreenCx", layout.tag)});
    files.push_back({folder("Commodities") + "P96ScreenCx.info", typedIcon(3)});
    files.push_back(
        {folder("Locale/Catalogs/deutsch") + "p96prefs.catalog", bytesOfText("FORM CTLG deutsch")});
    files.push_back({folder("Locale/Catalogs") + "_UAEFSDB.___", bytesOfText("uae metadata")});
    // Settings paths are taken as given, without the folder capitals, so a caller wanting capitals
    // must write them in the path.
    for (const auto& [path, bytes] : layout.settings)
        files.push_back({layout.top + "/" + path, bytes});
    return files;
}

Bytes picasso96Settings(const std::string& board, const std::vector<Picasso96Mode>& modes) {
    // The header is 5 bytes, which puts the board chunk at offset 5 and its name at 13. A reader
    // that assumes even chunk offsets misses it.
    Bytes out{'P', '9', '6', 'S', 0};
    out.insert(out.end(), {'B', 'D', 'N', 'M'});
    appendBE32(out, 32);
    appendField(out, board, 32);
    for (const auto& mode : modes) {
        out.push_back(0);
        out.insert(out.end(), {'R', 'S', 'H', 'D'});
        // Counts the bytes after this field: 4 for the mode ID, 2 and 2 for the sizes, 6 zeros, 22
        // for the name and 4 for the tail. Change it together with the fields below.
        appendBE32(out, 40);
        appendBE32(out, mode.modeID);
        appendBE16(out, mode.width);
        appendBE16(out, mode.height);
        appendField(out, "", 6);
        appendField(out, mode.name, 22);
        // Follows the name directly, so a 22-byte name runs into these letters if a reader looks
        // for a zero byte instead of stopping at the field's end.
        appendField(out, "tail", 4);
    }
    return out;
}

FileMap pVisionArchive() {
    return {{"pVision/Devs/PVISION.CARD", picasso96File("pVision.card")},
            {"pVision/ReadMe", bytesOfText("P-Vision driver (stand-in)\n")}};
}

// These paths start at the archive's root, with no top folder as in the other two archives.
FileMap misterRTGArchive() {
    return {
        {"Devs/Monitors/MiSTer", picasso96File("MiSTer monitor")},
        {"Devs/Monitors/MiSTer.info", toolTypeIcon({"BOARDTYPE=MiSTer"})},
        {"Devs/Picasso96Settings", picasso96Settings("MiSTer", {{0x50021000, 1280, 720, "MiSTer:1280x720"}})},
        {"Libs/Picasso96/MiSTer.card", picasso96File("MiSTer.card")}};
}

} // namespace OrvaneTesting
