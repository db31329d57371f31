/*
 * Carries dragged pane entries between programs as JSON, and makes real files of them for
 * receivers that want files. Incoming JSON is checked for shape and types while it is read, but
 * its names are checked only where they are used. A drop can be tested against the dragged drawers
 * by comparing paths as text. An export runs on the session the entries came from and reports
 * which names had to change.
 */
#include "Orvane/core/browser/BrowserDragDrop.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "Orvane/core/browser/BrowserTemporaryFolders.hpp"
#include "Orvane/core/browser/PlainName.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Returns a reference into the given object, so that object must outlive the result. The JSON
// library keeps non-negative numbers it parses as unsigned, so asking for number_integer accepts
// both forms; otherwise a plain size of 123 would be refused.
const json& member(const json& object, const char* key, json::value_t type) {
    const auto it = object.find(key);
    if (it == object.end())
        throw std::invalid_argument(std::string("drag data without \"") + key + "\"");
    const bool integer =
        type == json::value_t::number_integer && (it->is_number_integer() || it->is_number_unsigned());
    if (!integer && it->type() != type)
        throw std::invalid_argument(std::string("drag data with a \"") + key + "\" of the wrong type");
    return *it;
}

} // namespace

std::string BrowserItemIdentity::toJSON() const {
    json list = json::array();
    for (const Entry& e : entries)
        list.push_back({{"name", e.name}, {"isDirectory", e.isDirectory}, {"size", e.size}});
    return json{
        {"sourceKey", sourceKey}, {"partitionID", partitionID}, {"basePath", basePath}, {"entries", list}}
        .dump();
}

BrowserItemIdentity BrowserItemIdentity::fromJSON(const std::string& text) {
    json parsed;
    try {
        parsed = json::parse(text);
    } catch (const json::exception& e) {
        // Parser errors become std::invalid_argument, so callers have one exception type to handle
        // for bad drag data.
        throw std::invalid_argument(std::string("drag data is no JSON: ") + e.what());
    }
    if (!parsed.is_object())
        throw std::invalid_argument("drag data is no JSON object");
    BrowserItemIdentity identity;
    identity.sourceKey = member(parsed, "sourceKey", json::value_t::string).get<std::string>();
    identity.partitionID = member(parsed, "partitionID", json::value_t::string).get<std::string>();
    identity.basePath = member(parsed, "basePath", json::value_t::string).get<std::string>();
    for (const json& e : member(parsed, "entries", json::value_t::array)) {
        if (!e.is_object())
            throw std::invalid_argument("drag data with an entry that is no object");
        const json& size = member(e, "size", json::value_t::number_integer);
        // An unsigned value above 9223372036854775807 would not fit the int64_t it is read into
        // below, so it is refused before the conversion.
        if (size.is_number_unsigned() && size.get<uint64_t>() > uint64_t(INT64_MAX))
            throw std::invalid_argument("drag data with a size past 64 bits");
        identity.entries.push_back({member(e, "name", json::value_t::string).get<std::string>(),
                                    member(e, "isDirectory", json::value_t::boolean).get<bool>(),
                                    size.get<int64_t>()});
    }
    return identity;
}

bool BrowserItemIdentity::wouldDropIntoItself(const std::string& destinationSourceKey,
                                              const std::string& destinationPartitionID,
                                              const std::string& directory) const {
    if (destinationSourceKey != sourceKey || destinationPartitionID != partitionID)
        return false;
    // Only drawers matter here, since nothing can be dropped inside a file.
    for (const Entry& e : entries) {
        if (!e.isDirectory)
            continue;
        const std::string path = basePath.empty() ? e.name : basePath + "/" + e.name;
        // The search from position 0 is a prefix test. With base path "S" and drawer "Tools", the
        // path is "S/Tools": "S/Tools/New" matches, while "S/Tools2" does not, because the slash
        // is part of the prefix.
        if (directory == path || directory.rfind(path + "/", 0) == 0)
            return true;
    }
    return false;
}

BrowserItemTransfer::Exported BrowserItemTransfer::exportToFile() const {
    if (hostFileURL)
        return {*hostFileURL, {}};
    if (!liveSession || identity.entries.empty())
        throw BrowserError::notMounted();
    const BrowserItemIdentity::Entry& first = identity.entries.front();
    // The identity may have come from parsed JSON, so name and base path are checked before a
    // folder is made or a path is built from them.
    requirePlainName(first.name);
    requirePlainPath(identity.basePath);
    const fs::path folder = makeDragExportFolder();
    // One chooser serves the top name and, for a drawer, the names in its tree, so renamed() at
    // the end covers both.
    DiskKit::HostNameChooser names;
    const fs::path file = folder / names.choose(folder.string(), first.name,
                                                DiskKit::joinAmigaPath(identity.basePath, first.name));
    liveSession->sync([&](SourceSession& s) {
        auto backend = s.backend(identity.partitionID);
        if (first.isDirectory)
            s.exportRecursively(*backend, first.name, true, identity.basePath, file, &names);
        else
            backend->extractToHost(DiskKit::joinAmigaPath(identity.basePath, first.name), file);
    });
    return {file, names.renamed()};
}

} // namespace Orvane
