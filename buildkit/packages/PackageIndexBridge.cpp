/*
 * Turns catalog entries into index entries and back, and adds digests from a local folder of
 * archives. On the way out, indexEntry joins an entry with the static tables, picks a recipe and
 * derives capabilities and tier from it. The host-install block written there is what catalogEntry
 * later reads to rebuild the source, so the two must agree on its strings. Hashing is a separate
 * step on a copy of a finished index.
 */
#include "buildkit/packages/PackageIndexBridge.hpp"

#include <algorithm>

#include "amigapkg/signing/IndexSigning.hpp"
#include "amigapkg/text/UnicodeText.hpp"
#include "buildkit/model/ControlCharacters.hpp"
#include "buildkit/packages/AminetArchiveNames.hpp"
#include "buildkit/packages/PackageRecipeConverter.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

using AmigaPkg::PackageIndex;
using AmigaPkg::PackageRecipe;
using AmigaPkg::PackageRecipeCapability;
namespace Ops = AmigaPkg::RecipeOps;

namespace PackageDependencyGraph {

// Keyed by exact package id. A dependency may be a name from provides() instead of an id: "igame"
// asks for "texteditor.mcc", which both "texteditormcc" and "texteditormcc68k" list there. A name
// changed in one table must change in the other.
const std::map<std::string, std::vector<PackageIndex::Dependency>>& deps() {
    // Built once, on the first call; the returned reference stays good until the program ends.
    static const std::map<std::string, std::vector<PackageIndex::Dependency>> table = [] {
        auto list = [](std::initializer_list<const char*> ids) {
            std::vector<PackageIndex::Dependency> out;
            for (const char* id : ids)
                out.push_back({id, std::nullopt});
            return out;
        };
        return std::map<std::string, std::vector<PackageIndex::Dependency>>{
            {"igame", list({"mui38", "texteditor.mcc", "nlist.mcc", "betterstring.mcc"})},
            {"amigaamp", list({"asyncio", "mpega"})},
            {"riva", list({"mpega"})},
            {"bass", list({"scummvm"})},
            {"fotaq", list({"scummvm"})},
            {"lure", list({"scummvm"})},
            {"dreamweb", list({"scummvm"})},
            {"ibrowse", list({"amissl"})},
            {"diz2ur", list({"mui38"})},
        };
    }();
    return table;
}

const std::map<std::string, std::vector<std::string>>& provides() {
    static const std::map<std::string, std::vector<std::string>> table{
        {"texteditormcc", {"texteditor.mcc"}},
        {"texteditormcc68k", {"texteditor.mcc"}},
        {"nlistmcc", {"nlist.mcc"}},
        {"nlistmcc68k", {"nlist.mcc"}},
        {"betterstringmcc", {"betterstring.mcc"}},
        {"betterstringmcc68k", {"betterstring.mcc"}},
    };
    return table;
}

// The "68k" variants listed in provides() have no row here, so they get no CPU requirement.
const std::map<std::string, std::string>& minCPU() {
    static const std::map<std::string, std::string> table{
        {"texteditormcc", "68020"}, {"nlistmcc", "68020"}, {"betterstringmcc", "68020"}};
    return table;
}

std::optional<PackageIndex::Requirements> requirements(const std::string& id) {
    const auto it = minCPU().find(id);
    if (it == minCPU().end())
        return std::nullopt;
    PackageIndex::Requirements r;
    r.minCPU = it->second;
    return r;
}

} // namespace PackageDependencyGraph

namespace PackageIndexBridge {

namespace {

// The drawer loses its "3" on the way to Programs/AmigaAMP, so the icon is renamed too: Workbench
// pairs a drawer with the .info file of the same name beside it.
PackageRecipe amigaAMPRecipe() {
    return {1,
            {{Ops::CopyTree{"AmigaAMP3", "Programs/AmigaAMP"}},
             {Ops::CopyGlob{"AmigaAMP3.info", "Programs", false, "AmigaAMP.info", std::nullopt}}}};
}

// The library and the ENVARC icon lie inside the tree copied first; they are placed a second time
// where the system looks for them.
PackageRecipe rcFTPdRecipe() {
    return {1,
            {{Ops::CopyTree{"RCFTPd", "Programs/RCFTPd"}},
             {Ops::PlaceFile{"RCFTPd.info", "Programs", std::nullopt}},
             {Ops::PlaceFile{"RCFTPd/libs/taglist.library", "Libs", std::nullopt}},
             {Ops::PlaceFile{"RCFTPd/ENVARC/Sys/def_rc-ftpd.info", "Prefs/Env-Archive/Sys", std::nullopt}}}};
}

PackageRecipe goVDRecipe() {
    return {
        1,
        {{Ops::CopyTree{"GoVD", "Programs/GoVD"}}, {Ops::PlaceFile{"GoVD.info", "Programs", std::nullopt}}}};
}

// Both the program's own drawer and the system Libs receive the master library and the versioned
// ones. amissl_v362.library also matches the `*.library` pattern, so it arrives under its own name
// and once more as amissl_v5.library in both places. A newer archive with another version number
// needs `v362` changed.
PackageRecipe amiSSLRecipe() {
    const std::string master = "AmiSSL/Libs/AmigaOS3/amisslmaster.library";
    const std::string libs = "AmiSSL/Libs/AmigaOS3/AmiSSL/68020-40/*.library";
    const std::string v362 = "AmiSSL/Libs/AmigaOS3/AmiSSL/68020-40/amissl_v362.library";
    return {1,
            {{Ops::PlaceFile{master, "Programs/AmiSSL/Libs", std::nullopt}},
             {Ops::PlaceFile{master, "Libs", std::nullopt}},
             {Ops::CopyGlob{libs, "Programs/AmiSSL/Libs/AmiSSL", false, std::nullopt, std::nullopt}},
             {Ops::CopyGlob{libs, "Libs/AmiSSL", false, std::nullopt, std::nullopt}},
             {Ops::CopyGlob{v362, "Libs/AmiSSL", false, "amissl_v5.library", std::nullopt}},
             {Ops::CopyGlob{v362, "Programs/AmiSSL/Libs/AmiSSL", false, "amissl_v5.library", std::nullopt}},
             {Ops::CopyTree{"AmiSSL/Certs", "Programs/AmiSSL/Certs"}},
             {Ops::PlaceFile{"AmiSSL/C/AmigaOS3/OpenSSL", "C", std::nullopt}},
             {Ops::PlaceFile{"AmiSSL.info", "Programs", std::nullopt}}}};
}

// Two builds share one destination: whichever is chosen ends up as Libs/mpega.library, so programs
// open it by one name on any CPU.
PackageRecipe mpegaRecipe() {
    return {1,
            {{Ops::CpuPlaceFile{"mpega_library/libs/mpega040FPU.library",
                                "mpega_library/libs/mpega020.library", "Libs", "mpega.library"}}}};
}

// The three sourceType strings are the ones catalogEntry compares against; a spelling it does not
// know makes it drop the entry. Id, name, version, group and description are left out because the
// index entry itself holds them.
PackageIndex::HostInstall hostInstall(const PackageInstall& entry) {
    PackageIndex::HostInstall h;
    if (const auto* a = entry.source.aminet()) {
        h.sourceType = "aminet";
        h.aminetPath = a->path;
        h.primaryURL = a->primaryURL;
        h.backupURL = a->backupURL;
    } else if (const auto* d = entry.source.direct()) {
        h.sourceType = "direct";
        h.directURL = d->url;
        h.archiveName = d->archiveName;
    } else {
        h.sourceType = "scriptManaged";
    }
    h.userVisible = entry.isUserVisible;
    if (entry.networkStackRequirement)
        h.networkStack = rawString(*entry.networkStackRequirement);
    h.md5 = entry.md5Hash;
    h.alternateMD5 = entry.alternateMD5Hashes;
    h.userDefined = entry.isUserDefined;
    return h;
}

// One such capability is enough, whatever else the recipe needs.
bool isTierB(const std::vector<std::string>& capabilities) {
    return std::any_of(capabilities.begin(), capabilities.end(), [](const std::string& c) {
        return c == PackageRecipeCapability::hostBuiltin || c == PackageRecipeCapability::iconPatch ||
               c == PackageRecipeCapability::adfUnwrap;
    });
}

} // namespace

// Recipe sources are tried in a fixed order, and the first hit wins: the rules table, the explicit
// archive kinds, then the two recipes chosen by id. The first two need an archive name; the last
// two do not.
PackageIndex::Entry indexEntry(const PackageInstall& entry, const std::optional<std::string>& rulesCSV) {
    PackageIndex::Entry e;
    e.id = entry.id;
    // "-" stands for no version, and catalogEntry turns it back into none.
    e.version = entry.version.value_or("-");
    e.name = entry.name;
    e.category = entry.group;
    e.description = entry.description;
    e.requirements = PackageDependencyGraph::requirements(entry.id);
    if (const auto it = PackageDependencyGraph::deps().find(entry.id);
        it != PackageDependencyGraph::deps().end())
        e.deps = it->second;
    if (const auto it = PackageDependencyGraph::provides().find(entry.id);
        it != PackageDependencyGraph::provides().end())
        e.provides = it->second;
    // Digest and size stay empty here for populateArchiveHashes to fill. A script-managed package
    // gets no archive record.
    if (const auto* a = entry.source.aminet())
        e.archive =
            PackageIndex::Archive{std::string(aminetArchiveBase) + a->path, {}, std::nullopt, std::nullopt};
    else if (const auto* d = entry.source.direct())
        e.archive = PackageIndex::Archive{d->url, {}, std::nullopt, std::nullopt};

    const auto archive = entry.archiveBasename();
    std::optional<PackageRecipe> recipe;
    // Remembers that the recipe came from the rules, since its capabilities are then worked out
    // from the archive name as well.
    bool converted = false;
    if (rulesCSV && archive) {
        recipe = PackageRecipeConverter::recipe(*archive, *rulesCSV);
        converted = recipe.has_value();
    }
    if (!recipe && archive) {
        if (const auto kind = AminetExplicitArchive::kind(*archive)) {
            using C = AminetExplicitArchive::Kind::Case;
            switch (kind->kind) {
            case C::simpleApp:
                recipe = PackageRecipeConverter::simpleAppRecipe(kind->appName, kind->destPath);
                break;
            case C::amigaAMP:
                recipe = amigaAMPRecipe();
                break;
            case C::rcFTPd:
                recipe = rcFTPdRecipe();
                break;
            case C::goVD:
                recipe = goVDRecipe();
                break;
            }
        }
    }
    if (!recipe && entry.id == "amissl")
        recipe = amiSSLRecipe();
    if (!recipe && entry.id == "mpega")
        recipe = mpegaRecipe();

    // `converted` is set only when there is an archive name and a recipe, so both can be
    // dereferenced. With no recipe at all the entry is marked hostBuiltin, which also puts it in
    // tier B below.
    if (converted)
        e.requiredCapabilities = PackageRecipeConverter::capabilities(*archive, *recipe);
    else if (recipe)
        e.requiredCapabilities = PackageRecipeCapability::required(*recipe);
    else
        e.requiredCapabilities = {std::string(PackageRecipeCapability::hostBuiltin)};
    e.recipe = recipe;
    e.tier = isTierB(e.requiredCapabilities) ? "B" : "A";
    e.install = hostInstall(entry);
    return e;
}

// Catalog order is kept and duplicates are not merged. Ids are lower-cased before the lookup, so
// the build-option-only set has to hold lower-case ids.
PackageIndex generateIndex(const std::vector<PackageInstall>& catalog, int64_t indexVersion,
                           const std::string& generated, const std::optional<std::string>& rulesCSV) {
    PackageIndex index;
    index.schema = 1;
    index.generated = generated;
    index.indexVersion = indexVersion;
    for (const auto& entry : catalog)
        if (!PackageInstallCatalog::buildOptionOnlyIDs().count(AmigaPkg::lowercased(entry.id)))
            index.packages.push_back(indexEntry(entry, rulesCSV));
    return index;
}

// Works on a copy, so the caller's index is unchanged. An entry that is skipped for whatever
// reason (no install data, no archive name, no file, unreadable file, differing digest) keeps the
// archive record it came with.
HashedIndex populateArchiveHashes(const PackageIndex& index, const fs::path& archivesDir,
                                  const std::function<void(const std::string&)>& log,
                                  const std::set<std::string>& filledLocally) {
    // Lower-cased file name to real path, so "Foo.LHA" on disk serves an entry asking for
    // "foo.lha". Where two names differ only in case, the one listed last wins, and directory
    // order is unspecified. A folder that cannot be listed leaves the map empty and the index as
    // it was.
    std::map<std::string, fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(archivesDir, ec), end; !ec && it != end; it.increment(ec))
        files[AmigaPkg::lowercased(it->path().filename().string())] = it->path();

    HashedIndex out{index, {}};
    for (auto& entry : out.index.packages) {
        if (!entry.install)
            continue;
        const auto name = entry.install->archiveBasename();
        if (!name)
            continue;
        const auto found = files.find(AmigaPkg::lowercased(*name));
        if (found == files.end())
            continue;
        std::error_code typeError;
        // Only a plain file is hashed: a link could name any host file, a FIFO would block.
        if (fs::symlink_status(found->second, typeError).type() != fs::file_type::regular)
            continue;
        std::string digest;
        try {
            digest = AmigaPkg::IndexSigning::sha256HexOfFile(found->second);
        } catch (...) {
            continue;
        }
        // A size that cannot be read does not hold back the digest; it is just left out.
        std::error_code sizeError;
        const auto size = fs::file_size(found->second, sizeError);
        const std::optional<int64_t> sizeBytes =
            sizeError ? std::nullopt : std::optional<int64_t>(static_cast<int64_t>(size));
        PackageIndex::Archive archive = entry.archive.value_or(PackageIndex::Archive{});
        // Clearing the old values makes the comparison below pass over this entry, so the new
        // digest and size go in. Only the local copy is cleared, and only once the file has been
        // hashed; with no file present the earlier digest stays.
        if (filledLocally.count(entry.id)) {
            archive.sha256.reset();
            archive.sizeBytes.reset();
        }
        // A stored digest in capitals still matches, and keeps its spelling because the code below
        // writes a digest only where none exists.
        if (archive.sha256 && AmigaPkg::lowercased(*archive.sha256) != digest) {
            // The signed digest is what the Amiga side trusts; a local file that differs must not
            // take its place.
            if (log)
                log("==> WARN: " + found->second.filename().string() +
                    " does not match the signed digest of " + entry.id + "; keeping the signed digest");
            continue;
        }
        // Without a digest, both values come from the file, replacing a size that stood alone.
        // With a matching digest, only a missing size is added; a size already present is neither
        // changed nor compared.
        if (!archive.sha256) {
            archive.sha256 = digest;
            archive.sizeBytes = sizeBytes;
        } else if (!archive.sizeBytes) {
            archive.sizeBytes = sizeBytes;
        }
        entry.archive = archive;
        // Reached also when the file merely confirmed an existing digest, so the list names the
        // entries whose file was accepted.
        out.hashed.push_back(entry.id);
    }
    return out;
}

// Gives nothing when the install block is missing, its source type is unknown, or the path or
// address that type needs is absent. The source is rebuilt from that block, not from the archive
// record. Dependencies, provides, requirements and recipe are not carried over, so a round trip
// through the catalog does not preserve them by itself.
std::optional<PackageInstall> catalogEntry(const PackageIndex::Entry& e) {
    if (!e.install)
        return std::nullopt;
    const auto& h = *e.install;
    PackageInstall entry;
    if (h.sourceType == "aminet") {
        if (!h.aminetPath)
            return std::nullopt;
        entry.source = {PackageInstallSource::Aminet{*h.aminetPath, h.primaryURL, h.backupURL}};
    } else if (h.sourceType == "direct") {
        // An address with a control character makes no archive name (archiveBasename refuses it).
        if (!h.directURL || hasControlCharacter(*h.directURL))
            return std::nullopt;
        entry.source = {PackageInstallSource::Direct{*h.directURL, h.archiveName}};
    } else if (h.sourceType == "scriptManaged") {
        entry.source = {PackageInstallSource::ScriptManaged{}};
    } else {
        return std::nullopt;
    }
    entry.id = e.id;
    entry.name = e.name;
    entry.description = e.description;
    entry.group = e.category;
    entry.isUserVisible = h.userVisible;
    if (h.networkStack)
        entry.networkStackRequirement = fromRawValue<NetworkStack>(*h.networkStack);
    entry.md5Hash = h.md5;
    entry.alternateMD5Hashes = h.alternateMD5;
    entry.isUserDefined = h.userDefined;
    if (e.version != "-")
        entry.version = e.version;
    return entry;
}

// Unusable entries are skipped, so the result can be shorter than the index and positions in the
// two need not match.
std::vector<PackageInstall> packages(const PackageIndex& index) {
    std::vector<PackageInstall> out;
    for (const auto& e : index.packages)
        if (auto entry = catalogEntry(e))
            out.push_back(std::move(*entry));
    return out;
}

} // namespace PackageIndexBridge

} // namespace BuildKit
