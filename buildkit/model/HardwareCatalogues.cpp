/*
 * Maps hardware choices to the names, drivers, libraries and capabilities the build works with.
 * Many answers come from tables indexed by the enum's numeric value, so their rows must stay in
 * the order of the enum declarations; the rest are switches or comparisons. The functions keep no
 * state. Names made of ordinary words go through translation, while product names, device files
 * and mode IDs are returned as fixed text.
 */
#include "buildkit/model/HardwareCatalogues.hpp"

#include <cstdint>

#include "buildkit/model/Localization.hpp"

namespace BuildKit {

namespace {

// Relies on the enumerators counting up from zero without gaps. There is no range check, so a
// value outside the enum would read past the end of a table.
template <class E> size_t indexOf(E value) {
    return static_cast<size_t>(value);
}

// Tables mark a missing entry with a null pointer, and building a string from one would be
// undefined.
std::optional<std::string> maybe(const char* text) {
    if (text == nullptr)
        return std::nullopt;
    return std::string(text);
}

// Changes plain a to z and leaves other bytes alone, so the result does not depend on the locale.
std::string upperASCII(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

std::string displayName(TargetPlatform platform) {
    switch (platform) {
    case TargetPlatform::pistorm:
        return "PiStorm / Emu68";
    case TargetPlatform::classic:
        return "Classic Amiga";
    case TargetPlatform::emulator:
        return localized("Emulators");
    }
    return {};
}

// A profile added to the enum needs a name here at the same position.
std::string displayName(EmulatorProfile profile) {
    static constexpr const char* names[] = {"MiSTer (Minimig)", "UAE (FS-UAE / WinUAE / vAmiga)", "Amiberry"};
    return names[indexOf(profile)];
}

bool isUAEFamily(EmulatorProfile profile) {
    return profile == EmulatorProfile::uae || profile == EmulatorProfile::amiberry;
}

// The stored value is also what people see, so changing it changes both.
std::string displayName(EmulatorCPU cpu) {
    return rawString(cpu);
}

// The first two CPUs pair with a separate 68882. The 68040 and 68060 have their floating-point
// unit on the chip, so they name themselves.
std::string fpuModel(EmulatorCPU cpu) {
    static constexpr const char* models[] = {"68882", "68882", "68040", "68060"};
    return models[indexOf(cpu)];
}

// The first two CPUs have no library, which comes back as nothing rather than as an empty string.
std::optional<std::string> cpuLibrary(EmulatorCPU cpu) {
    static constexpr const char* libraries[] = {nullptr, nullptr, "68040.library", "68060.library"};
    return maybe(libraries[indexOf(cpu)]);
}

bool is68040Plus(EmulatorCPU cpu) {
    return cpu == EmulatorCPU::mc68040 || cpu == EmulatorCPU::mc68060;
}

// Follows is68040Plus, so a CPU added there is affected here too.
bool needsFullEmulationKeys(EmulatorCPU cpu) {
    return is68040Plus(cpu);
}

std::string displayName(MiSTerCore core) {
    return core == MiSTerCore::minimig ? "Minimig" : "BigMig";
}

std::string displayName(MiSTerNetwork network) {
    return network == MiSTerNetwork::a2065 ? localized("A2065 Ethernet") : localized("PPP over serial");
}

// Fixed text, unlike the display name: it does not change with the language.
std::string interfaceName(MiSTerNetwork network) {
    return network == MiSTerNetwork::a2065 ? "A2065" : "PPP";
}

std::string displayName(ClassicMachine machine) {
    static constexpr const char* names[] = {"Amiga 500",  "Amiga 600",  "Amiga 1200",  "Amiga 2000",
                                            "Amiga 3000", "Amiga 4000", "Amiga 4000T", "CD32"};
    return names[indexOf(machine)];
}

// Built from the machine's stored value, so renaming that value changes the prefix as well.
std::string modulesPrefix(ClassicMachine machine) {
    return "Modules" + rawString(machine);
}

ClassicChipset chipset(ClassicMachine machine) {
    switch (machine) {
    case ClassicMachine::a500:
    case ClassicMachine::a2000:
        return ClassicChipset::ocs;
    case ClassicMachine::a600:
        return ClassicChipset::ecs;
    default:
        return ClassicChipset::aga;
    }
}

std::string displayName(ClassicAccelerator accelerator) {
    switch (accelerator) {
    case ClassicAccelerator::none:
        return localized("Stock CPU");
    case ClassicAccelerator::mc68030:
        return localized("Generic 68030 Accelerator");
    case ClassicAccelerator::mc68040:
        return localized("Generic 68040 Accelerator");
    case ClassicAccelerator::mc68060:
        return localized("Generic 68060 Accelerator");
    case ClassicAccelerator::mc68080:
        return localized("Apollo 68080 / Vampire Accelerator");
    case ClassicAccelerator::aca1221:
        return "iComp ACA 1221 (68EC020)";
    case ClassicAccelerator::aca1232:
        return "iComp ACA 1232 (68030)";
    case ClassicAccelerator::aca1233n:
        return "iComp ACA 1233n (68030)";
    case ClassicAccelerator::aca1234:
        return "iComp ACA 1234 (68030)";
    }
    return {};
}

std::string cpuType(ClassicAccelerator accelerator) {
    static constexpr const char* types[] = {"none",  "68030", "68040", "68060", "68080",
                                            "68030", "68030", "68030", "68030"};
    return types[indexOf(accelerator)];
}

// The other accelerators, the 68080 among them, get no library from this function.
std::optional<std::string> cpuLibrary(ClassicAccelerator accelerator) {
    if (accelerator == ClassicAccelerator::mc68040)
        return "68040.library";
    if (accelerator == ClassicAccelerator::mc68060)
        return "68060.library";
    return std::nullopt;
}

bool isACACard(ClassicAccelerator accelerator) {
    return accelerator == ClassicAccelerator::aca1221 || accelerator == ClassicAccelerator::aca1232 ||
           accelerator == ClassicAccelerator::aca1233n || accelerator == ClassicAccelerator::aca1234;
}

// The 68080 counts as 68060 class here, as it does in the text-based is68060Class below. The two
// have to be kept in step.
bool supports68060ClassPackages(ClassicAccelerator accelerator) {
    return accelerator == ClassicAccelerator::mc68060 || accelerator == ClassicAccelerator::mc68080;
}

// Works on a CPU given as text and compares the whole of it: 68060 matches, 68LC060 does not. A
// missing value is not an error and gives false.
bool is68060Class(const std::optional<std::string>& rawValue) {
    if (!rawValue)
        return false;
    const std::string text = upperASCII(*rawValue);
    return text == "68060" || text == "68080";
}

// The text counterpart of the emulator CPU check, with the 68080 included as well.
bool is68040Plus(const std::optional<std::string>& rawValue) {
    if (!rawValue)
        return false;
    const std::string text = upperASCII(*rawValue);
    return text == "68040" || text == "68060" || text == "68080";
}

namespace {
// A null driver or monitor stands for the native chipset, which needs neither.
struct RTGRow {
    const char* displayName;
    const char* driver;
    const char* monitor;
};
// One row for each card, in enum order. Driver and monitor are separate columns because they can
// differ: the Picasso II+ has its own driver but shares the Picasso II monitor.
constexpr RTGRow rtgRows[] = {
    {"None (Native Chipset)", nullptr, nullptr},
    {"Picasso II", "PicassoII.card", "PicassoII"},
    {"Picasso II+", "PicassoII+.card", "PicassoII"},
    {"Picasso IV", "PicassoIV.card", "PicassoIV"},
    {"CyberVision 64", "CyberVision.card", "CyberVision"},
    {"CyberVision 64/3D", "CyberVision3D.card", "CyberVision3D"},
    {"Retina BLT Z3", "RetinaBLT.card", "RetinaBLT"},
    {"GVP Spectrum", "Spectrum.card", "Spectrum"},
    {"Piccolo", "Piccolo.card", "Piccolo"},
    {"Piccolo SD64", "PiccoloSD64.card", "PiccoloSD64"},
    {"A2410", "A2410.card", "A2410"},
    {"Domino", "Domino.card", "Domino"},
    {"Merlin", "Merlin.card", "Merlin"},
    {"UAEGFX (UAE)", "Uaegfx.card", "Uaegfx"},
    {"MNT VA2000", "VA2000.card", "VA2000"},
    {"P-Vision", "pVision.card", "pVision"},
    {"Vampire SAGA", "vampiregfx.card", "vampiregfx"},
    {"MNT ZZ9000", "ZZ9000.card", "ZZ9000"},
};
// Stops the build when a card is added without a row. It compares counts alone, so two swapped
// rows would pass and give each card the other's driver.
static_assert(std::size(rtgRows) == caseCount<ClassicRTGCard>());
} // namespace

std::string displayName(ClassicRTGCard card) {
    // The first row is the one name made of ordinary words; the others are product names and stay
    // untranslated.
    if (card == ClassicRTGCard::none)
        return localized(rtgRows[0].displayName);
    return rtgRows[indexOf(card)].displayName;
}

std::optional<std::string> cardDriverName(ClassicRTGCard card) {
    return maybe(rtgRows[indexOf(card)].driver);
}

std::optional<std::string> monitorName(ClassicRTGCard card) {
    return maybe(rtgRows[indexOf(card)].monitor);
}

bool needsP96(ClassicRTGCard card) {
    return card != ClassicRTGCard::none;
}

// P-Vision is the one card that cannot do without the separately supplied P96 archive.
bool requiresP96ICompArchive(ClassicRTGCard card) {
    return card == ClassicRTGCard::pVision;
}

// selectRTGCard stores this ID when the user has not settled on a mode, so it has to match an ID
// from the mode lists.
std::string recommendedScreenModeID(ClassicRTGCard card) {
    return card == ClassicRTGCard::none ? "pal-hires-lace" : "1280x720";
}

// Besides giving a starting depth, this lets selectRTGCard recognise a depth the user never
// changed, by comparing it with the old card's value.
int64_t recommendedWbColorDepth(ClassicRTGCard card) {
    if (card == ClassicRTGCard::none)
        return 4;
    return card == ClassicRTGCard::pVision ? 16 : 8;
}

// P-Vision is the one card tied to particular machines, the A600 and A1200. Changing this rule
// affects the card and machine selectors and the loading of profiles, which drop a card that is
// refused here.
bool supports(ClassicRTGCard card, ClassicMachine machine) {
    if (card != ClassicRTGCard::pVision)
        return true;
    return machine == ClassicMachine::a600 || machine == ClassicMachine::a1200;
}

namespace {
// The flag marks names containing words to translate, such as None or Compatible. The device is
// null when there is no card.
struct NetRow {
    const char* displayName;
    const char* device;
    bool localised;
};
// Rows follow the enum order. Two PCMCIA cards share eb920.device, so a device name cannot be
// traced back to a single card.
constexpr NetRow netRows[] = {
    {"None", nullptr, true},
    {"Ariadne (Village Tronic)", "ariadne.device", false},
    {"Ariadne II (Village Tronic)", "ariadne_ii.device", false},
    {"A2065 (Commodore)", "a2065.device", false},
    {"Hydra (Hydra Systems)", "hydra.device", false},
    {"X-Surf (iComp)", "x-surf.device", false},
    {"X-Surf 100 (iComp)", "x-surf-100.device", false},
    {"EB920 Ethernet (PCMCIA)", "eb920.device", false},
    {"LanRover Ethernet (PCMCIA)", "eb920.device", false},
    {"NE2000 Compatible (PCMCIA)", "cnet.device", true},
    {"3Com 3c589 (PCMCIA)", "3c589.device", false},
    {"Clockport Pi Interface (A314)", "a314eth.device", false},
    {"MNT ZZ9000 Ethernet (Zorro)", "ZZ9000Net.device", false},
    {"PicoWiFy Clockport WiFi", "picowyfy.device", false},
    {"Apollo V2ExpEth (Vampire V2 Ethernet)", "v2expeth.device", false},
    {"Apollo V4Net (Vampire V4 Ethernet)", "v4net.device", false},
};
// Guards the number of rows, not their order.
static_assert(std::size(netRows) == caseCount<ClassicNetworkCard>());
} // namespace

std::string displayName(ClassicNetworkCard card) {
    const NetRow& row = netRows[indexOf(card)];
    // Rows without the flag skip the translation lookup and are shown as written.
    return row.localised ? localized(row.displayName) : std::string(row.displayName);
}

std::optional<std::string> deviceName(ClassicNetworkCard card) {
    return maybe(netRows[indexOf(card)].device);
}

bool isA314(ClassicNetworkCard card) {
    return card == ClassicNetworkCard::a314;
}

std::string displayName(ClassicUSBCard card) {
    switch (card) {
    case ClassicUSBCard::none:
        return localized("None");
    case ClassicUSBCard::subway:
        return "Subway (E3B)";
    case ClassicUSBCard::highway:
        return "Highway (E3B)";
    case ClassicUSBCard::algor:
        return "Algor (E3B)";
    case ClassicUSBCard::freewayCP:
        return "FreeWay (clockport)";
    case ClassicUSBCard::custom:
        return localized("Other (supply driver)…");
    }
    return {};
}

// Nothing is returned both for no card and for a custom one; requiresSuppliedDriver tells the two
// apart.
std::optional<std::string> bundledDevice(ClassicUSBCard card) {
    static constexpr const char* devices[] = {nullptr,           "subwayusb.device",    "highwayusb.device",
                                              "algorusb.device", "freewaycpusb.device", nullptr};
    return maybe(devices[indexOf(card)]);
}

bool requiresSuppliedDriver(ClassicUSBCard card) {
    return card == ClassicUSBCard::custom;
}

// The names carry the Amiga models each board fits, listed in the order of the enum.
std::string displayName(PiStormBoard board) {
    static constexpr const char* names[] = {"PiStorm32 / PiStorm32-lite (A1200)", "PiStorm16 (A600)",
                                            "PiStorm Classic (A500 / A2000, 40-pin)"};
    return names[indexOf(board)];
}

} // namespace BuildKit
