/*
 * Builds the rejection values and turns them into two texts: advice for the user and a terse line
 * for the log. The factories fill in the kind and the payload fields that belong to it, leaving
 * the rest at their defaults. Both text methods then switch on the kind and read those same
 * fields, so a new kind needs a case in each. They differ on a missing payload: the advice shows
 * empty text, the log shows "nil".
 */
#include "buildkit/pipeline/BuildRejection.hpp"

#include "buildkit/model/Localization.hpp"

namespace BuildKit {

namespace {

// Fields other than kind and value keep their defaults, which matters because operator== compares
// every field, including those the kind does not use.
BuildRejection make(BuildRejection::Kind kind, std::optional<std::string> value) {
    BuildRejection rejection = BuildRejection::withKind(kind);
    rejection.value = std::move(value);
    return rejection;
}

// Changes the spelling for display alone. The stored value stays "PVision", which is what
// diagnostic() prints.
std::string shownCard(const std::string& card) {
    return card == "PVision" ? "P-Vision" : card;
}

// The separator goes before every part but the first: {"A600", "A1200"} with "/" gives
// "A600/A1200", one part gives itself, and an empty list gives empty text.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i == 0 ? "" : separator) + parts[i];
    return out;
}

std::string chooseTargetAgain() {
    return localized("Choose the target again (PiStorm, Classic Amiga or an emulator) and try again.");
}

} // namespace

// The target travels in `expected` and value stays empty, so diagnostic() must read the enum and
// not the text.
BuildRejection BuildRejection::wrongTarget(TargetPlatform expected) {
    BuildRejection rejection = make(Kind::wrongTarget, std::nullopt);
    rejection.expected = expected;
    return rejection;
}
// An absent machine stays distinct from an empty one: the log reads "machine=nil (unknown)" for
// the first and "machine= (unknown)" for the second.
BuildRejection BuildRejection::unknownMachine(std::optional<std::string> machine) {
    return make(Kind::unknownMachine, std::move(machine));
}
BuildRejection BuildRejection::adfFolderMissing(std::string path) {
    return make(Kind::adfFolderMissing, std::move(path));
}
BuildRejection BuildRejection::isoMissing(std::string path) {
    return make(Kind::isoMissing, std::move(path));
}
BuildRejection BuildRejection::emulatorProfileUnsupported(std::optional<std::string> profile) {
    return make(Kind::emulatorProfileUnsupported, std::move(profile));
}
BuildRejection BuildRejection::rtgCardNeedsMachine(std::string card, std::vector<std::string> machines) {
    BuildRejection rejection = make(Kind::rtgCardNeedsMachine, std::move(card));
    rejection.machines = std::move(machines);
    return rejection;
}
BuildRejection BuildRejection::rtgCardUnsupported(std::string card) {
    return make(Kind::rtgCardUnsupported, std::move(card));
}
BuildRejection BuildRejection::networkCardUnsupported(std::string card) {
    return make(Kind::networkCardUnsupported, std::move(card));
}
// hasCard has three states, and each selects its own wording in diagnostic(): true for a build
// with a network card, false for one without, absent when the caller makes no such distinction.
BuildRejection BuildRejection::networkStackUnsupported(std::string stack, std::optional<bool> hasCard) {
    BuildRejection rejection = make(Kind::networkStackUnsupported, std::move(stack));
    rejection.hasCard = hasCard;
    return rejection;
}
BuildRejection BuildRejection::acceleratorNeedsKickstart(std::string accelerator) {
    return make(Kind::acceleratorNeedsKickstart, std::move(accelerator));
}
BuildRejection BuildRejection::acceleratorUnsupported(std::string accelerator) {
    return make(Kind::acceleratorUnsupported, std::move(accelerator));
}
BuildRejection BuildRejection::packageNotInstallable(std::string id, std::optional<std::string> archive) {
    BuildRejection rejection = make(Kind::packageNotInstallable, std::move(id));
    rejection.archive = std::move(archive);
    return rejection;
}
BuildRejection BuildRejection::networkAddressInvalid(std::string field) {
    return make(Kind::networkAddressInvalid, std::move(field));
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// kind added without its message.
std::string BuildRejection::userFacingFix() const {
    const std::string text = value.value_or("");
    switch (kind) {
    case Kind::wrongTarget:
    case Kind::emulatorProfileUnsupported:
        return chooseTargetAgain();
    case Kind::unknownMachine:
        return localized("Choose an Amiga model.");
    case Kind::adfFolderMissing:
        return localized("The AmigaOS ADF folder can no longer be found (%@). Select it again.", {text});
    case Kind::isoMissing:
        return localized("The AmigaOS CD image can no longer be found (%@). Select it again.", {text});
    case Kind::rtgCardNeedsMachine:
        // For a P-Vision on the wrong model the English text reads "P-Vision only fits the A600
        // and A1200. ..." The " and " is localised separately from the sentence.
        return localized("%@ only fits the %@. Choose one of those models or another RTG card.",
                         {shownCard(text), joined(machines, localized(" and "))});
    case Kind::rtgCardUnsupported:
        return localized("The RTG card %@ isn't supported yet. Choose another card or None.",
                         {shownCard(text)});
    case Kind::networkCardUnsupported:
        return localized("The network card %@ isn't supported yet. Choose another card or None.", {text});
    case Kind::networkStackUnsupported:
        return localized("Roadshow is the only supported network stack. Choose Roadshow or None.");
    case Kind::acceleratorNeedsKickstart:
        return localized("The %@ needs a Kickstart ROM file for MapROM. Select one.", {text});
    case Kind::acceleratorUnsupported:
        return localized("The accelerator %@ isn't supported. Choose another one or None.", {text});
    case Kind::packageNotInstallable:
        return localized(
            "The package \u201C%@\u201D can't be installed into an image. Remove it from the selection.",
            {text});
    // The payload is the name of the field that failed, not the address typed into it.
    case Kind::networkAddressInvalid:
        return localized("The MiSTer Ethernet %@ is not an IPv4 address (like 192.168.1.20). Correct it in "
                         "Settings \u2192 Emulators, or clear the address to use DHCP.",
                         {text});
    case Kind::blankPartitions:
        return localized(
            "Blank FFS partitions need an ADF folder or CD ISO for the filesystem handler, or switch "
            "the Amiga partitions to PFS3.");
    case Kind::missingKickstart:
        return localized("Select a Kickstart ROM file.");
    case Kind::noOSSource:
        return localized("Select an AmigaOS source: a folder of ADF files or a CD ISO.");
    case Kind::rtgCardNeedsScreenMode:
        return localized("Choose an RTG screen mode for the selected RTG card, or set the RTG card to None.");
    case Kind::packageStagingMissing:
        return localized("The downloaded packages are missing. Start the build again to download them.");
    }
    // Reached when kind holds a value outside the enumerators; each named case has returned by
    // now.
    return {};
}

// Payloads appear raw here, without shownCard() or localized(), so log lines stay the same
// whatever the user's language.
std::string BuildRejection::diagnostic() const {
    const std::string text = value.value_or("nil");
    switch (kind) {
    case Kind::wrongTarget:
        // The emulator target's stored raw value is "mister"; the log names the target itself.
        switch (expected) {
        case TargetPlatform::pistorm:
            return "not pistorm";
        case TargetPlatform::classic:
            return "not classic";
        case TargetPlatform::emulator:
            return "not emulator";
        }
        // Follows the inner switch for a platform value it does not list, so control cannot fall
        // through into the next case.
        return "not " + rawString(expected);
    case Kind::unknownMachine:
        return "machine=" + text + " (unknown)";
    case Kind::adfFolderMissing:
        return "adfDir missing: " + text;
    case Kind::isoMissing:
        return "ISO missing: " + text;
    case Kind::emulatorProfileUnsupported:
        return "emulator profile " + text;
    case Kind::rtgCardNeedsMachine:
        // The same P-Vision rejection reads "PVision needs A600/A1200" in the log.
        return text + " needs " + joined(machines, "/");
    case Kind::rtgCardUnsupported:
        return "rtgCard=" + text + " (not yet ported)";
    case Kind::networkCardUnsupported:
        return "networkCard=" + text + " (not yet ported)";
    case Kind::networkStackUnsupported:
        // Tested before the dereference below, which needs a value. For a stack "x" the three
        // results are "network stack x", "stack=x (only none/roadshow)" and "networkStack=x
        // without a NIC (only none/roadshow)".
        if (!hasCard)
            return "network stack " + text;
        return *hasCard ? "stack=" + text + " (only none/roadshow)"
                        : "networkStack=" + text + " without a NIC (only none/roadshow)";
    case Kind::acceleratorNeedsKickstart:
        return "ACA " + text + " needs a Kickstart ROM";
    case Kind::acceleratorUnsupported:
        return "accelerator=" + text;
    case Kind::packageNotInstallable:
        // Id and archive are printed together, since a package can be refused for having no
        // archive name at all; that shows as "archive=nil" when the field is absent.
        return "package not installable: " + text + " (archive=" + archive.value_or("nil") + ")";
    case Kind::networkAddressInvalid:
        return "MiSTer Ethernet " + text + " is not an IPv4 address";
    case Kind::blankPartitions:
        return "blank partitions";
    case Kind::missingKickstart:
        return "no kick ROM";
    case Kind::noOSSource:
        return "no OS source (ADF folder or CD ISO)";
    case Kind::rtgCardNeedsScreenMode:
        return "RTG card needs a screen mode";
    case Kind::packageStagingMissing:
        return "packages staging dir missing";
    }
    return {};
}

} // namespace BuildKit
