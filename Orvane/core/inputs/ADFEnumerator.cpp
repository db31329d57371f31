/*
 * Decides which ADF files stand for the install disks a release expects and turns the result into
 * sorted list rows. The scan functions gather items from a folder, a CD image or both, and hand
 * them to match, which makes three passes from the strongest evidence to the weakest: checksum,
 * name, tokens. The passes share a map of claimed disks and a flag per item, so a disk takes one
 * item at most and an item serves one disk at most. A weaker pass therefore cannot undo what a
 * stronger one settled.
 */
#include "Orvane/core/inputs/ADFEnumerator.hpp"

#include <algorithm>
#include <map>

#include "Orvane/core/inputs/BuildInputFiles.hpp"
#include "buildkit/model/TextTrim.hpp"

namespace OrvaneCore::ADFEnumerator {

namespace fs = std::filesystem;
using BuildKit::ADFCategory;
using BuildKit::AmigaOSVersion;

namespace {

int categoryRank(ADFCategory c) {
    switch (c) {
    case ADFCategory::required:
        return 0;
    case ADFCategory::optional:
        return 1;
    case ADFCategory::locale:
        return 2;
    }
    // A value outside the enumerators sorts last.
    return 3;
}

// An item without a code yields "", which differs from any non-empty expected code.
std::string upperOrEmpty(const std::optional<std::string>& code) {
    return code ? upperCased(*code) : std::string();
}

} // namespace

std::optional<ExpectedADF> expectedADF(const BuildKit::InstallMediaCatalog::Entry& entry,
                                       const std::vector<ExpectedADF>& expected) {
    std::optional<std::string> code;
    if (entry.localeID && !entry.localeID->empty())
        code = entry.localeID;
    else
        code = localeID(entry.name);
    if (code && !code->empty()) {
        const std::string upper = upperCased(*code);
        for (const auto& d : expected)
            if (d.localeID && upperCased(*d.localeID) == upper)
                return d;
        // A code that is not expected ends the search. Falling through to the tokens could let a
        // French locale disk pass for the plain "Locale" disk.
        return std::nullopt;
    }
    std::string name = BuildKit::trimmed(entry.name, BuildKit::TrimSet::spacesAndNewlines);
    if (name.empty())
        return std::nullopt;
    // The four characters of ".adf" go, so "Workbench3.2.ADF" is compared as "workbench3.2".
    if (lowerCased(name).ends_with(".adf"))
        name.resize(name.size() - 4);
    const std::string k = matchKey(name);
    for (const auto& d : expected)
        if (matchKey(d.id) == k)
            return d;
    // The tokens are looked for in the match key, where spaces and dashes are gone; the first
    // expected disk with all of them wins.
    for (const auto& d : expected)
        if (std::all_of(d.tokens.begin(), d.tokens.end(),
                        [&](const std::string& t) { return k.find(t) != std::string::npos; }))
            return d;
    return std::nullopt;
}

std::vector<ADFInfo> match(const std::vector<ADFScanItem>& items, const std::set<std::string>& locales,
                           AmigaOSVersion version, const Catalog& catalog) {
    const auto expected = InstallMediaRequirements::expectedADFs(version, locales);
    const auto& byMd5 = catalog->adfByMd5;
    const auto known = [&](const std::optional<std::string>& md5) { return md5 && byMd5.count(*md5) > 0; };

    struct Claim {
        size_t item;
        bool byChecksum;
    };
    // Lower case on both sides, insert and look-up, so ids differing in case count as one disk.
    std::map<std::string, Claim> claims; // by the expected disk's id in lower case
    std::vector<bool> used(items.size(), false);
    const auto claim = [&](const ExpectedADF& disk, size_t item, bool byChecksum) {
        claims.emplace(lowerCased(disk.id), Claim{item, byChecksum});
        used[item] = true;
    };
    const auto claimed = [&](const ExpectedADF& disk) { return claims.count(lowerCased(disk.id)) > 0; };

    // Follows item order: of two copies of the same disk the first claims it, and the second stays
    // unused and gets a row of its own further down.
    for (size_t i = 0; i < items.size(); ++i) {
        if (!known(items[i].md5))
            continue;
        const auto disk = expectedADF(byMd5.at(*items[i].md5), expected);
        if (disk && !claimed(*disk))
            claim(*disk, i, true);
    }
    for (const auto& disk : expected) {
        // Locale disks wait for the token pass, which compares language codes instead of
        // spellings.
        if (disk.localeID || claimed(disk))
            continue;
        const std::string key = matchKey(disk.id);
        for (size_t i = 0; i < items.size(); ++i)
            if (!used[i] && matchKey(items[i].baseName) == key) {
                claim(disk, i, false);
                break;
            }
    }
    for (const auto& disk : expected) {
        if (claimed(disk))
            continue;
        // "locale" is also part of "locale-de", so the plain Locale disk would take a language
        // disk by tokens; items with a code are kept from it.
        const bool plainLocale = !disk.localeID && lowerCased(disk.id) == "locale";
        for (size_t i = 0; i < items.size(); ++i) {
            const auto& item = items[i];
            if (used[i])
                continue;
            if (disk.localeID && upperOrEmpty(item.localeID) != upperCased(*disk.localeID))
                continue;
            if (plainLocale && item.localeID)
                continue;
            // A name without digits says nothing about the version, so tokens starting with a
            // number are waived for it. For the tokens "workbench" and "3.2", "Workbench" fits
            // while "Workbench3.1" does not.
            const bool digits = containsDecimalDigit(item.baseLower);
            // The item's own code stands for the code in the name: Locale-German3.2 is Locale-DE's
            // disk though "de" is nowhere in its name.
            const std::string code = disk.localeID ? lowerCased(*disk.localeID) : std::string();
            const bool tokensMet =
                std::all_of(disk.tokens.begin(), disk.tokens.end(), [&](const std::string& t) {
                    return (startsWithNumber(t) && !digits) || (!code.empty() && t == code) ||
                           item.baseLower.find(t) != std::string::npos;
                });
            if (tokensMet) {
                claim(disk, i, false);
                break;
            }
        }
    }

    std::vector<ADFInfo> rows;
    for (const auto& disk : expected) {
        // Starts as missing; a claim found below overrides that, so an expected disk has its row
        // either way.
        ADFInfo row{disk.id,     disk.id, disk.category, ADFStatus::missing, ADFMatchSource::unknown,
                    std::nullopt};
        if (auto c = claims.find(lowerCased(disk.id)); c != claims.end()) {
            row.md5 = items[c->second.item].md5;
            row.status = c->second.byChecksum ? ADFStatus::verified : ADFStatus::found;
            row.matchSource = c->second.byChecksum ? ADFMatchSource::checksum : ADFMatchSource::filename;
        }
        rows.push_back(std::move(row));
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (used[i])
            continue;
        const auto& item = items[i];
        // A leftover item can still be verified: its checksum is catalogued, but its disk is not
        // expected here or was already claimed.
        const bool verified = known(item.md5);
        rows.push_back({item.baseName, item.baseName,
                        item.localeID ? ADFCategory::locale : ADFCategory::optional,
                        verified ? ADFStatus::verified : ADFStatus::found,
                        verified ? ADFMatchSource::checksum : ADFMatchSource::filename, item.md5});
    }
    const LocalizedCaseInsensitive order;
    // Rows go by category, then present before missing, then name. Returning bMissing puts a first
    // exactly when b is the missing one.
    std::stable_sort(rows.begin(), rows.end(), [&](const ADFInfo& a, const ADFInfo& b) {
        if (categoryRank(a.category) != categoryRank(b.category))
            return categoryRank(a.category) < categoryRank(b.category);
        const bool aMissing = a.status == ADFStatus::missing, bMissing = b.status == ADFStatus::missing;
        if (aMissing != bMissing)
            return bMissing;
        return order.less(a.name, b.name);
    });
    return rows;
}

std::vector<ADFInfo> scanFolder(const fs::path& folder, const std::set<std::string>& locales,
                                AmigaOSVersion version, const Catalog& catalog) {
    // With the error code, a path that cannot be examined gives no rows instead of an exception.
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return {};
    return match(scanItems(folder), locales, version, catalog);
}

std::vector<ADFInfo> scanISO(const fs::path& image, const std::set<std::string>& locales,
                             AmigaOSVersion version, const Catalog& catalog) {
    std::vector<ADFScanItem> items;
    try {
        const auto folder = isoADFFolder(image);
        if (!folder)
            return {};
        items = isoItems(image, *folder);
    } catch (const std::exception&) {
        return {}; // not an ISO, truncated, cyclic or unreadable: as if it could not be attached
    }
    return match(items, locales, version, catalog);
}

std::vector<ADFInfo> scanISOAndFolder(const fs::path& image, const fs::path& folder,
                                      const std::set<std::string>& locales, AmigaOSVersion version,
                                      const Catalog& catalog) {
    std::vector<ADFScanItem> merged;
    try {
        // The empty string stands for the image's root. If either call throws, the scan goes on
        // with the folder alone, unlike scanISO, which then returns nothing.
        merged = isoItems(image, isoADFFolder(image).value_or(""));
    } catch (const std::exception&) {
        merged.clear();
    }
    // Compares file names with their extension, ignoring case, so "DISK.ADF" on the image and
    // "disk.adf" in the folder are the same disk.
    const auto key = [](const ADFScanItem& item) { return lowerCased(displayName(item.url)); };
    for (auto& item : scanItems(folder)) {
        const auto same = std::find_if(merged.begin(), merged.end(),
                                       [&](const ADFScanItem& other) { return key(other) == key(item); });
        // Replacing the whole item also brings the folder file's checksum and path, so the row
        // describes the copy that wins.
        if (same != merged.end())
            *same = std::move(item);
        else
            merged.push_back(std::move(item));
    }
    // Appended folder items broke the order, and match gives a disk to the first item that fits,
    // so the order affects the result.
    sortByBaseName(merged);
    return match(merged, locales, version, catalog);
}

} // namespace OrvaneCore::ADFEnumerator
