/*
 * Turns an English message template and its values into the text a person reads, translated when a
 * usable translation is at hand. A call takes the shared catalogue, which is read from disk on
 * first use, looks the template up, and fills the translation or, failing that, the template
 * itself. The catalogue pointer is the shared state: it is read and replaced under a mutex, while
 * the table behind it is const and read without a lock.
 */
#include "buildkit/model/Localization.hpp"

#include <mutex>
#include <optional>

#include "amigapkg/json/StrictJson.hpp"
#include "buildkit/model/HostLocale.hpp"
#include "buildkit/model/ResourceFolder.hpp"

namespace BuildKit {

namespace {

constexpr size_t maxCatalogueBytes = 4 * 1024 * 1024;

std::mutex catalogueMutex;
std::shared_ptr<const LocalizationCatalog> activeCatalogue;

// A null pointer means not loaded yet. Loading happens with the lock held, so callers arriving
// together wait while one of them reads the files. The returned copy shares ownership, which keeps
// the table alive for its caller even if it is replaced meanwhile.
std::shared_ptr<const LocalizationCatalog> catalogue() {
    std::lock_guard lock(catalogueMutex);
    if (!activeCatalogue)
        activeCatalogue = std::make_shared<const LocalizationCatalog>(LocalizationCatalog::load(
            resourcesDirectory() / "strings", currentHostLocale().preferredLanguages));
    return activeCatalogue;
}

// Language tags become file names: only letters, digits and "-" pass (the host locale is
// already cleaned, but a catalogue must never be read from elsewhere than its folder).
bool safeTag(const std::string& tag) {
    if (tag.empty() || tag.size() > 16)
        return false;
    for (char c : tag)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// No value means there is no such file, and load() goes on to the next candidate; an empty table
// means the file was there but unusable, which ends the search.
std::optional<std::map<std::string, std::string>> readCatalogueFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    try {
        const auto doc = AmigaPkg::readJsonFile(file, {maxCatalogueBytes, 4});
        if (!doc.is_object())
            return std::map<std::string, std::string>{};
        std::map<std::string, std::string> table;
        for (const auto& [key, value] : doc.items())
            if (value.is_string())
                table.emplace(key, value.get<std::string>());
        return table;
    } catch (const std::exception&) {
        // A malformed catalogue leaves the messages in English.
        return std::map<std::string, std::string>{};
    }
}

} // namespace

// The case numbers follow the order of the variant's alternatives (string, int32_t, int64_t), so
// reordering those means changing this and formatted() too.
std::string_view MessageArg::placeholder() const {
    switch (value_.index()) {
    case 0:
        return "%@";
    case 1:
        return "%d";
    default:
        return "%lld";
    }
}

std::string MessageArg::formatted() const {
    switch (value_.index()) {
    case 0:
        return std::get<std::string>(value_);
    case 1:
        return std::to_string(std::get<int32_t>(value_));
    default:
        return std::to_string(std::get<int64_t>(value_));
    }
}

// "%d of %@" gives {"%d", "%@"}; "100%" gives no value, because nothing known follows the sign.
std::optional<std::vector<std::string>> placeholderSequence(std::string_view text) {
    std::vector<std::string> sequence;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("%%")) {
            ++i;
        } else if (rest.starts_with("%@")) {
            sequence.emplace_back("%@");
            ++i;
        } else if (rest.starts_with("%lld")) {
            sequence.emplace_back("%lld");
            i += 3;
        } else if (rest.starts_with("%d")) {
            sequence.emplace_back("%d");
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return sequence;
}

// Values are taken by position, whatever kind the placeholder names: "%d of %lld%%" with 3 and 10
// gives "3 of 10%". A placeholder left without a value disappears, surplus values are ignored, and
// an unknown "%" sequence is copied as it stands.
std::string fillPlaceholders(std::string_view text, std::initializer_list<MessageArg> args) {
    std::string out;
    out.reserve(text.size());
    auto next = args.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i);
        size_t length = 0;
        if (rest.starts_with("%%")) {
            out.push_back('%');
            ++i;
            continue;
        }
        if (rest.starts_with("%@") || rest.starts_with("%d"))
            length = 2;
        else if (rest.starts_with("%lld"))
            length = 4;
        if (length == 0) {
            out.push_back(text[i]);
            continue;
        }
        if (next != args.end()) {
            // The inserted text is not scanned again, so a file name containing "%d" comes out
            // unchanged.
            out += next->formatted();
            ++next;
        }
        i += length - 1;
    }
    return out;
}

LocalizationCatalog LocalizationCatalog::load(const std::filesystem::path& folder,
                                              const std::vector<std::string>& preferredLanguages) {
    for (const std::string& tag : preferredLanguages) {
        std::vector<std::string> candidates{tag};
        if (const auto dash = tag.find('-'); dash != std::string::npos)
            candidates.push_back(tag.substr(0, dash));
        for (const std::string& candidate : candidates) {
            if (!safeTag(candidate))
                continue;
            if (auto table = readCatalogueFile(folder / (candidate + ".json")))
                return LocalizationCatalog(*table);
        }
    }
    return LocalizationCatalog();
}

const std::string* LocalizationCatalog::lookup(std::string_view key) const {
    const auto it = table_.find(key);
    if (it == table_.end())
        return nullptr;
    // For the key "%d files in %@", a translation "%@: %d" is refused, since values are filled by
    // position.
    const auto wanted = placeholderSequence(key);
    const auto found = placeholderSequence(it->second);
    if (!wanted || !found || *wanted != *found)
        return nullptr;
    return &it->second;
}

std::string localized(std::string_view key, std::initializer_list<MessageArg> args) {
    // Held until the return, because the pointer from lookup() points into this table.
    const auto table = catalogue();
    if (const std::string* translation = table->lookup(key))
        return fillPlaceholders(*translation, args);
    return fillPlaceholders(key, args);
}

void setLocalizationCatalog(std::shared_ptr<const LocalizationCatalog> catalog) {
    std::lock_guard lock(catalogueMutex);
    activeCatalogue = std::move(catalog);
}

} // namespace BuildKit
