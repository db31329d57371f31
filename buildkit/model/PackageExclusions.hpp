#pragma once

#include <set>
#include <string>

#include "buildkit/model/HardwareCatalogues.hpp"

namespace BuildKit {

// The fixed package id sets that decide what a build may carry on a given target, and the
// exclusion rules over them. The package catalogue adds its list and offering rules to this
// namespace.
namespace PackageInstallCatalog {

const std::set<std::string>& misterExcludedPackageIDs();
const std::set<std::string>& wheelAdapterPackageIDs();
const std::set<std::string>& emulatorBSDSocketPackageIDs();
const std::set<std::string>& requires68060ClassPackageIDs();
const std::set<std::string>& buildOptionOnlyIDs();
const std::set<std::string>& scummvmGameIDs();

// What cannot be installed for an emulator profile: the wheel adapters and the USB stack, and on
// the MiSTer also ScummVM with its games.
std::set<std::string> excludedPackageIDs(EmulatorProfile profile);
inline std::set<std::string> computeExcludedPackageIDs(EmulatorProfile profile) {
    return excludedPackageIDs(profile);
}
// What cannot be installed on a classic Amiga with this accelerator.
std::set<std::string> classicExcludedPackageIDs(ClassicAccelerator accelerator);

} // namespace PackageInstallCatalog

} // namespace BuildKit
