#pragma once

#include <optional>
#include <string>
#include <vector>

namespace BuildKit {

class FullBuildContext;

// "wbdock": installs the WBDock2 program dock staged with the packages into Programs/WBDock, with
// a list of programs, the ToolManager look, a launch script S/StartWBDock and a delayed call of
// it in the Startup-Sequence that the first boot skips.
namespace WBDockStep {

// The system programs every dock shows, in order.
extern const std::vector<std::string> defaultDockEntries;

// The "dock-entry:" programs of the resolved packages, in order, as declared. The step keeps those
// that are "SYS:" and a path of one line that is on the image.
std::vector<std::string> packageDockEntries(const FullBuildContext& context);
// The build's network start-up script as the dock runs it: "SYS:PiStorm/OnlineWifi" on PiStorm
// cards, "SYS:S/GoOnline" with a classic network card; none otherwise.
std::optional<std::string> onlineScriptPath(const FullBuildContext& context);
// "WBDock.config": the default entries, the given ones, the online script; a line each.
std::string configText(const std::vector<std::string>& entries, const std::optional<std::string>& online);
// The launch script: waits for the screen mode (15 s with a classic RTG card, else 3), then runs
// the dock from its folder.
std::string launchScript(const FullBuildContext& context);
// The Startup-Sequence with the delayed launch block before its last EndCLI line; none when it
// mentions StartWBDock already or has no EndCLI line.
std::optional<std::string> insertDelayedLaunch(const std::string& text);

} // namespace WBDockStep

} // namespace BuildKit
