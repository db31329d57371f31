#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace BuildKit {

class FullBuildContext;

// What the network steps write alike for Roadshow.
namespace NetworkScripts {

// Whether a setting is given: present and not empty.
inline bool given(const std::optional<std::string>& value) {
    return value && !value->empty();
}

// "S/GoOnline": brings a Roadshow interface up by hand (the dock's Online icon runs it).
std::string goOnline(const std::string& interface);

// The icon the Online scripts get: the assets' "AmigaFiles/System/WBStartup/OnetimeRunWB.info"
// when it is a file, else the image's own "WBStartup/OnetimeRunWB.info" copied out to a working
// file in the staging folder; nothing when neither is there.
std::optional<std::filesystem::path> onlineIconTemplate(FullBuildContext& context);
// That icon for each of the Amiga paths, unchanged; silently none without a template, and a copy
// that fails is passed over: a script without its icon still works.
void installOnlineIcons(FullBuildContext& context, const std::vector<std::string>& paths);

} // namespace NetworkScripts

} // namespace BuildKit
