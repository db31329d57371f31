/*
 * Turns the text of a package catalogue into a PackageIndex and back, and works out the file name
 * of a package's archive. decode() parses under fixed limits and hands each package to
 * readEntry(), which takes members through JsonValue, so a bad one throws before any index is
 * returned. encoded() goes the other way through writeEntry(). The two sides share no table of
 * keys: a member added to one must be added to the other, or a round trip loses it.
 * archiveBasename() works on decoded data and applies the same name rule as readEntry().
 */
#include "amigapkg/index/PackageIndex.hpp"

#include "amigapkg/index/PackageID.hpp"
#include "amigapkg/json/StrictJson.hpp"

namespace AmigaPkg {

namespace {

// A large index is a few MiB; the cap only keeps a hostile file from exhausting memory.
constexpr JsonLimits kIndexLimits{64 * 1024 * 1024, 64};

// Only absence gives an empty result. A value of the wrong type, such as a number here, still
// fails the decode; the two helpers below work the same way.
std::optional<std::string> optString(const JsonValue& v, std::string_view key) {
    if (auto m = v.optional(key))
        return m->string();
    return std::nullopt;
}

std::optional<int64_t> optInt(const JsonValue& v, std::string_view key) {
    if (auto m = v.optional(key))
        return m->int64();
    return std::nullopt;
}

std::optional<bool> optBool(const JsonValue& v, std::string_view key) {
    if (auto m = v.optional(key))
        return m->boolean();
    return std::nullopt;
}

// The key is required even when the list is empty, which is why writeEntry() writes empty lists
// too.
std::vector<std::string> strings(const JsonValue& v, std::string_view key) {
    std::vector<std::string> out;
    for (const auto& item : v.member(key).array())
        out.push_back(item.string());
    return out;
}

// The object check comes before the reader, so a number or a list under the key fails here even
// for a reader that asks for optional keys alone, like readRequirements().
template <class T, class Read>
std::optional<T> optObject(const JsonValue& v, std::string_view key, Read read) {
    if (auto m = v.optional(key)) {
        m->requireObject();
        return read(*m);
    }
    return std::nullopt;
}

// The values fill the struct by position. Several neighbours have the same type, so swapping minKS
// and minCPU, for example, would compile and silently mix them up.
PackageIndex::Requirements readRequirements(const JsonValue& v) {
    return {optString(v, "minKS"), optString(v, "minCPU"), optInt(v, "chipRAMKB"),
            optBool(v, "network"), optBool(v, "amiSSL"),   optString(v, "architecture")};
}

PackageIndex::Archive readArchive(const JsonValue& v) {
    return {v.member("url").string(), strings(v, "mirrors"), optString(v, "sha256"), optInt(v, "sizeBytes")};
}

// The two flags and alternateMD5 must be present in the JSON; the defaults in the struct serve
// only values built in code. sourceType is kept as read, and a name archiveBasename() does not
// know simply yields no file name.
PackageIndex::HostInstall readHostInstall(const JsonValue& v) {
    PackageIndex::HostInstall h;
    h.sourceType = v.member("sourceType").string();
    h.aminetPath = optString(v, "aminetPath");
    h.primaryURL = optString(v, "primaryURL");
    h.backupURL = optString(v, "backupURL");
    h.directURL = optString(v, "directURL");
    h.archiveName = optString(v, "archiveName");
    h.userVisible = v.member("userVisible").boolean();
    h.networkStack = optString(v, "networkStack");
    h.md5 = optString(v, "md5");
    h.alternateMD5 = strings(v, "alternateMD5");
    h.userDefined = v.member("userDefined").boolean();
    return h;
}

PackageIndex::Entry readEntry(const JsonValue& v) {
    v.requireObject();
    PackageIndex::Entry e;
    // Kept as a JsonValue and not only as text, so that fail() can report the error at this
    // member.
    const JsonValue id = v.member("id");
    e.id = id.string();
    // Ids become file names on the Amiga volume and on the host.
    if (!isSafePackageID(e.id))
        id.fail("unsafe package id \"" + e.id + "\"");
    e.version = v.member("version").string();
    e.sortVersion = optString(v, "sortVersion");
    e.name = v.member("name").string();
    e.category = v.member("category").string();
    e.description = v.member("description").string();
    e.requirements = optObject<PackageIndex::Requirements>(v, "requirements", readRequirements);
    for (const auto& dep : v.member("deps").array()) {
        dep.requireObject();
        e.deps.push_back({dep.member("id").string(), optString(dep, "min")});
    }
    e.conflicts = strings(v, "conflicts");
    e.provides = strings(v, "provides");
    e.archive = optObject<PackageIndex::Archive>(v, "archive", readArchive);
    e.recipe = optObject<PackageIndex::Recipe>(v, "recipe", readRecipe);
    e.requiredCapabilities = strings(v, "requiredCapabilities");
    e.tier = optString(v, "tier");
    e.install = optObject<PackageIndex::HostInstall>(v, "install", readHostInstall);
    e.added = optString(v, "added");
    return e;
}

// An absent value leaves its key out altogether; no null is written.
void put(nlohmann::json& out, const char* key, const std::optional<std::string>& v) {
    if (v)
        out[key] = *v;
}
void put(nlohmann::json& out, const char* key, const std::optional<int64_t>& v) {
    if (v)
        out[key] = *v;
}
// The test is for presence, not for truth: a stored false is written as false and stays distinct
// from an absent value.
void put(nlohmann::json& out, const char* key, const std::optional<bool>& v) {
    if (v)
        out[key] = *v;
}

nlohmann::json writeEntry(const PackageIndex::Entry& e) {
    nlohmann::json out = nlohmann::json::object();
    out["id"] = e.id;
    out["version"] = e.version;
    put(out, "sortVersion", e.sortVersion);
    out["name"] = e.name;
    out["category"] = e.category;
    out["description"] = e.description;
    if (const auto& r = e.requirements) {
        nlohmann::json req = nlohmann::json::object();
        put(req, "minKS", r->minKS);
        put(req, "minCPU", r->minCPU);
        put(req, "chipRAMKB", r->chipRAMKB);
        put(req, "network", r->network);
        put(req, "amiSSL", r->amiSSL);
        put(req, "architecture", r->architecture);
        out["requirements"] = std::move(req);
    }
    // Starts as an array on purpose of the format: a default json value is null, and with no
    // dependencies it would stay null, which the reader rejects for a required key.
    nlohmann::json deps = nlohmann::json::array();
    for (const auto& d : e.deps) {
        nlohmann::json dep = nlohmann::json::object();
        dep["id"] = d.id;
        put(dep, "min", d.min);
        deps.push_back(std::move(dep));
    }
    out["deps"] = std::move(deps);
    out["conflicts"] = e.conflicts;
    out["provides"] = e.provides;
    if (const auto& a = e.archive) {
        nlohmann::json archive = nlohmann::json::object();
        archive["url"] = a->url;
        archive["mirrors"] = a->mirrors;
        put(archive, "sha256", a->sha256);
        put(archive, "sizeBytes", a->sizeBytes);
        out["archive"] = std::move(archive);
    }
    if (e.recipe)
        out["recipe"] = writeRecipe(*e.recipe);
    out["requiredCapabilities"] = e.requiredCapabilities;
    put(out, "tier", e.tier);
    if (const auto& h = e.install) {
        nlohmann::json install = nlohmann::json::object();
        install["sourceType"] = h->sourceType;
        put(install, "aminetPath", h->aminetPath);
        put(install, "primaryURL", h->primaryURL);
        put(install, "backupURL", h->backupURL);
        put(install, "directURL", h->directURL);
        put(install, "archiveName", h->archiveName);
        install["userVisible"] = h->userVisible;
        put(install, "networkStack", h->networkStack);
        put(install, "md5", h->md5);
        install["alternateMD5"] = h->alternateMD5;
        install["userDefined"] = h->userDefined;
        out["install"] = std::move(install);
    }
    put(out, "added", e.added);
    return out;
}

// Empty pieces are dropped: "a//b/" gives "a" and "b". The loop runs one step past the last
// character to close the final piece, and tests for the end before it reads text[i]. The pieces
// are views into the text, which must outlive them.
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            if (i > start)
                pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

} // namespace

// Gives nothing for other source types, for an aminet entry without a path, and for a direct entry
// with neither a name nor an address.
std::optional<std::string> PackageIndex::HostInstall::archiveBasename() const {
    std::optional<std::string> name;
    if (sourceType == "aminet") {
        if (!aminetPath)
            return std::nullopt;
        std::string_view path = *aminetPath;
        // Trailing slashes go first, so "util/Tool.lha/" still yields "Tool.lha". A path of
        // slashes alone becomes empty, and the check at the end turns that into no name.
        while (!path.empty() && path.back() == '/')
            path.remove_suffix(1);
        const size_t slash = path.rfind('/');
        name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    } else if (sourceType == "direct") {
        // An explicit archive name wins over one taken from the address.
        if (archiveName) {
            name = *archiveName;
        } else if (directURL) {
            // The query is cut off before the split at "/", since it may hold slashes itself:
            // "dir/Tool.lha?v=a/b" gives "Tool.lha", where splitting first would end at "b".
            const auto queryPieces = nonEmptyPieces(*directURL, '?');
            const std::string_view beforeQuery =
                queryPieces.empty() ? std::string_view(*directURL) : queryPieces[0];
            const auto pathPieces = nonEmptyPieces(beforeQuery, '/');
            if (!pathPieces.empty())
                name = std::string(pathPieces.back());
        }
    }
    // Callers join the answer to their folders: "..", "." or a text holding "/" must not come back.
    if (name && !isSafePackageID(*name))
        return std::nullopt;
    return name;
}

PackageIndex PackageIndex::decode(std::string_view text) {
    const nlohmann::json document = parseJson(text, kIndexLimits);
    const JsonValue root(document);
    root.requireObject();
    PackageIndex index;
    index.schema = root.member("schema").int64();
    index.generated = root.member("generated").string();
    index.indexVersion = root.member("indexVersion").int64();
    // Entries keep the order of the document, and two with the same id are both kept.
    for (const auto& entry : root.member("packages").array())
        index.packages.push_back(readEntry(entry));
    return index;
}

PackageIndex PackageIndex::decode(std::span<const uint8_t> bytes) {
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Text that is not valid UTF-8, possible in an index built in code, makes dump() throw.
std::string PackageIndex::encoded() const {
    nlohmann::json out = nlohmann::json::object();
    out["schema"] = schema;
    out["generated"] = generated;
    out["indexVersion"] = indexVersion;
    // An explicit array, so an index without packages is written as an empty list that decode()
    // accepts.
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& e : packages)
        entries.push_back(writeEntry(e));
    out["packages"] = std::move(entries);
    // nlohmann keeps objects in a std::map (byte order of keys) and never escapes "/".
    return out.dump(2) + "\n";
}

} // namespace AmigaPkg
