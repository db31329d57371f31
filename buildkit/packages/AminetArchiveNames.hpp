#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace BuildKit {

// Whether a classic system has at least a 68020: any accelerator but "none" does, else the machine
// decides.
bool hasCPU68020OrBetter(std::string_view accelerator, std::string_view machine);

// The archive-name tests of the Aminet package step. Package archives are recognised by their file
// names (compared lower-cased, untrimmed), and the same answers serve the build's rejection rules and
// the recipe converter, so they live apart from the step's work.
struct AminetArchiveNames {
    // Archives that dedicated steps or the CPU-variant handling install, not plain package rows.
    static bool isSpecialArchive(std::string_view archive);
    // Archives whose program is chosen per CPU or graphics card.
    static bool isCPUVariantArchive(std::string_view archive);
    static bool isScummVMVariantArchive(std::string_view archive);
    // The pipeline step that installs the archive ("ibrowse-amissl", "wbdock", "diz2ur", "amelinium",
    // "p96"), or nothing.
    static std::optional<std::string> owningStep(std::string_view archive);
    static bool isStepOwnedArchive(std::string_view archive);
    // Whether the archive stays off a classic machine or FAT-boot card with this CPU text and machine.
    static bool isSkippedForHardware(std::string_view archive, std::string_view cpu,
                                     std::string_view machine);
    // Of those, why one the target cannot use stays off ("it needs a 68040, 68060 or 68080, which
    // the A1200 without an accelerator does not have"); nothing for one it can use, and for the
    // archives whose own steps install them.
    static std::optional<std::string> hardwareShortfall(std::string_view archive, std::string_view cpu,
                                                        std::string_view machine);
    // The AmigaOS release the built-in catalog requires for the archive, if any.
    static std::optional<std::string> requiredOSVersion(std::string_view archive);
};

// Archives whose layout the package rows cannot express get a dedicated installer
// (AminetExplicitInstaller); this is how they are recognised by file name.
struct AminetExplicitArchive {
    struct Kind {
        enum class Case { simpleApp, amigaAMP, rcFTPd, goVD };
        Case kind = Case::simpleApp;
        // Only for simpleApp: the program's folder and icon name, its drawer on the system partition
        // and the package id.
        std::string appName;
        std::string destPath;
        std::string pkgID;
        bool operator==(const Kind&) const = default;
    };

    static std::optional<Kind> kind(std::string_view archive);
    // (application name, identifier) of the simple-application table: "id.lha" or "id_" followed by
    // a digit.
    static std::optional<std::pair<std::string, std::string>> simpleApp(std::string_view archive);
    static bool handles(std::string_view archive) { return kind(archive).has_value(); }
};

} // namespace BuildKit
