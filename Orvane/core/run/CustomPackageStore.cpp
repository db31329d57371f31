/*
 * Keeps the user's own list of packages as a JSON array in the user defaults, and checks each
 * entry before it is listed. Adding and removing both load the stored list, change it in memory
 * and save it whole, and saving then signals the shared notifier. The same refusal test runs when
 * an entry is added and when the stored list is decoded, so an entry stored earlier can still be
 * left out on loading. Functions that return an optional message use an empty result for "nothing
 * to object to".
 */
#include "Orvane/core/run/CustomPackageStore.hpp"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QtDebug>

#include <nlohmann/json.hpp>

#include "Orvane/core/settings/UserDefaults.hpp"
#include "buildkit/model/ControlCharacters.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "diskkit/formats/ShownText.hpp"

namespace Orvane {

namespace {

constexpr char storeKey[] = "emu68.customPackages";
// Holds a copy of list bytes that could not be fully read. Saving writes it, and loading does not
// consult it.
constexpr char unreadableKey[] = "emu68.customPackages.unreadable";

// Accepts the list stored as a byte array or as a string, which is turned into UTF-8. A missing
// key gives empty bytes, which saving takes to mean that there is nothing to keep.
QByteArray storedBytes(const UserDefaults& defaults) {
    const auto stored = defaults.objectForKey(storeKey);
    if (!stored)
        return {};
    return stored->typeId() == QMetaType::QByteArray ? stored->toByteArray() : stored->toString().toUtf8();
}

QString said(const char* english) {
    return QCoreApplication::translate("CustomPackages", english);
}

QString shown(const std::string& text) {
    return QString::fromStdString(DiskKit::shownText(text));
}

} // namespace

// Returns the first reason found, so a package with both problems is told only of the control
// character.
std::optional<QString> customPackageRefusal(const BuildKit::CustomPackageDefinition& package) {
    using BuildKit::CustomPackageDefinition;
    if (BuildKit::hasControlCharacter(package.urlString))
        return said("The address of %1 holds a control character, which a file name cannot take. Enter "
                    "the address without it.")
            .arg(shown(package.name));
    // A folder name of exactly the maximum length passes; one more is refused.
    if (package.installFolderNameLength() > CustomPackageDefinition::maximumFolderNameLength)
        return said("%1 would be installed in the drawer %2, longer than the %3 characters an Amiga "
                    "filesystem takes. Choose a shorter name.")
            .arg(shown(package.name), shown(package.installFolderName()))
            .arg(CustomPackageDefinition::maximumFolderNameLength);
    return std::nullopt;
}

// No value means the bytes as a whole are unreadable, while an empty vector means a readable list
// without usable entries, such as "[]". Refused entries are skipped, and their reasons are
// appended to refusals if the caller passed one.
std::optional<std::vector<BuildKit::CustomPackageDefinition>>
decodeCustomPackages(const QByteArray& bytes, std::vector<QString>* refusals) {
    // The last argument turns parse exceptions off: malformed or empty bytes give a discarded
    // value, which fails the array test below.
    const nlohmann::json list = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!list.is_array())
        return std::nullopt;
    std::vector<BuildKit::CustomPackageDefinition> packages;
    packages.reserve(list.size());
    for (const auto& item : list) {
        if (!item.is_object())
            return std::nullopt;
        // Gives null for a key that is missing or not a string, so the get calls below cannot
        // throw on a wrong type. The pointer refers into the parsed list and is valid only while
        // that lives.
        const auto field = [&item](const char* key) -> const nlohmann::json* {
            const auto it = item.find(key);
            return it != item.end() && it->is_string() ? &*it : nullptr;
        };
        const auto *id = field("id"), *name = field("name"), *url = field("urlString");
        if (!id || !name || !url)
            return std::nullopt; // one bad entry makes the stored list unreadable as a whole
        BuildKit::CustomPackageDefinition package{id->get<std::string>(), name->get<std::string>(),
                                                  url->get<std::string>()};
        // Unlike a malformed entry, a refused one costs only itself: of three entries with one
        // refused, two are returned.
        if (auto refused = customPackageRefusal(package)) {
            if (refusals)
                refusals->push_back(std::move(*refused));
            continue;
        }
        packages.push_back(std::move(package));
    }
    return packages;
}

std::optional<std::string> encodeCustomPackages(const std::vector<BuildKit::CustomPackageDefinition>& list) {
    try {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& package : list)
            array.push_back({{"id", package.id}, {"name", package.name}, {"urlString", package.urlString}});
        return array.dump(); // throws on text that is not UTF-8
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// An unreadable or missing list loads as empty, and the stored bytes are left untouched.
std::vector<BuildKit::CustomPackageDefinition> loadCustomPackages(const UserDefaults& defaults,
                                                                  std::vector<QString>* refusals) {
    std::vector<QString> refused;
    auto packages = decodeCustomPackages(storedBytes(defaults), &refused);
    for (const QString& reason : refused)
        qWarning().noquote() << "[Orvane] A stored custom package is left out:" << reason;
    if (refusals)
        refusals->insert(refusals->end(), refused.begin(), refused.end());
    return packages.value_or(std::vector<BuildKit::CustomPackageDefinition>{});
}

void saveCustomPackages(UserDefaults& defaults, const std::vector<BuildKit::CustomPackageDefinition>& list) {
    const std::optional<std::string> text = encodeCustomPackages(list);
    if (text) {
        const QByteArray old = storedBytes(defaults);
        std::vector<QString> refusals;
        // Runs before the store is overwritten, because the new list was built without the entries
        // that decoding dropped. With three stored entries and one refused, the caller's list
        // lacks the third, and this copy is where it survives. A later copy replaces an earlier
        // one.
        if (!old.isEmpty() && (!decodeCustomPackages(old, &refusals) || !refusals.empty())) {
            defaults.setObject(unreadableKey, old);
            qWarning().noquote()
                << "[Orvane] The stored custom packages could not all be read; their bytes are kept "
                   "under emu68.customPackages.unreadable before the new list replaces them.";
        }
        defaults.setObject(storeKey, QByteArray::fromStdString(*text));
    }
    emit CustomPackageNotifier::shared().didChange();
}

// Returns the message to show when the package is not added, and nothing once the list has been
// handed to saving.
std::optional<QString> addCustomPackage(UserDefaults& defaults, const QString& name, const QString& address) {
    const QString shownName = name.trimmed();
    const std::string url = address.trimmed().toStdString();
    if (shownName.isEmpty())
        return said("Enter a name for the package.");
    // Before the address is parsed, which refuses a NUL with a reason that does not show it.
    auto made = BuildKit::CustomPackageDefinition::make(shownName.toStdString(), url);
    if (auto refused = customPackageRefusal(made))
        return refused;
    if (!BuildKit::isHTTPURL(url))
        return said("Enter the address of an LHA archive, beginning with http:// or https://.");
    auto list = loadCustomPackages(defaults);
    for (const auto& existing : list) {
        // Identifiers must be unique because removal goes by them; two packages may share an
        // address.
        if (existing.id == made.id)
            return said("%1 has the identifier %2 already. Choose another name.")
                .arg(QString::fromStdString(existing.name), QString::fromStdString(made.id));
    }
    list.push_back(std::move(made));
    saveCustomPackages(defaults, list);
    return std::nullopt;
}

// Only advises: adding a package does not consult it. An address that is not HTTP gets no warning
// here, since adding refuses it with its own message.
std::optional<QString> customPackageAddressWarning(const QString& address) {
    const QString url = address.trimmed();
    if (!BuildKit::isHTTPURL(url.toStdString()))
        return std::nullopt;
    // Without a query or fragment indexOf gives -1, and left(-1) returns the whole string. An
    // address ending in "tool.lha/?v=2" is cut to "tool.lha/", then loses its slash and passes.
    QString path = url.left(url.indexOf(QRegularExpression("[?#]")));
    while (path.endsWith('/'))
        path.chop(1);
    if (path.endsWith(".lha", Qt::CaseInsensitive) || path.endsWith(".lzh", Qt::CaseInsensitive))
        return std::nullopt;
    return said("This address does not look like an LHA archive (.lha or .lzh). Builds install LHA "
                "archives only, and stop at a package whose file is anything else.");
}

// An unknown identifier removes nothing, yet the list is still saved and the change signalled.
void removeCustomPackage(UserDefaults& defaults, const std::string& id) {
    auto list = loadCustomPackages(defaults);
    std::erase_if(list, [&id](const auto& package) { return package.id == id; });
    saveCustomPackages(defaults, list);
}

// Created on first use and the same object for every caller, so listeners must connect to this one
// to hear of saves.
CustomPackageNotifier& CustomPackageNotifier::shared() {
    static CustomPackageNotifier notifier;
    return notifier;
}

} // namespace Orvane
