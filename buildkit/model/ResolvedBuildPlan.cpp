/*
 * Turns resolved packages into JSON and back, derives id lists from a plan, and holds the fixed
 * table of install details per catalogue package. ResolvedPackage::decode and encode mirror each
 * other field by field, so a field added to one belongs in the other. The plan's list methods walk
 * the packages afresh on each call and cache nothing. The descriptor lookups return references to
 * function-local statics, which are built on first use and stay valid for callers to hold.
 */
#include "buildkit/model/ResolvedBuildPlan.hpp"

namespace BuildKit {

// Reads cpuMin and archive through optional(), so a document without them leaves the fields unset.
// The remaining keys go through member(), and the three enums are matched by their text form, such
// as "archive-map".
ResolvedPackage ResolvedPackage::decode(const JsonValue& v) {
    ResolvedPackage p;
    p.id = v.member("id").string();
    p.name = v.member("name").string();
    p.sourceType = decodeEnum<PackageSourceType>(v.member("sourceType"));
    p.strategy = decodeEnum<InstallStrategy>(v.member("strategy"));
    p.touchedPaths = decodeStringList(v.member("touchedPaths"));
    p.postInstallActions = decodeStringList(v.member("postInstallActions"));
    if (const auto cpu = v.optional("cpuMin"))
        p.cpuMin = cpu->string();
    p.inclusionReason = decodeEnum<PackageInclusionReason>(v.member("inclusionReason"));
    if (const auto archive = v.optional("archive"))
        p.archive = archive->string();
    return p;
}

// The two optional fields get a key only when they hold a value. A package without a minimum CPU
// therefore has no "cpuMin" key at all, which decode reads back as unset.
Json ResolvedPackage::encode() const {
    Json out{{"id", id},
             {"name", name},
             {"sourceType", rawString(sourceType)},
             {"strategy", rawString(strategy)},
             {"touchedPaths", touchedPaths},
             {"postInstallActions", postInstallActions},
             {"inclusionReason", rawString(inclusionReason)}};
    if (cpuMin)
        out["cpuMin"] = *cpuMin;
    if (archive)
        out["archive"] = *archive;
    return out;
}

// Keeps plan order and any duplicate ids, unlike aminetDownloadIDs, whose set sorts and merges
// them.
std::vector<std::string> ResolvedBuildPlan::packageIDs() const {
    std::vector<std::string> ids;
    ids.reserve(packages.size());
    for (const ResolvedPackage& p : packages)
        ids.push_back(p.id);
    return ids;
}

std::vector<std::string> ResolvedBuildPlan::packageIDs(PackageInclusionReason reason) const {
    std::vector<std::string> ids;
    for (const ResolvedPackage& p : packages)
        if (p.inclusionReason == reason)
            ids.push_back(p.id);
    return ids;
}

// The comma goes in front of an id once the text is non-empty, so packages "ahi" and "igame" give
// "ahi,igame" and an empty plan gives an empty text. Ids are not quoted, so they must not contain
// a comma themselves.
std::string ResolvedBuildPlan::packagesCSV() const {
    std::string csv;
    for (const ResolvedPackage& p : packages) {
        if (!csv.empty())
            csv.push_back(',');
        csv += p.id;
    }
    return csv;
}

std::set<std::string> ResolvedBuildPlan::aminetDownloadIDs() const {
    std::set<std::string> ids;
    for (const ResolvedPackage& p : packages)
        if (p.sourceType == PackageSourceType::aminet)
            ids.insert(p.id);
    return ids;
}

// A value-initialised descriptor: the archive-map strategy, no paths, no actions, no minimum CPU
// and no dock entry.
const PackageInstallDescriptor& PackageInstallDescriptor::archiveMapDefault() {
    static const PackageInstallDescriptor descriptor{};
    return descriptor;
}

// Each row is filled by position: strategy, touched paths, post-install actions, minimum CPU, dock
// entry. An empty pair of braces means an empty list or an unset optional.
const std::map<std::string, PackageInstallDescriptor>& PackageInstallDescriptor::table() {
    using S = InstallStrategy;
    static const std::map<std::string, PackageInstallDescriptor> rows = [] {
        // Builds two actions, one for the drawer's icon and one for the program's icon inside it.
        // The names are separate because they can differ: icons("Ibrowse", "IBrowse") gives
        // "borderless-icon:Programs/Ibrowse.info" and
        // "borderless-icon:Programs/Ibrowse/IBrowse.info".
        auto icons = [](const std::string& folder, const std::string& program) {
            return std::vector<std::string>{"borderless-icon:Programs/" + folder + ".info",
                                            "borderless-icon:Programs/" + folder + "/" + program + ".info"};
        };
        std::map<std::string, PackageInstallDescriptor> t;
        t["hippoplayer"] = {S::archiveMap, {"Programs/HippoPlayer"}, {}, {}, {}};
        t["igame"] = {S::archiveMap, {"Programs/iGame"}, {}, {}, "SYS:Programs/iGame/iGame"};
        t["dopus"] = {S::archiveMap, {"Programs/DOpus"}, {}, {}, {}};
        t["ahi"] = {S::archiveMap, {"Programs/AHI", "Devs/AHI"}, {}, {}, {}};
        t["mui38"] = {S::archiveMap, {"Programs/MUI"}, {}, {}, {}};
        t["amelinium"] = {S::custom, {"Programs/Amelinium"}, {}, {}, "SYS:Programs/Amelinium/Amelinium"};
        t["poseidon"] = {S::archiveMap, {"Prefs/Trident"}, {}, {}, "SYS:Prefs/Trident"};
        t["poseidondrivers"] = {S::archiveMap, {"Devs/USBHardware"}, {}, {}, {}};
        t["newmeter"] = {S::archiveMap, {"WBStartup"}, {}, {}, {}};
        t["lumiftp"] = {S::archiveMap, {"Programs/LumiFTP"}, {}, {}, "SYS:Programs/LumiFTP/LumiFTP"};
        t["sysinfo"] = {S::archiveMap, {"Programs/SysInfo"}, {}, {}, {}};
        t["toolsdaemon"] = {S::archiveMap, {"Programs/ToolsDaemon"}, {}, {}, {}};
        t["roadie"] = {S::archiveMap, {"Programs/Roadie"}, {}, {}, {}};
        t["uhctools"] = {S::archiveMap, {"Programs/UHCTools"}, {}, {}, {}};
        t["amigaamp"] = {S::custom, {"Programs/AmigaAMP"}, {}, {}, "SYS:Programs/AmigaAMP/AmigaAMP"};
        t["riva"] = {S::archiveMap, {"Programs/RiVA"}, {}, "68040", "SYS:Programs/RiVA"};
        t["xadmaster"] = {S::archiveMap, {"Libs/xad"}, {}, "68020", {}};
        t["mpega"] = {S::custom, {"Libs"}, {}, {}, {}};
        t["scummvm"] = {S::custom,
                        {"Programs/ScummVM"},
                        icons("ScummVM", "ScummVM"),
                        "68060",
                        "SYS:Programs/ScummVM/ScummVM"};
        t["bass"] = {S::custom, {"Games/BeneathASteelSky"}, {"scummvm-register:sky"}, "68060", {}};
        t["fotaq"] = {S::custom, {"Games/FlightOfTheAmazonQueen"}, {"scummvm-register:queen"}, "68060", {}};
        t["lure"] = {S::custom, {"Games/LureOfTheTemptress"}, {"scummvm-register:lure"}, "68060", {}};
        t["whdload"] = {S::custom, {"Programs/WHDLoad"}, {}, {}, {}};
        t["ibrowse"] = {S::custom, {"Programs/Ibrowse"}, icons("Ibrowse", "IBrowse"), {}, {}};
        t["amissl"] = {S::custom, {"Libs"}, {}, {}, {}};
        t["rcftpd"] = {S::custom, {"Programs/RCFTPd", "Libs/taglist.library"}, {}, {}, {}};
        t["govd"] = {S::custom, {"Programs/GoVD"}, icons("GoVD", "GoVD"), {}, {}};
        // This row needs a startup action after the two icon actions, so the list is built first
        // and then extended.
        auto dock = icons("WBDock", "WBDock");
        dock.push_back("startup-inject:wbdock");
        t["wbdock"] = {S::custom, {"Programs/WBDock"}, dock, {}, {}};
        t["solas"] = {S::custom, {"Programs/Solas"}, icons("Solas", "Solas"), {}, {}};
        t["lumiweather"] = {S::custom, {"Programs/LumiWeather"}, icons("LumiWeather", "LumiWeather"), {}, {}};
        t["lumipass"] = {S::custom, {"Programs/LumiPass"}, icons("LumiPass", "LumiPass"), {}, {}};
        t["lumireg"] = {S::custom, {"Programs/LumiReg"}, icons("LumiReg", "LumiReg"), {}, {}};
        return t;
    }();
    return rows;
}

// An unknown id is not an error but yields the default descriptor. A caller that must tell an
// unlisted package from a listed one has to search table() itself.
const PackageInstallDescriptor& PackageInstallDescriptor::descriptor(const std::string& id) {
    const auto& rows = table();
    const auto it = rows.find(id);
    return it == rows.end() ? archiveMapDefault() : it->second;
}

} // namespace BuildKit
