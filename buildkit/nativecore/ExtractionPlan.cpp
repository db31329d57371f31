/*
 * Puts the disk images of an install plan in extraction order and works out from file names alone
 * which Workbench version the build reports. The version goes from the Workbench disk's name
 * through detectWorkbenchVersion to workbenchVersionLine, which raises it when another disk in the
 * plan is newer. No disk image is opened here.
 */
#include <algorithm>

#include "buildkit/inspect/InstallDiskRecognition.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"

namespace BuildKit::OSInstallStaging {

namespace fs = std::filesystem;

namespace {

// Sorts within the one group only, so the order between groups is the order of the calls.
void append(std::vector<fs::path>& to, const std::vector<fs::path>& group) {
    const auto ordered = ADFVersionOrder::sorted(group);
    to.insert(to.end(), ordered.begin(), ordered.end());
}

} // namespace

std::string versionText(const Version& version) {
    std::string text;
    for (size_t i = 0; i < version.size(); ++i)
        text.append(i ? "." : "").append(std::to_string(version[i]));
    return text;
}

// Changes ASCII letters only and keeps the byte length, which detectWorkbenchVersion needs when it
// cuts the original text by positions found in the lowered copy.
std::string lowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The base disks come first in both orders; classicOrder decides whether the patch disks come last
// or directly after the base.
std::vector<fs::path> ExtractionPlan::extractionOrder() const {
    std::vector<fs::path> order;
    append(order, base);
    if (classicOrder) {
        append(order, locale);
        append(order, selectedIconSet);
        append(order, patch);
    } else {
        append(order, patch);
        append(order, locale);
        append(order, selectedIconSet);
    }
    return order;
}

std::optional<Version> ExtractionPlan::highestVersion() const {
    std::optional<Version> highest;
    for (const auto& adf : extractionOrder()) {
        auto version = ADFVersionOrder::version(adf.filename().string());
        // Names without a version are skipped, so a plan with none gives nothing.
        if (version && (!highest || ADFVersionOrder::isLess(*highest, *version)))
            highest = version;
    }
    return highest;
}

// Among the disks carrying the highest version an update disk wins; without one it is the first in
// extraction order.
std::optional<fs::path> ExtractionPlan::latestVersionADF() const {
    const auto highest = highestVersion();
    if (!highest)
        return std::nullopt;
    std::optional<fs::path> first;
    for (const auto& adf : extractionOrder()) {
        if (ADFVersionOrder::version(adf.filename().string()) != highest)
            continue;
        if (InstallDiskRecognition::role(adf.filename().string()) == InstallDiskRecognition::Role::update)
            return adf;
        if (!first)
            first = adf;
    }
    return first;
}

std::vector<fs::path> sortedByFileName(std::vector<fs::path> urls) {
    // Stable, so files of the same name from different folders keep their given order.
    std::stable_sort(urls.begin(), urls.end(), [](const fs::path& a, const fs::path& b) {
        return fileNameLess(a.filename().string(), b.filename().string());
    });
    return urls;
}

std::vector<fs::path> files(const std::string& suffix, const std::vector<fs::path>& urls) {
    std::vector<fs::path> kept;
    for (const auto& url : urls) {
        const std::string name = url.filename().string();
        // The length test must come first, or the subtraction would wrap around for a name shorter
        // than the suffix.
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            kept.push_back(url);
    }
    return sortedByFileName(std::move(kept));
}

// "Workbench3.1.4.adf" loses its extension and its first nine characters and leaves "3.1.4". An
// unknown remainder such as "3.0" falls back to 3.2, though the source text still names the disk.
std::pair<std::string, std::string> detectWorkbenchVersion(const std::optional<std::string>& name) {
    if (!name || name->empty())
        return {"3.2", localized("default — no Workbench ADF found")};
    std::string rest = *name;
    if (lowercased(rest).size() >= 4 && lowercased(rest).ends_with(".adf"))
        rest.resize(rest.size() - 4);
    if (lowercased(rest).starts_with("workbench"))
        rest.erase(0, 9);
    std::string version = "3.2";
    bool matched = false;
    for (const char* known : {"3.2.3", "3.2.2.1", "3.2.2", "3.2.1", "3.2", "3.1.4", "3.1"})
        if (rest == known) {
            version = known;
            matched = true;
            break;
        }
    if (!matched && rest.starts_with("3.9"))
        version = "3.9";
    return {version, localized("from %@", {*name})};
}

std::pair<std::string, std::string>
workbenchVersionLine(const std::optional<std::string>& workbenchADFName,
                     const std::optional<Version>& highestVersion,
                     const std::optional<std::string>& latestVersionADFName) {
    const auto [version, source] = detectWorkbenchVersion(workbenchADFName);
    if (highestVersion) {
        const auto detected = ADFVersionOrder::components(version);
        // The version is only ever raised: 3.2 with a highest version of 3.2.3 reports 3.2.3,
        // while a lower highest version changes nothing.
        if (detected && ADFVersionOrder::isLess(*detected, *highestVersion)) {
            const std::string raised = versionText(*highestVersion);
            const std::string by =
                latestVersionADFName ? *latestVersionADFName : localized("the update disks");
            return {raised, localized("==> Workbench version detected: %@ (%@, updated by %@)",
                                      {raised, source, by})};
        }
    }
    return {version, localized("==> Workbench version detected: %@ (%@)", {version, source})};
}

} // namespace BuildKit::OSInstallStaging
