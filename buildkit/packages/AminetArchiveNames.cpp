/*
 * Sorts package archives by file name and answers which step installs them, whether the target
 * hardware can use them and which dedicated installer they need. Each public test lower-cases its
 * argument first, and the small helpers above them rely on that. The broad tests are built from
 * the narrow ones: isSpecialArchive takes in the CPU-variant test, isStepOwnedArchive asks
 * owningStep, and isSkippedForHardware adds a fixed list to hardwareShortfall. No state is kept
 * between calls, so they can be asked in any order.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <string>
#include <utility>

#include "amigapkg/text/UnicodeText.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/packages/AminetArchiveNames.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"

namespace BuildKit {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "ibrowse" + a digit, "amissl-" or "wbdock2.lha", all ending ".lha": the iBrowse/AmiSSL and dock steps.
bool isBrowserOrDockArchive(const std::string& n) {
    if (!n.ends_with(".lha"))
        return false;
    // "ibrowse" has 7 letters, so n[7] is the character right after it: "ibrowse3.lha" passes,
    // while "ibrowse.lha" fails on the dot.
    return (n.starts_with("ibrowse") && n.size() > 7 && isDigit(n[7])) || n.starts_with("amissl-") ||
           n == "wbdock2.lha";
}

bool isLha(const std::string& n, std::string_view prefix) {
    return n.starts_with(prefix) && n.ends_with(".lha");
}

bool oneOf(std::string_view text, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

} // namespace

bool hasCPU68020OrBetter(std::string_view accelerator, std::string_view machine) {
    const std::string a = AmigaPkg::lowercased(accelerator);
    if (!a.empty() && a != "none")
        return true;
    // Reached with an empty accelerator or "none": these machines have a 68020 or better on board,
    // so ("none", "A1200") gives true and ("none", "A500") gives false.
    return oneOf(AmigaPkg::lowercased(machine), {"a1200", "a3000", "a4000", "a4000t", "cd32"});
}

bool AminetArchiveNames::isCPUVariantArchive(std::string_view archive) {
    const std::string n = AmigaPkg::lowercased(archive);
    return n == "mpega_library.lha" || isLha(n, "riva-") || isScummVMVariantArchive(n);
}

bool AminetArchiveNames::isScummVMVariantArchive(std::string_view archive) {
    const std::string n = AmigaPkg::lowercased(archive);
    // The prefix and the ending may share their hyphen, so "scummvm-rtg.lha" counts as well as a
    // name with a version between them.
    return n == "scummvm_aga_060.lha" || n == "scummvm_rtg_060.lha" ||
           (n.starts_with("scummvm-") && n.ends_with("-rtg.lha"));
}

bool AminetArchiveNames::isSpecialArchive(std::string_view archive) {
    const std::string n = AmigaPkg::lowercased(archive);
    return isLha(n, "videocore") || isBrowserOrDockArchive(n) || isLha(n, "diz2ur") ||
           isLha(n, "amelinium") || n == "picasso96.lha" || isCPUVariantArchive(n);
}

// Knows fewer archives than isSpecialArchive: "riva-0.54.lha" is special, yet no step is named for
// it and the result is empty.
std::optional<std::string> AminetArchiveNames::owningStep(std::string_view archive) {
    const std::string n = AmigaPkg::lowercased(archive);
    if (!n.ends_with(".lha"))
        return std::nullopt;
    // Must come before the next test, which also accepts this name and would credit the dock to
    // "ibrowse-amissl".
    if (n == "wbdock2.lha")
        return "wbdock";
    if (isBrowserOrDockArchive(n))
        return "ibrowse-amissl";
    if (n.starts_with("diz2ur"))
        return "diz2ur";
    if (n.starts_with("amelinium"))
        return "amelinium";
    if (n == "picasso96.lha")
        return "p96";
    return std::nullopt;
}

bool AminetArchiveNames::isStepOwnedArchive(std::string_view archive) {
    return owningStep(archive).has_value();
}

bool AminetArchiveNames::isSkippedForHardware(std::string_view archive, std::string_view cpu,
                                              std::string_view machine) {
    const std::string n = AmigaPkg::lowercased(archive);
    // These stay off whatever the CPU and machine are. "picasso96.lha" is not among them although
    // a step owns it, and no hardware rule below names it, so it gives false.
    if (isLha(n, "videocore") || isBrowserOrDockArchive(n) || isLha(n, "diz2ur") || isLha(n, "amelinium"))
        return true;
    return hardwareShortfall(archive, cpu, machine).has_value();
}

std::optional<std::string> AminetArchiveNames::hardwareShortfall(std::string_view archive,
                                                                 std::string_view cpu,
                                                                 std::string_view machine) {
    const std::string n = AmigaPkg::lowercased(archive);
    const std::string m = AmigaPkg::lowercased(machine);
    std::string upperCPU(cpu);
    std::transform(upperCPU.begin(), upperCPU.end(), upperCPU.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    std::string upperMachine(machine);
    std::transform(upperMachine.begin(), upperMachine.end(), upperMachine.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    // What the build is for, as the user chose it.
    const std::string lower = AmigaPkg::lowercased(cpu);
    // Words the target for the reasons below. An empty machine means a card known only by its CPU;
    // "a1200" with "68030" reads in English as "the A1200 with its 68030 accelerator", and an
    // empty CPU or "none" as "without an accelerator".
    const std::string target =
        upperMachine.empty() ? localized("this card's %@", {upperCPU})
        : lower.empty() || lower == "none"
            ? localized("the %@ without an accelerator", {upperMachine})
            : localized("the %@ with its %@ accelerator", {upperMachine, std::string(cpu)});
    // Depends on the machine alone: an A500 with a 68060 is still turned down for these.
    if (oneOf(m, {"a500", "a600", "a2000"}) && (n.starts_with("iconlib_") || n.starts_with("roadie")))
        return localized("it does not run on the %@", {upperMachine});
    if (n == "mpega_library.lha" && !hasCPU68020OrBetter(cpu, machine))
        return localized("it needs a 68020 or better, which %@ does not have", {target});
    // Compares the exact CPU text, so "68030" fails here although it passes the 68020 test above.
    // The A4000T passes by its machine name, whatever the CPU text says.
    if (isLha(n, "riva-") && !(oneOf(upperCPU, {"68040", "68060", "68080"}) || m == "a4000t"))
        return localized("it needs a 68040, 68060 or 68080, which %@ does not have", {target});
    // The machine name is not consulted here, so an A4000T without an accelerator text is turned
    // down, unlike in the rule above.
    if (isScummVMVariantArchive(n) && !oneOf(upperCPU, {"68060", "68080"}))
        return localized("it needs a 68060 or 68080, which %@ does not have", {target});
    return std::nullopt;
}

std::optional<std::string> AminetArchiveNames::requiredOSVersion(std::string_view archive) {
    const std::string wanted = AmigaPkg::lowercased(archive);
    // Entries without a requirement are passed over before their names are compared, so one of
    // them does not hide a later entry for the same archive that has one.
    for (const auto& entry : *PackageInstallCatalog::packages()) {
        if (!entry.osVersionRequirement)
            continue;
        const auto name = entry.archiveBasename();
        if (name && AmigaPkg::lowercased(*name) == wanted)
            return entry.osVersionRequirement;
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>>
AminetExplicitArchive::simpleApp(std::string_view archive) {
    static const std::array<std::pair<std::string_view, std::string_view>, 3> table{{
        {"lumiweather", "LumiWeather"},
        {"lumipass", "LumiPass"},
        {"lumireg", "LumiReg"},
    }};
    const std::string n = AmigaPkg::lowercased(archive);
    for (const auto& [id, app] : table) {
        const std::string plain = std::string(id) + ".lha";
        const std::string versioned = std::string(id) + "_";
        // The digit after the underscore marks a version: "lumipass_1.1.lha" gives ("LumiPass",
        // "lumipass"), while "lumipass_beta.lha" gives nothing.
        if (n == plain ||
            (n.starts_with(versioned) && n.size() > versioned.size() && isDigit(n[versioned.size()])))
            return std::make_pair(std::string(app), std::string(id));
    }
    return std::nullopt;
}

std::optional<AminetExplicitArchive::Kind> AminetExplicitArchive::kind(std::string_view archive) {
    using C = Kind::Case;
    const std::string n = AmigaPkg::lowercased(archive);
    if (n == "amigaamp.lha" || n == "amigaamp3-68k.lha")
        return Kind{C::amigaAMP, {}, {}, {}};
    if (n == "rc-ftpd.lha")
        return Kind{C::rcFTPd, {}, {}, {}};
    if (n == "govd.lha")
        return Kind{C::goVD, {}, {}, {}};
    // Matched by its full name only and kept out of the simpleApp table, so a name with a version
    // such as "solas_1.0.lha" is not recognised.
    if (n == "solas.lha")
        return Kind{C::simpleApp, "Solas", "Programs/Solas", "solas"};
    // "LumiReg_1.1.lha" ends up here as app name "LumiReg", drawer "Programs/LumiReg" and package
    // id "lumireg".
    if (const auto app = simpleApp(n))
        return Kind{C::simpleApp, app->first, "Programs/" + app->first, app->second};
    return std::nullopt;
}

} // namespace BuildKit
