/*
 * Tidies the root of a staged system in place: deletes leftovers of install disks, moves or copies
 * useful files to the folders where they belong, and gathers fonts and keymaps. cleanStagingRoot
 * runs the steps in a fixed order on one tree, and each step sees what the earlier ones left.
 * Drawers are removed only after the wanted files have been copied out of them. Fonts are moved
 * before the Fonts folder is checked, since that check looks for .font files there. The logged
 * total is written before the font, keymap and IconUpdate steps and leaves them out.
 */
#include <algorithm>

#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"

namespace BuildKit::OSInstallStaging {

namespace {

// What must stand at a name before it is deleted. A symbolic link counts as neither file nor
// directory, so only `any` lets a link be removed.
enum class Need { any, file, directory };

struct RemovalList {
    Need need;
    std::vector<std::string> names;
};

const RemovalList installDiskItems{Need::any,
                                   {"ActivateCDROM", "ActivateCDROM.info", "HDSetup", "HDSetup.info",
                                    "HDTools", "HDTools.info", "Install.info", "SYStoInstallDisk",
                                    "SYStoInstallDisk.info", "CI", "CI.info"}};
const std::vector<RemovalList> namedLists = {
    {Need::file,
     {"default.ntsc.iff", "default.pal.iff", "default_ntsc.iff", "default_pal.iff", "pattern.iff"}},
    {Need::file,
     {"default.ntsc.iff.info", "default.pal.iff.info", "default_ntsc.iff.info", "default_pal.iff.info",
      "pattern.iff.info"}},
    {Need::file,
     {"Readme.txt", "Readme.txt.info", "ReadMe.txt", "ReadMe.txt.info", "ReadMe", "ReadMe.info", "Readme",
      "Readme.info", "README", "README.info", "Liesmich", "Liesmich.info", "LisezMoi", "LisezMoi.info",
      "Leggimi", "Leggimi.info", "CzytajTo", "CzytajTo.info"}},
    {Need::any, {"CLI", "CLI.info", "Shell", "Shell.info", "Format", "Format.info", "Font", "Font.info"}},
    {Need::file, {"lha_68020", "lha_68040", "lha_68k", "lha_68k.readme", "LhA.guide"}}};
const std::vector<RemovalList> drawerLists = {
    {Need::directory, {"Programs", "WBSetup", "Installer Extras"}},
    {Need::file, {"DOSDrivers.info", "Monitors.info", "Keymaps.info", "Printers.info", "DataTypes.info"}}};

bool hasKind(const StagedTree& sys, const std::string& name, Need need) {
    switch (need) {
    case Need::any:
        return sys.exists(name);
    case Need::file:
        return sys.isFile(name);
    case Need::directory:
        return sys.isDirectory(name);
    }
    return false;
}

// Counts only the entries that were there with the right kind and whose removal succeeded.
int64_t removeListed(const StagedTree& sys, const RemovalList& list) {
    int64_t removed = 0;
    for (const auto& name : list.names)
        if (hasKind(sys, name, list.need) && sys.remove(name))
            ++removed;
    return removed;
}

// A size folder such as "topaz" is recognised by its partner file "Fonts/topaz.font". checkFonts
// never deletes names ending in ".font", so the order in which it removes entries cannot change
// the answer.
bool isFontMaterial(const StagedTree& sys, const std::string& name) {
    return name.ends_with(".font") || name.ends_with(".otag") || name.starts_with("_bullet") ||
           sys.isFile("Fonts/" + name + ".font");
}

void reorganizeFonts(const StagedTree& sys, const BuildLog& log, bool isClassic,
                     const std::vector<StagedTree::Entry>& topLevel) {
    std::vector<std::string> fontFiles;
    for (const auto& entry : topLevel)
        if (entry.name.ends_with(".font") && sys.isFile(entry.name))
            fontFiles.push_back(entry.name);
    // Without a .font file at the root nothing at all is moved, not even .otag files or _bullet
    // folders.
    if (fontFiles.empty())
        return;
    log(localized("==> Reorganizing fonts: %lld .font file(s) found at SYS_HOST root",
                  {int64_t(fontFiles.size())}));
    sys.makeDirectories("Fonts");
    for (const auto& font : fontFiles) {
        // move never replaces, so a font that already exists in Fonts stays as it is and the root
        // copy remains at the root.
        sys.move(font, "Fonts/" + font);
        // Drops the five characters of ".font": "topaz.font" gives "topaz", the folder that is
        // moved along with it.
        const std::string sizes = font.substr(0, font.size() - 5);
        if (sys.isDirectory(sizes))
            sys.move(sizes, "Fonts/" + sizes);
    }
    if (!isClassic) {
        // Lists the root again, because the moves above have made the caller's listing out of
        // date.
        for (const auto& entry : sys.list(""))
            if (entry.name.ends_with(".otag") && entry.kind == EntryKind::file)
                sys.move(entry.name, "Fonts/" + entry.name);
        for (const auto& entry : sys.list(""))
            if (entry.name.starts_with("_bullet") && entry.kind == EntryKind::directory)
                sys.move(entry.name, "Fonts/" + entry.name);
    }
    log(localized("==> Fonts reorganized into SYS_HOST/Fonts/"));
}

void checkFonts(const StagedTree& sys, const BuildLog& log) {
    // C, Devs or Libs inside Fonts is taken as the sign that system files were put there; without
    // one of them Fonts is left untouched.
    if (!sys.isDirectory("Fonts/C") && !sys.isDirectory("Fonts/Devs") && !sys.isDirectory("Fonts/Libs"))
        return;
    log(localized(
        "==> WARN: SYS_HOST/Fonts/ contains system directories (corrupt). Cleaning non-font entries."));
    for (const auto& entry : sys.list("Fonts"))
        if (!isFontMaterial(sys, entry.name))
            sys.remove("Fonts/" + entry.name);
}

void mergeKeymaps(const StagedTree& sys, const BuildLog& log, bool hasFatRoot) {
    sys.makeDirectories("Devs/Keymaps");
    std::vector<std::string> sources = {"Keymaps"};
    // With a fat root only the top-level Keymaps is merged, and the other three folders are
    // neither read nor removed.
    if (!hasFatRoot)
        sources = {"Keymaps", "Storage/Keymaps", "Extras/Keymaps", "System/Keymaps"};
    int64_t merged = 0;
    for (const auto& source : sources) {
        if (!sys.isDirectory(source))
            continue;
        for (const auto& entry : sys.list(source)) {
            const std::string target = "Devs/Keymaps/" + entry.name;
            // The first file to claim a name wins: one already in Devs/Keymaps beats all sources,
            // and "Keymaps" beats "Storage/Keymaps".
            if (entry.kind == EntryKind::file && !sys.exists(target) &&
                sys.copyFile(source + "/" + entry.name, target))
                ++merged;
        }
        // The whole source goes, including files skipped as duplicates and any subfolders. A copy
        // that fails in storage throws first, so the source is still there in that case.
        sys.remove(source);
    }
    if (merged > 0)
        log(localized("==> Keymaps reorganized: %lld keymap(s) merged into Devs/Keymaps/", {merged}));
}

void removeIconUpdate(const StagedTree& sys, const BuildLog& log) {
    if (sys.isDirectory("IconUpdate") || sys.isFile("IconUpdate.info")) {
        log(localized("==> Removing IconUpdate drawer from SYS payload"));
        sys.remove("IconUpdate");
        sys.remove("IconUpdate.info");
    }
    // Paths are collected first and deleted afterwards. The search goes one level down, so
    // "Utilities/IconUpdate" is found but "Utilities/Tools/IconUpdate" is not.
    std::vector<std::string> doomed;
    for (const auto& entry : sys.list("")) {
        if (entry.kind != EntryKind::directory)
            continue;
        if (entry.name == "IconUpdate") {
            doomed.push_back(entry.name);
            continue;
        }
        const std::string inner = entry.name + "/IconUpdate";
        if (sys.isDirectory(inner))
            doomed.push_back(inner);
    }
    for (const auto& path : doomed)
        sys.remove(path);
}

} // namespace

void cleanStagingRoot(const StagedTree& sys, const BuildLog& log, bool isClassic, bool hasFatRoot) {
    int64_t removed = removeListed(sys, installDiskItems);
    // An Installer already in System is kept, and the root copy then stays where it is. A
    // relocation is not counted as a removal.
    if (sys.isFile("Installer") && !sys.exists("System/Installer")) {
        sys.makeDirectories("System");
        sys.move("Installer", "System/Installer");
        if (sys.isFile("Installer.info"))
            sys.move("Installer.info", "System/Installer.info");
        log(localized("==> Relocated Installer → System/Installer"));
    }
    // list returns a vector of its own, so deleting entries does not disturb the loop.
    for (const auto& entry : sys.list(""))
        if ((entry.name.starts_with("background_") || entry.name.starts_with("Background_")) &&
            entry.name.ends_with(".png") && sys.remove(entry.name))
            ++removed;
    for (const auto& list : namedLists)
        removed += removeListed(sys, list);
    // The kind check spares a drawer that merely has a name like "Games.adf".
    for (const auto& entry : sys.list(""))
        if (entry.kind == EntryKind::file &&
            (entry.name.ends_with(".adf") || entry.name.ends_with(".ADF") ||
             entry.name.ends_with(".adf.info") || entry.name.ends_with(".ADF.info")) &&
            sys.remove(entry.name))
            ++removed;
    if (sys.isDirectory("Install") && sys.remove("Install"))
        ++removed;
    if (sys.isFile("Install.info") && sys.remove("Install.info"))
        ++removed;
    for (const auto& list : drawerLists)
        removed += removeListed(sys, list);
    if (sys.isDirectory("DefIcons")) {
        sys.makeDirectories("Prefs/Env-Archive/Sys");
        int64_t activated = 0;
        for (const auto& entry : sys.list("DefIcons")) {
            // Icons already present in the target win. The rest are copied before the drawer is
            // deleted below, and other files in it are dropped with it.
            const std::string target = "Prefs/Env-Archive/Sys/" + entry.name;
            if (lowercased(entry.name).ends_with(".info") && entry.kind == EntryKind::file &&
                !sys.exists(target) && sys.copyFile("DefIcons/" + entry.name, target))
                ++activated;
        }
        log(localized("==> DefIcons: activated %lld filetype icon(s) → ENVARC:Sys", {activated}));
        if (sys.remove("DefIcons"))
            ++removed;
        if (sys.isFile("DefIcons.info") && sys.remove("DefIcons.info"))
            ++removed;
    }
    // Only deficons.prefs and Pointer.prefs are carried over, to different folders; everything
    // else in this drawer is deleted with it.
    if (sys.isDirectory("Env-Archive")) {
        sys.makeDirectories("Prefs/Env-Archive/Sys");
        if (sys.isFile("Env-Archive/deficons.prefs")) {
            copyIfMissing(sys, "Env-Archive/deficons.prefs", "Prefs/Env-Archive/deficons.prefs");
            log(localized(
                "==> DefIcons: activated ENVARC:deficons.prefs (file associations / ADF auto-mount)"));
        }
        copyIfMissing(sys, "Env-Archive/Pointer.prefs", "Prefs/Env-Archive/Sys/Pointer.prefs");
        if (sys.remove("Env-Archive"))
            ++removed;
        if (sys.isFile("Env-Archive.info") && sys.remove("Env-Archive.info"))
            ++removed;
    }
    if (isClassic) {
        for (const char* drawer : {"DOSDrivers", "Monitors", "Printers", "DataTypes"}) {
            const std::string name = drawer;
            // The root drawer is removed only when Devs holds one of the same name; otherwise it
            // may be the only copy and stays.
            if (!sys.isDirectory(name) || !sys.isDirectory("Devs/" + name))
                continue;
            if (sys.remove(name))
                ++removed;
            if (sys.isFile(name + ".info"))
                sys.remove(name + ".info");
        }
        if (sys.isDirectory("WBStartup")) {
            sys.makeDirectories("WBStartup/Disabled");
            for (const auto& entry : sys.list("WBStartup")) {
                // "Disabled" has to be in this list, or the loop would try to move the folder into
                // itself. The comparison is exact, hence both spellings of the OnetimeRunWB names.
                static const std::vector<std::string> stay = {"Disabled", "OnetimeRunWB", "OnetimeRunWB.info",
                                                              "OneTimeRunWB", "OneTimeRunWB.info"};
                if (std::find(stay.begin(), stay.end(), entry.name) == stay.end())
                    sys.move("WBStartup/" + entry.name, "WBStartup/Disabled/" + entry.name);
            }
        }
    }
    log(localized("==> Removed %lld non-Workbench items from SYS_HOST root", {removed}));
    // Takes a fresh listing of the root, so entries deleted or moved above are not offered as
    // fonts.
    reorganizeFonts(sys, log, isClassic, sys.list(""));
    checkFonts(sys, log);
    mergeKeymaps(sys, log, hasFatRoot);
    removeIconUpdate(sys, log);
}

} // namespace BuildKit::OSInstallStaging
