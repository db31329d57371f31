// The boot menu's installation on a 32 GiB sparse PiStorm card: the menu partition with its
// rescue shell, the fixes of sixteen systems (the largest of 24 partitions), their exchange mount
// and every volume's disk icon. Reports the blocks the card gains beside the bytes the
// installation wrote: a sparse card must grow by what was written, not by what was skipped.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "buildkit/bootmenu/BootMenuInstallation.hpp"
#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/nativecore/BlankPiStormBuildEngine.hpp"
#include "buildkit/nativecore/BootMenuInstaller.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/StagedEmu68BootFiles.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

constexpr int64_t menuBenchMiB = 1 << 20;
constexpr int smallSystems = 15;
constexpr int largestSystemPartitions = 24;

void menuBenchQuiet(const std::string&) {}

DiskKit::Bytes menuBenchText(const std::string& text) {
    return DiskKit::Bytes(text.begin(), text.end());
}

// Bytes that start like an AmigaOS executable: 00 00 03 F3 is the magic number of a hunk header,
// and the rest is the fill byte. The first four bytes are set unchecked, so size must be at least
// 4.
DiskKit::Bytes menuBenchProgram(size_t size, uint8_t fill) {
    DiskKit::Bytes bytes(size, fill);
    bytes[0] = bytes[1] = 0;
    bytes[2] = 0x03;
    bytes[3] = 0xF3;
    return bytes;
}

// Bytes this process handed to write(2) and its kin so far.
int64_t menuBenchWrittenBytes() {
    // Each line holds a name and a number, such as wchar: 4096. The count covers what was passed
    // to write calls, whether or not it has reached storage, and it only grows, so the caller
    // takes the difference of two readings. Without the file or the entry the result is 0.
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return 0;
}

// A blank card with the menu partition, fifteen one-partition systems, one system of 24
// partitions and a work partition, each system holding what an installed AmigaOS starts from.
// Built once; every run installs the menu on a sparse copy of it.
struct MenuBenchCard {
    // Declared before pristine and card, which are built from it: members are initialised in the
    // order of their declaration.
    TempDir dir;
    fs::path pristine = dir / "pristine.img";
    fs::path card = dir / "card.img";
    BootMenuPlan plan;
    BootMenuInstaller::InstallRequest request;

    MenuBenchCard() {
        BuildSettings settings;
        settings.targetPlatform = TargetPlatform::pistorm;
        settings.pistormBoard = "pistorm32lite";
        settings.blankAmigaPartitions = true;
        settings.totalBytes = int64_t(32) << 30;
        settings.fatMiB = 256;
        settings.exchangeMiB = 64;
        settings.imagePath = pristine.string();
        // The engine's partition arguments: "--partition" before each.
        std::vector<std::string> args{"BOOTMENU:BootMenu:16:Ffs:2048:1:10"};
        for (int s = 0; s < smallSystems; ++s)
            args.push_back("S" + std::to_string(s) + ":System" + std::to_string(s) +
                           ":256:Ffs:512:1:0:nomount");
        // Only L0 has 1 in the sixth field, as the one-partition systems have: m = 0 gives
        // L0:Large0:256:Ffs:512:1:0:nomount and m = 1 gives L1:Large1:256:Ffs:512:0:0:nomount. L0
        // is also the member marked true in the plan below.
        for (int m = 0; m < largestSystemPartitions; ++m)
            args.push_back("L" + std::to_string(m) + ":Large" + std::to_string(m) +
                           ":256:Ffs:512:" + (m == 0 ? "1" : "0") + ":0:nomount");
        args.push_back("DH0:Work:remaining:Ffs:512:0:0");
        for (const auto& spec : args) {
            settings.partitionArgs.push_back("--partition");
            settings.partitionArgs.push_back(spec);
        }

        writeFile(dir / "kick.rom", pseudoRandomBytes(524288, 1));
        settings.kickstartPath = (dir / "kick.rom").string();
        // The install floppy: FastFileSystem, the commands of the menu's ENV: and rescue shell.
        std::vector<AdfFile> floppy{{"L/FastFileSystem", handlerBinary("$VER: FastFileSystem 46.1")},
                                    {"Libs/asl.library", menuBenchProgram(4096, 'A')}};
        for (const char* command : {"Copy", "Delete", "Dir", "Ed", "Info", "List", "Protect", "Rename",
                                    "Type", "MakeDir", "Search", "Version", "Avail", "Assign"})
            floppy.push_back({std::string("C/") + command, handlerBinary("$VER: " + std::string(command) +
                                                                         " 47.1 " + std::string(64, '.'))});
        fs::create_directories(dir / "adfs");
        makeAdf(dir / "adfs" / "Workbench3.2.adf", "Workbench3.2", floppy);
        settings.adfDirPath = (dir / "adfs").string();
        writeFile(dir / "assets/AmigaFiles/Kestrand/Kestrand", menuBenchProgram(60000, 'K'));
        writeFile(dir / "assets/AmigaFiles/Kestrand/BootMenuPrefs", menuBenchProgram(30000, 'P'));
        settings.assetsRootPath = (dir / "assets").string();

        // Registered before the build and replaced by nullptr right after it, so the staged files
        // are on offer only while the blank card is made.
        auto emu68 = std::make_shared<StagedEmu68BootFiles>();
        registerEmu68BootFiles(emu68);
        BlankPiStormBuildEngine().build(settings, menuBenchQuiet, {});
        registerEmu68BootFiles(nullptr);

        // The bound is inclusive: s = 0 to 14 are the systems S0 to S14, and s = 15 is the large
        // one, which starts from L0. Only this lead partition is given files; L1 to L23 stay as
        // the build left them.
        for (int s = 0; s <= smallSystems; ++s) {
            const bool largest = s == smallSystems;
            const std::string lead = largest ? "L0" : "S" + std::to_string(s);
            seedSystem(lead);
            BootMenuPlan::Entry entry;
            entry.partitionName = lead;
            entry.title = largest ? "Large system" : "System " + std::to_string(s);
            entry.priority = s;
            // Partition names are unique on the card, while the third value starts again at DH0 in
            // each system: L0 to L23 go with DH0 to DH23, and S3 alone with DH0. One member per
            // system is marked true, the seeded one.
            if (largest)
                for (int m = 0; m < largestSystemPartitions; ++m)
                    entry.members.push_back(
                        {"L" + std::to_string(m), "L" + std::to_string(m), "DH" + std::to_string(m), m == 0});
            else
                entry.members = {{lead, lead, "DH0", true}};
            plan.entries.push_back(entry);
        }
        plan.rescue = true;
        request.assetsRoot = settings.assetsRootPath;
        request.adfDirPath = settings.adfDirPath;
        request.isPiStormCard = true;
        request.exchangeDevice = "brcm-emmc.device";
    }

    // Writes into the pristine image, so it needs the partitions the build engine has laid out
    // there and must run before the first freshCard.
    void seedSystem(const std::string& partition) {
        const auto volume = DiskKit::openAmigaVolume(pristine, partition, std::nullopt, false);
        for (const char* folder : {"S", "L", "C", "Devs", "Devs/DOSDrivers", "Prefs", "Prefs/Env-Archive",
                                   "Prefs/Env-Archive/Sys"})
            volume->makeDirectory(folder);
        volume->writeFile("S/Startup-Sequence",
                          menuBenchText("C:SetPatch QUIET\nC:BindDrivers\nLoadWB\nEndCLI >NIL:\n"), {});
        volume->writeFile("S/User-Startup", menuBenchText("; User-Startup\nAssign Work: DH0:\n"), {});
        volume->writeFile("L/fat95", menuBenchProgram(30000, 'F'), {});
        // cp reads the image as a plain file, so what was written has to be in it before the
        // volume is let go.
        volume->flush();
    }

    // A sparse copy of the pristine card to install on.
    void freshCard() const {
        // Runs of zeros become holes in the copy, so the card starts with few blocks of its own
        // and those the installation adds stand out. cp replaces the content of a card left by the
        // run before.
        const auto copy =
            runTool({"cp", "--sparse=always", pristine.string(), card.string()}, "coreutils", 600);
        if (copy.exitCode != 0)
            throw std::runtime_error("cp failed: " + copy.err);
    }
};

} // namespace

static void BootMenuInstall32GiBCard16Systems24Partitions(benchmark::State& state) {
    MenuBenchCard bench;
    int64_t grown = 0, written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.freshCard();
        // Both baselines are taken after the copy, since the blocks and bytes of cp are not the
        // installation's.
        const int64_t allocatedBefore = allocatedBytes(bench.card);
        const int64_t writtenBefore = menuBenchWrittenBytes();
        state.ResumeTiming();
        NativeBuildCore::installBootMenu(bench.plan, bench.card, bench.request, menuBenchQuiet);
        state.PauseTiming();
        grown = allocatedBytes(bench.card) - allocatedBefore;
        written = menuBenchWrittenBytes() - writtenBefore;
        state.ResumeTiming();
    }
    // grown and written hold the figures of the last run, and the card is as that run left it.
    state.counters["cardAllocatedMiB"] = double(allocatedBytes(bench.card)) / menuBenchMiB;
    state.counters["installAllocatedMiB"] = double(grown) / menuBenchMiB;
    state.counters["installWrittenMiB"] = double(written) / menuBenchMiB;
    // Growth far beyond the bytes written means that skipped ranges were given blocks as well.
    // With 10 MiB written, growth of 74 MiB still passes and more than that fails the benchmark.
    if (grown > written + 64 * menuBenchMiB)
        state.SkipWithError("the card grew by more than 64 MiB beyond what the installation wrote");
}
// Left to choose, the library adds runs until the measured time suffices, and the paused copies of
// the card do not count towards it; a fixed number keeps those copies at three.
BENCHMARK(BootMenuInstall32GiBCard16Systems24Partitions)->Unit(benchmark::kMillisecond)->Iterations(3);
