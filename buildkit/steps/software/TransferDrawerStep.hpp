#pragma once

#include <cstdint>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace BuildKit {

class FullBuildContext;
struct BuildWrites;

// "transfer-drawer": copies the user's transfer folder on this computer, whole, into a drawer
// "Transfer" at the root of the chosen partition, with a drawer icon at a fixed spot.
namespace TransferDrawerStep {

// The own partition named exactly as the settings ask (a warning and the boot partition when
// none is), else the boot partition.
std::string targetPartition(FullBuildContext& context);

} // namespace TransferDrawerStep

// Gives the drawer `drawerName` at the partition's root an icon: the system's first drawer icon
// template on the boot partition (the default drawer icon, else the Tools, System or Prefs drawer
// icon), placed at the drawer's slot, through a working file named with the prefix. No template:
// no icon and no line. A failed write of the icon is thrown.
void installDrawerIcon(FullBuildContext& context, const std::string& partition, const std::string& drawerName,
                       const std::string& workingPrefix);

// What installDrawerIcon writes: one icon as large as the largest template the system has.
void plannedDrawerIcon(BuildWrites& writes);

// The row of a drawer's icon in a partition's window: "Transfer" 0, "WHDGames" 1, "" 3, any other
// name 2 to 13 by a 32-bit FNV-1a hash of its bytes, the same on every run.
int64_t drawerIconSlot(const std::string& drawerName);

// The bytes of a ".info" file with its icon moved to x 22 and the drawer's slot row (slot x 64 +
// 20); anything shorter than 66 bytes or without the icon magic comes back unchanged.
DiskKit::Bytes positionDrawerIcon(DiskKit::Bytes info, const std::string& drawerName);

} // namespace BuildKit
