#pragma once

#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/HardwareCatalogues.hpp"

namespace BuildKit {

// Why a configuration cannot be built: a message telling the user how to fix it and a short
// form for the log.
struct BuildRejection {
    enum class Kind {
        wrongTarget,
        unknownMachine,
        adfFolderMissing,
        isoMissing,
        emulatorProfileUnsupported,
        rtgCardNeedsMachine,
        rtgCardUnsupported,
        networkCardUnsupported,
        networkStackUnsupported,
        acceleratorNeedsKickstart,
        acceleratorUnsupported,
        packageNotInstallable,
        networkAddressInvalid,
        blankPartitions,
        missingKickstart,
        noOSSource,
        rtgCardNeedsScreenMode,
        packageStagingMissing,
    };

    Kind kind = Kind::blankPartitions;
    TargetPlatform expected = TargetPlatform::pistorm; // wrongTarget
    // The case's text payload: machine, path, profile, card, stack, accelerator, package id or
    // field; absent where the payload is optional and missing.
    std::optional<std::string> value;
    std::vector<std::string> machines;  // rtgCardNeedsMachine
    std::optional<bool> hasCard;        // networkStackUnsupported
    std::optional<std::string> archive; // packageNotInstallable

    static BuildRejection wrongTarget(TargetPlatform expected);
    static BuildRejection unknownMachine(std::optional<std::string> machine);
    static BuildRejection adfFolderMissing(std::string path);
    static BuildRejection isoMissing(std::string path);
    static BuildRejection emulatorProfileUnsupported(std::optional<std::string> profile);
    static BuildRejection rtgCardNeedsMachine(std::string card, std::vector<std::string> machines);
    static BuildRejection rtgCardUnsupported(std::string card);
    static BuildRejection networkCardUnsupported(std::string card);
    static BuildRejection networkStackUnsupported(std::string stack, std::optional<bool> hasCard);
    static BuildRejection acceleratorNeedsKickstart(std::string accelerator);
    static BuildRejection acceleratorUnsupported(std::string accelerator);
    static BuildRejection packageNotInstallable(std::string id, std::optional<std::string> archive);
    static BuildRejection networkAddressInvalid(std::string field);
    static BuildRejection blankPartitions() { return withKind(Kind::blankPartitions); }
    static BuildRejection missingKickstart() { return withKind(Kind::missingKickstart); }
    static BuildRejection noOSSource() { return withKind(Kind::noOSSource); }
    static BuildRejection rtgCardNeedsScreenMode() { return withKind(Kind::rtgCardNeedsScreenMode); }
    static BuildRejection packageStagingMissing() { return withKind(Kind::packageStagingMissing); }

    static BuildRejection withKind(Kind kind) {
        BuildRejection rejection;
        rejection.kind = kind;
        return rejection;
    }

    // The message for the user, localised.
    std::string userFacingFix() const;
    // The short form for the log, never localised.
    std::string diagnostic() const;

    bool operator==(const BuildRejection&) const = default;
};

} // namespace BuildKit
