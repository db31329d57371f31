/*
 * Works out which missing disk libraries matter to a system and converts its recorded facts to and
 * from JSON. The optional facts are written only when set, so unset values survive a round trip.
 */
#include "buildkit/model/SystemFacts.hpp"

namespace BuildKit::KickstartCompatibility {

const std::vector<std::string>& diskLibrariesFromV46() {
    static const std::vector<std::string> libraries{"icon.library", "workbench.library"};
    return libraries;
}

// workbench.library counts as needed only if the system starts Workbench; any other missing
// library is always reported, in its original order.
std::vector<std::string> SystemFacts::neededMissing() const {
    if (startsWorkbench)
        return missingDiskLibraries;
    std::vector<std::string> needed;
    for (const std::string& library : missingDiskLibraries)
        if (library != "workbench.library")
            needed.push_back(library);
    return needed;
}

SystemFacts SystemFacts::decode(const JsonValue& v) {
    SystemFacts facts;
    if (const auto version = v.optional("osVersion"))
        facts.osVersion = version->int64();
    facts.missingDiskLibraries = decodeStringList(v.member("missingDiskLibraries"));
    facts.startsWorkbench = v.member("startsWorkbench").boolean();
    // An absent key leaves adjustments unset, while an empty array gives an empty list; encode
    // keeps the two apart.
    if (const auto adjustments = v.optional("adjustments")) {
        std::vector<SystemAdjustment> list;
        for (const JsonValue& element : adjustments->array())
            list.push_back(decodeEnum<SystemAdjustment>(element));
        facts.adjustments = std::move(list);
    }
    if (const auto line = v.optional("emu68"))
        facts.emu68 = decodeEnum<Emu68Line>(*line);
    return facts;
}

Json SystemFacts::encode() const {
    Json out = Json::object();
    if (osVersion)
        out["osVersion"] = *osVersion;
    out["missingDiskLibraries"] = missingDiskLibraries;
    out["startsWorkbench"] = startsWorkbench;
    if (adjustments) {
        // Starting from an explicit array makes an empty list come out as [].
        Json list = Json::array();
        for (SystemAdjustment a : *adjustments)
            list.push_back(rawString(a));
        out["adjustments"] = std::move(list);
    }
    if (emu68)
        out["emu68"] = rawString(*emu68);
    return out;
}

} // namespace BuildKit::KickstartCompatibility
