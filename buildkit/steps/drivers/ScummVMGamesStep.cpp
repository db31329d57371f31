/*
 * Downloads, unpacks and copies the chosen ScummVM games to the image, then lists them in
 * scummvm.ini. Games are handled one after another, and one that fails is recorded as left out
 * while the others go on. Only games that arrived whole are passed on to registration, which reads
 * and writes the ini once for all of them. A game is recorded as installed only at the end of that
 * registration. The write estimate and the check for missing inputs go through the same table and
 * the same selection.
 */
#include "buildkit/steps/drivers/ScummVMGamesStep.hpp"

#include <algorithm>
#include <set>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

const char* const filesKey = "scummvm-files";
const char* const iniPath = "Programs/ScummVM/scummvm.ini";

// The file server's address as the endpoint table gives it, without a closing "/".
std::optional<std::string> serverAddress() {
    const auto endpoint = StepEndpoints::current().endpoint(filesKey);
    if (!endpoint.hasUsableAddress())
        return std::nullopt;
    std::string address = endpoint.address;
    // The variants' paths begin with "/", so a closing slash here would double it in the joined
    // URL.
    while (address.ends_with("/"))
        address.pop_back();
    return address;
}

std::set<std::string> selectedPackages(const FullBuildContext& context) {
    std::set<std::string> ids;
    // Lower-casing lets the ids be looked up directly by the catalogue's pkgID values, which are
    // all lower case.
    for (const auto& package : context.settings.resolvedPackages)
        ids.insert(lowercasedText(package.id));
    return ids;
}

// The game as the package list names it.
std::string displayName(const ClassicScummVMGamesStep::Game& game) {
    return PackageInstallCatalog::displayName(game.pkgID);
}

std::vector<fs::directory_entry> visibleEntries(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    // An unreadable folder ends the loop through ec without throwing and gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (!it->path().filename().string().starts_with("."))
            entries.push_back(*it);
    // The order in which a directory is iterated is unspecified; sorting makes the copy order and
    // the log the same on each run.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename().string() < b.path().filename().string();
    });
    return entries;
}

} // namespace

ClassicScummVMGamesStep::ClassicScummVMGamesStep()
    : GatedBuildStep("scummvm-games", StepGates::scummvmGames) {}

// Steps over a wrapping folder inside a ZIP. It goes down one level only, and a link to a folder
// does not count as one.
fs::path ClassicScummVMGamesStep::contentRoot(const fs::path& folder) {
    const auto entries = visibleEntries(folder);
    std::error_code ec;
    if (entries.size() == 1 &&
        fs::symlink_status(entries.front().path(), ec).type() == fs::file_type::directory)
        return entries.front().path();
    return folder;
}

void ClassicScummVMGamesStep::run(FullBuildContext& context) {
    const auto selected = selectedPackages(context);
    const auto locales = localeCodes(context.settings.localesCSV);
    std::error_code ec;
    const auto size = fs::file_size(context.imageURL, ec);
    // If the size cannot be read, 0 stands for it, which rules out the CD editions in
    // chooseVariant.
    const int64_t imageSize = ec ? 0 : static_cast<int64_t>(size);
    // The pointers lead into the static catalogue, so they remain valid until registerGames has
    // used them.
    std::vector<std::pair<const Game*, const Variant*>> installed;
    for (const auto& game : catalogue()) {
        if (!selected.count(game.pkgID))
            continue;
        const Variant& variant = chooseVariant(game, locales, imageSize);
        // The zip name identifies the edition; only a choice other than the floppy one is logged.
        if (variant.zip != game.floppy.zip)
            context.log(
                localized("==> ScummVM game: %@ — %@ variant", {game.pkgID, variant.descriptionSuffix}));
        if (installGame(game, variant, context))
            installed.emplace_back(&game, &variant);
    }
    if (!installed.empty())
        registerGames(installed, context);
}

void ClassicScummVMGamesStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    const auto selected = selectedPackages(context);
    const auto locales = localeCodes(context.settings.localesCSV);
    for (const auto& game : catalogue()) {
        if (!selected.count(game.pkgID))
            continue;
        // The size comes from the settings here, whereas run measures the image file. Both feed
        // the same threshold in chooseVariant.
        const Variant& variant = chooseVariant(game, locales, context.settings.totalBytes);
        // Only an archive already in the cache can be looked into, so a game still to be
        // downloaded adds nothing to the estimate.
        const auto zip = cachedDownload(variant.zip);
        if (!zip)
            continue;
        WrittenFiles unpacked;
        unpacked.addZip(*zip);
        writes.image.add(unpacked);
        // The one extra folder is the game's own below Games.
        writes.image.folders += 1;
        std::error_code ec;
        // Added after the image's share was taken: the ZIP itself is copied to the staging folder
        // but never to the image.
        unpacked.addFile(int64_t(fs::file_size(*zip, ec)));
        writes.addScratch(std::move(unpacked));
    }
    writes.smallFiles(1);
}

bool ClassicScummVMGamesStep::installGame(const Game& game, const Variant& variant,
                                          FullBuildContext& context) {
    context.log(localized("==> ScummVM game: downloading %@", {variant.zip}));
    const auto server = serverAddress();
    const std::string url = server ? *server + variant.path : "";
    CachedEngineAssetRequest request;
    // The ZIP name serves as cache key, so each edition of a game has its own cache entry.
    request.logicalID = "scummvm-game-" + variant.zip;
    request.cacheKey = variant.zip;
    // Without an address only a copy already in the cache can serve.
    if (server)
        request.candidateURLs = {url};
    request.transport = EngineDownloadTransport::urlSession;
    request.requirement = EngineAssetRequirement::optional;
    fs::path archive;
    try {
        archive =
            EngineDownloadCache::fetch(request, context.settings.downloadPolicy, context.log, context.stop)
                .fileURL;
    } catch (const EngineDownloadError&) {
        context.warnLeftOut(game.pkgID, localized("its download failed"),
                            localized("ScummVM game: download failed from %@",
                                      {server ? url : localized("(no address set for \"%@\")", {filesKey})}));
        return false;
    }

    // The random part gives each call a folder of its own, even for the same game.
    const fs::path work = context.stageDir / ("game-" + game.pkgID + "-" + Uuid::random().text());
    // Removes the work folder on each way out, the early returns and exceptions included.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() { removeItemIgnoringErrors(folder); }
    } cleanup{work};
    std::vector<std::string> notUnpacked;
    try {
        fs::create_directories(work);
        // Unpacking works on a copy, so the cached archive is left as it was. The copy is deleted
        // right after, before the files go to the image.
        DiskKit::copyHostFile(archive, work / variant.zip);
        notUnpacked = EngineUnpack::zip(work / variant.zip, work / "unpacked");
        fs::remove(work / variant.zip);
    } catch (const std::exception&) {
        context.warnLeftOut(game.pkgID, localized("%@ could not be unpacked", {variant.zip}),
                            localized("ScummVM game: extraction failed for %@", {variant.zip}));
        return false;
    }
    EngineUnpack::warnNotUnpacked(context, game.pkgID, notUnpacked);

    const std::string folder = "Games/" + game.dirName;
    std::set<std::string> names;
    std::vector<std::string> notCopied;
    for (const auto& entry : visibleEntries(contentRoot(work / "unpacked"))) {
        std::error_code typeError;
        const std::string name = entry.path().filename().string();
        // Only files at the top level of the content root are copied; folders and documentation
        // are passed over.
        if (fs::symlink_status(entry.path(), typeError).type() == fs::file_type::directory ||
            isDocumentationFile(name))
            continue;
        try {
            StepFiles::writeBack(context, entry.path(), context.bootPart, folder + "/" + name);
            // Recorded only after the write succeeded, so names holds what truly reached the
            // image. Lower case makes the check below independent of the packer's spelling.
            names.insert(lowercasedText(name));
        } catch (const std::exception& e) {
            // Told to the record below, with every file that did not go.
            context.warnInfo(localized("ScummVM game: %@ not copied to %@ (%@)", {name, folder, e.what()}));
            notCopied.push_back(name);
        }
    }
    // Joins the required files that are absent, whether the ZIP lacked them or their copy failed.
    // If sky.cpt does not arrive for the CD edition of "bass", the text is "sky.cpt". Returning
    // here keeps the game from being recorded a second time below.
    std::string missing;
    for (const auto& name : variant.validate)
        if (!names.count(lowercasedText(name)))
            missing += (missing.empty() ? "" : ", ") + name;
    if (!missing.empty()) {
        context.warnLeftOut(
            game.pkgID, localized("these of its files did not reach the image: %@", {missing}),
            localized("ScummVM game: %@ missing required file(s): %@", {variant.zip, missing}));
        return false;
    }
    // A file outside the validate list that failed to copy also leaves the game out. The warnings
    // were given in the loop, so only the record is written here.
    if (!notCopied.empty()) {
        std::string list;
        for (const auto& name : notCopied)
            list += (list.empty() ? "" : ", ") + name;
        context.outcome.leftOut(game.pkgID,
                                localized("these of its files did not reach the image: %@", {list}));
        return false;
    }
    context.log(localized("==> ScummVM game: %lld file(s) installed to %@",
                          {static_cast<long long>(names.size()), game.dirName}));
    return true;
}

void ClassicScummVMGamesStep::registerGames(
    const std::vector<std::pair<const Game*, const Variant*>>& installed, FullBuildContext& context) {
    const auto ini = StepFiles::readImageText(context, context.bootPart, iniPath, "pull-");
    // Without a readable ini no section can be added, so each game is recorded as left out
    // although its files are on the image.
    if (ini.state != StepFiles::ImageText::State::text) {
        context.warnInfo(localized("ScummVM: scummvm.ini not found on image — game entries not applied"));
        for (const auto& entry : installed)
            context.outcome.leftOut(entry.first->pkgID,
                                    localized("ScummVM has no scummvm.ini on the image to list it in"));
        return;
    }
    std::string text = ini.text;
    bool added = false;
    for (const auto& [game, variant] : installed) {
        // The section header is the test for a game already listed. Its entry stays untouched, and
        // the game still counts as installed below.
        if (text.find("[" + game->scummID + "]") != std::string::npos)
            continue;
        text += iniSection(*game, *variant);
        added = true;
        context.log(localized("==> ScummVM: registered [%@] path=SYS:Games/%@ in scummvm.ini",
                              {game->scummID, game->dirName}));
    }
    if (added)
        context.fs().writeText(text, context.bootPart, iniPath);
    // Comes after the write on purpose: if writeText throws, no game has been recorded as
    // installed.
    for (const auto& entry : installed)
        context.outcome.installed(entry.first->pkgID);
}

std::vector<MissingInput> ClassicScummVMGamesStep::missingInputs(const FullBuildContext& context) const {
    if (serverAddress())
        return {};
    const auto selected = selectedPackages(context);
    // All games share one server address, so a single entry stands for them all, named after the
    // first selected game in catalogue order. It only warns, since copies in the cache may still
    // serve.
    for (const auto& game : catalogue())
        if (selected.count(game.pkgID))
            if (auto missing = missingEndpoint(context, filesKey, game.floppy.zip)) {
                missing->warnOnly = true;
                missing->leftOut = displayName(game);
                return {*missing};
            }
    return {};
}

FullBuildStepPtr FullBuildSteps::makeClassicScummVMGamesStep() {
    return std::make_unique<ClassicScummVMGamesStep>();
}

} // namespace BuildKit
