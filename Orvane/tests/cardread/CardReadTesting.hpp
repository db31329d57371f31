#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/Fixtures.hpp"
#include "testing/PeerTool.hpp"

namespace CardReadTesting {

// Runs the built diskwright; throws with its output when it fails.
inline void diskwright(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ORVANE_DISKWRIGHT};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = OrvaneTesting::runTool(argv, "diskwright (built with the tests)");
    if (r.exitCode != 0)
        throw std::runtime_error("diskwright failed: " + r.out + r.err);
}

inline OrvaneTesting::ToolResult tool(const std::vector<std::string>& argv, const std::string& package) {
    return OrvaneTesting::runTool(argv, package);
}

// A card as the kit builds a PiStorm card: an MBR with a FAT32 boot partition at LBA 2048 and an
// Amiga slice at LBA 71680 holding DH0 (FFS with 512-byte blocks, bootable, volume "System") and
// DH1 (PFS3, volume "Work"), each with a file.
struct KitCard {
    std::filesystem::path path;
    int64_t size = 128 * 1024 * 1024;
    int64_t sliceLBA = 71680;
};

inline void writeFile(const std::filesystem::path& file, const std::string& text) {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + file.string());
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

inline KitCard makeKitCard(const std::filesystem::path& folder, const std::string& name = "card.img") {
    KitCard card;
    card.path = folder / name;
    const std::string image = card.path.string();
    diskwright({"disk", "rdb-build", image, std::to_string(card.size), "--mbr", "--fat-sectors", "69632",
                "--rdb-lba", std::to_string(card.sliceLBA), "--part", "DH0:DOS1:64:boot:0", "--part",
                "DH1:PDS3"});
    diskwright({"disk", "fat-format", image, "BOOT"});
    diskwright({"disk", "rdb-format", image, "DH0", "System"});
    diskwright({"disk", "rdb-format", image, "DH1", "Work"});
    const auto readme = folder / "ReadMe";
    writeFile(readme, "Files on an Amiga partition copied out of a card.\n");
    diskwright({"disk", "fs", "copy", image, "DH0", readme.string(), "ReadMe"});
    diskwright({"disk", "fs", "copy", image, "DH1", readme.string(), "ReadMe"});
    return card;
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

// The card the end-to-end tests read: ORVANE_TEST_CARD_IMAGE when set, else a kit card.
inline std::filesystem::path endToEndCard(const std::filesystem::path& folder) {
    if (const char* given = std::getenv("ORVANE_TEST_CARD_IMAGE"); given && *given)
        return sparseCopy(given, folder / "given-card.img");
    return makeKitCard(folder).path;
}

// Keeps a result file in ORVANE_TEST_KEEP_DIR when that is set.
inline void keepResult(const std::filesystem::path& file, const std::string& name) {
    if (const char* keep = std::getenv("ORVANE_TEST_KEEP_DIR"); keep && *keep) {
        std::filesystem::create_directories(keep);
        sparseCopy(file, std::filesystem::path(keep) / name);
    }
}

} // namespace CardReadTesting
