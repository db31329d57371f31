#pragma once

// Host trees and images the benchmarks share.

#include <filesystem>
#include <string>

#include "buildkit/model/BuildSettings.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/TempFiles.hpp"

namespace BenchTrees {

// What the blank card engine reads besides its settings, made in `dir`: a stand-in Kickstart and
// an ADF folder with a Workbench disk that carries the FastFileSystem.
inline void blankCardInputs(const std::filesystem::path& dir, BuildKit::BuildSettings& settings) {
    OrvaneTesting::writeFile(dir / "kick.rom", OrvaneTesting::pseudoRandomBytes(524288, 1));
    settings.kickstartPath = (dir / "kick.rom").string();
    std::filesystem::create_directories(dir / "adfs");
    OrvaneTesting::makeAdf(dir / "adfs" / "Workbench3.2.adf", "Workbench3.2",
                           {{"L/FastFileSystem", OrvaneTesting::handlerBinary("$VER: FastFileSystem 46.1")}});
    settings.adfDirPath = (dir / "adfs").string();
}

// An FFS partition of `cylinders` cylinders of 16 heads x 63 sectors, alone in a sparse image.
struct FfsDisk {
    static constexpr uint32_t heads = 16, sectorsPerTrack = 63;
    uint32_t cylinders;

    constexpr int64_t bytes() const { return int64_t(heads) * sectorsPerTrack * cylinders * 512; }

    DiskKit::FFSPartition partition() const {
        DiskKit::FFSPartition p;
        p.driveName = "DH0";
        p.dosType = DiskKit::KnownDosType::dos3;
        p.surfaces = heads;
        p.blocksPerTrack = sectorsPerTrack;
        p.highCyl = cylinders - 1;
        return p;
    }

    // A freshly formatted image in `dir`, replacing the one an earlier run left there.
    std::filesystem::path freshImage(const OrvaneTesting::TempDir& dir, const std::string& label) const {
        auto image = dir.sparseImage("ffs.hdf", bytes());
        DiskKit::FFSFormatter::format(*DiskKit::BlockDevice::open(image), 0, partition(),
                                      {label, std::chrono::system_clock::now()});
        return image;
    }
};

// `folders` folders of `perFolder` small files (300 bytes to 4 KiB, fixed by the seed), as a
// typical Amiga installation holds them. Returns the total of file bytes.
inline int64_t smallFiles(const std::filesystem::path& root, int folders, int perFolder) {
    int64_t total = 0;
    for (int f = 0; f < folders; ++f) {
        const auto folder = root / ("Folder" + std::to_string(f));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < perFolder; ++i) {
            const auto size = size_t(300 + (uint32_t(f * 7919 + i * 104729) % 3800));
            OrvaneTesting::writeFile(folder / ("file" + std::to_string(i) + ".dat"),
                                     OrvaneTesting::pseudoRandomBytes(size, uint32_t(f * 1000 + i)));
            total += int64_t(size);
        }
    }
    return total;
}

// The 5,000 small files in 50 folders several benchmarks copy, made once per run.
struct SmallFilesWorkload {
    OrvaneTesting::TempDir dir;
    std::filesystem::path source = dir / "source";
    int64_t bytes = smallFiles(source, 50, 100);
};

inline SmallFilesWorkload& smallFilesWorkload() {
    static SmallFilesWorkload w;
    return w;
}

// Text-like bytes that compress about as well as Amiga programs and documents do.
inline DiskKit::Bytes textLike(size_t count, uint32_t seed) {
    static const char* const words[] = {"the ",    "Amiga ",     "disk ",   "block ",  "library ",
                                        "open ",   "Workbench ", "file ",   "icon ",   "\n",
                                        "struct ", "0x4E75 ",    "copper ", "blitter "};
    DiskKit::Bytes out;
    out.reserve(count);
    const DiskKit::Bytes noise = OrvaneTesting::pseudoRandomBytes(count / 4 + 16, seed);
    for (size_t i = 0; out.size() < count; ++i) {
        const uint8_t r = noise[i % noise.size()];
        if (r < 20) {
            out.push_back(noise[(i * 7) % noise.size()]);
        } else {
            for (const char* w = words[r % 14]; *w && out.size() < count; ++w)
                out.push_back(uint8_t(*w));
        }
    }
    return out;
}

} // namespace BenchTrees
