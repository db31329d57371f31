/*
 * Turns a tab-separated table into package entries, keeps them in one process-wide slot, and
 * answers lookups and offering queries from that slot. The slot is filled by the first packages()
 * call and guarded by a mutex; callers receive a shared pointer to a const list, so a list they
 * hold stays unchanged when setPackages or restoreBuiltInPackages swaps the slot. A table row goes
 * through splitFields, readRow and the duplicate check in readCatalogTable, and one bad row
 * rejects the whole table. Sources and user-defined packages are also converted to and from JSON
 * here, and archive and drawer names are derived from addresses and package names.
 */
#include "buildkit/packages/PackageInstallCatalog.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "amigapkg/text/UnicodeText.hpp"
#include "buildkit/model/ControlCharacters.hpp"
#include "buildkit/model/ResourceFolder.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/ShownText.hpp"

namespace BuildKit {

namespace {

// Keeps the code points of `text` whose Unicode general category `keep` accepts; ill-formed bytes
// are dropped.
template <class Keep> std::string keepCodePoints(std::string_view text, Keep keep) {
    std::string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past one sequence and sets c negative when it is ill-formed, so the loop
        // advances on bad bytes too. In "a", 0xFF, "b" the middle byte is skipped and "ab" comes
        // out. The kept bytes are copied from start to i, not encoded again.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && keep(c))
            out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    return out;
}

bool isLetterOrNumber(UChar32 c) {
    // The mask holds one bit for the code point's category, so a single AND tests all letter and
    // number categories at once. Combining marks belong to neither: an "e" followed by a separate
    // accent keeps just the "e".
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// The download cache names the host file by the archive's name: a NUL would end it early on the
// host, so the file would land under another name than the record keeps (or on another package's
// archive), and "/", "." or ".." would leave the folder.
std::string plainArchiveName(std::string_view name, std::string_view from) {
    // The one caller has already cut the name at its last "/" and replaced an empty name, "." and
    // "..", so from there only a control character can make this throw. The message quotes the
    // whole address, not the name cut from it.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        hasControlCharacter(name))
        throw std::invalid_argument("no archive file name can be made of \"" + DiskKit::shownText(from) +
                                    "\"");
    return std::string(name);
}

std::optional<std::string> optionalText(const JsonValue& object, std::string_view key) {
    if (const auto v = object.optional(key))
        return v->string();
    return std::nullopt;
}

} // namespace

// MARK: PackageInstallSource

PackageInstallSource PackageInstallSource::decode(const JsonValue& value) {
    value.requireObject();
    const JsonValue typeValue = value.member("type");
    const std::string type = typeValue.string();
    if (type == "aminet")
        return {Aminet{value.member("path").string(), optionalText(value, "primaryURL"),
                       optionalText(value, "backupURL")}};
    if (type == "direct")
        return {Direct{value.member("url").string(), optionalText(value, "archiveName")}};
    if (type == "scriptManaged")
        return {ScriptManaged{}};
    // No return follows, so fail() must not come back.
    typeValue.fail("unknown package source type '" + type + "'");
}

Json PackageInstallSource::encode() const {
    Json out = Json::object();
    if (const auto* a = aminet()) {
        out["type"] = "aminet";
        out["path"] = a->path;
        if (a->primaryURL)
            out["primaryURL"] = *a->primaryURL;
        if (a->backupURL)
            out["backupURL"] = *a->backupURL;
    } else if (const auto* d = direct()) {
        out["type"] = "direct";
        out["url"] = d->url;
        if (d->archiveName)
            out["archiveName"] = *d->archiveName;
    } else {
        // With aminet() and direct() both null, ScriptManaged is the only alternative left. A new
        // alternative in the variant would be written as "scriptManaged" here until it gets a
        // branch of its own.
        out["type"] = "scriptManaged";
    }
    return out;
}

// MARK: PackageInstall

std::string PackageInstall::archiveBasename(std::string_view fromURL) {
    // The query and fragment go before the path is split, so a "/" inside them does not count:
    // "a/b.lha?f=x/y" gives "b.lha". Without a "?" find returns npos, and substr then keeps the
    // whole text.
    std::string_view s = fromURL.substr(0, fromURL.find('?'));
    s = s.substr(0, s.find('#'));
    // Trailing slashes are dropped first, so "pkgs/tool.lha/" still gives "tool.lha" and not an
    // empty component.
    while (!s.empty() && s.back() == '/')
        s.remove_suffix(1);
    const size_t slash = s.rfind('/');
    if (slash != std::string_view::npos)
        s = s.substr(slash + 1);
    if (s.empty() || s == "." || s == "..")
        return "package.lha";
    return plainArchiveName(s, fromURL);
}

std::optional<std::string> PackageInstall::archiveBasename() const {
    if (const auto* a = source.aminet()) {
        // A path without "/" is already the file name; "util/boot/CpuBlit.lha" gives
        // "CpuBlit.lha".
        const size_t slash = a->path.rfind('/');
        return slash == std::string::npos ? a->path : a->path.substr(slash + 1);
    }
    // A given archiveName wins. Without one the address is parsed, and that can throw
    // std::invalid_argument.
    if (const auto* d = source.direct())
        return d->archiveName ? *d->archiveName : archiveBasename(d->url);
    return std::nullopt;
}

std::vector<std::string> PackageInstall::acceptedMD5Hashes() const {
    // The set does the sorting and drops repeats. Lower-casing before the insert makes digests
    // that differ only in letter case fall together. An entry without digests gives an empty list.
    std::set<std::string> digests;
    if (md5Hash)
        digests.insert(AmigaPkg::lowercased(*md5Hash));
    for (const auto& digest : alternateMD5Hashes)
        digests.insert(AmigaPkg::lowercased(digest));
    return {digests.begin(), digests.end()};
}

// A direct entry with an empty address returns an empty string, not nullopt, so having a value
// does not mean there is something to download.
std::optional<std::string> PackageInstall::directURL() const {
    if (const auto* d = source.direct())
        return d->url;
    return std::nullopt;
}

// MARK: CustomPackageDefinition

CustomPackageDefinition CustomPackageDefinition::make(std::string name, std::string urlString) {
    // The id must be built before the next line moves `name` away. "My Tool 2" becomes
    // "user-mytool2". Names that differ only in case, blanks or punctuation get the same id, and a
    // name like "!!!" becomes "user-package".
    std::string id = "user-" + slug(name);
    return {std::move(id), std::move(name), std::move(urlString)};
}

std::string CustomPackageDefinition::slug(std::string_view from) {
    std::string s = keepCodePoints(AmigaPkg::lowercased(from), isLetterOrNumber);
    return s.empty() ? "package" : s;
}

// Letter case is kept, unlike in slug(). "My-Tool v1.2" gives "My-Toolv12". Since "/" and ":" are
// dropped as well, the result is a single path component.
std::string CustomPackageDefinition::installFolderName() const {
    std::string s =
        keepCodePoints(name, [](UChar32 c) { return isLetterOrNumber(c) || c == '-' || c == '_'; });
    return s.empty() ? "CustomPackage" : s;
}

// Counts code points, not bytes, because U8_FWD_1 steps over one whole sequence each time: "Grün"
// takes 5 bytes but counts as 4. Ill-formed bytes were already dropped by keepCodePoints.
size_t CustomPackageDefinition::installFolderNameLength() const {
    const std::string folder = installFolderName();
    const auto* bytes = reinterpret_cast<const uint8_t*>(folder.data());
    const int32_t length = static_cast<int32_t>(folder.size());
    size_t characters = 0;
    for (int32_t i = 0; i < length; ++characters)
        U8_FWD_1(bytes, i, length);
    return characters;
}

std::string CustomPackageDefinition::archiveBasename() const {
    return PackageInstall::archiveBasename(urlString);
}

// The archive name is worked out here and stored, so an address whose file name holds a control
// character throws at this point, and the entry's own archiveBasename() later returns the stored
// name. No digest and no stack requirement are set, so acceptedMD5Hashes() is empty and
// isOffered() accepts the entry for every stack.
PackageInstall CustomPackageDefinition::asPackageInstall() const {
    PackageInstall entry;
    entry.id = id;
    entry.name = name;
    entry.description = "User-defined package (" + urlString + ")";
    entry.group = "Custom";
    entry.source = {PackageInstallSource::Direct{urlString, archiveBasename()}};
    entry.isUserVisible = true;
    entry.isUserDefined = true;
    return entry;
}

CustomPackageDefinition CustomPackageDefinition::decode(const JsonValue& value) {
    value.requireObject();
    // The id is taken as stored and not derived from the name again, so it stays the same even if
    // slug() would now give another one.
    return {value.member("id").string(), value.member("name").string(), value.member("urlString").string()};
}

Json CustomPackageDefinition::encode() const {
    return Json{{"id", id}, {"name", name}, {"urlString", urlString}};
}

// MARK: The catalog

namespace PackageInstallCatalog {

namespace {

// Empty fields are kept, because cells are matched to columns by position: "a", tab, tab, "b"
// gives three fields. The result always has at least one field; an empty text gives one empty
// field.
std::vector<std::string> splitFields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

// An empty cell is how the table says that a value is not given.
std::optional<std::string> nonEmpty(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    return text;
}

// Upper-case digits are refused in the table, although acceptedMD5Hashes() would lower-case them.
bool isLowerHexDigest(const std::string& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The header row must equal this list in both names and order, and readRow looks its cells up by
// these names. A column added here must be added to the table's header and to every row too, or
// loading fails.
const std::vector<std::string> tableColumns{
    "id",      "name",         "group",     "source",  "location", "archiveName",  "primaryURL", "backupURL",
    "visible", "networkStack", "osVersion", "version", "md5",      "alternateMD5", "description"};

// Builds one entry from cells keyed by column name and throws std::runtime_error with the reason;
// readCatalogTable puts the line number in front. at() would throw std::out_of_range, which that
// handler does not catch, but the field count is checked first, so every key is present.
PackageInstall readRow(const std::map<std::string, std::string>& row) {
    auto field = [&](const std::string& key) { return row.at(key); };
    PackageInstall entry;
    entry.id = field("id");
    entry.name = field("name");
    entry.group = field("group");
    entry.description = field("description");
    if (entry.id.empty() || entry.name.empty() || entry.group.empty() || entry.description.empty())
        throw std::runtime_error("id, name, group and description must not be empty");
    const std::string source = field("source");
    if (source == "aminet") {
        if (field("location").empty())
            throw std::runtime_error("an Aminet entry needs its path");
        entry.source = {PackageInstallSource::Aminet{field("location"), nonEmpty(field("primaryURL")),
                                                     nonEmpty(field("backupURL"))}};
    } else if (source == "direct") {
        // An empty location is accepted here, unlike for an Aminet entry;
        // directDownloadsWithoutAddress() reports such packages.
        entry.source = {PackageInstallSource::Direct{field("location"), nonEmpty(field("archiveName"))}};
    } else if (source == "scriptManaged") {
        entry.source = {PackageInstallSource::ScriptManaged{}};
    } else {
        throw std::runtime_error("unknown source \"" + source + "\"");
    }
    const std::string visible = field("visible");
    if (visible != "yes" && visible != "no")
        throw std::runtime_error("visible must be yes or no");
    entry.isUserVisible = visible == "yes";
    // An empty cell means no requirement, while text that names no known stack is an error.
    if (!field("networkStack").empty()) {
        entry.networkStackRequirement = fromRawValue<NetworkStack>(field("networkStack"));
        if (!entry.networkStackRequirement)
            throw std::runtime_error("unknown network stack \"" + field("networkStack") + "\"");
    }
    entry.osVersionRequirement = nonEmpty(field("osVersion"));
    entry.version = nonEmpty(field("version"));
    entry.md5Hash = nonEmpty(field("md5"));
    // The test for empty is needed because splitFields would return one empty field, which would
    // then fail the digest check below. A trailing comma fails there for the same reason.
    if (!field("alternateMD5").empty())
        entry.alternateMD5Hashes = splitFields(field("alternateMD5"), ',');
    if (entry.md5Hash && !isLowerHexDigest(*entry.md5Hash))
        throw std::runtime_error("md5 is not 32 lower-case hexadecimal digits");
    for (const auto& digest : entry.alternateMD5Hashes)
        if (!isLowerHexDigest(digest))
            throw std::runtime_error("an alternate md5 is not 32 lower-case hexadecimal digits");
    return entry;
}

// Guards catalogSlot(), which may be touched only while this is held. Being a function-local
// static, it is created on first use, independent of the initialization order of other files.
std::mutex& catalogMutex() {
    static std::mutex m;
    return m;
}

// Null means that nothing is loaded; packages() then reads the built-in table.
std::shared_ptr<const std::vector<PackageInstall>>& catalogSlot() {
    static std::shared_ptr<const std::vector<PackageInstall>> catalog;
    return catalog;
}

// Runs with the catalog mutex held by packages(). The mutex is not recursive, so nothing called
// from here may use packages(), package() or setPackages().
std::shared_ptr<const std::vector<PackageInstall>> loadBuiltIn() {
    const auto path = resourcesDirectory() / "PackageCatalog.tsv";
    std::optional<DiskKit::Bytes> bytes;
    try {
        bytes = DiskKit::readHostFile(path);
    } catch (const std::system_error&) {
    }
    // A std::system_error and an empty result from readHostFile both end here with the same
    // message.
    if (!bytes)
        throw std::runtime_error("The package catalog " + path.string() + " cannot be read.");
    try {
        return std::make_shared<const std::vector<PackageInstall>>(
            readCatalogTable(std::string(bytes->begin(), bytes->end())));
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("The package catalog " + path.string() + " is damaged: " + e.what());
    }
}

} // namespace

std::vector<PackageInstall> readCatalogTable(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    // getline removes only the newline. A carriage return before it would stay in the last column
    // name and make the header differ, so the table needs plain newline endings.
    if (!std::getline(in, line) || splitFields(line, '\t') != tableColumns)
        throw std::runtime_error("the header row is not the catalog's");
    std::vector<PackageInstall> entries;
    std::set<std::string> ids;
    for (int number = 2; std::getline(in, line); ++number) {
        if (line.empty())
            continue;
        const auto fields = splitFields(line, '\t');
        try {
            // All fifteen cells must be there even when many are empty, otherwise values would
            // slide under the wrong column.
            if (fields.size() != tableColumns.size())
                throw std::runtime_error("expected " + std::to_string(tableColumns.size()) +
                                         " fields, found " + std::to_string(fields.size()));
            std::map<std::string, std::string> row;
            for (size_t i = 0; i < fields.size(); ++i)
                row[tableColumns[i]] = fields[i];
            PackageInstall entry = readRow(row);
            // insert() reports false for an id already seen. Ids compare by exact bytes, so "Foo"
            // and "foo" are two entries.
            if (!ids.insert(entry.id).second)
                throw std::runtime_error("the id \"" + entry.id + "\" is listed twice");
            entries.push_back(std::move(entry));
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("line " + std::to_string(number) + ": " + e.what());
        }
    }
    return entries;
}

std::shared_ptr<const std::vector<PackageInstall>> packages() {
    // The table is read under the lock, so threads arriving during the first load wait for it and
    // share its result. If loading throws, the slot stays null and the next call tries again.
    std::lock_guard lock(catalogMutex());
    auto& slot = catalogSlot();
    if (!slot)
        slot = loadBuiltIn();
    return slot;
}

// The list is stored without the checks a table goes through, so ids may repeat; package() then
// finds the first.
void setPackages(std::vector<PackageInstall> catalog) {
    std::lock_guard lock(catalogMutex());
    catalogSlot() = std::make_shared<const std::vector<PackageInstall>>(std::move(catalog));
}

// Only empties the slot. The table is read again by the next packages() call, so a damaged table
// shows up there and not here.
void restoreBuiltInPackages() {
    std::lock_guard lock(catalogMutex());
    catalogSlot().reset();
}

std::optional<PackageInstall> package(const std::string& id) {
    for (const auto& entry : *packages())
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

bool isAminet(const std::string& id) {
    const auto entry = package(id);
    return entry && entry->isAminet();
}

// An id the catalog does not hold is shown as it is.
std::string displayName(const std::string& id) {
    const auto entry = package(id);
    return entry ? entry->name : id;
}

std::optional<std::string> directURL(const std::string& id) {
    const auto entry = package(id);
    return entry ? entry->directURL() : std::nullopt;
}

bool isOffered(const PackageInstall& entry, NetworkStack stack, bool emulator) {
    const auto& need = entry.networkStackRequirement;
    if (!need)
        return true;
    // This must come before the stack tests: in an emulator build these packages are offered
    // whatever stack is configured.
    if (emulator && emulatorBSDSocketPackageIDs().count(entry.id) > 0)
        return true;
    if (isRoadshow(*need))
        return isRoadshow(stack);
    // What is left is a requirement that isRoadshow() rejects; it is met only when the build has
    // no stack.
    return stack == NetworkStack::none;
}

std::vector<PackageInstall> filteredPackages(NetworkStack stack, bool emulator,
                                             const std::vector<PackageInstall>& including) {
    std::vector<PackageInstall> kept;
    // The loop runs without the lock, so this pointer must be held until it ends: it keeps the
    // list alive if another thread swaps the slot.
    const auto catalog = packages();
    for (const auto* list : {catalog.get(), &including})
        for (const auto& entry : *list)
            if (isOffered(entry, stack, emulator))
                kept.push_back(entry);
    return kept;
}

std::vector<PackageInstall> visiblePackages(NetworkStack stack, bool emulator,
                                            const std::vector<PackageInstall>& including) {
    auto list = filteredPackages(stack, emulator, including);
    std::erase_if(list, [](const PackageInstall& entry) { return !entry.isUserVisible; });
    return list;
}

std::vector<std::pair<std::string, std::vector<PackageInstall>>>
groupedPackages(NetworkStack stack, bool emulator, const std::vector<PackageInstall>& including) {
    std::map<std::string, std::vector<PackageInstall>> groups; // byte order: upper case first
    // The list is a temporary of this call, so its entries can be moved out. The group is looked
    // up before push_back moves the entry that holds its name.
    for (auto& entry : visiblePackages(stack, emulator, including))
        groups[entry.group].push_back(std::move(entry));
    return {groups.begin(), groups.end()};
}

// A custom package counts without a catalog lookup. An external one needs its entry to tell a
// direct download from the other sources, and is left out when the catalog does not know its id.
std::set<std::string> directDownloadIDs(const ResolvedBuildPlan& plan) {
    std::set<std::string> ids;
    for (const ResolvedPackage& p : plan.packages) {
        if (p.sourceType == PackageSourceType::custom) {
            ids.insert(p.id);
        } else if (p.sourceType == PackageSourceType::external) {
            const auto entry = package(p.id);
            if (entry && entry->source.direct())
                ids.insert(p.id);
        }
    }
    return ids;
}

std::set<std::string> directDownloadsWithoutAddress(const ResolvedBuildPlan& plan) {
    std::set<std::string> ids;
    for (const ResolvedPackage& p : plan.packages) {
        // Custom packages are passed over, because only addresses from the catalog are judged
        // here.
        if (p.sourceType != PackageSourceType::external)
            continue;
        const auto entry = package(p.id);
        if (entry && entry->source.direct() && entry->source.direct()->url.empty())
            ids.insert(p.id);
    }
    return ids;
}

} // namespace PackageInstallCatalog

} // namespace BuildKit
