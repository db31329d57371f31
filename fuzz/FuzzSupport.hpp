#pragma once

// Shared pieces of the libFuzzer targets: a scratch file for the kit's file-based entry points,
// and the list of errors the kit is allowed to throw on hostile input. Anything else escaping a
// target (std::out_of_range, std::length_error...) is a finding, just like a crash, a leak, a
// run over 5 s or over 2 GiB.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "diskkit/archives/LHAError.hpp"
#include "diskkit/archives/LZWCompress.hpp"
#include "diskkit/archives/ZipCryptoArchive.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/ToolingError.hpp"
#include "diskkit/iso9660/ISO9660Error.hpp"
#include "diskkit/partitions/SinglePartitionRDB.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace OrvaneFuzz {

using DiskKit::Bytes;
using DiskKit::ByteView;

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

// A writable device of `bytes` bytes (zero-filled) in memory, with `fill(fd)` writing the input
// into it: a memory file kept for the process, emptied and refilled for each input, so a run costs
// no disk traffic and no file of the scratch folder.
template <typename Fill> std::shared_ptr<DiskKit::BlockDevice> memoryDevice(int64_t bytes, Fill&& fill) {
    static const int memory = ::memfd_create("orvane-fuzz-device", MFD_CLOEXEC);
    if (memory < 0 || ::ftruncate(memory, 0) != 0 || ::ftruncate(memory, off_t(bytes)) != 0)
        std::abort();
    fill(memory);
    const int own = ::dup(memory);
    if (own < 0)
        std::abort();
    return std::make_shared<DiskKit::BlockDevice>(own, 512, false);
}

// An empty scratch folder for extraction, emptied before each run.
inline std::filesystem::path scratchTree(const std::string& name) {
    const auto path = scratchFolder() / name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// A folder to extract into, with its containment checked afterwards: nothing may be written
// outside it and no link followed out of it. It is `tree` inside a box that also holds `bait`, an
// empty folder outside the tree; with `plantLinks`, links to the bait stand in the tree before the
// extraction, under names the seeds use ("Docs", "readme.txt", "link"), so an extraction that
// followed one would write into the bait.
class ContainedTree {
public:
    ContainedTree(const std::string& name, bool plantLinks) : box_(scratchTree(name)), tree_(box_ / "tree") {
        std::filesystem::create_directories(tree_);
        std::filesystem::create_directories(box_ / "bait");
        if (plantLinks) {
            for (const char* planted : {"Docs", "readme.txt", "link", "S"}) {
                std::filesystem::create_symlink("../bait", tree_ / planted);
                planted_.insert(planted);
            }
        }
        outsideBefore_ = entriesOf(scratchFolderPath());
    }

    const std::filesystem::path& path() const { return tree_; }

    // What escaped, or nothing: a new entry beside the box or in the scratch folder, anything in
    // the bait, a link of the tree (other than the planted ones) that leads outside it.
    std::optional<std::string> breach() const {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (entriesOf(scratchFolderPath()) != outsideBefore_)
            return "an entry appeared beside the extraction folder in " + scratchFolderPath().string();
        if (entriesOf(box_) != std::set<std::string>{"bait", "tree"})
            return "an entry appeared beside the extraction folder in " + box_.string();
        if (!entriesOf(box_ / "bait").empty())
            return "something was written through a link into " + (box_ / "bait").string();
        const fs::path root = fs::canonical(tree_, ec);
        for (auto it = fs::recursive_directory_iterator(tree_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink(ec))
                continue;
            if (it->path().parent_path() == tree_ && planted_.count(it->path().filename().string()) != 0)
                continue;
            const fs::path target =
                fs::weakly_canonical(it->path().parent_path() / fs::read_symlink(it->path(), ec), ec);
            const auto relative = target.lexically_relative(root);
            if (relative.empty() || *relative.begin() == "..")
                return "the link " + it->path().string() + " leads outside the extraction folder";
        }
        return std::nullopt;
    }

    // Aborts (a finding) on a breach.
    void check() const {
        if (const auto what = breach()) {
            std::fprintf(stderr, "containment: %s\n", what->c_str());
            std::abort();
        }
    }

private:
    static std::set<std::string> entriesOf(const std::filesystem::path& folder) {
        std::set<std::string> names;
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            names.insert(it->path().filename().string());
        return names;
    }

    std::filesystem::path box_;
    std::filesystem::path tree_;
    std::set<std::string> planted_;
    std::set<std::string> outsideBefore_;
};

// Runs `body`, swallowing only the errors the kit documents for bad input. An extraction that
// left entries out or renamed them says so with HostExtractionIncomplete once the rest is written:
// its callers take it as a partial success, so it stays outside the kit's error family.
template <typename Body> void expectKitErrorsOnly(Body&& body) {
    try {
        body();
    } catch (const DiskKit::AmigaDiskError&) {
    } catch (const DiskKit::ISO9660Error&) {
    } catch (const DiskKit::LHAError&) {
    } catch (const DiskKit::LZWCompressError&) {
    } catch (const DiskKit::ZipCryptoError&) {
    } catch (const DiskKit::ToolingError&) {
    } catch (const DiskKit::SinglePartitionRDB::PlanError&) {
    } catch (const DiskKit::HostExtractionIncomplete&) {
    }
}

// The refusals ExtractionRoot names, with their codes, for what the host cannot do inside the
// folder: a folder in the way of a file or link (EISDIR), a file or link where a folder must be
// (ENOTDIR, ELOOP), a link that the finished tree would turn into a way out (EPERM). Any other
// host error out of an extraction (a name too long, a path too deep, a full disk, a failing
// write) is one the extractor should have avoided or named itself.
inline bool isNamedHostRefusal(const std::filesystem::filesystem_error& error) {
    if (error.code().category() != std::generic_category())
        return false;
    switch (error.code().value()) {
    case EISDIR:
    case ENOTDIR:
    case ELOOP:
    case EPERM:
        return true;
    default:
        return false;
    }
}

// Runs an extraction that writes through ExtractionRoot, letting through only its named refusals;
// any other filesystem error is reported and aborts the run: a finding.
template <typename Body> void namedHostRefusalsOnly(Body&& body) {
    try {
        body();
    } catch (const std::filesystem::filesystem_error& error) {
        if (!isNamedHostRefusal(error)) {
            std::fprintf(stderr, "unexpected host error out of an extraction: %s\n", error.what());
            std::abort();
        }
    }
}

// Walks a mounted Amiga volume the way the app does: list every folder, read every file and link.
// Bounded so that a huge (but valid) tree cannot make one run slow.
inline void readWholeVolume(DiskKit::AmigaVolumeOperations& volume) {
    expectKitErrorsOnly([&] { (void)volume.volumeInfo(); });
    expectKitErrorsOnly([&] { (void)volume.listRecursive(""); });
    std::vector<std::pair<std::string, int>> folders{{"", 0}};
    int budget = 200;
    while (!folders.empty() && budget > 0) {
        const std::string folder = folders.back().first;
        const int depth = folders.back().second;
        folders.pop_back();
        std::vector<DiskKit::AmigaVolumeEntry> entries;
        expectKitErrorsOnly([&] { entries = volume.listEntries(folder); });
        for (const auto& e : entries) {
            if (--budget <= 0)
                break;
            const std::string path = DiskKit::joinAmigaPath(folder, e.name);
            if (e.link == DiskKit::AmigaLinkKind::soft) {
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
inline void writeALittle(DiskKit::AmigaVolumeOperations& volume) {
    const Bytes payload(700, 0x5A);
    expectKitErrorsOnly([&] { volume.makeDirectory("FuzzDir"); });
    expectKitErrorsOnly([&] { volume.writeFile("FuzzDir/file", payload, {}); });
    expectKitErrorsOnly([&] { volume.writeFile("top", payload, {}); });
    expectKitErrorsOnly([&] { volume.rename("top", "moved"); });
    expectKitErrorsOnly([&] { volume.deleteItem("moved"); });
    expectKitErrorsOnly([&] { volume.flush(); });
}

} // namespace OrvaneFuzz
