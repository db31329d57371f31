/*
 * Builds the AmigaDOS texts for the assigns, the exchange drivers and the user-startup call, as
 * plain strings without touching the image. The assign script is put together line by line from
 * the settings, the partition names and the presence of a FAT root; its optional parts sit inside
 * IF EXISTS blocks, so a drawer or driver that is absent at boot is passed over.
 */
#include "buildkit/steps/system/CoreAssignsText.hpp"

#include <algorithm>
#include <cctype>

#include "amigapkg/receipts/ReceiptDB.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/steps/HostScript.hpp"

namespace BuildKit::CoreAssigns {

namespace {

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool containsIgnoringCase(const std::string& text, const std::string& needle) {
    return upper(text).find(upper(needle)) != std::string::npos;
}

} // namespace

std::string assignScript(const BuildSettings& settings, const std::vector<std::string>& ownPartitionNames,
                         bool hasFatRoot) {
    // A missing partition gives an empty name. Names are compared in upper case: "dh0" and "DH1"
    // need only the SDH0: and SDH1: aliases, while "System" and "Work" get all four.
    const std::string p0 = ownPartitionNames.size() > 0 ? upper(ownPartitionNames[0]) : "";
    const std::string p1 = ownPartitionNames.size() > 1 ? upper(ownPartitionNames[1]) : "";
    std::vector<std::string> lines{
        "; Orvane assigns (added by macOS build)",
        "; Avoid requesters and make Font prefs work on fresh installs.",
        "Assign >NIL: FONTS: SYS:Fonts",
        "Assign >NIL: LOCALE: SYS:Locale",
        "Assign >NIL: HELP: SYS:Locale/Help",
        "IF EXISTS SYS:System/Installer",
        "  Assign >NIL: INSTALLER: SYS:System",
        "ENDIF",
    };
    if (settings.bundraIntegrated) {
        const std::string drawer(AmigaPkg::ReceiptDBLayout::drawer);
        lines.push_back("IF EXISTS SYS:" + drawer);
        lines.push_back("  Assign >NIL: BUNDRA: SYS:" + drawer);
        // The assign depends on the integration setting, but the drawer joins the command path
        // only when the package itself is installed too.
        if (settings.installBundra)
            lines.push_back("  Path >NIL: BUNDRA: ADD");
        lines.push_back("ENDIF");
    }
    // Mounts SD0 and, if config.txt is not visible through EMU68BOOT: yet, waits three seconds and
    // mounts once more.
    if (hasFatRoot) {
        lines.insert(lines.end(), {"IF EXISTS DEVS:DOSDrivers/SD0", "  Mount >NIL: DEVS:DOSDrivers/SD0",
                                   "  IF NOT EXISTS EMU68BOOT:config.txt", "    WAIT 3",
                                   "    Mount >NIL: DEVS:DOSDrivers/SD0", "  ENDIF"});
        // With DEFER AmigaDOS resolves the assign at its first use, so the drive is not accessed
        // at boot unless the setting asks for it.
        lines.push_back(std::string("  Assign >NIL: EMU68BOOT: SD0:") +
                        (settings.mountEmu68BootDrive ? "" : " DEFER"));
        lines.push_back("ENDIF");
    }
    // FAILAT 21 lets a failing assign, which returns 20 at most, pass without ending the script.
    // The FAILAT 10 at the end restores the AmigaDOS default.
    lines.insert(lines.end(), {"FAILAT 21", "Assign >NIL: staged: SYS:", "FAILAT 10", "FAILAT 21"});
    if (p0 != "DH0")
        lines.push_back("Assign >NIL: DH0: SYS:");
    if (p0 != "SDH0")
        lines.push_back("Assign >NIL: SDH0: SYS:");
    lines.push_back("IF EXISTS Work:");
    // An empty second name adds no alias, which leaves the IF block empty but still closed by its
    // ENDIF.
    if (!p1.empty() && p1 != "DH1")
        lines.push_back("  Assign >NIL: DH1: Work:");
    if (!p1.empty() && p1 != "SDH1")
        lines.push_back("  Assign >NIL: SDH1: Work:");
    lines.insert(lines.end(), {"ENDIF", "FAILAT 10"});
    return joinScriptLines(lines);
}

// Only the Device line varies; the Pi 4 and Pi 3 drivers are otherwise the same text.
std::string exchangeDriver(const std::string& device) {
    return "Device          = " + device +
           "\n"
           "FileSystem      = L:fat95\n"
           "Flags           = 0\n"
           "MaxTransfer     = 0x1FE00\n"
           "LowCyl          = 0\n"
           "HighCyl         = 0\n"
           "Surfaces        = 1\n"
           "BlocksPerTrack  = 1\n"
           "Buffers         = 100\n"
           "Stacksize       = 4096\n"
           "GlobVec         = -1\n"
           "Priority        = 5\n"
           "BufMemType      = 5\n"
           "UNIT            = 0\n"
           "DOSTYPE         = 0x46415402\n"
           "ACTIVATE        = 1\n";
}

// The added text starts with a line feed, so the call gets a line of its own even when the user's
// last line has no line end.
std::optional<std::string> userStartupWithAssigns(const std::string& text) {
    if (containsIgnoringCase(text, "orvane-assigns"))
        return std::nullopt;
    return text + "\n; Orvane assigns\nExecute S:orvane-assigns\n";
}

} // namespace BuildKit::CoreAssigns
