/*
 * Fills Prefs/Presets/Backdrops of the staged system from two independent sides. The stock side
 * first copies the pictures it finds out to the host stash, and only then fills the three presets
 * from ordered lists of candidates, so a preset taken from the assets is not stashed in the same
 * run. The resolution side unpacks a Backdrops disk image into a temporary folder, picks the PNG
 * of the exact screen size or else the one nearest in area, and installs it as backdrop.png. It
 * reports success through rtgBackdropPNGInstalled in the shared context. A picture that cannot be
 * found is passed over, while a failed copy into the staged system throws.
 */
#include "buildkit/steps/system/BackdropPresets.hpp"

#include <algorithm>
#include <limits>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

bool existsAsFile(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// A folder that already exists is fine, and a failure is not reported to the caller.
void makeFolders(const fs::path& folder) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
}

// A picture dimension: decimal digits within 32 bits, nothing else.
std::optional<uint64_t> dimension(const std::string& text) {
    // 4294967295 has ten digits, so longer text cannot fit, and the length limit also keeps stoull
    // from throwing on overflow.
    if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return std::nullopt;
    const uint64_t value = std::stoull(text);
    // Ten digits can still be too many: "4294967296" stops here. With both sides within 32 bits,
    // the product of width and height fits in 64 bits.
    if (value > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return value;
}

// Names only, in byte order, so that the first match does not depend on how the host lists the
// folder. An unreadable folder gives an empty list.
std::vector<std::string> sortedNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Relative to the root of the staged system; presetsFolder gives the same place below a host
// folder.
const std::string presetsPath = "Prefs/Presets/Backdrops";

fs::path presetsFolder(const fs::path& folder) {
    return folder / "Prefs" / "Presets" / "Backdrops";
}

// Every source is a file known to be there, so a copy that fails is a disk that fails, and is
// thrown (a backdrop or stash left out would leave the preferences without it, unnamed); so is a
// folder where the picture goes.
void refuseFolderAt(const StagedTree& sys, const std::string& destination) {
    if (sys.isDirectory(destination))
        throw fs::filesystem_error("a folder is in the way of the file", destination,
                                   std::make_error_code(std::errc::is_a_directory));
}

// A place a preset may come from: a file of the staged system, or one of the assets folder.
struct Candidate {
    // Only one of the two fields is filled. An empty `asset` marks a staged file, and the methods
    // test it to choose between the staged tree and the host.
    std::string staged;
    fs::path asset;

    bool isFile(const StagedTree& sys) const {
        return asset.empty() ? sys.isFile(staged) : existsAsFile(asset);
    }
    // The icon is of the same kind as its picture, with the suffix added to the full name:
    // "pattern.iff" gives "pattern.iff.info".
    Candidate icon() const {
        return asset.empty() ? Candidate{staged + ".info", {}} : Candidate{{}, asset.string() + ".info"};
    }
    void copyTo(const StagedTree& sys, const std::string& destination) const {
        refuseFolderAt(sys, destination);
        const bool copied =
            asset.empty() ? sys.copyFile(staged, destination) : sys.copyHostFile(asset, destination);
        if (!copied)
            throw fs::filesystem_error("cannot copy the backdrop", asset.empty() ? fs::path(staged) : asset,
                                       std::make_error_code(std::errc::io_error));
    }
};

// Copies the first existing candidate (and its icon) to `destination` unless a file is there.
void installFirstExisting(const StagedTree& sys, const std::string& destination,
                          const std::vector<Candidate>& candidates) {
    // A preset already there is left as it is, and no icon is added to it either.
    if (sys.isFile(destination))
        return;
    for (const auto& candidate : candidates) {
        if (!candidate.isFile(sys))
            continue;
        candidate.copyTo(sys, destination);
        const Candidate icon = candidate.icon();
        // The icon is optional. exists() is used rather than isFile(), so even a folder of that
        // name only holds the icon back instead of making copyTo throw.
        if (icon.isFile(sys) && !sys.exists(destination + ".info"))
            icon.copyTo(sys, destination + ".info");
        // The list order is the order of preference, so the search ends at the first hit. With no
        // hit nothing is written and nothing is reported.
        return;
    }
}

} // namespace

void BackdropPresets::stashStockBackdrops(FullBuildContext& context) {
    // The staged tree must already be set in the context, as it is dereferenced without a test.
    const StagedTree& sys = *context.systemTree;
    makeFolders(context.backdropStash);
    const auto stash = [&](const std::string& source, const std::string& name) {
        if (!sys.isFile(source))
            return;
        // The old copy is removed so that a later source replaces an earlier one of the same name.
        // If default_pal.iff is in the root, in Backdrops and in Prefs/Presets, the stash ends up
        // with the one from Prefs/Presets.
        EngineFS::removeHostItem(context.backdropStash / name);
        sys.copyOut(source, context.backdropStash / name);
    };
    for (const char* name :
         {"default_pal.iff", "default_ntsc.iff", "default.pal.iff", "default.ntsc.iff", "pattern.iff"})
        stash(name, name);
    for (const char* name : {"default_pal.iff", "default_ntsc.iff", "pattern.iff"}) {
        stash(presetsPath + "/" + name, name);
        stash(std::string("Prefs/Presets/") + name, name);
    }
    // Has to follow the stashing, or the substitutes it installs would be taken for stock
    // pictures.
    installPresets(sys, context.assetsRoot);
}

void BackdropPresets::installPresets(const StagedTree& sys, const fs::path& assetsRoot) {
    const std::string& p = presetsPath;
    const fs::path a = assetsRoot / "AmigaFiles" / "System" / "Prefs" / "Presets" / "Backdrops";
    const auto staged = [](const std::string& path) { return Candidate{path, {}}; };
    const auto asset = [&](const char* name) { return Candidate{{}, a / name}; };
    const std::string presets = "Prefs/Presets/";
    sys.makeDirectories(p);
    // The other video standard is tried before the Presets folder and the assets: a system with
    // only default_ntsc.iff in its root gets that picture as default_pal.iff too.
    installFirstExisting(sys, p + "/default_pal.iff",
                         {staged("default_pal.iff"), staged("default.pal.iff"), staged("default_ntsc.iff"),
                          staged("default.ntsc.iff"), staged(presets + "default_pal.iff"),
                          staged(presets + "default.pal.iff"), asset("default_pal.iff"),
                          asset("default.pal.iff")});
    installFirstExisting(sys, p + "/default_ntsc.iff",
                         {staged("default_ntsc.iff"), staged("default.ntsc.iff"), staged("default_pal.iff"),
                          staged("default.pal.iff"), staged(presets + "default_ntsc.iff"),
                          staged(presets + "default.ntsc.iff"), asset("default_ntsc.iff"),
                          asset("default.ntsc.iff")});
    // Comes last because it can fall back on the two presets filled just above. The assets' own
    // pattern.iff is used only when neither of them is there.
    installFirstExisting(sys, p + "/pattern.iff",
                         {staged("pattern.iff"), staged(p + "/default_pal.iff"),
                          staged(p + "/default_ntsc.iff"), asset("pattern.iff"), asset("default_pal.iff"),
                          asset("default_ntsc.iff")});
}

// Case is ignored and the first name in byte order wins: "Backdrop.adf" comes before
// "Backdrops.adf".
std::optional<fs::path> ResolutionBackdrop::findBackdropsADF(const fs::path& folder) {
    for (const auto& name : sortedNames(folder)) {
        const std::string lower = lowercasedText(name);
        if (lower.starts_with("backdrop") && lower.ends_with(".adf"))
            return folder / name;
    }
    return std::nullopt;
}

std::optional<std::string> ResolutionBackdrop::nearestBackgroundName(std::vector<std::string> names,
                                                                     int64_t width, int64_t height) {
    std::sort(names.begin(), names.end());
    // A negative size counts as zero, which makes the smallest picture the nearest.
    const uint64_t wanted = static_cast<uint64_t>(std::max<int64_t>(width, 0)) *
                            static_cast<uint64_t>(std::max<int64_t>(height, 0));
    std::optional<std::string> best;
    uint64_t bestDistance = 0;
    for (const auto& name : names) {
        // 15 is the length of "background_" (11) plus ".png" (4); for a shorter name the
        // subtraction below would wrap around. "background_1920_1080.png" has 24 characters, so
        // the middle is the 9 characters "1920_1080". The prefix and suffix are not checked here;
        // install() passes only names that have them.
        if (name.size() < 15)
            continue;
        const std::string middle = name.substr(11, name.size() - 15);
        std::vector<std::string> pieces;
        size_t start = 0;
        while (start <= middle.size()) {
            // With no further underscore the cut is clamped to the end, which takes the last piece
            // and ends the loop. Empty pieces are dropped, so "1920__1080" still gives two.
            const size_t cut = std::min(middle.find('_', start), middle.size());
            if (cut > start)
                pieces.push_back(middle.substr(start, cut - start));
            start = cut + 1;
        }
        if (pieces.size() != 2)
            continue;
        const auto w = dimension(pieces[0]);
        const auto h = dimension(pieces[1]);
        if (!w || !h)
            continue;
        const uint64_t area = *w * *h;
        // The values are unsigned, so the smaller is taken from the larger. For 1280x720 (921600),
        // 1024x768 is 135168 away and 1920x1080 is 1152000 away, so 1024x768 wins; the shape of
        // the picture plays no part.
        const uint64_t distance = area > wanted ? area - wanted : wanted - area;
        if (!best || distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

void ResolutionBackdrop::install(FullBuildContext& context) {
    const auto& settings = context.settings;
    if (settings.screenModeIDHex.empty())
        return;
    // An undetected version becomes an empty string, which fails the prefix test and is logged as
    // unknown. "3.2.1" passes as well as "3.2".
    const std::string version = context.detectedWBVersion.value_or("");
    if (!version.starts_with("3.2")) {
        context.log(localized("==> INFO: Resolution backdrop skipped for Workbench version '%@'",
                              {version.empty() ? localized("unknown") : version}));
        return;
    }
    if (settings.screenWidth < 1 || settings.screenHeight < 1) {
        context.log(localized("==> INFO: Resolution backdrop skipped — no screen size"));
        return;
    }
    if (!context.effectiveADFDir)
        return;
    const auto adf = findBackdropsADF(*context.effectiveADFDir);
    if (!adf) {
        context.log(localized("==> INFO: Backdrops ADF not found — resolution backdrop skipped"));
        return;
    }
    const fs::path t = context.stageDir / ("backdrops-adf-png-" + Uuid::random().text());
    // The destructor deletes the unpacked disk on each way out, by return or by exception. The
    // chosen picture lies inside that folder, so it must be copied before this function ends.
    struct Remove {
        fs::path path;
        ~Remove() { EngineFS::removeHostItem(path); }
    } remove{t};
    makeFolders(t);
    // A damaged Backdrops disk gives what could be read of it, or no picture; a host disk that
    // failed under it is thrown, or a picture it cut short would be installed as the backdrop.
    try {
        auto volume = DiskKit::FFSFileSystem::openADF(*adf, true);
        try {
            volume->extractToHost("", t);
        } catch (const std::exception& error) {
            // A disk fault thrown again here passes through the outer catch, which lets it out as
            // well. Other errors stop here, and the search goes on with the files already
            // unpacked.
            if (DiskKit::isDiskFault(error))
                throw;
        }
    } catch (const std::exception& error) {
        if (DiskKit::isDiskFault(error))
            throw;
        return;
    }
    const std::string wantedName = "background_" + std::to_string(settings.screenWidth) + "_" +
                                   std::to_string(settings.screenHeight) + ".png";
    std::optional<fs::path> picture;
    // The exact size is looked for in the top folder first; the test on `picture` keeps the first
    // hit.
    for (const fs::path& candidate : {t / wantedName, presetsFolder(t) / wantedName})
        if (!picture && existsAsFile(candidate))
            picture = candidate;
    if (!picture) {
        std::vector<std::string> backgrounds;
        // The nearest size is sought in the top folder only. These two tests are what make the
        // fixed offsets in nearestBackgroundName valid.
        for (const auto& name : sortedNames(t))
            if (name.starts_with("background_") && name.ends_with(".png"))
                backgrounds.push_back(name);
        if (const auto nearest =
                nearestBackgroundName(backgrounds, settings.screenWidth, settings.screenHeight))
            picture = t / *nearest;
    }
    if (!picture) {
        // Information: the install disks simply carry none for this screen size.
        context.warnInfo(localized(
            "no backdrop PNG found in ADF for %lld"
            "x"
            "%lld",
            {static_cast<long long>(settings.screenWidth), static_cast<long long>(settings.screenHeight)}));
        return;
    }
    const StagedTree& sys = *context.systemTree;
    const std::string destination = presetsPath + "/backdrop.png";
    sys.makeDirectories(presetsPath);
    sys.remove(destination);
    if (!sys.copyHostFile(*picture, destination))
        throw fs::filesystem_error("cannot copy the backdrop", *picture,
                                   std::make_error_code(std::errc::io_error));
    // Set only after the copy has succeeded; the early returns leave the flag as it was.
    context.rtgBackdropPNGInstalled = true;
    context.log(localized("==> Installed resolution backdrop: Prefs/Presets/Backdrops/backdrop.png"));
}

} // namespace BuildKit
