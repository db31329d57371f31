// Files the build uses only in a known form (pinned, or as their first download was checked while
// their row has no pin): what a row reports missing before the build is exactly what its step then
// fails on, for every state the cache and the endpoint row can be in. A pre-flight that passes a
// file the step refuses lets a build write half an image and stop.

#include <gtest/gtest.h>

#include <functional>

#include "buildkit/steps/BigMigGuestDisk.hpp"
#include "buildkit/steps/network/MiSTerNetworkStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/NetworkStandIns.hpp"
#include "testing/StandInArchives.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// One row that fetches a pinned file: the endpoint, the cache name, the settings that make the
// row want it, and the step's own fetch of it.
struct PinnedRow {
    std::string row;
    std::string key;
    std::string cacheKey;
    std::function<void(BuildSettings&)> wants;
    std::function<void(FullBuildContext&)> fetch;
    DiskKit::Bytes file;
};

void misterWith(BuildSettings& s, MiSTerCore core) {
    s.emulatorProfile = EmulatorProfile::mister;
    s.misterCore = core;
    s.networkStackValue = "roadshow";
    s.misterNetwork = MiSTerNetwork::a2065;
}

DiskKit::Bytes guestDisk(const fs::path& folder) {
    OrvaneTesting::writeBigMigGuestDisk(folder / "guest.hdf",
                                        {{"Devs/Networks/zz9000net.device", OrvaneTesting::hunkStub("zz")}});
    return OrvaneTesting::readFile(folder / "guest.hdf");
}

std::vector<PinnedRow> pinnedRows(const fs::path& folder) {
    const auto guest = guestDisk(folder);
    const auto fetchGuest = [](FullBuildContext& c) {
        downloadGuestHDF({"Devs/Networks/zz9000net.device"}, c);
    };
    return {
        {"mister-network", "a2065", "a2065v216a.lha",
         [](BuildSettings& s) { misterWith(s, MiSTerCore::minimig); },
         [](FullBuildContext& c) { MiSTerNetworkStep::fetchPinnedDriver(c); },
         OrvaneTesting::lhaArchive(OrvaneTesting::a2065Archive())},
        {"mister-network", "bigmig-guest", BigMigGuestDisk::fileName,
         [](BuildSettings& s) { misterWith(s, MiSTerCore::bigmig); }, fetchGuest, guest},
        {"zz9000-rtg", "bigmig-guest", BigMigGuestDisk::fileName,
         [](BuildSettings& s) {
             misterWith(s, MiSTerCore::bigmig);
             s.screenModeIDHex = "0x50001000";
         },
         fetchGuest, guest},
    };
}

// The state of the cache and of the row, and whether the file can be had in it.
struct CacheState {
    const char* what;
    BuildDownloadPolicy policy;
    enum class Address { served, none, notAnAddress } address;
    bool pinned;
    // A copy of the file with the digest recorded beside it, as a checked download leaves it.
    enum class Cached { nothing, theFile, theFileRecorded, another } cached;
    bool canBeHad;
};

} // namespace

// Files used only as pinned, and, while their row has an address and no pin, as their first download
// was checked: both rules, before the build and in the step.
TEST(StepsPinnedPreflight, ThePreflightRefusesExactlyWhatTheStepRefuses) {
    using A = CacheState::Address;
    using C = CacheState::Cached;
    const BuildDownloadPolicy online{true, false}, offline{true, true}, noCache{false, false};
    const CacheState states[] = {
        {"pinned and served", online, A::served, true, C::nothing, true},
        {"pinned, offline, not cached", offline, A::served, true, C::nothing, false},
        {"pinned, offline, cached", offline, A::served, true, C::theFile, true},
        {"pinned, no address, cached", online, A::none, true, C::theFile, true},
        {"pinned, no address, not cached", online, A::none, true, C::nothing, false},
        {"pinned, not an address, cached", offline, A::notAnAddress, true, C::theFile, true},
        {"pinned, offline, another file cached", offline, A::served, true, C::another, false},
        {"pinned, cache off, no address, cached", noCache, A::none, true, C::theFile, false},
        {"pinned, cache off, served", noCache, A::served, true, C::nothing, true},
        {"not pinned, served", online, A::served, false, C::nothing, true},
        {"not pinned, served and cached unchecked", online, A::served, false, C::theFile, true},
        {"not pinned, offline, cached unchecked", offline, A::served, false, C::theFile, false},
        {"not pinned, offline, cached as checked", offline, A::served, false, C::theFileRecorded, true},
        {"not pinned, offline, another file cached as checked", offline, A::served, false, C::another, false},
        {"not pinned, no address, cached as checked", online, A::none, false, C::theFileRecorded, true},
        {"not pinned, no address, not cached", online, A::none, false, C::nothing, false},
        {"not pinned, cache off, served", noCache, A::served, false, C::nothing, true},
    };
    OrvaneTesting::TempDir folder;
    for (const PinnedRow& row : pinnedRows(folder.path())) {
        StepDownloads downloads;
        const std::string path = StepDownloads::endpointPath(row.key);
        downloads.serve(path, row.file);
        // One image for each download policy, made and dropped in turn (each points the temporary
        // folder at its own while it lives).
        for (const BuildDownloadPolicy policy : {online, offline, noCache}) {
            StepImage image;
            row.wants(image.settings);
            image.settings.downloadPolicy = policy;
            for (const CacheState& state : states) {
                if (state.policy.cacheEnabled != policy.cacheEnabled ||
                    state.policy.offline != policy.offline)
                    continue;
                const std::string label = row.row + " / " + row.key + ": " + state.what;
                const std::string address = state.address == A::served         ? downloads.url(path)
                                            : state.address == A::notAnAddress ? "not an address"
                                                                               : "";
                if (state.pinned)
                    downloads.setEndpoint(row.key, address, int64_t(row.file.size()),
                                          OrvaneTesting::sha256Hex(row.file));
                else
                    downloads.setEndpoint(row.key, address);
                fs::remove_all(downloads.cacheDir());
                if (state.cached != C::nothing) {
                    auto bytes = row.file;
                    const auto recorded = OrvaneTesting::sha256Hex(bytes);
                    if (state.cached == C::another)
                        bytes[bytes.size() / 2] ^= 0x5A;
                    OrvaneTesting::writeFile(downloads.cacheDir() / row.cacheKey, bytes);
                    if (state.cached != C::theFile)
                        OrvaneTesting::writeText(downloads.cacheDir() / (row.cacheKey + ".sha256"),
                                                 recorded + "\n");
                }
                const auto missing = image.missingInputs(row.row);
                bool fetched = true;
                std::string failure;
                try {
                    row.fetch(image.context());
                } catch (const std::exception& e) {
                    fetched = false;
                    failure = e.what();
                }
                EXPECT_EQ(missing.empty(), state.canBeHad) << label;
                EXPECT_EQ(fetched, state.canBeHad) << label << ": " << failure;
                if (state.address == A::none && !missing.empty())
                    EXPECT_EQ(missing.front().what, "the download address of \"" + row.key + "\" (test)")
                        << label;
                // A copy fetched without a pin is recorded as it was checked, for later builds.
                if (!state.pinned && fetched && policy.cacheEnabled)
                    EXPECT_EQ(OrvaneTesting::readFile(downloads.cacheDir() / (row.cacheKey + ".sha256")),
                              OrvaneTesting::bytesOfText(OrvaneTesting::sha256Hex(row.file) + "\n"))
                        << label;
            }
        }
    }
}
