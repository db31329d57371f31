// Emu68 on a card: unpacking a 4 MiB gzip kernel against `gzip -dc`, and an in-place update of
// a 40 MB release (backup, install, read-back) against the kit's copy of the same files onto the
// same card. All data is generated.

#include <benchmark/benchmark.h>

#include "bench/BenchTrees.hpp"

#include "buildkit/emu68/Emu68Apply.hpp"
#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/emu68/Emu68Inspect.hpp"
#include "buildkit/nativecore/BlankPiStormBuildEngine.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"
#include "buildkit/tests/Emu68TestSupport.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "testing/PowerCut.hpp"
#include "testing/StagedEmu68BootFiles.hpp"

namespace fs = std::filesystem;
using namespace BuildKit;
using namespace OrvaneTesting;
using Emu68TestSupport::gzipBytes;
using Emu68TestSupport::kernelBytes;

namespace {

void quiet(const std::string&) {}

// Machine code is a run of routines built from a limited set of instruction sequences with
// changing operands, with text and padding between them; this compresses about as well as a
// real kernel does (a little better than 2:1).
Bytes codeLikeKernel(size_t size) {
    std::vector<Bytes> routines;
    for (uint32_t i = 0; i < 150; ++i)
        routines.push_back(pseudoRandomBytes(32 + (i * 37) % 224, i + 1));
    Bytes out;
    out.reserve(size + 512);
    uint32_t state = 12345;
    while (out.size() < size) {
        state = state * 1664525u + 1013904223u;
        Bytes routine = routines[(state >> 8) % routines.size()];
        for (size_t at = (state >> 4) % 32; at < routine.size(); at += 20 + (state >> 20) % 24)
            routine[at] = uint8_t(state >> (at % 24)); // operands differ between uses
        out.insert(out.end(), routine.begin(), routine.end());
        if ((state >> 28) == 0)
            out.insert(out.end(), 64, 0); // alignment padding
    }
    out.resize(size);
    const std::string id = "Emu68 1.1.0 (2024-02-03) git:abc";
    std::copy(id.begin(), id.end(), out.begin() + static_cast<std::ptrdiff_t>(size / 2));
    return out;
}

struct GzipKernel {
    TempDir dir;
    fs::path file = dir / "Emu68-pistorm.gz";
    static constexpr size_t size = 4 << 20;
    GzipKernel() { writeFile(file, gzipBytes(dir / "gz", codeLikeKernel(size))); }
};

GzipKernel& gzipKernel() {
    static GzipKernel shared;
    return shared;
}

} // namespace

// What reading the version of a gzip kernel on a card costs: the file read whole, then inflated.
static void Emu68GunzipKernel4MiB(benchmark::State& state) {
    auto& kernel = gzipKernel();
    for (auto _ : state) {
        const auto out =
            Emu68Update::gunzip(Emu68Update::readHostFile(kernel.file, Emu68Update::maxKernelBytes));
        if (!out || out->size() != GzipKernel::size)
            state.SkipWithError("the kernel did not inflate");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(GzipKernel::size));
    state.counters["packedKiB"] = double(fs::file_size(kernel.file)) / 1024;
}
BENCHMARK(Emu68GunzipKernel4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: `gzip -dc` of the same file, process start included.
static void Emu68GzipDcKernel4MiB(benchmark::State& state) {
    auto& kernel = gzipKernel();
    const std::string command = "gzip -dc '" + kernel.file.string() + "' > /dev/null";
    for (auto _ : state)
        if (runShell(command, {{"gzip", "gzip"}}).exitCode != 0)
            state.SkipWithError("gzip -dc failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(GzipKernel::size));
}
BENCHMARK(Emu68GzipDcKernel4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// A release of about 40 MB shaped like a real one: gzip kernels, VideoCore firmware, device
// trees and an overlays folder.
Emu68Release bigRelease(const fs::path& root, const std::string& tag, uint32_t seed) {
    const fs::path bundle = root / ("bundle-" + tag);
    for (const char* kernel :
         {"Emu68-pistorm.gz", "Emu68-pistorm-classic.gz", "Emu68-pistorm32lite.gz", "Emu68-pistorm-cm4.gz"})
        writeFile(bundle / kernel, gzipBytes(root / "gz", kernelBytes("1.1.0-" + tag, 2 << 20, seed++)));
    for (const char* firmware :
         {"start.elf", "start4.elf", "start_cd.elf", "start4cd.elf", "start_db.elf", "start4db.elf"})
        writeFile(bundle / firmware, pseudoRandomBytes(4 << 20, seed++));
    for (const char* fixup : {"fixup.dat", "fixup4.dat", "fixup_cd.dat", "fixup4cd.dat"})
        writeFile(bundle / fixup, pseudoRandomBytes(7 << 10, seed++));
    writeFile(bundle / "bootcode.bin", pseudoRandomBytes(52 << 10, seed++));
    for (int i = 0; i < 30; ++i)
        writeFile(bundle / ("bcm27" + std::to_string(10 + i) + "-rpi.dtb"),
                  pseudoRandomBytes(50 << 10, seed++));
    for (int i = 0; i < 250; ++i)
        writeFile(bundle / "overlays" / ("overlay-" + std::to_string(i) + ".dtbo"),
                  pseudoRandomBytes(24 << 10, seed++));
    writeText(bundle / "config.txt", "kernel=Emu68-pistorm.gz\ninitramfs kick.rom\n");
    const fs::path card = root / ("VideoCore-" + tag + ".card");
    writeFile(card, Emu68TestSupport::videoCoreCard("1.5"));
    return {tag, Emu68Format::v2, bundle, card};
}

// A 2 GiB card from the blank card engine (512 MiB FAT32 slot, FFS boot partition) that already
// runs a 40 MB release, and the next 40 MB release to update it to.
struct UpdateBench {
    TempDir dir;
    fs::path base = dir / "base.img";
    fs::path card = dir / "card.img";
    Emu68Release next;
    int64_t bundleBytes = 0;

    UpdateBench() {
        BuildSettings settings;
        settings.targetPlatform = TargetPlatform::pistorm;
        settings.blankAmigaPartitions = true;
        settings.totalBytes = int64_t(2) << 30;
        settings.fatMiB = 512;
        settings.partitionArgs = {"--partition", "DH0:Workbench:256:Ffs:512:1:0"};
        settings.imagePath = base.string();
        BenchTrees::blankCardInputs(dir.path(), settings);
        registerEmu68BootFiles(std::make_shared<StagedEmu68BootFiles>());
        BlankPiStormBuildEngine().build(settings, quiet, {});
        registerEmu68BootFiles(nullptr);

        const auto first = bigRelease(dir.path(), "v1.1-alpha.1", 100);
        apply(first, base);
        next = bigRelease(dir.path(), "v1.1-alpha.2", 200);
        for (const auto& entry : fs::recursive_directory_iterator(next.bundleDir))
            if (entry.is_regular_file())
                bundleBytes += int64_t(entry.file_size());
    }

    void apply(const Emu68Release& release, const fs::path& image) const {
        const auto device = DiskKit::BlockDevice::open(image);
        Emu68Update::apply(release, device, Emu68Update::inspect(device), PiStormBoard::pistorm32lite,
                           dir / "work", quiet);
    }
};

UpdateBench& updateBench() {
    static UpdateBench shared;
    return shared;
}

} // namespace

static void Emu68Update40MBRelease(benchmark::State& state) {
    auto& bench = updateBench();
    for (auto _ : state) {
        state.PauseTiming();
        copySparseImage(bench.base, bench.card);
        state.ResumeTiming();
        bench.apply(bench.next, bench.card);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bench.bundleBytes);
}
BENCHMARK(Emu68Update40MBRelease)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The peer: the kit's copy of the same release folder onto the same card.
static void Emu68KitCopyOf40MBRelease(benchmark::State& state) {
    auto& bench = updateBench();
    for (auto _ : state) {
        state.PauseTiming();
        copySparseImage(bench.base, bench.card);
        state.ResumeTiming();
        DiskKit::FAT32Volume volume(DiskKit::BlockDevice::open(bench.card), 0);
        volume.makeDirectory("copy");
        volume.copyDirectoryFromHost(bench.next.bundleDir, "copy");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bench.bundleBytes);
}
BENCHMARK(Emu68KitCopyOf40MBRelease)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
