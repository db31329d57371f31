#pragma once

// Shared pieces of the libFuzzer targets: a scratch file for the kit's file-based entry points,
// and the list of errors the kit is allowed to throw on hostile input. Anything else escaping a
// target (std::out_of_range, std::length_error...) is a finding, just like a crash, a leak, a
// run over 5 s or over 2 GiB.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "diskkit/archives/LHAError.hpp"
#include "diskkit/archives/LZWCompress.hpp"
#include "diskkit/archives/ZipCryptoArchive.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/ToolingError.hpp"
#include "diskkit/iso9660/ISO9660Error.hpp"
#include "diskkit/partitions/SinglePartitionRDB.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace OrvaneFuzz {

using VadozIrezEve::Bytes;
using VadozIrezEve::ByteView;

// Where scratch files go: under $ORVANE_FUZZ_SCRATCH (scripts/fuzz-all sets it), else /dev/shm
// when it exists (no disk traffic), else the temp folder; one folder per process. Kept alive
// until exit on purpose: the cleanup below runs among the static destructors.
inline const std::filesystem::path& scratchFolderPath() {
    static const auto* folder = new std::filesystem::path([] {
        std::filesystem::path base;
        if (const char* chosen = std::getenv("ORVANE_FUZZ_SCRATCH"); chosen && *chosen)
            base = chosen;
        else
            base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                       : std::filesystem::temp_directory_path();
        return base / ("orvane-fuzz-" + std::to_string(::getpid()));
    }());
    return *folder;
}

inline std::filesystem::path scratchFolder() {
    std::filesystem::create_directories(scratchFolderPath());
    return scratchFolderPath();
}

// Removes this process's scratch folder when the fuzzer exits.
struct ScratchCleanup {
    ~ScratchCleanup() {
        std::error_code ignored;
        std::filesystem::remove_all(scratchFolderPath(), ignored);
    }
};
inline ScratchCleanup scratchCleanup;

// Rewrites one scratch file with `data` (zero-padded to a multiple of `padTo` bytes, after
// `leadingZeros` zero bytes) and returns its path. One file per name, reused by every run.
inline std::filesystem::path scratchFile(const std::string& name, const uint8_t* data, size_t size,
                                         size_t padTo = 1, size_t leadingZeros = 0) {
    const auto path = scratchFolder() / name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    size_t total = leadingZeros + size;
    if (padTo > 1 && total % padTo != 0)
        total += padTo - total % padTo;
    if (::ftruncate(fd, static_cast<off_t>(total)) != 0)
        std::abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(leadingZeros + done));
        if (n <= 0)
            std::abort();
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return path;
}

// An empty scratch folder for extraction, emptied before each run.
inline std::filesystem::path scratchTree(const std::string& name) {
    const auto path = scratchFolder() / name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// Runs `body`, swallowing only the errors the kit documents for bad input. An extraction that
// left entries out or renamed them says so with HostExtractionIncomplete once the rest is written:
// its callers take it as a partial success, so it stays outside the kit's error family.
template <typename Body> void expectKitErrorsOnly(Body&& body) {
    try {
        body();
    } catch (const VadozIrezEve::AmigaDiskError&) {
    } catch (const VadozIrezEve::ISO9660Error&) {
    } catch (const VadozIrezEve::LHAError&) {
    } catch (const VadozIrezEve::LZWCompressError&) {
    } catch (const VadozIrezEve::ZipCryptoError&) {
    } catch (const VadozIrezEve::ToolingError&) {
    } catch (const VadozIrezEve::SinglePartitionRDB::PlanError&) {
    } catch (const VadozIrezEve::HostExtractionIncomplete&) {
    }
}

// Walks a mounted Amiga volume the way the app does: list every folder, read every file and link.
// Bounded so that a huge (but valid) tree cannot make one run slow.
inline void readWholeVolume(VadozIrezEve::AmigaVolumeOperations& volume) {
    expectKitErrorsOnly([&] { (void)volume.volumeInfo(); });
    expectKitErrorsOnly([&] { (void)volume.listRecursive(""); });
    std::vector<std::pair<std::string, int>> folders{{"", 0}};
    int budget = 200;
    while (!folders.empty() && budget > 0) {
        const std::string folder = folders.back().first;
        const int depth = folders.back().second;
        folders.pop_back();
        std::vector<VadozIrezEve::AmigaVolumeEntry> entries;
        expectKitErrorsOnly([&] { entries = volume.listEntries(folder); });
        for (const auto& e : entries) {
            if (--budget <= 0)
                break;
            const std::string path = VadozIrezEve::joinAmigaPath(folder, e.name);
            if (e.link == VadozIrezEve::AmigaLinkKind::soft) {
                expectKitErrorsOnly([&] { (void)volume.readSoftLink(path); });
            } else if (e.isDirectory) {
                if (depth < 8)
                    folders.emplace_back(path, depth + 1);
            } else {
                expectKitErrorsOnly([&] { (void)volume.readFile(path); });
            }
        }
    }
}

// A few small writes on a (possibly damaged) volume: they must either work or be refused.
inline void writeALittle(VadozIrezEve::AmigaVolumeOperations& volume) {
    const Bytes payload(700, 0x5A);
    expectKitErrorsOnly([&] { volume.makeDirectory("FuzzDir"); });
    expectKitErrorsOnly([&] { volume.writeFile("FuzzDir/file", payload, {}); });
    expectKitErrorsOnly([&] { volume.writeFile("top", payload, {}); });
    expectKitErrorsOnly([&] { volume.rename("top", "moved"); });
    expectKitErrorsOnly([&] { volume.deleteItem("moved"); });
    expectKitErrorsOnly([&] { volume.flush(); });
}

} // namespace OrvaneFuzz
