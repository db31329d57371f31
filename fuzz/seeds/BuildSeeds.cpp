// Seeds of the targets reading what a build finds on the user's disks: preference files and a
// resident library to patch, and a Picasso96 installation's settings, driver and board icon. The
// Picasso96 and library files are the test stand-ins (made-up boards, load-file stubs). And the
// download cache's index as the cache writes it.

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/EngineDownloadCacheIndexFile.hpp"
#include "fuzz/seeds/SeedWriter.hpp"
#include "testing/HunkFiles.hpp"
#include "testing/Picasso96StandIns.hpp"

namespace fs = std::filesystem;

namespace OrvaneFuzzSeeds {

namespace {

void append32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (24 - 8 * i)));
}

void appendChunk(Bytes& b, const std::string& id, const Bytes& data) {
    b.insert(b.end(), id.begin(), id.end());
    append32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2 != 0)
        b.push_back(0);
}

// FORM PREF with a PRHD header and the chunk given; `edit` (the target's first byte) picks the
// patch: 0 backdrop, 1 keymap, 2 library name.
Bytes prefsSeed(uint8_t edit, const std::string& id, const Bytes& data) {
    Bytes chunks;
    appendChunk(chunks, "PRHD", Bytes(6, 0));
    appendChunk(chunks, id, data);
    Bytes b{edit, 'F', 'O', 'R', 'M'};
    append32(b, uint32_t(4 + chunks.size()));
    b.insert(b.end(), {'P', 'R', 'E', 'F'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

Bytes withFirst(uint8_t first, const Bytes& rest) {
    Bytes b{first};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

} // namespace

void writeBuildSeeds(const fs::path& out) {
    const fs::path prefs = out / "prefs_patch";
    for (const std::string name : {"", "SYS:Prefs/Patterns/Stone.iff"}) {
        Bytes ptrn(24);
        ptrn[17] = 1;
        ptrn[19] = 0x05;
        ptrn[23] = uint8_t(name.size());
        ptrn.insert(ptrn.end(), name.begin(), name.end());
        save(prefs / ("wbpattern-" + std::to_string(name.size()) + ".prefs"), prefsSeed(0, "PTRN", ptrn));
    }
    Bytes input(44);
    std::copy_n("usa", 3, input.begin());
    save(prefs / "input.prefs", prefsSeed(1, "INPT", input));
    save(prefs / "picasso96api.library",
         withFirst(2, OrvaneTesting::residentLibrary("Picasso96API.library", "Picasso96API 2.1 (1.1.2020)")));

    const fs::path video = out / "video_core";
    save(video / "Picasso96Settings-VideoCore",
         OrvaneTesting::picasso96Settings("VideoCore",
                                          {{0x50001000, 640, 480, "VideoCore: 640x480"},
                                           {0x50011000, 1920, 1080, "VideoCore: 1920x1080 full"}}));
    save(video / "Picasso96Settings-other",
         OrvaneTesting::picasso96Settings("uaegfx", {{0x40001000, 800, 600, "UAE"}}));
    static const char driver[] = "\0\0\x03\xf3$VER: VideoCore 1.5 (1.2.2020)";
    save(video / "VideoCore.card", std::string(driver, sizeof driver));
    save(video / "VideoCore.info",
         OrvaneTesting::toolTypeIcon({"BOARDTYPE=VideoCore", "SETTINGSFILE=Devs:VC"}));

    using Cache = BuildKit::EngineDownloadCache;
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'767'225'600));
    Cache::Metadata index;
    index.files["Emu68-pistorm-1.0.1.zip"] = {
        "Emu68-pistorm-1.0.1.zip",
        "1.0.1",
        "https://github.com/o/r/releases/download/v1.0.1/Emu68-pistorm.zip",
        "urlSession",
        at,
        std::string(64, 'a'),
        123456};
    index.files["lha_68k.lha"] = {"lha_68k.lha",
                                  std::nullopt,
                                  "http://aminet.net/util/arc/lha_68k.lha",
                                  "curl",
                                  at + std::chrono::milliseconds(1500),
                                  std::nullopt,
                                  std::nullopt};
    index.logical["emu68-pistorm"] = {"emu68-pistorm", "1.0.1", "Emu68-pistorm-1.0.1.zip",
                                      "https://github.com/o/r/releases/download/v1.0.1/Emu68-pistorm.zip",
                                      at};
    const fs::path cache = out / "download_cache_index";
    fs::create_directories(cache);
    BuildKit::writeIndexFile(cache, index);
    save(cache / "empty.json", Cache::encodeMetadata({}));
    // Records a damaged or hostile index may hold: a key leaving the folder, one naming another file.
    save(cache / "escapes.json",
         std::string(R"({"files":{"..\/..\/x":{"cacheKey":"..\/..\/x","transport":"curl",)"
                     R"("fetchedAt":1.5},"a":{"cacheKey":"b","transport":"curl","fetchedAt":0}},)"
                     R"("logical":{"l":{"logicalID":"l","cacheKey":"BuildCache-index.json",)"
                     R"("fetchedAt":-3}}})"));
}

} // namespace OrvaneFuzzSeeds
