#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "testing/Fixtures.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"

namespace InspectTesting {

// A card with two Amiga slices behind an MBR: the fixture HDF (DH0, DH1) at LBA 2048, then a
// diskwright RDB at the returned second LBA whose partitions DH0 and DH5 run past the end of
// its MBR entry.
struct TwoSliceCard {
    std::filesystem::path path;
    int64_t secondLBA = 0;
    int64_t secondEntrySectors = 0;
    int64_t size = 0;
};

// Runs the built diskwright; throws with its output when it does not succeed.
inline void diskwright(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ORVANE_DISKWRIGHT};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = OrvaneTesting::runTool(argv, "diskwright (built with the tests)");
    if (r.exitCode != 0)
        throw std::runtime_error("diskwright failed: " + r.out + r.err);
}

// `cp --sparse=always`: a scratch copy of a fixture.
inline std::filesystem::path sparseCopy(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto r = OrvaneTesting::runTool({"cp", "--sparse=always", from.string(), to.string()}, "coreutils");
    if (r.exitCode != 0)
        throw std::runtime_error("cp failed: " + r.err);
    return to;
}

inline bool sameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    return OrvaneTesting::runTool({"cmp", "-s", a.string(), b.string()}, "diffutils").exitCode == 0;
}

inline TwoSliceCard makeTwoSliceCard(const std::filesystem::path& folder) {
    const auto hdf = OrvaneTesting::fixturePath("amiga/hdf-rdb-2part.hdf");
    const int64_t hdfSectors = int64_t(std::filesystem::file_size(hdf)) / 512;
    const auto second = folder / "second.hdf";
    diskwright(
        {"disk", "rdb-build", second.string(), "16777216", "--part", "DH0:DOS3:8", "--part", "DH5:PDS3"});
    const int64_t secondSectors = int64_t(std::filesystem::file_size(second)) / 512;

    TwoSliceCard card;
    card.path = folder / "two-slice.img";
    card.secondLBA = 2048 + hdfSectors;
    card.secondEntrySectors = secondSectors / 2; // the partitions run past the entry
    card.size = (card.secondLBA + secondSectors) * 512;
    OrvaneTesting::runTool({"truncate", "-s", std::to_string(card.size), card.path.string()}, "coreutils");
    OrvaneTesting::sfdiskWrite(card.path, "label: dos\n2048," + std::to_string(hdfSectors) + ",76\n" +
                                              std::to_string(card.secondLBA) + "," +
                                              std::to_string(card.secondEntrySectors) + ",76\n");
    for (const auto& [image, lba] : {std::pair{hdf, int64_t(2048)}, std::pair{second, card.secondLBA}}) {
        const auto r =
            OrvaneTesting::runTool({"dd", "if=" + image.string(), "of=" + card.path.string(), "bs=512",
                                    "seek=" + std::to_string(lba), "conv=notrunc,sparse", "status=none"},
                                   "coreutils");
        if (r.exitCode != 0)
            throw std::runtime_error("dd failed: " + r.err);
    }
    return card;
}

} // namespace InspectTesting
