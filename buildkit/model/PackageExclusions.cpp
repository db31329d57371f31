/*
 * Holds the fixed package id sets and combines them into what a target must leave out. An emulator
 * profile starts from the wheel adapters and adds to them, while a classic Amiga loses the
 * 68060-class packages or nothing.
 */
#include "buildkit/model/PackageExclusions.hpp"

namespace BuildKit::PackageInstallCatalog {

const std::set<std::string>& misterExcludedPackageIDs() {
    // requires68060ClassPackageIDs lists the same five ids, and two further sets list the four
    // besides "scummvm". Each is written out by itself, so a change here does not reach the
    // others.
    static const std::set<std::string> ids{"scummvm", "bass", "fotaq", "lure", "dreamweb"};
    return ids;
}

const std::set<std::string>& wheelAdapterPackageIDs() {
    static const std::set<std::string> ids{"ryswheel", "hid2ami"};
    return ids;
}

const std::set<std::string>& emulatorBSDSocketPackageIDs() {
    static const std::set<std::string> ids{"rovik"};
    return ids;
}

const std::set<std::string>& requires68060ClassPackageIDs() {
    static const std::set<std::string> ids{"scummvm", "bass", "fotaq", "lure", "dreamweb"};
    return ids;
}

const std::set<std::string>& buildOptionOnlyIDs() {
    static const std::set<std::string> ids{"bass", "fotaq", "lure", "dreamweb"};
    return ids;
}

const std::set<std::string>& scummvmGameIDs() {
    static const std::set<std::string> ids{"bass", "fotaq", "lure", "dreamweb"};
    return ids;
}

std::set<std::string> excludedPackageIDs(EmulatorProfile profile) {
    // This is a copy, so the inserts below leave the shared static set as it is.
    std::set<std::string> ids = wheelAdapterPackageIDs();
    ids.insert("poseidon");
    ids.insert("poseidondrivers");
    if (profile == EmulatorProfile::mister)
        ids.insert(misterExcludedPackageIDs().begin(), misterExcludedPackageIDs().end());
    return ids;
}

std::set<std::string> classicExcludedPackageIDs(ClassicAccelerator accelerator) {
    if (supports68060ClassPackages(accelerator))
        return {};
    return requires68060ClassPackageIDs();
}

} // namespace BuildKit::PackageInstallCatalog
