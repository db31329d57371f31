#pragma once

#include <QTime>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fleetkit/fleet/Machine.hpp"

namespace FleetKit {

// The detail window's title: "A1200 — 192.168.0.5".
std::string detailWindowTitle(const Machine& machine);
// The header's machine line: the name, "  ·  " and the agent's version ("—" when unknown).
std::string detailMachineLine(const Machine& machine, const MachineStatus& status);
// The report: the agent's facts in the order of their keys' code points ("A" before "a").
std::vector<std::pair<std::string, std::string>> reportRows(const MachineStatus& status);
// "last seen 14:03:27": the time of day in the user's locale, with seconds.
std::string lastSeenText(const QTime& time);

} // namespace FleetKit
