// The build a new user gets: the window's simple mode with nothing changed but the target, saved as
// a profile and built on the command line with stand-in install disks, against loopback stand-ins
// of every download address the shipped tables name (the endpoint table as shipped, its pins and
// their absence kept, only its hosts moved here). Online each completes; offline, with nothing
// cached, each is refused before the image is made, naming the downloads it lacks.

#include <gtest/gtest.h>

#include <sstream>

#include "Orvane/core/commandline/CommandLineBuild.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/ResourceFolder.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/tests/Emu68TestSupport.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/NetworkStandIns.hpp"
#include "testing/Picasso96StandIns.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/StandInArchives.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

namespace {

std::string bytesText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The path of an address ("/driver/net/a2065v216a.lha" of "https://aminet.net/driver/...").
std::string addressPath(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

struct Target {
    std::string name;
    TargetPlatform platform;
};

// One user of this machine with stand-in 3.2 disks and a Kickstart file, the release host, Aminet
// and the endpoint table's hosts on one loopback server.
struct DefaultBuild {
    IsolatedUser user;
    OrvaneTesting::ScopedEnvironment confined{"ORVANE_LOOPBACK_ONLY", "1"};
    Emu68TestSupport::ReleaseHost host;
    const fs::path adfs = user.dir / "adf";
    const fs::path kickstart = user.dir / "kick.rom";
    // The A2065 archive as served: an archive made again would carry another time in its headers.
    const DiskKit::Bytes a2065 = OrvaneTesting::lhaArchive(OrvaneTesting::a2065Archive());

    DefaultBuild() {
        OrvaneTesting::writeStandInSet(adfs, StandInBuildInputs::installMedia());
        OrvaneTesting::writeFile(kickstart, OrvaneTesting::pseudoRandomBytes(524288, 32));
        // The endpoint table as shipped, each address on this machine.
        const auto shipped = OrvaneTesting::readFile(resourcesDirectory() / "StepEndpoints.tsv");
        StepEndpoints table = StepEndpoints::parse(bytesText(shipped));
        for (auto& [key, row] : table.entries)
            if (isHTTPURL(row.address))
                row.address = host.server.url(addressPath(row.address));
        StepEndpoints::override(table);
        host.server.addFile("/driver/net/a2065v216a.lha", bytesText(a2065));
        host.server.addFile("/disk/misc/pfs3aio.lha",
                            bytesText(OrvaneTesting::lhaArchive(
                                {{"pfs3aio/L/pfs3aio", OrvaneTesting::hunkStub("pfs3aio 19.2")}})));
        // Aminet's archives the default builds fetch (the rest of what they fetch is left out,
        // which only an optional part of the build may be).
        host.server.addFile(
            "/aminet/util/arc/lha_68k.lha",
            bytesText(OrvaneTesting::lhaArchive({{"lha_68k", OrvaneTesting::hunkStub("LhA 2.15")},
                                                 {"lha_68020", OrvaneTesting::hunkStub("LhA")}})));
        host.server.addFile("/aminet/driver/net/prism2v2.lha",
                            bytesText(OrvaneTesting::lhaArchive(OrvaneTesting::prism2v2Archive())));
        host.server.addFile("/aminet/driver/video/Picasso96.lha",
                            bytesText(OrvaneTesting::lhaArchive(OrvaneTesting::picasso96Archive())));
        host.releaseDocuments("[]", R"({"tag_name": "v1.1"})");
        host.publishV11("v1.1", "1.1.0");
    }
    ~DefaultBuild() { StepEndpoints::override(std::nullopt); }

    // What the window holds for a new user who picked `platform` and left the rest.
    fs::path profileOf(const Target& target) {
        MainViewModel vm(false, *user.defaults, user.secrets);
        vm.setTargetPlatform(target.platform);
        vm.applySimpleModeDefaults();
        const fs::path profile = user.dir / (target.name + ".json");
        OrvaneTesting::writeText(profile, BuildProfileFile(target.name, vm.configuration(), {}).encoded());
        return profile;
    }

    int build(const Target& target, bool offline, std::string& out, std::string& err) {
        user.defaults->setBool("emu68.offlinePackageMode", offline);
        EXPECT_TRUE(user.defaults->synchronize());
        CLIBuildInvocation invocation;
        invocation.profileURL = profileOf(target);
        invocation.outputURL = image(target);
        invocation.adfFolderURL = adfs;
        invocation.kickstartURL = kickstart;
        std::ostringstream o, e;
        const int status = runCommandLineBuild(invocation, *user.defaults, user.secrets, o, e);
        out = o.str();
        err = e.str();
        return status;
    }
    fs::path image(const Target& target) const { return user.dir / "out" / (target.name + ".img"); }
};

bool mentions(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each target, and what its default build downloads that an offline build cannot do without.
struct TargetDownloads {
    Target target;
    std::vector<std::string> downloads;
};

const TargetDownloads targets[] = {
    {{"pistorm", TargetPlatform::pistorm},
     {"The PiStorm boot files cannot be had", "Picasso96-shareware.lha", "lha_68k.lha"}},
    {{"classic", TargetPlatform::classic}, {"lha_68k.lha"}},
    {{"emulators", TargetPlatform::emulator}, {"a2065v216a.lha", "lha_68k.lha"}},
};

} // namespace

TEST(CliDefaultBuilds, EveryTargetsDefaultBuildCompletesOnline) {
    for (const auto& [target, downloads] : targets) {
        DefaultBuild run;
        fs::create_directories(run.user.dir / "out");
        std::string out, err;
        const int status = run.build(target, false, out, err);
        // Parts the build cannot have from here (Roadshow is the user's own archive) only leave
        // themselves out.
        EXPECT_TRUE(status == 0 || status == 3) << target.name << ": status " << status << "\n" << out << err;
        EXPECT_TRUE(fs::exists(run.image(target))) << target.name;
        EXPECT_TRUE(mentions(out, "==> [native-engine] Full build complete: ")) << target.name;
        if (target.platform != TargetPlatform::emulator)
            continue;
        // The A2065 driver as shipped, no pin: its download was checked and its digest recorded.
        EXPECT_TRUE(mentions(out, "==> MiSTer: installed Devs/Networks/a2065.device")) << out;
        EXPECT_EQ(OrvaneTesting::readFile(EngineDownloadCache::directory() / "a2065v216a.lha.sha256"),
                  OrvaneTesting::bytesOfText(OrvaneTesting::sha256Hex(run.a2065) + "\n"));
    }
}

TEST(CliDefaultBuilds, EveryTargetsDefaultBuildIsRefusedBeforeItStartsOfflineNamingItsDownloads) {
    for (const auto& [target, downloads] : targets) {
        DefaultBuild run;
        fs::create_directories(run.user.dir / "out");
        std::string out, err;
        const int status = run.build(target, true, out, err);
        EXPECT_EQ(status, 2) << target.name << "\n" << out << err;
        EXPECT_FALSE(fs::exists(run.image(target))) << target.name;
        for (const auto& download : downloads)
            EXPECT_TRUE(mentions(err, download)) << target.name << ": " << download << "\n" << err;
        EXPECT_FALSE(mentions(out + err, "==> [native-engine] stage:")) << target.name << ": no step ran";
    }
}
