/*
 * Builds the texts that the boot menu and its rescue shell work from. A plan's entries, together
 * with the cylinders, slot and profiles passed in, become the menu's configuration, while the
 * startup and rescue scripts are put together from fixed lines and optional blocks. The Kickstart
 * file names tie the parts together: configText refers to a system's ROM by the name that kickFile
 * derives from its place in the plan's list.
 */
#include <algorithm>

#include "buildkit/model/BootMenuPlan.hpp"

// The files of the boot menu partition and the Kickstart slot, as Kestrand and the card's repair
// read them back: every order, separator and number here is part of the format.

namespace BuildKit {

namespace {

// Ends the last line with a newline too; an empty list gives an empty text.
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

// Escapes nothing, so the text must hold no double quote. AmigaDOS reads `*n` inside the quotes as
// a line break.
std::string quotedEcho(const std::string& text) {
    return "Echo \"" + text + "\"";
}

} // namespace

// rescueScript runs Info and its closing text tells the user to type Copy, so both names belong
// here.
const std::vector<std::string>& BootMenuPlan::rescueCommands() {
    static const std::vector<std::string> names{"Copy",   "Delete",  "Dir",    "Ed",   "Info",
                                                "List",   "Protect", "Rename", "Type", "MakeDir",
                                                "Search", "Version", "Avail"};
    return names;
}

const std::vector<std::string>& BootMenuPlan::rescueLibraries() {
    static const std::vector<std::string> names{"asl.library"};
    return names;
}

// These are the commands that the `env` block of menuStartupSequence runs.
const std::vector<std::string>& BootMenuPlan::envCommands() {
    static const std::vector<std::string> names{"MakeDir", "Assign"};
    return names;
}

// The If keeps a startup without the menu program from trying to run it.
const std::string& BootMenuPlan::resetBlock() {
    static const std::string block =
        joinedLines({std::string(resetMarker) + " the next reboot shows the boot menu again (Orvane)",
                     "If EXISTS BootMenu:C/Kestrand",
                     "  BootMenu:C/Kestrand RESET CONFIG=BootMenu:S/Kestrand.cfg", "EndIf"});
    return block;
}

std::string BootMenuPlan::configText(const std::map<std::string, int64_t>& firstCylinders,
                                     const std::optional<KickSlot>& kickSlot,
                                     const std::optional<Emu68Profiles>& profiles) const {
    std::vector<std::string> lines{
        "; Kestrand - written by Orvane. MENU <partition> <priority>,",
        "; TIMEOUT <seconds> (0 = wait), SYSTEM <partition> <priority> \"<title>\",",
        "; PART <name on card> <name while it runs> <first cylinder> [BOOT],",
        "; KICK <file on EMU68BOOT>, EMU68 <profile>,",
        "; KICKSLOT <block> <bytes> <default file> [<default profile>].",
        "MENU " + std::string(partitionName) + " " + std::to_string(menuPriority),
        "TIMEOUT " + std::to_string(timeoutSeconds),
    };
    if (screenRTG)
        lines.push_back("SCREEN RTG");
    if (rescue)
        lines.push_back("RESCUE");
    // KICK and EMU68 lines make sense only with a KICKSLOT line before them, so all three hang on
    // this one condition.
    const bool slotted = kickSlot && (!kickstarts.empty() || profiles);
    if (slotted) {
        std::string line = "KICKSLOT " + std::to_string(kickSlot->block) + " " +
                           std::to_string(kickSlot->bytes) + " " + defaultKickFile;
        if (profiles)
            line += " " + profiles->card;
        lines.push_back(line);
    }
    for (const Entry& entry : entries) {
        lines.push_back("SYSTEM " + entry.storedName() + " " + std::to_string(entry.priority) + " \"" +
                        entry.title + "\"");
        if (slotted && entry.kickstartPath)
            lines.push_back("KICK " + kickFile(entry));
        if (slotted && profiles)
            lines.push_back("EMU68 " + profiles->name(entry));
        if (!entry.isGroup())
            continue;
        for (const Member& member : entry.members) {
            // A partition with no known cylinder is still listed, with -1: "PART MBB0 DH0 -1".
            const auto cylinder = firstCylinders.find(member.storedName);
            lines.push_back("PART " + member.storedName + " " + member.runtimeName + " " +
                            std::to_string(cylinder == firstCylinders.end() ? -1 : cylinder->second) +
                            (member.isBoot ? " BOOT" : ""));
        }
    }
    return joinedLines(lines);
}

// Fills the slot to exactly `bytes`: with 64 and "KICK1.ROM" the first line takes 20 characters,
// then come 43 `#` and a newline. A text that does not fit is returned unpadded and uncut, so it
// is longer than `bytes`.
std::string BootMenuPlan::kickSlotText(const std::string& file,
                                       const std::optional<std::pair<std::string, std::string>>& profile,
                                       int64_t bytes) {
    std::string text = "initramfs " + file + "\n";
    if (profile) {
        text += "# emu68 " + profile->first + "\n";
        std::string lines = profile->second;
        std::erase(lines, '\r');
        text += lines;
        // The padding must start on a line of its own, or it would run into the profile's last
        // setting.
        if (text.back() != '\n')
            text += '\n';
    }
    const auto length = static_cast<int64_t>(text.size());
    if (bytes - length - 1 > 0)
        text.append(static_cast<size_t>(bytes - length - 1), '#');
    return text + "\n";
}

// An entry without its own Kickstart, or with one not in the plan's list, gets the default file.
std::string BootMenuPlan::kickFile(const Entry& entry) const {
    if (entry.kickstartPath) {
        const auto it = std::find(kickstarts.begin(), kickstarts.end(), *entry.kickstartPath);
        if (it != kickstarts.end())
            return kickFileName(it - kickstarts.begin());
    }
    return defaultKickFile;
}

// Counts from 1: index 0 is KICK1.ROM. Reordering `kickstarts` therefore renames the files.
std::string BootMenuPlan::kickFileName(int64_t index) {
    return "KICK" + std::to_string(index + 1) + ".ROM";
}

std::string BootMenuPlan::profilePath(const std::string& name) {
    return "S/Emu68/" + name + ".cfg";
}

std::string BootMenuPlan::menuStartupSequence(bool rtg, bool rescue, bool env) {
    std::vector<std::string> lines{"; Kestrand boot menu - written by Orvane.",
                                   "; Choosing \"Shell\" leaves you here, on the menu partition.",
                                   "C:Kestrand PENDING", ""};
    // Comes before the rescue block, so that the rescue shell has ENV: and ENVARC: as well.
    if (env)
        lines.insert(lines.end(), {"MakeDir >NIL: RAM:ENV RAM:ENVARC", "Assign >NIL: ENV: RAM:ENV",
                                   "Assign >NIL: ENVARC: RAM:ENVARC"});
    // The flag file is deleted before the rescue script runs, so that one request gives one rescue
    // start. Skip then jumps past the driver and the menu to the label at the end.
    if (rescue)
        lines.insert(lines.end(), {"If EXISTS S:Kestrand.rescue", "  Delete >NIL: S:Kestrand.rescue",
                                   "  C:Kestrand PARK", "  Execute S:Rescue", "  Skip RESCUED", "EndIf"});
    // AmigaDOS stops a script when a return code reaches the fail limit; 21 lets it go on to the
    // menu even if the driver fails with 20.
    if (rtg)
        lines.insert(lines.end(), {"FailAt 21", "DEVS:Monitors/VideoCore >NIL:"});
    lines.push_back("C:Kestrand MENU");
    if (rescue)
        lines.push_back("Lab RESCUED");
    return joinedLines(lines);
}

std::string BootMenuPlan::rescueScript() const {
    std::vector<std::string> lines{
        "; Rescue shell - written by Orvane",
        quotedEcho("*nKestrand rescue shell - every partition of the card is mounted:*n"), "Info"};
    for (const Entry& entry : entries) {
        if (!entry.isGroup())
            continue;
        // A double quote would end the Echo string early. A title `Work "A"` gives `  Work 'A':
        // MBB0: (DH0) MBB1: (DH1)`.
        std::string title = entry.title;
        std::replace(title.begin(), title.end(), '"', '\'');
        std::string line = "  " + title + ": ";
        for (size_t i = 0; i < entry.members.size(); ++i)
            line += (i ? " " : "") + entry.members[i].storedName + ": (" + entry.members[i].runtimeName + ")";
        lines.push_back(quotedEcho(line));
    }
    lines.insert(
        lines.end(),
        {quotedEcho("*nOrvane keeps what it changed beside it: S:Startup-Sequence.orig,"),
         quotedEcho("S:Startup-Mobility.orig, Libs/Picasso96/VideoCore.card.old ... Restore one with e.g."),
         quotedEcho("  Copy MBB0:S/Startup-Sequence.orig MBB0:S/Startup-Sequence"),
         quotedEcho("Ctrl-Amiga-Amiga when done: the next start shows the boot menu again.*n")});
    return joinedLines(lines);
}

} // namespace BuildKit
