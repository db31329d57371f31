/*
 * Copies a disk image's directory tree into a fake agent, so that tests browse real files: the
 * volume is opened, its root registered, and a recursive walk adds a directory before its
 * contents.
 */
#include "fleetkit/ui/tests/FleetViewsRig.hpp"

#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/Fixtures.hpp"

namespace FleetViewsTesting {

namespace {

void serveDirectory(OrvaneTesting::FakeAgent& agent, DiskKit::AmigaVolumeOperations& volume,
                    const std::string& path, const std::string& served, int depth) {
    for (const auto& entry : volume.listEntries(path)) {
        const std::string inside = path.empty() ? entry.name : path + "/" + entry.name;
        // The root already ends in a colon and takes no slash: "SYS:" and "Prefs" give
        // "SYS:Prefs", and one level down "SYS:Prefs/Env".
        const std::string target = served + (served.back() == ':' ? "" : "/") + entry.name;
        if (entry.isDirectory) {
            agent.addDirectory(target);
            // At the last level a directory is still added, but without contents: depth 2 serves
            // the root's entries and those one level below.
            if (depth > 1)
                serveDirectory(agent, volume, inside, target, depth - 1);
        } else {
            agent.addFile(target, volume.readFile(inside));
        }
    }
}

} // namespace

void serveFixtureVolume(OrvaneTesting::FakeAgent& agent, int depth) {
    auto volume = DiskKit::openAmigaVolume(OrvaneTesting::fixturePath("pfs3/pfs3-handler-written.hdf"),
                                           "PDH0", std::nullopt, true);
    agent.addDirectory("SYS:");
    serveDirectory(agent, *volume, "", "SYS:", depth);
    // Its drawer and project icons stand in for the Amiga's default icons.
    agent.addFile("ENVARC:sys/def_drawer.info", volume->readFile("MMULib.info"));
    agent.addFile("ENVARC:sys/def_project.info", volume->readFile("SysInfo/SysInfo.guide.info"));
}

} // namespace FleetViewsTesting
