/*
 * Builds the list of disks a release needs by appending groups to one vector, so the order of the
 * calls in expectedADFs is the order of the result. The 3.2 family starts from one base set, to
 * which updates and locale disks are added. Nothing here looks at files; the rows carry lower-case
 * tokens for matching names.
 */
#include "Orvane/core/inputs/InstallMediaRequirements.hpp"

#include <algorithm>

#include "Orvane/core/inputs/BuildInputFiles.hpp"

namespace OrvaneCore::InstallMediaRequirements {

using BuildKit::ADFCategory;
using BuildKit::AmigaOSVersion;

namespace {

// Lower-cases the tokens but keeps the id as written, and leaves localeID empty because the disk
// belongs to no selected language.
ExpectedADF fixed(const char* id, std::vector<std::string> tokens) {
    for (auto& t : tokens)
        t = lowerCased(t);
    return {id, ADFCategory::required, std::move(tokens), std::nullopt};
}

// Fonts and Locale carry no version token, so their rows are identical for 3.1 and 3.1.4.
void classicSet(std::vector<ExpectedADF>& out, const std::string& v) {
    out.push_back(fixed("Workbench", {"workbench", v}));
    out.push_back(fixed("Install", {"install", v}));
    out.push_back(fixed("Storage", {"storage", v}));
    out.push_back(fixed("Extras", {"extras", v}));
    out.push_back(fixed("Fonts", {"fonts"}));
    out.push_back(fixed("Locale", {"locale"}));
}

void baseSet32(std::vector<ExpectedADF>& out) {
    out.push_back(fixed("Storage3.2", {"storage", "3.2"}));
    out.push_back(fixed("Backdrops3.2", {"backdrops", "3.2"}));
    out.push_back(fixed("Extras3.2", {"extras", "3.2"}));
    out.push_back(fixed("Workbench3.2", {"workbench", "3.2"}));
    out.push_back(fixed("Fonts", {"fonts"}));
    out.push_back(fixed("Install3.2", {"install", "3.2"}));
    out.push_back(fixed("Classes3.2", {"classes", "3.2"}));
    out.push_back(fixed("GlowIcons3.2", {"glowicons", "3.2"}));
    out.push_back(fixed("Locale", {"locale"}));
    out.push_back(fixed("DiskDoctor", {"diskdoctor"}));
}

// Added to the base set, not in place of it: Extras3.2 and Extras3.2.3 are both expected.
void updateSet323(std::vector<ExpectedADF>& out) {
    out.push_back(fixed("Update3.2.3", {"update", "3.2.3"}));
    out.push_back(fixed("Classes3.2.3", {"classes", "3.2.3"}));
    out.push_back(fixed("DiskDoctor3.2.3", {"diskdoctor", "3.2.3"}));
    out.push_back(fixed("Extras3.2.3", {"extras", "3.2.3"}));
}

// The code "de" with version "3.2.2" gives the id "Locale-DE" and the tokens "locale", "de" and
// "3.2.2"; without a version the last token is left out.
void localeDisks(std::vector<ExpectedADF>& out, const std::set<std::string>& locales,
                 const std::optional<std::string>& v) {
    std::vector<std::string> codes(locales.begin(), locales.end());
    const LocalizedCaseInsensitive order;
    // The set is in byte order, which puts capitals first. A stable sort keeps that order for
    // codes the comparison holds equal, so the result is repeatable.
    std::stable_sort(codes.begin(), codes.end(),
                     [&](const std::string& a, const std::string& b) { return order.less(a, b); });
    for (const auto& code : codes) {
        const std::string upper = upperCased(code);
        std::vector<std::string> tokens = {"locale", lowerCased(code)};
        if (v)
            tokens.push_back(lowerCased(*v));
        out.push_back({"Locale-" + upper, ADFCategory::locale, std::move(tokens), upper});
    }
}

} // namespace

std::vector<ExpectedADF> expectedADFs(AmigaOSVersion version, const std::set<std::string>& locales) {
    std::vector<ExpectedADF> out;
    switch (version) {
    case AmigaOSVersion::v31:
        classicSet(out, "3.1");
        break;
    case AmigaOSVersion::v314:
        classicSet(out, "3.1.4");
        break;
    case AmigaOSVersion::v32:
    case AmigaOSVersion::v321:
        baseSet32(out);
        localeDisks(out, locales, std::nullopt);
        break;
    // Each selected code gets two rows here, one for the base release and one for the update. They
    // share an id and differ only in the version token.
    case AmigaOSVersion::v322:
        baseSet32(out);
        localeDisks(out, locales, std::nullopt);
        out.push_back(fixed("Update3.2.2", {"update", "3.2.2"}));
        localeDisks(out, locales, "3.2.2");
        break;
    case AmigaOSVersion::v3221:
        baseSet32(out);
        out.push_back(fixed("Update3.2.2", {"update", "3.2.2"}));
        localeDisks(out, locales, "3.2.2");
        out.push_back(fixed("Update3.2.2.1", {"update", "3.2.2.1"}));
        break;
    case AmigaOSVersion::v323:
        baseSet32(out);
        updateSet323(out);
        localeDisks(out, locales, "3.2.3");
        break;
    // Listed without a default label, so a compiler that checks enum switches can point out a
    // release added later.
    case AmigaOSVersion::v39:
    case AmigaOSVersion::unknown:
        break;
    }
    return out;
}

} // namespace OrvaneCore::InstallMediaRequirements
